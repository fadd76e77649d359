// Bilinear scaler: 1/4096-pixel sample positions, 8-bit weights, two saved source rows.
#pragma once

#include "imglib/Noncopyable.h"
#include "imglib/transform/Scaler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ZephImgLib {

class BilinearScaler : public Scaler, private Noncopyable {
public:
    // Where one destination column samples the row interpolated down: the first sample of its
    // left source pixel, and its weights 256 - fx and fx packed as two 16-bit halves.
    struct Column {
        uint32_t left;
        uint32_t weights;
    };
    // Helper threads for big calls: at most min(cores - 1, 3), none on one core.
    static unsigned int DefaultHelpers();
    // Row samples (down and across) a call must reach before the helpers are woken for it: about
    // four rows of a photo enlarged to a page.
    static constexpr size_t kTeamWork = 96 * 1024;

    BilinearScaler() : BilinearScaler(DefaultHelpers(), kTeamWork) {}
    // Up to helpers threads, started at the first call of teamWork samples or more; 0: one thread.
    BilinearScaler(unsigned int helpers, size_t teamWork);
    ~BilinearScaler() override;

    uint32_t getDestScanlinesForSourceMemoryLimit(uint32_t limit) const override;
    uint32_t getDestScanlinesForSourceAndDestMemoryLimit(uint32_t limit) const override;
    uint32_t getSourceScanlinesNeeded(uint32_t n) const override;
    bool scaleScanlines(const uint8_t* source, uint32_t sourceRows, uint32_t n,
                        uint8_t* destination, uint32_t& produced) override;

    // Interpolates every sample of a top and a bottom source row down to one row.
    using DownFn = void (*)(const uint8_t* top, const uint8_t* bottom, uint32_t fy, void* down, size_t samples);
    // Interpolates that row across to one destination row; columns from fullColumns on have
    // no source pixel right of their left one.
    using AcrossFn = void (*)(const void* down, uint8_t* dest, const Column* columns, uint32_t destWidth,
                              uint32_t fullColumns);
    // Both at once where every column is its source pixel (fx is 0 throughout).
    using SameColumnsFn = void (*)(const uint8_t* top, const uint8_t* bottom, uint32_t fy, uint8_t* dest,
                                   size_t samples);

protected:
    // Refuses depths other than 8 and 16 bits (3) and an empty source (2).
    Status doReset(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t destWidth, uint32_t destHeight) override;

private:
    class Team;
    // The rows of one call, each known once its source rows and fy are.
    struct RowJob {
        const uint8_t* top;
        const uint8_t* bottom;
        uint32_t fy;
        uint8_t* dest;
    };

    // One destination row; down holds downBytes() bytes of the calling thread.
    void scaleRow(const RowJob& job, uint8_t* down) const;
    size_t downBytes() const { return m_down.size(); }
    void scaleRows(const RowJob* jobs, size_t count);

    uint64_t m_nXStep = 0;           // source pixels per destination column, in 1/4096
    uint64_t m_nYStep = 0;           // source rows per destination row, in 1/4096
    uint64_t m_nYPosition = 0;       // source position of the next destination row, in 1/4096
    uint32_t m_nFirstNewRow = 0;     // first source row not passed in yet
    uint32_t m_nDestRowsDone = 0;
    uint32_t m_nFullColumns = 0;     // leading destination columns with a right source pixel
    size_t m_nSourceStride = 0;
    size_t m_nDestStride = 0;
    size_t m_nSourceSamples = 0;     // samples in a source row
    size_t m_nDestSamples = 0;       // samples in a destination row
    DownFn m_pDownFn = nullptr;
    AcrossFn m_pAcrossFn = nullptr;
    SameColumnsFn m_pSameColumnsFn = nullptr;  // set when the step across is exactly one pixel
    std::vector<Column> m_columns;
    std::vector<uint8_t> m_rowA;     // second-last source row passed in
    std::vector<uint8_t> m_rowB;     // last source row passed in
    std::vector<uint8_t> m_down;     // the row interpolated down, before it goes across
    std::vector<RowJob> m_jobs;

    unsigned int m_nHelpers;         // helper threads still to be tried; 0 once none could start
    size_t m_nTeamWork;
    std::unique_ptr<Team> m_team;
};

} // namespace ZephImgLib
