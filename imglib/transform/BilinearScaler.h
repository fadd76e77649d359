// Bilinear scaler: 1/4096-pixel sample positions, 8-bit weights, two saved source rows.
#pragma once

#include "imglib/Noncopyable.h"
#include "imglib/transform/Scaler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZephImgLib {

class BilinearScaler : public Scaler, private Noncopyable {
public:
    // Interpolates every sample of a top and a bottom source row down to one row.
    using DownFn = void (*)(const uint8_t* top, const uint8_t* bottom, uint32_t fy, void* down, size_t samples);
    // Interpolates that row across to one destination row.
    using AcrossFn = void (*)(const void* down, uint8_t* dest, uint32_t destWidth, uint64_t xStep,
                              uint32_t sourceWidth);

    BilinearScaler() = default;
    ~BilinearScaler() override = default;

    uint32_t getDestScanlinesForSourceMemoryLimit(uint32_t limit) const override;
    uint32_t getDestScanlinesForSourceAndDestMemoryLimit(uint32_t limit) const override;
    uint32_t getSourceScanlinesNeeded(uint32_t n) const override;
    bool scaleScanlines(const uint8_t* source, uint32_t sourceRows, uint32_t n,
                        uint8_t* destination, uint32_t& produced) override;

protected:
    // Refuses depths other than 8 and 16 bits (3) and an empty source (2).
    Status doReset(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t destWidth, uint32_t destHeight) override;

private:
    uint64_t m_nXStep = 0;           // source pixels per destination column, in 1/4096
    uint64_t m_nYStep = 0;           // source rows per destination row, in 1/4096
    uint64_t m_nYPosition = 0;       // source position of the next destination row, in 1/4096
    uint32_t m_nFirstNewRow = 0;     // first source row not passed in yet
    uint32_t m_nDestRowsDone = 0;
    size_t m_nSourceStride = 0;
    size_t m_nDestStride = 0;
    size_t m_nSourceSamples = 0;     // samples in a source row
    DownFn m_pDownFn = nullptr;
    AcrossFn m_pAcrossFn = nullptr;
    std::vector<uint8_t> m_rowA;     // second-last source row passed in
    std::vector<uint8_t> m_rowB;     // last source row passed in
    std::vector<uint8_t> m_down;     // the row interpolated down, before it goes across
};

} // namespace ZephImgLib
