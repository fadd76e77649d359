// Rows of one column window of a baseline JPEG file, decoded in parts of MCU rows on several
// threads at once. Each part decodes a strip file of its own, cut from the strip index with one
// MCU row more above and below it than it delivers, so that colour smoothed across rows comes
// out as in a decode of the whole image.
#pragma once

#include "imglib/Status.h"
#include "imglib/jpeg/JPEGStripIndex.h"
#include "imglib/transform/ImageFormatChanger.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <jpeglib.h>

namespace ZephImgLib {

struct JPEGWindowRows {
    const JPEGStripIndex* index = nullptr;  // prepareWindow done for the window
    uint32_t stripColumn = 0, stripWidth = 0;
    J_COLOR_SPACE space = JCS_RGB;          // what the library decodes to
    int channels = 3;
    uint32_t imageHeight = 0;
    uint32_t x = 0, width = 0;              // the window's columns
    uint32_t firstRow = 0, rowCount = 0;    // its rows
    const ImageFormatChanger* convert = nullptr;  // library samples to the rows handed on
    size_t outStride = 0;                   // of a converted row
    uint64_t fileRoom = 0;                  // bytes each part's strip file may take
};

// Gets converted rows [first, first + count) of the window (counted from its first row) at
// outStride; called from several threads at once, for rows no other call gets.
using JPEGRowsTaken = std::function<void(const uint8_t* rows, uint32_t first, uint32_t count)>;

// Memory one part takes beside its strip file.
uint64_t JPEGWindowPartBytes(const JPEGWindowRows& job);

// Decodes windows' rows in parts on a few threads kept for them, the caller's among them.
class JPEGWindowParts {
public:
    // Up to threads parts at once (helper threads are started with the first window).
    explicit JPEGWindowParts(unsigned threads);
    ~JPEGWindowParts();
    JPEGWindowParts(const JPEGWindowParts&) = delete;
    JPEGWindowParts& operator=(const JPEGWindowParts&) = delete;

    // The window's rows in up to `parts` parts (at least two MCU rows each). StatusOk once
    // every row has been taken; otherwise some rows may have been taken and the window must be
    // decoded another way, which tells what the file holds.
    Status decode(const JPEGWindowRows& job, unsigned parts, const JPEGRowsTaken& take);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
