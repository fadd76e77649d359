// Bilinear scaling in 12-bit fixed point with 8-bit weights, band by band.
#include "imglib/transform/BilinearScaler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Where fy is 0, D is 256 * top; where the step across is one whole pixel, fx is 0 in every
// column and the sample is D >> 8, computed in one pass (a copy of the top row when fy is 0 too).
template <class Sample>
using Down = std::conditional_t<sizeof(Sample) == 1, uint16_t, uint32_t>;

// The vector pass across multiplies signed 16-bit pairs, so there D is kept as D - 32768
// (its top bit flipped) and the sum is corrected by 32768 * 256.
constexpr uint32_t kDownBias = 0x8000;

template <class Sample, uint32_t Bias>
void InterpolateDown(const uint8_t* top, const uint8_t* bottom, uint32_t fy, void* down, size_t samples)
{
    auto* d = static_cast<Down<Sample>*>(down);
    const uint32_t wy0 = 256 - fy;
    if constexpr (sizeof(Sample) == 1) {
        if (fy == 0) {
            for (size_t i = 0; i < samples; ++i)
                d[i] = uint16_t((uint32_t(top[i]) << 8) ^ Bias);
        } else {
            for (size_t i = 0; i < samples; ++i)
                d[i] = uint16_t((wy0 * top[i] + fy * bottom[i]) ^ Bias);
        }
    } else {
        for (size_t i = 0; i < samples; ++i)
            d[i] = wy0 * LoadSample<Sample>(top + 2 * i) + fy * LoadSample<Sample>(bottom + 2 * i);
    }
}

// One destination row across from the source rows interpolated down; the channel count is
// fixed per instance so the inner loop carries no format test.
template <class Sample, uint32_t Channels, uint32_t Bias = 0>
void AcrossColumns(const Down<Sample>* d, uint8_t* dest, const BilinearScaler::Column* columns, uint32_t first,
                   uint32_t destWidth, uint32_t fullColumns)
{
    dest += size_t(first) * sizeof(Sample) * Channels;
    for (uint32_t c = first; c < destWidth; ++c) {
        const BilinearScaler::Column k = columns[c];
        const uint32_t wx0 = k.weights & 0xFFFF, fx = k.weights >> 16;
        const Down<Sample>* l = d + k.left;
        const Down<Sample>* r = c < fullColumns ? l + Channels : l;
        for (uint32_t ch = 0; ch < Channels; ++ch)
            StoreSample<Sample>(dest + ch * sizeof(Sample), (wx0 * (l[ch] ^ Bias) + fx * (r[ch] ^ Bias)) >> 16);
        dest += sizeof(Sample) * Channels;
    }
}

template <class Sample, uint32_t Channels>
void InterpolateAcross(const void* down, uint8_t* dest, const BilinearScaler::Column* columns, uint32_t destWidth,
                       uint32_t fullColumns)
{
    AcrossColumns<Sample, Channels>(static_cast<const Down<Sample>*>(down), dest, columns, 0, destWidth,
                                    fullColumns);
}

#if defined(__SSE2__)
// Three or four 8-bit channels, four columns at a time: a column's left and right pixels are
// interleaved into (D[left], D[right]) pairs and one multiply-add per column gives its sums.
// Rows come biased (kDownBias) and padded by one sample past the last pixel, so a three-channel
// pixel may be loaded as four samples. Three-channel columns are stored four bytes each, the
// spare byte landing on the next column before it is written; the last column is left to the
// scalar loop.
template <uint32_t Channels>
void InterpolateAcrossPairs(const void* down, uint8_t* dest, const BilinearScaler::Column* columns,
                            uint32_t destWidth, uint32_t fullColumns)
{
    const auto* d = static_cast<const uint16_t*>(down);
    const __m128i bias = _mm_set1_epi32(int32_t(kDownBias * 256));
    const auto one = [d, bias](const BilinearScaler::Column& k) {
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + k.left));
        const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + k.left + Channels));
        const __m128i w = _mm_shuffle_epi32(_mm_cvtsi32_si128(int32_t(k.weights)), 0);
        return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(l, r), w), bias), 16);
    };
    const uint32_t end = Channels == 4 ? fullColumns : std::min(fullColumns, destWidth - 1);
    uint32_t c = 0;
    for (; c + 4 <= end; c += 4) {
        uint8_t* out = dest + size_t(c) * Channels;
        const __m128i p = _mm_packus_epi16(_mm_packs_epi32(one(columns[c]), one(columns[c + 1])),
                                           _mm_packs_epi32(one(columns[c + 2]), one(columns[c + 3])));
        if constexpr (Channels == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p);
        } else {
            for (int i = 0; i < 4; ++i) {
                const int32_t v = _mm_cvtsi128_si32(i == 0 ? p : i == 1 ? _mm_srli_si128(p, 4)
                                                               : i == 2 ? _mm_srli_si128(p, 8)
                                                                        : _mm_srli_si128(p, 12));
                std::memcpy(out + 3 * i, &v, 4);
            }
        }
    }
    AcrossColumns<uint8_t, Channels, kDownBias>(d, dest, columns, c, destWidth, fullColumns);
}
#endif

template <class Sample>
void InterpolateSameColumns(const uint8_t* top, const uint8_t* bottom, uint32_t fy, uint8_t* dest, size_t samples)
{
    if (fy == 0) {
        std::memcpy(dest, top, samples * sizeof(Sample));
        return;
    }
    const uint32_t wy0 = 256 - fy;
    if constexpr (sizeof(Sample) == 1) {
        for (size_t i = 0; i < samples; ++i)
            dest[i] = uint8_t(uint16_t(wy0 * top[i] + fy * bottom[i]) >> 8);
    } else {
        for (size_t i = 0; i < samples; ++i)
            StoreSample<Sample>(dest + 2 * i,
                                (wy0 * LoadSample<Sample>(top + 2 * i) + fy * LoadSample<Sample>(bottom + 2 * i)) >> 8);
    }
}

template <class Sample>
BilinearScaler::AcrossFn ChooseAcrossFn(uint32_t channels)
{
    switch (channels) {
    case 1: return &InterpolateAcross<Sample, 1>;
    case 2: return &InterpolateAcross<Sample, 2>;
#if defined(__SSE2__)
    case 3: return sizeof(Sample) == 1 ? &InterpolateAcrossPairs<3> : &InterpolateAcross<Sample, 3>;
    case 4: return sizeof(Sample) == 1 ? &InterpolateAcrossPairs<4> : &InterpolateAcross<Sample, 4>;
#else
    case 3: return &InterpolateAcross<Sample, 3>;
    case 4: return &InterpolateAcross<Sample, 4>;
#endif
    default: return nullptr;
    }
}

// Whether the across function of these samples reads the row down biased.
bool BiasedDown(uint32_t bitsPerChannel, uint32_t channels)
{
#if defined(__SSE2__)
    return bitsPerChannel == 8 && (channels == 3 || channels == 4);
#else
    (void)bitsPerChannel;
    (void)channels;
    return false;
#endif
}

} // namespace

// Helper threads that take the rows of one call with the caller. Rows are claimed one at a
// time; a helper that comes after the caller has closed the call takes none. Calls come in
// quick streams, so a helper keeps looking for the next one for a moment before it sleeps, and
// the caller looks for the helpers' last rows for a moment before it sleeps.
class BilinearScaler::Team {
public:
    Team(const BilinearScaler& owner, unsigned int helpers) : m_owner(owner)
    {
        try {
            m_downs.resize(helpers);
            for (unsigned int i = 0; i < helpers; ++i)
                m_threads.emplace_back(&Team::run, this, i);
        } catch (...) {
            // Fewer helpers than asked (none: the caller does every row).
        }
    }

    ~Team()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fStopping.store(true);
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    size_t size() const { return m_threads.size(); }

    // Scales the rows with the helpers; false (nothing done) if their rows cannot be had.
    bool scale(const RowJob* jobs, size_t count, uint8_t* down)
    {
        try {
            for (std::vector<uint8_t>& d : m_downs)
                d.resize(m_owner.downBytes());
        } catch (...) {
            return false;
        }
        bool sleeping;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs = jobs;
            m_nCount = count;
            m_nNext.store(0, std::memory_order_relaxed);
            m_fOpen = true;
            m_nCall.fetch_add(1);
            sleeping = m_nSleeping > 0;
        }
        if (sleeping)
            m_wake.notify_all();
        take(jobs, count, down);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fOpen = false;
        }
        // The helpers inside are each on their last row at most.
        if (!Within(kCallerLook, [this] { return m_nWorking.load() == 0; })) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done.wait(lock, [this] { return m_nWorking.load() == 0; });
        }
        return true;
    }

private:
    static constexpr std::chrono::microseconds kHelperLook{50};
    static constexpr std::chrono::microseconds kCallerLook{100};

    // Whether ready() holds within the time, giving the processor away between looks.
    template <class Ready>
    static bool Within(std::chrono::microseconds time, Ready ready)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (!ready()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    void take(const RowJob* jobs, size_t count, uint8_t* down)
    {
        for (size_t i; (i = m_nNext.fetch_add(1, std::memory_order_relaxed)) < count;)
            m_owner.scaleRow(jobs[i], down);
    }

    void run(unsigned int index)
    {
        uint64_t seen = 0;
        for (;;) {
            const auto called = [this, &seen] { return m_fStopping.load() || m_nCall.load() != seen; };
            std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
            if (Within(kHelperLook, called)) {
                lock.lock();
            } else {
                lock.lock();
                ++m_nSleeping;
                m_wake.wait(lock, called);
                --m_nSleeping;
            }
            if (m_fStopping.load())
                return;
            seen = m_nCall.load();
            if (!m_fOpen)
                continue;
            m_nWorking.fetch_add(1);
            const RowJob* jobs = m_jobs;
            const size_t count = m_nCount;
            lock.unlock();
            take(jobs, count, m_downs[index].data());
            if (m_nWorking.fetch_sub(1) == 1) {
                // The caller may be asleep waiting for the last helper.
                lock.lock();
                m_done.notify_one();
            }
        }
    }

    const BilinearScaler& m_owner;
    std::vector<std::vector<uint8_t>> m_downs;  // each helper's row interpolated down
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::atomic<bool> m_fStopping{false};
    std::atomic<uint64_t> m_nCall{0};        // calls published so far
    std::atomic<unsigned int> m_nWorking{0}; // helpers inside the current call
    bool m_fOpen = false;                    // the current call still takes helpers
    unsigned int m_nSleeping = 0;            // helpers waiting on m_wake
    const RowJob* m_jobs = nullptr;
    size_t m_nCount = 0;
    std::atomic<size_t> m_nNext{0};          // first row not yet claimed
};

unsigned int BilinearScaler::DefaultHelpers()
{
    const unsigned int cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

BilinearScaler::BilinearScaler(unsigned int helpers, size_t teamWork) : m_nHelpers(helpers), m_nTeamWork(teamWork) {}

BilinearScaler::~BilinearScaler() = default;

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
    const uint32_t channels = format.channels();
    m_pAcrossFn = eight ? ChooseAcrossFn<uint8_t>(channels) : ChooseAcrossFn<uint16_t>(channels);
    const bool biased = BiasedDown(format.bitsPerChannel, channels);
    m_pDownFn = !eight ? &InterpolateDown<uint16_t, 0> : biased ? &InterpolateDown<uint8_t, kDownBias>
                                                                : &InterpolateDown<uint8_t, 0>;
    // One pixel per column: the row goes down and across in one pass, with no table.
    m_pSameColumnsFn = nullptr;
    if (m_pAcrossFn && m_nXStep == 4096)
        m_pSameColumnsFn = eight ? &InterpolateSameColumns<uint8_t> : &InterpolateSameColumns<uint16_t>;
    m_nSourceSamples = size_t(sourceWidth) * channels;
    m_nDestSamples = size_t(destWidth) * channels;
    const size_t downSample = eight ? sizeof(Down<uint8_t>) : sizeof(Down<uint16_t>);
    // The vector pass may load one sample past the last pixel.
    m_down.resize(m_pSameColumnsFn ? 1 : (m_nSourceSamples + 1) * downSample);

    m_columns.clear();
    m_nFullColumns = 0;
    if (m_pAcrossFn && !m_pSameColumnsFn) {
        m_columns.resize(destWidth);
        const uint64_t lastLeft = uint64_t(sourceWidth) - 1;
        uint64_t x = 0;
        for (uint32_t c = 0; c < destWidth; ++c, x += m_nXStep) {
            const uint64_t left = x >> 12;
            const uint32_t fx = uint32_t(x >> 4) & 255;
            m_columns[c] = Column{uint32_t(left * channels), (256 - fx) | (fx << 16)};
            if (left < lastLeft)
                m_nFullColumns = c + 1;
        }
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

void BilinearScaler::scaleRow(const RowJob& job, uint8_t* down) const
{
    if (m_pSameColumnsFn) {
        m_pSameColumnsFn(job.top, job.bottom, job.fy, job.dest, m_nDestSamples);
        return;
    }
    m_pDownFn(job.top, job.bottom, job.fy, down, m_nSourceSamples);
    m_pAcrossFn(down, job.dest, m_columns.data(), getDestWidth(), m_nFullColumns);
}

void BilinearScaler::scaleRows(const RowJob* jobs, size_t count)
{
    // A sample of the one-pass rows costs about a quarter of one down and across.
    const size_t rowWork = m_pSameColumnsFn ? m_nDestSamples / 4 : m_nSourceSamples + m_nDestSamples;
    if (count >= 2 && m_nHelpers > 0 && rowWork * count >= m_nTeamWork) {
        if (!m_team) {
            try {
                m_team = std::make_unique<Team>(*this, m_nHelpers);
            } catch (...) {
            }
            if (!m_team || m_team->size() == 0) {
                m_team.reset();
                m_nHelpers = 0;
            }
        }
        if (m_team && m_team->scale(jobs, count, m_down.data()))
            return;
    }
    for (size_t i = 0; i < count; ++i)
        scaleRow(jobs[i], m_down.data());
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

    // Every row of the call is placed first (its source rows and fy), then they are scaled.
    const bool scaling = m_pAcrossFn != nullptr;
    if (scaling) {
        m_jobs.clear();
        try {
            m_jobs.reserve(std::min(n, destHeight - m_nDestRowsDone));
        } catch (...) {
            return false;
        }
    }
    const uint32_t sourceHeight = getSourceHeight();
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
        if (scaling)
            m_jobs.push_back(RowJob{t, u, uint32_t(m_nYPosition >> 4) & 255, destination});
        m_nYPosition += m_nYStep;
        ++m_nDestRowsDone;
        ++produced;
        destination += m_nDestStride;
    }
    if (scaling)
        scaleRows(m_jobs.data(), m_jobs.size());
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
