// An end marker at the end of the file settles it; any other file is decoded by the JPEG
// decoder, whose own check tells data that runs out before the last row.
#include "imglib/jpeg/JpegCompleteness.h"

#include "imglib/jpeg/JPEGDecoder.h"

#include <algorithm>

namespace ZephImgLib {

namespace {

constexpr uint32_t kTailBytes = 4096;

// Inside entropy-coded data a 0xFF byte is followed by a zero or a marker, so a file whose
// last bytes other than zero padding are FF D9 ends with an end marker: no scan can run past
// the file's end.
bool EndsWithEndMarker(IOStream& input)
{
    uint64_t size = 0;
    if (!input.size(size) || size < 4)
        return false;
    const uint32_t tail = uint32_t(std::min<uint64_t>(size, kTailBytes));
    uint8_t bytes[kTailBytes];
    uint32_t got = 0;
    if (!input.seek(SeekBegin, int64_t(size - tail)) || !input.read(bytes, tail, got) || got != tail)
        return false;
    uint32_t end = tail;
    while (end > 0 && bytes[end - 1] == 0)
        --end;
    return end >= 2 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9;
}

} // namespace

Status CheckJPEGDataComplete(const SharedPtr<IOStream>& input, const SharedPtr<IOStream>& scratch,
                             uint32_t bufferMaxSize)
{
    if (!input || !input->isSeekable())
        return StatusOk;
    if (EndsWithEndMarker(*input))
        return StatusOk;
    if (!input->seek(SeekBegin, 0))
        return StatusIOError;
    JPEGDecoder decoder(input);
    decoder.setBufferMaxSize(bufferMaxSize);
    Status status = decoder.init();
    if (status == StatusOk)
        status = decoder.setDestImageFormat(decoder.getSourceImageInfo().format);
    if (status == StatusOk && decoder.isInterlaced())
        status = scratch ? decoder.setInterleavedTmpStream(scratch) : StatusNotSupported;
    // A multi-scan file takes in every scan as it starts; a single scan is decoded row by row.
    if (status == StatusOk)
        status = decoder.startReadScanlines();
    uint32_t done = 0;
    if (status == StatusOk && !decoder.isInterlaced())
        status = decoder.passScanlines(decoder.getSourceImageInfo().height, done);
    decoder.finish();
    return status == StatusIOError ? StatusIOError : StatusOk;
}

} // namespace ZephImgLib
