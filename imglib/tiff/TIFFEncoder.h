// TIFF writer over libtiff: one directory per page, one strip per page, for gray, RGB, RGBA
// and 1-bit pages; a 1-bit page fed with 8-bit rows is binarised by an inner BWEncoder.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageEncoder.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"

#include <memory>

namespace ZephImgLib {

class TIFFEncoder : public ImageEncoder, public Noncopyable {
public:
    TIFFEncoder(const SharedPtr<IOStream>& output, bool multiPage);
    ~TIFFEncoder() override;

    // Read when the next page is configured.
    Status setCompression(Compression compression);
    Compression getCompression() const;
    // Bytes of rows a page may queue for a coding thread of its own, read when the next page is
    // configured; 0 (the default) codes the rows on the caller's thread. The file is the same.
    void setCodingBudget(uint64_t bytes);

    struct Impl;

protected:
    const std::set<PixelFormat>& doGetSupportedDestPixelFormats() const override;
    bool doSetSourceImageInfo(const ImageInfo& info, ImageFormat& output) override;
    Status doStart() override;
    Status doStartPage() override;
    Status doWriteScanlines(const uint8_t* rows, uint32_t count) override;
    Status doFinishPage() override;
    Status doFinish(bool abort) override;

private:
    Status doConfigurePage(const ImageInfo& source, const ImageInfo& dest);
    Status writeBinarised(const uint8_t* rows, uint32_t count);
    Status writeDirect(const uint8_t* rows, uint32_t count);
    // After a write: the page's rows all coded once its last row is in.
    Status rowsWritten();

    std::unique_ptr<Impl> m_impl;
};

// TIFF Compression tag value of a compression, 0 when the encoder cannot write it.
uint16_t CompressionToTIFFTag(Compression compression);

} // namespace ZephImgLib
