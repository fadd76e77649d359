/*
 * Generates small PNGs from arithmetic sample patterns, decodes them with PNGDecoder and compares
 * the result with an independent model of the conversion. PngLayout is the shared source: WritePng
 * encodes its samples through libpng, and Expected turns the same samples into output pixels, so
 * neither depends on the decoder. Other helpers patch the finished bytes, changing the header
 * size, adding a chunk or mending CRCs, to reach refusals and damaged input. Decodes whose memory
 * use matters run in a child process, which reports status, peak memory growth and log.
 */
#include "imglib/png/PNGDecoder.h"

#include "imglib/Log.h"
#include "imglib/jpeg/JpegFixtures.h"
#include "imglib/png/DecoderTestUtil.h"
#include "imglib/reader/ImageReader.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include <zlib.h>

using namespace ZephImgLib;
using dectest::Decoded;
using dectest::DecodeAll;

namespace {

// A PNG described sample by sample; written with libpng's writer, so the samples are the oracle.
struct PngLayout {
    // Neither side is a multiple of 8, so 1-bit rows end part-way through a byte (13 bits in 2
    // bytes) and the 8 x 8 Adam7 pattern is cut off at the right and bottom edges.
    uint32_t w = 13, h = 11;
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlace = false;
    bool trns = false;   // palette: alpha of the first entries; gray/RGB: the colour of pixel (0, 0)
    bool bkgd = false;   // background: palette index 2, otherwise a mid value
    // Zero means that no pHYs chunk is written.
    uint32_t ppm = 0;    // pixels per metre, both axes
    // File gamma times 100000, libpng's fixed-point form, so 100000 stands for 1.0. Zero means
    // that no gAMA chunk is written.
    uint32_t gammaFixed = 0;

    int channels() const { return png_get_channels_for(type); }
    // Palette images count one channel because they store an index, not a colour. The default
    // branch is reached by RGB with alpha.
    static int png_get_channels_for(int t)
    {
        switch (t) {
        case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
        }
    }
    // Largest value a stored sample can have: 1 at depth 1, 15 at depth 4, 65535 at depth 16. For
    // a palette image this bounds the index, not the colours, which is why Expected uses 255
    // there.
    uint32_t maxValue() const { return depth == 16 ? 65535u : (1u << depth) - 1; }
    bool hasAlpha() const { return type & PNG_COLOR_MASK_ALPHA; }

    // Stored sample c of pixel (x, y); alpha cycles through 0, max and values between.
    uint32_t sample(uint32_t x, uint32_t y, int c) const
    {
        // Indices stay in 0..6 to match the seven entries of kPalette. Index 6 needs three bits,
        // so palette layouts must have depth 4 or 8.
        if (type == PNG_COLOR_TYPE_PALETTE)
            return (x + 2 * y) % 7;
        // Fully transparent and fully opaque pixels are guaranteed along the diagonals, since
        // those are the ends of the blending formula; the other half of the pixels get varied
        // values.
        if (hasAlpha() && c == channels() - 1) {
            switch ((x + y) % 4) {
            case 0: return 0;
            case 1: return maxValue();
            default: return (x * 977u + y * 131u) % (maxValue() + 1);
            }
        }
        // Each channel gets its own offset, so swapped channels show up: pixel (1, 0) at 8 bits is
        // 37, 90, 143. At 16 bits the factor 331 spreads values over both bytes (37 becomes
        // 12247), so a lost or swapped byte shows too.
        return (x * 37u + y * 91u + uint32_t(c) * 53u) * (depth == 16 ? 331u : 1u) % (maxValue() + 1);
    }
};

// Entry 2 doubles as the background colour when a palette layout sets bkgd. The count of 7 is
// repeated in PngLayout::sample and in the png_set_PLTE call, so the three must change together.
const png_color kPalette[7] = {{30, 60, 90}, {255, 0, 0}, {0, 128, 255}, {10, 20, 30}, {255, 255, 255}, {200, 100, 50}, {7, 250, 90}};
// Covers entries 0 to 2 only; a tRNS chunk shorter than the palette leaves the remaining entries
// opaque, and Expected models that with 255.
const png_byte kPaletteAlpha[3] = {0, 128, 255};

void WriteToVector(png_structp png, png_bytep data, png_size_t length)
{
    // The pointer is the one WritePng hands to png_set_write_fn, so the vector must outlive the
    // write struct. libpng calls this many times with pieces of the file, hence the appending.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Encodes the layout in memory. An empty vector means that libpng reported an error. Setting an
// optional chunk only records it in the info struct, so all of them must be set before
// png_write_info puts them ahead of the image data.
std::vector<uint8_t> WritePng(const PngLayout& s)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, so this has to be in
    // place before the first call that can fail on a bad layout.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToVector, nullptr);
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.type, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, kPalette, 7);
    png_color_16 trns{};
    if (s.trns) {
        if (s.type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, kPaletteAlpha, 3, nullptr);
        } else {
            // The transparent colour is whatever pixel (0, 0) holds, so at least one pixel matches
            // it: (0, 53, 106) for 8-bit RGB. For gray images libpng uses just the gray field.
            trns.gray = trns.red = png_uint_16(s.sample(0, 0, 0));
            trns.green = png_uint_16(s.sample(0, 0, 1));
            trns.blue = png_uint_16(s.sample(0, 0, 2));
            png_set_tRNS(png, info, nullptr, 0, &trns);
        }
    }
    if (s.bkgd) {
        png_color_16 b{};
        b.index = 2;
        // Three different levels, 85, 127 and 51 at 8 bits, so that a background with its channels
        // mixed up is noticed. They are in the file's own sample depth, and Expected repeats the
        // same divisions.
        b.gray = b.red = png_uint_16(s.maxValue() / 3);
        b.green = png_uint_16(s.maxValue() / 2);
        b.blue = png_uint_16(s.maxValue() / 5);
        png_set_bKGD(png, info, &b);
    }
    if (s.ppm)
        png_set_pHYs(png, info, s.ppm, s.ppm, PNG_RESOLUTION_METER);
    if (s.gammaFixed)
        png_set_gAMA_fixed(png, info, png_fixed_point(s.gammaFixed));
    png_write_info(png, info);
    const int ch = s.channels();
    // Rounds up to whole bytes: 13 one-bit pixels take 2 bytes, 13 four-bit pixels take 7.
    const size_t rowBytes = (size_t(s.w) * ch * s.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(s.h, std::vector<png_byte>(rowBytes, 0));
    for (uint32_t y = 0; y < s.h; ++y)
        for (uint32_t x = 0; x < s.w; ++x)
            for (int c = 0; c < ch; ++c) {
                const uint32_t v = s.sample(x, y, c);
                const size_t i = size_t(x) * ch + c;
                if (s.depth == 16) {
                    // PNG stores 16-bit samples high byte first, the reverse of what Expected
                    // emits.
                    rows[y][2 * i] = png_byte(v >> 8);
                    rows[y][2 * i + 1] = png_byte(v);
                } else if (s.depth == 8) {
                    rows[y][i] = png_byte(v);
                } else {
                    // Small samples are packed from the top bit down. At depth 4, sample 0 is
                    // shifted left by 4 into the high half and sample 1 by 0 into the low half.
                    // The OR relies on the rows starting out as zeros.
                    const size_t bit = i * s.depth;
                    rows[y][bit / 8] |= png_byte(v << (8 - s.depth - bit % 8));
                }
            }
    std::vector<png_bytep> pointers;
    for (auto& r : rows)
        pointers.push_back(r.data());
    // Takes the whole image at once because an interlaced file is written in several passes over
    // the same rows; the row buffers have to stay alive until it returns.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool OutHasAlpha(ColorSpace cs) { return cs == ColorSpaceGrayAlpha || cs == ColorSpaceRGBA || cs == ColorSpaceBGRA; }
bool OutIsGray(ColorSpace cs) { return cs == ColorSpaceGray || cs == ColorSpaceGrayAlpha; }

// What the decoder must deliver for a layout in an output format, rows packed (alignment 1).
std::vector<uint8_t> Expected(const PngLayout& s, const ImageFormat& out)
{
    // Palette colours are 8 bits per channel whatever the depth of the index, so from here on a
    // 4-bit palette image is treated as depth 8 with maximum 255.
    const bool palette = s.type == PNG_COLOR_TYPE_PALETTE;
    const bool gray = s.type == PNG_COLOR_TYPE_GRAY || s.type == PNG_COLOR_TYPE_GRAY_ALPHA;
    const int depth = palette ? 8 : s.depth;
    const double maxS = palette ? 255 : s.maxValue();
    // Two ways of widening 8 bits to 16 are modelled. Colour sources going to RGBA or BGRA are
    // shifted, so 200 becomes 51200 and 255 becomes 65280; the rest are multiplied by 257, so 200
    // becomes 51400 and 255 becomes 65535.
    const bool widenLater = s.depth <= 8 && out.bitsPerChannel == 16 && !gray &&
                            (out.colorSpace == ColorSpaceRGBA || out.colorSpace == ColorSpaceBGRA);
    // Brings a sample from the file's depth to the output's. Depths below 8 are stretched to
    // 0..255 first, which is exact because 255 divides by 1, 3 and 15: a 4-bit 7 gives 119. Going
    // from 16 bits to 8 drops the low byte without rounding.
    auto scale = [&](double v) -> uint32_t {
        uint32_t iv = uint32_t(std::lround(v));
        if (depth < 8)
            iv = iv * 255 / ((1u << depth) - 1);
        if (depth == 16)
            return out.bitsPerChannel == 16 ? iv : iv >> 8;
        if (out.bitsPerChannel == 8)
            return iv;
        return widenLater ? iv << 8 : iv * 257;
    };
    std::vector<uint8_t> result;
    // Appends one output sample; 16-bit ones go low byte first, so 0x1234 is stored as 34 12.
    // MaxDiff reads them back in the same order.
    auto put = [&](uint32_t v) {
        if (out.bitsPerChannel == 16)
            result.push_back(uint8_t(v));
        result.push_back(uint8_t(out.bitsPerChannel == 16 ? v >> 8 : v));
    };
    for (uint32_t y = 0; y < s.h; ++y)
        for (uint32_t x = 0; x < s.w; ++x) {
            double c[3];
            // Negative means that the source has no transparency at all, which differs from alpha
            // 0: it skips the blending below, yet a requested alpha channel is still filled with
            // 0.
            double a = -1;
            if (palette) {
                const uint32_t i = s.sample(x, y, 0);
                c[0] = kPalette[i].red, c[1] = kPalette[i].green, c[2] = kPalette[i].blue;
                if (s.trns)
                    a = i < 3 ? kPaletteAlpha[i] : 255;
            } else {
                for (int k = 0; k < 3; ++k)
                    c[k] = s.sample(x, y, gray ? 0 : k);
                if (s.hasAlpha())
                    a = s.sample(x, y, s.channels() - 1);
                else if (s.trns) {
                    // Colour-key transparency: a pixel is fully transparent when all its channels
                    // equal those of pixel (0, 0), otherwise fully opaque. Gray images have one
                    // channel to compare.
                    bool same = true;
                    for (int k = 0; k < (gray ? 1 : 3); ++k)
                        same = same && s.sample(x, y, k) == s.sample(0, 0, k);
                    a = same ? 0 : maxS;
                }
            }
            // Without an alpha channel in the output, transparency has to be blended away. The
            // background is white unless the file names one.
            if (a >= 0 && !OutHasAlpha(out.colorSpace)) {
                double bg[3] = {maxS, maxS, maxS};
                if (s.bkgd && palette)
                    bg[0] = kPalette[2].red, bg[1] = kPalette[2].green, bg[2] = kPalette[2].blue;
                else if (s.bkgd && gray)
                    bg[0] = bg[1] = bg[2] = s.maxValue() / 3;
                else if (s.bkgd)
                    bg[0] = s.maxValue() / 3, bg[1] = s.maxValue() / 2, bg[2] = s.maxValue() / 5;
                // Blending happens at the source depth, before scaling, and keeps its fraction
                // until scale rounds it. Palette entry 1, (255, 0, 0) with alpha 128, becomes
                // (255, 127, 127) on white, as 255 * 127 / 255 = 127.
                for (int k = 0; k < 3; ++k)
                    c[k] = (c[k] * a + bg[k] * (maxS - a)) / maxS;
            }
            uint32_t o[3];
            for (int k = 0; k < 3; ++k)
                o[k] = scale(c[k]);
            // Gray is computed from the already scaled channels, with different weights for the
            // two colour sources. Palette weights add up to 256 and round; RGB weights add up to
            // 32768 and truncate. Pure red 255 therefore gives 77 from a palette but 54 from RGB.
            // Even at 16 bits the RGB sum, at most 65535 * 32768, fits in 32 bits.
            if (OutIsGray(out.colorSpace)) {
                uint32_t g;
                if (gray)
                    g = o[0];
                else if (palette)
                    g = (77 * o[0] + 150 * o[1] + 29 * o[2] + 128) >> 8;
                else
                    g = (6968 * o[0] + 23434 * o[1] + 2366 * o[2]) >> 15;
                put(g);
            } else if (out.colorSpace == ColorSpaceBGR || out.colorSpace == ColorSpaceBGRA) {
                put(o[2]), put(o[1]), put(o[0]);
            } else {
                put(o[0]), put(o[1]), put(o[2]);
            }
            if (OutHasAlpha(out.colorSpace))
                put(a >= 0 ? scale(a) : 0);
        }
    return result;
}

// Largest difference between two sample arrays of the given width.
uint32_t MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool wide)
{
    // A size mismatch returns a value above any tolerance used here, so it fails the comparison
    // and the loop can index both arrays with one bound.
    if (a.size() != b.size())
        return UINT32_MAX;
    uint32_t worst = 0;
    for (size_t i = 0; i < a.size(); i += wide ? 2 : 1) {
        const int va = wide ? a[i] | a[i + 1] << 8 : a[i];
        const int vb = wide ? b[i] | b[i + 1] << 8 : b[i];
        worst = std::max<uint32_t>(worst, uint32_t(std::abs(va - vb)));
    }
    return worst;
}

// The file with the width and height of its header replaced (and the header's CRC mended).
std::vector<uint8_t> WithSize(std::vector<uint8_t> f, uint32_t w, uint32_t h)
{
    // The signature takes 8 bytes and the chunk length and type 8 more, so width starts at 16 and
    // height at 20, both high byte first. The image data is left alone, so the header can claim a
    // size that the data does not have.
    for (int k = 0; k < 4; ++k) {
        f[16 + k] = uint8_t(w >> (24 - 8 * k));
        f[20 + k] = uint8_t(h >> (24 - 8 * k));
    }
    // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12,
    // stored at 29. With the old CRC the decoder would meet a checksum error before it looked at
    // the size.
    const uint32_t crc = uint32_t(png_uint_32(crc32(0, &f[12], 17)));
    for (int k = 0; k < 4; ++k)
        f[29 + k] = uint8_t(crc >> (24 - 8 * k));
    return f;
}

} // namespace

TEST(PNGDecoder, DecodesEveryKindAgainstItsSamples)
{
    // The tolerance is the largest difference allowed in one sample. It is 1 where partial alpha
    // is blended or true colour is reduced to gray, since rounding may differ there; a colour key
    // gives alpha 0 or maximum only, so those blends must be exact.
    struct Case { const char* name; int type, depth; bool interlace, trns, bkgd; ImageFormat out; uint32_t tolerance; };
    const int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
              RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE;
    const Case cases[] = {
        {"gray1", G, 1, false, false, false, {ColorSpaceGray, 8}, 0},
        {"gray2 as rgb", G, 2, false, false, false, {ColorSpaceRGB, 8}, 0},
        {"gray4", G, 4, false, false, false, {ColorSpaceGray, 8}, 0},
        {"gray8 as gray16", G, 8, false, false, false, {ColorSpaceGray, 16}, 0},
        {"gray16", G, 16, false, false, false, {ColorSpaceGray, 16}, 0},
        {"gray16 as gray8", G, 16, false, false, false, {ColorSpaceGray, 8}, 0},
        {"gray8 trns as gray alpha", G, 8, false, true, false, {ColorSpaceGrayAlpha, 8}, 0},
        {"gray8 trns on white", G, 8, false, true, false, {ColorSpaceGray, 8}, 0},
        {"rgb8", RGB, 8, false, false, false, {ColorSpaceRGB, 8}, 0},
        {"rgb8 as bgr", RGB, 8, false, false, false, {ColorSpaceBGR, 8}, 0},
        {"rgb8 as rgba gets alpha 0", RGB, 8, false, false, false, {ColorSpaceRGBA, 8}, 0},
        {"rgb8 as bgra16 widened", RGB, 8, false, false, false, {ColorSpaceBGRA, 16}, 0},
        {"rgb8 as gray", RGB, 8, false, false, false, {ColorSpaceGray, 8}, 1},
        {"rgb16 little-endian", RGB, 16, false, false, false, {ColorSpaceRGB, 16}, 0},
        {"rgb16 high bytes", RGB, 16, false, false, false, {ColorSpaceRGB, 8}, 0},
        {"rgb8 trns as rgba", RGB, 8, false, true, false, {ColorSpaceRGBA, 8}, 0},
        {"rgba8 on white", RGBA, 8, false, false, false, {ColorSpaceRGB, 8}, 1},
        {"rgba8 as bgra", RGBA, 8, false, false, false, {ColorSpaceBGRA, 8}, 0},
        {"rgba8 with bkgd as rgba", RGBA, 8, false, false, true, {ColorSpaceRGBA, 8}, 0},
        {"rgba8 on its bkgd", RGBA, 8, false, false, true, {ColorSpaceRGB, 8}, 1},
        {"rgba16 as rgba16", RGBA, 16, false, false, false, {ColorSpaceRGBA, 16}, 0},
        {"gray alpha8", GA, 8, false, false, false, {ColorSpaceGrayAlpha, 8}, 0},
        {"gray alpha8 on white", GA, 8, false, false, false, {ColorSpaceGray, 8}, 1},
        {"gray alpha16 as rgba16", GA, 16, false, false, false, {ColorSpaceRGBA, 16}, 0},
        {"palette", P, 8, false, false, false, {ColorSpaceRGB, 8}, 0},
        {"palette4 trns as rgba", P, 4, false, true, false, {ColorSpaceRGBA, 8}, 0},
        {"palette trns as rgba16", P, 8, false, true, false, {ColorSpaceRGBA, 16}, 0},
        {"palette trns on white", P, 8, false, true, false, {ColorSpaceRGB, 8}, 1},
        {"palette trns on its bkgd", P, 8, false, true, true, {ColorSpaceBGR, 8}, 1},
        {"palette as gray", P, 8, false, false, false, {ColorSpaceGray, 8}, 0},
        {"palette trns as gray alpha", P, 8, false, true, false, {ColorSpaceGrayAlpha, 8}, 0},
        {"rgb16 as gray16", RGB, 16, false, false, false, {ColorSpaceGray, 16}, 1},
        {"adam7 rgb8", RGB, 8, true, false, false, {ColorSpaceRGB, 8}, 0},
        {"adam7 gray1", G, 1, true, false, false, {ColorSpaceGray, 8}, 0},
        {"adam7 rgb16", RGB, 16, true, false, false, {ColorSpaceRGB, 16}, 0},
        {"adam7 rgb8 as rgba16", RGB, 8, true, false, false, {ColorSpaceRGBA, 16}, 0},
        {"adam7 palette trns as bgra", P, 8, true, true, false, {ColorSpaceBGRA, 8}, 0},
        {"adam7 gray alpha on white", GA, 8, true, false, false, {ColorSpaceGray, 8}, 1},
    };
    for (const Case& c : cases) {
        PngLayout s;
        s.type = c.type, s.depth = c.depth, s.interlace = c.interlace, s.trns = c.trns, s.bkgd = c.bkgd;
        const std::vector<uint8_t> file = WritePng(s);
        ASSERT_FALSE(file.empty()) << c.name;
        // Each band size gets a fresh decoder and must yield identical rows. 64 is more than the
        // 11 rows of the image, so it also covers asking for more than there is.
        for (uint32_t band : {1u, 4u, 64u}) {
            PNGDecoder d(dectest::Bytes(file));
            Decoded got;
            ASSERT_EQ(DecodeAll(d, c.out, got, band), StatusOk) << c.name;
            EXPECT_EQ(d.isInterlaced(), c.interlace) << c.name;
            EXPECT_EQ(d.getMimeType(), "image/png");
            EXPECT_LE(MaxDiff(got.pixels, Expected(s, c.out), c.out.bitsPerChannel == 16), c.tolerance)
                << c.name << " band " << band;
        }
    }
}

TEST(PNGDecoder, ColumnWindowsRestartsAndAlignedRows)
{
    PngLayout s;
    s.w = 29, s.h = 9;
    // Interlacing changes the order of the data in the file but not the pixels, so one expected
    // image serves both settings of the loop below.
    const std::vector<uint8_t> whole = Expected(s, ImageFormat(ColorSpaceRGB, 8));
    for (uint32_t budget : {64000u, 100u, 1u}) {
        for (bool interlace : {false, true}) {
            s.interlace = interlace;
            PNGDecoder d(dectest::Bytes(WritePng(s)));
            // Small budgets make the Adam7 passes work in bands of one to a few rows.
            ASSERT_EQ(d.init(), StatusOk);
            d.setBufferMaxSize(budget);
            Decoded got;
            // Window x 5, width 7, in rows aligned to 8 bytes (21 bytes of pixels + 3 of padding).
            ASSERT_EQ(DecodeAll(d, ImageFormat(ColorSpaceRGB, 8, 8), got, 2, 5, 7), StatusOk);
            ASSERT_EQ(got.pixels.size(), 24u * 9);
            // Compares the 21 pixel bytes of each 24-byte row with columns 5 to 11 of the full
            // image, whose packed rows are 29 * 3 = 87 bytes. The padding is left out because
            // Expected has none.
            for (uint32_t y = 0; y < 9; ++y)
                ASSERT_EQ(0, std::memcmp(&got.pixels[y * 24], &whole[(y * 29 + 5) * 3], 21)) << y;
            // A second start delivers the same rows again.
            Decoded again;
            // Uses the same decoder with bands of 5 instead of 2, so the restart must not depend
            // on how rows were grouped the first time.
            ASSERT_EQ(DecodeAll(d, ImageFormat(ColorSpaceRGB, 8, 8), again, 5, 5, 7), StatusOk);
            EXPECT_TRUE(again.pixels == got.pixels) << interlace << " budget " << budget;
        }
    }
}

TEST(PNGDecoder, MatchesImageMagickOnItsOwnFiles)
{
    struct Case { const char* name; const char* options; uint32_t bits; };
    const Case cases[] = {
        {"im-plain", "-depth 8", 8},
        {"im-adam7", "-depth 8 -interlace PNG", 8},
        {"im-adam7-16", "-depth 16 -interlace PNG", 16},
    };
    // The fixed seed makes the random plasma image repeatable. Leaving out gAMA and the other
    // colour chunks keeps gamma correction, which HeaderDetails shows the decoder applies, from
    // altering the values being compared.
    for (const Case& c : cases)
        EXPECT_TRUE(dectest::DecodesLikeImageMagick<PNGDecoder>(
            std::string("-size 45x31 -seed 7 plasma:fractal ") + c.options +
                " -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD,tIME,tEXt,zTXt,iTXt",
            jpegfix::TempDir() + "/" + c.name + ".png", c.bits))
            << c.name;
}

TEST(PNGDecoder, HeaderDetails)
{
    PngLayout s;
    // 3780 pixels per metre times 0.0254 is 96.01, so the decoder should report 96 per inch.
    s.ppm = 3780;
    PNGDecoder d(dectest::Bytes(WritePng(s)));
    ASSERT_EQ(d.init(), StatusOk);
    EXPECT_EQ(d.getSourceImageInfo().xResolution, 96u);
    EXPECT_EQ(d.getSourceImageInfo().yResolution, 96u);
    EXPECT_EQ(d.getSourceImageInfo().format, ImageFormat(ColorSpaceRGB, 8, 1));
    EXPECT_EQ(d.getDestImageInfo().format, ImageFormat(ColorSpaceRGB, 8, 1));

    // A file gamma of 1.0 is corrected to a screen of 2.2: mid gray brightens.
    PngLayout g;
    g.type = PNG_COLOR_TYPE_GRAY;
    g.gammaFixed = 100000;
    PNGDecoder linear(dectest::Bytes(WritePng(g)));
    Decoded got;
    ASSERT_EQ(DecodeAll(linear, ImageFormat(ColorSpaceGray, 8), got), StatusOk);
    // The sample at x 3 is 111, and 255 * (111 / 255)^(1 / 2.2) is about 174.7. The margin of 1.5
    // allows for rounding in libpng's gamma tables.
    const uint32_t stored = g.sample(3, 0, 0);
    const double want = 255.0 * std::pow(stored / 255.0, 1 / 2.2);
    EXPECT_NEAR(got.pixels[3], want, 1.5);
}

TEST(PNGDecoder, RefusalsAndMisuse)
{
    PngLayout s;
    {
        // Formats libpng cannot produce are accepted and refused at the start.
        PNGDecoder d(dectest::Bytes(WritePng(s)));
        ASSERT_EQ(d.init(), StatusOk);
        // Indexed output is turned down by the setter itself, and the decoder stays usable: the
        // next call still succeeds. BW passes the setter and fails only when reading starts, which
        // leaves the decoder in its finished state.
        EXPECT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceIndexed, 8)), StatusNotSupported);
        ASSERT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceBW, 1)), StatusOk);
        EXPECT_EQ(d.startReadScanlines(), StatusUnknownError);
        EXPECT_EQ(d.getState(), uint32_t(ImageDecoder::StateFinished));
    }
    {
        // Adam7 without a scratch stream cannot start.
        s.interlace = true;
        PNGDecoder d(dectest::Bytes(WritePng(s)));
        ASSERT_EQ(d.init(), StatusOk);
        EXPECT_TRUE(d.canGetInterleavedImage());
        EXPECT_EQ(d.startReadScanlines(), StatusLibraryMisuse);
        // The layout is shared with the next block, which needs a file without interlacing.
        s.interlace = false;
    }
    {
        // A restart needs to seek the input.
        const std::vector<uint8_t> file = WritePng(s);
        PNGDecoder d(dectest::Bytes(file, false));
        Decoded got;
        // One front-to-back decode works on such an input; it is the second start that has to
        // return to the beginning of the file.
        ASSERT_EQ(DecodeAll(d, ImageFormat(ColorSpaceRGB, 8), got), StatusOk);
        EXPECT_EQ(d.startReadScanlines(), StatusNotSupported);
    }
}

TEST(PNGDecoder, CorruptTruncatedAndHostileFiles)
{
    PngLayout s;
    s.w = 64, s.h = 64;
    const std::vector<uint8_t> good = WritePng(s);
    // Index of the IDAT type field, so the chunk's data begins 4 bytes later. The search skips the
    // 8-byte signature, and 0 stands for not found, which the assertion below rules out.
    const size_t idat = [&] {
        for (size_t i = 8; i + 4 < good.size(); ++i)
            if (std::memcmp(&good[i], "IDAT", 4) == 0)
                return i;
        return size_t(0);
    }();
    ASSERT_GT(idat, 0u);
    auto ihdrWith = [&](uint32_t w, uint32_t h) { return WithSize(good, w, h); };
    std::vector<uint8_t> badCrc = good;
    // Flips bits in the seventh data byte and leaves the stored CRC as it was.
    badCrc[idat + 10] ^= 0x55;
    std::vector<uint8_t> notPng = good;
    notPng[1] = 'X';
    // Where the first status is a failure the second is StatusOk. A header cut at 20 bytes still
    // has the width but not the height. The 64 x 4000 header is well under the pixel limit, so it
    // passes, and the shortage appears only once the 64 real rows have been used up.
    const dectest::BadFile cases[] = {
        {"cut inside the image data", std::vector<uint8_t>(good.begin(), good.begin() + long(idat) + 40), StatusOk, StatusBadFormat},
        {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), StatusBadFormat, StatusOk},
        {"empty", {}, StatusBadFormat, StatusOk},
        {"bad crc", badCrc, StatusOk, StatusUnknownError},
        {"not a png", notPng, StatusUnknownError, StatusOk},
        {"2^28 pixels plus a row", ihdrWith(16384, 16385), StatusNotSupported, StatusOk},
        {"2^31-1 wide", ihdrWith(0x7FFFFFFF, 1), StatusNotSupported, StatusOk},
        {"zero height", ihdrWith(64, 0), StatusUnknownError, StatusOk},
        // A header claiming more rows than the data holds.
        {"rows missing", ihdrWith(64, 4000), StatusOk, StatusUnknownError},
    };
    dectest::ExpectStatuses<PNGDecoder>(cases);
}

TEST(PNGDecoder, ImageOverThePixelCapNamesItsSizeAndTheCap)
{
    PngLayout s;
    s.w = 4, s.h = 1;
    // Capturing starts before Init and ends after Deinit, so the log is set up and shut down while
    // stderr is being collected.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init("", true));
    PNGDecoder d(dectest::Bytes(WithSize(WritePng(s), 16384, 16385)));
    EXPECT_EQ(d.init(), StatusNotSupported);
    Deinit();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[ERROR] ImageDecoder: image of 16384 x 16385 = 268451840 pixels over the limit 268435456\n"),
              std::string::npos)
        << log;
}

// Decodes in a child process; the status, the growth of its peak resident memory in KB
// (-1 when the child did not report) and its log.
struct ChildDecode {
    // The default is also a status that the child may really report, so callers check peakGrowthKB
    // first to tell a failed decode from a child that never answered.
    Status status = StatusUnknownError;
    long peakGrowthKB = -1;
    std::string log;
};

// A separate process is needed because peak resident memory is a high-water mark for a whole
// process: an earlier, larger test would hide the growth caused by this decode. The status crosses
// the process boundary as decimal text and is turned back from its number.
static ChildDecode DecodeInChild(const std::vector<uint8_t>& file, const ImageFormat& format)
{
    const TpcTest::ChildRun run = TpcTest::RunInChildProcess(
        [&] {
            Status status = StatusUnknownError;
            if (Init("", true)) {
                PNGDecoder d(dectest::Bytes(file));
                Decoded got;
                status = DecodeAll(d, format, got);
                Deinit();
            }
            return std::to_string(int(status));
        },
        true);
    ChildDecode out;
    out.log = run.log;
    if (run.finished) {
        out.status = Status(std::stoi(run.text));
        out.peakGrowthKB = run.peakGrowthKB;
    }
    return out;
}

TEST(PNGDecoder, RowsLibpngWouldAllocateHugeAreRefusedBeforeAnyRowIsAllocated)
{
    // About 100 bytes each, whose rows libpng would allocate and clear at hundreds of megabytes
    // or more: rows over the buffer cap, and rows under it that could not come from what is
    // left of the file (deflate expands at most 1032 times).
    const std::string overCap = "row of ";
    const std::string unheld = "first row of ";
    struct Case {
        const char* name;
        int type;
        bool interlace;
        uint32_t width;
        ImageFormat out;
        Status status;
        std::string line;
    };
    const auto over = [&](uint64_t row) {
        return overCap + std::to_string(row) + " bytes over the limit " + std::to_string(MaxBufferBytes) + "\n";
    };
    // The extra byte in the expected sizes is the filter type that precedes each PNG row. A file
    // below 200 bytes can expand to at most about 200 * 1032 = 206400 bytes, far less than any of
    // these rows. The text stops before the end of the log line, so the rest of that line is not
    // checked.
    const auto unheldRow = [&](uint64_t row) { return unheld + std::to_string(row) + " bytes cannot come from"; };
    // The widths sit on both sides of the cap: 2^27 pixels of 8 bytes make exactly 2^30 and pass
    // it, while one more pixel makes 1073741832 and is refused. For the interlaced file the first
    // Adam7 pass takes every eighth column, so its row is 2^24 pixels, or 2^27 bytes plus the
    // filter byte.
    const Case cases[] = {
        // 8 bytes a pixel in the file and in the output.
        {"16-bit RGBA to 16-bit BGRA", PNG_COLOR_TYPE_RGB_ALPHA, false, (1u << 27) + 1, ImageFormat(ColorSpaceBGRA, 16),
         StatusNotSupported, over(uint64_t(8) * ((1u << 27) + 1))},
        // Only the file's row is over the cap.
        {"16-bit RGBA to 8-bit RGB", PNG_COLOR_TYPE_RGB_ALPHA, false, (1u << 27) + 1, ImageFormat(ColorSpaceRGB, 8),
         StatusNotSupported, over(uint64_t(8) * ((1u << 27) + 1))},
        {"16-bit RGBA to 8-bit gray, 2^28 pixels", PNG_COLOR_TYPE_RGB_ALPHA, false, 1u << 28,
         ImageFormat(ColorSpaceGray, 8), StatusNotSupported, over(uint64_t(8) << 28)},
        // Only the output row is over the cap.
        {"16-bit gray to 16-bit RGBA", PNG_COLOR_TYPE_GRAY, false, (1u << 27) + 1, ImageFormat(ColorSpaceRGBA, 16),
         StatusNotSupported, over(uint64_t(8) * ((1u << 27) + 1))},
        // Under the cap, but not in the file.
        {"16-bit RGBA, a 1 GiB row", PNG_COLOR_TYPE_RGB_ALPHA, false, 1u << 27, ImageFormat(ColorSpaceRGBA, 16),
         StatusBadFormat, unheldRow((uint64_t(8) << 27) + 1)},
        {"16-bit gray to 8-bit gray, 2^28 pixels", PNG_COLOR_TYPE_GRAY, false, 1u << 28, ImageFormat(ColorSpaceGray, 8),
         StatusBadFormat, unheldRow((uint64_t(2) << 28) + 1)},
        {"interlaced 16-bit RGBA: its first pass", PNG_COLOR_TYPE_RGB_ALPHA, true, 1u << 27,
         ImageFormat(ColorSpaceRGBA, 16), StatusBadFormat, unheldRow((uint64_t(8) << 24) + 1)},
    };
    for (const Case& c : cases) {
        PngLayout s;
        s.w = 4, s.h = 1, s.type = c.type, s.depth = 16, s.interlace = c.interlace;
        // A height of 1 keeps even the 2^28-pixel rows at the pixel limit rather than over it, so
        // the refusal must come from the row checks and not from the header check.
        const std::vector<uint8_t> file = WithSize(WritePng(s), c.width, 1);
        ASSERT_LT(file.size(), 200u) << c.name;
        const ChildDecode got = DecodeInChild(file, c.out);
        // Checked before the status, since without a report the status is just the default.
        ASSERT_GE(got.peakGrowthKB, 0) << c.name << ": the child did not report\n" << got.log;
        EXPECT_EQ(got.status, c.status) << c.name;
        // The figure is in KB, so this allows 100 MB, below the smallest row claimed above (about
        // 128 MB).
        EXPECT_LT(got.peakGrowthKB, 100 * 1024) << c.name;
        EXPECT_NE(got.log.find("[ERROR] startDecoder: " + c.line), std::string::npos) << c.name << "\n" << got.log;
    }
}

// The file with one chunk put in after its header: `data` is the chunk's data, `length` the
// length it claims (the data's own by default), the CRC its data's.
static std::vector<uint8_t> WithChunkAfterHeader(std::vector<uint8_t> f, const char* type, const std::string& data,
                                                 uint32_t length = UINT32_MAX)
{
    // UINT32_MAX stands for no claimed length, so it cannot itself be used as a claim.
    if (length == UINT32_MAX)
        length = uint32_t(data.size());
    std::vector<uint8_t> chunk;
    for (int k = 0; k < 4; ++k)
        chunk.push_back(uint8_t(length >> (24 - 8 * k)));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // Skips the 4 length bytes, which a chunk's CRC does not cover. A false length therefore
    // leaves the CRC matching the data that is really there.
    const uint32_t crc = uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
    for (int k = 0; k < 4; ++k)
        chunk.push_back(uint8_t(crc >> (24 - 8 * k)));
    // 33 is the end of the header chunk: 8 signature bytes plus 4 + 4 + 13 + 4. Repeated calls
    // insert at the same place, so the chunk added last comes first in the file.
    f.insert(f.begin() + 33, chunk.begin(), chunk.end());
    return f;
}

TEST(PNGDecoder, ChunksClaimingMoreThanTheFileHoldsAllocateNothing)
{
    // libpng only warns about an ancillary chunk longer than its own limit, then allocates
    // what the chunk claims: 2 GB here, in a file of about 150 bytes.
    PngLayout s;
    s.w = 4, s.h = 2, s.type = PNG_COLOR_TYPE_PALETTE, s.depth = 8;
    const std::vector<uint8_t> good = WritePng(s);
    // The lower-case first letter marks all of these as ancillary. Each carries 7 bytes of data
    // but claims 0x7F000025, so the claim runs far past the end of the file.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "pCAL", "sCAL", "iCCP", "hIST", "prVt"}) {
        const std::vector<uint8_t> file = WithChunkAfterHeader(good, type, "Comment", 0x7F000025);
        const ChildDecode got = DecodeInChild(file, ImageFormat(ColorSpaceRGB, 8));
        ASSERT_GE(got.peakGrowthKB, 0) << type << ": the child did not report\n" << got.log;
        EXPECT_EQ(got.status, StatusBadFormat) << type;
        EXPECT_LT(got.peakGrowthKB, 100 * 1024) << type;
    }
}

TEST(PNGDecoder, TextPalettesAndExifChangeNoPixel)
{
    for (const auto& [type, depth] : {std::pair{PNG_COLOR_TYPE_RGB, 8}, std::pair{PNG_COLOR_TYPE_PALETTE, 4},
                                      std::pair{PNG_COLOR_TYPE_GRAY_ALPHA, 16}}) {
        PngLayout s;
        s.w = 9, s.h = 5, s.type = type, s.depth = depth;
        const std::vector<uint8_t> plain = WritePng(s);
        // The explicit length is needed because the text contains a NUL, at which a plain C string
        // would end: 7 letters, the NUL and 6 more characters make 14.
        std::vector<uint8_t> noted = WithChunkAfterHeader(plain, "tEXt", std::string("Comment\0a note", 14));
        noted = WithChunkAfterHeader(noted, "sPLT", std::string("p\0\x08\x01\x02\x03\x04\x00\x05", 10));
        noted = WithChunkAfterHeader(noted, "eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10));
        for (const ImageFormat& out : {ImageFormat(ColorSpaceRGB, 8), ImageFormat(ColorSpaceGray, 16)}) {
            // Two decoders read files that differ only in the added chunks, so the plain file
            // serves as the reference and Expected is not needed.
            PNGDecoder a(dectest::Bytes(plain)), b(dectest::Bytes(noted));
            Decoded want, got;
            ASSERT_EQ(DecodeAll(a, out, want), StatusOk);
            ASSERT_EQ(DecodeAll(b, out, got), StatusOk) << type;
            EXPECT_EQ(got.pixels, want.pixels) << type;
        }
    }
}

// Rewrites the CRC of every whole chunk, so that damage inside a chunk reaches the decoder.
static void RepairChunkCrcs(std::vector<uint8_t>& f)
{
    // Starts after the signature; 12 is the size of a chunk with no data (length, type and CRC).
    // For the header at 8 with 13 data bytes, the CRC lands at 29 and the next chunk starts at 33.
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint64_t length = uint64_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
        // The loop condition keeps this subtraction from wrapping. A length that runs past the end
        // leaves no way to find the next chunk, so the rest of the file stays as it is.
        if (length > f.size() - at - 12)
            return;
        const uint32_t crc = uint32_t(crc32(0, &f[at + 4], uInt(length + 4)));
        for (int k = 0; k < 4; ++k)
            f[at + 8 + length + k] = uint8_t(crc >> (24 - 8 * k));
        at += 12 + length;
    }
}

TEST(PNGDecoder, DamagedFilesNeverCrash)
{
    std::vector<std::vector<uint8_t>> seeds;
    // The seeds differ in row packing, palette and colour expansion, and two are interlaced, so
    // damage reaches different paths of the decoder.
    for (const auto& [type, depth, interlace, trns] :
         {std::tuple{PNG_COLOR_TYPE_RGB, 8, false, false}, std::tuple{PNG_COLOR_TYPE_PALETTE, 4, false, true},
          std::tuple{PNG_COLOR_TYPE_GRAY, 1, true, false}, std::tuple{PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
          std::tuple{PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}}) {
        PngLayout s;
        s.w = 21, s.h = 17, s.type = type, s.depth = depth, s.interlace = interlace, s.trns = trns;
        seeds.push_back(WritePng(s));
    }
    // Without the CRC repair, a changed byte would tend to end at the checksum, as in the bad crc
    // case above, and the code behind it would see little of the damage.
    EXPECT_GT(dectest::DecodeDamagedCopies<PNGDecoder>(seeds, 120, RepairChunkCrcs), 0);
}
