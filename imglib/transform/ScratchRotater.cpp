// Block-wise rotation through a scratch stream of destination strips.
#include "imglib/transform/ScratchRotater.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace ZephImgLib {

namespace {

// Pixels of P bytes. A wide copy may also write the bytes after the pixel (an ascending run
// overwrites them with the next pixel) and read the bytes after its source.
template <uint32_t P>
struct Pixels {
    static void copy(uint8_t* to, const uint8_t* from, uint32_t) { std::memcpy(to, from, P); }
    static void wide(uint8_t* to, const uint8_t* from, uint32_t) { std::memcpy(to, from, P); }
};

// Three-byte pixels move as one four-byte word.
template <>
struct Pixels<3> {
    static void copy(uint8_t* to, const uint8_t* from, uint32_t) { std::memcpy(to, from, 3); }
    static void wide(uint8_t* to, const uint8_t* from, uint32_t) { std::memcpy(to, from, 4); }
};

struct AnyPixels {
    static void copy(uint8_t* to, const uint8_t* from, uint32_t p) { std::memcpy(to, from, p); }
    static void wide(uint8_t* to, const uint8_t* from, uint32_t p) { std::memcpy(to, from, p); }
};

// Bytes a block keeps after its rows for the wide reads of its last pixel.
constexpr size_t kBlockTail = 1;

// N tile rows (tileRow bytes apart) over cn band columns from src (source rows rowStep apart,
// neighbouring tile rows columnStep apart); `last` when the run ends at the band's last column.
template <class Px, uint32_t N>
void CopyTileRows(const uint8_t* src, std::ptrdiff_t rowStep, std::ptrdiff_t columnStep, uint32_t cn, bool last,
                  uint32_t p, uint8_t* dst, size_t tileRow)
{
    const uint32_t wideColumns = last ? cn - 1 : cn;
    for (uint32_t c = 0; c < wideColumns; ++c, src += rowStep, dst += p)
        for (uint32_t k = 0; k < N; ++k)
            Px::wide(dst + k * tileRow, src + std::ptrdiff_t(k) * columnStep, p);
    if (last)
        for (uint32_t k = 0; k < N; ++k)
            Px::copy(dst + k * tileRow, src + std::ptrdiff_t(k) * columnStep, p);
}

// Destination rows first.. first + count - 1 of a turned block's band, packed into tile: row r
// of the band is source column r at 90 (block rows bottom up), W - 1 - r at 270 (top down).
// Four destination rows go together down the band's columns, so that each source row is read
// a few neighbouring pixels at a time. Each tile row is written in ascending order, so a wide
// copy's spill is overwritten by the next pixel; the band's last column is copied exactly.
template <class Px>
void TransposeIntoTile(const uint8_t* block, size_t blockStride, uint32_t rows, uint32_t width, bool at90,
                       uint32_t first, uint32_t count, uint32_t p, uint8_t* tile)
{
    // Passes of destination rows and band columns keep the source rows being read in cache.
    constexpr uint32_t kColumnsPerPass = 64, kRowsPerPass = 64, kRowsTogether = 4;
    const std::ptrdiff_t rowStep = at90 ? -std::ptrdiff_t(blockStride) : std::ptrdiff_t(blockStride);
    const std::ptrdiff_t columnStep = at90 ? std::ptrdiff_t(p) : -std::ptrdiff_t(p);
    // The source pixel of tile row 0, column 0.
    const uint8_t* origin = block + (at90 ? size_t(rows - 1) * blockStride : 0) +
                            size_t(at90 ? first : width - 1 - first) * p;
    const size_t tileRow = size_t(rows) * p;
    for (uint32_t r0 = 0; r0 < count; r0 += kRowsPerPass) {
        const uint32_t rEnd = std::min(count, r0 + kRowsPerPass);
        for (uint32_t c0 = 0; c0 < rows; c0 += kColumnsPerPass) {
            const uint32_t cn = std::min(kColumnsPerPass, rows - c0);
            const bool last = c0 + cn == rows;
            for (uint32_t r = r0; r < rEnd;) {
                const uint8_t* src = origin + std::ptrdiff_t(r) * columnStep + std::ptrdiff_t(c0) * rowStep;
                uint8_t* dst = tile + size_t(r) * tileRow + size_t(c0) * p;
                if (r + kRowsTogether <= rEnd) {
                    CopyTileRows<Px, kRowsTogether>(src, rowStep, columnStep, cn, last, p, dst, tileRow);
                    r += kRowsTogether;
                } else {
                    CopyTileRows<Px, 1>(src, rowStep, columnStep, cn, last, p, dst, tileRow);
                    ++r;
                }
            }
        }
    }
}

// Block rows (blockStride apart) turned upside down with their pixels reversed (180 degrees),
// packed.
template <class Px>
void ReverseRows(const uint8_t* block, size_t blockStride, size_t rowBytes, uint32_t rows, uint32_t width,
                 uint32_t p, uint8_t* out)
{
    for (uint32_t yl = 0; yl < rows; ++yl) {
        const uint8_t* src = block + yl * blockStride;
        uint8_t* dst = out + (rows - 1 - yl) * rowBytes + rowBytes - p;
        for (uint32_t x = 0; x < width; ++x, src += p, dst -= p)
            Px::copy(dst, src, p);
    }
}

using TransposeFn = void (*)(const uint8_t*, size_t, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t,
                             uint8_t*);
using ReverseFn = void (*)(const uint8_t*, size_t, size_t, uint32_t, uint32_t, uint32_t, uint8_t*);

TransposeFn ChooseTranspose(uint32_t p)
{
    switch (p) {
    case 1: return &TransposeIntoTile<Pixels<1>>;
    case 2: return &TransposeIntoTile<Pixels<2>>;
    case 3: return &TransposeIntoTile<Pixels<3>>;
    case 4: return &TransposeIntoTile<Pixels<4>>;
    default: return &TransposeIntoTile<AnyPixels>;
    }
}

ReverseFn ChooseReverse(uint32_t p)
{
    switch (p) {
    case 1: return &ReverseRows<Pixels<1>>;
    case 3: return &ReverseRows<Pixels<3>>;
    case 4: return &ReverseRows<Pixels<4>>;
    default: return &ReverseRows<AnyPixels>;
    }
}

bool IsTurned(Rotation r) { return r == Rotation90 || r == Rotation270; }

} // namespace

ScratchRotater::ScratchRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight,
                               Rotation rotation, const SharedPtr<IOStream>& stream, uint32_t blockRows,
                               uint32_t stripRows, size_t placingBytes)
    : m_format(format), m_nSourceWidth(sourceWidth), m_nSourceHeight(sourceHeight), m_rotation(rotation),
      m_stream(stream), m_nDestWidth(sourceWidth), m_nDestHeight(sourceHeight),
      m_nBlockRows(std::max<uint32_t>(blockRows, 1)), m_nStripRows(std::max<uint32_t>(stripRows, 1)),
      m_nPixel(format.bytesPerPixel()), m_nSourceStride(size_t(format.rowStride(sourceWidth))),
      m_nPlacingBytes(placingBytes)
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
        const uint32_t index = m_nPlaceBlock, y0 = m_nPlaceFirstRow, rows = m_nPlaceRows;
        lock.unlock();
        const bool placed = placeBlock(index, y0, rows);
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

bool ScratchRotater::writeRun(const uint8_t* data, uint64_t length)
{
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
    std::vector<uint8_t>& block = m_blocks[m_nFilling];
    if (block.empty())
        block.resize(size_t(m_nBlockRows) * m_nSourceStride + kBlockTail);
    rows = std::min(m_nBlockRows - m_nBlockFill, m_nSourceHeight - m_nSourceRowsIn);
    return block.data() + size_t(m_nBlockFill) * m_nSourceStride;
}

bool ScratchRotater::commitRows(uint32_t rows)
{
    if (m_bFailed || m_bWritten || m_blocks[m_nFilling].empty())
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
    for (std::vector<uint8_t>& block : m_blocks)
        std::vector<uint8_t>().swap(block);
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
            m_bBackground = false;  // no thread: the caller places its blocks
        }
    }
    // The previous block is out before its buffer fills again and the placing buffer takes
    // this one.
    if (!waitPlaced())
        return false;
    uint32_t count = 0, perPiece = 0;
    size_t bytes = 0;
    storedRows(rows, count, bytes, perPiece);
    m_placing.resize(size_t(perPiece) * bytes);
    const uint32_t index = m_nFilling;
    if (!m_bBackground)
        return placeBlock(index, y0, rows);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nPlaceBlock = index;
        m_nPlaceFirstRow = y0;
        m_nPlaceRows = rows;
        m_bPlacing = true;
    }
    m_cv.notify_all();
    m_nFilling = 1 - index;
    return true;
}

void ScratchRotater::storedRows(uint32_t rows, uint32_t& count, size_t& bytes, uint32_t& perPiece) const
{
    // Turned, a stored row is a destination row of the band; else a source row, packed.
    const bool turned = IsTurned(m_rotation);
    count = turned ? m_nDestHeight : rows;
    bytes = turned ? size_t(rows) * m_nPixel : size_t(m_nSourceWidth) * m_nPixel;
    const uint64_t fit = m_nPlacingBytes / std::max<size_t>(bytes, 1);
    perPiece = m_nPlacingBytes == 0 ? count : uint32_t(std::clamp<uint64_t>(fit, 1, std::max(count, 1u)));
}

void ScratchRotater::arrangePiece(const uint8_t* block, uint32_t rows, uint32_t first, uint32_t count,
                                  uint8_t* out) const
{
    const uint32_t p = m_nPixel, w = m_nSourceWidth;
    const size_t rowBytes = size_t(w) * p, stride = m_nSourceStride;
    switch (m_rotation) {
    case Rotation0:
        for (uint32_t r = 0; r < count; ++r)
            std::memcpy(out + r * rowBytes, block + (first + r) * stride, rowBytes);
        return;
    case Rotation180:
        // Stored row i is block row rows - 1 - i.
        ChooseReverse(p)(block + size_t(rows - first - count) * stride, stride, rowBytes, count, w, p, out);
        return;
    default:
        ChooseTranspose(p)(block, stride, rows, w, m_rotation == Rotation90, first, count, p, out);
        return;
    }
}

bool ScratchRotater::placeBlock(uint32_t index, uint32_t y0, uint32_t rows)
{
    uint64_t offset = 0;
    const size_t rowBytes = size_t(m_nSourceWidth) * m_nPixel;
    switch (m_rotation) {
    case Rotation0: offset = uint64_t(y0) * rowBytes; break;
    case Rotation180: offset = uint64_t(m_nSourceHeight - y0 - rows) * rowBytes; break;
    default: {
        // The band of destination columns firstColumn.. firstColumn + rows - 1, every
        // destination row of it.
        uint32_t firstColumn = 0;
        blockColumns(y0, rows, firstColumn);
        offset = uint64_t(firstColumn) * m_nDestHeight * m_nPixel;
        break;
    }
    }
    if (!m_stream->seek(SeekBegin, int64_t(offset)))
        return false;
    uint32_t count = 0, perPiece = 0;
    size_t bytes = 0;
    storedRows(rows, count, bytes, perPiece);
    if (bytes == 0)
        return true;
    // Pieces are arranged behind what the last write left over, and writes end on a multiple
    // of `align` in the stream (the file cache takes whole aligned pages best); the leftover
    // is less than align, so another stored row always fits.
    const size_t capacity = size_t(perPiece) * bytes;
    uint64_t align = 1;
    while (align * 2 <= capacity - bytes)
        align *= 2;
    const uint8_t* block = m_blocks[index].data();
    uint8_t* buffer = m_placing.data();
    size_t have = 0;
    uint64_t at = offset;
    for (uint32_t first = 0; first < count;) {
        if (m_bStop)
            return false;
        const uint32_t n = uint32_t(std::min<uint64_t>(count - first, (capacity - have) / bytes));
        arrangePiece(block, rows, first, n, buffer + have);
        first += n;
        have += size_t(n) * bytes;
        const size_t out = first == count ? have : size_t((at + have) / align * align - at);
        if (out == 0)
            continue;
        if (!writeRun(buffer, out))
            return false;
        std::memmove(buffer, buffer + out, have - out);
        have -= out;
        at += out;
    }
    return true;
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
