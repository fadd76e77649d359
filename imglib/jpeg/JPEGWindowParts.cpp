// A column window's rows in parts of MCU rows, each part a strip file decoded on a thread of
// its own; the margin rows above and below a part are decoded and dropped.
#include "imglib/jpeg/JPEGWindowParts.h"

#include "imglib/jpeg/JPEGGlue.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <system_error>
#include <thread>
#include <vector>

namespace ZephImgLib {

namespace {

// Rows decoded at a time.
constexpr uint32_t kChunkRows = 16;
// MCU rows a part delivers at least.
constexpr uint32_t kMinPartRows = 2;

struct PartDecoder {
    jpeg_decompress_struct cinfo{};
    JPEGErrorMgr err;
    JPEGMemoryLayer layer;
    bool created = false;
};

void QuietMessage(j_common_ptr) {}

// The library calls below run under their own jump point and hold no object with a
// destructor. Each answers 0 or 1 (fatal error).

int OpenPart(PartDecoder& p, const std::vector<uint8_t>& file, J_COLOR_SPACE space)
{
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&p.cinfo);
    SetJPEGErrorMgr(common, p.err);
    // A part's messages are not the file's: a part that fails leaves the window to a decode
    // that tells what the file holds.
    p.err.pub.output_message = QuietMessage;
    if (setjmp(p.err.jump))
        return 1;
    jpeg_create_decompress(&p.cinfo);
    p.created = true;
    InstallJPEGMemoryLayer(common, p.layer);
    SetJPEGNullBackingStore(common);
    jpeg_mem_src(&p.cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&p.cinfo, TRUE);
    p.cinfo.out_color_space = space;
    jpeg_start_decompress(&p.cinfo);
    return 0;
}

int ReadPartRows(PartDecoder& p, uint8_t* buffer, size_t stride, uint32_t count, uint32_t& got)
{
    JSAMPROW rows[kChunkRows];
    for (uint32_t i = 0; i < count; ++i)
        rows[i] = buffer + i * stride;
    got = 0;
    if (setjmp(p.err.jump))
        return 1;
    got = jpeg_read_scanlines(&p.cinfo, rows, count);
    return 0;
}

void ClosePart(PartDecoder& p)
{
    if (!p.created)
        return;
    p.created = false;
    if (setjmp(p.err.jump))
        return;
    jpeg_destroy_decompress(&p.cinfo);
}

// Delivers the window's rows of MCU rows [a, b).
Status RunPart(const JPEGWindowRows& job, uint32_t a, uint32_t b, const std::atomic<bool>& stop,
               const JPEGRowsTaken& take)
{
    const JPEGStripIndex& index = *job.index;
    const uint32_t mcuHeight = index.mcuHeight(), mcuRows = index.mcuRows();
    const uint32_t s = a > 0 ? a - 1 : 0, e = std::min(b + 1, mcuRows);
    std::vector<uint8_t> file;
    if (!index.cutRows(job.x, job.width, s, e, job.fileRoom, file))
        return StatusIOError;
    const uint32_t top = s * mcuHeight;
    const uint32_t height = e == mcuRows ? job.imageHeight - top : (e - s) * mcuHeight;
    const uint32_t from = std::max(a * mcuHeight, job.firstRow);
    const uint32_t end = uint32_t(std::min<uint64_t>({uint64_t(job.firstRow) + job.rowCount,
                                                      uint64_t(b) * mcuHeight, job.imageHeight}));
    PartDecoder p;
    Status status = StatusOk;
    if (OpenPart(p, file, job.space) != 0)
        status = JPEGErrorStatus(p.err);
    else if (p.cinfo.output_width != job.stripWidth || p.cinfo.output_height != height ||
             p.cinfo.output_components != job.channels)
        status = StatusUnknownError;
    const size_t stride = size_t(job.stripWidth) * size_t(job.channels);
    const size_t skip = size_t(job.x - job.stripColumn) * size_t(job.channels);
    std::vector<uint8_t> rows, out;
    if (status == StatusOk) {
        rows.resize(stride * kChunkRows);
        out.resize(job.outStride * kChunkRows);
    }
    for (uint32_t y = top; status == StatusOk && y < end;) {
        if (stop.load(std::memory_order_relaxed)) {
            status = StatusUnknownError;
            break;
        }
        // The margin above is read up to the first row delivered, and dropped.
        const uint32_t want = std::min(kChunkRows, (y < from ? from : end) - y);
        uint32_t got = 0;
        if (ReadPartRows(p, rows.data(), stride, want, got) != 0)
            status = JPEGErrorStatus(p.err);
        else if (got == 0 || p.err.pub.num_warnings != 0)
            status = StatusIOError;
        if (status != StatusOk)
            break;
        if (y >= from) {
            for (uint32_t i = 0; i < got; ++i)
                job.convert->convert(rows.data() + i * stride + skip, out.data() + i * job.outStride, job.width, 1);
            take(out.data(), y - job.firstRow, got);
        }
        y += got;
    }
    ClosePart(p);
    return status;
}

// Each helper waits on a ticket of its own for the part it is given; the caller takes the
// first part and waits until the helpers' parts are done.
struct Helper {
    std::atomic<uint64_t> ticket{0};  // windows given to this helper, all bits set to stop
    uint32_t part = 0;
    std::thread thread;
};

constexpr uint64_t kStopTicket = ~uint64_t(0);

} // namespace

uint64_t JPEGWindowPartBytes(const JPEGWindowRows& job)
{
    // The library's rows and buffers for the strip (about three dozen rows of it), the rows
    // read and converted here, and the library's tables.
    const uint64_t stripRow = uint64_t(job.stripWidth) * uint64_t(std::max(job.channels, 1));
    return stripRow * (36 + kChunkRows) + uint64_t(job.outStride) * kChunkRows + (24 << 10);
}

struct JPEGWindowParts::Impl {
    unsigned threads = 1;
    std::vector<std::unique_ptr<Helper>> helpers;
    uint64_t windows = 0;
    // The window being decoded, written before the helpers' tickets.
    const JPEGWindowRows* job = nullptr;
    const JPEGRowsTaken* take = nullptr;
    uint32_t ra = 0, rows = 0, count = 0, handed = 0;
    std::vector<Status> status;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> done{0};  // helpers' parts finished

    uint32_t first(uint32_t p) const { return ra + uint32_t(uint64_t(rows) * p / count); }
    void run(uint32_t p)
    {
        status[p] = RunPart(*job, first(p), first(p + 1), stop, *take);
        if (status[p] != StatusOk)
            stop.store(true, std::memory_order_relaxed);
    }
    void helperLoop(Helper& h)
    {
        uint64_t seen = 0;
        for (;;) {
            h.ticket.wait(seen, std::memory_order_acquire);
            const uint64_t t = h.ticket.load(std::memory_order_acquire);
            if (t == kStopTicket)
                return;
            if (t == seen)
                continue;
            seen = t;
            // The window may be over, and the next one set up, once this part is counted.
            const uint32_t last = handed;
            run(h.part);
            if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == last)
                done.notify_one();
        }
    }
};

JPEGWindowParts::JPEGWindowParts(unsigned threads) : m_impl(new Impl)
{
    m_impl->threads = std::max(threads, 1u);
}

JPEGWindowParts::~JPEGWindowParts()
{
    for (auto& h : m_impl->helpers) {
        h->ticket.store(kStopTicket, std::memory_order_release);
        h->ticket.notify_one();
    }
    for (auto& h : m_impl->helpers)
        h->thread.join();
}

Status JPEGWindowParts::decode(const JPEGWindowRows& job, unsigned parts, const JPEGRowsTaken& take)
{
    if (job.index == nullptr || job.convert == nullptr || job.rowCount == 0 || job.width == 0 ||
        job.x < job.stripColumn || uint64_t(job.x) + job.width > uint64_t(job.stripColumn) + job.stripWidth ||
        uint64_t(job.firstRow) + job.rowCount > job.imageHeight)
        return StatusLibraryMisuse;
    Impl& d = *m_impl;
    const uint32_t mcuHeight = job.index->mcuHeight();
    const uint32_t ra = job.firstRow / mcuHeight;
    const uint32_t rb = uint32_t(std::min<uint64_t>(
        (uint64_t(job.firstRow) + job.rowCount + mcuHeight - 1) / mcuHeight, job.index->mcuRows()));
    const uint32_t n = rb - ra;
    parts = std::min(parts, d.threads);
    const uint32_t count = std::clamp<uint32_t>(std::min<uint32_t>(parts, n / kMinPartRows), 1, std::max(n, 1u));
    // A helper for every part but the caller's, as far as threads can be started.
    while (d.helpers.size() + 1 < count) {
        std::unique_ptr<Helper> h(new Helper);
        Helper* helper = h.get();
        try {
            h->thread = std::thread([&d, helper] { d.helperLoop(*helper); });
        } catch (const std::system_error&) {
            break;
        }
        d.helpers.push_back(std::move(h));
    }
    d.job = &job;
    d.take = &take;
    d.ra = ra;
    d.rows = n;
    d.count = count;
    d.status.assign(count, StatusOk);
    d.stop.store(false, std::memory_order_relaxed);
    d.done.store(0, std::memory_order_relaxed);
    const uint32_t handed = std::min<uint32_t>(count - 1, uint32_t(d.helpers.size()));
    d.handed = handed;
    ++d.windows;
    for (uint32_t i = 0; i < handed; ++i) {
        Helper& h = *d.helpers[i];
        h.part = i + 1;
        h.ticket.store(d.windows, std::memory_order_release);
        h.ticket.notify_one();
    }
    d.run(0);
    // The parts no helper could take.
    for (uint32_t p = handed + 1; p < count; ++p)
        d.run(p);
    for (uint32_t v = d.done.load(std::memory_order_acquire); v < handed; v = d.done.load(std::memory_order_acquire))
        d.done.wait(v, std::memory_order_acquire);
    for (const Status s : d.status)
        if (s != StatusOk)
            return s;
    return StatusOk;
}

} // namespace ZephImgLib
