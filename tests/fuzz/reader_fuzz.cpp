// The image reader on hostile bytes: it probes the decoders itself, then crops, scales with
// either scaler and rotates, through a scratch stream or by rereading the input, with the
// decoder held to a small buffer. A turned JPEG read again for every strip, or from column
// windows decoded on several threads, must give the scratch path's rows.
//
// Set-up bytes: 0 rotation (bits 0-1), scaler (bit 2), policy (bit 3), operation order
// (bits 4-5), output format (bits 6-7); 1-4 crop x, y, width, height in 1/64 of the image
// (width or height 0: to the edge); 5-6 output width and height in units of 4 pixels (0: no
// scaling); 7 decoder buffer in KiB (0: the reader's default).
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "imglib/reader/ImageReader.h"
#include "imglib/transform/AdaptiveScaler.h"
#include "imglib/transform/BilinearScaler.h"

#include <algorithm>
#include <vector>

namespace tpcfuzz {

namespace {

using namespace ZephImgLib;

constexpr size_t kSetupBytes = 8;
constexpr uint64_t kMaxOutputPixels = uint64_t(1) << 20;

const ImageFormat kFormats[] = {ImageFormat(ColorSpaceRGB, 8, 4), ImageFormat(ColorSpaceGray, 8, 1),
                                ImageFormat(ColorSpaceBGR, 8, 4), ImageFormat(ColorSpaceRGBA, 8, 1)};

uint32_t Part(uint32_t whole, uint8_t sixtyFourths) { return uint32_t(uint64_t(whole) * sixtyFourths / 64); }

// Runs the pipeline the set-up bytes describe, with the policy given (and the decoder's buffer
// too small for column windows, where noWindows); every output row is kept in rows, and windows
// tells whether turned rows came from column windows. True when the image was read to its last
// row.
bool ReadThrough(const uint8_t* data, size_t size, bool scratch, bool noWindows, std::vector<uint8_t>& rows,
                 bool& jpeg, bool& windows)
{
    const uint8_t* s = data;
    ImageReader reader(InputStream(data + kSetupBytes, size - kSetupBytes));
    if (reader.init() != StatusOk)
        return false;
    jpeg = reader.getMimeType() == "image/jpeg";
    const ImageInfo source = reader.getSourceImageInfo();
    if (source.pixelCount() > kMaxDecodedPixels)
        return false;
    if (noWindows)
        (void)reader.setDecoderBufferMaxSize(4096);
    else if (s[7] != 0)
        (void)reader.setDecoderBufferMaxSize(uint32_t(s[7]) * 1024);
    if (s[0] & 4)
        (void)reader.setScaler(SharedPtr<Scaler>(SharedPtr<AdaptiveScaler>(new AdaptiveScaler)));
    else
        (void)reader.setScaler(SharedPtr<Scaler>(SharedPtr<BilinearScaler>(new BilinearScaler)));
    if (reader.isInterleaved())
        (void)reader.setInterleavedTmpStream(ScratchStream());
    if (reader.setImageTransformationPolicy(scratch ? ImageReader::TemporaryStream : ImageReader::RereadInput,
                                            scratch ? ScratchStream() : SharedPtr<IOStream>()) != StatusOk)
        return false;
    (void)reader.setDestImageFormat(kFormats[s[0] >> 6]);
    Window crop;
    crop.x = Part(source.width, s[1]);
    crop.y = Part(source.height, s[2]);
    crop.width = s[3] ? Part(source.width, s[3]) + 1 : source.width;
    crop.height = s[4] ? Part(source.height, s[4]) + 1 : source.height;
    (void)reader.setImageCrop(crop);
    (void)reader.setRotation(90u * (s[0] & 3));
    if (s[5] != 0 && s[6] != 0)
        (void)reader.setScale(uint32_t(s[5]) * 4, uint32_t(s[6]) * 4);
    (void)reader.setPipelineOpOrder((s[0] >> 4) & 3);
    if (!reader.canReadScanlines() || reader.startReadScanlines() != StatusOk)
        return false;
    windows = reader.turnsFromWindows();
    if (noWindows && windows)
        __builtin_trap();
    const ImageInfo out = reader.getDestImageInfo();
    if (out.pixelCount() > kMaxOutputPixels)
        return false;
    const uint32_t band = 1 + s[2] % 13;
    const size_t stride = size_t(out.rowStride());
    rows.assign(stride * out.height, 0);
    uint32_t y = 0;
    while (y < out.height) {
        uint32_t done = 0;
        if (reader.readScanlines(rows.data() + y * stride, std::min(band, out.height - y), done) != StatusOk ||
            done == 0)
            break;
        y += done;
    }
    reader.finish();
    return y == out.height;
}

}  // namespace

int ReaderPipeline(const uint8_t* data, size_t size)
{
    if (size < kSetupBytes)
        return 0;
    const bool scratch = (data[0] & 8) != 0;
    std::vector<uint8_t> rows;
    bool jpeg = false;
    bool windows = false;
    const bool whole = ReadThrough(data, size, scratch, false, rows, jpeg, windows);
    // A turned JPEG read again for every strip, or from windows decoded on several threads,
    // gives the rows of the scratch path, when every way turns first and reads the whole image.
    if (whole && jpeg && (data[0] & 1) != 0 && ((data[0] >> 4) & 3) == ImageReader::RotateThenScale) {
        std::vector<uint8_t> other;
        bool otherWindows = false;
        if (!scratch && ReadThrough(data, size, true, false, other, jpeg, otherWindows) && other != rows)
            __builtin_trap();
        if (scratch && windows && ReadThrough(data, size, true, true, other, jpeg, otherWindows) && other != rows)
            __builtin_trap();
    }
    return 0;
}

}  // namespace tpcfuzz
