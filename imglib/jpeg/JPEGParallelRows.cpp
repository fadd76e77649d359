// Threads over column strips of one baseline JPEG file. Each thread has a decompressor of its
// own, fed by its strip's cutter, and decodes its columns a chunk of rows at a time into a ring
// of its own; the caller takes each row's columns from every ring in turn, and the room it
// leaves lets the threads go on.
#include "imglib/jpeg/JPEGParallelRows.h"

#include "imglib/jpeg/JPEGGlue.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ZephImgLib {

namespace {

// Rows a strip decodes at a time, rows its ring holds, and strip file bytes cut at a time.
constexpr uint32_t kChunkRows = 8;
constexpr uint32_t kRingRows = 4 * kChunkRows;
// In a strip's count of rows made: it makes no more (all made, or its status tells why not).
constexpr uint32_t kStoppedBit = 0x80000000u;
// Rows taken once the threads are to stop, so that none waits for room.
constexpr uint32_t kStopTaken = 0x7FFFFFFFu;
constexpr size_t kCutBytes = 8192;

struct StripWorker;

struct CutSource {
    jpeg_source_mgr pub;
    StripWorker* worker;
};

struct StripWorker {
    JPEGStripIndex::StripCutter cutter;
    uint32_t own0 = 0, own1 = 0;  // image columns this strip delivers
    IOStream* input = nullptr;
    std::mutex* inputLock = nullptr;
    jpeg_decompress_struct cinfo{};
    JPEGErrorMgr err;
    JPEGMemoryLayer layer;
    CutSource source{};
    bool created = false;
    bool cutFailed = false;
    std::vector<uint8_t> in;    // strip file bytes in the library's hands
    std::vector<uint8_t> ring;  // decoded rows of the strip, row r at r % kRingRows
    // Rows in the ring so far, with kStoppedBit once no more come; status is set before it.
    std::atomic<uint32_t> made{0};
    Status status = StatusOk;
    std::thread thread;
};

void InitCutSource(j_decompress_ptr) {}
void QuietMessage(j_common_ptr) {}
void TermCutSource(j_decompress_ptr) {}

boolean FillCutSource(j_decompress_ptr cinfo)
{
    CutSource* source = reinterpret_cast<CutSource*>(cinfo->src);
    StripWorker& w = *source->worker;
    w.in.clear();
    if (!w.cutFailed && !w.cutter.done() && !w.cutter.more(*w.input, *w.inputLock, w.in, kCutBytes))
        w.cutFailed = true;
    if (w.in.empty()) {
        // Past the end, as a file source supplies an end marker.
        w.in.push_back(0xFF);
        w.in.push_back(0xD9);
    }
    source->pub.next_input_byte = w.in.data();
    source->pub.bytes_in_buffer = w.in.size();
    return TRUE;
}

void SkipCutSource(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr& pub = *cinfo->src;
    while (count > 0) {
        if (pub.bytes_in_buffer == 0)
            FillCutSource(cinfo);
        const size_t take = std::min(pub.bytes_in_buffer, size_t(count));
        pub.next_input_byte += take;
        pub.bytes_in_buffer -= take;
        count -= long(take);
    }
}

// The library calls below run under their own jump point and hold no object with a
// destructor. Each answers 0 or 1 (fatal error).

int OpenStripDecoder(StripWorker& w, J_COLOR_SPACE space)
{
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&w.cinfo);
    SetJPEGErrorMgr(common, w.err);
    // A strip's messages are not the file's: a strip that fails goes back to one thread,
    // which tells what the file holds.
    w.err.pub.output_message = QuietMessage;
    if (setjmp(w.err.jump))
        return 1;
    jpeg_create_decompress(&w.cinfo);
    w.created = true;
    InstallJPEGMemoryLayer(common, w.layer);
    SetJPEGNullBackingStore(common);
    w.source.pub.init_source = InitCutSource;
    w.source.pub.fill_input_buffer = FillCutSource;
    w.source.pub.skip_input_data = SkipCutSource;
    w.source.pub.resync_to_restart = jpeg_resync_to_restart;
    w.source.pub.term_source = TermCutSource;
    w.source.worker = &w;
    w.cinfo.src = &w.source.pub;
    jpeg_read_header(&w.cinfo, TRUE);
    w.cinfo.out_color_space = space;
    jpeg_start_decompress(&w.cinfo);
    return 0;
}

int ReadStripChunk(StripWorker& w, size_t stride, uint32_t first, uint32_t count, uint32_t& got)
{
    JSAMPROW rows[kChunkRows];
    for (uint32_t i = 0; i < count; ++i)
        rows[i] = w.ring.data() + ((first + i) % kRingRows) * stride;
    got = 0;
    if (setjmp(w.err.jump))
        return 1;
    while (got < count && w.cinfo.output_scanline < w.cinfo.output_height)
        got += jpeg_read_scanlines(&w.cinfo, rows + got, count - got);
    return 0;
}

void CloseStripDecoder(StripWorker& w)
{
    if (!w.created)
        return;
    w.created = false;
    if (setjmp(w.err.jump))
        return;
    jpeg_destroy_decompress(&w.cinfo);
}

} // namespace

struct JPEGParallelRows::Impl {
    int channels = 0;
    uint32_t height = 0;
    std::vector<std::unique_ptr<StripWorker>> workers;
    // The strips fill their rings ahead of the caller, who takes the rows from all of them.
    std::atomic<uint32_t> taken{0};
    Status failed = StatusOk;

    void run(StripWorker& w, J_COLOR_SPACE space);
    void stop();
};

uint64_t JPEGParallelRows::ThreadBytes(uint32_t width, int channels)
{
    // The ring, the library's rows and buffers for the strip (about a dozen rows), the cut
    // bytes and the row read from the file, and the library's tables.
    const uint64_t rowBytes = uint64_t(width) * uint64_t(channels);
    return rowBytes * (kRingRows + 12) + 2 * kCutBytes + (16 << 10);
}

void JPEGParallelRows::Impl::run(StripWorker& w, J_COLOR_SPACE space)
{
    Status status = StatusOk;
    if (OpenStripDecoder(w, space) != 0)
        status = JPEGErrorStatus(w.err);
    else if (w.cinfo.output_width != w.cutter.width() || w.cinfo.output_height != height ||
             w.cinfo.output_components != channels)
        status = StatusUnknownError;
    const size_t stride = size_t(w.cutter.width()) * size_t(channels);
    uint32_t first = 0;
    while (status == StatusOk && first < height) {
        // Room in the ring: as many rows as it has, up to a chunk.
        uint32_t t = taken.load(std::memory_order_acquire);
        while (first >= t + kRingRows) {
            taken.wait(t, std::memory_order_acquire);
            t = taken.load(std::memory_order_acquire);
        }
        if (t == kStopTaken)
            break;
        const uint32_t count = std::min({kChunkRows, height - first, t + kRingRows - first});
        uint32_t got = 0;
        if (ReadStripChunk(w, stride, first, count, got) != 0)
            status = JPEGErrorStatus(w.err);
        else if (w.cutFailed || w.err.dataShort || got != count)
            status = StatusIOError;
        // The rows of a chunk that failed are not made.
        if (status != StatusOk)
            break;
        first += got;
        if (first < height) {
            w.made.store(first, std::memory_order_release);
            w.made.notify_one();
        }
    }
    CloseStripDecoder(w);
    w.status = status;
    w.made.store(first | kStoppedBit, std::memory_order_release);
    w.made.notify_one();
}

void JPEGParallelRows::Impl::stop()
{
    taken.store(kStopTaken, std::memory_order_release);
    taken.notify_all();
    for (auto& w : workers)
        if (w->thread.joinable())
            w->thread.join();
}

JPEGParallelRows::JPEGParallelRows(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

JPEGParallelRows::~JPEGParallelRows() { m_impl->stop(); }

std::unique_ptr<JPEGParallelRows> JPEGParallelRows::start(const JPEGStripIndex& index, IOStream& input,
                                                          std::mutex& inputLock, J_COLOR_SPACE space, int channels,
                                                          uint32_t imageWidth, uint32_t imageHeight, uint32_t parts)
{
    const uint32_t spans = index.checkpointsPerRow() - 1;
    parts = std::min(parts, spans);
    if (parts < 2 || channels < 1)
        return nullptr;
    std::unique_ptr<Impl> d(new Impl);
    d->channels = channels;
    d->height = imageHeight;
    // The spans between checkpoints, shared out as evenly as they go.
    for (uint32_t p = 0; p < parts; ++p) {
        const uint32_t j0 = uint32_t(uint64_t(p) * spans / parts), j1 = uint32_t(uint64_t(p + 1) * spans / parts);
        std::unique_ptr<StripWorker> w(new StripWorker);
        w->cutter = index.cutter(j0, j1);
        w->own0 = index.checkpointX(j0);
        w->own1 = p + 1 == parts ? imageWidth : index.checkpointX(j1);
        w->input = &input;
        w->inputLock = &inputLock;
        w->ring.resize(size_t(w->cutter.width()) * size_t(channels) * kRingRows);
        d->workers.push_back(std::move(w));
    }
    Impl* shared = d.get();
    try {
        for (auto& w : d->workers) {
            StripWorker* worker = w.get();
            w->thread = std::thread([shared, worker, space] { shared->run(*worker, space); });
        }
    } catch (const std::system_error&) {
        d->stop();
        return nullptr;
    }
    return std::unique_ptr<JPEGParallelRows>(new JPEGParallelRows(std::move(d)));
}

Status JPEGParallelRows::read(uint8_t* dst, size_t dstStride, size_t dstPixelBytes, uint32_t n, uint32_t x,
                              uint32_t width, const ImageFormatChanger& convert, uint32_t& done)
{
    Impl& d = *m_impl;
    done = 0;
    uint32_t first = d.taken.load(std::memory_order_relaxed);
    n = std::min(n, d.height - first);
    while (done < n && d.failed == StatusOk) {
        const uint32_t count = std::min(n - done, kRingRows);
        for (auto& w : d.workers) {
            uint32_t m = w->made.load(std::memory_order_acquire);
            while ((m & ~kStoppedBit) < first + count && (m & kStoppedBit) == 0) {
                w->made.wait(m, std::memory_order_acquire);
                m = w->made.load(std::memory_order_acquire);
            }
            if ((m & ~kStoppedBit) < first + count) {
                d.failed = w->status != StatusOk ? w->status : StatusUnknownError;
                break;
            }
            const uint32_t lo = std::max(w->own0, x);
            const uint64_t end = std::min<uint64_t>(w->own1, uint64_t(x) + width);
            if (dst == nullptr || end <= lo)
                continue;
            const size_t stride = size_t(w->cutter.width()) * size_t(d.channels);
            const size_t skip = size_t(lo - w->cutter.firstColumn()) * size_t(d.channels);
            uint8_t* to = dst + size_t(done) * dstStride + size_t(lo - x) * dstPixelBytes;
            for (uint32_t i = 0; i < count; ++i)
                convert.convert(w->ring.data() + ((first + i) % kRingRows) * stride + skip, to + i * dstStride,
                                uint32_t(end - lo), 1);
        }
        if (d.failed != StatusOk)
            break;
        first += count;
        done += count;
        d.taken.store(first, std::memory_order_release);
        d.taken.notify_all();
    }
    return d.failed;
}

uint32_t JPEGParallelRows::threads() const { return uint32_t(m_impl->workers.size()); }

uint32_t JPEGParallelRows::rowsDone() const { return m_impl->taken; }

} // namespace ZephImgLib
