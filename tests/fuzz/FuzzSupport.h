// Pieces shared by the fuzz targets: streams over the input and a cap on the work one input
// may ask for.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/SharedPtr.h"

#include <cstddef>
#include <cstdint>

namespace tpcfuzz {

// Images with more pixels are only opened: rows of a larger picture cost time, not coverage.
constexpr std::uint64_t kMaxDecodedPixels = std::uint64_t(1) << 20;

inline ZephImgLib::SharedPtr<ZephImgLib::IOStream> InputStream(const std::uint8_t* data, std::size_t size)
{
    using namespace ZephImgLib;
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(data, size, true)));
}

inline ZephImgLib::SharedPtr<ZephImgLib::IOStream> ScratchStream()
{
    using namespace ZephImgLib;
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true)));
}

}  // namespace tpcfuzz
