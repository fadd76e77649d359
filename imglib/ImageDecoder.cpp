// State machine and row delivery shared by every decoder.
#include "imglib/ImageDecoder.h"

#include "imglib/Log.h"

#include <algorithm>

namespace ZephImgLib {

ImageDecoder::~ImageDecoder() = default;

Status ImageDecoder::failed(Status status)
{
    finish();
    return status;
}

void ImageDecoder::finish()
{
    if (m_nState == StateFinished)
        return;
    doFinish();
    m_nState = StateFinished;
}

Status ImageDecoder::takeImageInfo(Status status, const ImageInfo& source, const ImageFormat& native)
{
    if (!m_fInterlaced)
        m_fWholeImage = false;
    if (status != StatusOk)
        return status;
    if (native.colorSpace == ColorSpaceUnknown)
        return StatusUnknownError;
    if (ExceedsImageLimit(source)) {
        LogErrorLine("ImageDecoder", "image of " + std::to_string(source.width) + " x " +
                                         std::to_string(source.height) + " = " +
                                         std::to_string(source.pixelCount()) + " pixels over the limit " +
                                         std::to_string(MaxImagePixels));
        return StatusNotSupported;
    }
    if (!source.format.hasValidAlignment() || !native.hasValidAlignment())
        return StatusNotSupported;
    m_srcInfo = source;
    m_dstInfo = source;
    m_dstInfo.format = native;
    m_converter = ImageFormatChanger(m_srcInfo.format, m_dstInfo.format);
    return StatusOk;
}

Status ImageDecoder::init()
{
    if (m_nState != StateNew)
        return StatusLibraryMisuse;
    ImageInfo source;
    ImageFormat native;
    const Status status = doInit(source, native, m_fInterlaced, m_fWholeImage, m_strMimeType);
    const Status taken = takeImageInfo(status, source, native);
    if (taken != StatusOk)
        return failed(taken);
    m_nState = StateInitialized;
    return StatusOk;
}

uint16_t ImageDecoder::getNumberOfPages()
{
    if (m_nState == StateNew)
        return 0;
    return uint16_t(std::min<uint32_t>(doGetNumberOfPages(), UINT16_MAX));
}

Status ImageDecoder::doRefreshImageInfo(ImageInfo& source, ImageFormat& native, bool& interlaced,
                                        bool& wholeImage, std::string& mimeType)
{
    source = m_srcInfo;
    native = m_dstInfo.format;
    interlaced = m_fInterlaced;
    wholeImage = m_fWholeImage;
    mimeType = m_strMimeType;
    return StatusOk;
}

Status ImageDecoder::setPageNumber(uint16_t page)
{
    // A finished decoder has released its codec: nothing left to reset.
    if (m_nState == StateNew || m_nState == StateFinished || page >= getNumberOfPages())
        return StatusLibraryMisuse;
    if (page == m_nPage)
        return StatusOk;
    m_nPage = page;
    Status status = doReset();
    if (status != StatusOk)
        return status;
    ImageInfo source = m_srcInfo;
    ImageFormat native;
    bool interlaced = m_fInterlaced, wholeImage = m_fWholeImage;
    std::string mimeType = m_strMimeType;
    status = doRefreshImageInfo(source, native, interlaced, wholeImage, mimeType);
    if (status != StatusOk)
        return status;
    m_fInterlaced = interlaced;
    m_fWholeImage = wholeImage;
    m_strMimeType = mimeType;
    const Status taken = takeImageInfo(status, source, native);
    if (taken != StatusOk)
        return failed(taken);
    // The scratch stream still holds the previous page: decode again at the next start.
    if (m_fWholeImage && isReading())
        m_nState = StateInitialized;
    return StatusOk;
}

Status ImageDecoder::setDestImageFormat(const ImageFormat& format)
{
    if (m_nState != StateInitialized || format.colorSpace == ColorSpaceUnknown ||
        !format.hasValidAlignment())
        return StatusLibraryMisuse;
    if (!doSetDestImageFormat(format))
        return StatusNotSupported;
    m_dstInfo.format = format;
    m_converter = ImageFormatChanger(m_srcInfo.format, m_dstInfo.format);
    return StatusOk;
}

Status ImageDecoder::setInterleavedTmpStream(const SharedPtr<IOStream>& stream)
{
    if (m_nState != StateInitialized || !m_fInterlaced || !stream)
        return StatusLibraryMisuse;
    m_pTmpStream = stream;
    return StatusOk;
}

Status ImageDecoder::getInterleavedImage(const SharedPtr<IOStream>& stream)
{
    if (m_nState != StateInitialized || !m_fWholeImage || !stream)
        return StatusLibraryMisuse;
    const Status status = doGetInterleavedImage(stream);
    return status == StatusOk ? status : failed(status);
}

Status ImageDecoder::startReadScanlines()
{
    if (m_nState == StateNew || !canReadScanlines())
        return StatusLibraryMisuse;
    Status status;
    if (m_nState == StateInitialized) {
        status = m_fWholeImage ? doGetInterleavedImage(m_pTmpStream) : doStartReadScanlines();
        m_nTmpRowsDelivered = 0;
    } else if (isReading()) {
        if (m_fWholeImage)
            status = m_pTmpStream->seek(SeekBegin, 0) ? StatusOk : StatusIOError;
        else
            status = doReset();
        m_nTmpRowsDelivered = 0;
    } else {
        return StatusLibraryMisuse;
    }
    if (status != StatusOk)
        return failed(status);
    if (m_fConverterRequired && !m_converter.hasConversion()) {
        LogErrorLine("ImageDecoder", std::string("no conversion from ") +
                                         ColorSpaceToString(m_converter.sourceFormat().colorSpace) + " to " +
                                         ColorSpaceToString(m_dstInfo.format.colorSpace));
        return failed(StatusNotSupported);
    }
    m_nState = StateReading;
    return StatusOk;
}

Status ImageDecoder::readScanlines(void* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done)
{
    done = 0;
    if (!isReading())
        return StatusLibraryMisuse;
    if (width == 0 || m_dstInfo.width == 0)
        return passScanlines(rows, done);
    if (uint64_t(x) + width > m_dstInfo.width)
        return StatusLibraryMisuse;
    if (rows == 0)
        return StatusOk;
    uint8_t* out = static_cast<uint8_t*>(dst);
    const Status status = m_fWholeImage ? readFromTmpStream(out, rows, x, width, done)
                                        : doReadScanlines(out, rows, x, width, done);
    return status == StatusOk ? status : failed(status);
}

Status ImageDecoder::passScanlines(uint32_t rows, uint32_t& done)
{
    done = 0;
    if (!isReading())
        return StatusLibraryMisuse;
    if (rows == 0)
        return StatusOk;
    const Status status = m_fWholeImage ? passInTmpStream(rows, done) : doPassScanlines(rows, done);
    return status == StatusOk ? status : failed(status);
}

Status ImageDecoder::readWindowInParts(uint32_t firstRow, uint32_t rowCount, uint32_t x, uint32_t width,
                                       const RowsTaken& take)
{
    if (m_nState == StateNew || m_nState == StateFinished)
        return StatusLibraryMisuse;
    if (uint64_t(x) + width > m_dstInfo.width || uint64_t(firstRow) + rowCount > m_dstInfo.height)
        return StatusLibraryMisuse;
    if (m_fWholeImage || m_fInterlaced || width == 0 || rowCount == 0)
        return StatusNotSupported;
    return doReadWindowInParts(firstRow, rowCount, x, width, take);
}

Status ImageDecoder::readFromTmpStream(uint8_t* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done)
{
    const ImageFormat& format = m_dstInfo.format;
    const uint64_t pixel = format.bytesPerPixel();
    // Bit-packed rows can only be served whole.
    if (pixel == 0 && (x != 0 || width != m_dstInfo.width))
        return StatusNotSupported;
    const uint64_t before = pixel * x;
    const uint64_t window = pixel ? pixel * width : format.rowBytes(width);
    const uint64_t stride = format.rowStride(m_dstInfo.width);
    if (window > UINT32_MAX || stride > uint64_t(INT64_MAX))
        return StatusNotSupported;
    const uint64_t after = stride - before - window;
    const uint64_t dstStride = destStride(width);
    const uint32_t k = std::min(rows, m_dstInfo.height - std::min(m_nTmpRowsDelivered, m_dstInfo.height));
    IOStream& in = *m_pTmpStream;
    for (uint32_t i = 0; i < k; ++i) {
        if (!in.seek(SeekCurrent, int64_t(before)))
            return StatusIOError;
        uint32_t got = 0;
        if (!in.read(dst + i * dstStride, uint32_t(window), got))
            return StatusIOError;
        if (got < window)
            return StatusUnknownError;
        if (!in.seek(SeekCurrent, int64_t(after)))
            return StatusIOError;
        ++m_nTmpRowsDelivered;
        done = i + 1;
    }
    return StatusOk;
}

Status ImageDecoder::passInTmpStream(uint32_t rows, uint32_t& done)
{
    const uint32_t k = std::min(rows, m_dstInfo.height - std::min(m_nTmpRowsDelivered, m_dstInfo.height));
    const uint64_t skip = uint64_t(k) * m_dstInfo.format.rowStride(m_dstInfo.width);
    if (skip > uint64_t(INT64_MAX) || !m_pTmpStream->seek(SeekCurrent, int64_t(skip)))
        return StatusIOError;
    m_nTmpRowsDelivered += k;
    done = k;
    return StatusOk;
}

} // namespace ZephImgLib
