// Fax pages through the TIFF encoder: rows go through unconverted and are binarised there.
#include "imglib/fax/FAXEncoder.h"

#include "imglib/tiff/TIFFEncoder.h"

namespace ZephImgLib {

struct FAXEncoder::Impl {
    SharedPtr<IOStream> output;
    std::unique_ptr<TIFFEncoder> tiff;
};

FAXEncoder::FAXEncoder(const SharedPtr<IOStream>& output) : ImageEncoder(false), m_impl(new Impl)
{
    m_impl->output = output;
    m_impl->tiff.reset(new TIFFEncoder(output, false));
}

FAXEncoder::~FAXEncoder()
{
    m_impl->tiff->finish();
}

Status FAXEncoder::setCompression(CompressionType type)
{
    switch (type) {
    case CompressionTypeNone: return m_impl->tiff->setCompression(CompressionNone);
    case CompressionTypeG3: return m_impl->tiff->setCompression(CompressionFAXG3);
    case CompressionTypeG4: return m_impl->tiff->setCompression(CompressionFAXG4);
    default: return StatusLibraryMisuse;
    }
}

void FAXEncoder::setCodingBudget(uint64_t bytes) { m_impl->tiff->setCodingBudget(bytes); }

const std::set<PixelFormat>& FAXEncoder::doGetSupportedDestPixelFormats() const
{
    return m_impl->tiff->getSupportedDestPixelFormats();
}

bool FAXEncoder::doSetSourceImageInfo(const ImageInfo& info, ImageFormat& output)
{
    if (info.format.colorSpace == ColorSpaceUnknown)
        return false;
    (void)m_impl->tiff->setSourceImageInfo(info);
    output = ImageFormat(ColorSpaceBW, 1, 1);
    (void)m_impl->tiff->setDestPixelFormat({ColorSpaceBW, 1});
    return true;
}

Status FAXEncoder::doStart() { return m_impl->tiff->start(); }

Status FAXEncoder::doWriteScanlines(const uint8_t* rows, uint32_t count)
{
    return m_impl->tiff->writeScanlines(rows, count);
}

Status FAXEncoder::doFinish(bool) { return m_impl->tiff->finish(); }

} // namespace ZephImgLib
