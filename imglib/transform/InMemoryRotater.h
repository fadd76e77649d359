// Rotation by 0/90/180/270 degrees, one destination band at a time, into the caller's buffer.
#pragma once

#include "imglib/ImageFormat.h"
#include "imglib/Noncopyable.h"

#include <cstddef>
#include <cstdint>

namespace ZephImgLib {

class InMemoryRotater : private Noncopyable {
public:
    InMemoryRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                    Rotation rotation);

    // The source window that the next min(rows left, n) destination rows need.
    void getSourceInputs(uint32_t n, uint32_t& firstRow, uint32_t& rowCount, uint32_t& firstColumn,
                         uint32_t& columnCount) const;
    // Opens a band of min(rows left, n) destination rows in destination (at the destination stride).
    bool startRotateScanlines(uint8_t* destination, uint32_t n);
    // Places the next count rows of the band's source window (each at the window's stride).
    bool rotateScanlines(const uint8_t* source, uint32_t count);
    // Places window rows [first, first + count) of the open band, in any order: several
    // threads may place rows at once, each row once. placedScanlines then tells that every
    // window row is in.
    bool rotateScanlinesAt(const uint8_t* source, uint32_t first, uint32_t count) const;
    bool placedScanlines();
    // Closes the open band, whatever rows it has.
    void abandonRotateScanlines();
    // Closes the band once every window row is in and reports its destination rows.
    bool finishRotateScanlines(uint32_t& destRows);

    uint32_t getDestWidth() const { return m_nDestWidth; }
    uint32_t getDestHeight() const { return m_nDestHeight; }
    uint32_t getDestRowsDone() const { return m_nDestRowsDone; }

private:
    // Turned source rows into the band; P is the pixel's bytes (0: any).
    template <size_t P>
    void turnRows(const uint8_t* source, uint32_t r0, uint32_t count, size_t srcStride, size_t dstStride) const;
    // Window rows first.. first + count - 1 into the open band.
    bool place(const uint8_t* source, uint32_t first, uint32_t count) const;
    bool windowFor(uint32_t k, uint32_t& firstRow, uint32_t& rowCount, uint32_t& firstColumn,
                   uint32_t& columnCount) const;

    ImageFormat m_format;
    uint32_t m_nSourceWidth;
    uint32_t m_nSourceHeight;
    Rotation m_rotation;
    uint32_t m_nDestWidth;
    uint32_t m_nDestHeight;
    uint32_t m_nDestRowsDone = 0;
    bool m_bBandOpen = false;
    uint8_t* m_pBand = nullptr;
    uint32_t m_nRowsTaken = 0;
    uint32_t m_nRowsExpected = 0;
    uint32_t m_nBandRows = 0;
    uint32_t m_nWindowWidth = 0;
};

} // namespace ZephImgLib
