// A column window's rows in parts of MCU rows, each part a strip file decoded on a thread of
// its own; the margin rows above and below a part are decoded and dropped.
#include "imglib/jpeg/JPEGWindowParts.h"

#include "imglib/ThreadTeam.h"
#include "imglib/jpeg/JPEGGlue.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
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

} // namespace

uint64_t JPEGWindowPartBytes(const JPEGWindowRows& job)
{
    // The library's rows and buffers for the strip (about three dozen rows of it), the rows
    // read and converted here, and the library's tables.
    const uint64_t stripRow = uint64_t(job.stripWidth) * uint64_t(std::max(job.channels, 1));
    return stripRow * (36 + kChunkRows) + uint64_t(job.outStride) * kChunkRows + (24 << 10);
}

struct JPEGWindowParts::Impl {
    explicit Impl(unsigned threads) : threads(threads), team(threads - 1) {}
    unsigned threads;
    ThreadTeam team;
};

JPEGWindowParts::JPEGWindowParts(unsigned threads) : m_impl(new Impl(std::max(threads, 1u))) {}

JPEGWindowParts::~JPEGWindowParts() = default;

Status JPEGWindowParts::decode(const JPEGWindowRows& job, unsigned parts, const JPEGRowsTaken& take)
{
    if (job.index == nullptr || job.convert == nullptr || job.rowCount == 0 || job.width == 0 ||
        job.x < job.stripColumn || uint64_t(job.x) + job.width > uint64_t(job.stripColumn) + job.stripWidth ||
        uint64_t(job.firstRow) + job.rowCount > job.imageHeight)
        return StatusLibraryMisuse;
    const uint32_t mcuHeight = job.index->mcuHeight();
    const uint32_t ra = job.firstRow / mcuHeight;
    const uint32_t rb = uint32_t(std::min<uint64_t>(
        (uint64_t(job.firstRow) + job.rowCount + mcuHeight - 1) / mcuHeight, job.index->mcuRows()));
    const uint32_t n = rb - ra;
    parts = std::min(parts, m_impl->threads);
    const uint32_t count = std::clamp<uint32_t>(std::min<uint32_t>(parts, n / kMinPartRows), 1, std::max(n, 1u));
    auto first = [&](uint32_t p) { return ra + uint32_t(uint64_t(n) * p / count); };
    std::vector<Status> status(count, StatusOk);
    std::atomic<bool> stop{false};
    m_impl->team.run(count, [&](unsigned p) {
        status[p] = RunPart(job, first(p), first(p + 1), stop, take);
        if (status[p] != StatusOk)
            stop.store(true, std::memory_order_relaxed);
    });
    for (const Status s : status)
        if (s != StatusOk)
            return s;
    return StatusOk;
}

} // namespace ZephImgLib
