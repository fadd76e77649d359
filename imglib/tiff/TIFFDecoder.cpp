// TIFF pages row by row through libtiff's scanline and RGBA-strip interfaces.
#include "imglib/tiff/TIFFDecoder.h"

#include "imglib/Log.h"
#include "imglib/tiff/TIFFClient.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ZephImgLib {

struct TIFFDecoder::Impl {
    TIFF* tif = nullptr;
    SharedPtr<IOStream> input;
    uint16_t pageCount = 0;
    uint32_t row = 0;  // next row of the page; 32 bits, so no page height wraps it
    bool planar = false;
    bool rgbaPath = false;
    bool invert = false;
    uint32_t width = 0, height = 0, xResolution = 0, yResolution = 0;
    uint32_t rowsPerStrip = 0;
    uint32_t samples = 0, bits = 0;
    // Rows of the page held in the RGBA strip buffer: [stripStart, stripStart + stripRows).
    uint32_t stripStart = 0, stripRows = 0;
    uint64_t scanlineSize = 0;
    std::vector<uint8_t> scanline;
    std::vector<uint8_t> second;  // RGBA strip, interleaved planar row, or shifted 1-bit row
    ImageFormat pageFormat;
    Compression compression = CompressionNone;
    ImageFormatChanger converter;  // from what libtiff delivers to the output format
};

namespace {

Status Fail(const char* op, const std::string& message, Status status)
{
    LogErrorLine(op, message);
    return status;
}

// Inverts bytes [from, to) every step bytes.
void InvertBytes(uint8_t* data, uint64_t from, uint64_t to, uint64_t step)
{
    for (uint64_t i = from; i < to; i += step)
        data[i] = uint8_t(~data[i]);
}

// Resolution tags are floats in dots per inch; missing, negative or unusable values keep the old one.
void ReadResolution(TIFF* tif, uint32_t tag, uint32_t& value)
{
    float f = 0;
    if (TIFFGetField(tif, tag, &f) != 1 || !(f >= 0))
        return;
    value = f >= 4294967295.0f ? UINT32_MAX : uint32_t(f);
}

bool TakesRGBAPath(uint16_t photometric)
{
    switch (photometric) {
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_MASK:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return true;
    default:
        return false;
    }
}

bool Allocate(std::vector<uint8_t>& buffer, uint64_t bytes)
{
    if (bytes > MaxBufferBytes)
        return false;
    buffer.assign(size_t(bytes), 0);
    return true;
}

} // namespace

Compression TIFFTagToCompression(uint32_t tagValue)
{
    switch (tagValue) {
    case COMPRESSION_NONE: return CompressionNone;
    case COMPRESSION_CCITTFAX3: return CompressionFAXG3;
    case COMPRESSION_CCITTFAX4: return CompressionFAXG4;
    case COMPRESSION_LZW: return CompressionLZW;
    case COMPRESSION_JPEG: return CompressionJPEG;
    case COMPRESSION_ADOBE_DEFLATE: return CompressionAdobeDeflate;
    case COMPRESSION_PACKBITS: return CompressionPackbits;
    case COMPRESSION_SGILOG: return CompressionSGILog;
    case COMPRESSION_SGILOG24: return CompressionSGILog24;
    default: return CompressionNotSupported;
    }
}

TIFFDecoder::TIFFDecoder(const SharedPtr<IOStream>& input) : m_impl(new Impl)
{
    m_impl->input = input;
}

TIFFDecoder::~TIFFDecoder() { doFinish(); }

Compression TIFFDecoder::getCompression() const { return m_impl->compression; }

ImageInfo TIFFDecoder::pageInfo() const
{
    ImageInfo info;
    info.format = m_impl->pageFormat;
    info.width = m_impl->width;
    info.height = m_impl->height;
    info.xResolution = m_impl->xResolution;
    info.yResolution = m_impl->yResolution;
    return info;
}

Status TIFFDecoder::doInit(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced, bool& wholeImage,
                           std::string& mimeType)
{
    Impl* d = m_impl.get();
    interlaced = false;
    wholeImage = false;
    mimeType = "image/tiff";
    InstallSilentTIFFHandlers();
    if (!d->input || !d->input->isSeekable())
        return Fail("doInit", "Problem: stream does not exist or it is not seekable", StatusIOError);
    d->tif = OpenTIFFStream(d->input.get(), "TIFFDecoder", "rb");
    if (d->tif == nullptr)
        return Fail("doInit", "Problem with memory allocating for inner structures", StatusBadFormat);
    uint32_t pages = 1;
    while (pages < UINT16_MAX && TIFFReadDirectory(d->tif))
        ++pages;
    d->pageCount = uint16_t(pages);
    const Status status = setConfigForPage(getPageNumber());
    if (status != StatusOk)
        return status;
    info = pageInfo();
    nativeFormat = d->pageFormat;
    return StatusOk;
}

uint32_t TIFFDecoder::doGetNumberOfPages() { return m_impl->pageCount; }

Status TIFFDecoder::setConfigForPage(uint16_t page)
{
    Impl* d = m_impl.get();
    const char* op = "setConfigForPage";
    TIFF* tif = d->tif;
    if (tif == nullptr || !TIFFSetDirectory(tif, page))
        return Fail(op, "Problem with choosing the page", StatusIOError);
    uint16_t planar = 0;
    if (TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar) != 1)
        return Fail(op, "Problem cannot check planar configuration of the file", StatusIOError);
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
        return Fail(op, "Unknown planar configuration", StatusIOError);
    d->planar = planar == PLANARCONFIG_SEPARATE;
    uint16_t bits = 0, samples = 0, photometric = 0;
    if (TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) != 1)
        return Fail(op, "Problem, the bits per sample field is not presented", StatusIOError);
    if (TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1)
        return Fail(op, "Problem, the file value of samples per pixel field is not presented", StatusIOError);
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return StatusNotSupported;
    d->invert = false;
    d->rgbaPath = false;
    ColorSpace cs;
    if (bits == 1 && samples == 1) {
        if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK)
            return Fail(op, "Problem, the unsupported format of file", StatusNotSupported);
        cs = ColorSpaceBW;
        d->invert = photometric == PHOTOMETRIC_MINISWHITE;
    } else if (bits == 8 || bits == 16) {
        switch (samples) {
        case 1: cs = ColorSpaceGray; break;
        case 2: cs = ColorSpaceGrayAlpha; break;
        case 3: cs = ColorSpaceRGB; break;
        case 4: cs = ColorSpaceRGBA; break;
        default: return Fail(op, "Problem, the unsupported format of color space of file", StatusNotSupported);
        }
        if (photometric == PHOTOMETRIC_MINISWHITE) {
            d->invert = true;
        } else if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_RGB) {
        } else if (photometric == PHOTOMETRIC_YCBCR) {
            d->rgbaPath = true;
        } else if (TakesRGBAPath(photometric)) {
            d->rgbaPath = true;
            cs = ColorSpaceRGBA;
        } else {
            return Fail(op, "Problem, the unsupported photometric of file", StatusNotSupported);
        }
    } else {
        return Fail(op, "Problem, the unsupported format of bit per channel and color space of the file",
                    StatusNotSupported);
    }
    d->bits = bits;
    d->samples = samples;
    d->pageFormat = ImageFormat(cs, bits == 1 ? 1 : bits, 1);

    uint16_t compression = 0;
    if (TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression) != 1)
        return Fail(op, "Problem, the compression type is not presented", StatusIOError);
    // Strips only; a file without the tag has one strip (the tag's default).
    uint32_t rowsPerStrip = 0;
    if (TIFFIsTiled(tif) || TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1 ||
        rowsPerStrip == 0)
        return Fail(op,
                    "The compression type support only reading with strip, but number of lines of strip is not "
                    "available",
                    StatusIOError);
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || width == 0)
        return Fail(op, "The function of width request is failed or width = 0", StatusIOError);
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 || height == 0)
        return Fail(op, "The function of length request is failed or length = 0", StatusIOError);
    d->width = width;
    d->height = height;
    d->rowsPerStrip = std::min(rowsPerStrip, height);
    ReadResolution(tif, TIFFTAG_XRESOLUTION, d->xResolution);
    ReadResolution(tif, TIFFTAG_YRESOLUTION, d->yResolution);
    d->compression = TIFFTagToCompression(compression);
    if (d->compression == CompressionNotSupported)
        return Fail(op, "Problem, the unsupported format of compression of the file", StatusNotSupported);
    if (d->compression == CompressionJPEG)
        d->rgbaPath = true;
    // A strip that starts beyond the end of the file is corrupt; libtiff must not be asked for it.
    uint64_t size = 0;
    if (!d->input->size(size))
        return Fail(op, "Problem: stream does not exist or it is not seekable", StatusIOError);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    for (uint32_t s = 0; s < strips; ++s) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &err);
        if (err != 0)
            return Fail(op, "Problem, a strip of the page lies outside the file", StatusBadFormat);
        if (offset > size)
            return Fail(op,
                        "Problem, strip " + std::to_string(s) + " of the page starts at byte " +
                            std::to_string(offset) + ", beyond the file's " + std::to_string(size) + " bytes",
                        StatusBadFormat);
    }
    return StatusOk;
}

Status TIFFDecoder::doRefreshImageInfo(ImageInfo& source, ImageFormat& native, bool& interlaced, bool& wholeImage,
                                       std::string& mimeType)
{
    source = pageInfo();
    native = getDestImageInfo().format;
    interlaced = false;
    wholeImage = false;
    mimeType = "image/tiff";
    return StatusOk;
}

bool TIFFDecoder::doSetDestImageFormat(const ImageFormat& format)
{
    if (format.colorSpace == ColorSpaceIndexed)
        return false;
    return format.colorSpace != ColorSpaceBW || m_impl->pageFormat.colorSpace == ColorSpaceBW;
}

void TIFFDecoder::doFinish()
{
    if (m_impl->tif != nullptr) {
        TIFFClose(m_impl->tif);
        m_impl->tif = nullptr;
    }
}

Status TIFFDecoder::doGetInterleavedImage(const SharedPtr<IOStream>&) { return StatusNotSupported; }

Status TIFFDecoder::doStartReadScanlines() { return doReset(); }

Status TIFFDecoder::doReset()
{
    Impl* d = m_impl.get();
    d->row = 0;
    d->stripRows = 0;
    const Status status = setConfigForPage(getPageNumber());
    if (status != StatusOk)
        return status;
    if (ImageInfo{pageInfo()}.pixelCount() > MaxImagePixels)
        return StatusNotSupported;
    const ImageFormat& out = getDestImageInfo().format;
    d->scanlineSize = uint64_t(TIFFScanlineSize64(d->tif));
    if (d->scanlineSize == 0)
        return StatusBadFormat;
    const uint64_t channels = d->pageFormat.channels();
    if (d->pageFormat.colorSpace != ColorSpaceBW && d->rgbaPath) {
        d->converter = ImageFormatChanger(ImageFormat(ColorSpaceRGBA, 8, 1), out);
        if (!Allocate(d->second, uint64_t(d->width) * d->rowsPerStrip * 4))
            return StatusNotSupported;
    } else if (d->planar && d->pageFormat.colorSpace != ColorSpaceBW) {
        d->converter = ImageFormatChanger(d->pageFormat, out);
        if (!Allocate(d->scanline, d->scanlineSize * channels) || !Allocate(d->second, d->scanlineSize * channels))
            return StatusNotSupported;
    } else {
        d->converter = ImageFormatChanger(d->pageFormat, out);
        // The shifted copy of a 1-bit row for windows that start inside a byte.
        if (!Allocate(d->scanline, d->scanlineSize) || !Allocate(d->second, d->scanlineSize))
            return StatusNotSupported;
    }
    return d->converter.hasConversion() ? StatusOk : StatusNotSupported;
}

Status TIFFDecoder::readBW(uint8_t* destination, uint32_t k, uint32_t x, uint32_t width)
{
    Impl* d = m_impl.get();
    const uint64_t stride = destStride(width);
    const uint32_t shift = x & 7;
    const uint64_t bytes = d->scanlineSize;
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t* line = d->scanline.data();
        if (TIFFReadScanline(d->tif, line, d->row, 0) < 0)
            return Fail("doReadScanlines", "Problem reading the strip data", StatusBadFormat);
        if (d->invert)
            InvertBytes(line, 0, bytes, 1);
        const uint8_t* from = line + x / 8;
        if (shift != 0) {
            // Bring pixel x to the top bit of the first byte.
            uint8_t* shifted = d->second.data();
            const uint64_t n = bytes - x / 8;
            for (uint64_t b = 0; b < n; ++b)
                shifted[b] = uint8_t(from[b] << shift | (b + 1 < n ? from[b + 1] >> (8 - shift) : 0));
            from = shifted;
        }
        d->converter.convert(from, destination + i * stride, width, 1);
        ++d->row;
    }
    return StatusOk;
}

Status TIFFDecoder::readChunky(uint8_t* destination, uint32_t k, uint32_t x, uint32_t width)
{
    Impl* d = m_impl.get();
    const uint64_t stride = destStride(width);
    const uint64_t pixel = d->pageFormat.bytesPerPixel();
    const uint64_t from = uint64_t(x) * pixel, to = from + uint64_t(width) * pixel;
    if (d->invert && !(d->bits == 8 && (d->samples == 1 || d->samples == 2)))
        return Fail("doReadScanlinesColor", "Problem the inversion and the color space is not supported now",
                    StatusNotSupported);
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t* line = d->scanline.data();
        if (TIFFReadScanline(d->tif, line, d->row, 0) < 0)
            return Fail("doReadScanlinesColor", "Problem reading the strip data", StatusBadFormat);
        if (d->invert)
            InvertBytes(line, from, to, d->samples);
        d->converter.convert(line + from, destination + i * stride, width, 1);
        ++d->row;
    }
    return StatusOk;
}

Status TIFFDecoder::readPlanar(uint8_t* destination, uint32_t k, uint32_t x, uint32_t width)
{
    Impl* d = m_impl.get();
    const uint64_t stride = destStride(width);
    const uint32_t channels = d->pageFormat.channels();
    const uint64_t sampleBytes = d->bits / 8;
    const uint64_t plane = d->scanlineSize;
    const uint32_t inverted = channels >= 2 ? channels - 1 : channels;
    for (uint32_t i = 0; i < k; ++i) {
        uint8_t* planes = d->scanline.data();
        for (uint32_t s = 0; s < channels; ++s)
            if (TIFFReadScanline(d->tif, planes + s * plane, d->row, uint16_t(s)) != 1)
                return Fail("doReadScanlinesPlanar", "The problem can be that the planar is not supported",
                            StatusNotSupported);
        if (d->invert)
            InvertBytes(planes, 0, plane * inverted, 1);
        // Samples of each plane, one after another per pixel.
        uint8_t* row = d->second.data();
        for (uint64_t p = 0; p < d->width; ++p)
            for (uint32_t s = 0; s < channels; ++s)
                for (uint64_t b = 0; b < sampleBytes; ++b)
                    row[(p * channels + s) * sampleBytes + b] = planes[s * plane + p * sampleBytes + b];
        d->converter.convert(row + uint64_t(x) * channels * sampleBytes, destination + i * stride, width, 1);
        ++d->row;
    }
    return StatusOk;
}

Status TIFFDecoder::readRGBA(uint8_t* destination, uint32_t k, uint32_t x, uint32_t width)
{
    Impl* d = m_impl.get();
    const uint64_t stride = destStride(width);
    const uint64_t rgbaRow = uint64_t(d->width) * 4;
    for (uint32_t i = 0; i < k; ++i) {
        if (d->stripRows == 0 || d->row < d->stripStart || d->row >= d->stripStart + d->stripRows) {
            d->stripStart = d->row - d->row % d->rowsPerStrip;
            d->stripRows = 0;
            if (!TIFFReadRGBAStripExt(d->tif, d->stripStart, reinterpret_cast<uint32_t*>(d->second.data()), 1))
                return Fail("doReadScanlinesColor", "Problem reading the strip data", StatusBadFormat);
            d->stripRows = std::min(d->rowsPerStrip, d->height - d->stripStart);
        }
        // libtiff stores the strip's rows bottom-up.
        const uint64_t index = d->stripRows - 1 - (d->row - d->stripStart);
        d->converter.convert(d->second.data() + index * rgbaRow + uint64_t(x) * 4, destination + i * stride,
                             width, 1);
        ++d->row;
    }
    return StatusOk;
}

Status TIFFDecoder::doReadScanlines(uint8_t* destination, uint32_t n, uint32_t x, uint32_t width, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    if (!d->converter.hasConversion())
        return StatusIOError;
    const uint32_t k = std::min(n, d->height - std::min(d->row, d->height));
    const uint32_t before = d->row;
    Status status;
    if (d->pageFormat.colorSpace == ColorSpaceBW)
        status = readBW(destination, k, x, width);
    else if (d->rgbaPath)
        status = readRGBA(destination, k, x, width);
    else if (d->planar)
        status = readPlanar(destination, k, x, width);
    else
        status = readChunky(destination, k, x, width);
    done = d->row - before;
    return status;
}

Status TIFFDecoder::doPassScanlines(uint32_t n, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    const uint32_t k = std::min(n, d->height - std::min(d->row, d->height));
    // Uncompressed rows are reached by position, RGBA strips are read when a row is wanted;
    // compressed scanlines must be decoded in order.
    const bool decode = !d->rgbaPath && d->compression != CompressionNone;
    for (uint32_t i = 0; i < k; ++i) {
        if (decode && TIFFReadScanline(d->tif, d->scanline.data(), d->row, 0) < 0)
            return Fail("doReadScanlines", "Problem reading the strip data", StatusBadFormat);
        ++d->row;
        ++done;
    }
    return StatusOk;
}

} // namespace ZephImgLib
