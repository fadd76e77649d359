// One fax page: a single-page 1-bit TIFF file with CCITT compression, written by an inner
// TIFF encoder whose destination is forced to black and white.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageEncoder.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"

#include <memory>

namespace ZephImgLib {

class FAXEncoder : public ImageEncoder, private Noncopyable {
public:
    // TIFF Compression tag numbers.
    enum CompressionType : uint32_t { CompressionTypeNone = 1, CompressionTypeG3 = 3, CompressionTypeG4 = 4 };

    explicit FAXEncoder(const SharedPtr<IOStream>& output);
    ~FAXEncoder() override;

    // The inner encoder's result; 2 for any other value, which changes nothing.
    Status setCompression(CompressionType type);
    // Bytes of rows the page may queue for a coding thread of its own (set before start); 0,
    // the default, codes on the caller's thread. The file is the same.
    void setCodingBudget(uint64_t bytes);

    struct Impl;

protected:
    const std::set<PixelFormat>& doGetSupportedDestPixelFormats() const override;
    bool doSetSourceImageInfo(const ImageInfo& info, ImageFormat& output) override;
    Status doStart() override;
    Status doWriteScanlines(const uint8_t* rows, uint32_t count) override;
    Status doFinish(bool abort) override;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace ZephImgLib
