// Every row of a baseline JPEG file, decoded on several threads at once: each thread decodes a
// strip of the columns from a strip file cut from the file as it goes, and the caller gets the
// rows whole, top down.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/Status.h"
#include "imglib/jpeg/JPEGStripIndex.h"
#include "imglib/transform/ImageFormatChanger.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <jpeglib.h>

namespace ZephImgLib {

class JPEGParallelRows {
public:
    // Memory one thread may take besides the index, for a strip of width pixels of channels
    // samples each.
    static uint64_t ThreadBytes(uint32_t width, int channels);

    // Up to parts threads over strips of the index's checkpoints, decoding to space (JCS_RGB,
    // JCS_EXT_BGR or JCS_GRAYSCALE, channels samples a pixel). Null when fewer than two would
    // run. The index, the input and its lock outlive the rows; whatever else reads the input
    // meanwhile takes the lock.
    static std::unique_ptr<JPEGParallelRows> start(const JPEGStripIndex& index, IOStream& input,
                                                   std::mutex& inputLock, J_COLOR_SPACE space, int channels,
                                                   uint32_t imageWidth, uint32_t imageHeight, uint32_t parts);
    ~JPEGParallelRows();

    // The next rows, up to n (fewer at the last row): the pixels of columns [x, x + width),
    // converted into rows of dst spaced by dstStride, dstPixelBytes each; a null dst passes
    // the rows. A failure of any strip fails the call and every call after it.
    Status read(uint8_t* dst, size_t dstStride, size_t dstPixelBytes, uint32_t n, uint32_t x, uint32_t width,
                const ImageFormatChanger& convert, uint32_t& done);

    uint32_t rowsDone() const;
    uint32_t threads() const;

    struct Impl;

private:
    explicit JPEGParallelRows(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
