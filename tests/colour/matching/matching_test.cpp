// Colour matching: the gray curve, tetrahedral reading of the 3D table, the built-in table,
// tables from a colour-table file or the caller, and which pairs the stage serves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colour/CColorMatchingService.h"
#include "colour/CMIP.h"
#include "colour/StageFixture.h"
#include "colour/ZOLTStageTables.h"

using namespace ZOLT;
using stagefix::Band;
using stagefix::Settings;
using stagefix::Stage;

namespace {

struct Pixel {
    int c, m, y, k;
    bool operator==(const Pixel&) const = default;
};

// One RGB24 pixel through a CMYK set-up.
Pixel Convert(Stage& stage, int r, int g, int b)
{
    std::vector<unsigned char> in = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                     static_cast<unsigned char>(b)};
    std::vector<unsigned char> out(4, 0xFF);
    auto inBand = Band(RGB24, 1, 1, 3, in);
    auto outBand = Band(CMYK32, 1, 1, 4, out);
    stage.Process(inBand, outBand);
    return {out[0], out[1], out[2], out[3]};
}

Pixel Node(const unsigned char* table, int r, int g, int b)
{
    const unsigned char* p = table + r * kZOLT3DStrideR + g * kZOLT3DStrideG + b * kZOLT3DStrideB;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> HostLUT(std::uint16_t width, int fill)
{
    ctsfix::Payload p;
    p.U16(17).U16(4).U16(width);
    for (int i = 0; i < kZOLT3DTableBytes; ++i) {
        const int v = (fill + i) & 0xFF;
        if (width == 1) p.U8(static_cast<std::uint8_t>(v));
        else p.U16(static_cast<std::uint16_t>(v << 8 | 0x7F));
    }
    return p.Host();
}

}  // namespace

TEST(ColourMatching, BuiltInTableGivesItsTellingNodes)
{
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(Settings(RGB24, KCMY1X4), RGB24, CMYK32), 1);
    struct Case {
        int r, g, b;
        Pixel want;
    } cases[] = {
        {0, 0, 0, {173, 173, 188, 1}},      {255, 0, 0, {255, 1, 121, 255}},
        {0, 255, 0, {80, 255, 11, 255}},    {0, 0, 255, {1, 158, 255, 255}},
        {128, 128, 128, {169, 167, 179, 255}}, {240, 240, 240, {242, 242, 243, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert(stage, c.r, c.g, c.b), c.want) << c.r << "," << c.g << "," << c.b;
    }
    const unsigned char* t = CColorMatchingService::Default3DTable();
    const Case nodes[] = {
        {16, 16, 16, {255, 255, 255, 255}}, {0, 0, 0, {173, 173, 188, 1}},  {16, 0, 0, {255, 1, 121, 255}},
        {0, 16, 0, {80, 255, 11, 255}},     {0, 0, 16, {1, 158, 255, 255}}, {8, 8, 8, {169, 167, 179, 255}},
        {15, 15, 15, {242, 242, 243, 255}},
    };
    for (const Case& c : nodes) EXPECT_EQ(Node(t, c.r, c.g, c.b), c.want) << "node " << c.r << "," << c.g << "," << c.b;
    // Mid grays carry no black; black is mostly black ink.
    for (int i = 8; i <= 16; ++i) EXPECT_EQ(Node(t, i, i, i).k, 255) << i;
    EXPECT_LT(Node(t, 2, 2, 2).k, 128);
}

TEST(ColourMatching, TetrahedralInterpolationHandWorked)
{
    // One cell at grid (3, 7, 11) with distinct corners; every other node 0.
    std::vector<unsigned char> table(kZOLT3DTableBytes, 0);
    const int corner[2][2][2] = {{{100, 20}, {50, 30}}, {{200, 120}, {150, 60}}};
    for (int dr = 0; dr < 2; ++dr)
        for (int dg = 0; dg < 2; ++dg)
            for (int db = 0; db < 2; ++db)
                table[(3 + dr) * kZOLT3DStrideR + (7 + dg) * kZOLT3DStrideG +
                      (11 + db) * kZOLT3DStrideB + 2] =
                    static_cast<unsigned char>(corner[dr][dg][db]);
    struct Case {
        int fr, fg, fb, want;
    } cases[] = {
        {8, 4, 2, 127},  // fr >= fg >= fb: 100 + (800 - 200 - 180 + 15) >> 4
        {8, 2, 4, 123},  // fr >= fb > fg
        {4, 2, 8, 78},   // fb > fr >= fg: (-360 + 15) >> 4 = -22
        {4, 8, 2, 89},   // fg > fr >= fb
        {2, 8, 4, 74},   // fg >= fb > fr
        {2, 4, 8, 67},   // fb > fg > fr
        {5, 5, 5, 88},   // all equal: the diagonal
        {6, 2, 6, 100},  // fr = fb > fg takes the second path
        {0, 0, 0, 100},  // the node itself
        {15, 0, 0, 194}, // 100 + (1500 + 15) >> 4
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CColorMatchingService::TedrachedralInterpolation(
                      table.data(), 2, 3 * 16 + c.fr, 7 * 16 + c.fg, 11 * 16 + c.fb),
                  c.want)
            << c.fr << "," << c.fg << "," << c.fb;
        EXPECT_EQ(CColorMatchingService::TedrachedralInterpolation(
                      table.data(), 1, 3 * 16 + c.fr, 7 * 16 + c.fg, 11 * 16 + c.fb),
                  0);
    }
    // Input 255 reaches into node 16.
    std::vector<unsigned char> ramp(kZOLT3DTableBytes, 0);
    ramp[16 * kZOLT3DStrideR] = 160;
    EXPECT_EQ(CColorMatchingService::TedrachedralInterpolation(ramp.data(), 0, 255, 0, 0), 150);
}

TEST(ColourMatching, WhiteStaysWhiteAndResultTellsInk)
{
    struct Case {
        std::int32_t in;
        int bpp;
        std::int32_t out;
    } cases[] = {{RGB24, 3, CMYK32}, {BGR24, 3, CMYK32}, {RGBA32, 4, CMYK32},
                 {BGRA32, 4, CMYK32}, {RGB24, 3, GRAY8},  {BGRA32, 4, GRAY8}};
    for (const Case& c : cases) {
        Stage stage(CMIPMain);
        ASSERT_EQ(stage.SetUp(Settings(c.in, c.out == GRAY8 ? BLACK1 : KCMY1X4), c.in, c.out), 1);
        const int outBpp = c.out == GRAY8 ? 1 : 4;
        std::vector<unsigned char> in(4 * 3 * c.bpp, 0xFF);
        in[3] = 0x00;  // the fourth byte of RGBA is not a colour
        if (c.bpp == 3) in[3] = 0xFF;
        std::vector<unsigned char> out(4 * 3 * outBpp, 0xFF);
        auto inBand = Band(c.in, 4, 3, 4 * c.bpp, in);
        auto outBand = Band(c.out, 4, 3, 4 * outBpp, out);
        EXPECT_EQ(stage.Process(inBand, outBand), 0) << c.in << "->" << c.out;
        EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0xFF));
        in[(2 * 4 + 3) * c.bpp + 2] = 254;  // (255, 255, 254) or its BGR twin
        EXPECT_NE(stage.Process(inBand, outBand), 0);
        if (c.out == GRAY8) {
            EXPECT_EQ(out[2 * 4 + 3], (5 * 255 + 9 * 255 + 2 * 254) >> 4);
        }
    }
}

TEST(ColourMatching, GrayWeightsAndLayouts)
{
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(Settings(RGB24, BLACK1), RGB24, GRAY8), 1);
    struct Case {
        std::int32_t type;
        int bpp;
        std::vector<unsigned char> pixel;
        int want;
    } cases[] = {
        {RGB24, 3, {200, 200, 200}, 200},     {RGB24, 3, {255, 0, 0}, 79},
        {RGB24, 3, {0, 255, 0}, 143},         {RGB24, 3, {0, 0, 255}, 31},
        {BGR24, 3, {0, 0, 255}, 79},          {RGBA32, 4, {255, 0, 0, 9}, 79},
        {BGRA32, 4, {0, 0, 255, 9}, 79},      {RGB24, 3, {10, 20, 30}, (50 + 180 + 60) >> 4},
    };
    for (Case& c : cases) {
        std::vector<unsigned char> out(1, 0xFF);
        auto inBand = Band(c.type, 1, 1, c.bpp, c.pixel);
        auto outBand = Band(GRAY8, 1, 1, 1, out);
        EXPECT_EQ(stage.Process(inBand, outBand), 1);
        EXPECT_EQ(out[0], c.want) << c.type;
    }
}

TEST(ColourMatching, GrayToGrayAndInvertedGray)
{
    auto info = Settings(GRAY8INV, BLACK1);
    info.nBrightness = 100;
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(info, GRAY8INV, GRAY8), 1);
    auto* pService = static_cast<CColorMatchingService*>(stage.object());
    const std::uint8_t* curve = pService->GrayCurve();
    EXPECT_EQ(curve[255], 255);
    EXPECT_EQ(curve[120], 184);  // the brightening curve
    std::vector<unsigned char> in = {0, 135, 255};
    std::vector<unsigned char> out(3, 0x00);
    auto inBand = Band(GRAY8INV, 3, 1, 3, in);
    auto outBand = Band(GRAY8, 3, 1, 3, out);
    EXPECT_EQ(stage.Process(inBand, outBand), 1);
    EXPECT_EQ(out, (std::vector<unsigned char>{255, curve[120], curve[0]}));
    inBand.nType = GRAY8;
    EXPECT_EQ(stage.Process(inBand, outBand), 1);
    EXPECT_EQ(out, (std::vector<unsigned char>{curve[0], curve[135], 255}));
}

TEST(ColourMatching, WhichPairsAreServed)
{
    auto neutral = Settings(GRAY8, BLACK1);
    auto bright = neutral;
    bright.nBrightness = 60;
    auto grayOut = Settings(GRAY8, GRAY8);
    struct Case {
        TZOLTConversionInfo info;
        std::int32_t in, out;
        int active;
        std::int32_t stageOut;
    } cases[] = {
        {neutral, GRAY8, GRAY8, 0, GRAY8},        // identity curve for a mono printer
        {bright, GRAY8, GRAY8, 1, GRAY8},         // the curve changes something
        {grayOut, GRAY8, GRAY8, 1, GRAY8},        // not a mono printer output
        {neutral, GRAY8INV, GRAY8, 1, GRAY8},
        {neutral, GRAY8PO8, GRAY8, 1, GRAY8},
        {neutral, ARGB32, GRAY8, 1, GRAY8},
        {neutral, GRAY8DIRECT, GRAY8, 1, GRAY8},
        {neutral, CMYK32, GRAY8, 0, 0},
        {neutral, RGB24, CMYK32, 1, CMYK32},
        {neutral, ABGR32, CMYK32, 1, CMYK32},
        {neutral, RGBO32, CMYK32, 0, 0},
        {neutral, GRAY8, CMYK32, 0, 0},
        {neutral, RGB24, KCMY1X4, 0, 0},
    };
    for (const Case& c : cases) {
        Stage stage(CMIPMain);
        EXPECT_EQ(stage.SetUp(c.info, c.in, c.out), c.active) << c.in << "->" << c.out;
        EXPECT_EQ(stage.apply().nActive, c.active);
        EXPECT_EQ(stage.apply().nOverlapRows, 0);
        if (c.stageOut != 0) {
            EXPECT_EQ(stage.apply().nStageInput, c.in);
            EXPECT_EQ(stage.apply().nStageOutput, c.stageOut);
        }
    }
}

TEST(ColourMatching, PairsSetUpButNotConvertedGiveWhiteBands)
{
    struct Case {
        std::int32_t in, out;
    } cases[] = {{ARGB32, CMYK32}, {ABGR32, CMYK32}, {GRAY8PO8, GRAY8}, {RGBO32, GRAY8},
                 {ORGB32, GRAY8}};
    for (const Case& c : cases) {
        Stage stage(CMIPMain);
        stage.SetUp(Settings(c.in, c.out == GRAY8 ? BLACK1 : KCMY1X4), c.in, c.out);
        std::vector<unsigned char> in(8, 0);
        std::vector<unsigned char> out(8, 0xFF);
        auto inBand = Band(c.in, 2, 1, 8, in);
        auto outBand = Band(c.out, 2, 1, 8, out);
        EXPECT_EQ(stage.Process(inBand, outBand), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(8, 0xFF));
    }
}

TEST(ColourMatching, RecordsThatDoNotFitTheirBuffersAreRefused)
{
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(Settings(RGB24, KCMY1X4), RGB24, CMYK32), 1);
    std::vector<unsigned char> in(2 * 3 * 4, 0);
    std::vector<unsigned char> out(2 * 4 * 4, 0xFF);
    auto inBand = Band(RGB24, 4, 2, 12, in);
    auto outBand = Band(CMYK32, 4, 2, 16, out);
    EXPECT_EQ(stage.Process(inBand, outBand), 1);
    auto shortOut = outBand;
    shortOut.nBufferSize -= 1;
    auto narrowIn = inBand;
    narrowIn.nBytesPerRow = 11;
    auto nullIn = inBand;
    nullIn.pData = nullptr;
    for (auto* pair : {&shortOut, &narrowIn, &nullIn}) {
        std::fill(out.begin(), out.end(), 0xFF);
        const bool fIn = pair != &shortOut;
        EXPECT_EQ(stage.Process(fIn ? *pair : inBand, fIn ? outBand : *pair), 0);
        EXPECT_EQ(out, std::vector<unsigned char>(out.size(), 0xFF));
    }
    EXPECT_EQ(stage.Process(inBand, outBand), 1);
    EXPECT_EQ(CMIPMain(kZOLTCmdProcess, &inBand, nullptr, nullptr), 0);
    EXPECT_EQ(CMIPMain(9, nullptr, nullptr, nullptr), 0);
}

TEST(ColourMatching, BlackOptimisationMovesNeutralsToBlackAndKeepsWhite)
{
    auto info = Settings(RGB24, KCMY1X4);
    info.nBlackOpt = 1;
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    const Pixel gray = Convert(stage, 128, 128, 128);
    EXPECT_EQ(gray.c, 255);
    EXPECT_EQ(gray.m, 255);
    EXPECT_EQ(gray.y, 255);
    EXPECT_LT(gray.k, 255);
    auto* pService = static_cast<CColorMatchingService*>(stage.object());
    EXPECT_EQ(Node(pService->Table3D().data, 16, 16, 16), (Pixel{255, 255, 255, 255}));
    // Saturation and black optimisation together still leave the white node white.
    info.nSaturation = 0;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    EXPECT_EQ(Node(pService->Table3D().data, 16, 16, 16), (Pixel{255, 255, 255, 255}));
}

TEST(ColourMatching, SignaturesCarryTheMappedSettings)
{
    auto info = Settings(RGB24, KCMY1X4);
    info.nRGBColor = 17;
    info.nResolution = 21;
    info.nPaperType = 52;
    info.nQuality = -1;
    info.nEnvironment = 2;
    info.nDuplex = 1;
    info.nCurlMode = 1;
    info.nHalftoneLPI = 3;
    info.nDarkenText = 2;
    info.nSaveMode = 1;
    signed char sig[12], old[12];
    InitCTSAddSig(info, 4, sig);
    InitCTSAddSigHostOld(info, 4, old);
    EXPECT_EQ(std::vector<int>(sig, sig + 12), (std::vector<int>{4, 21, 100, 4, 0, 2, 1, 1, 3, 2, 0, 1}));
    EXPECT_EQ(std::vector<int>(old, old + 12), (std::vector<int>{17, -1, 52, 4, 0, 2, 1, 1, 3, 2, 0, 1}));
    struct Map {
        int value, colour, paper;
    } maps[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 4}, {3, 7, 8}, {10, 0, 2}, {18, 5, 16},
                {19, 6, 0}, {57, 0, 2}, {72, 0, 120}, {126, 126, 0}, {127, 127, 0},
                {-1, 0, 0}, {300, 0, 0}};
    for (const Map& m : maps) {
        EXPECT_EQ(ZOLTColorCode(m.value), m.colour) << m.value;
        EXPECT_EQ(ZOLTPaperCode(m.value), m.paper) << m.value;
    }
}

// Tables from a colour-table file, in either byte order.
class ColourMatchingFile : public ::testing::TestWithParam<bool> {
protected:
    std::string Write(std::vector<ctsfix::Entry> entries)
    {
        return m_folder.Write("sc.cts", ctsfix::Build(stagefix::File3(std::move(entries)), GetParam()));
    }
    ctsfix::TempFolder m_folder;
};

TEST_P(ColourMatchingFile, TablesChosenByIdAndSignature)
{
    // 3D table id 5 for paper code 4 (bond), 2-byte samples; a decoy for another paper
    // listed first; a K curve (id 6, channel 4) and an old C curve (id 1, channel 1).
    auto lut = [](int fill, std::uint16_t width) {
        const auto bytes = HostLUT(width, fill);
        std::vector<std::uint16_t> u16;
        std::vector<std::uint8_t> u8;
        if (width == 1) {
            u16 = {17, 4, 1};
            u8.assign(bytes.begin() + 6, bytes.end());
        } else {
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                std::uint16_t v;
                std::memcpy(&v, &bytes[i], 2);
                u16.push_back(v);
            }
        }
        return stagefix::NewTable({}, u16, u8);
    };
    std::vector<std::uint8_t> kCurve(256);
    for (int i = 0; i < 256; ++i) kCurve[i] = static_cast<std::uint8_t>(255 - i);
    ctsfix::Payload oldC;
    oldC.U16(256).U16(1);
    for (int i = 0; i < 256; ++i) oldC.U8(static_cast<std::uint8_t>(i / 2));
    const std::string path = Write({
        {5, stagefix::Sig({0, 0, 8}), lut(7, 1)},
        {5, stagefix::Sig({0, 0, 4, 0}), lut(3, 2)},
        {6, stagefix::Sig({0, 0, 0, 4}), stagefix::NewTable({}, {}, kCurve)},
        {1, stagefix::Sig({0, 0, 0, 1}), oldC},
    });
    auto info = Settings(RGB24, KCMY1X4);
    info.nPaperType = 2;  // bond: paper code 4
    Stage stage(CMIPMain, path);
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    auto* pService = static_cast<CColorMatchingService*>(stage.object());
    const unsigned char* t = pService->Table3D().data;
    for (int i : {0, 1, 4, 1000, kZOLT3DTableBytes - 5}) EXPECT_EQ(t[i], (3 + i) & 0xFF) << i;
    // Node (0,0,0) is 3, 4, 5, 6: C through the old curve, K through the reversed one.
    EXPECT_EQ(Convert(stage, 0, 0, 0), (Pixel{3 / 2, 4, 5, 255 - 6}));

    // Another paper: the first entry; no paper: the built-in table.
    info.nPaperType = 3;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    EXPECT_EQ(t[0], 7);
    info.nPaperType = 0;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    EXPECT_EQ(Node(t, 0, 0, 0), (Pixel{173, 173, 188, 1}));
    // PS emulation looks for other ids.
    info.nPaperType = 2;
    info.nConversionMode = 2;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    EXPECT_EQ(Node(t, 0, 0, 0), (Pixel{173, 173, 188, 1}));
    info.nConversionMode = 1;  // preview uses the print tables
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32), 1);
    EXPECT_EQ(t[0], 3);
}

TEST_P(ColourMatchingFile, OldTablesAndShortTables)
{
    ctsfix::Payload old3D;
    const auto lut = HostLUT(1, 40);
    for (std::uint8_t b : lut) old3D.U8(b);
    // The three header words of an old 3D table are u16 in the writer's order.
    ctsfix::Payload old;
    old.U16(17).U16(4).U16(1);
    for (std::size_t i = 6; i < lut.size(); ++i) old.U8(lut[i]);
    std::vector<std::uint8_t> shortCurve(255, 9);
    std::vector<std::uint8_t> grayCurve(256, 0);
    for (int i = 0; i < 256; ++i) grayCurve[i] = static_cast<std::uint8_t>(i / 4);
    const std::string path = Write({
        {0, stagefix::Sig({}), old},
        {6, stagefix::Sig({0, 0, 0, 4}), stagefix::NewTable({}, {}, shortCurve)},
        {6, stagefix::Sig({0, 0, 0, 5}), stagefix::NewTable({}, {}, grayCurve)},
    });
    Stage stage(CMIPMain, path);
    ASSERT_EQ(stage.SetUp(Settings(RGB24, KCMY1X4), RGB24, CMYK32), 1);
    // Old 3D table (no new-style one); the too-short K curve counts as absent.
    EXPECT_EQ(Convert(stage, 0, 0, 0), (Pixel{40, 41, 42, 43}));

    // The gray curve is read only for a monochrome printer output.
    Stage gray(CMIPMain, path);
    ASSERT_EQ(gray.SetUp(Settings(GRAY8, BLACK1), GRAY8, GRAY8), 1);
    EXPECT_EQ(static_cast<CColorMatchingService*>(gray.object())->GrayCurve()[200], 50);
    ASSERT_EQ(gray.SetUp(Settings(GRAY8, GRAY8), GRAY8, GRAY8), 1);
    EXPECT_EQ(static_cast<CColorMatchingService*>(gray.object())->GrayCurve()[200], 200);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, ColourMatchingFile, ::testing::Values(false, true));

TEST(ColourMatching, CallerTableWithExt3D)
{
    std::vector<std::uint8_t> lut = HostLUT(2, 90);
    auto info = Settings(RGB24, KCMY1X4);
    info.pCallerTable = lut.data();
    Stage stage(CMIPMain);
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32, 1), 1);
    EXPECT_EQ(Convert(stage, 0, 0, 0), (Pixel{90, 91, 92, 93}));
    // Another shape: the built-in table.
    lut[0] = 16;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32, 1), 1);
    EXPECT_EQ(Convert(stage, 0, 0, 0), (Pixel{173, 173, 188, 1}));
    // Without EXT3D the caller table is not taken as a 3D table.
    lut[0] = 17;
    ASSERT_EQ(stage.SetUp(info, RGB24, CMYK32, 0), 1);
    EXPECT_EQ(Convert(stage, 0, 0, 0), (Pixel{173, 173, 188, 1}));
}

TEST(ColourMatching, EntryCreatesAndReleases)
{
    TZOLTStageSlot slot{};
    TIPFWServiceHandle h{"", "", "", nullptr, 0, &slot, nullptr};
    EXPECT_EQ(CMIPMain(kZOLTCmdCreate, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(CMIPMain(kZOLTCmdCreate, nullptr, nullptr, &h), 1);
    EXPECT_NE(slot.pStage, nullptr);
    TZOLTIPApplyInfo apply{};
    EXPECT_EQ(CMIPMain(kZOLTCmdSetup, &apply, nullptr, &h), 0);  // no settings
    EXPECT_EQ(CMIPMain(kZOLTCmdRelease, nullptr, nullptr, &h), 1);
    EXPECT_EQ(slot.pStage, nullptr);
    EXPECT_EQ(CMIPMain(kZOLTCmdRelease, nullptr, nullptr, &h), 1);
    EXPECT_EQ(CMIPMain(kZOLTCmdRelease, nullptr, nullptr, nullptr), 0);
}
