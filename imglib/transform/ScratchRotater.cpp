// Block-wise rotation through a scratch stream of destination strips.
#include "imglib/transform/ScratchRotater.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ZephImgLib {

namespace {

// Copies one pixel of P bytes; the size is fixed per instance so the copy is a few moves.
template <uint32_t P>
inline void CopyPixel(uint8_t* to, const uint8_t* from, uint32_t)
{
    std::memcpy(to, from, P);
}

inline void CopyPixelAny(uint8_t* to, const uint8_t* from, uint32_t p) { std::memcpy(to, from, p); }

// Source columns firstX, firstX + step, ... (count of them) of every block row go to tile
// rows 0..count-1; block row yl goes to tile column yl, or rows - 1 - yl when mirrored.
template <void (*Copy)(uint8_t*, const uint8_t*, uint32_t)>
void TransposeIntoTile(const uint8_t* block, size_t blockStride, uint32_t rows, uint32_t firstX, int step,
                       uint32_t count, bool mirrored, uint32_t p, uint8_t* tile)
{
    for (uint32_t yl = 0; yl < rows; ++yl) {
        const uint8_t* src = block + yl * blockStride + size_t(firstX) * p;
        uint8_t* dst = tile + size_t(mirrored ? rows - 1 - yl : yl) * p;
        const std::ptrdiff_t srcStep = ptrdiff_t(step) * p;
        const size_t dstStep = size_t(rows) * p;
        for (uint32_t r = 0; r < count; ++r, src += srcStep, dst += dstStep)
            Copy(dst, src, p);
    }
}

// Block rows turned upside down with their pixels reversed (180 degrees).
template <void (*Copy)(uint8_t*, const uint8_t*, uint32_t)>
void ReverseRows(const uint8_t* block, size_t rowBytes, uint32_t rows, uint32_t width, uint32_t p, uint8_t* out)
{
    for (uint32_t yl = 0; yl < rows; ++yl) {
        const uint8_t* src = block + yl * rowBytes;
        uint8_t* dst = out + (rows - 1 - yl) * rowBytes + rowBytes - p;
        for (uint32_t x = 0; x < width; ++x, src += p, dst -= p)
            Copy(dst, src, p);
    }
}

using TransposeFn = void (*)(const uint8_t*, size_t, uint32_t, uint32_t, int, uint32_t, bool, uint32_t, uint8_t*);
using ReverseFn = void (*)(const uint8_t*, size_t, uint32_t, uint32_t, uint32_t, uint8_t*);

TransposeFn ChooseTranspose(uint32_t p)
{
    switch (p) {
    case 1: return &TransposeIntoTile<&CopyPixel<1>>;
    case 2: return &TransposeIntoTile<&CopyPixel<2>>;
    case 3: return &TransposeIntoTile<&CopyPixel<3>>;
    case 4: return &TransposeIntoTile<&CopyPixel<4>>;
    default: return &TransposeIntoTile<&CopyPixelAny>;
    }
}

ReverseFn ChooseReverse(uint32_t p)
{
    switch (p) {
    case 1: return &ReverseRows<&CopyPixel<1>>;
    case 3: return &ReverseRows<&CopyPixel<3>>;
    case 4: return &ReverseRows<&CopyPixel<4>>;
    default: return &ReverseRows<&CopyPixelAny>;
    }
}

bool IsTurned(Rotation r) { return r == Rotation90 || r == Rotation270; }

} // namespace

ScratchRotater::ScratchRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                               Rotation rotation, const SharedPtr<IOStream>& stream, uint32_t blockRows,
                               uint32_t stripRows)
    : m_format(format), m_nSourceWidth(sourceWidth), m_nSourceHeight(sourceHeight), m_rotation(rotation),
      m_stream(stream), m_nDestWidth(sourceWidth), m_nDestHeight(sourceHeight),
      m_nBlockRows(std::max<uint32_t>(blockRows, 1)), m_nStripRows(std::max<uint32_t>(stripRows, 1)),
      m_nPixel(format.bytesPerPixel())
{
    RotateDimensions(m_nDestWidth, m_nDestHeight, rotation);
    const bool known = rotation == Rotation0 || rotation == Rotation90 || rotation == Rotation180 ||
                       rotation == Rotation270;
    m_bFailed = !m_stream || m_nPixel == 0 || !known;
    if (m_bFailed)
        return;
    m_nBlockRows = std::min(m_nBlockRows, std::max<uint32_t>(m_nSourceHeight, 1));
    m_nStripRows = std::min(m_nStripRows, std::max<uint32_t>(m_nDestHeight, 1));
    if (IsTurned(rotation)) {
        // One tile per block: a block of source rows is a run of destination columns.
        for (uint32_t y = 0; y < m_nSourceHeight; y += m_nBlockRows) {
            uint32_t first = 0;
            blockColumns(y, std::min(m_nBlockRows, m_nSourceHeight - y), first);
            m_tileEdges.push_back(first);
        }
        std::sort(m_tileEdges.begin(), m_tileEdges.end());
        m_tileEdges.push_back(m_nDestWidth);
    }
}

void ScratchRotater::blockColumns(uint32_t firstRow, uint32_t rows, uint32_t& firstColumn) const
{
    // At 90 source row y lands in destination column H - 1 - y, at 270 in column y.
    firstColumn = m_rotation == Rotation90 ? m_nSourceHeight - firstRow - rows : firstRow;
}

uint64_t ScratchRotater::stripOffset(uint32_t strip) const
{
    return uint64_t(strip) * m_nStripRows * m_nDestWidth * m_nPixel;
}

uint64_t ScratchRotater::stripBytes(uint32_t strip) const
{
    const uint64_t first = uint64_t(strip) * m_nStripRows;
    if (first >= m_nDestHeight)
        return 0;
    return std::min<uint64_t>(m_nStripRows, m_nDestHeight - first) * m_nDestWidth * m_nPixel;
}

bool ScratchRotater::writeAt(uint64_t offset, const uint8_t* data, uint64_t length)
{
    if (!m_stream->seek(SeekBegin, int64_t(offset)))
        return false;
    while (length > 0) {
        const uint32_t part = uint32_t(std::min<uint64_t>(length, MaxBufferBytes));
        if (!m_stream->write(data, part))
            return false;
        data += part;
        length -= part;
    }
    return true;
}

bool ScratchRotater::writeScanlines(const uint8_t* source, uint32_t rows)
{
    if (m_bFailed || m_bWritten)
        return false;
    if (rows > m_nSourceHeight - m_nSourceRowsIn)
        return false;
    const size_t rowBytes = size_t(m_nSourceWidth) * m_nPixel;
    const size_t sourceStride = size_t(m_format.rowStride(m_nSourceWidth));
    if (m_block.empty())
        m_block.resize(std::max<size_t>(size_t(m_nBlockRows) * rowBytes, 1));
    for (uint32_t i = 0; i < rows; ++i) {
        std::memcpy(m_block.data() + m_nBlockFill * rowBytes, source + i * sourceStride, rowBytes);
        ++m_nBlockFill;
        ++m_nSourceRowsIn;
        if (m_nBlockFill == m_nBlockRows && !placeBlock()) {
            m_bFailed = true;
            return false;
        }
    }
    return true;
}

bool ScratchRotater::finishWriting()
{
    if (m_bFailed)
        return false;
    if (m_bWritten)
        return true;
    if (m_nSourceRowsIn != m_nSourceHeight || (m_nBlockFill > 0 && !placeBlock()) || !m_stream->flush()) {
        m_bFailed = true;
        return false;
    }
    m_bWritten = true;
    std::vector<uint8_t>().swap(m_block);
    std::vector<uint8_t>().swap(m_tile);
    return true;
}

bool ScratchRotater::placeBlock()
{
    const uint32_t rows = m_nBlockFill;
    const uint32_t y0 = m_nSourceRowsIn - rows;
    m_nBlockFill = 0;
    const uint32_t p = m_nPixel, w = m_nSourceWidth;
    const size_t rowBytes = size_t(w) * p;
    switch (m_rotation) {
    case Rotation0:
        return writeAt(uint64_t(y0) * rowBytes, m_block.data(), uint64_t(rows) * rowBytes);
    case Rotation180:
        m_tile.resize(size_t(rows) * rowBytes);
        ChooseReverse(p)(m_block.data(), rowBytes, rows, w, p, m_tile.data());
        return writeAt(uint64_t(m_nSourceHeight - y0 - rows) * rowBytes, m_tile.data(), m_tile.size());
    default: break;
    }
    uint32_t firstColumn = 0;
    blockColumns(y0, rows, firstColumn);
    const TransposeFn transpose = ChooseTranspose(p);
    const bool at90 = m_rotation == Rotation90;
    for (uint32_t strip = 0; uint64_t(strip) * m_nStripRows < m_nDestHeight; ++strip) {
        const uint32_t first = strip * m_nStripRows;
        const uint32_t count = std::min(m_nStripRows, m_nDestHeight - first);
        m_tile.resize(size_t(count) * rows * p);
        // Destination row first + r is source column first + r at 90, W - 1 - first - r at 270.
        transpose(m_block.data(), rowBytes, rows, at90 ? first : w - 1 - first, at90 ? 1 : -1, count, at90, p,
                  m_tile.data());
        const uint64_t offset = stripOffset(strip) + uint64_t(count) * firstColumn * p;
        if (!writeAt(offset, m_tile.data(), m_tile.size()))
            return false;
    }
    return true;
}

void ScratchRotater::rewind()
{
    m_nRowsOut = 0;
}

bool ScratchRotater::loadStrip(uint32_t strip)
{
    if (strip == m_nLoadedStrip)
        return true;
    m_nLoadedStrip = UINT32_MAX;
    const uint64_t bytes = stripBytes(strip);
    m_strip.resize(size_t(bytes));
    if (!m_stream->seek(SeekBegin, int64_t(stripOffset(strip))))
        return false;
    uint64_t have = 0;
    while (have < bytes) {
        const uint32_t part = uint32_t(std::min<uint64_t>(bytes - have, MaxBufferBytes));
        uint32_t got = 0;
        if (!m_stream->read(m_strip.data() + have, part, got) || got == 0)
            return false;
        have += got;
    }
    m_nLoadedStrip = strip;
    return true;
}

void ScratchRotater::copyStripRow(uint32_t row, uint8_t* destination) const
{
    const uint32_t p = m_nPixel;
    const uint32_t strip = m_nLoadedStrip;
    const uint32_t count = std::min(m_nStripRows, m_nDestHeight - strip * m_nStripRows);
    if (m_tileEdges.empty()) {
        std::memcpy(destination, m_strip.data() + size_t(row) * m_nDestWidth * p, size_t(m_nDestWidth) * p);
    } else {
        for (size_t t = 0; t + 1 < m_tileEdges.size(); ++t) {
            const uint32_t first = m_tileEdges[t], width = m_tileEdges[t + 1] - first;
            const uint8_t* from = m_strip.data() + (size_t(count) * first + size_t(row) * width) * p;
            std::memcpy(destination + size_t(first) * p, from, size_t(width) * p);
        }
    }
}

bool ScratchRotater::readScanlines(uint8_t* destination, uint32_t rows, uint32_t& got)
{
    got = 0;
    if (m_bFailed || !m_bWritten)
        return false;
    const size_t stride = size_t(m_format.rowStride(m_nDestWidth));
    while (got < rows && m_nRowsOut < m_nDestHeight) {
        const uint32_t strip = m_nRowsOut / m_nStripRows;
        if (!loadStrip(strip)) {
            m_bFailed = true;
            return false;
        }
        copyStripRow(m_nRowsOut - strip * m_nStripRows, destination + size_t(got) * stride);
        ++got;
        ++m_nRowsOut;
    }
    if (m_nRowsOut == m_nDestHeight) {
        m_nLoadedStrip = UINT32_MAX;
        std::vector<uint8_t>().swap(m_strip);
    }
    return true;
}

} // namespace ZephImgLib
