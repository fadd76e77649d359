// Rotation by 0/90/180/270 degrees through a scratch stream laid out for destination bands.
//
// Source rows are gathered into blocks. Unturned, the destination rows are stored in order.
// Turned, a block is a band of destination columns; the scratch holds the bands left to right,
// each band row after row over the whole destination height. A block goes out as one write and
// a strip of destination rows comes back as one read per band. Full blocks can be written on a
// thread of their own while the next block fills.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ZephImgLib {

class ScratchRotater : private Noncopyable {
public:
    // blockRows source rows are gathered before they are placed; stripRows destination rows
    // are read back at once (both at least 1). The image starts at stream position 0.
    ScratchRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight, Rotation rotation,
                   const SharedPtr<IOStream>& stream, uint32_t blockRows, uint32_t stripRows);
    // Waits for a block still being placed.
    ~ScratchRotater();

    // From now on a full block's bytes are written on a thread of their own while the caller
    // fills the block again; without a thread the caller writes them. Before writing.
    void placeInBackground();
    // The next source rows, at the stride of the source width; a failure latches (a block
    // placed in the background reports it at a later call).
    bool writeScanlines(const uint8_t* source, uint32_t rows);
    // Room for the next source rows inside the block being filled, at the stride of the
    // source width: rows tells how many fit (0 once the image is complete or has failed).
    uint8_t* fillSpace(uint32_t& rows);
    // The first rows of fillSpace have been filled.
    bool commitRows(uint32_t rows);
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

private:
    // Turns the filled block into m_placing and writes it, on the placing thread when there
    // is one.
    bool queueBlock();
    // The block's bytes as the scratch stores them into m_placing; their stream offset.
    uint64_t arrangeBlock(uint32_t y0, uint32_t rows);
    void placeLoop();
    // Waits until no block is being written; false when a write has failed.
    bool waitPlaced();
    void stopPlacing();
    bool writeAt(uint64_t offset, const uint8_t* data, uint64_t length);
    bool readAt(uint64_t offset, uint8_t* data, uint64_t length);
    bool loadStrip(uint32_t strip);
    void copyStripRow(uint32_t row, uint8_t* destination) const;
    // Destination columns of the band that a block of source rows fills (turned images).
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
    size_t m_nSourceStride;
    bool m_bFailed = false;
    bool m_bWritten = false;
    uint32_t m_nSourceRowsIn = 0;    // source rows taken
    uint32_t m_nBlockFill = 0;       // rows gathered in the block
    std::vector<uint8_t> m_block;    // gathered source rows at the source stride

    // The placing thread: it owns m_placing and the stream while m_bPlacing is set.
    bool m_bBackground = false;
    std::thread m_placer;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bPlacing = false;        // a block is handed over
    bool m_bPlaceFailed = false;
    bool m_bStop = false;
    uint64_t m_nPlacingOffset = 0;
    std::vector<uint8_t> m_placing;  // a block as stored, being written

    std::vector<uint32_t> m_tileEdges;  // first destination column of each band, left to right, then the width
    uint32_t m_nLoadedStrip = UINT32_MAX;
    std::vector<uint8_t> m_strip;    // the strip being read
    uint32_t m_nRowsOut = 0;         // destination rows read
};

} // namespace ZephImgLib
