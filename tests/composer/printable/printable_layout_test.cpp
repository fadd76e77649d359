// Printable layout: which sheet and frame each image lands in, its turn, scale, crop and
// draw area, for N-up, label, real-size and viewer-engine pages.
#include "composer/base/IPDLComposer.h"
#include "composer/layout/LayoutCalculator.h"
#include "composer/layout/PrintableLayout.h"
#include "composer/source/ScaleRate.h"
#include "model/document/BufferImageData.h"
#include "model/document/CustomImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/LumoMImageData.h"
#include "model/document/Page.h"
#include "model/option/DocumentQuality.h"
#include "model/option/Layout.h"
#include "model/option/Media.h"
#include "model/option/Orientation.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "platform/viewer/LumoViewerStub.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace TervanePDLComposer;
using Common::Types::NPX_AREA;
using Common::Types::NPX_MARGIN;
using Common::Types::NPX_POSITION;
using Common::Types::NPX_SIZE;
using PageData::BufferImageData;
using PageData::ImageData;
using PageData::Page;
using PrintOptionAttribute::Media;
using PrintOptionAttribute::PDLType;
using PrintOptionAttribute::PrintOptionSet;

unsigned char g_pixel[4];

// Lays out with the base composePrintableLayout and hands the sheets back.
class LayoutComposer : public PDLComposer::IPDLComposer {
public:
    LayoutComposer(PrintOptionSet& options, std::atomic<int>& running, IPrintingStatusMonitor& monitor)
        : IPDLComposer(options, nullptr, running, monitor)
    {
    }
    NPX_POSITION getStartPosBaseOnPDL() override { return origin; }

    // Per sheet, the images on it in order.
    std::vector<std::vector<const ImageData*>> Sheets() const
    {
        std::vector<std::vector<const ImageData*>> sheets;
        auto* it = m_composedDocumentSet.CreateIterator();
        while (it->HasNext()) {
            const auto* page = static_cast<const Page*>(it->Next());
            sheets.emplace_back();
            auto* items = page->CreateIterator();
            while (items->HasNext())
                sheets.back().push_back(static_cast<const ImageData*>(items->Next()));
            PageData::DeleteIterator(items);
        }
        PageData::DeleteIterator(it);
        return sheets;
    }

    NPX_POSITION origin{0, 0};
};

struct Job {
    PrintOptionSet options;
    std::atomic<int> running{1};
    TpcTest::RecordingMonitor monitor;
    PageData::DocumentSet documents;

    Job(PDLType::Enum_PDLType pdl, int nup = 0)
    {
        options.Add(Media(Media::MEDIA_SIZE_A4, NPX_SIZE{2480, 3507}, NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(PDLType(pdl));
        if (nup != 0)
            options.Add(PrintOptionAttribute::NUP(nup, 50, 0));
    }
    void AddPage(std::initializer_list<const ImageData*> images)
    {
        Page page;
        for (const ImageData* image : images)
            page.Add(*image);
        documents.Add(page);
    }
    std::vector<std::vector<const ImageData*>> Run(LayoutComposer& composer, int expected = 1)
    {
        EXPECT_EQ(expected, composer.composePrintableLayout(documents));
        return composer.Sheets();
    }
};

BufferImageData Image(unsigned int w, unsigned int h, ImageData::Enum_ImageRotateMode r = ImageData::ROTATE_0)
{
    return BufferImageData(g_pixel, sizeof g_pixel, w, h, BufferImageData::COLORSPACE_RGB, r);
}

std::string Area(const ImageData* image)
{
    const NPX_AREA a = image->GetPrintLayoutInfo()->GetDrawArea();
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}

std::string Crop(const ImageData* image)
{
    const NPX_AREA a = image->GetRotatedCropArea();
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
           std::to_string(a.height);
}

TEST(PrintableLayout, FourUpFillsASheetAndAFifthPageStartsTheNext)
{
    Job job(PDLType::PDL_QVX, 4);
    const BufferImageData image = Image(600, 800);
    for (int i = 0; i < 5; ++i)
        job.AddPage({&image});
    LayoutComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    ASSERT_EQ(2u, sheets.size());
    ASSERT_EQ(4u, sheets[0].size());
    ASSERT_EQ(1u, sheets[1].size());
    const char* expected[] = {"50,116 1140x1520", "1290,116 1140x1520", "50,1869 1140x1520", "1290,1869 1140x1520"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], Area(sheets[0][i])) << i;
        EXPECT_EQ(0, sheets[0][i]->GetRotateMode());
        EXPECT_DOUBLE_EQ(1.9, sheets[0][i]->GetPrintLayoutInfo()->GetScaleRate());
        EXPECT_EQ(1140, sheets[0][i]->GetPrintLayoutInfo()->GetSizeDestImage().width);
        EXPECT_EQ(600, sheets[0][i]->GetPrintLayoutInfo()->GetSizeSrcImage().width);
        EXPECT_EQ(24, sheets[0][i]->GetPrintLayoutInfo()->GetSrcBitCount());
    }
    EXPECT_EQ(expected[0], Area(sheets[1][0]));
    EXPECT_EQ("", job.monitor.Text());
}

TEST(PrintableLayout, TwoUpTurnsImagesIntoRotatedFramesUnlessLandscape)
{
    struct Case {
        bool landscape;
        int rotation;
        const char* first;
        const char* second;
    } cases[] = {
        {false, 90, "138,50 2204x1653", "138,1803 2204x1653"},
        {true, 0, "620,50 1239x1653", "620,1803 1239x1653"},
    };
    for (const Case& c : cases) {
        Job job(PDLType::PDL_QVX, 2);
        if (c.landscape)
            job.options.Add(PrintOptionAttribute::Orientation(2));
        const BufferImageData image = Image(600, 800);
        job.AddPage({&image});
        job.AddPage({&image});
        LayoutComposer composer(job.options, job.running, job.monitor);
        const auto sheets = job.Run(composer);
        ASSERT_EQ(1u, sheets.size());
        ASSERT_EQ(2u, sheets[0].size());
        EXPECT_EQ(c.rotation, sheets[0][0]->GetRotateMode());
        EXPECT_EQ(c.rotation, sheets[0][1]->GetRotateMode());
        EXPECT_EQ(c.first, Area(sheets[0][0])) << c.landscape;
        EXPECT_EQ(c.second, Area(sheets[0][1])) << c.landscape;
    }
}

TEST(PrintableLayout, ImagesOfOnePageShareAFrameAndEmptyPagesUseFramesUp)
{
    Job job(PDLType::PDL_QVX, 2);
    const BufferImageData a = Image(600, 800);
    const BufferImageData b = Image(800, 600);
    job.AddPage({&a, &b});  // one frame, two images
    job.AddPage({});        // uses up frame 1
    job.AddPage({});        // frame 0 of a sheet with nothing on it
    job.AddPage({});        // frame 1 of it
    job.AddPage({&a});      // frame 0 of the next sheet
    LayoutComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    ASSERT_EQ(2u, sheets.size());
    ASSERT_EQ(2u, sheets[0].size());
    EXPECT_EQ(50, sheets[0][0]->GetPrintLayoutInfo()->GetDrawArea().y);
    EXPECT_EQ(50, sheets[0][1]->GetPrintLayoutInfo()->GetDrawArea().y);
    ASSERT_EQ(1u, sheets[1].size());
    EXPECT_EQ("138,50 2204x1653", Area(sheets[1][0]));
}

TEST(PrintableLayout, LabelFillsEveryFrameOfASheetOfItsOwn)
{
    Job job(PDLType::PDL_QVX, 4);
    BufferImageData fit = Image(600, 800);
    BufferImageData label = Image(600, 800);
    label.EnableLP();
    job.AddPage({&fit});
    job.AddPage({&label});
    job.AddPage({&fit});
    LayoutComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    // The part-filled sheet goes out before the label's sheet; the next page starts afresh.
    ASSERT_EQ(3u, sheets.size());
    ASSERT_EQ(1u, sheets[0].size());
    ASSERT_EQ(4u, sheets[1].size());
    ASSERT_EQ(1u, sheets[2].size());
    const char* expected[] = {"50,116 1140x1520", "1290,116 1140x1520", "50,1869 1140x1520", "1290,1869 1140x1520"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], Area(sheets[1][i])) << i;
        EXPECT_EQ(0, sheets[1][i]->GetRotateMode());
    }
    EXPECT_EQ(expected[0], Area(sheets[0][0]));
    EXPECT_EQ(expected[0], Area(sheets[2][0]));
}

TEST(PrintableLayout, RealSizeImageIsTiledOverSheetsInOrder)
{
    Job job(PDLType::PDL_QVX, 2);
    BufferImageData fit = Image(600, 800);
    BufferImageData poster = Image(3000, 4000);
    poster.EnableRSP(NPX_SIZE{300, 400});
    job.AddPage({&fit});
    job.AddPage({&poster});
    job.AddPage({&fit});
    LayoutComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    ASSERT_EQ(6u, sheets.size());
    EXPECT_EQ(90, sheets[0][0]->GetRotateMode());
    // 300 x 400 mm (3543.3 x 4724.4 dots) at 1:1 in frames of 2380 x 3407 dots: 2 x 2 tiles of
    // 2015 x 2884 pixels, the right and bottom ones shorter, all at one scale.
    const char* crops[] = {"0,0 2015x2884", "2015,0 985x2884", "0,2884 2015x1116", "2015,2884 985x1116"};
    const char* areas[] = {"50,50 2379x3406", "50,50 1163x3406", "50,50 2379x1318", "50,50 1163x1318"};
    const double scale = 300 * 300 * 10 / 254.0 / 3000;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(1u, sheets[1 + i].size());
        const ImageData* tile = sheets[1 + i][0];
        EXPECT_EQ(1, tile->IsCropping());
        EXPECT_EQ(crops[i], Crop(tile)) << i;
        EXPECT_EQ(areas[i], Area(tile)) << i;
        EXPECT_DOUBLE_EQ(scale, tile->GetPrintLayoutInfo()->GetScaleRateX());
        EXPECT_DOUBLE_EQ(scale, tile->GetPrintLayoutInfo()->GetScaleRateY());
        EXPECT_EQ(0, tile->GetRotateMode());
    }
    ASSERT_EQ(1u, sheets[5].size());
    EXPECT_EQ("138,50 2204x1653", Area(sheets[5][0]));
}

TEST(PrintableLayout, PrinterDotsAndOriginForPclXl)
{
    Job job(PDLType::PDL_PCL6);
    job.options.Add(PrintOptionAttribute::Resolution(600, 600, PrintOptionAttribute::Resolution::BITS_PER_PIXEL_1));
    const BufferImageData image = Image(600, 800);
    job.AddPage({&image});
    LayoutComposer composer(job.options, job.running, job.monitor);
    composer.origin = NPX_POSITION{25, 30};
    const auto sheets = job.Run(composer);
    ASSERT_EQ(1u, sheets.size());
    // 2480 x 3507 at 600 dpi, a 100-dot gap; the origin is subtracted at 600 dpi too.
    EXPECT_EQ("50,274 4760x6346", Area(sheets[0][0]));
}

// A fax composer lays out on its own page: fax dots, no margins, its scale for the gaps.
class FaxComposer : public LayoutComposer, public PDLComposer::IFaxPageGeometry {
public:
    using LayoutComposer::LayoutComposer;
    unsigned int getFaxWidth() const override { return 1728; }
    unsigned int getFaxHeight() const override { return 2292; }
    double getScaleRateX() const override { return 0.68; }
    double getScaleRateY() const override { return 0.64; }
};

TEST(PrintableLayout, FaxLaysOutOnTheFaxPage)
{
    Job job(PDLType::PDL_FAX);
    const BufferImageData image = Image(600, 800);
    job.AddPage({&image});
    FaxComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    ASSERT_EQ(1u, sheets.size());
    // One frame of 1664 x 2228 at (32, 32): a gap of 50 x 0.64 around it.
    EXPECT_EQ("32,37 1664x2218", Area(sheets[0][0]));
}

// The frame lies inside the printable area for every margin set, and the picture is centred
// in it as with margins of 50; QVX draws relative to its band raster, which starts at (50, 50).
TEST(PrintableLayout, PictureStaysCentredInItsFrameWhateverTheMargins)
{
    struct Case {
        PDLType::Enum_PDLType pdl;
        NPX_MARGIN margins;
        const char* area;
    } cases[] = {
        {PDLType::PDL_QVX, {80, 20, 50, 50}, "30,137 2350x3133"},
        {PDLType::PDL_PDF, {80, 20, 50, 50}, "80,187 2350x3133"},
        {PDLType::PDL_PDF, {200, 300, 10, 10}, "200,392 2230x2973"},
        {PDLType::PDL_QVX, {200, 300, 10, 10}, "150,342 2230x2973"},
        {PDLType::PDL_PDF, {0, 0, 0, 0}, "50,167 2380x3173"},
        {PDLType::PDL_PDF, {50, 50, 50, 50}, "50,167 2380x3173"},
    };
    for (const Case& c : cases) {
        Job job(c.pdl);
        job.options.Add(Media(Media::MEDIA_SIZE_A4, NPX_SIZE{2480, 3507}, c.margins, 0));
        const BufferImageData image = Image(600, 800);
        job.AddPage({&image});
        LayoutComposer composer(job.options, job.running, job.monitor);
        if (c.pdl == PDLType::PDL_QVX)
            composer.origin = NPX_POSITION{50, 50};
        const auto sheets = job.Run(composer);
        ASSERT_EQ(1u, sheets.size());
        EXPECT_EQ(c.area, Area(sheets[0][0])) << c.pdl << " " << c.margins.left << "/" << c.margins.top;
    }
}

// Landscape turns the picture, and its real size turns with its pixels: one scale both ways.
TEST(PrintableLayout, RealSizeTurnedKeepsOneScale)
{
    Job job(PDLType::PDL_PDF);
    job.options.Add(PrintOptionAttribute::Orientation(2));
    BufferImageData poster = Image(3000, 4000);
    poster.EnableRSP(NPX_SIZE{300, 400});
    job.AddPage({&poster});
    LayoutComposer composer(job.options, job.running, job.monitor);
    const auto sheets = job.Run(composer);
    // 400 x 300 mm across and down: 4724.4 x 3543.3 dots of 4000 x 3000 pixels, in tiles of
    // 2015 x 2884 pixels.
    ASSERT_EQ(4u, sheets.size());
    const double scale = 300 * 300 * 10 / 254.0 / 3000;
    const char* areas[] = {"50,50 2379x3406", "50,50 2344x3406", "50,50 2379x137", "50,50 2344x137"};
    for (int i = 0; i < 4; ++i) {
        const ImageData* tile = sheets[i][0];
        EXPECT_EQ(90, tile->GetRotateMode());
        EXPECT_DOUBLE_EQ(scale, tile->GetPrintLayoutInfo()->GetScaleRateX()) << i;
        EXPECT_DOUBLE_EQ(scale, tile->GetPrintLayoutInfo()->GetScaleRateY()) << i;
        EXPECT_EQ(areas[i], Area(tile)) << i;
    }
}

// The preview's real-size answers for a sheet, its margins and an image's size in mm count
// the sheets that printing the image makes: across and down as the preview's sheet lies.
TEST(PrintableLayout, PreviewCountsTheTilesThatPrint)
{
    struct Case {
        const char* what;
        PDLType::Enum_PDLType pdl;
        int dpi;  // 0: no resolution option
        int paperId;
        NPX_SIZE sheet;
        NPX_MARGIN margins;
        NPX_SIZE realSize;  // mm, unturned
        NPX_SIZE pixels;
        bool landscape;     // the Orientation option; the preview gets the sheet turned
        int across, down;   // as the preview's sheet lies
    } const cases[] = {
        {"poster at 300 dpi", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {50, 50, 50, 50}, {300, 400}, {3543, 4724},
         false, 2, 2},
        {"no margins", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {0, 0, 0, 0}, {300, 400}, {3543, 4724}, false, 2, 2},
        {"uneven margins", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {200, 300, 10, 10}, {300, 400}, {3543, 4724},
         false, 2, 2},
        {"wide margins", PDLType::PDL_QVX, 0, 9, {2480, 3507}, {10, 1000, 1300, 0}, {300, 400}, {3543, 4724},
         false, 4, 2},
        {"the paper's own size", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {50, 50, 50, 50}, {210, 297}, {2480, 3508},
         false, 2, 2},
        {"what the frame holds", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {50, 50, 50, 50}, {201, 288}, {2374, 3402},
         false, 1, 1},
        {"a millimetre more", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {50, 50, 50, 50}, {202, 289}, {2386, 3413},
         false, 2, 2},
        {"fewer pixels", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {200, 300, 10, 10}, {190, 270}, {190, 270}, false,
         2, 2},
        {"same without margins", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {0, 0, 0, 0}, {190, 270}, {190, 270}, false,
         1, 1},
        {"Letter at 600 dpi", PDLType::PDL_PCL6, 600, 1, {2550, 3300}, {50, 50, 50, 50}, {500, 200}, {5906, 2362},
         false, 3, 1},
        {"A3, no paper size", PDLType::PDL_PDF, 0, 250, {3508, 4961}, {0, 0, 0, 0}, {600, 400}, {7087, 4724}, false,
         3, 1},
        {"landscape", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {200, 300, 10, 10}, {300, 400}, {3543, 4724}, true, 2,
         3},
        {"landscape stripe", PDLType::PDL_PDF, 0, 9, {2480, 3507}, {50, 50, 50, 50}, {500, 150}, {5906, 1772}, true,
         2, 1},
        {"landscape column", PDLType::PDL_QVX, 0, 9, {2480, 3507}, {80, 20, 50, 50}, {150, 500}, {1772, 5906}, true,
         1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job(c.pdl);
        job.options.Add(Media(c.paperId, c.sheet, c.margins, 0));
        if (c.dpi != 0)
            job.options.Add(PrintOptionAttribute::Resolution(c.dpi, c.dpi, PrintOptionAttribute::Resolution::BITS_PER_PIXEL_1));
        if (c.landscape)
            job.options.Add(PrintOptionAttribute::Orientation(2));
        BufferImageData poster = Image(static_cast<unsigned>(c.pixels.width), static_cast<unsigned>(c.pixels.height));
        poster.EnableRSP(c.realSize);
        job.AddPage({&poster});
        LayoutComposer composer(job.options, job.running, job.monitor);
        if (c.pdl == PDLType::PDL_QVX)
            composer.origin = NPX_POSITION{50, 50};
        const auto sheets = job.Run(composer);
        ASSERT_FALSE(sheets.empty());
        // Tiles go row by row on the printed sheet: its first row is those cut from the top.
        int printedAcross = 0;
        for (const auto& sheet : sheets)
            printedAcross += sheet[0]->GetRotatedCropArea().y == sheets[0][0]->GetRotatedCropArea().y ? 1 : 0;
        const int printedDown = static_cast<int>(sheets.size()) / printedAcross;
        EXPECT_EQ(sheets.size(), static_cast<size_t>(printedAcross * printedDown));

        // The host turns a landscape sheet anticlockwise for its preview, margins with it.
        PDLComposer::LayoutCalculator preview;
        const NPX_MARGIN& m = c.margins;
        if (c.landscape) {
            ASSERT_EQ(1, preview.SetMediaSize(c.sheet.height, c.sheet.width, m.top, m.right, m.bottom, m.left));
        } else {
            ASSERT_EQ(1, preview.SetMediaSize(c.sheet.width, c.sheet.height, m.left, m.top, m.right, m.bottom));
        }
        ASSERT_EQ(1, preview.SetRSPSize(c.paperId, static_cast<unsigned>(c.realSize.width),
                                        static_cast<unsigned>(c.realSize.height)));
        EXPECT_EQ(c.across, preview.GetRSPFrameCntX());
        EXPECT_EQ(c.down, preview.GetRSPFrameCntY());
        EXPECT_EQ(c.landscape ? printedDown : printedAcross, preview.GetRSPFrameCntX());
        EXPECT_EQ(c.landscape ? printedAcross : printedDown, preview.GetRSPFrameCntY());
    }
}

// Real sizes that print nothing show no tiles in the preview either.
TEST(PrintableLayout, PreviewShowsNoTilesWhenNothingPrints)
{
    struct Case {
        const char* what;
        NPX_SIZE realSize;
        NPX_SIZE pixels;
    } const cases[] = {
        {"2^31-1 mm", {0x7FFFFFFF, 0x7FFFFFFF}, {3000, 4000}},
        {"21450 sheets", {30000, 40000}, {3000, 4000}},
        {"more sheets across than a layout may have", {2100000, 1}, {3000000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job(PDLType::PDL_PDF);
        BufferImageData poster = Image(static_cast<unsigned>(c.pixels.width), static_cast<unsigned>(c.pixels.height));
        poster.EnableRSP(c.realSize);
        job.AddPage({&poster});
        LayoutComposer composer(job.options, job.running, job.monitor);
        EXPECT_TRUE(job.Run(composer, 0).empty());
        EXPECT_EQ("(7,99)", job.monitor.Text());

        PDLComposer::LayoutCalculator preview;
        ASSERT_EQ(1, preview.SetMediaSize(2480, 3507, 50, 50, 50, 50));
        ASSERT_EQ(1, preview.SetRSPSize(9, static_cast<unsigned>(c.realSize.width),
                                        static_cast<unsigned>(c.realSize.height)));
        EXPECT_EQ(0, preview.GetRSPFrameCntX());
        EXPECT_EQ(0, preview.GetRSPFrameCntY());
        EXPECT_EQ(0.0, preview.GetRSPMediaWidth());
        EXPECT_EQ(0.0, preview.GetRSPFrameHeight());
    }
}

// Viewer-engine pages: the document quality sets the engine's resolution from the most
// frequent page, then QVX rounds the fit scale down to a whole number, at least 1.
TEST(PrintableLayout, ViewerPagesUseIntegerScalingInQvxOnly)
{
    const LumoStubPage pages[] = {{1000, 1400}, {1000, 1400}, {1250, 1750}, {370, 518}};
    struct Case {
        PDLType::Enum_PDLType pdl;
        int dpi;
        double scales[4];
        const char* third;
    } cases[] = {
        {PDLType::PDL_QVX, 714, {1.0, 1.0, 1.0, 2.0}, "50,50 2380x3407"},
        {PDLType::PDL_PCL6, 357, {2.0, 2.0, 2380.0 / 1487, 2380.0 / 440}, "50,87 2380x3332"},
    };
    for (const Case& c : cases) {
        void* doc = LumoStub_OpenDocument(pages, 4);
        Job job(c.pdl);
        job.options.Add(PrintOptionAttribute::Resolution(300, 300, PrintOptionAttribute::Resolution::BITS_PER_PIXEL_1));
        PageData::LumoMImageData images[] = {{doc, 1}, {doc, 2}, {doc, 3}, {doc, 4}};
        for (const auto& image : images)
            job.AddPage({&image});
        LayoutComposer composer(job.options, job.running, job.monitor);
        const auto sheets = job.Run(composer);
        LumoStubState state{};
        ASSERT_EQ(1, LumoStub_GetState(doc, &state));
        EXPECT_EQ(c.dpi, state.dpi);
        ASSERT_EQ(4u, sheets.size());
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(c.scales[i], sheets[i][0]->GetPrintLayoutInfo()->GetScaleRate()) << c.pdl << " " << i;
        EXPECT_EQ(c.third, Area(sheets[2][0])) << c.pdl;
        LumoStub_CloseDocument(doc);
    }
}

// An image that cannot report its size ends the layout with "content not available".
class NoSize : public IImageDataController {
public:
    int InitData(unsigned int, int) override { return 1; }
    int GetPixels(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int&) override
    {
        return 1;
    }
    int InitDataToScaledRawData(unsigned int, unsigned int, double, int, double, double, int) override { return 1; }
    int GetScaledPixels(unsigned int, unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*,
                        unsigned int&) override
    {
        return 1;
    }
    int GetImageInfo(unsigned int, unsigned int&, unsigned int&, unsigned int&) override { return 0; }
};

TEST(PrintableLayout, FailuresAndTheirStatuses)
{
    NoSize noSize;
    const PageData::CustomImageData broken(&noSize, 0);
    BufferImageData brokenTiles(nullptr, 0, 10, 10, BufferImageData::COLORSPACE_RGB, ImageData::ROTATE_0);
    brokenTiles.EnableRSP(NPX_SIZE{300, 400});
    BufferImageData brokenLabel(nullptr, 0, 10, 10, BufferImageData::COLORSPACE_RGB, ImageData::ROTATE_0);
    brokenLabel.EnableLP();
    struct Case {
        const ImageData* image;
        const char* statuses;
    } cases[] = {{&broken, "(7,7)"}, {&brokenLabel, "(7,7)"}, {&brokenTiles, "(7,7)"}};
    for (const Case& c : cases) {
        Job job(PDLType::PDL_QVX, 4);
        job.AddPage({c.image});
        LayoutComposer composer(job.options, job.running, job.monitor);
        job.Run(composer, 0);
        EXPECT_EQ(c.statuses, job.monitor.Text());
    }
}

// Jobs that cannot be laid out: layouts without a frame, no media, real sizes that no frame
// holds or that need more sheets than a layout may have, and a cancel.
TEST(PrintableLayout, RefusedLayoutsAndTheirStatuses)
{
    struct Case {
        const char* what;
        int nup;
        bool bigFrame;
        bool noMedia;
        NPX_SIZE realSize;  // 0 x 0: no real size
        bool cancelled;
        int result;
        const char* statuses;
        size_t sheets;
    } cases[] = {
        {"fixed frame larger than the sheet", 0, true, false, {0, 0}, false, 0, "(7,99)", 0},
        {"N-up gap that leaves no room", -1, false, false, {0, 0}, false, 0, "(7,99)", 0},
        {"no media", 0, false, true, {0, 0}, false, 0, "(7,99)", 0},
        {"real size of 2^31-1 mm", 0, false, false, {0x7FFFFFFF, 0x7FFFFFFF}, false, 0, "(7,99)", 0},
        {"real size of 21450 sheets", 0, false, false, {30000, 40000}, false, 0, "(7,99)", 0},
        {"real size of 210 sheets", 0, false, false, {3000, 4000}, false, 1, "", 210},
        {"cancel before the layout", 0, false, false, {3000, 4000}, true, 0, "(6,0)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job(PDLType::PDL_QVX);
        if (c.nup < 0)
            job.options.Add(PrintOptionAttribute::NUP(4, 2000, 0));
        if (c.bigFrame)
            job.options.Add(PrintOptionAttribute::ImageSize(5000, 5000, 10));
        if (c.noMedia)
            job.options.Remove(PrintOptionAttribute::IPrintOptionAttribute::ATTR_MEDIA);
        BufferImageData image = Image(3000, 4000);
        if (c.realSize.width != 0)
            image.EnableRSP(c.realSize);
        job.AddPage({&image});
        job.running = c.cancelled ? 0 : 1;
        LayoutComposer composer(job.options, job.running, job.monitor);
        EXPECT_EQ(c.sheets, job.Run(composer, c.result).size());
        EXPECT_EQ(c.statuses, job.monitor.Text());
    }
}

TEST(PrintableLayout, ScaleRateIsTheSmallerRatio)
{
    EXPECT_DOUBLE_EQ(0.5, PageDataController::getScaleRate(100, 300, 200, 200));
    EXPECT_DOUBLE_EQ(2.0, PageDataController::getScaleRate(400, 300, 200, 100));
    EXPECT_DOUBLE_EQ(0.0, PageDataController::getScaleRate(400, 300, 0, 100));
}

} // namespace
