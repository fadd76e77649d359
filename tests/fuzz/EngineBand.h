// One band through a set-up engine handle, in the formats the handle was set up for, with
// pixels taken from the fuzz input.
#pragma once

#include "colour/CInterfaceManager.h"
#include "colour/ZOLTPixelFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tpcfuzz {

// Width, height and output scale (1 or 2) of the band from one byte each; the pixels repeat
// `pixels` (white when empty).
inline void RunBand(ZOLT::CInterfaceManager& engine, std::uint8_t width, std::uint8_t height, std::uint8_t scale,
                    const std::uint8_t* pixels, std::size_t count)
{
    const ZOLT::TZOLTProcessInfo& info = engine.ProcessInfo();
    const std::int32_t w = 1 + width % 67, h = 1 + height % 9, k = 1 + scale % 2;
    const std::int64_t inRow = ZOLT::GenerateWidthBytes(info.nInputFormat, w);
    const std::int64_t outRow = ZOLT::GenerateWidthBytes(info.nOutputFormat, w * k);
    if (inRow <= 0 || outRow <= 0 || inRow > 4096 || outRow > 4096)
        return;
    const std::int64_t outSize = ZOLT::GenerateBufferSize(info.nOutputFormat, w * k, h * k, std::int32_t(outRow));
    if (outSize <= 0 || outSize > (std::int64_t(1) << 24))
        return;
    std::vector<unsigned char> in(std::size_t(inRow * h), 0xFF);
    for (std::size_t i = 0; count != 0 && i < in.size(); ++i)
        in[i] = pixels[i % count];
    ZOLT::TZOLTImageDataInfo input{info.nInputFormat, w, h, std::int32_t(inRow), std::int32_t(in.size()), in.data(),
                                   0, 0, {}};
    ZOLT::TZOLTImageDataInfo output{info.nOutputFormat, w * k, h * k, std::int32_t(outRow), std::int32_t(outSize),
                                    nullptr, 0, 0, {}};
    // Two bands, so the band row counter moves on.
    for (int band = 0; band < 2; ++band) {
        ZOLT::TZOLTImageDataInfo in1 = input, out1 = output;
        (void)engine.Process(ZOLT::kZOLTProcessBand, &in1, &out1);
    }
}

}  // namespace tpcfuzz
