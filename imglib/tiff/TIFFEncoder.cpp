// TIFF pages written scanline by scanline through libtiff on an IOStream.
#include "imglib/tiff/TIFFEncoder.h"

#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/bw/BWEncoder.h"
#include "imglib/tiff/TIFFClient.h"
#include "imglib/tiff/TIFFRowCoder.h"

#include <vector>

namespace ZephImgLib {

struct TIFFEncoder::Impl {
    SharedPtr<IOStream> output;
    TIFF* tif = nullptr;
    Compression compression = CompressionNone;
    uint16_t pagesWritten = 0;
    uint32_t nextRow = 0;
    uint64_t codingBudget = 0;
    bool binarise = false;
    bool pageConfigured = false;
    SharedPtr<IOStream> scratch{new MemoryIOStream(true, true, true)};
    std::unique_ptr<BWEncoder> binariser;
    std::set<PixelFormat> formats{{ColorSpaceGray, 8}, {ColorSpaceRGB, 8}, {ColorSpaceRGBA, 8}, {ColorSpaceBW, 1}};
    std::vector<uint8_t> row;
    std::unique_ptr<TIFFRowCoder> coder;  // the configured page's rows
};

namespace {

Status Refuse(const std::string& message)
{
    LogErrorLine("doConfigurePage", message);
    return StatusLibraryMisuse;
}

// Destinations each compression can carry.
bool Accepts(Compression compression, ColorSpace cs)
{
    switch (compression) {
    case CompressionNone: return true;
    case CompressionFAXG3:
    case CompressionFAXG4: return cs == ColorSpaceBW;
    case CompressionJPEG: return cs != ColorSpaceBW;
    case CompressionLZW:
    case CompressionPackbits:
    case CompressionAdobeDeflate: return cs == ColorSpaceGray || cs == ColorSpaceRGB;
    default: return false;
    }
}

} // namespace

uint16_t CompressionToTIFFTag(Compression compression)
{
    switch (compression) {
    case CompressionNone: return COMPRESSION_NONE;
    case CompressionFAXG3: return COMPRESSION_CCITTFAX3;
    case CompressionFAXG4: return COMPRESSION_CCITTFAX4;
    case CompressionJPEG: return COMPRESSION_JPEG;
    case CompressionLZW: return COMPRESSION_LZW;
    case CompressionPackbits: return COMPRESSION_PACKBITS;
    case CompressionAdobeDeflate: return COMPRESSION_ADOBE_DEFLATE;
    default: return 0;
    }
}

TIFFEncoder::TIFFEncoder(const SharedPtr<IOStream>& output, bool multiPage)
    : ImageEncoder(multiPage), m_impl(new Impl)
{
    m_impl->output = output;
}

TIFFEncoder::~TIFFEncoder()
{
    // An encoder that never finished releases libtiff without completing the file.
    m_impl->coder.reset();
    if (m_impl->tif != nullptr)
        TIFFCleanup(m_impl->tif);
}

Status TIFFEncoder::setCompression(Compression compression)
{
    m_impl->compression = compression;
    return StatusOk;
}

Compression TIFFEncoder::getCompression() const { return m_impl->compression; }

void TIFFEncoder::setCodingBudget(uint64_t bytes) { m_impl->codingBudget = bytes; }

const std::set<PixelFormat>& TIFFEncoder::doGetSupportedDestPixelFormats() const { return m_impl->formats; }

bool TIFFEncoder::doSetSourceImageInfo(const ImageInfo& info, ImageFormat& output)
{
    switch (info.format.colorSpace) {
    case ColorSpaceGray: output = ImageFormat(ColorSpaceGray, 8, 1); return true;
    case ColorSpaceGrayAlpha: output = ImageFormat(ColorSpaceGrayAlpha, 8, 1); return true;
    case ColorSpaceRGB:
    case ColorSpaceBGR: output = ImageFormat(ColorSpaceRGB, 8, 1); return true;
    case ColorSpaceRGBA:
    case ColorSpaceBGRA: output = ImageFormat(ColorSpaceRGBA, 8, 1); return true;
    case ColorSpaceBW: output = ImageFormat(ColorSpaceBW, 1, 1); return true;
    default: return false;
    }
}

Status TIFFEncoder::doStart()
{
    Impl* e = m_impl.get();
    if (!e->scratch) {
        LogErrorLine("doStart", "The inner structure is not allocated in impl class");
        return StatusIOError;
    }
    InstallSilentTIFFHandlers();
    if (!e->output)
        return StatusIOError;
    e->tif = OpenTIFFStream(e->output.get(), "TIFFEncoder", "wb");
    if (e->tif == nullptr)
        return StatusIOError;
    TIFFSetField(e->tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    if (isMultiPage())
        return StatusOk;
    return doConfigurePage(getSourceImageInfo(), getDestImageInfo());
}

Status TIFFEncoder::doStartPage() { return doConfigurePage(getSourceImageInfo(), getDestImageInfo()); }

Status TIFFEncoder::doConfigurePage(const ImageInfo& source, const ImageInfo& dest)
{
    Impl* e = m_impl.get();
    const char* op = "doConfigurePage";
    const ColorSpace cs = dest.format.colorSpace;
    if (cs == ColorSpaceBW && source.format.colorSpace != ColorSpaceBW) {
        e->binarise = true;
        e->binariser.reset(new BWEncoder(e->scratch));
        if (e->binariser->setSourceImageInfo(source) != StatusOk) {
            LogErrorLine(op, "The inner structure BW encoder cannot set source image info");
            return StatusIOError;
        }
        if (e->binariser->start() != StatusOk) {
            LogErrorLine(op, "The inner structure BW encoder cannot be started");
            return StatusIOError;
        }
    } else {
        e->binarise = false;
        e->binariser.reset();
    }
    if (!e->scratch->flush() || !e->scratch->seek(SeekBegin, 0)) {
        LogErrorLine(op, "Cannot flush and change position in the IO stream");
        return StatusIOError;
    }
    uint16_t photometric, bits, samples;
    switch (cs) {
    case ColorSpaceGray: photometric = PHOTOMETRIC_MINISBLACK; bits = 8; samples = 1; break;
    case ColorSpaceGrayAlpha: photometric = PHOTOMETRIC_MINISBLACK; bits = 8; samples = 2; break;
    case ColorSpaceRGB: photometric = PHOTOMETRIC_RGB; bits = 8; samples = 3; break;
    case ColorSpaceRGBA: photometric = PHOTOMETRIC_RGB; bits = 8; samples = 4; break;
    case ColorSpaceBW: photometric = PHOTOMETRIC_MINISWHITE; bits = 1; samples = 1; break;
    default:
        LogDebugLine(op, "Color space is excessively not correct");
        return StatusLibraryMisuse;
    }
    TIFF* tif = e->tif;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, dest.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, dest.height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(dest.xResolution));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(dest.yResolution));
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, dest.height);
    const uint16_t tag = CompressionToTIFFTag(e->compression);
    if (tag == 0)
        return Refuse(std::string("The ") + CompressionToString(e->compression) + " is not supported");
    if (!Accepts(e->compression, cs))
        return Refuse(std::string("The ") + ColorSpaceToString(cs) + " and " + CompressionToString(e->compression) +
                      " is not compatible");
    TIFFSetField(tif, TIFFTAG_COMPRESSION, tag);
    e->nextRow = 0;
    e->pageConfigured = true;
    const tmsize_t rowBytes = e->codingBudget == 0 ? 0 : TIFFScanlineSize(tif);
    e->coder.reset(new TIFFRowCoder(tif, rowBytes > 0 ? uint32_t(rowBytes) : 0, e->codingBudget));
    return StatusOk;
}

Status TIFFEncoder::writeBinarised(const uint8_t* rows, uint32_t count)
{
    Impl* e = m_impl.get();
    const ImageInfo& source = getSourceImageInfo();
    const ImageInfo& dest = getDestImageInfo();
    const uint64_t sourceStride = source.rowStride();
    const uint32_t packed = uint32_t(dest.format.rowBytes(dest.width));
    if (sourceStride > MaxBufferBytes)
        return StatusNotSupported;
    e->row.resize(size_t(std::max<uint64_t>(sourceStride, packed)));
    for (uint32_t i = 0; i < count && e->nextRow < dest.height; ++i) {
        const Status status = e->binariser->writeScanlines(rows + i * sourceStride, 1);
        if (status != StatusOk)
            return status;
        uint32_t got = 0;
        if (!e->scratch->seek(SeekBegin, 0))
            return StatusIOError;
        if (!e->scratch->read(e->row.data(), packed, got) || got != packed)
            return StatusIOError;
        if (!e->scratch->seek(SeekBegin, 0))
            return StatusIOError;
        const Status written = e->coder->write(e->row.data(), e->nextRow);
        if (written != StatusOk)
            return written;
        ++e->nextRow;
    }
    return rowsWritten();
}

Status TIFFEncoder::writeDirect(const uint8_t* rows, uint32_t count)
{
    Impl* e = m_impl.get();
    const ImageFormatChanger& converter = rowConverter();
    if (!converter.hasConversion())
        return StatusBadFormat;
    const ImageInfo& source = getSourceImageInfo();
    const ImageInfo& dest = getDestImageInfo();
    const uint64_t sourceStride = source.rowStride();
    const uint64_t destStride = dest.rowStride();
    if (destStride > MaxBufferBytes)
        return StatusNotSupported;
    e->row.resize(size_t(destStride));
    // The library's 1-bit rows hold white as 1; the page says white is zero.
    const bool invert = dest.format.colorSpace == ColorSpaceBW;
    for (uint32_t i = 0; i < count && e->nextRow < dest.height; ++i) {
        converter.convert(rows + i * sourceStride, e->row.data(), dest.width, 1);
        if (invert)
            for (uint8_t& b : e->row)
                b = uint8_t(~b);
        const Status written = e->coder->write(e->row.data(), e->nextRow);
        if (written != StatusOk)
            return written;
        ++e->nextRow;
    }
    return rowsWritten();
}

Status TIFFEncoder::rowsWritten()
{
    // The page's last row waits for every row to be coded, so that a coding failure comes back
    // from the rows, not from the end of the page.
    Impl* e = m_impl.get();
    return e->nextRow == getDestImageInfo().height ? e->coder->drain() : StatusOk;
}

Status TIFFEncoder::doWriteScanlines(const uint8_t* rows, uint32_t count)
{
    return m_impl->binarise ? writeBinarised(rows, count) : writeDirect(rows, count);
}

Status TIFFEncoder::doFinishPage()
{
    Impl* e = m_impl.get();
    const Status coded = e->coder ? e->coder->drain() : StatusOk;
    e->coder.reset();
    if (coded != StatusOk)
        return coded;
    if (TIFFWriteDirectory(e->tif) != 1)
        return StatusUnknownError;
    e->pageConfigured = false;
    ++e->pagesWritten;
    return StatusOk;
}

Status TIFFEncoder::doFinish(bool abort)
{
    Impl* e = m_impl.get();
    if (e->tif == nullptr)
        return StatusOk;
    TIFF* tif = e->tif;
    e->tif = nullptr;
    // Rows that failed on the coding thread end the file as a failed write would have.
    const bool coded = abort || !e->coder || e->coder->drain() == StatusOk;
    e->coder.reset();
    if (abort || !coded) {
        TIFFCleanup(tif);
        return abort ? StatusOk : StatusIOError;
    }
    // Closing writes the last directory but reports nothing: flush first to learn the result.
    const bool flushed = TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return flushed ? StatusOk : StatusIOError;
}

} // namespace ZephImgLib
