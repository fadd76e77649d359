// Whether a JPEG file's compressed data reaches the image's last row, for a file that is sent
// on as it is instead of being decoded here.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/SharedPtr.h"
#include "imglib/Status.h"

#include <cstdint>

namespace ZephImgLib {

// StatusIOError (logged as the decoder logs it) when the data ends before the last row or
// cannot be read; StatusOk otherwise, also for input that is no JPEG or that the decoder
// refuses for another reason (the caller's own decoding reports those). A file that ends
// with its end marker, maybe followed by zero bytes, is complete without decoding; any
// other is decoded without its pixels being kept, multi-scan files through scratch under
// bufferMaxSize as the decoder's own.
Status CheckJPEGDataComplete(const SharedPtr<IOStream>& input, const SharedPtr<IOStream>& scratch,
                             uint32_t bufferMaxSize);

} // namespace ZephImgLib
