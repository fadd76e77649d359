// Rotation by 0/90/180/270 degrees through a scratch stream laid out for destination bands.
//
// Source rows are gathered into blocks. Unturned, the destination rows are stored in order.
// Turned, a block is a band of destination columns; the scratch holds the bands left to right,
// each band row after row over the whole destination height. A block goes out as one run of
// consecutive writes, arranged piece by piece through a placing buffer, and a strip of
// destination rows comes back as one read per band. Full blocks can be arranged and written on
// a thread of their own while the caller fills a second block.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace ZephImgLib {

class ScratchRotater : private Noncopyable {
public:
    // blockRows source rows are gathered before they are placed; stripRows destination rows
    // are read back at once (both at least 1). A block is arranged through a buffer of
    // placingBytes (whole rows of what is stored, at least one; 0: the whole block) and goes
    // out as a run of writes from it. The image starts at stream position 0.
    ScratchRotater(const ImageFormat& format, uint32_t sourceWidth, uint32_t sourceHeight, Rotation rotation,
                   const SharedPtr<IOStream>& stream, uint32_t blockRows, uint32_t stripRows,
                   size_t placingBytes = 0);
    // Stops placing after the piece being written, and waits for it.
    ~ScratchRotater();

    // From now on a full block is arranged and written on a thread of its own while the
    // caller fills a second block; without a thread the caller places its blocks. Before
    // writing.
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
    // Hands the filled block to the placing thread, or places it when there is none.
    bool queueBlock();
    // Arranges block `index` (source rows y0.. y0 + rows - 1) as the scratch stores it, piece
    // by piece through m_placing, and writes it in one run; false on a stream failure or once
    // stopping.
    bool placeBlock(uint32_t index, uint32_t y0, uint32_t rows);
    // Stored rows of a block: their count, bytes each, and how many go out at once.
    void storedRows(uint32_t rows, uint32_t& count, size_t& bytes, uint32_t& perPiece) const;
    // Stored rows first.. first + count - 1 of the block into out.
    void arrangePiece(const uint8_t* block, uint32_t rows, uint32_t first, uint32_t count, uint8_t* out) const;
    void placeLoop();
    // Waits until no block is being placed; false when a placing has failed.
    bool waitPlaced();
    void stopPlacing();
    bool writeRun(const uint8_t* data, uint64_t length);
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
    size_t m_nPlacingBytes;
    uint32_t m_nSourceRowsIn = 0;    // source rows taken
    uint32_t m_nBlockFill = 0;       // rows gathered in the block being filled
    uint32_t m_nFilling = 0;         // the block being filled
    std::vector<uint8_t> m_blocks[2];  // gathered source rows at the source stride; the second only in the background

    // The placing thread: it owns the handed-over block, m_placing and the stream while
    // m_bPlacing is set.
    bool m_bBackground = false;
    std::thread m_placer;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bPlacing = false;        // a block is handed over
    bool m_bPlaceFailed = false;
    std::atomic<bool> m_bStop{false};
    uint32_t m_nPlaceBlock = 0, m_nPlaceFirstRow = 0, m_nPlaceRows = 0;  // the block handed over
    std::vector<uint8_t> m_placing;  // one piece of a block as stored, being written

    std::vector<uint32_t> m_tileEdges;  // first destination column of each band, left to right, then the width
    uint32_t m_nLoadedStrip = UINT32_MAX;
    std::vector<uint8_t> m_strip;    // the strip being read
    uint32_t m_nRowsOut = 0;         // destination rows read
};

} // namespace ZephImgLib
