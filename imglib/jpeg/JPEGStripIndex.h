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
#include <vector>

#include <jpeglib.h>

namespace ZephImgLib {

class JPEGStripIndex {
public:
    ~JPEGStripIndex();

    // The index of the file whose header the library has just read (header up to its first scan,
    // whose compressed data starts at entropyStart). Null when the file cannot have one:
    // multi-scan or arithmetic coding, restart intervals, precision other than 8 bits, coded
    // data that does not read cleanly to its last block, or an index over memoryLimit bytes.
    // The stream's position is left where it was.
    static std::unique_ptr<JPEGStripIndex> build(IOStream& input, const jpeg_decompress_struct& header,
                                                 uint64_t entropyStart, uint64_t memoryLimit);

    // The strip file that holds the columns [x, x + width); firstColumn is the image column of
    // its first pixel. False when the strip would not fit the memory limit or the stream fails;
    // the caller then decodes the file itself.
    bool makeStrip(IOStream& input, uint32_t x, uint32_t width, std::vector<uint8_t>& file, uint32_t& firstColumn);

    // Reads the region the next strips will need on a thread of its own (when there is a core
    // for it), the way the strips walk. The caller leaves the stream alone until
    // waitPrefetch, makeStrip or the index's end.
    void prefetch(IOStream& input);
    void waitPrefetch();

    // Bytes the index holds now (tables, checkpoints, the regions read).
    uint64_t heldBytes() const;

    struct Impl;

private:
    explicit JPEGStripIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
