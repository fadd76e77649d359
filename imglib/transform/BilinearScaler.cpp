// Bilinear scaling in 12-bit fixed point with 8-bit weights, band by band.
#include "imglib/transform/BilinearScaler.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace ZephImgLib {

namespace {

template <class Sample>
inline uint32_t LoadSample(const uint8_t* p)
{
    if constexpr (sizeof(Sample) == 1)
        return p[0];
    else
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

template <class Sample>
inline void StoreSample(uint8_t* p, uint32_t v)
{
    if constexpr (sizeof(Sample) == 1) {
        p[0] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

// The formula of a destination sample,
//   (wx0 * (wy0 * tl + fy * bl) + fx * (fy * br + wy0 * tr)) >> 16,
// in two passes over whole rows: down, D = wy0 * top + fy * bottom for every sample of the two
// source rows; then across, (wx0 * D[left] + fx * D[right]) >> 16. The integers are those of
// the formula: D fits 16 bits for 8-bit samples, and every sum fits 32 bits for 16-bit ones.
template <class Sample>
using Down = std::conditional_t<sizeof(Sample) == 1, uint16_t, uint32_t>;

template <class Sample>
void InterpolateDown(const uint8_t* top, const uint8_t* bottom, uint32_t fy, void* down, size_t samples)
{
    auto* d = static_cast<Down<Sample>*>(down);
    const uint32_t wy0 = 256 - fy;
    if constexpr (sizeof(Sample) == 1) {
        for (size_t i = 0; i < samples; ++i)
            d[i] = uint16_t(wy0 * top[i] + fy * bottom[i]);
    } else {
        for (size_t i = 0; i < samples; ++i)
            d[i] = wy0 * LoadSample<Sample>(top + 2 * i) + fy * LoadSample<Sample>(bottom + 2 * i);
    }
}

// One destination row across from the source rows interpolated down; the channel count is
// fixed per instance so the inner loop carries no format test.
template <class Sample, uint32_t Channels>
void InterpolateAcross(const void* down, uint8_t* dest, uint32_t destWidth, uint64_t xStep, uint32_t sourceWidth)
{
    const auto* d = static_cast<const Down<Sample>*>(down);
    const uint64_t lastLeft = uint64_t(sourceWidth) - 1;
    uint64_t x = 0;
    for (uint32_t c = 0; c < destWidth; ++c, x += xStep) {
        const uint64_t left = x >> 12;
        const uint64_t right = left >= lastLeft ? left : left + 1;
        const uint32_t fx = uint32_t(x >> 4) & 255;
        const uint32_t wx0 = 256 - fx;
        const Down<Sample>* l = d + left * Channels;
        const Down<Sample>* r = d + right * Channels;
        for (uint32_t ch = 0; ch < Channels; ++ch)
            StoreSample<Sample>(dest + ch * sizeof(Sample), (wx0 * l[ch] + fx * r[ch]) >> 16);
        dest += sizeof(Sample) * Channels;
    }
}

template <class Sample>
BilinearScaler::AcrossFn ChooseAcrossFn(uint32_t channels)
{
    switch (channels) {
    case 1: return &InterpolateAcross<Sample, 1>;
    case 2: return &InterpolateAcross<Sample, 2>;
    case 3: return &InterpolateAcross<Sample, 3>;
    case 4: return &InterpolateAcross<Sample, 4>;
    default: return nullptr;
    }
}

// Rows of a call are shared only in parts of at least this many samples read and written.
constexpr size_t kPartSamples = size_t(1) << 15;
// Rows gathered before they are computed.
constexpr size_t kTaskBatch = 64;

} // namespace

struct BilinearScaler::Helpers {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::vector<std::thread> threads;
    std::vector<std::vector<uint8_t>> downs;  // each helper's row interpolated down
    uint64_t generation = 0;
    unsigned int busy = 0;
    bool stop = false;
    // The rows of the current call and how they are cut: part p (0: the caller) computes rows
    // [p * count / parts, (p + 1) * count / parts).
    const RowTask* tasks = nullptr;
    size_t count = 0;
    size_t parts = 1;
};

BilinearScaler::BilinearScaler()
    : m_nHelperLimit(std::clamp(std::thread::hardware_concurrency(), 1u, 4u) - 1)
{
}

BilinearScaler::~BilinearScaler()
{
    if (!m_pHelpers)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pHelpers->mutex);
        m_pHelpers->stop = true;
    }
    m_pHelpers->work.notify_all();
    for (std::thread& t : m_pHelpers->threads)
        t.join();
}

void BilinearScaler::setHelperThreads(unsigned int count)
{
    if (!m_pHelpers)
        m_nHelperLimit = count;
}

bool BilinearScaler::startHelpers()
{
    if (m_pHelpers)
        return !m_pHelpers->threads.empty();
    try {
        m_pHelpers = std::make_unique<Helpers>();
        m_pHelpers->downs.assign(m_nHelperLimit, std::vector<uint8_t>(m_down.size()));
        for (unsigned int i = 0; i < m_nHelperLimit; ++i)
            m_pHelpers->threads.emplace_back(&BilinearScaler::runHelper, this, i);
    } catch (const std::bad_alloc&) {
        m_nHelperLimit = 0;
    } catch (const std::system_error&) {
        // Fewer helpers (none: the caller alone) compute the same rows.
    }
    return m_pHelpers && !m_pHelpers->threads.empty();
}

void BilinearScaler::runHelper(unsigned int index)
{
    Helpers& h = *m_pHelpers;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(h.mutex);
    for (;;) {
        h.work.wait(lock, [&] { return h.stop || h.generation != seen; });
        if (h.stop)
            return;
        seen = h.generation;
        const size_t part = index + 1;
        if (part < h.parts) {
            const RowTask* tasks = h.tasks;
            const size_t first = part * h.count / h.parts;
            const size_t end = (part + 1) * h.count / h.parts;
            lock.unlock();
            computeRange(tasks, first, end, h.downs[index].data());
            lock.lock();
        }
        if (--h.busy == 0)
            h.done.notify_one();
    }
}

void BilinearScaler::computeRange(const RowTask* tasks, size_t first, size_t end, uint8_t* down) const
{
    for (size_t i = first; i < end; ++i) {
        m_pDownFn(tasks[i].top, tasks[i].bottom, tasks[i].fy, down, m_nSourceSamples);
        m_pAcrossFn(down, tasks[i].dest, getDestWidth(), m_nXStep, getSourceWidth());
    }
}

void BilinearScaler::computeRows(const RowTask* tasks, size_t count)
{
    const size_t work = count * (m_nSourceSamples + size_t(getDestWidth()) * getFormat().channels());
    size_t parts = std::min<size_t>({count, work / kPartSamples, size_t(m_nHelperLimit) + 1});
    if (parts < 2 || !startHelpers()) {
        computeRange(tasks, 0, count, m_down.data());
        return;
    }
    Helpers& h = *m_pHelpers;
    parts = std::min(parts, h.threads.size() + 1);
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.tasks = tasks;
        h.count = count;
        h.parts = parts;
        h.busy = unsigned(h.threads.size());
        ++h.generation;
    }
    h.work.notify_all();
    computeRange(tasks, 0, count / parts, m_down.data());
    std::unique_lock<std::mutex> lock(h.mutex);
    h.done.wait(lock, [&h] { return h.busy == 0; });
}

Status BilinearScaler::doReset(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                               uint32_t destWidth, uint32_t destHeight)
{
    if (format.bitsPerChannel != 8 && format.bitsPerChannel != 16)
        return StatusNotSupported;
    if (sourceWidth == 0 || sourceHeight == 0)
        return StatusLibraryMisuse;
    const uint64_t sourceStride = format.rowStride(sourceWidth);
    const uint64_t destStride = format.rowStride(destWidth);
    if (sourceStride > MaxBufferBytes || destStride > MaxBufferBytes)
        return StatusNotSupported;

    m_nYPosition = 0;
    m_nFirstNewRow = 0;
    m_nDestRowsDone = 0;
    m_nSourceStride = size_t(sourceStride);
    m_nDestStride = size_t(destStride);
    m_rowA.resize(std::max<size_t>(m_nSourceStride, 1));
    m_rowB.resize(std::max<size_t>(m_nSourceStride, 1));
    m_nXStep = destWidth ? uint64_t(sourceWidth) * 4096 / destWidth : 0;
    m_nYStep = destHeight ? uint64_t(sourceHeight) * 4096 / destHeight : 0;
    const bool eight = format.bitsPerChannel == 8;
    m_pAcrossFn = eight ? ChooseAcrossFn<uint8_t>(format.channels()) : ChooseAcrossFn<uint16_t>(format.channels());
    m_pDownFn = eight ? &InterpolateDown<uint8_t> : &InterpolateDown<uint16_t>;
    m_nSourceSamples = size_t(sourceWidth) * format.channels();
    m_down.resize(std::max<size_t>(m_nSourceSamples * (eight ? sizeof(Down<uint8_t>) : sizeof(Down<uint16_t>)), 1));
    if (m_pHelpers) {
        for (std::vector<uint8_t>& down : m_pHelpers->downs)
            down.resize(m_down.size());
    }
    return StatusOk;
}

uint32_t BilinearScaler::getSourceScanlinesNeeded(uint32_t n) const
{
    if (n == 0 || m_nDestRowsDone >= getDestHeight())
        return 0;
    const uint64_t last = (m_nYPosition + uint64_t(n - 1) * m_nYStep) >> 12;
    const uint64_t end = std::min<uint64_t>(last + 2, getSourceHeight());
    return end > m_nFirstNewRow ? uint32_t(end - m_nFirstNewRow) : 0;
}

bool BilinearScaler::scaleScanlines(const uint8_t* source, uint32_t sourceRows, uint32_t n,
                                    uint8_t* destination, uint32_t& produced)
{
    if (n == 0) {
        produced = 0;
        return true;
    }
    if (sourceRows != getSourceScanlinesNeeded(n))
        return false;
    produced = 0;
    const uint32_t destHeight = getDestHeight();
    if (m_nDestRowsDone >= destHeight)
        return true;

    const uint32_t sourceHeight = getSourceHeight();
    RowTask tasks[kTaskBatch];
    size_t gathered = 0;
    while (produced < n && m_nDestRowsDone < destHeight) {
        const uint64_t top = m_nYPosition >> 12;
        const bool lastRow = top + 1 >= sourceHeight;
        const uint8_t* t;
        const uint8_t* u;
        if (top >= m_nFirstNewRow) {
            t = source + (top - m_nFirstNewRow) * m_nSourceStride;
            u = lastRow ? t : t + m_nSourceStride;
        } else if (top + 1 == m_nFirstNewRow) {
            t = m_rowB.data();
            u = lastRow ? t : source;
        } else {
            t = m_rowA.data();
            u = lastRow ? t : m_rowB.data();
        }
        tasks[gathered++] = RowTask{t, u, uint32_t(m_nYPosition >> 4) & 255, destination};
        if (gathered == kTaskBatch) {
            if (m_pAcrossFn)
                computeRows(tasks, gathered);
            gathered = 0;
        }
        m_nYPosition += m_nYStep;
        ++m_nDestRowsDone;
        ++produced;
        destination += m_nDestStride;
    }
    if (gathered != 0 && m_pAcrossFn)
        computeRows(tasks, gathered);
    if (m_nDestRowsDone >= destHeight)
        return true;

    m_nFirstNewRow += sourceRows;
    if (sourceRows >= 2) {
        std::memcpy(m_rowA.data(), source + size_t(sourceRows - 2) * m_nSourceStride, m_nSourceStride);
        std::memcpy(m_rowB.data(), source + size_t(sourceRows - 1) * m_nSourceStride, m_nSourceStride);
    } else if (sourceRows == 1) {
        m_rowA.swap(m_rowB);
        std::memcpy(m_rowB.data(), source, m_nSourceStride);
    }
    return true;
}

uint32_t BilinearScaler::getDestScanlinesForSourceMemoryLimit(uint32_t limit) const
{
    if (m_nYStep == 0)
        return 0;
    if (limit == 0)
        return getDestHeight();
    const uint64_t whole = uint64_t(getSourceHeight()) * m_nSourceStride + 1;
    return uint32_t(uint64_t(limit) * getDestHeight() / whole + 1);
}

uint32_t BilinearScaler::getDestScanlinesForSourceAndDestMemoryLimit(uint32_t limit) const
{
    if (m_nYStep == 0)
        return 0;
    if (limit == 0)
        return getDestHeight();
    const uint64_t whole = uint64_t(getSourceHeight()) * m_nSourceStride +
                           uint64_t(getDestHeight()) * m_nDestStride + 1;
    return uint32_t(uint64_t(limit) * getDestHeight() / whole + 1);
}

} // namespace ZephImgLib
