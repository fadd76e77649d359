// Halftoning: built-in and file matrices, the 1- and 2-bit rules at the same and at double
// size, plane order, and the vertical phase carried from band to band.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/CHalftoningService.h"
#include "colour/HTIP.h"
#include "colour/StageFixture.h"

using namespace ZOLT;
using stagefix::Band;
using stagefix::Settings;
using stagefix::Stage;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr std::int32_t kBuiltInWidth = 192;  // of the built-in bi-level matrix

// Screens a gray band (width x rows of `levels`, row by row) and returns the output plane(s).
Bytes Screen(Stage& stage, std::int32_t inType, std::int32_t outType, int width, int rows,
             const Bytes& pixels, int scale, int firstRow, int* pResult = nullptr)
{
    const int bpp = inType == CMYK32 ? 4 : 1;
    const int bits = outType == BLACK2 || outType == KCMY2X4 ? 2 : 1;
    const int planes = inType == CMYK32 ? 4 : 1;
    Bytes in = pixels;
    in.resize(static_cast<std::size_t>(width * rows * bpp));
    const int outW = width * scale, outH = rows * scale;
    const int outBpr = (outW * bits + 7) / 8;
    Bytes out(static_cast<std::size_t>(planes * outH * outBpr), 0xFF);
    auto inBand = Band(inType, width, rows, width * bpp, in);
    auto outBand = Band(outType, outW, outH, outBpr, out);
    const int result = stage.Process(inBand, outBand, firstRow);
    if (pResult != nullptr) *pResult = result;
    return out;
}

Bytes Constant(int count, int level) { return Bytes(static_cast<std::size_t>(count), static_cast<unsigned char>(level)); }

// A gray ramp that changes along both axes.
Bytes Ramp(int width, int rows, int firstRow = 0)
{
    Bytes b;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x < width; ++x) b.push_back(static_cast<unsigned char>((x * 7 + y * 13) % 256));
    return b;
}

bool Inked(const Bytes& plane, int bpr, int x, int y)
{
    return (plane[static_cast<std::size_t>(y * bpr + x / 8)] & (0x80 >> (x % 8))) == 0;
}

}  // namespace

TEST(Halftone, BuiltInBiLevelMatrix)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    EXPECT_EQ(stage.apply().nStageInput, GRAY8);
    EXPECT_EQ(stage.apply().nStageOutput, BLACK1);
    const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
    ASSERT_EQ(m.nWidth, 192);
    EXPECT_EQ(m.nHeight, 96);
    EXPECT_EQ(m.nBytesPerRow, 192);
    EXPECT_EQ(m.nLevels, 1);
    EXPECT_EQ(Bytes(m.pData.get(), m.pData.get() + 12),
              (Bytes{222, 159, 125, 37, 22, 9, 3, 10, 16, 54, 142, 197}));
    for (int i = 0; i < 192 * 96; ++i) ASSERT_GE(m.pData[i], 1) << i;

    int result = -1;
    EXPECT_EQ(Screen(stage, GRAY8, BLACK1, 192, 96, Constant(192 * 96, 0), 1, 0, &result),
              Bytes(24 * 96, 0x00));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Screen(stage, GRAY8, BLACK1, 192, 96, Constant(192 * 96, 255), 1, 0, &result),
              Bytes(24 * 96, 0xFF));
    EXPECT_EQ(result, 0);
}

TEST(Halftone, ConstantLevelsGiveKnownRows)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    // Row 0 thresholds 222 159 125 37 22 9 3 10 16 54 142 197, then again from 222: a pixel
    // inks where its level is below the threshold.
    struct Case {
        int level;
        Bytes row0;
    } cases[] = {
        {100, {0x1F, 0xC1}},  // inks at 0 1 2, 10 11, 12 13 14
        {150, {0x3F, 0xE3}},  // 0 1, 11, 12 13
        {200, {0x7F, 0xF7}},  // 0, 12
        {5, {0x02, 0x00}},    // all but the 3 at column 6
    };
    for (const Case& c : cases) {
        const Bytes out = Screen(stage, GRAY8, BLACK1, 16, 1, Constant(16, c.level), 1, 0);
        EXPECT_EQ(out, c.row0) << c.level;
    }
    // Darker levels never ink less.
    int previous = 0;
    for (int level = 255; level >= 0; level -= 15) {
        const Bytes out = Screen(stage, GRAY8, BLACK1, 192, 96, Constant(192 * 96, level), 1, 0);
        int inked = 0;
        for (unsigned char b : out) inked += 8 - __builtin_popcount(b);
        EXPECT_GE(inked, previous) << level;
        previous = inked;
    }
}

TEST(Halftone, BuiltInMatricesInkInProportionToTheLevel)
{
    // Over a whole matrix a constant level inks about (255 - level) / 255 of the dots.
    for (std::int32_t outType : {BLACK1, BLACK2}) {
        Stage stage(HTIPMain);
        ASSERT_EQ(stage.SetUp(Settings(GRAY8, outType), GRAY8, outType), 1);
        const int side = outType == BLACK1 ? 192 : 24;
        const int rows = outType == BLACK1 ? 96 : 24;
        for (int level = 16; level < 255; level += 32) {
            const Bytes out = Screen(stage, GRAY8, outType, side, rows, Constant(side * rows, level), 1, 0);
            double ink = 0;
            for (unsigned char b : out) {
                if (outType == BLACK1) {
                    ink += 8 - __builtin_popcount(b);
                } else {
                    for (int p = 0; p < 4; ++p) ink += (3 - ((b >> (2 * p)) & 3)) / 3.0;
                }
            }
            const double share = ink / (side * rows);
            EXPECT_NEAR(share, (255 - level) / 255.0, 0.08) << outType << " level " << level;
        }
    }
}

TEST(Halftone, ColumnsRepeatWithTheMatrixWidth)
{
    // Output width 1000 against the 192-wide matrix: pixel x reads column x mod 192.
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
    const Bytes in = Ramp(1000, 3);
    const Bytes out = Screen(stage, GRAY8, BLACK1, 1000, 3, in, 1, 5);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 1000; ++x) {
            const int t = m.pData[(5 + y) * 192 + x % 192];
            ASSERT_EQ(Inked(out, 125, x, y), in[y * 1000 + x] < t) << x << "," << y;
        }
    }
}

TEST(Halftone, BandsContinueThePattern)
{
    for (int scale : {1, 2}) {
        for (std::int32_t outType : {BLACK1, BLACK2}) {
            Stage stage(HTIPMain);
            ASSERT_EQ(stage.SetUp(Settings(GRAY8, outType), GRAY8, outType), 1);
            const int width = 50;
            const Bytes whole = Screen(stage, GRAY8, outType, width, 64, Ramp(width, 64), scale, 0);
            const Bytes top = Screen(stage, GRAY8, outType, width, 32, Ramp(width, 32), scale, 0);
            const Bytes bottom =
                Screen(stage, GRAY8, outType, width, 32, Ramp(width, 32, 32), scale, 32);
            Bytes joined = top;
            joined.insert(joined.end(), bottom.begin(), bottom.end());
            EXPECT_EQ(joined, whole) << scale << " " << outType;
        }
    }
}

TEST(Halftone, DoubleSizeStartsAtTwiceTheFirstRow)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
    const Bytes out = Screen(stage, GRAY8, BLACK1, 8, 1, Constant(8, 100), 2, 10);
    for (int sub = 0; sub < 2; ++sub) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(Inked(out, 2, x, sub), 100 < m.pData[(20 + sub) * 192 + x]) << x;
        }
    }
    // A first row before the matrix start wraps to its last rows.
    const Bytes wrapped = Screen(stage, GRAY8, BLACK1, 8, 1, Constant(8, 100), 1, -1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Inked(wrapped, 1, x, 0), 100 < m.pData[95 * 192 + x]) << x;
    // Each input pixel covers two output pixels on two rows.
    Bytes in(4, 255);
    in[1] = 0;
    const Bytes pair = Screen(stage, GRAY8, BLACK1, 4, 1, in, 2, 0);
    EXPECT_EQ(pair, (Bytes{0xCF, 0xCF}));
}

TEST(Halftone, TwoBitRuleOnTheFourLevelMatrix)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK2), GRAY8, BLACK2), 1);
    const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
    ASSERT_EQ(m.nLevels, 3);
    EXPECT_EQ(m.nWidth, 24);
    EXPECT_EQ(m.nBytesPerRow, 96);
    EXPECT_EQ(Bytes(m.pData.get(), m.pData.get() + 16),
              (Bytes{254, 249, 245, 0, 209, 204, 200, 0, 56, 52, 47, 0, 11, 7, 2, 0}));
    // Output value = thresholds reached; row 0 cells 0 to 3 for a few levels, at double
    // size (2 input pixels) and at the same size (4 input pixels).
    struct Case {
        int level;
        unsigned char byte0;
    } cases[] = {{100, 0x0F}, {50, 0x07}, {250, 0xBF}, {255, 0xFF}, {0, 0x00}, {2, 0x01}};
    for (const Case& c : cases) {
        EXPECT_EQ(Screen(stage, GRAY8, BLACK2, 2, 1, Constant(2, c.level), 2, 0)[0], c.byte0)
            << c.level;
        EXPECT_EQ(Screen(stage, GRAY8, BLACK2, 4, 1, Constant(4, c.level), 1, 0)[0], c.byte0)
            << c.level;
    }
}

TEST(Halftone, PseudoTwoBitResolutionUsesTheBiLevelMatrix)
{
    auto info = Settings(GRAY8, BLACK2);
    info.nResolution = 37;
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(info, GRAY8, BLACK2), 1);
    const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
    EXPECT_EQ(m.nLevels, 1);
    // Level 100 against 222 159 125 37: full ink on the first three pixels, none on the fourth.
    EXPECT_EQ(Screen(stage, GRAY8, BLACK2, 2, 1, Constant(2, 100), 2, 0)[0], 0x03);
}

TEST(Halftone, PlanesAreKCMY)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(RGB24, KCMY1X4), RGB24, KCMY1X4), 1);
    EXPECT_EQ(stage.apply().nStageInput, CMYK32);
    struct Case {
        Bytes pixel;  // C, M, Y, K
        int inkedPlane;
    } cases[] = {{{255, 255, 255, 0}, 0}, {{0, 255, 255, 255}, 1}, {{255, 0, 255, 255}, 2},
                 {{255, 255, 0, 255}, 3}, {{255, 255, 255, 255}, -1}};
    for (const Case& c : cases) {
        Bytes in;
        for (int i = 0; i < 8; ++i) in.insert(in.end(), c.pixel.begin(), c.pixel.end());
        int result = -1;
        const Bytes out = Screen(stage, CMYK32, KCMY1X4, 8, 1, in, 1, 0, &result);
        ASSERT_EQ(out.size(), 4u);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(out[p], p == c.inkedPlane ? 0x00 : 0xFF) << p;
        EXPECT_EQ(result, c.inkedPlane >= 0 ? 1 : 0);
    }
    // A K byte of 254 is not white: the band reports ink, C, M and Y stay white.
    Bytes in = {255, 255, 255, 254};
    int result = 0;
    const Bytes out = Screen(stage, CMYK32, KCMY1X4, 1, 1, in, 2, 0, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Bytes(out.begin() + 2, out.end()), Bytes(6, 0xFF));
}

TEST(Halftone, WhichPairsAreServed)
{
    struct Case {
        std::int32_t in, out;
        int active;
        std::int32_t stageIn;
    } cases[] = {
        {GRAY8, BLACK1, 1, GRAY8},     {GRAY8INV, BLACK2, 1, GRAY8}, {ABGR32, BLACK1, 1, GRAY8},
        {GRAY8DIRECT, BLACK1, 1, GRAY8}, {CMYK32, BLACK1, 0, 0},     {GRAY8, BLACK4, 0, GRAY8},
        {RGB24, KCMY2X4, 1, CMYK32},   {CMYK32, KCMY1X4, 1, CMYK32}, {CMYK32DIRECT, KCMY1X4, 1, CMYK32},
        {GRAY8, KCMY1X4, 0, 0},        {RGBO32, KCMY1X4, 0, 0},      {RGB24, KCMY4X4, 0, CMYK32},
        {RGB24, GRAY8, 0, 0},          {RGB24, CMYK32, 0, 0},
    };
    for (const Case& c : cases) {
        Stage stage(HTIPMain);
        EXPECT_EQ(stage.SetUp(Settings(c.in, c.out), c.in, c.out), c.active) << c.in << "->" << c.out;
        EXPECT_EQ(stage.apply().nActive, c.active);
        EXPECT_EQ(stage.apply().nOverlapRows, 0);
        if (c.stageIn != 0) {
            EXPECT_EQ(stage.apply().nStageInput, c.stageIn);
            EXPECT_EQ(stage.apply().nStageOutput, c.out);
        }
    }
}

TEST(Halftone, BandsThatCannotBeScreenedStayWhite)
{
    Stage stage(HTIPMain);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    Bytes in(16, 0);
    Bytes out(16, 0xFF);
    auto inBand = Band(GRAY8, 4, 4, 4, in);
    struct Case {
        int type, width, height, bpr, size;
    } cases[] = {
        {BLACK1, 12, 12, 2, 16},  // three times the size
        {BLACK1, 8, 4, 1, 4},     // twice as wide only
        {BLACK4, 4, 4, 2, 8},     // four-bit output
        {GRAY8, 4, 4, 4, 16},
        {BLACK1, 4, 4, 1, 3},     // buffer too small
    };
    for (const Case& c : cases) {
        auto outBand = Band(c.type, c.width, c.height, c.bpr, out);
        outBand.nBufferSize = c.size;
        EXPECT_EQ(stage.Process(inBand, outBand), 0) << c.type << " " << c.width;
        EXPECT_EQ(out, Bytes(16, 0xFF));
    }
    auto cmyk = inBand;
    cmyk.nType = CMYK32;
    auto outBand = Band(BLACK1, 4, 4, 1, out);
    EXPECT_EQ(stage.Process(cmyk, outBand), 0);
    EXPECT_EQ(HTIPMain(kZOLTCmdProcess, nullptr, &outBand, nullptr), 0);
}

TEST(Halftone, ToneCurveLookup)
{
    std::uint16_t curve[256];
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<std::uint16_t>(i * 100);
    struct Case {
        std::int64_t t;
        int want;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {100, 1}, {101, 2}, {6300, 63}, {6301, 64},
                 {12800, 128}, {19101, 192}, {25500, 255}, {25501, 255}, {70000, 255}};
    for (const Case& c : cases) EXPECT_EQ(CHalftoningService::DitherLinearization(curve, c.t), c.want) << c.t;
}

// Matrices from a colour-table file, in either byte order.
class HalftoneFile : public ::testing::TestWithParam<bool> {
protected:
    std::string Write(std::vector<ctsfix::Entry> entries)
    {
        return m_folder.Write("sc.cts", ctsfix::Build(stagefix::File3(std::move(entries)), GetParam()));
    }
    static ctsfix::Payload ToneCurve()
    {
        std::vector<std::uint16_t> curve(256);
        for (int i = 0; i < 256; ++i) curve[i] = static_cast<std::uint16_t>(2 * i);
        return stagefix::NewTable({}, curve, {});
    }
    static const Bytes& Row(Stage& stage, CHalftoningService::Ink ink, Bytes* pRow, int row = 0)
    {
        const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(ink);
        pRow->assign(m.pData.get() + row * m.nBytesPerRow, m.pData.get() + (row + 1) * m.nBytesPerRow);
        return *pRow;
    }
    ctsfix::TempFolder m_folder;
};

TEST_P(HalftoneFile, ScreenDefinitionsThroughTheToneCurve)
{
    // HSN: 2 cells a block row, 1 row a block, shift 1, 2 blocks, 2 block rows; cell order
    // 0 1, block order 0 1 / 2 3. Level = 8 - block order - 4 x cell order; the curve 2i
    // turns a level t into (t + 1) / 2.
    auto hsn = stagefix::NewTable({2, 1, 1, 2, 2, 0, 2, 1, 1, 0, 0, 0}, {0, 1, 0, 1, 2, 3}, {});
    // SCN16: 2 x 1 cells of 3 thresholds, level step 10, values 100 and 30.
    auto scn = stagefix::NewTable({2, 1, 10, 3, 1, 0, 0, 0}, {100, 30}, {});
    const std::string path = Write({{10, {}, ToneCurve()}, {8, {}, hsn}, {9, {}, scn}});

    Stage gray(HTIPMain, path);
    ASSERT_EQ(gray.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    Bytes row;
    // Row 0 levels 8 4 7 3, row 1 (shifted by one) 1 6 2 5; rows padded to 8 cyclically.
    EXPECT_EQ(Row(gray, CHalftoningService::kInkK, &row, 0), (Bytes{4, 2, 4, 2, 4, 2, 4, 2}));
    EXPECT_EQ(Row(gray, CHalftoningService::kInkK, &row, 1), (Bytes{1, 3, 1, 3, 1, 3, 1, 3}));

    // Yellow comes from the SCN16 definition; the four-level HSN need is not met, so the
    // other inks take the built-in four-level matrix.
    Stage colour(HTIPMain, path);
    ASSERT_EQ(colour.SetUp(Settings(RGB24, KCMY2X4), RGB24, KCMY2X4), 1);
    EXPECT_EQ(Row(colour, CHalftoningService::kInkY, &row), (Bytes{50, 45, 40, 0, 15, 10, 5, 0}));
    EXPECT_EQ(Row(colour, CHalftoningService::kInkC, &row)[0], 254);
}

TEST_P(HalftoneFile, ReadyMatricesAreAligned)
{
    // New-style bi-level matrix of 10 x 2 cells; old-form four-level matrix of 2 x 1 cells.
    std::vector<std::uint8_t> cells;
    for (int i = 0; i < 20; ++i) cells.push_back(static_cast<std::uint8_t>(10 + i));
    auto biLevel = stagefix::NewTable({}, {10, 2, 10, 2, 1, 1}, cells);
    ctsfix::Payload old;
    old.U16(6).U16(1).U8(9).U8(8).U8(7).U8(6).U8(5).U8(4);
    const std::string path = Write({{7, {}, biLevel}, {2, {}, old}});

    Stage one(HTIPMain, path);
    ASSERT_EQ(one.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
    const auto& m = static_cast<CHalftoningService*>(one.object())->Matrix(CHalftoningService::kInkK);
    EXPECT_EQ(m.nWidth, 10);
    EXPECT_EQ(m.nBytesPerRow, 24);
    Bytes row, want;
    for (int i = 0; i < 24; ++i) want.push_back(static_cast<unsigned char>(20 + i % 10));
    EXPECT_EQ(Row(one, CHalftoningService::kInkK, &row, 1), want);
    // Pixel x of a row reads column x mod 10, through the padding.
    const Bytes out = Screen(one, GRAY8, BLACK1, 24, 1, Constant(24, 14), 1, 0);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(Inked(out, 3, x, 0), 14 < 10 + x % 10) << x;

    Stage two(HTIPMain, path);
    ASSERT_EQ(two.SetUp(Settings(GRAY8, BLACK2), GRAY8, BLACK2), 1);
    EXPECT_EQ(Row(two, CHalftoningService::kInkK, &row), (Bytes{9, 8, 7, 0, 6, 5, 4, 0}));
}

TEST_P(HalftoneFile, UnusableTablesFallBackToTheBuiltInMatrix)
{
    // A matrix announcing more cells than it holds, a definition with screen value 0 and an
    // old matrix whose row is not whole cells.
    auto shortMatrix = stagefix::NewTable({}, {200, 200, 200, 200, 1, 1}, {1, 2, 3});
    auto noScreen = stagefix::NewTable({2, 1, 1, 2, 2, 0, 2, 1, 0, 0, 0, 0}, {0, 1, 0, 1, 2, 3}, {});
    ctsfix::Payload old;
    old.U16(5).U16(1).U8(1).U8(2).U8(3).U8(4).U8(5);
    const std::string path =
        Write({{10, {}, ToneCurve()}, {8, {}, noScreen}, {7, {}, shortMatrix}, {2, {}, old}});
    Stage stage(HTIPMain, path);
    ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK2), GRAY8, BLACK2), 1);
    Bytes row;
    EXPECT_EQ(Row(stage, CHalftoningService::kInkK, &row)[0], 254);
}

TEST_P(HalftoneFile, ScreenDefinitionsWithHugeFiguresAreRefused)
{
    // Cells a block row and blocks of 2^32 - 1 each: their product does not fit 64 bits.
    auto hugeHSN = stagefix::NewTable(
        {0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, 1, 0, 2, 1, 1, 0, 0, 0}, {0, 1, 0, 1, 2, 3}, {});
    auto tallHSN = stagefix::NewTable(
        {1, 0xFFFFFFFFu, 0, 1, 0xFFFFFFFFu, 0, 2, 1, 1, 0, 0, 0}, {0, 1, 0, 1, 2, 3}, {});
    for (const auto& hsn : {hugeHSN, tallHSN}) {
        const std::string path = Write({{10, {}, ToneCurve()}, {8, {}, hsn}});
        Stage stage(HTIPMain, path);
        ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1);
        Bytes row;
        EXPECT_EQ(Row(stage, CHalftoningService::kInkK, &row)[0], 222);  // built-in matrix
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, HalftoneFile, ::testing::Values(false, true));

TEST_P(HalftoneFile, ScreenMatricesAreCappedInSideAndSize)
{
    // HSN words: cells a block row, rows a block, shift, blocks, block rows, cell-order and
    // block-order offsets, levels, screen; all orders 0.
    auto hsn = [](std::uint32_t n, std::uint32_t rows, std::uint32_t blocks, std::uint32_t blockRows) {
        const std::uint32_t cells = n * rows;
        return stagefix::NewTable({n, rows, 0, blocks, blockRows, 0, cells, 1, 1, 0, 0, 0},
                                  std::vector<std::uint16_t>(cells + blocks * blockRows, 0), {});
    };
    struct Case {
        const char* what;
        ctsfix::Payload definition;
        std::int32_t width;  // of the matrix built; 192 is the built-in one
    };
    const Case cases[] = {
        {"4096 cells wide", hsn(64, 1, 64, 1), 4096},
        {"4097 cells wide", hsn(17, 1, 241, 1), kBuiltInWidth},
        {"4097 rows high", hsn(1, 17, 1, 241), kBuiltInWidth},
        {"4096 x 4096, 32 MiB of cells", hsn(64, 64, 64, 64), kBuiltInWidth},
        // 22801 x 22801 cells from 92 KB: the matrix would take a gigabyte.
        {"22801 x 22801", hsn(151, 151, 151, 151), kBuiltInWidth},
    };
    for (const Case& c : cases) {
        const std::string path = Write({{10, {}, ToneCurve()}, {8, {}, c.definition}});
        Stage stage(HTIPMain, path);
        ASSERT_EQ(stage.SetUp(Settings(GRAY8, BLACK1), GRAY8, BLACK1), 1) << c.what;
        const auto& m = static_cast<CHalftoningService*>(stage.object())->Matrix(CHalftoningService::kInkK);
        EXPECT_EQ(m.nWidth, c.width) << c.what;
    }
}
