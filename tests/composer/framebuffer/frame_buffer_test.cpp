// Frame buffer: bands checked byte for byte against a painted model of the sheet, with
// scripted page-image sources; the order in which sources are asked for rows; how many
// images share a band; every failure and its status; a pixel-buffer image through the real
// image source.
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/framebuffer/BandSinks.h"
#include "model/document/BufferImageData.h"
#include "model/document/CustomImageData.h"
#include "model/document/IImageDataController.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "model/option/PrintOptionSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace TervanePDLComposer;
using Common::Types::NPX_AREA;
using Common::Types::NPX_POSITION;
using Common::Types::NPX_SIZE;
using PageData::CustomImageData;
using PageData::Page;
using PageData::PrintLayoutInfo;
using PDLComposer::FrameBuffer;
using TpcTest::RecordingBandSink;

unsigned char Value(int seed, int x, int y, int channel)
{
    return static_cast<unsigned char>(seed * 31 + x * 7 + y * 13 + channel * 5);
}

// Hands out rows whose pixel (x, y) is Value(seed, x, y, channel); records each request.
class ScriptedSource : public IImageDataController {
public:
    explicit ScriptedSource(int seed) : m_nSeed(seed) {}
    int InitData(unsigned int, int) override { return 1; }
    int GetPixels(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int&) override
    {
        return 1;
    }
    int InitDataToScaledRawData(unsigned int, unsigned int, double, int, double, double, int gray) override
    {
        ++inits;
        m_nChannels = gray == 1 ? 1 : 3;
        return initResult;
    }
    int GetScaledPixels(unsigned int, unsigned int width, unsigned int height, unsigned int first, unsigned int rows,
                        unsigned char* buffer, unsigned int& got) override
    {
        requests.push_back(first);
        if (pixelsResult != 0)
            return pixelsResult;
        const size_t stride = ((8 * m_nChannels * width + 31) / 32) * 4;
        got = first >= height ? 0 : std::min(rows, height - first);
        for (unsigned int r = 0; r < got; ++r)
            for (unsigned int x = 0; x < width; ++x)
                for (int c = 0; c < m_nChannels; ++c)
                    buffer[r * stride + x * m_nChannels + c] = Value(m_nSeed, int(x), int(first + r), c);
        return 0;
    }
    int GetImageInfo(unsigned int, unsigned int&, unsigned int&, unsigned int&) override { return 0; }

    int inits = 0;
    int initResult = 0;
    int pixelsResult = 0;
    std::vector<unsigned int> requests;

private:
    int m_nSeed;
    int m_nChannels = 3;
};

struct Placement {
    int seed;
    NPX_AREA area;
};

CustomImageData Placed(IImageDataController* source, const NPX_AREA& area)
{
    CustomImageData image(source, 0);
    PrintLayoutInfo info;
    info.SetDrawArea(area);
    info.SetSizeDestImage(NPX_SIZE{area.width, area.height});
    image.SetPrintLayoutInfo(info);
    return image;
}

// The sheet as it should come out: white, then each image painted in order, clipped.
std::vector<unsigned char> Model(int width, int rows, int widthBytes, int channels,
                                 const std::vector<Placement>& placements, int sheetHeight)
{
    std::vector<unsigned char> sheet(size_t(rows) * widthBytes, 0xFF);
    for (const Placement& p : placements)
        for (int y = 0; y < p.area.height; ++y)
            for (int x = 0; x < p.area.width; ++x) {
                const int px = p.area.x + x, py = p.area.y + y;
                if (px < 0 || px >= width || py < 0 || py >= sheetHeight)
                    continue;
                for (int c = 0; c < channels; ++c)
                    sheet[size_t(py) * widthBytes + size_t(px) * channels + c] = Value(p.seed, x, y, c);
            }
    return sheet;
}

struct Sheet {
    std::vector<std::unique_ptr<ScriptedSource>> sources;
    Page page;
    std::vector<Placement> placements;

    ScriptedSource& Add(int seed, const NPX_AREA& area)
    {
        sources.push_back(std::make_unique<ScriptedSource>(seed));
        page.Add(Placed(sources.back().get(), area));
        placements.push_back(Placement{seed, area});
        return *sources.back();
    }
};

TEST(FrameBuffer, BandsMatchThePaintedSheetByteForByte)
{
    struct Case {
        const char* name;
        int width, height, bandHeight, gray;
        std::vector<Placement> images;
        int widthBytes;
        std::vector<int> hasImage;
    } cases[] = {
        {"empty sheet", 100, 64, 32, 1, {}, 100, {0, 0}},
        {"starts inside band 2", 40, 100, 16, 0, {{1, {3, 37, 10, 20}}}, 120, {0, 0, 1, 1, 0, 0, 0}},
        {"later image wins", 50, 40, 16, 0, {{1, {0, 0, 30, 30}}, {2, {20, 10, 25, 25}}}, 152, {1, 1, 1}},
        {"clipped on every side", 101, 60, 16, 0, {{3, {-7, -5, 30, 20}}, {4, {90, 50, 20, 20}}}, 304, {1, 0, 0, 1}},
        {"gray, clipped", 33, 30, 8, 1, {{5, {-3, 25, 40, 10}}}, 36, {0, 0, 0, 1}},
        {"sheet ends inside the last band", 20, 300, 128, 0, {{6, {2, 250, 10, 100}}}, 60, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        for (const Placement& p : c.images)
            sheet.Add(p.seed, p.area);
        RecordingBandSink sink;
        PrintOptionAttribute::PrintOptionSet options;
        std::atomic<int> running{1};
        FrameBuffer fb(sink, options, c.width, c.height, c.bandHeight, running, NPX_POSITION{0, 0}, 1, 0, c.gray);
        EXPECT_EQ(c.widthBytes, fb.getWidthByte());
        ASSERT_EQ(1, fb.draw(&sheet.page));
        EXPECT_EQ("", sink.Calls());
        ASSERT_EQ(c.hasImage.size(), sink.bands.size());
        const auto model = Model(c.width, int(sink.bands.size()) * c.bandHeight, c.widthBytes, c.gray ? 1 : 3,
                                 sheet.placements, c.height);
        for (size_t b = 0; b < sink.bands.size(); ++b) {
            const auto& band = sink.bands[b];
            EXPECT_EQ(int(b), band.index);
            EXPECT_EQ(c.width, band.width);
            EXPECT_EQ(c.bandHeight, band.height);
            EXPECT_EQ(c.hasImage[b], band.hasImage) << b;
            const std::vector<unsigned char> expected(model.begin() + b * band.bytes.size(),
                                                      model.begin() + (b + 1) * band.bytes.size());
            EXPECT_TRUE(expected == band.bytes) << "band " << b;
        }
        // Each source is opened once and asked for its rows top to bottom, each once.
        for (size_t i = 0; i < sheet.sources.size(); ++i) {
            const auto& requests = sheet.sources[i]->requests;
            EXPECT_LE(sheet.sources[i]->inits, 1);
            for (size_t r = 1; r < requests.size(); ++r)
                EXPECT_LT(requests[r - 1], requests[r]);
        }
    }
}

TEST(FrameBuffer, FailuresStopThePageWithTheirStatus)
{
    enum Fault { NoLayout, NoSource, InitUnsupported, InitNoMemory, RowsFail, Refused, Cancel, NoBuffer };
    struct Case {
        Fault fault;
        const char* calls;
        size_t bands;
    } cases[] = {
        {NoLayout, "error:99", 0},       {NoSource, "error:7", 0}, {InitUnsupported, "error:3", 0},
        {InitNoMemory, "error:1", 0},    {RowsFail, "error:3", 1}, {Refused, "", 2},
        {Cancel, "canceled", 1},         {NoBuffer, "error:1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        Sheet sheet;
        ScriptedSource& source = sheet.Add(1, NPX_AREA{0, 0, 8, 8});
        // A second image reaching band 1 only.
        ScriptedSource& late = sheet.Add(2, NPX_AREA{0, 12, 8, 8});
        if (c.fault == NoLayout)
            sheet.page.Add(CustomImageData(&source, 0));
        if (c.fault == NoSource)
            sheet.page.Add(Placed(nullptr, NPX_AREA{0, 0, 4, 4}));
        if (c.fault == InitUnsupported)
            source.initResult = 1;
        if (c.fault == InitNoMemory)
            source.initResult = 2;
        if (c.fault == RowsFail)
            late.pixelsResult = 1;
        RecordingBandSink sink;
        PrintOptionAttribute::PrintOptionSet options;
        std::atomic<int> running{1};
        sink.running = &running;
        if (c.fault == Refused)
            sink.refuseBand = 1;
        if (c.fault == Cancel)
            sink.cancelAfterBand = 0;
        FrameBuffer fb(sink, options, 16, c.fault == NoBuffer ? 0 : 40, 10, running, NPX_POSITION{0, 0}, 1, 0, 0);
        EXPECT_EQ(0, fb.draw(&sheet.page));
        EXPECT_EQ(c.calls, sink.Calls());
        EXPECT_EQ(c.bands, sink.bands.size());
    }
}

// The sources open at the same time: the most images whose drawn rows reach into one band.
TEST(FrameBuffer, ImagesPerBandCountsTheImagesSharingABand)
{
    struct Case {
        const char* name;
        std::vector<NPX_AREA> areas;
        unsigned int expected;
    } cases[] = {
        {"empty sheet", {}, 1},
        {"one image", {{0, 0, 50, 90}}, 1},
        {"two rows of two", {{0, 0, 20, 40}, {30, 0, 20, 40}, {0, 50, 20, 40}, {30, 50, 20, 40}}, 2},
        {"apart in rows, in one band", {{0, 0, 10, 5}, {0, 8, 10, 4}}, 2},
        {"one ends where the next band starts", {{0, 0, 10, 16}, {0, 16, 10, 16}}, 1},
        {"staggered", {{0, 0, 10, 40}, {20, 30, 10, 40}, {40, 60, 10, 40}, {0, 75, 10, 5}}, 3},
        {"off the sheet", {{0, -30, 10, 30}, {0, 100, 10, 30}, {0, -10, 10, 12}, {20, 95, 10, 30}}, 1},
        {"left and right of the sheet", {{-40, 0, 30, 10}, {60, 0, 30, 10}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet;
        for (const NPX_AREA& area : c.areas)
            sheet.Add(1, area);
        RecordingBandSink sink;
        PrintOptionAttribute::PrintOptionSet options;
        std::atomic<int> running{1};
        FrameBuffer fb(sink, options, 50, 100, 16, running, NPX_POSITION{0, 0}, 1, 0, 0);
        EXPECT_EQ(c.expected, fb.getImagesPerBand(&sheet.page));
    }
}

// A pixel buffer through the real page-image source: RGB or BGR rows as asked, unscaled.
TEST(FrameBuffer, PixelBufferImageComesThroughTheImageSource)
{
    const int w = 13, h = 9;
    std::vector<unsigned char> pixels(size_t(((w * 3 + 3) / 4) * 4) * h);
    const size_t stride = ((w * 3 + 3) / 4) * 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[y * stride + x * 3 + c] = Value(9, x, y, c);
    for (int rgb = 0; rgb < 2; ++rgb) {
        PageData::BufferImageData image(pixels.data(), unsigned(pixels.size()), w, h,
                                        PageData::BufferImageData::COLORSPACE_RGB, PageData::ImageData::ROTATE_0);
        PrintLayoutInfo info;
        info.SetSizeSrcImage(NPX_SIZE{w, h});
        info.SetSizeDestImage(NPX_SIZE{w, h});
        info.SetDrawArea(NPX_AREA{5, 3, w, h});
        image.SetPrintLayoutInfo(info);
        Page page;
        page.Add(image);
        RecordingBandSink sink;
        PrintOptionAttribute::PrintOptionSet options;
        std::atomic<int> running{1};
        FrameBuffer fb(sink, options, 24, 16, 4, running, NPX_POSITION{0, 0}, rgb, 0, 0);
        ASSERT_EQ(1, fb.draw(&page));
        ASSERT_EQ(4u, sink.bands.size());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c) {
                    const bool inside = x >= 5 && x < 5 + w && y >= 3 && y < 3 + h;
                    const int channel = rgb ? c : 2 - c;
                    const unsigned char expected = inside ? Value(9, x - 5, y - 3, channel) : 0xFF;
                    const auto& band = sink.bands[y / 4];
                    ASSERT_EQ(expected, band.bytes[(y % 4) * band.widthBytes + x * 3 + c])
                        << "rgb " << rgb << " at " << x << "," << y << "," << c;
                }
    }
}

// Two overlapping images on a sheet written as a picture; the file is left for a look.
TEST(FrameBuffer, SheetDumpsAsAPicture)
{
    Sheet sheet;
    sheet.Add(1, NPX_AREA{10, 10, 60, 40});
    sheet.Add(2, NPX_AREA{40, 30, 50, 50});
    PrintOptionAttribute::PrintOptionSet options;
    std::atomic<int> running{1};
    for (int gray = 0; gray < 2; ++gray) {
        const std::string path = gray ? "frame_buffer_sheet.pgm" : "frame_buffer_sheet.ppm";
        {
            TpcTest::PictureBandSink sink(path, 90, gray, 1);
            FrameBuffer fb(sink, options, 100, 90, 32, running, NPX_POSITION{0, 0}, 1, 0, gray);
            ASSERT_EQ(1, fb.draw(&sheet.page));
            ASSERT_TRUE(sink.close());
        }
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int width = 0, height = 0, depth = 0;
        in >> magic >> width >> height >> depth;
        in.get();
        EXPECT_EQ(gray ? "P5" : "P6", magic);
        EXPECT_EQ(100, width);
        EXPECT_EQ(90, height);
        std::vector<char> body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(size_t(100 * 90 * (gray ? 1 : 3)), body.size());
        const size_t px = (size_t(45) * 100 + 50) * (gray ? 1 : 3);  // inside the second image
        EXPECT_EQ(static_cast<char>(Value(2, 10, 15, 0)), body[px]);
    }
}

} // namespace
