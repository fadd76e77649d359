// Block-wise rotation through a scratch stream of destination strips.
#include "imglib/transform/ScratchRotater.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>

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

// Block rows (blockStride apart) turned upside down with their pixels reversed (180 degrees),
// packed.
template <void (*Copy)(uint8_t*, const uint8_t*, uint32_t)>
void ReverseRows(const uint8_t* block, size_t blockStride, size_t rowBytes, uint32_t rows, uint32_t width,
                 uint32_t p, uint8_t* out)
{
    for (uint32_t yl = 0; yl < rows; ++yl) {
        const uint8_t* src = block + yl * blockStride;
        uint8_t* dst = out + (rows - 1 - yl) * rowBytes + rowBytes - p;
        for (uint32_t x = 0; x < width; ++x, src += p, dst -= p)
            Copy(dst, src, p);
    }
}

using TransposeFn = void (*)(const uint8_t*, size_t, uint32_t, uint32_t, int, uint32_t, bool, uint32_t, uint8_t*);
using ReverseFn = void (*)(const uint8_t*, size_t, size_t, uint32_t, uint32_t, uint32_t, uint8_t*);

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
      m_nPixel(format.bytesPerPixel()), m_nSourceStride(size_t(format.rowStride(sourceWidth)))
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
        // One band per block: a block of source rows is a run of destination columns.
        for (uint32_t y = 0; y < m_nSourceHeight; y += m_nBlockRows) {
            uint32_t first = 0;
            blockColumns(y, std::min(m_nBlockRows, m_nSourceHeight - y), first);
            m_tileEdges.push_back(first);
        }
        std::sort(m_tileEdges.begin(), m_tileEdges.end());
        m_tileEdges.push_back(m_nDestWidth);
    }
}

ScratchRotater::~ScratchRotater()
{
    stopPlacing();
}

void ScratchRotater::placeInBackground()
{
    if (m_nSourceRowsIn == 0 && !m_bWritten)
        m_bBackground = true;
}

void ScratchRotater::placeLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bPlacing || m_bStop; });
        if (!m_bPlacing)
            return;
        lock.unlock();
        const bool placed = writeAt(m_nPlacingOffset, m_placing.data(), m_placing.size());
        lock.lock();
        m_bPlaceFailed = m_bPlaceFailed || !placed;
        m_bPlacing = false;
        m_cv.notify_all();
    }
}

bool ScratchRotater::waitPlaced()
{
    if (!m_placer.joinable())
        return !m_bPlaceFailed;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return !m_bPlacing; });
    return !m_bPlaceFailed;
}

void ScratchRotater::stopPlacing()
{
    if (!m_placer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    m_placer.join();
}

void ScratchRotater::blockColumns(uint32_t firstRow, uint32_t rows, uint32_t& firstColumn) const
{
    // At 90 source row y lands in destination column H - 1 - y, at 270 in column y.
    firstColumn = m_rotation == Rotation90 ? m_nSourceHeight - firstRow - rows : firstRow;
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

uint8_t* ScratchRotater::fillSpace(uint32_t& rows)
{
    rows = 0;
    if (m_bFailed || m_bWritten || m_nSourceRowsIn >= m_nSourceHeight)
        return nullptr;
    if (m_block.empty())
        m_block.resize(std::max<size_t>(size_t(m_nBlockRows) * m_nSourceStride, 1));
    rows = std::min(m_nBlockRows - m_nBlockFill, m_nSourceHeight - m_nSourceRowsIn);
    return m_block.data() + size_t(m_nBlockFill) * m_nSourceStride;
}

bool ScratchRotater::commitRows(uint32_t rows)
{
    if (m_bFailed || m_bWritten || m_block.empty())
        return false;
    if (rows > m_nBlockRows - m_nBlockFill || rows > m_nSourceHeight - m_nSourceRowsIn)
        return false;
    m_nBlockFill += rows;
    m_nSourceRowsIn += rows;
    if (m_nBlockFill == m_nBlockRows && !queueBlock()) {
        m_bFailed = true;
        return false;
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
    while (rows > 0) {
        uint32_t room = 0;
        uint8_t* to = fillSpace(room);
        if (to == nullptr)
            return false;
        const uint32_t n = std::min(room, rows);
        // The caller's last row may end without its padding.
        std::memcpy(to, source, size_t(n - 1) * m_nSourceStride + rowBytes);
        if (!commitRows(n))
            return false;
        source += size_t(n) * m_nSourceStride;
        rows -= n;
    }
    return true;
}

bool ScratchRotater::finishWriting()
{
    if (m_bFailed)
        return false;
    if (m_bWritten)
        return true;
    const bool placed =
        m_nSourceRowsIn == m_nSourceHeight && (m_nBlockFill == 0 || queueBlock()) && waitPlaced();
    stopPlacing();
    if (!placed || !m_stream->flush()) {
        m_bFailed = true;
        return false;
    }
    m_bWritten = true;
    std::vector<uint8_t>().swap(m_block);
    std::vector<uint8_t>().swap(m_placing);
    return true;
}

bool ScratchRotater::queueBlock()
{
    const uint32_t rows = m_nBlockFill;
    const uint32_t y0 = m_nSourceRowsIn - rows;
    m_nBlockFill = 0;
    if (m_bBackground && !m_placer.joinable()) {
        try {
            m_placer = std::thread(&ScratchRotater::placeLoop, this);
        } catch (const std::system_error&) {
            m_bBackground = false;  // no thread: the caller writes its blocks
        }
    }
    // The previous block's bytes are out before the buffer takes this one.
    if (!waitPlaced())
        return false;
    const uint64_t offset = arrangeBlock(y0, rows);
    if (!m_bBackground)
        return writeAt(offset, m_placing.data(), m_placing.size());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nPlacingOffset = offset;
        m_bPlacing = true;
    }
    m_cv.notify_all();
    return true;
}

uint64_t ScratchRotater::arrangeBlock(uint32_t y0, uint32_t rows)
{
    const uint32_t p = m_nPixel, w = m_nSourceWidth;
    const size_t rowBytes = size_t(w) * p, stride = m_nSourceStride;
    const uint8_t* block = m_block.data();
    m_placing.resize(size_t(rows) * rowBytes);
    switch (m_rotation) {
    case Rotation0:
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(m_placing.data() + r * rowBytes, block + r * stride, rowBytes);
        return uint64_t(y0) * rowBytes;
    case Rotation180:
        ChooseReverse(p)(block, stride, rowBytes, rows, w, p, m_placing.data());
        return uint64_t(m_nSourceHeight - y0 - rows) * rowBytes;
    default: break;
    }
    // The block turned is the band of destination columns firstColumn.. firstColumn + rows - 1,
    // every destination row of it; destination row r is source column r at 90, W - 1 - r at 270.
    uint32_t firstColumn = 0;
    blockColumns(y0, rows, firstColumn);
    const bool at90 = m_rotation == Rotation90;
    const TransposeFn transpose = ChooseTranspose(p);
    // A few destination rows at a time, so that the block rows being read stay in the cache.
    constexpr uint32_t kRowsPerPass = 64;
    for (uint32_t first = 0; first < m_nDestHeight; first += kRowsPerPass) {
        const uint32_t count = std::min(kRowsPerPass, m_nDestHeight - first);
        transpose(block, stride, rows, at90 ? first : w - 1 - first, at90 ? 1 : -1, count, at90, p,
                  m_placing.data() + size_t(first) * rows * p);
    }
    return uint64_t(firstColumn) * m_nDestHeight * p;
}

void ScratchRotater::rewind()
{
    m_nRowsOut = 0;
}

bool ScratchRotater::readAt(uint64_t offset, uint8_t* data, uint64_t length)
{
    if (!m_stream->seek(SeekBegin, int64_t(offset)))
        return false;
    uint64_t have = 0;
    while (have < length) {
        const uint32_t part = uint32_t(std::min<uint64_t>(length - have, MaxBufferBytes));
        uint32_t got = 0;
        if (!m_stream->read(data + have, part, got) || got == 0)
            return false;
        have += got;
    }
    return true;
}

bool ScratchRotater::loadStrip(uint32_t strip)
{
    if (strip == m_nLoadedStrip)
        return true;
    m_nLoadedStrip = UINT32_MAX;
    const uint64_t first = uint64_t(strip) * m_nStripRows;
    const uint32_t count = uint32_t(std::min<uint64_t>(m_nStripRows, m_nDestHeight - first));
    const uint32_t p = m_nPixel;
    m_strip.resize(size_t(count) * m_nDestWidth * p);
    if (m_tileEdges.empty()) {
        if (!readAt(first * m_nDestWidth * p, m_strip.data(), m_strip.size()))
            return false;
    } else {
        // The strip's rows of each band of columns, kept band after band.
        for (size_t t = 0; t + 1 < m_tileEdges.size(); ++t) {
            const uint64_t edge = m_tileEdges[t], width = m_tileEdges[t + 1] - edge;
            const uint64_t offset = (edge * m_nDestHeight + first * width) * p;
            if (!readAt(offset, m_strip.data() + size_t(count * edge * p), count * width * p))
                return false;
        }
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
