// Rotation by 0/90/180/270 degrees through a scratch stream laid out for destination bands.
//
// Source rows are gathered into blocks; the destination image is stored as strips of
// destination rows, each strip cut into tiles that one block fills. A block goes out as one
// write per strip and a strip comes back as one contiguous read, however the image is turned.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"

#include <cstdint>
#include <vector>

namespace ZephImgLib {

class ScratchRotater : private Noncopyable {
public:
    // blockRows source rows are gathered before they are placed; stripRows destination rows
    // are read back at once (both at least 1). The image starts at stream position 0.
    ScratchRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight, Rotation rotation,
                   const SharedPtr<IOStream>& stream, uint32_t blockRows, uint32_t stripRows);

    // The next source rows, at the stride of the source width; a failure latches.
    bool writeScanlines(const uint8_t* source, uint32_t rows);
    // Places the last partial block; true once every source row is in the stream.
    bool finishWriting();
    // Reading starts again at the first destination row.
    void rewind();
    // The next destination rows at the destination stride (padding bytes left as they are);
    // fewer only at the end of the image. False on a stream failure or before writing has
    // finished.
    bool readScanlines(uint8_t* destination, uint32_t rows, uint32_t& got);

    uint32_t getDestWidth() const { return m_nDestWidth; }
    uint32_t getDestHeight() const { return m_nDestHeight; }
    uint32_t getBlockRows() const { return m_nBlockRows; }
    uint32_t getStripRows() const { return m_nStripRows; }
    // Stream offset and length of a strip of destination rows.
    uint64_t stripOffset(uint32_t strip) const;
    uint64_t stripBytes(uint32_t strip) const;

private:
    bool placeBlock();
    bool writeAt(uint64_t offset, const uint8_t* data, uint64_t length);
    bool loadStrip(uint32_t strip);
    void copyStripRow(uint32_t row, uint8_t* destination) const;
    // Destination columns of the tile that a block of source rows fills (turned images).
    void blockColumns(uint32_t firstRow, uint32_t rows, uint32_t& firstColumn) const;

    ImageFormat m_format;
    uint32_t m_nSourceWidth;
    uint32_t m_nSourceHeight;
    Rotation m_rotation;
    SharedPtr<IOStream> m_stream;
    uint32_t m_nDestWidth;
    uint32_t m_nDestHeight;
    uint32_t m_nBlockRows;
    uint32_t m_nStripRows;
    uint32_t m_nPixel;
    bool m_bFailed = false;
    bool m_bWritten = false;
    uint32_t m_nSourceRowsIn = 0;    // source rows taken
    uint32_t m_nBlockFill = 0;       // rows gathered in the block
    std::vector<uint8_t> m_block;    // gathered source rows, packed
    std::vector<uint8_t> m_tile;     // one tile or block being placed
    std::vector<uint32_t> m_tileEdges;  // first destination column of each tile, left to right, then the width
    uint32_t m_nLoadedStrip = UINT32_MAX;
    std::vector<uint8_t> m_strip;    // the strip being read
    uint32_t m_nRowsOut = 0;         // destination rows read
};

} // namespace ZephImgLib
