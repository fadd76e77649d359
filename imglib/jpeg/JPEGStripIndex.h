// Column strips of a baseline JPEG file without entropy-decoding the whole file for each strip.
//
// One pass over the compressed data notes, every few MCU columns of every MCU row, where the
// row's bits stand and what the DC predictors hold there. A strip of MCU columns then becomes
// a small JPEG file of its own: the file's tables, its MCU rows cut to the strip's columns (the
// coded bits copied as they are, each row's first DC values coded again against the strip's
// own predictors), which the JPEG library decodes to the whole image's pixels in those columns.
#pragma once

#include "imglib/IOStream.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <jpeglib.h>

namespace ZephImgLib {

class JPEGStripIndex {
public:
    struct Impl;
    ~JPEGStripIndex();

    // The index of the file whose header the library has just read (header up to its first scan,
    // whose compressed data starts at entropyStart). Null when the file cannot have one:
    // multi-scan or arithmetic coding, restart intervals, precision other than 8 bits, coded
    // data that does not read cleanly to its last block, or an index over memoryLimit bytes.
    // The stream's position is left where it was. The pass over the coded data runs in parts on
    // scanThreads threads at once (0: as many as the cores, the data and the memory limit
    // allow; 1: one pass on this thread).
    static std::unique_ptr<JPEGStripIndex> build(IOStream& input, const jpeg_decompress_struct& header,
                                                 uint64_t entropyStart, uint64_t memoryLimit,
                                                 unsigned scanThreads = 0);
    // As build, but the pass over the coded data is made in one and goes on on a thread of its
    // own, reading the stream under lock, and strip cutters take each row as soon as it has
    // passed. Until finishScan, only cutters may be used; the stream's position is anybody's.
    static std::unique_ptr<JPEGStripIndex> begin(IOStream& input, std::mutex& lock,
                                                 const jpeg_decompress_struct& header, uint64_t entropyStart,
                                                 uint64_t memoryLimit);
    // Stops that pass after the row it is in, or waits for its end; false when it did not read
    // cleanly to the last block, and the index must then serve no more strips.
    bool finishScan();

    // The strip file that holds the columns [x, x + width); firstColumn is the image column of
    // its first pixel. False when the strip would not fit the memory limit or the stream fails;
    // the caller then decodes the file itself.
    bool makeStrip(IOStream& input, uint32_t x, uint32_t width, std::vector<uint8_t>& file, uint32_t& firstColumn);

    // A window's strip in parts of MCU rows, cut on several threads at once. prepareWindow
    // notes the window and reads what its strip is cut from (the stream is left anywhere);
    // stripColumn and stripWidth tell the pixel columns of its strip files. Then cutRows gives
    // the strip file of MCU rows [firstRow, endRow), no larger than room bytes; it may run on
    // any threads at once until the index is used in any other way.
    bool prepareWindow(IOStream& input, uint32_t x, uint32_t width, uint32_t& stripColumn, uint32_t& stripWidth);
    bool cutRows(uint32_t x, uint32_t width, uint32_t firstRow, uint32_t endRow, uint64_t room,
                 std::vector<uint8_t>& file) const;
    uint32_t mcuHeight() const;
    uint32_t mcuRows() const;

    // Reads the region the next strips will need on a thread of its own (when there is a core
    // for it), the way the strips walk. The caller leaves the stream alone until
    // waitPrefetch, makeStrip or the index's end.
    void prefetch(IOStream& input);
    void waitPrefetch();

    // The parts the pass over the coded data was made in (1: one pass).
    unsigned scanParts() const;

    // Bytes the index holds now (tables, checkpoints, the regions read).
    uint64_t heldBytes() const;

    // Checkpoints of each MCU row, its end included; checkpoint j stands at pixel column
    // checkpointX(j), the last at the image width.
    uint32_t checkpointsPerRow() const;
    uint32_t checkpointX(uint32_t j) const;

    // The strip file of the columns between checkpoints j0 < j1 (and the margin MCU around them
    // where colour is subsampled across), cut top down a few MCU rows at a time for a decoder
    // that reads all of its rows in turn. Each row is read from the file where it stands, under
    // the caller's lock, so several cutters may share one stream.
    class StripCutter {
    public:
        // Pixel columns of the strip file: its first column in the image, and its width.
        uint32_t firstColumn() const { return m_firstColumn; }
        uint32_t width() const { return m_width; }
        // Appends at least want bytes of the strip file, or all that are left: the header
        // first, the end marker last; a row still to be scanned is waited for. False when the
        // file cannot be read or no longer parses.
        bool more(IOStream& input, std::mutex& lock, std::vector<uint8_t>& out, size_t want);
        bool done() const { return m_state == Done; }

    private:
        friend class JPEGStripIndex;
        enum State { Header, Rows, Done };
        const Impl* m_index = nullptr;
        uint32_t m_c0 = 0, m_c1 = 0;  // MCU columns
        uint32_t m_firstColumn = 0, m_width = 0;
        State m_state = Header;
        uint32_t m_row = 0;
        int16_t m_pred[4] = {};
        uint64_t m_acc = 0;  // coded bits not yet whole bytes
        int m_count = 0;
        std::vector<uint8_t> m_raw, m_bytes;
    };
    StripCutter cutter(uint32_t j0, uint32_t j1) const;

private:
    static std::unique_ptr<JPEGStripIndex> make(IOStream& input, std::mutex* lock, const jpeg_decompress_struct& header,
                                                uint64_t entropyStart, uint64_t memoryLimit, unsigned scanThreads);
    explicit JPEGStripIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
