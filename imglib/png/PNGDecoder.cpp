// PNG decoding row by row over libpng; interlaced images are combined pass by pass in the
// scratch stream and converted there to the output format.
#include "imglib/png/PNGDecoder.h"

#include "imglib/DecoderRestart.h"
#include "imglib/Log.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ZephImgLib {

struct PNGDecoder::Impl {
    SharedPtr<IOStream> input;
    PNGError err;
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t rowsRead = 0;
    std::vector<uint8_t> row;
    std::vector<uint8_t> outRow;
    ImageFormat decodeFormat;
    int passes = 1;
};

namespace {

constexpr uint64_t kDeflateMaxRatio = 1032;

// The transformations asked of libpng at the start of decoding.
struct PNGPlan {
    bool paletteToRgb = false, trnsToAlpha = false, expandGray = false, expand16 = false, strip16 = false;
    bool swap16 = false, stripAlpha = false, addAlpha = false, grayToRgb = false, rgbToGray = false, bgr = false;
    int background = 0;  // 0 none, 1 the file's background colour, 2 white
    png_color_16 fileBackground{};
    bool gamma = false;
    png_fixed_point fileGamma = 0;
    bool interlace = false;
};

void ErrorFunc(png_structp png, png_const_charp message)
{
    LogDebugLine("PNGErrorFunc", message ? message : "");
    PNGError* err = static_cast<PNGError*>(png_get_error_ptr(png));
    longjmp(err->jump, 1);
}

void WarningFunc(png_structp, png_const_charp message) { LogTraceLine("PNGWarningFunc", message ? message : ""); }

void ReadFunc(png_structp png, png_bytep data, png_size_t length)
{
    IOStream* stream = static_cast<IOStream*>(png_get_io_ptr(png));
    while (length > 0) {
        const uint32_t chunk = uint32_t(std::min<png_size_t>(length, UINT32_MAX));
        uint32_t got = 0;
        if (!stream->read(data, chunk, got))
            PNGThrow(png, StatusIOError, "Error reading stream");
        if (got < chunk)
            PNGThrow(png, StatusBadFormat, "Premature end of stream");
        data += got;
        length -= got;
    }
}

bool HasAlpha(ColorSpace cs)
{
    return cs == ColorSpaceGrayAlpha || cs == ColorSpaceRGBA || cs == ColorSpaceBGRA;
}
bool IsGray(ColorSpace cs) { return cs == ColorSpaceGray || cs == ColorSpaceGrayAlpha; }
bool IsColour(ColorSpace cs)
{
    return cs == ColorSpaceRGB || cs == ColorSpaceBGR || cs == ColorSpaceRGBA || cs == ColorSpaceBGRA;
}
ColorSpace WithAlpha(ColorSpace cs)
{
    switch (cs) {
    case ColorSpaceGray: return ColorSpaceGrayAlpha;
    case ColorSpaceRGB: return ColorSpaceRGBA;
    case ColorSpaceBGR: return ColorSpaceBGRA;
    default: return cs;
    }
}
ColorSpace WithoutAlpha(ColorSpace cs)
{
    switch (cs) {
    case ColorSpaceGrayAlpha: return ColorSpaceGray;
    case ColorSpaceRGBA: return ColorSpaceRGB;
    case ColorSpaceBGRA: return ColorSpaceBGR;
    default: return cs;
    }
}

// The calls into libpng below run under their own jump point and hold no object with a
// destructor, so the error handler's longjmp skips nothing. Each answers 0 or 1 (error).

int CreateAndReadInfo(PNGDecoder::Impl* d)
{
    d->err.status = StatusUnknownError;
    if (setjmp(d->err.jump))
        return 1;
    d->png = PNGCreateReadStruct(d->err);
    if (!d->png)
        return 1;
    d->info = png_create_info_struct(d->png);
    if (!d->info)
        return 1;
    SetPNGSource(d->png, d->input.get());
    // The library's own pixel cap decides which sizes are too large.
    png_set_user_limits(d->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // libpng only warns about an ancillary chunk over its size limit and then allocates what
    // the chunk claims. The chunks no pixel depends on are skipped as they stream past.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0pCAL\0sCAL\0";
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
    png_read_info(d->png, d->info);
    return 0;
}

int ApplyPlan(PNGDecoder::Impl* d, const PNGPlan& p)
{
    d->err.status = StatusUnknownError;
    if (setjmp(d->err.jump))
        return 1;
    png_structp png = d->png;
    if (p.paletteToRgb)
        png_set_palette_to_rgb(png);
    if (p.trnsToAlpha)
        png_set_tRNS_to_alpha(png);
    if (p.expandGray)
        png_set_expand_gray_1_2_4_to_8(png);
    if (p.expand16)
        png_set_expand_16(png);
    if (p.strip16)
        png_set_strip_16(png);
    if (p.swap16)
        png_set_swap(png);
    if (p.stripAlpha)
        png_set_strip_alpha(png);
    if (p.addAlpha)
        png_set_add_alpha(png, 0, PNG_FILLER_AFTER);
    if (p.grayToRgb)
        png_set_gray_to_rgb(png);
    if (p.rgbToGray)
        png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, -1, -1);
    if (p.bgr)
        png_set_bgr(png);
    if (p.background == 1) {
        png_set_background_fixed(png, &p.fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, PNG_FP_1);
    } else if (p.background == 2) {
        // White at the file's depth; a palette's is given in the expanded 8-bit colours, as
        // libpng would otherwise take the colour of palette entry 0.
        const int type = png_get_color_type(png, d->info);
        const int depth = png_get_bit_depth(png, d->info);
        const bool palette = type == PNG_COLOR_TYPE_PALETTE;
        png_color_16 white{};
        white.red = white.green = white.blue = white.gray =
            png_uint_16(palette ? 0xFF : depth == 16 ? 0xFFFF : (1u << depth) - 1);
        png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, palette ? 0 : 1, 220000);
    }
    if (p.gamma)
        png_set_gamma_fixed(png, 220000, p.fileGamma);
    d->passes = p.interlace ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, d->info);
    return 0;
}

int ReadRow(PNGDecoder::Impl* d, png_bytep row)
{
    d->err.status = StatusUnknownError;
    if (setjmp(d->err.jump))
        return 1;
    png_read_row(d->png, row, nullptr);
    return 0;
}

void DestroyReader(PNGDecoder::Impl* d)
{
    if (!d->png)
        return;
    if (setjmp(d->err.jump)) {
        d->png = nullptr;
        d->info = nullptr;
        return;
    }
    png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
    d->png = nullptr;
    d->info = nullptr;
}

} // namespace

png_structp PNGCreateReadStruct(PNGError& error)
{
    return png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, ErrorFunc, WarningFunc);
}

void PNGThrow(png_structp png, Status status, const char* message)
{
    static_cast<PNGError*>(png_get_error_ptr(png))->status = status;
    png_error(png, message);
}

void SetPNGSource(png_structp png, IOStream* stream) { png_set_read_fn(png, stream, ReadFunc); }

bool PNGGetImageInfo(png_structp png, png_infop info, bool adjusted, ImageInfo& out, bool& interlaced)
{
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, method = 0;
    if (!png_get_IHDR(png, info, &width, &height, &depth, &type, &method, nullptr, nullptr))
        return false;
    ColorSpace cs;
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: cs = ColorSpaceGray; break;
    case PNG_COLOR_TYPE_RGB: cs = ColorSpaceRGB; break;
    case PNG_COLOR_TYPE_PALETTE:
        if (adjusted) {
            LogErrorLine("PNGGetImageInfo", "color_type " + std::to_string(type) + " is unexpected in adjusted IHDR");
            return false;
        }
        cs = ColorSpaceRGB;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: cs = ColorSpaceGrayAlpha; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: cs = ColorSpaceRGBA; break;
    default:
        LogWarnLine("PNGGetImageInfo", "color_type " + std::to_string(type) + " not supported");
        return false;
    }
    const bool lowDepthAllowed = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE;
    if (depth < 8 && !lowDepthAllowed) {
        LogWarnLine("PNGGetImageInfo", "bit_depth/color_type " + std::to_string(depth) + "/" + std::to_string(type) +
                                           " not supported");
        return false;
    }
    if (depth > 8 && depth != 16) {
        LogWarnLine("PNGGetImageInfo", "bit_depth " + std::to_string(depth) + " not supported");
        return false;
    }
    if (method != PNG_INTERLACE_NONE && method != PNG_INTERLACE_ADAM7) {
        LogWarnLine("PNGGetImageInfo", "interlace_type " + std::to_string(method) + " not supported");
        return false;
    }
    out = ImageInfo();
    out.format = ImageFormat(cs, depth == 16 ? 16 : 8, 1);
    out.width = width;
    out.height = height;
    const float xppm = float(png_get_x_pixels_per_meter(png, info));
    const float yppm = float(png_get_y_pixels_per_meter(png, info));
    out.xResolution = uint32_t(std::fma(double(xppm), 0.0254, 0.5));
    out.yResolution = uint32_t(std::fma(double(yppm), 0.0254, 0.5));
    interlaced = method == PNG_INTERLACE_ADAM7;
    return true;
}

PNGDecoder::PNGDecoder(const SharedPtr<IOStream>& input) : m_impl(new Impl)
{
    m_impl->input = input;
}

PNGDecoder::~PNGDecoder()
{
    doFinish();
    m_impl->input = SharedPtr<IOStream>();
}

Status PNGDecoder::initInto(ImageInfo& info, bool& interlaced)
{
    Impl* d = m_impl.get();
    DestroyReader(d);
    if (!d->input)
        return StatusLibraryMisuse;
    if (CreateAndReadInfo(d) != 0)
        return d->err.status;
    if (!d->info)
        return StatusUnknownError;
    if (!PNGGetImageInfo(d->png, d->info, false, info, interlaced))
        return StatusNotSupported;
    return StatusOk;
}

Status PNGDecoder::doInit(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced, bool& wholeImage,
                          std::string& mimeType)
{
    mimeType = "image/png";
    const Status status = initInto(info, interlaced);
    if (status != StatusOk)
        return status;
    nativeFormat = info.format;
    wholeImage = interlaced;
    return StatusOk;
}

bool PNGDecoder::doSetDestImageFormat(const ImageFormat& format) { return format.colorSpace != ColorSpaceIndexed; }

void PNGDecoder::doFinish()
{
    DestroyReader(m_impl.get());
    m_impl->row = std::vector<uint8_t>();
    m_impl->outRow = std::vector<uint8_t>();
}

Status PNGDecoder::startDecoder()
{
    Impl* d = m_impl.get();
    if (!d->png || !d->info)
        return StatusLibraryMisuse;
    const ImageInfo& source = getSourceImageInfo();
    const ImageFormat& out = getDestImageInfo().format;
    const int type = png_get_color_type(d->png, d->info);
    const int depth = png_get_bit_depth(d->png, d->info);
    ColorSpace cs = source.format.colorSpace;
    uint32_t bits = source.format.bitsPerChannel;
    PNGPlan p;

    if (type == PNG_COLOR_TYPE_PALETTE)
        p.paletteToRgb = true;
    if (png_get_valid(d->png, d->info, PNG_INFO_tRNS) && HasAlpha(out.colorSpace)) {
        p.trnsToAlpha = true;
        cs = WithAlpha(cs);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        p.expandGray = true;
    // RGB files read with added alpha at 16 bits: the row converter widens the samples.
    const bool widenLater = depth <= 8 && out.bitsPerChannel == 16 &&
                            (source.format.colorSpace == ColorSpaceRGB || source.format.colorSpace == ColorSpaceBGR) &&
                            (out.colorSpace == ColorSpaceRGBA || out.colorSpace == ColorSpaceBGRA);
    if (depth <= 8 && out.bitsPerChannel == 16 && !widenLater) {
        p.expand16 = true;
        bits = 16;
    } else if (depth == 16 && out.bitsPerChannel == 8) {
        p.strip16 = true;
        bits = 8;
    }
    p.swap16 = bits == 16;
    if (HasAlpha(cs) && !HasAlpha(out.colorSpace)) {
        p.stripAlpha = true;
        cs = WithoutAlpha(cs);
    } else if (!HasAlpha(cs) && HasAlpha(out.colorSpace)) {
        p.addAlpha = true;
        cs = WithAlpha(cs);
    }
    // Gray from a palette comes from the row converter, with the library's weights.
    const bool paletteGray = type == PNG_COLOR_TYPE_PALETTE && IsGray(out.colorSpace);
    if (IsGray(cs) && IsColour(out.colorSpace)) {
        p.grayToRgb = true;
        cs = HasAlpha(cs) ? ColorSpaceRGBA : ColorSpaceRGB;
    } else if (IsColour(cs) && IsGray(out.colorSpace) && !paletteGray) {
        p.rgbToGray = true;
        cs = HasAlpha(cs) ? ColorSpaceGrayAlpha : ColorSpaceGray;
    }
    if (out.colorSpace == ColorSpaceBGR || out.colorSpace == ColorSpaceBGRA) {
        p.bgr = true;
        cs = cs == ColorSpaceRGB ? ColorSpaceBGR : cs == ColorSpaceRGBA ? ColorSpaceBGRA : cs;
    }
    const bool spaceMatches = cs == out.colorSpace || (paletteGray && HasAlpha(cs) == HasAlpha(out.colorSpace));
    const bool bitsMatch = bits == out.bitsPerChannel || widenLater;
    if (!spaceMatches || !bitsMatch) {
        LogErrorLine("startDecoder",
                     "PNG library is able to handle all image format conversions by itself, internal logic error");
        return StatusUnknownError;
    }
    // Composite onto a background only where no alpha is delivered: with alpha asked for,
    // libpng's compositing would strip the channel.
    png_color_16p fileBackground = nullptr;
    if (!HasAlpha(cs)) {
        if (png_get_bKGD(d->png, d->info, &fileBackground) && fileBackground) {
            p.background = 1;
            p.fileBackground = *fileBackground;
        } else {
            p.background = 2;
        }
    }
    p.gamma = png_get_gAMA_fixed(d->png, d->info, &p.fileGamma) != 0;
    p.interlace = isInterlaced();
    d->decodeFormat = ImageFormat(cs, bits, source.format.rowAlignment);
    // libpng sizes and clears its row buffers from these rows when the plan is applied, so
    // they are checked first: the file's own row, the row libpng delivers and ours.
    const uint64_t fileBits = uint64_t(png_get_channels(d->png, d->info)) * uint64_t(depth);
    const uint64_t fileRow = (uint64_t(source.width) * fileBits + 7) / 8;
    const uint64_t stride = d->decodeFormat.rowStride(source.width);
    const uint64_t widest = std::max({fileRow, stride, destStride(source.width)});
    if (widest > MaxBufferBytes) {
        LogErrorLine("startDecoder",
                     "row of " + std::to_string(widest) + " bytes over the limit " + std::to_string(MaxBufferBytes));
        return StatusNotSupported;
    }
    // Deflate expands data at most 1032 times: a file whose remaining bytes cannot hold even
    // its first row claims a size it does not have, and is refused before libpng sizes rows.
    uint64_t at = 0, end = 0;
    if (d->input && d->input->tell(at) && d->input->size(end) && end >= at) {
        const uint64_t firstWidth = p.interlace ? (uint64_t(source.width) + 7) / 8 : uint64_t(source.width);
        const uint64_t firstRow = (firstWidth * fileBits + 7) / 8 + 1;
        if (firstRow > (end - at) * kDeflateMaxRatio) {
            LogErrorLine("startDecoder", "first row of " + std::to_string(firstRow) + " bytes cannot come from the " +
                                             std::to_string(end - at) + " bytes left in the file (at most " +
                                             std::to_string(kDeflateMaxRatio) + " times as many)");
            return StatusBadFormat;
        }
    }
    if (ApplyPlan(d, p) != 0)
        return d->err.status;

    ImageInfo adjusted;
    bool interlaced = false;
    if (!PNGGetImageInfo(d->png, d->info, true, adjusted, interlaced)) {
        LogErrorLine("startDecoder", "Bad IHDR adjust, internal logic error");
        return StatusUnknownError;
    }
    const uint32_t bpp = uint32_t(png_get_channels(d->png, d->info)) * png_get_bit_depth(d->png, d->info) / 8;
    if (bpp != d->decodeFormat.bytesPerPixel()) {
        LogErrorLine("startDecoder", "PNG reported unexpected bpp, internal error");
        return StatusUnknownError;
    }
    if (png_get_rowbytes(d->png, d->info) != stride) {
        LogErrorLine("startDecoder", "PNG reported unexpected row size, internal error");
        return StatusUnknownError;
    }
    d->rowsRead = 0;
    d->row.assign(size_t(stride), 0);
    setRowConverterSource(d->decodeFormat);
    return StatusOk;
}

Status PNGDecoder::resetDecoder()
{
    doFinish();
    return RestartFromTop(
        m_impl->input.get(), getSourceImageInfo(),
        [this](ImageInfo& info) {
            bool interlaced = false;
            return initInto(info, interlaced);
        },
        [this] { return startDecoder(); });
}

Status PNGDecoder::doReadScanlines(uint8_t* destination, uint32_t n, uint32_t x, uint32_t width, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    const uint32_t height = getSourceImageInfo().height;
    const uint32_t k = std::min(n, height - std::min(d->rowsRead, height));
    const size_t offset = size_t(x) * d->decodeFormat.bytesPerPixel();
    const size_t outStride = size_t(destStride(width));
    for (uint32_t i = 0; i < k; ++i) {
        if (ReadRow(d, d->row.data()) != 0)
            return d->err.status;
        rowConverter().convert(d->row.data() + offset, destination + size_t(i) * outStride, width, 1);
        ++d->rowsRead;
        done = i + 1;
    }
    return StatusOk;
}

Status PNGDecoder::doPassScanlines(uint32_t n, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    const uint32_t height = getSourceImageInfo().height;
    const uint32_t k = std::min(n, height - std::min(d->rowsRead, height));
    for (uint32_t i = 0; i < k; ++i) {
        if (ReadRow(d, d->row.data()) != 0)
            return d->err.status;
        ++d->rowsRead;
        done = i + 1;
    }
    return StatusOk;
}

Status PNGDecoder::doGetInterleavedImage(const SharedPtr<IOStream>& stream)
{
    Impl* d = m_impl.get();
    if (!stream)
        return StatusLibraryMisuse;
    Status status = d->png ? startDecoder() : resetDecoder();
    if (status != StatusOk)
        return status;
    const uint32_t width = getSourceImageInfo().width;
    const uint32_t height = getSourceImageInfo().height;
    const uint64_t decodeStride = d->decodeFormat.rowStride(width);
    const uint64_t outStride = destStride(width);
    if (decodeStride > outStride) {
        LogErrorLine("doGetInterleavedImage",
                     "Trying to get interleaved image with shrinking image format conversion, internal error");
        return StatusUnknownError;
    }
    if (d->passes < 3)
        return StatusUnknownError;
    // Every row takes M bytes in the stream until the last pass converts it in place.
    const uint64_t M = std::max(outStride, decodeStride);
    const uint32_t bandRows = GetBufferNumScanlines(getBufferMaxSize(), uint32_t(M), height);
    const uint64_t bandBytes = uint64_t(bandRows) * M;
    if (bandBytes > MaxBufferBytes || bandBytes > UINT32_MAX)
        return StatusNotSupported;
    std::vector<uint8_t> band(size_t(bandBytes), 0);
    d->outRow.assign(size_t(outStride), 0);
    IOStream& s = *stream;

    if (!s.seek(SeekBegin, 0))
        return StatusIOError;
    for (uint32_t y = 0; y < height; ++y) {
        if (ReadRow(d, band.data()) != 0)
            return d->err.status;
        if (!s.write(band.data(), uint32_t(M)))
            return StatusIOError;
    }
    for (int pass = 1; pass < d->passes; ++pass) {
        const bool last = pass == d->passes - 1;
        if (!s.seek(SeekBegin, 0))
            return StatusIOError;
        uint64_t readPos = 0, writePos = 0;
        for (uint32_t y = 0; y < height; y += bandRows) {
            const uint32_t rows = std::min(bandRows, height - y);
            const uint32_t bytes = uint32_t(rows * M);
            if (last && !s.seek(SeekBegin, int64_t(readPos)))
                return StatusIOError;
            uint32_t got = 0;
            if (!s.read(band.data(), bytes, got))
                return StatusIOError;
            if (got < bytes)
                return StatusUnknownError;
            readPos += bytes;
            if (!last) {
                for (uint32_t r = 0; r < rows; ++r)
                    if (ReadRow(d, band.data() + size_t(r) * M) != 0)
                        return d->err.status;
                if (!s.seek(SeekCurrent, -int64_t(bytes)) || !s.write(band.data(), bytes) || !s.flush())
                    return StatusIOError;
                continue;
            }
            if (!s.seek(SeekBegin, int64_t(writePos)))
                return StatusIOError;
            for (uint32_t r = 0; r < rows; ++r) {
                uint8_t* row = band.data() + size_t(r) * M;
                if (ReadRow(d, row) != 0)
                    return d->err.status;
                rowConverter().convert(row, d->outRow.data(), width, 1);
                if (!s.write(d->outRow.data(), uint32_t(outStride)))
                    return StatusIOError;
            }
            if (!s.flush())
                return StatusIOError;
            writePos += uint64_t(rows) * outStride;
        }
    }
    if (!s.seek(SeekBegin, 0))
        return StatusIOError;
    doFinish();
    return StatusOk;
}

} // namespace ZephImgLib
