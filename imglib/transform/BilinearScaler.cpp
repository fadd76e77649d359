// Bilinear scaling in 12-bit fixed point with 8-bit weights, band by band.
#include "imglib/transform/BilinearScaler.h"

#include <algorithm>
#include <cstring>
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

} // namespace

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
        if (m_pAcrossFn) {
            m_pDownFn(t, u, uint32_t(m_nYPosition >> 4) & 255, m_down.data(), m_nSourceSamples);
            m_pAcrossFn(m_down.data(), destination, getDestWidth(), m_nXStep, getSourceWidth());
        }
        m_nYPosition += m_nYStep;
        ++m_nDestRowsDone;
        ++produced;
        destination += m_nDestStride;
    }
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
