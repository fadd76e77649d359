#include "imglib/scale/BilinearReference.h"
#include "imglib/transform/BilinearScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

using namespace ZephImgLib;

namespace {

using scale_test::Reference;

// Scales the whole image feeding bands of at most band destination rows; with helpers, every
// call of two rows or more is shared with them.
std::vector<uint8_t> ScaleInBands(const std::vector<uint8_t>& src, const ImageFormat& fmt, uint32_t sw,
                                  uint32_t sh, uint32_t dw, uint32_t dh, uint32_t band, unsigned int helpers = 0)
{
    BilinearScaler s(helpers, 0);
    EXPECT_EQ(s.reset(fmt, sw, sh, dw, dh), StatusOk);
    const size_t ss = fmt.rowStride(sw), ds = fmt.rowStride(dw);
    // Guard bytes past the last row, which nothing may write.
    constexpr size_t guard = 16;
    std::vector<uint8_t> out(ds * dh + guard, 0);
    uint32_t rowsIn = 0, rowsOut = 0;
    while (rowsOut < dh) {
        const uint32_t need = s.getSourceScanlinesNeeded(band);
        uint32_t produced = 0;
        EXPECT_TRUE(s.scaleScanlines(src.data() + rowsIn * ss, need, band, out.data() + rowsOut * ds, produced));
        if (produced == 0)
            break;
        rowsIn += need;
        rowsOut += produced;
    }
    EXPECT_EQ(rowsOut, dh);
    EXPECT_LE(rowsIn, sh);
    EXPECT_EQ(std::count(out.end() - guard, out.end(), 0), ptrdiff_t(guard)) << sw << " -> " << dw;
    out.resize(ds * dh);
    return out;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

TEST(BilinearScaler, KnownRowsFromFixedPointFormula)
{
    struct Case { uint32_t sw, dw; std::vector<uint8_t> in, out; };
    const Case cases[] = {
        {2, 4, {0, 200}, {0, 100, 200, 200}},       // enlarging repeats the last column
        {4, 2, {10, 20, 30, 40}, {10, 30}},         // halving takes every second pixel
        {3, 3, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        BilinearScaler s;
        ASSERT_EQ(s.reset(ImageFormat(ColorSpaceGray, 8), c.sw, 1, c.dw, 1), StatusOk);
        ASSERT_EQ(s.getSourceScanlinesNeeded(1), 1u);
        std::vector<uint8_t> out(c.dw);
        uint32_t produced = 0;
        ASSERT_TRUE(s.scaleScanlines(c.in.data(), 1, 1, out.data(), produced));
        EXPECT_EQ(produced, 1u);
        EXPECT_EQ(out, c.out) << c.sw << " -> " << c.dw;
    }
}

TEST(BilinearScaler, BandsTakeRowPairsFromSavedRows)
{
    // 3 rows to 6: y step 2048.
    BilinearScaler s;
    ASSERT_EQ(s.reset(ImageFormat(ColorSpaceGray, 8), 1, 3, 1, 6), StatusOk);
    EXPECT_EQ(s.getSourceScanlinesNeeded(6), 3u);
    const uint8_t rows[] = {0, 100, 200};
    uint8_t out[6] = {};
    uint32_t produced = 0;
    ASSERT_EQ(s.getSourceScanlinesNeeded(2), 2u);
    ASSERT_TRUE(s.scaleScanlines(rows, 2, 2, out, produced));
    ASSERT_EQ(produced, 2u);
    ASSERT_EQ(s.getSourceScanlinesNeeded(2), 1u);
    ASSERT_TRUE(s.scaleScanlines(rows + 2, 1, 2, out + 2, produced));
    ASSERT_EQ(produced, 2u);
    ASSERT_EQ(s.getSourceScanlinesNeeded(2), 0u);
    // The last band needs no new rows but still produces (the scaler is not finished).
    ASSERT_TRUE(s.scaleScanlines(nullptr, 0, 2, out + 4, produced));
    ASSERT_EQ(produced, 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 50, 100, 150, 200, 200}));
    // Finished: nothing more is asked or produced.
    EXPECT_EQ(s.getSourceScanlinesNeeded(4), 0u);
    ASSERT_TRUE(s.scaleScanlines(nullptr, 0, 4, out, produced));
    EXPECT_EQ(produced, 0u);
}

TEST(BilinearScaler, BandSizeDoesNotChangeBytes)
{
    struct Case { ImageFormat fmt; uint32_t sw, sh, dw, dh; };
    const Case cases[] = {
        {ImageFormat(ColorSpaceRGB, 8, 4), 97, 83, 41, 30},      // shrink, padded rows
        {ImageFormat(ColorSpaceGray, 8), 31, 17, 77, 95},        // enlarge
        {ImageFormat(ColorSpaceRGBA, 16), 23, 40, 50, 19},       // 16-bit samples
        {ImageFormat(ColorSpaceGrayAlpha, 8, 8), 60, 9, 13, 130},
        {ImageFormat(ColorSpaceRGB, 8, 4), 1, 5, 7, 9},          // one source column
        {ImageFormat(ColorSpaceRGB, 16), 3, 1, 8, 4},            // one source row
        {ImageFormat(ColorSpaceRGB, 8, 4), 1500, 12, 1240, 9},   // a photo's shrink ratio
        {ImageFormat(ColorSpaceRGB, 8), 403, 31, 500, 37},       // a photo's enlarge ratio, odd widths
        {ImageFormat(ColorSpaceRGB, 8), 3, 2, 5, 3},             // fewer columns than one vector step
        {ImageFormat(ColorSpaceRGB, 8), 3, 2, 9, 3},
        {ImageFormat(ColorSpaceBGRA, 8), 5, 6, 23, 6},           // four channels, rows kept (fy 0)
        {ImageFormat(ColorSpaceRGBA, 8, 4), 2, 3, 4, 6},         // vectors end on the last source pixel
        {ImageFormat(ColorSpaceRGB, 8), 64, 20, 32, 10},         // halved: fy and fx 0 throughout
        {ImageFormat(ColorSpaceGray, 8), 173, 40, 173, 95},      // same width: one pass down
        {ImageFormat(ColorSpaceRGB, 8), 61, 40, 61, 40},         // same size: rows copied
        {ImageFormat(ColorSpaceRGB, 16), 29, 11, 29, 26},        // same width, 16-bit
        {ImageFormat(ColorSpaceGrayAlpha, 8), 5000, 3, 4999, 5}, // step across still one pixel
        {ImageFormat(ColorSpaceRGB, 8), 4097, 2, 4096, 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> src = Noise(c.fmt.rowStride(c.sw) * c.sh, c.sw);
        const std::vector<uint8_t> ref = Reference(src, c.fmt, c.sw, c.sh, c.dw, c.dh);
        for (unsigned int helpers : {0u, 3u})
            for (uint32_t band : {1u, 2u, 7u, 64u, c.dh}) {
                std::vector<uint8_t> got = ScaleInBands(src, c.fmt, c.sw, c.sh, c.dw, c.dh, band, helpers);
                // Only the row bytes are written; compare them, not the padding.
                for (uint32_t r = 0; r < c.dh; ++r) {
                    const size_t ds = c.fmt.rowStride(c.dw), rb = c.fmt.rowBytes(c.dw);
                    ASSERT_TRUE(std::equal(got.begin() + r * ds, got.begin() + r * ds + rb, ref.begin() + r * ds))
                        << "band " << band << " helpers " << helpers << " row " << r << " width " << c.sw
                        << " -> " << c.dw;
                }
            }
    }
}

TEST(BilinearScaler, HelpersWriteTheBytesOfOneThread)
{
    // Bigger images than the reference can check quickly, in calls of every size, the last one
    // partial; the helpers share a call only from the given work on.
    struct Case { ImageFormat fmt; uint32_t sw, sh, dw, dh; };
    const Case cases[] = {
        {ImageFormat(ColorSpaceRGB, 8, 4), 800, 120, 992, 140},
        {ImageFormat(ColorSpaceRGBA, 16), 300, 90, 150, 200},
        {ImageFormat(ColorSpaceGray, 8), 1728, 100, 1728, 203},
        {ImageFormat(ColorSpaceGrayAlpha, 8), 333, 50, 999, 49},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> src = Noise(c.fmt.rowStride(c.sw) * c.sh, c.sh);
        const std::vector<uint8_t> one = ScaleInBands(src, c.fmt, c.sw, c.sh, c.dw, c.dh, c.dh);
        for (uint32_t band : {1u, 2u, 5u, 33u, c.dh - 1, c.dh})
            for (unsigned int helpers : {1u, 3u})
                EXPECT_EQ(ScaleInBands(src, c.fmt, c.sw, c.sh, c.dw, c.dh, band, helpers), one)
                    << "band " << band << " helpers " << helpers << " width " << c.sw;
        // The default scaler, whose helpers wait for big calls.
        BilinearScaler s;
        ASSERT_EQ(s.reset(c.fmt, c.sw, c.sh, c.dw, c.dh), StatusOk);
        std::vector<uint8_t> out(one.size(), 0);
        uint32_t produced = 0;
        ASSERT_TRUE(s.scaleScanlines(src.data(), c.sh, c.dh, out.data(), produced));
        EXPECT_EQ(produced, c.dh);
        EXPECT_EQ(out, one);
    }
}

TEST(BilinearScaler, EndsWithHelpersAfterAnyCall)
{
    const ImageFormat fmt(ColorSpaceRGB, 8);
    const std::vector<uint8_t> src = Noise(fmt.rowStride(40) * 30, 5);
    std::vector<uint8_t> out(fmt.rowStride(50) * 60);
    for (uint32_t calls : {0u, 1u, 2u, 5u}) {
        BilinearScaler s(3, 0);
        ASSERT_EQ(s.reset(fmt, 40, 30, 50, 60), StatusOk);
        uint32_t fed = 0;
        for (uint32_t i = 0; i < calls; ++i) {
            const uint32_t need = s.getSourceScanlinesNeeded(6);
            uint32_t produced = 0;
            ASSERT_TRUE(s.scaleScanlines(src.data() + fed * fmt.rowStride(40), need, 6, out.data(), produced));
            ASSERT_EQ(produced, 6u);
            fed += need;
        }
        if (calls == 2) {
            // Starting over between calls keeps the helpers.
            ASSERT_EQ(s.reset(fmt, 40, 30, 50, 60), StatusOk);
            uint32_t produced = 0;
            ASSERT_TRUE(s.scaleScanlines(src.data(), s.getSourceScanlinesNeeded(60), 60, out.data(), produced));
            EXPECT_EQ(produced, 60u);
            EXPECT_EQ(out, ScaleInBands(src, fmt, 40, 30, 50, 60, 60));
        }
    }
}

TEST(BilinearScaler, FullScaleValuesStay)
{
    const std::vector<uint8_t> white16(2 * 5 * 4, 0xFF);
    std::vector<uint8_t> out = ScaleInBands(white16, ImageFormat(ColorSpaceGray, 16), 5, 4, 9, 7, 3);
    EXPECT_EQ(out, std::vector<uint8_t>(2 * 9 * 7, 0xFF));
    const std::vector<uint8_t> white8(3 * 5 * 4, 255);
    out = ScaleInBands(white8, ImageFormat(ColorSpaceRGB, 8), 5, 4, 3, 11, 2);
    EXPECT_EQ(out, std::vector<uint8_t>(3 * 3 * 11, 255));
}

TEST(BilinearScaler, WrongSourceRowCountIsRefused)
{
    BilinearScaler s;
    ASSERT_EQ(s.reset(ImageFormat(ColorSpaceGray, 8), 4, 4, 2, 2), StatusOk);
    uint8_t src[20] = {}, dst[4] = {};
    uint32_t produced = 7;
    EXPECT_TRUE(s.scaleScanlines(src, 0, 0, dst, produced));
    EXPECT_EQ(produced, 0u);
    const uint32_t need = s.getSourceScanlinesNeeded(1);
    EXPECT_FALSE(s.scaleScanlines(src, need + 1, 1, dst, produced));
    EXPECT_EQ(s.getSourceScanlinesNeeded(1), need);  // nothing changed
}

TEST(BilinearScaler, ResetRefusesWhatCannotBeInterpolated)
{
    struct Case { ImageFormat fmt; uint32_t sw, sh; Status want; };
    const Case cases[] = {
        {ImageFormat(ColorSpaceBW, 1), 8, 8, StatusNotSupported},
        {ImageFormat(ColorSpaceGray, 2), 8, 8, StatusNotSupported},
        {ImageFormat(ColorSpaceGray, 32), 8, 8, StatusNotSupported},
        {ImageFormat(ColorSpaceRGB, 8), 0, 8, StatusLibraryMisuse},
        {ImageFormat(ColorSpaceRGB, 8), 8, 0, StatusLibraryMisuse},
    };
    for (const Case& c : cases) {
        BilinearScaler s;
        EXPECT_EQ(s.reset(c.fmt, c.sw, c.sh, 4, 4), c.want);
        EXPECT_FALSE(s.isReady());
        EXPECT_EQ(s.getDestWidth(), 0u);
        EXPECT_EQ(s.getSourceScanlinesNeeded(4), 0u);
    }
}

TEST(BilinearScaler, MemoryQueries)
{
    BilinearScaler s;
    EXPECT_EQ(s.getDestScanlinesForSourceMemoryLimit(64000), 0u);  // before any reset
    ASSERT_EQ(s.reset(ImageFormat(ColorSpaceGray, 8), 1000, 1000, 500, 500), StatusOk);
    EXPECT_EQ(s.getDestScanlinesForSourceMemoryLimit(64000), 32u);
    EXPECT_EQ(s.getDestScanlinesForSourceMemoryLimit(0), 500u);
    EXPECT_EQ(s.getDestScanlinesForSourceAndDestMemoryLimit(64000), 500u * 64000 / (1000000 + 250000 + 1) + 1);
    // Products beyond 32 bits do not wrap.
    ASSERT_EQ(s.reset(ImageFormat(ColorSpaceRGBA, 16), 60000, 60000, 30000, 30000), StatusOk);
    EXPECT_EQ(s.getDestScanlinesForSourceMemoryLimit(64000), 1u);
}
