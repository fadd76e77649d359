// Band-wise rotation into a caller's buffer: name the source window, then place its pixels.
#include "imglib/transform/InMemoryRotater.h"

#include "imglib/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ZephImgLib {

InMemoryRotater::InMemoryRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                                 Rotation rotation)
    : m_format(format), m_nSourceWidth(sourceWidth), m_nSourceHeight(sourceHeight), m_rotation(rotation),
      m_nDestWidth(sourceWidth), m_nDestHeight(sourceHeight)
{
    RotateDimensions(m_nDestWidth, m_nDestHeight, rotation);
}

bool InMemoryRotater::windowFor(uint32_t k, uint32_t& firstRow, uint32_t& rowCount, uint32_t& firstColumn,
                                uint32_t& columnCount) const
{
    const uint32_t d = m_nDestRowsDone;
    const uint32_t w = m_nSourceWidth;
    const uint32_t h = m_nSourceHeight;
    switch (m_rotation) {
    case Rotation0: firstRow = d; rowCount = k; firstColumn = 0; columnCount = w; return true;
    case Rotation90: firstRow = 0; rowCount = h; firstColumn = d; columnCount = k; return true;
    case Rotation180: firstRow = h - d - k; rowCount = k; firstColumn = 0; columnCount = w; return true;
    case Rotation270: firstRow = 0; rowCount = h; firstColumn = w - d - k; columnCount = k; return true;
    }
    return false;
}

void InMemoryRotater::getSourceInputs(uint32_t n, uint32_t& firstRow, uint32_t& rowCount,
                                      uint32_t& firstColumn, uint32_t& columnCount) const
{
    const uint32_t k = std::min(m_nDestHeight - m_nDestRowsDone, n);
    windowFor(k, firstRow, rowCount, firstColumn, columnCount);
}

bool InMemoryRotater::startRotateScanlines(uint8_t* destination, uint32_t n)
{
    if (m_bBandOpen) {
        LogErrorLine("startRotateScanlines", "Rotation already started or not finished, ignoring");
        return false;
    }
    // Packed pixels cannot be moved one by one; only the unrotated row copy serves them.
    if (m_rotation != Rotation0 && m_format.bytesPerPixel() == 0)
        return false;
    const uint32_t k = std::min(m_nDestHeight - m_nDestRowsDone, n);
    uint32_t firstRow = 0, rowCount = 0, firstColumn = 0, columnCount = 0;
    if (!windowFor(k, firstRow, rowCount, firstColumn, columnCount))
        return false;
    m_pBand = destination;
    m_nBandRows = k;
    m_nRowsExpected = rowCount;
    m_nWindowWidth = columnCount;
    m_nRowsTaken = 0;
    m_bBandOpen = true;
    return true;
}

template <size_t P>
void InMemoryRotater::turnRows(const uint8_t* source, uint32_t r0, uint32_t count, size_t srcStride,
                               size_t dstStride) const
{
    const size_t p = P != 0 ? P : m_format.bytesPerPixel();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + size_t(i) * srcStride;
        // Where the row's first pixel goes, and the step to the next one.
        uint8_t* d = nullptr;
        ptrdiff_t step = 0;
        switch (m_rotation) {
        case Rotation90:
            d = m_pBand + size_t(m_nDestWidth - 1 - (r0 + i)) * p;
            step = ptrdiff_t(dstStride);
            break;
        case Rotation180:
            d = m_pBand + size_t(m_nRowsExpected - 1 - (r0 + i)) * dstStride + size_t(m_nDestWidth - 1) * p;
            step = -ptrdiff_t(p);
            break;
        default:
            d = m_pBand + size_t(m_nBandRows - 1) * dstStride + size_t(r0 + i) * p;
            step = -ptrdiff_t(dstStride);
            break;
        }
        for (uint32_t j = 0; j < m_nWindowWidth; ++j, s += p, d += step)
            std::memcpy(d, s, P != 0 ? P : p);
    }
}

bool InMemoryRotater::rotateScanlines(const uint8_t* source, uint32_t count)
{
    if (!m_bBandOpen) {
        LogErrorLine("rotateScanlines", "Rotation not started, ignoring");
        return false;
    }
    if (count == 0)
        return true;
    if (m_nRowsTaken >= m_nRowsExpected) {
        LogErrorLine("rotateScanlines", "All source scanlines processed, ignoring");
        return false;
    }
    if (uint64_t(m_nRowsTaken) + count > m_nRowsExpected) {
        LogErrorLine("rotateScanlines", "Extra source scanlines passed, ignoring");
        return false;
    }
    if (!place(source, m_nRowsTaken, count))
        return false;
    m_nRowsTaken += count;
    return true;
}

bool InMemoryRotater::rotateScanlinesAt(const uint8_t* source, uint32_t first, uint32_t count) const
{
    if (!m_bBandOpen || uint64_t(first) + count > m_nRowsExpected)
        return false;
    return count == 0 || place(source, first, count);
}

bool InMemoryRotater::placedScanlines()
{
    if (!m_bBandOpen)
        return false;
    m_nRowsTaken = m_nRowsExpected;
    return true;
}

void InMemoryRotater::abandonRotateScanlines()
{
    m_bBandOpen = false;
    m_pBand = nullptr;
}

bool InMemoryRotater::place(const uint8_t* source, uint32_t first, uint32_t count) const
{
    const size_t srcStride = size_t(m_format.rowStride(m_nWindowWidth));
    const size_t dstStride = size_t(m_format.rowStride(m_nDestWidth));
    const size_t p = m_format.bytesPerPixel();
    if (m_rotation == Rotation0) {
        std::memcpy(m_pBand + size_t(first) * dstStride, source, size_t(count) * srcStride);
    } else if (m_rotation == Rotation90 || m_rotation == Rotation180 || m_rotation == Rotation270) {
        // Pixels of the common sizes move as fixed-size copies.
        switch (p) {
        case 1: turnRows<1>(source, first, count, srcStride, dstStride); break;
        case 3: turnRows<3>(source, first, count, srcStride, dstStride); break;
        case 4: turnRows<4>(source, first, count, srcStride, dstStride); break;
        default: turnRows<0>(source, first, count, srcStride, dstStride); break;
        }
    } else {
        return false;
    }
    return true;
}

bool InMemoryRotater::finishRotateScanlines(uint32_t& destRows)
{
    if (!m_bBandOpen) {
        LogErrorLine("finishRotateScanlines", "Rotation not started, ignoring");
        return false;
    }
    if (m_nRowsTaken < m_nRowsExpected) {
        LogErrorLine("finishRotateScanlines", "Rotation step finished with only " + std::to_string(m_nRowsTaken) +
                                                  " out of " + std::to_string(m_nRowsExpected) +
                                                  " source scanlines passed");
        return false;
    }
    m_bBandOpen = false;
    m_nDestRowsDone += m_nBandRows;
    destRows = m_nBandRows;
    m_pBand = nullptr;
    return true;
}

} // namespace ZephImgLib
