// Placements measured on PDF pages rendered by pdftoppm: pictures inside the printable area
// for every margin set, a real-size poster's size in millimetres and its one scale (also
// turned), and the N-up reading order once the sheet is held with its pictures upright.
#include "imglib/pdf/PdfTools.h"
#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/Page.h"
#include "job/PrintJob.h"
#include "model/option/AllAttributes.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using namespace TervanePDLComposer::PageData;
using Common::Types::NPX_MARGIN;
using Common::Types::NPX_SIZE;

namespace {

constexpr int kA4Width = 2480, kA4Height = 3507;
constexpr int kA6Width = 1240, kA6Height = 1748;

// Pixel buffers that outlive the job.
struct Pictures {
    std::vector<std::unique_ptr<std::vector<unsigned char>>> buffers;

    // Filled by paint(x, y, rgb).
    template <typename Paint>
    BufferImageData make(unsigned w, unsigned h, Paint paint)
    {
        buffers.emplace_back(new std::vector<unsigned char>(size_t(w) * h * 3));
        std::vector<unsigned char>& p = *buffers.back();
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                paint(x, y, &p[(size_t(y) * w + x) * 3]);
        return BufferImageData(p.data(), unsigned(p.size()), w, h, BufferImageData::COLORSPACE_RGB,
                               ImageData::ROTATE_0);
    }
};

// Runs a colour PDF job through PrintJob and renders its pages at dpi.
std::vector<PdfTest::Picture> PrintAndRender(PrintOptionSet& options, DocumentSet& documents, int dpi,
                                             std::string* statuses = nullptr)
{
    options.Add(PDLType(PDLType::PDL_PDF));
    options.Add(Chromaticity(1));
    TpcTest::RecordingStream stream;
    TpcTest::RecordingMonitor monitor;
    int result = 0;
    {
        PrintJob job(stream, monitor, 10000000);
        job.Prepare(options);
        result = job.Print(&documents);
    }
    if (statuses != nullptr)
        *statuses = monitor.Text();
    EXPECT_EQ(1, result) << monitor.Text();
    PdfTest::Folder folder;
    const std::string file = folder.path("job.pdf");
    PdfTest::WriteFile(file, std::string(stream.bytes.begin(), stream.bytes.end()));
    EXPECT_TRUE(PdfTest::QpdfCheck(file));
    return PdfTest::Render(file, dpi, false);
}

bool Inked(const unsigned char* p)
{
    return p[0] < 200 || p[1] < 200 || p[2] < 200;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    double cx() const { return (x0 + x1) / 2.0; }
    double cy() const { return (y0 + y1) / 2.0; }
    void add(int x, int y)
    {
        x0 = std::min(x0, x); y0 = std::min(y0, y);
        x1 = std::max(x1, x); y1 = std::max(y1, y);
    }
};

// The box of every inked pixel of the page.
Box InkBox(const PdfTest::Picture& page)
{
    Box b;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (Inked(page.at(x, y)))
                b.add(x, y);
    return b;
}

Media A4(const NPX_MARGIN& m) { return Media(9, 1, NPX_SIZE{kA4Width, kA4Height}, m, 0); }

// The A4 page is 595 x 842 points: rendered pixels at 300 dpi to layout dots.
constexpr double kDotsPerPixelX = kA4Width / (595 * 300 / 72.0);
constexpr double kDotsPerPixelY = kA4Height / (842 * 300 / 72.0);

struct DotBox {
    double x0, y0, x1, y1;  // edges in layout dots: x1, y1 just past the last inked pixel
};

DotBox InDots(const Box& b)
{
    return DotBox{b.x0 * kDotsPerPixelX, b.y0 * kDotsPerPixelY, (b.x1 + 1) * kDotsPerPixelX,
                  (b.y1 + 1) * kDotsPerPixelY};
}

// A 600 x 800 picture fitted 1-up: inside the printable area, whole (its 3:4 shape and the
// full extent of the frame's limiting side), and centred in the frame as with margins of 50.
TEST(PdfPlacement, PictureInsideThePrintableAreaForEveryMarginSet)
{
    struct Case {
        NPX_MARGIN margins;
        DotBox expected;  // the draw area: left, top, right and bottom edges in layout dots
    } const cases[] = {
        {{50, 50, 50, 50}, {50, 167, 2430, 3340}},
        {{200, 300, 10, 10}, {200, 392, 2430, 3365}},
        {{0, 0, 0, 0}, {50, 167, 2430, 3340}},
        {{80, 20, 50, 50}, {80, 187, 2430, 3320}},
        {{10, 400, 300, 0}, {50, 508, 2180, 3348}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.margins.left) + "/" + std::to_string(c.margins.top) + "/" +
                     std::to_string(c.margins.right) + "/" + std::to_string(c.margins.bottom));
        PrintOptionSet options;
        options.Add(A4(c.margins));
        Pictures pictures;
        DocumentSet documents;
        Page page;
        page.Add(pictures.make(600, 800, [](unsigned, unsigned, unsigned char* p) { p[0] = 20, p[1] = 60, p[2] = 160; }));
        documents.Add(page);
        const auto pages = PrintAndRender(options, documents, 300);
        ASSERT_EQ(1u, pages.size());
        const DotBox b = InDots(InkBox(pages[0]));
        // Edges within the one-pixel rounding of the renderer.
        EXPECT_GE(b.x0, c.margins.left - 1.0);
        EXPECT_GE(b.y0, c.margins.top - 1.0);
        EXPECT_LE(b.x1, kA4Width - c.margins.right + 1.0);
        EXPECT_LE(b.y1, kA4Height - c.margins.bottom + 1.0);
        EXPECT_NEAR((b.x1 - b.x0) * 4.0, (b.y1 - b.y0) * 3.0, 8.0) << "the whole picture, not cut";
        EXPECT_NEAR(c.expected.x0, b.x0, 1.5);
        EXPECT_NEAR(c.expected.y0, b.y0, 1.5);
        EXPECT_NEAR(c.expected.x1, b.x1, 1.5);
        EXPECT_NEAR(c.expected.y1, b.y1, 1.5);
    }
}

// Columns of 250 image pixels in two colours, rows of 250 in two brightnesses: the period
// of the stripes on the page is the scale.
void Stripes(unsigned x, unsigned y, unsigned char* p)
{
    const bool column = (x / 250) % 2 != 0, row = (y / 250) % 2 != 0;
    p[0] = column ? 200 : 20;
    p[1] = row ? 40 : 120;
    p[2] = 90;
}

// Mean distance between colour changes of the red channel along a line of the page.
double StripePeriod(const PdfTest::Picture& page, const Box& b, bool across)
{
    std::vector<double> edges;
    const int n = across ? b.width() : b.height();
    bool high = false;
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = across ? page.at(b.x0 + i, int(b.cy())) : page.at(int(b.cx()), b.y0 + i);
        const int value = across ? p[0] : p[1];
        const bool now = across ? value > 110 : value < 80;
        if (i > 0 && now != high)
            edges.push_back(i);
        high = now;
    }
    if (edges.size() < 2)
        return 0.0;
    return (edges.back() - edges.front()) / double(edges.size() - 1);
}

// A 300 x 400 mm poster of 3000 x 4000 pixels on A4: every tile at the real scale (250 pixels
// are 295.3 dots), and the tiles together 300 x 400 mm within a dot per tile edge. Landscape
// turns the picture and its real size: 400 x 300 mm across and down.
TEST(PdfPlacement, RealSizePosterMeasuresItsSizeInMillimetres)
{
    struct Case {
        bool landscape;
        double widthMm;
        double heightMm;
    } const cases[] = {{false, 300, 400}, {true, 400, 300}};
    const double dotsPerMm = 300 / 25.4;
    const double period = 250 * 300 * 300 / 25.4 / 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.landscape ? "landscape" : "portrait");
        PrintOptionSet options;
        options.Add(A4(NPX_MARGIN{50, 50, 50, 50}));
        if (c.landscape)
            options.Add(Orientation(2));
        Pictures pictures;
        DocumentSet documents;
        Page page;
        BufferImageData poster = pictures.make(3000, 4000, Stripes);
        poster.EnableRSP(NPX_SIZE{300, 400});
        page.Add(poster);
        documents.Add(page);
        const auto pages = PrintAndRender(options, documents, 300);
        ASSERT_EQ(4u, pages.size());
        // Tiles run row by row: 0 1 / 2 3. Sizes in layout dots.
        DotBox boxes[4];
        double widths[4], heights[4];
        for (int i = 0; i < 4; ++i) {
            const Box inked = InkBox(pages[i]);
            boxes[i] = InDots(inked);
            widths[i] = boxes[i].x1 - boxes[i].x0;
            heights[i] = boxes[i].y1 - boxes[i].y0;
            EXPECT_NEAR(50, boxes[i].x0, 1.0) << i;
            EXPECT_NEAR(50, boxes[i].y0, 1.0) << i;
            EXPECT_LE(boxes[i].x1, kA4Width - 50 + 1.0) << i;
            EXPECT_LE(boxes[i].y1, kA4Height - 50 + 1.0) << i;
            // Stripes run across in image x: on the page across, or down when turned.
            const double across = StripePeriod(pages[i], inked, true) * kDotsPerPixelX;
            const double down = StripePeriod(pages[i], inked, false) * kDotsPerPixelY;
            if (across > 0) {
                EXPECT_NEAR(period, across, 1.5) << "tile " << i << " across";
            }
            if (down > 0) {
                EXPECT_NEAR(period, down, 1.5) << "tile " << i << " down";
            }
        }
        EXPECT_NEAR(c.widthMm * dotsPerMm, widths[0] + widths[1], 2.0);
        EXPECT_NEAR(c.widthMm * dotsPerMm, widths[2] + widths[3], 2.0);
        EXPECT_NEAR(c.heightMm * dotsPerMm, heights[0] + heights[2], 2.0);
        EXPECT_NEAR(c.heightMm * dotsPerMm, heights[1] + heights[3], 2.0);
    }
}

// Picture k (1 to 16) is one colour that carries k; a black band marks its top.
void Numbered(unsigned k, unsigned w, unsigned h, unsigned x, unsigned y, unsigned char* p)
{
    (void)w;
    if (y < h / 5) {
        p[0] = p[1] = p[2] = 0;
        return;
    }
    p[0] = static_cast<unsigned char>(30 + 50 * ((k - 1) / 4));
    p[1] = static_cast<unsigned char>(30 + 50 * ((k - 1) % 4));
    p[2] = 230;
    (void)x;
}

struct Seen {
    int number;
    double x, y;  // centre in the reader's view
    char up;      // 't', 'r', 'b', 'l': where the picture's top lies on the sheet
};

// Every picture of the page: its number from its colour, its centre and where its top is.
std::vector<Seen> FindPictures(const PdfTest::Picture& page)
{
    std::vector<int> label(size_t(page.width) * page.height, 0);
    std::vector<Seen> found;
    int next = 0;
    for (int y0 = 0; y0 < page.height; ++y0)
        for (int x0 = 0; x0 < page.width; ++x0) {
            if (label[size_t(y0) * page.width + x0] != 0 || !Inked(page.at(x0, y0)))
                continue;
            ++next;
            Box box;
            double darkX = 0, darkY = 0;
            int dark = 0;
            std::vector<int> reds, greens;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            label[size_t(y0) * page.width + x0] = next;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                box.add(x, y);
                const unsigned char* p = page.at(x, y);
                if (p[0] < 25 && p[1] < 25 && p[2] < 25) {
                    darkX += x, darkY += y, ++dark;
                } else if (p[2] > 180) {
                    reds.push_back(p[0]);
                    greens.push_back(p[1]);
                }
                const int around[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& d : around) {
                    const int nx = x + d[0], ny = y + d[1];
                    if (nx < 0 || ny < 0 || nx >= page.width || ny >= page.height)
                        continue;
                    int& l = label[size_t(ny) * page.width + nx];
                    if (l == 0 && Inked(page.at(nx, ny))) {
                        l = next;
                        todo.push_back({nx, ny});
                    }
                }
            }
            if (box.width() < 8 || box.height() < 8 || dark == 0 || reds.empty())
                continue;
            std::nth_element(reds.begin(), reds.begin() + reds.size() / 2, reds.end());
            std::nth_element(greens.begin(), greens.begin() + greens.size() / 2, greens.end());
            const int a = int(std::lround((reds[reds.size() / 2] - 30) / 50.0));
            const int b = int(std::lround((greens[greens.size() / 2] - 30) / 50.0));
            const double dx = darkX / dark - box.cx(), dy = darkY / dark - box.cy();
            const char up = std::fabs(dy) > std::fabs(dx) ? (dy < 0 ? 't' : 'b') : (dx > 0 ? 'r' : 'l');
            found.push_back(Seen{a * 4 + b + 1, box.cx(), box.cy(), up});
        }
    return found;
}

// The numbers in the order a reader takes them: row by row, or up each column from the
// bottom, columns from the left.
std::vector<int> ReadingOrder(std::vector<Seen> seen, bool upAndRight, double tolerance)
{
    std::sort(seen.begin(), seen.end(), [&](const Seen& a, const Seen& b) {
        if (upAndRight)
            return std::fabs(a.x - b.x) > tolerance ? a.x < b.x : a.y > b.y;
        return std::fabs(a.y - b.y) > tolerance ? a.y < b.y : a.x < b.x;
    });
    std::vector<int> numbers;
    for (const Seen& s : seen)
        numbers.push_back(s.number);
    return numbers;
}

// One page per picture, N-up on A6: the reader who turns the sheet so that the pictures stand
// upright reads 1, 2, 3, ... row by row (up each column from the bottom with the flag, for
// square grids), in both orientations.
TEST(PdfPlacement, NupPicturesReadInOrderOnceTheSheetIsHeldUpright)
{
    const int counts[] = {2, 4, 6, 9, 16};
    for (int count : counts)
        for (int landscape = 0; landscape < 2; ++landscape)
            for (int flag = 0; flag < 2; ++flag) {
                SCOPED_TRACE(std::to_string(count) + "-up " + (landscape ? "landscape" : "portrait") + " flag " +
                             std::to_string(flag));
                PrintOptionSet options;
                options.Add(Media(70, 1, NPX_SIZE{kA6Width, kA6Height}, NPX_MARGIN{50, 50, 50, 50}, 0));
                options.Add(NUP(count, 50, flag));
                if (landscape)
                    options.Add(Orientation(2));
                Pictures pictures;
                DocumentSet documents;
                const unsigned w = landscape ? 400 : 300, h = landscape ? 300 : 400;
                for (int k = 1; k <= count; ++k) {
                    Page page;
                    page.Add(pictures.make(w, h, [&](unsigned x, unsigned y, unsigned char* p) {
                        Numbered(unsigned(k), w, h, x, y, p);
                    }));
                    documents.Add(page);
                }
                const int dpi = 100;
                const auto pages = PrintAndRender(options, documents, dpi);
                ASSERT_EQ(1u, pages.size());
                std::vector<Seen> seen = FindPictures(pages[0]);
                ASSERT_EQ(size_t(count), seen.size());
                // Pictures are turned as the frames need, all the same way; the reader turns
                // the sheet anticlockwise when their tops lie to the right.
                const char up = seen[0].up;
                for (const Seen& s : seen)
                    EXPECT_EQ(up, s.up) << s.number;
                ASSERT_TRUE(up == 't' || up == 'r') << up;
                const bool turned = up == 'r';
                EXPECT_EQ(turned, (count == 2 || count == 6) != (landscape == 1));
                for (Seen& s : seen) {
                    if (turned) {
                        const double x = s.x;
                        s.x = s.y;
                        s.y = pages[0].width - x;
                    }
                }
                const bool upAndRight = flag == 1 && (count == 4 || count == 9 || count == 16);
                std::vector<int> expected(static_cast<size_t>(count));
                for (int k = 0; k < count; ++k)
                    expected[size_t(k)] = k + 1;
                EXPECT_EQ(expected, ReadingOrder(seen, upAndRight, 10.0 * dpi / 100));
            }
}

} // namespace
