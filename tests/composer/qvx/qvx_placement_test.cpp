// Where a fitted picture lands on the QVX band raster, the sheet inside margins of 50 whatever
// the job's margins: inside the job's printable area and whole for every margin set, centred
// in its frame.
#include "composer/qvx/QVXJobs.h"
#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/Page.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

using namespace qvx_job_test;
using namespace TervanePDLComposer;
using PageData::BufferImageData;
using PageData::DocumentSet;
using PageData::ImageData;
using PageData::Page;

namespace {

TEST(QVXPlacement, PictureInsideThePrintableAreaForEveryMarginSet)
{
    struct Case {
        NPX_MARGIN margins;
        int x0, y0, x1, y1;  // inked box on the paper, in 300-dpi dots, last pixel included
    } const cases[] = {
        {{50, 50, 50, 50}, 50, 167, 2429, 3339},
        {{200, 300, 10, 10}, 200, 392, 2429, 3364},
        {{0, 0, 0, 0}, 50, 167, 2429, 3339},
        {{10, 400, 300, 0}, 50, 508, 2179, 3347},
    };
    std::vector<unsigned char> pixels(size_t{600} * 800 * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 30;
        pixels[i + 1] = 90;
        pixels[i + 2] = 200;
    }
    for (const Case& c : cases)
    for (const bool label : {false, true}) {
        SCOPED_TRACE(std::to_string(c.margins.left) + "/" + std::to_string(c.margins.top) + "/" +
                     std::to_string(c.margins.right) + "/" + std::to_string(c.margins.bottom) +
                     (label ? " label" : " fitted"));
        JobSettings s;
        s.dpi = 300;
        PrintOptionSet options;
        AddOptions(options, s, NPX_SIZE{2480, 3507}, 9);
        options.Remove(IPrintOptionAttribute::ATTR_MEDIA);
        options.Add(Media(Media::MEDIA_SIZE_A4, 1, NPX_SIZE{2480, 3507}, c.margins, 0));
        DocumentSet documents;
        Page page;
        BufferImageData picture(pixels.data(), unsigned(pixels.size()), 600, 800, BufferImageData::COLORSPACE_RGB,
                                ImageData::ROTATE_0);
        if (label)
            picture.EnableLP();
        page.Add(picture);
        documents.Add(page);
        TpcTest::RecordingStream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        RecordingComposer composer(options, stream, running, monitor);
        ASSERT_EQ(1, composer.generate(documents)) << monitor.Text();

        // The raster's pixel (0, 0) is the sheet's (50, 50).
        const int rasterWidth = 2480 - 100, rasterHeight = 3507 - 100;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, rows = 0;
        for (const Band& band : composer.bands) {
            EXPECT_EQ(rasterWidth, band.width);
            for (int r = 0; r < band.height; ++r, ++rows)
                for (int x = 0; x < band.width; ++x) {
                    const unsigned char* p = &band.bytes[size_t(r) * band.widthBytes + size_t(x) * 3];
                    if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, rows), y1 = std::max(y1, rows);
                    }
                }
        }
        EXPECT_GE(rows, rasterHeight);
        // Whole: the picture keeps its 3:4 shape, so no edge was cut by the raster.
        EXPECT_NEAR((x1 - x0 + 1) * 4, (y1 - y0 + 1) * 3, 8);
        x0 += 50, x1 += 50, y0 += 50, y1 += 50;
        EXPECT_GE(x0, c.margins.left);
        EXPECT_GE(y0, c.margins.top);
        EXPECT_LT(x1, 2480 - c.margins.right);
        EXPECT_LT(y1, 3507 - c.margins.bottom);
        EXPECT_EQ(c.x0, x0);
        EXPECT_EQ(c.y0, y0);
        EXPECT_EQ(c.x1, x1);
        EXPECT_EQ(c.y1, y1);
    }
}

} // namespace
