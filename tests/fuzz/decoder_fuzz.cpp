// Each decoder of the probe table on hostile bytes: every page, every row in small bands,
// then a restarted read of a window of each row, in an output format that the last input
// byte picks. A JPEG file's rows decoded on several threads must be the rows of one thread,
// with the same status, its strip index made in parts the index of one pass, and a window's
// rows decoded in parts the rows of one thread.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "imglib/ImageDecoder.h"
#include "imglib/jpeg/JPEGGlue.h"
#include "imglib/jpeg/JPEGStripIndex.h"
#include "imglib/reader/DecoderProbe.h"

#include <csetjmp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tpcfuzz {

namespace {

using namespace ZephImgLib;

// Decode indexes this table with the last input byte modulo its nine entries, so a byte of 10
// picks entry 1, BGR. Reordering or adding entries changes which format a stored input exercises.
const ImageFormat kFormats[] = {
    ImageFormat(ColorSpaceRGB, 8, 4),   ImageFormat(ColorSpaceBGR, 8, 1),   ImageFormat(ColorSpaceGray, 8, 4),
    ImageFormat(ColorSpaceRGBA, 8, 1),  ImageFormat(ColorSpaceBGRA, 8, 4),  ImageFormat(ColorSpaceRGB, 16, 1),
    ImageFormat(ColorSpaceGray, 16, 2), ImageFormat(ColorSpaceGrayAlpha, 8, 1), ImageFormat(ColorSpaceBW, 1, 4),
};

// Reads rows [0, height) of the window [x, x + width) in bands of `band` rows.
void ReadRows(ImageDecoder& decoder, uint32_t x, uint32_t width, uint32_t band)
{
    if (decoder.startReadScanlines() != StatusOk)
        return;
    const ImageInfo& info = decoder.getDestImageInfo();
    const uint64_t stride = info.format.rowStride(width);
    // Each call asks for a full band even when fewer rows remain, so the decoder itself has to
    // stop at the last row. The buffer holds a whole band either way.
    std::vector<uint8_t> rows(size_t(stride * band));
    for (uint32_t y = 0; y < info.height;) {
        uint32_t done = 0;
        // A call that succeeds without delivering rows also ends the loop, as y would never
        // advance.
        if (decoder.readScanlines(rows.data(), band, x, width, done) != StatusOk || done == 0)
            return;
        y += done;
    }
}

// What ReadAll got from one decode: the status of the last step it reached, and the rows, which
// stay empty if it stopped before reading any.
struct AllRows {
    Status status = StatusOk;
    std::vector<uint8_t> rows;
};

AllRows ReadAll(const DecoderProbeEntry& entry, const uint8_t* data, size_t size, const ImageFormat& format,
                uint32_t band, bool severalThreads)
{
    AllRows out;
    SharedPtr<ImageDecoder> decoder = entry.make(InputStream(data, size));
    // A null decoder leaves the status at StatusOk with no rows, so the status alone does not
    // prove a full decode; WindowsInPartsMatch checks the size of rows too.
    if (!decoder || (out.status = decoder->init()) != StatusOk)
        return out;
    // Refused before the row buffer is allocated, which bounds its size.
    if (decoder->isInterlaced() || decoder->getSourceImageInfo().pixelCount() > kMaxDecodedPixels) {
        out.status = StatusNotSupported;
        return out;
    }
    if ((out.status = decoder->setDestImageFormat(format)) != StatusOk)
        return out;
    // Both runs get the same buffer limit, which leaves the thread setting as their only
    // difference.
    decoder->setBufferMaxSize(4 << 20);
    decoder->setRowsOnSeveralThreads(severalThreads);
    if ((out.status = decoder->startReadScanlines()) != StatusOk)
        return out;
    const ImageInfo& info = decoder->getDestImageInfo();
    const uint64_t stride = info.format.rowStride(info.width);
    // Rows a broken-off decode does not deliver keep these zeros, so two runs can be compared over
    // the full height.
    out.rows.assign(size_t(stride * info.height), 0);
    for (uint32_t y = 0; y < info.height;) {
        uint32_t done = 0;
        // Asking for no more than the rows left keeps the writes inside out.rows: with height 50
        // and band 23, full bands leave a last request of 4.
        out.status = decoder->readScanlines(out.rows.data() + size_t(stride * y), std::min(band, info.height - y), 0,
                                            info.width, done);
        if (out.status != StatusOk || done == 0)
            break;
        y += done;
    }
    return out;
}

// The header of a JPEG file up to its first scan, and where the scan's data starts.
bool ReadJpegHeader(IOStream& in, jpeg_decompress_struct& cinfo, JPEGErrorMgr& err, uint64_t& entropyStart)
{
    // A libjpeg error jumps back here and becomes a plain false. The function keeps only plain
    // locals, since longjmp runs no destructors.
    if (setjmp(err.jump))
        return false;
    jpeg_read_header(&cinfo, TRUE);
    uint64_t at = 0;
    // The source reads ahead of the parser, so the scan starts at the stream position less the
    // unread bytes: at 4096 with 3500 unread, it starts at 596. The test keeps the unsigned
    // subtraction from wrapping.
    if (!in.tell(at) || at < cinfo.src->bytes_in_buffer)
        return false;
    entropyStart = at - cinfo.src->bytes_in_buffer;
    return true;
}

// The strip index made by a pass in parts must be the one pass's: both refused, or strips of
// the same bytes.
void IndexInPartsMatches(const uint8_t* data, size_t size)
{
    SharedPtr<IOStream> in = InputStream(data, size);
    jpeg_decompress_struct cinfo{};
    JPEGErrorMgr err;
    // libjpeg reports errors through cinfo.err even while creating the object, so the error
    // manager must be set first.
    SetJPEGErrorMgr(reinterpret_cast<j_common_ptr>(&cinfo), err);
    jpeg_create_decompress(&cinfo);
    SetJPEGSource(&cinfo, in.get());
    uint64_t start = 0;
    if (ReadJpegHeader(*in, cinfo, err, start) && uint64_t(cinfo.image_width) * cinfo.image_height <= kMaxDecodedPixels) {
        // The two builds differ only in the last argument, 1 against 3 parts.
        const std::unique_ptr<JPEGStripIndex> one = JPEGStripIndex::build(*in, cinfo, start, 1 << 20, 1);
        const std::unique_ptr<JPEGStripIndex> parts = JPEGStripIndex::build(*in, cinfo, start, 1 << 20, 3);
        if (bool(one) != bool(parts))
            __builtin_trap();
        const uint32_t width = cinfo.image_width;
        // Compares strips 8 columns wide at x = 0, 24 and 48, as far as they fit: a width of 30
        // allows just x = 0. When both builds refused, one is null and the loop is skipped.
        for (uint32_t x = 0; one && x + 8 <= width && x < 64; x += 24) {
            std::vector<uint8_t> a, b;
            uint32_t firstA = 0, firstB = 0;
            const bool madeA = one->makeStrip(*in, x, 8, a, firstA);
            const bool madeB = parts->makeStrip(*in, x, 8, b, firstB);
            if (madeA != madeB || a != b || firstA != firstB)
                __builtin_trap();
        }
    }
    // Reached after a failed header read too, so libjpeg's memory is released on either path.
    jpeg_destroy_decompress(&cinfo);
}

// A window's rows decoded in parts are the whole decode's, where they come at all.
void WindowsInPartsMatch(const DecoderProbeEntry& entry, const uint8_t* data, size_t size, const ImageFormat& format,
                         const AllRows& one)
{
    SharedPtr<ImageDecoder> decoder = entry.make(InputStream(data, size));
    if (!decoder || decoder->init() != StatusOk || decoder->isInterlaced() ||
        decoder->setDestImageFormat(format) != StatusOk)
        return;
    const ImageInfo info = decoder->getDestImageInfo();
    const uint32_t p = info.format.bytesPerPixel();
    // The comparison below finds column x by whole bytes, which a format with 0 bytes per pixel
    // cannot offer.
    if (p == 0 || info.pixelCount() > kMaxDecodedPixels || info.width < 2 || info.height == 0)
        return;
    decoder->setBufferMaxSize(4 << 20);
    const uint64_t stride = info.format.rowStride(info.width);
    struct Window { uint32_t x, width, firstRow, rowCount; };
    // For a 100 x 30 image these are columns 20 to 35 over all rows, and column 50 alone over rows
    // 10 to 29.
    const Window windows[] = {{info.width / 5, std::max(info.width / 6, 1u), 0, info.height},
                              {info.width / 2, 1, info.height / 3, info.height - info.height / 3}};
    for (const Window& w : windows) {
        const uint64_t windowStride = info.format.rowStride(w.width);
        std::vector<uint8_t> rows(size_t(windowStride * w.rowCount));
        const Status status =
            decoder->readWindowInParts(w.firstRow, w.rowCount, w.x, w.width, [&](const uint8_t* from, uint32_t first, uint32_t count) {
                // The row number passed in counts from the window's first row, not the image's.
                std::memcpy(&rows[size_t(windowStride * first)], from, size_t(windowStride * count));
            });
        // Refusing or failing a window is allowed; only rows reported as good are checked.
        if (status != StatusOk)
            continue;
        // A window that succeeds where the whole decode failed or came up short is a mismatch in
        // itself.
        if (one.status != StatusOk || one.rows.size() != size_t(stride * info.height))
            __builtin_trap();
        // Only pixel bytes are compared, not row padding. With 3 bytes per pixel, column 20 starts
        // at byte 60 of the full row.
        for (uint32_t y = 0; y < w.rowCount; ++y)
            if (std::memcmp(&rows[size_t(windowStride * y)], &one.rows[size_t(stride * (w.firstRow + y) + uint64_t(w.x) * p)],
                            size_t(w.width) * p) != 0)
                __builtin_trap();
    }
}

int Decode(const char* name, const uint8_t* data, size_t size)
{
    size_t count = 0;
    const DecoderProbeEntry* table = GetDecoderProbeTable(count);
    const DecoderProbeEntry* entry = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            entry = &table[i];
    // A name absent from the probe table traps, since the target would otherwise pass while
    // testing nothing.
    if (entry == nullptr)
        __builtin_trap();
    // The byte that picks the format and band sizes stays part of the data the decoder reads.
    const uint8_t pick = size ? data[size - 1] : 0;
    const ImageFormat& format = kFormats[pick % (sizeof kFormats / sizeof kFormats[0])];

    SharedPtr<ImageDecoder> decoder = entry->make(InputStream(data, size));
    if (!decoder || decoder->init() != StatusOk)
        return 0;
    const uint16_t pages = decoder->getNumberOfPages();
    // The page count comes from the input, so four pages at most are read to bound the run time.
    for (uint16_t page = 0; page < pages && page < 4; ++page) {
        if (page > 0 && decoder->setPageNumber(page) != StatusOk)
            break;
        const ImageInfo source = decoder->getSourceImageInfo();
        if (source.pixelCount() > kMaxDecodedPixels || source.width == 0)
            continue;
        // The format is set only in StateInitialized; if the picked one is refused, 8-bit RGB is
        // tried instead.
        if (decoder->getState() == ImageDecoder::StateInitialized &&
            decoder->setDestImageFormat(format) != StatusOk)
            (void)decoder->setDestImageFormat(ImageFormat(ColorSpaceRGB, 8, 4));
        if (decoder->isInterlaced())
            (void)decoder->setInterleavedTmpStream(ScratchStream());
        if (!decoder->canReadScanlines())
            continue;
        const uint32_t width = decoder->getDestImageInfo().width;
        ReadRows(*decoder, 0, width, 1 + pick % 7);
        // The restarted read takes a middle window: for width 100, 42 columns from column 33.
        ReadRows(*decoder, width / 3, width - width / 3 - width / 4, 16);
    }
    decoder->finish();
    if (std::strcmp(name, "JPEG") == 0) {
        const uint32_t band = 1 + pick % 23;
        const AllRows one = ReadAll(*entry, data, size, format, band, false);
        const AllRows several = ReadAll(*entry, data, size, format, band, true);
        // Broken files count too: both runs must stop with the same status and leave the same
        // bytes.
        if (one.status != several.status || one.rows != several.rows)
            __builtin_trap();
        IndexInPartsMatches(data, size);
        WindowsInPartsMatch(*entry, data, size, format, one);
    }
    return 0;
}

}  // namespace

// The names must match the probe table's exactly, case included.
int JpegDecoder(const uint8_t* data, size_t size) { return Decode("JPEG", data, size); }
int PngDecoder(const uint8_t* data, size_t size) { return Decode("PNG", data, size); }
int GifDecoder(const uint8_t* data, size_t size) { return Decode("GIF", data, size); }
int BmpDecoder(const uint8_t* data, size_t size) { return Decode("BMP", data, size); }
int TiffDecoder(const uint8_t* data, size_t size) { return Decode("TIFF", data, size); }

}  // namespace tpcfuzz
