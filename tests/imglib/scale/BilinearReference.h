// Reference model of the library's bilinear scaler: the fixed-point formula applied to the
// whole image, one pixel at a time.
#pragma once

#include "imglib/ImageFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scale_test {

inline std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, const ZephImgLib::ImageFormat& fmt,
                                      uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh)
{
    const std::size_t ss = fmt.rowStride(sw), ds = fmt.rowStride(dw);
    const uint32_t bytes = fmt.bitsPerChannel / 8, ch = fmt.channels();
    const uint64_t xs = uint64_t(sw) * 4096 / dw, ys = uint64_t(sh) * 4096 / dh;
    auto sample = [&](uint64_t x, uint64_t y, uint32_t c) {
        const uint8_t* p = &src[y * ss + (x * ch + c) * bytes];
        return bytes == 1 ? uint32_t(p[0]) : uint32_t(p[0] | (p[1] << 8));
    };
    std::vector<uint8_t> out(ds * dh, 0);
    for (uint32_t r = 0; r < dh; ++r) {
        const uint64_t y = r * ys, top = y >> 12, bot = top + 1 >= sh ? top : top + 1;
        const uint32_t fy = (y >> 4) & 255;
        for (uint32_t col = 0; col < dw; ++col) {
            const uint64_t x = col * xs, l = x >> 12, rt = l + 1 >= sw ? l : l + 1;
            const uint32_t fx = (x >> 4) & 255;
            for (uint32_t c = 0; c < ch; ++c) {
                const uint32_t v = ((256 - fx) * ((256 - fy) * sample(l, top, c) + fy * sample(l, bot, c)) +
                                    fx * (fy * sample(rt, bot, c) + (256 - fy) * sample(rt, top, c))) >> 16;
                uint8_t* d = &out[r * ds + (col * ch + c) * bytes];
                d[0] = uint8_t(v);
                if (bytes == 2)
                    d[1] = uint8_t(v >> 8);
            }
        }
    }
    return out;
}

} // namespace scale_test
