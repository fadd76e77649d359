// Decoder for baseline and multi-scan (progressive) JPEG files over the JPEG library.
#pragma once

#include "imglib/ImageDecoder.h"
#include "imglib/Noncopyable.h"

#include <memory>

#include <jpeglib.h>

namespace ZephImgLib {

// YCbCr, CMYK and YCCK are asked for as RGB; others stay.
void AdjustColorSpace(J_COLOR_SPACE& space);
// Gray and RGB map to their formats (8 bits, alignment 1); anything else is Unknown.
ImageFormat ToImageFormat(J_COLOR_SPACE space);
// Density unit 1 (dpi) as is, 2 (dots per cm) as 254 x density / 100, others 0.
uint32_t JPEGDensityToDPI(int unit, unsigned density);

// More scans than this stop a multi-scan file (a legitimate one has a few dozen at most).
constexpr int kJPEGMaxScans = 500;

class JPEGDecoder : public ImageDecoder, private Noncopyable {
public:
    explicit JPEGDecoder(const SharedPtr<IOStream>& input);
    ~JPEGDecoder() override;

    struct Impl;

    // Bytes the library's virtual arrays wrote to the scratch stream (multi-scan files).
    uint64_t getBackingStoreBytesWritten() const;
    // Bytes held by the strip index that column windows decode through (0: none).
    uint64_t getStripIndexBytes() const;
    // Threads the rows being read are decoded on (0: this one alone).
    uint32_t getRowThreads() const;

protected:
    Status doInit(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced, bool& wholeImage,
                  std::string& mimeType) override;
    bool doSetDestImageFormat(const ImageFormat& format) override;
    void doFinish() override;
    Status doGetInterleavedImage(const SharedPtr<IOStream>& stream) override;
    Status doStartReadScanlines() override;
    Status doReset() override;
    Status doReadScanlines(uint8_t* destination, uint32_t n, uint32_t x, uint32_t width,
                           uint32_t& done) override;
    Status doPassScanlines(uint32_t n, uint32_t& done) override;
    Status doReadWindowInParts(uint32_t firstRow, uint32_t rowCount, uint32_t x, uint32_t width,
                               const RowsTaken& take) override;

private:
    Status initInto(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced);

    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
