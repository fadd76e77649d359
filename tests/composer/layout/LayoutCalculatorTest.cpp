#include "composer/layout/LayoutCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using TervanePDLComposer::PDLComposer::LayoutCalculator;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Sheet {
    double width, height, left, top, right, bottom;
};

constexpr Sheet kA4{2480, 3507, 50, 50, 50, 50};
constexpr Sheet kA4Landscape{3507, 2480, 50, 50, 50, 50};

struct FramePos {
    double x;
    double y;
};

void SetSheet(LayoutCalculator& calc, const Sheet& s)
{
    ASSERT_EQ(calc.SetMediaSize(s.width, s.height, s.left, s.top, s.right, s.bottom), 1);
}

// Every frame of the layout in request order, with the rotated flag they all share.
std::vector<FramePos> Frames(LayoutCalculator& calc, int expectedRotated)
{
    std::vector<FramePos> frames;
    for (int n = 0; n < calc.GetFrameCntInMedia(); ++n) {
        double x = -1;
        double y = -1;
        int rotated = -1;
        EXPECT_EQ(calc.GetFrameInfo(n, x, y, rotated), 1) << "frame " << n;
        EXPECT_EQ(rotated, expectedRotated) << "frame " << n;
        frames.push_back({x, y});
    }
    return frames;
}

void ExpectFrames(const std::vector<FramePos>& actual, const std::vector<FramePos>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << "frame " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << "frame " << i;
    }
}

} // namespace

TEST(LayoutCalculator, NupGridsFillThePrintableArea)
{
    struct Case {
        const char* name;
        Sheet sheet;
        int count;
        double gap;
        double frameWidth;
        double frameHeight;
        int rotated;
        std::vector<FramePos> frames;
    } const cases[] = {
        {"1-up A4", kA4, 1, 50, 2380, 3407, 0, {{50, 50}}},
        {"2-up A4", kA4, 2, 50, 1653.5, 2380, 1, {{50, 50}, {50, 1803.5}}},
        {"4-up A4", kA4, 4, 50, 1140, 1653.5, 0, {{50, 50}, {1290, 50}, {50, 1803.5}, {1290, 1803.5}}},
        // Turned frames come in the order of a reader who turns the sheet to read them.
        {"6-up A4", kA4, 6, 50, 1069, 1140, 1,
         {{1290, 50}, {1290, 1219}, {1290, 2388}, {50, 50}, {50, 1219}, {50, 2388}}},
        {"9-up A4", kA4, 9, 50, 2180.0 / 3, 1069, 0,
         {{50, 50}, {876.6666666666666, 50}, {1703.3333333333333, 50},
          {50, 1219}, {876.6666666666666, 1219}, {1703.3333333333333, 1219},
          {50, 2388}, {876.6666666666666, 2388}, {1703.3333333333333, 2388}}},
        {"16-up A4", kA4, 16, 50, 520, 776.75, 0,
         {{50, 50}, {670, 50}, {1290, 50}, {1910, 50},
          {50, 926.75}, {670, 926.75}, {1290, 926.75}, {1910, 926.75},
          {50, 1803.5}, {670, 1803.5}, {1290, 1803.5}, {1910, 1803.5},
          {50, 2680.25}, {670, 2680.25}, {1290, 2680.25}, {1910, 2680.25}}},
        {"2-up landscape", kA4Landscape, 2, 50, 2380, 1653.5, 1, {{1803.5, 50}, {50, 50}}},
        // Margins wider than the gap keep their excess as an offset.
        {"4-up gap 20", kA4, 4, 20, 1170, 1683.5, 0, {{50, 50}, {1260, 50}, {50, 1773.5}, {1260, 1773.5}}},
        // Margins narrower than the gap are used up by it.
        {"1-up uneven margins", {2480, 3507, 10, 0, 100, 60}, 1, 30, 2350, 3417, 0, {{30, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutCalculator calc;
        SetSheet(calc, c.sheet);
        ASSERT_EQ(calc.SetNup(c.count, c.gap, 0), 1);
        EXPECT_EQ(calc.GetFrameCntInMedia(), c.count);
        EXPECT_EQ(calc.GetFrameWidth(), c.frameWidth);
        EXPECT_EQ(calc.GetFrameHeight(), c.frameHeight);
        ExpectFrames(Frames(calc, c.rotated), c.frames);
    }
}

// Frames are numbered as the reader sees them who holds the sheet with its pictures upright:
// pictures turn clockwise in turned frames of portrait pages and in upright frames of
// landscape pages, and the reader then turns the sheet anticlockwise. The up-and-right flag
// numbers square grids up each column from the bottom in that view.
TEST(LayoutCalculator, FramesComeInTheReadersOrder)
{
    struct Case {
        int count;
        int landscape;
        int flag;
        std::vector<int> tableIndex; // row-major index of the sheet's table for frames 0, 1, ...
    } const cases[] = {
        {2, 0, 0, {0, 1}},
        {2, 0, 1, {0, 1}},
        {4, 0, 0, {0, 1, 2, 3}},
        {4, 0, 1, {2, 0, 3, 1}},
        {6, 0, 0, {1, 3, 5, 0, 2, 4}},
        {6, 0, 1, {1, 3, 5, 0, 2, 4}},
        {9, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {9, 0, 1, {6, 3, 0, 7, 4, 1, 8, 5, 2}},
        {16, 0, 1, {12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3}},
        {2, 1, 0, {0, 1}},
        {4, 1, 0, {1, 3, 0, 2}},
        {4, 1, 1, {0, 1, 2, 3}},
        {6, 1, 0, {0, 1, 2, 3, 4, 5}},
        {9, 1, 0, {2, 5, 8, 1, 4, 7, 0, 3, 6}},
        {9, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {16, 1, 0, {3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.landscape ? " landscape" : " portrait") + " flag " +
                     std::to_string(c.flag));
        const int rotated = (c.count == 2 || c.count == 6) ? 1 : 0;
        // The sheet's table, row by row from the top, each row from the left.
        LayoutCalculator plain;
        SetSheet(plain, kA4);
        ASSERT_EQ(plain.SetNup(c.count, 50, 0), 1);
        std::vector<FramePos> table = Frames(plain, rotated);
        std::sort(table.begin(), table.end(),
                  [](const FramePos& a, const FramePos& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });

        LayoutCalculator ordered;
        SetSheet(ordered, kA4);
        ordered.SetLandscape(c.landscape);
        ASSERT_EQ(ordered.SetNup(c.count, 50, c.flag), 1);
        std::vector<FramePos> expected;
        for (int index : c.tableIndex) {
            expected.push_back(table[index]);
        }
        ExpectFrames(Frames(ordered, rotated), expected);
    }
}

// A preview that shows a landscape job's portrait sheet turned anticlockwise, as it is read,
// finds each square grid's frame n where printing puts it.
TEST(LayoutCalculator, TurnedPreviewSheetShowsSquareGridsWherePrintingPutsThem)
{
    const Sheet portrait{2480, 3507, 80, 20, 50, 120};
    for (int count : {1, 4, 9, 16}) {
        for (int flag : {0, 1}) {
            SCOPED_TRACE(std::to_string(count) + "-up, flag " + std::to_string(flag));
            LayoutCalculator print;
            SetSheet(print, portrait);
            print.SetLandscape(1);
            ASSERT_EQ(print.SetNup(count, 50, flag), 1);
            LayoutCalculator preview;
            SetSheet(preview, {portrait.height, portrait.width, portrait.top, portrait.right, portrait.bottom,
                               portrait.left});
            ASSERT_EQ(preview.SetNup(count, 50, flag), 1);
            for (int n = 0; n < count; ++n) {
                double px = 0, py = 0, pw = 0, ph = 0, qx = 0, qy = 0, qw = 0, qh = 0;
                int pr = -1, qr = -1;
                ASSERT_EQ(print.GetFrameInfo(n, px, py, pw, ph, pr), 1);
                ASSERT_EQ(preview.GetFrameInfo(n, qx, qy, qw, qh, qr), 1);
                // Turned anticlockwise, the sheet's top edge is on the left, its right edge on top.
                EXPECT_NEAR(qx, py, 1e-9) << n;
                EXPECT_NEAR(qy, portrait.width - px - pw, 1e-9) << n;
                EXPECT_NEAR(qw, ph, 1e-9) << n;
                EXPECT_NEAR(qh, pw, 1e-9) << n;
                EXPECT_EQ(qr, 0) << n;
                EXPECT_EQ(pr, 0) << n;
            }
        }
    }
}

TEST(LayoutCalculator, FrameOrderFlagOutlivesANewMediaSize)
{
    LayoutCalculator calc;
    SetSheet(calc, kA4);
    ASSERT_EQ(calc.SetNup(4, 50, 1), 1);
    SetSheet(calc, kA4);
    // A frame-size layout keeps the flag it finds.
    ASSERT_EQ(calc.SetFrameSize(1000, 1500, 0), 1);
    ASSERT_EQ(calc.GetFrameCntInMedia(), 4);
    double x = 0;
    double first = 0;
    double second = 0;
    int rotated = 0;
    ASSERT_EQ(calc.GetFrameInfo(0, x, first, rotated), 1);
    ASSERT_EQ(calc.GetFrameInfo(1, x, second, rotated), 1);
    // Frame 0 is the bottom one of the first column.
    EXPECT_GT(first, second);
}

TEST(LayoutCalculator, FixedFrameSizeTakesTheOrientationThatHoldsMore)
{
    struct Case {
        const char* name;
        Sheet sheet;
        double width, height, gap;
        int count;
        int rotated;
        std::vector<FramePos> frames;
    } const cases[] = {
        // Turned: 1 x 2 frames, the margins absorbed into the centring gaps.
        {"turned fit", kA4, 1200, 1800, 0, 2, 1, {{340, 276.75}, {340, 2030.25}}},
        // The gap only sizes the cells; the real gaps centre the grid.
        {"gap", kA4, 1000, 1000, 100, 4, 0, {{120, 376.75}, {1360, 376.75}, {120, 2130.25}, {1360, 2130.25}}},
        // Margins wider than the gap: the gap grows until it converges on 50.
        {"wide margins", {1000, 1000, 200, 200, 200, 200}, 250, 250, 0, 4, 0,
         {{200, 200}, {549.98779296875, 200}, {200, 549.98779296875}, {549.98779296875, 549.98779296875}}},
        // Six both ways: the tie stays upright (3 x 2).
        {"tie", {1000, 1000, 0, 0, 0, 0}, 300, 400, 0, 6, 0,
         {{100.0 / 6, 50}, {350, 50}, {683.33333333333326, 50}, {100.0 / 6, 550}, {350, 550}, {683.33333333333326, 550}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutCalculator calc;
        SetSheet(calc, c.sheet);
        ASSERT_EQ(calc.SetFrameSize(c.width, c.height, c.gap), 1);
        EXPECT_EQ(calc.GetFrameCntInMedia(), c.count);
        EXPECT_EQ(calc.GetFrameWidth(), c.width);
        EXPECT_EQ(calc.GetFrameHeight(), c.height);
        ExpectFrames(Frames(calc, c.rotated), c.frames);
    }
}

TEST(LayoutCalculator, FixedFrameCountsUseWholeCellsAndMayBeZero)
{
    struct Case {
        Sheet sheet;
        double width, height;
        int count;
    } const cases[] = {
        // 300.5 counts as a cell of 300, so three fit across 900.
        {{900, 900, 0, 0, 0, 0}, 300.5, 300.5, 9},
        {kA4, 3000, 3000, 0},
        // The largest table a layout may build.
        {{10000, 10000, 0, 0, 0, 0}, 100, 100, LayoutCalculator::kMaxFrameCount},
    };
    for (const Case& c : cases) {
        LayoutCalculator calc;
        SetSheet(calc, c.sheet);
        ASSERT_EQ(calc.SetFrameSize(c.width, c.height, 0), 1);
        EXPECT_EQ(calc.GetFrameCntInMedia(), c.count) << c.width;
        double x = 0;
        double y = 0;
        int rotated = 0;
        EXPECT_EQ(calc.GetFrameInfo(c.count, x, y, rotated), 0);
        if (c.count > 0) {
            EXPECT_EQ(calc.GetFrameInfo(c.count - 1, x, y, rotated), 1);
        }
    }
}

TEST(LayoutCalculator, OneFrameBetweenHugeMarginsEndsWithTheFrameAtTheMargin)
{
    // Both margins stay wider than the gap for a very long time: the search is bounded.
    LayoutCalculator calc;
    SetSheet(calc, {2e12 + 100.03, 1000, 1e12, 0, 1e12, 0});
    ASSERT_EQ(calc.SetFrameSize(100, 100, 0), 1);
    ASSERT_EQ(calc.GetFrameCntInMedia(), 10);
    double x = 0;
    double y = 0;
    int rotated = 0;
    ASSERT_EQ(calc.GetFrameInfo(0, x, y, rotated), 1);
    EXPECT_DOUBLE_EQ(x, 1e12);
}

TEST(LayoutCalculator, RefusesSheetsWithoutAPositiveFiniteSize)
{
    const Sheet bad[] = {
        {0, 3507, 50, 50, 50, 50},    {2480, -1, 50, 50, 50, 50},   {kNaN, 3507, 50, 50, 50, 50},
        {kInf, 3507, 50, 50, 50, 50}, {2480, 3507, -1, 50, 50, 50}, {2480, 3507, 50, kNaN, 50, 50},
        {2480, 3507, 50, 50, kInf, 50}, {2480, 3507, 1240, 50, 1240, 50}, {2480, 3507, 50, 3000, 50, 507},
    };
    for (const Sheet& s : bad) {
        LayoutCalculator calc;
        SetSheet(calc, kA4);
        ASSERT_EQ(calc.SetNup(4, 50, 0), 1);
        EXPECT_EQ(calc.SetMediaSize(s.width, s.height, s.left, s.top, s.right, s.bottom), 0)
            << s.width << "x" << s.height << " " << s.left << "," << s.top << "," << s.right << "," << s.bottom;
        // Nothing of the earlier sheet remains.
        EXPECT_EQ(calc.GetFrameCntInMedia(), -1);
        EXPECT_EQ(calc.SetNup(1, 50, 0), 0);
        EXPECT_EQ(calc.SetFrameSize(100, 100, 0), 0);
    }
}

TEST(LayoutCalculator, RefusedLayoutsLeaveTheCurrentOneInPlace)
{
    struct Nup {
        int count;
        double gap;
    } const badNup[] = {{3, 50}, {0, 50}, {-4, 50}, {32, 50}, {4, -1}, {4, kNaN}, {4, kInf}, {2, 1300}};
    struct Size {
        double width, height, gap;
    } const badSize[] = {
        {0, 100, 0}, {-5, 100, 0}, {100, kNaN, 0}, {kInf, 100, 0}, {100, 100, -1}, {100, 100, kNaN},
        // Cells below one unit would divide by zero.
        {0.4, 0.4, 0},
    };
    LayoutCalculator calc;
    SetSheet(calc, kA4);
    ASSERT_EQ(calc.SetNup(4, 50, 0), 1);
    for (const Nup& n : badNup) {
        EXPECT_EQ(calc.SetNup(n.count, n.gap, 1), 0) << n.count << " gap " << n.gap;
    }
    for (const Size& s : badSize) {
        EXPECT_EQ(calc.SetFrameSize(s.width, s.height, s.gap), 0) << s.width << "x" << s.height;
    }
    EXPECT_EQ(calc.GetFrameCntInMedia(), 4);
    EXPECT_EQ(calc.GetFrameWidth(), 1140);
    // The refused SetNup with flag 1 did not take the flag.
    ExpectFrames(Frames(calc, 0), {{50, 50}, {1290, 50}, {50, 1803.5}, {1290, 1803.5}});

    // More frames than a table may hold.
    LayoutCalculator huge;
    SetSheet(huge, {1e6, 1e6, 0, 0, 0, 0});
    EXPECT_EQ(huge.SetFrameSize(1, 1, 0), 0);
    EXPECT_EQ(huge.SetFrameSize(99, 100, 0), 0);
    EXPECT_EQ(huge.GetFrameCntInMedia(), -1);
}

TEST(LayoutCalculator, AnswersFailureBeforeALayout)
{
    LayoutCalculator calc;
    double x = 7;
    double y = 7;
    int rotated = 7;
    EXPECT_EQ(calc.SetNup(1, 50, 0), 0);
    EXPECT_EQ(calc.SetFrameSize(100, 100, 0), 0);
    EXPECT_EQ(calc.SetRSPSize(9, 300, 400), 0);
    SetSheet(calc, kA4);
    EXPECT_EQ(calc.GetFrameCntInMedia(), -1);
    EXPECT_EQ(calc.GetFrameWidth(), -1.0);
    EXPECT_EQ(calc.GetFrameHeight(), -1.0);
    EXPECT_EQ(calc.GetFrameInfo(0, x, y, rotated), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(rotated, 7);
}

TEST(LayoutCalculator, ANewLayoutRebuildsTheFrameTable)
{
    LayoutCalculator calc;
    SetSheet(calc, kA4);
    ASSERT_EQ(calc.SetNup(4, 50, 0), 1);
    ExpectFrames(Frames(calc, 0), {{50, 50}, {1290, 50}, {50, 1803.5}, {1290, 1803.5}});
    ASSERT_EQ(calc.SetNup(2, 50, 0), 1);
    ExpectFrames(Frames(calc, 1), {{50, 50}, {50, 1803.5}});
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    int rotated = 0;
    ASSERT_EQ(calc.GetFrameInfo(1, x, y, width, height, rotated), 1);
    EXPECT_EQ(width, 1653.5);
    EXPECT_EQ(height, 2380);
    EXPECT_EQ(calc.GetFrameInfo(2, x, y, width, height, rotated), 0);
}

// Tiles are what the frame inside the margins holds at 1:1 (the sheet in 300-dpi units, a gap
// of 50 round the frame); the tiled sheets fit the media, the image drawn at their scale.
TEST(LayoutCalculator, RealSizeTilesTheImageOverSheets)
{
    // A sheet's width or height in mm at 300 dpi.
    constexpr double mm = 254.0 / 3000;
    struct Case {
        const char* name;
        Sheet sheet;
        int paperId;
        unsigned int width, height;
        int tilesX, tilesY;
        double mediaWidth, mediaHeight, frameWidth, frameHeight;
    } const cases[] = {
        {"A4 2 x 2", kA4, 9, 300, 400, 2, 2, 2480, 3507, 744000.0 / 420, 1402800.0 / 594},
        {"Letter 3 x 1", {2550, 3300, 50, 50, 50, 50}, 1, 500, 200, 3, 1, 2550, 1100,
         1275000.0 / 648, 220000.0 / 279},
        // A frame of 201.5 x 288.5 mm inside margins of 50.
        {"what the frame holds", kA4, 9, 201, 288, 1, 1, 2480, 3507, 2480.0 * 201 / 210, 3507.0 * 288 / 297},
        {"the paper's own size", kA4, 9, 210, 297, 2, 2, 2480, 3507, 1240, 1753.5},
        {"no margins", {2480, 3507, 0, 0, 0, 0}, 9, 210, 297, 2, 2, 2480, 3507, 1240, 1753.5},
        // 2230 x 3157 dots: 188.8 x 267.3 mm.
        {"uneven margins", {2480, 3507, 200, 300, 10, 10}, 9, 190, 268, 2, 2, 2480, 3507, 2480.0 * 190 / 420,
         3507.0 * 268 / 594},
        {"uneven margins, less", {2480, 3507, 200, 300, 10, 10}, 9, 188, 267, 1, 1, 2480, 3507, 2480.0 * 188 / 210,
         3507.0 * 267 / 297},
        // The paper lies as the sheet does: 297 mm across.
        {"landscape sheet", kA4Landscape, 9, 400, 300, 2, 2, 3507, 2480, 3507.0 * 400 / 594, 2480.0 * 300 / 420},
        // Without a paper size the sheet gives the image its scale.
        {"photo id", kA4, 250, 300, 400, 2, 2, 2480, 3507, 2480.0 * 300 / (2 * 2480 * mm),
         3507.0 * 400 / (2 * 3507 * mm)},
        {"empty image", kA4, 9, 0, 0, 0, 0, 0, 0, 0, 0},
        {"image without height", kA4, 9, 300, 0, 0, 0, 0, 0, 0, 0},
        // More sheets than a layout may have print nothing.
        {"widest image", kA4, 9, 4294967295u, 297, 0, 0, 0, 0, 0, 0},
        {"21450 sheets", kA4, 9, 30000, 40000, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutCalculator calc;
        SetSheet(calc, c.sheet);
        ASSERT_EQ(calc.SetRSPSize(c.paperId, c.width, c.height), 1);
        EXPECT_EQ(calc.GetRSPFrameCntX(), c.tilesX);
        EXPECT_EQ(calc.GetRSPFrameCntY(), c.tilesY);
        EXPECT_EQ(calc.GetRSPMediaWidth(), c.mediaWidth);
        EXPECT_EQ(calc.GetRSPMediaHeight(), c.mediaHeight);
        EXPECT_DOUBLE_EQ(calc.GetRSPFrameWidth(), c.frameWidth);
        EXPECT_DOUBLE_EQ(calc.GetRSPFrameHeight(), c.frameHeight);
    }
}

// One cut for printing and preview: whole-pixel tiles that never reach past the frame.
TEST(LayoutCalculator, RealSizeTilesAreWholePixels)
{
    struct Case {
        const char* name;
        double frameWidth, frameHeight, lengthX, lengthY;
        uint64_t pixelsWide, pixelsHigh;
        LayoutCalculator::TileFit fit;
        int64_t tileWidth, tileHeight, across, down;
    } const cases[] = {
        // 3000 pixels over 3543.3 dots: a frame of 2380 holds 2015 of them.
        {"poster", 2380, 3407, 3543.307, 4724.409, 3000, 4000, LayoutCalculator::TileFit::kTiled, 2015, 2884, 2, 2},
        {"exactly one frame", 2380, 3407, 2380, 3407, 2380, 3407, LayoutCalculator::TileFit::kTiled, 2380, 3407, 1, 1},
        // A frame a hair short of the image needs a second tile for the last pixel.
        {"one pixel over", 2380, 3407, 2380.5, 3407, 2381, 3407, LayoutCalculator::TileFit::kTiled, 2380, 3407, 2, 1},
        {"pixel larger than the frame", 2380, 3407, 5000, 3407, 2, 3407, LayoutCalculator::TileFit::kNoTile, 0, 0, 0,
         0},
        {"no pixels", 2380, 3407, 5000, 3407, 0, 3407, LayoutCalculator::TileFit::kNoTile, 0, 0, 0, 0},
        {"10000 tiles", 10, 10, 1000, 1000, 100, 100, LayoutCalculator::TileFit::kTiled, 1, 1, 100, 100},
        {"10001 tiles down", 10, 10, 10, 100010, 1, 10001, LayoutCalculator::TileFit::kTooManyTiles, 1, 1, 1, 10001},
        // Counts whose product would not fit 64 bits.
        {"2^32 x 2^32 tiles", 1, 1, 4294967296.0, 4294967296.0, 4294967296u, 4294967296u,
         LayoutCalculator::TileFit::kTooManyTiles, 1, 1, 4294967296, 4294967296},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutCalculator::RealSizeTiles tiles;
        EXPECT_EQ(LayoutCalculator::TileRealSize(c.frameWidth, c.frameHeight, c.lengthX, c.lengthY, c.pixelsWide,
                                                 c.pixelsHigh, tiles),
                  c.fit);
        EXPECT_EQ(tiles.tileWidth, c.tileWidth);
        EXPECT_EQ(tiles.tileHeight, c.tileHeight);
        EXPECT_EQ(tiles.across, c.across);
        EXPECT_EQ(tiles.down, c.down);
    }
}

TEST(LayoutCalculator, RealSizeOutlivesLayoutsButNotANewSheet)
{
    LayoutCalculator calc;
    SetSheet(calc, kA4);
    ASSERT_EQ(calc.SetRSPSize(9, 300, 400), 1);
    ASSERT_EQ(calc.SetNup(4, 50, 0), 1);
    EXPECT_EQ(calc.GetRSPFrameCntX(), 2);
    EXPECT_EQ(calc.GetFrameCntInMedia(), 4);
    SetSheet(calc, kA4);
    EXPECT_EQ(calc.GetRSPFrameCntX(), 0);
    EXPECT_EQ(calc.GetRSPFrameWidth(), 0.0);
}
