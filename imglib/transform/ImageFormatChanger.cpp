// Pixel-format conversion: per-pixel kernels generated from channel-layout and depth
// traits, one instance per routine, chosen when the changer is made.
#include "imglib/transform/ImageFormatChanger.h"

#include <cstring>

namespace ZephImgLib {

namespace {

// Sample positions inside a pixel; -1 where the colour space has no such sample.
// Gray layouts keep colour positions that only the colour branches read.
template <ColorSpace CS> struct Layout;
template <> struct Layout<ColorSpaceIndexed> { [[maybe_unused]] static constexpr int n = 1, gray = 0, r = -1, g = -1, b = -1, a = -1; };
template <> struct Layout<ColorSpaceGray> { [[maybe_unused]] static constexpr int n = 1, gray = 0, r = -1, g = -1, b = -1, a = -1; };
template <> struct Layout<ColorSpaceGrayAlpha> { [[maybe_unused]] static constexpr int n = 2, gray = 0, r = -1, g = -1, b = -1, a = 1; };
template <> struct Layout<ColorSpaceRGB> { static constexpr int n = 3, gray = -1, r = 0, g = 1, b = 2, a = -1; };
template <> struct Layout<ColorSpaceBGR> { static constexpr int n = 3, gray = -1, r = 2, g = 1, b = 0, a = -1; };
template <> struct Layout<ColorSpaceRGBA> { static constexpr int n = 4, gray = -1, r = 0, g = 1, b = 2, a = 3; };
template <> struct Layout<ColorSpaceBGRA> { static constexpr int n = 4, gray = -1, r = 2, g = 1, b = 0, a = 3; };

// Samples of 8 bits, or of 16 bits stored low byte first.
template <unsigned B> struct Depth;
template <> struct Depth<8> {
    static constexpr uint32_t max = 255;
    static uint32_t load(const uint8_t* p, int i) { return p[i]; }
    static void store(uint8_t* p, int i, uint32_t v) { p[i] = uint8_t(v); }
};
template <> struct Depth<16> {
    static constexpr uint32_t max = 65535;
    static uint32_t load(const uint8_t* p, int i) { return uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8; }
    static void store(uint8_t* p, int i, uint32_t v)
    {
        p[2 * i] = uint8_t(v);
        p[2 * i + 1] = uint8_t(v >> 8);
    }
};

// 8 to 16 bits shifts left by 8; 16 to 8 bits keeps the high byte.
template <unsigned SB, unsigned DB> constexpr uint32_t ChangeDepth(uint32_t v)
{
    if constexpr (SB == DB)
        return v;
    else if constexpr (SB == 8)
        return v << 8;
    else
        return v >> 8;
}

// Blend onto a background at the depth whose maximum is given.
template <uint32_t Max> constexpr uint32_t Blend(uint32_t v, uint32_t a, uint32_t bg)
{
    return (v * a + bg * (Max - a) + Max / 2) / Max;
}

// A gray value into the gray sample, or spread into R, G and B.
template <ColorSpace D, unsigned DB> inline void StoreGray(uint8_t* dp, uint32_t v)
{
    using DL = Layout<D>;
    if constexpr (DL::gray >= 0) {
        Depth<DB>::store(dp, DL::gray, v);
    } else {
        Depth<DB>::store(dp, DL::r, v);
        Depth<DB>::store(dp, DL::g, v);
        Depth<DB>::store(dp, DL::b, v);
    }
}

template <ColorSpace S, ColorSpace D, unsigned SB, unsigned DB>
inline void ConvertPixel(const uint8_t* sp, uint8_t* dp)
{
    using SL = Layout<S>;
    using DL = Layout<D>;
    using SD = Depth<SB>;
    using DD = Depth<DB>;
    constexpr bool srcGray = SL::gray >= 0;
    constexpr bool srcAlpha = SL::a >= 0;
    constexpr bool dstAlpha = DL::a >= 0;

    const uint32_t alpha = srcAlpha ? ChangeDepth<SB, DB>(SD::load(sp, SL::a)) : 0;
    auto finish = [&](uint32_t v) {
        if constexpr (srcAlpha && !dstAlpha)
            return Blend<DD::max>(v, alpha, DD::max);
        else
            return v;
    };
    if constexpr (srcGray) {
        StoreGray<D, DB>(dp, finish(ChangeDepth<SB, DB>(SD::load(sp, SL::gray))));
    } else if constexpr (DL::gray >= 0) {
        // Weights 77, 150, 29 over the source samples; (S >> 8) changed in depth.
        const uint32_t sum = 77 * SD::load(sp, SL::r) + 150 * SD::load(sp, SL::g) + 29 * SD::load(sp, SL::b) + 128;
        DD::store(dp, DL::gray, finish(ChangeDepth<SB, DB>(sum >> 8)));
    } else {
        DD::store(dp, DL::r, finish(ChangeDepth<SB, DB>(SD::load(sp, SL::r))));
        DD::store(dp, DL::g, finish(ChangeDepth<SB, DB>(SD::load(sp, SL::g))));
        DD::store(dp, DL::b, finish(ChangeDepth<SB, DB>(SD::load(sp, SL::b))));
    }
    if constexpr (dstAlpha)
        DD::store(dp, DL::a, alpha);
}

template <ColorSpace S, ColorSpace D, unsigned SB, unsigned DB>
void ConvertRow(const uint8_t* src, uint8_t* dst, uint32_t width)
{
    constexpr size_t srcPixel = Layout<S>::n * SB / 8;
    constexpr size_t dstPixel = Layout<D>::n * DB / 8;
    for (uint32_t x = 0; x < width; ++x, src += srcPixel, dst += dstPixel)
        ConvertPixel<S, D, SB, DB>(src, dst);
}

// One BW pixel: white is the maximum in every colour sample, alpha (if any) is 0.
template <ColorSpace D, unsigned DB> inline void StoreBW(uint8_t* dp, bool white)
{
    using DL = Layout<D>;
    using DD = Depth<DB>;
    StoreGray<D, DB>(dp, white ? ChangeDepth<8, DB>(255) : 0);
    if constexpr (DL::a >= 0)
        DD::store(dp, DL::a, 0);
}

template <ColorSpace D, unsigned DB> void ExpandBWRow(const uint8_t* src, uint8_t* dst, uint32_t width)
{
    constexpr size_t dstPixel = Layout<D>::n * DB / 8;
    const uint32_t whole = width / 8;
    for (uint32_t i = 0; i < whole; ++i) {
        const uint8_t byte = src[i];
        for (int bit = 7; bit >= 0; --bit, dst += dstPixel)
            StoreBW<D, DB>(dst, (byte >> bit) & 1);
    }
    const uint32_t rest = width % 8;
    for (uint32_t bit = 0; bit < rest; ++bit, dst += dstPixel)
        StoreBW<D, DB>(dst, (src[whole] >> (7 - bit)) & 1);
}

} // namespace

template <ColorSpace S, ColorSpace D, unsigned SB, unsigned DB>
void ImageFormatChanger::convertRows(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows) const
{
    const size_t srcStride = size_t(m_srcFormat.rowStride(width));
    const size_t dstStride = size_t(m_dstFormat.rowStride(width));
    const size_t rowBytes = size_t(m_srcFormat.rowBytes(width));
    for (uint32_t y = 0; y < rows; ++y, src += srcStride, dst += dstStride) {
        if constexpr (S == D && SB == DB)
            std::memcpy(dst, src, rowBytes);
        else if constexpr (S == ColorSpaceBW)
            ExpandBWRow<D, DB>(src, dst, width);
        else
            ConvertRow<S, D, SB, DB>(src, dst, width);
    }
}

#define ZIL_FC_DEFINE(name, S, D, SB, DB)                                                          \
    void ImageFormatChanger::name(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows) \
        const                                                                                      \
    {                                                                                              \
        convertRows<ColorSpace##S, ColorSpace##D, SB, DB>(src, dst, width, rows);                  \
    }
ZIL_FORMAT_CHANGER_ROUTINES(ZIL_FC_DEFINE)
#undef ZIL_FC_DEFINE

namespace {

ImageFormatChanger::Conversion ChooseConversion(ColorSpace s, ColorSpace d, uint32_t sb, uint32_t db)
{
#define ZIL_FC_CHOOSE(name, S, D, SB, DB)                                    \
    if (s == ColorSpace##S && d == ColorSpace##D && sb == SB && db == DB) \
        return &ImageFormatChanger::name;
    ZIL_FORMAT_CHANGER_ROUTINES(ZIL_FC_CHOOSE)
#undef ZIL_FC_CHOOSE
    return nullptr;
}

} // namespace

ImageFormatChanger::ImageFormatChanger(const ImageFormat& source, const ImageFormat& destination)
    : m_srcFormat(source), m_dstFormat(destination)
{
    if (source.hasValidAlignment() && destination.hasValidAlignment())
        m_pConversion = ChooseConversion(source.colorSpace, destination.colorSpace,
                                         source.bitsPerChannel, destination.bitsPerChannel);
}

uint8_t ImageFormatChanger::doAlphaBlend(uint8_t value, uint8_t alpha, uint8_t background) const
{
    return uint8_t(Blend<255>(value, alpha, background));
}

uint16_t ImageFormatChanger::doAlphaBlend(uint16_t value, uint16_t alpha, uint16_t background) const
{
    return uint16_t(Blend<65535>(value, alpha, background));
}

} // namespace ZephImgLib
