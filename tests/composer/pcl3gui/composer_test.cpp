// PCL3GUI composer: page geometry, the exact stream of a small page, whole jobs on a JPEG
// picture whose raster (read back with the test decoder) is the frame buffer's bands,
// borderless pages, and the statuses of cancelled and refused jobs.
#include "composer/pcl3gui/PCL3GUIComposer.h"
#include "mode10_decoder.h"
#include "pcl3gui_jobs.h"
#include "model/document/CustomImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "job/PrintJob.h"
#include "pcl3gui_fixtures.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace pcl3gui_test;
using namespace TervanePDLComposer;
using namespace std::string_literals;
using Common::Types::NPX_AREA;
using Common::Util::NPX_String;
using mode10_test::Pixel;
using PageData::DocumentSet;
using PDLComposer::PCL3GUIComposer::PCL3GUIComposer;

namespace {

const std::string ESC = "\x1b";
// Two commands in one: the reset ESC E, then the exit ESC %-12345X, which returns the printer to
// PJL. The literal is split because E would otherwise be read as a hex digit of the escape.
const std::string UEL = "\x1b" "E\x1b%-12345X";

// One colour everywhere, for a page whose raster can be worked out by hand.
class SolidSource : public IImageDataController {
public:
    SolidSource(unsigned int w, unsigned int h, RGBColour c) : m_w(w), m_h(h), m_c(c) {}
    int InitData(unsigned int, int) override { return 1; }
    int GetPixels(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int&) override
    {
        return 1;
    }
    int InitDataToScaledRawData(unsigned int, unsigned int, double, int, double, double, int) override { return 0; }
    int GetScaledPixels(unsigned int, unsigned int width, unsigned int height, unsigned int first, unsigned int rows,
                        unsigned char* buffer, unsigned int& got) override
    {
        // Rows are padded to a multiple of 4 bytes. Width 100 gives (2400 + 31) / 32 * 4 = 300,
        // with no padding; width 101 has 303 bytes of pixels and a stride of 304. The padding is
        // left unwritten.
        const size_t stride = ((24 * size_t(width) + 31) / 32) * 4;
        // A request may reach past the picture's end: with height 60, first 50 and rows 32, got is
        // 10. The test on first guards the subtraction, which would wrap round for unsigned
        // numbers.
        got = first >= height ? 0 : std::min(rows, height - first);
        for (unsigned int r = 0; r < got; ++r)
            for (unsigned int x = 0; x < width; ++x) {
                buffer[r * stride + x * 3] = m_c.r;
                buffer[r * stride + x * 3 + 1] = m_c.g;
                buffer[r * stride + x * 3 + 2] = m_c.b;
            }
        return 0;
    }
    int GetImageInfo(unsigned int, unsigned int& w, unsigned int& h, unsigned int& bits) override
    {
        w = m_w;
        h = m_h;
        bits = 24;
        return 1;
    }

private:
    unsigned int m_w, m_h;
    RGBColour m_c;
};

struct Job {
    PrintOptionSet options;
    DocumentSet documents;
    TpcTest::RecordingStream stream;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};

    // PrintJob is handed options and no composer, so the printer language has to be among them.
    Job() { options.Add(PDLType(PDLType::PDL_PCL3GUI)); }
    void AddPage(const PageData::ImageData& image)
    {
        PageData::Page page;
        page.Add(image);
        documents.Add(page);
    }
    std::string Bytes() const { return Str(stream.bytes); }
};

// Writes v as bytes that add up to it, where 255 means that another byte follows. 0 gives 00, 300
// gives FF 2D, and 510 gives FF FF 00.
void AppendCount(std::string& out, size_t v)
{
    for (;;) {
        const size_t b = std::min<size_t>(v, 255);
        out.push_back(static_cast<char>(b));
        // An exact 255 needs a closing zero; without it the decoder would take the next data byte
        // as more of the count.
        if (v == 255)
            out.push_back('\0');
        if (v == b)
            return;
        v -= b;
    }
}

// A run command of r pixels after a seed copy of s, and its count extensions around `pixel`.
std::string RunCommand(size_t s, size_t r, unsigned int source, const std::string& pixel)
{
    // Bit 7 marks a run, bits 5 and 6 hold the colour source, bits 3 and 4 the seed copy up to 3,
    // and the low three bits r - 2 up to 7. For s = 100, r = 100 and source 0 the byte is 0x80 +
    // 0x18 + 7 = 0x9F. r must be at least 2, or the unsigned subtraction wraps.
    std::string out(1, static_cast<char>(0x80 | (source << 5) | (std::min<size_t>(s, 3) << 3) | std::min<size_t>(r - 2, 7)));
    // 3 in the command means 3 or more, so even an exact 3 is followed by a count byte, then 0.
    // The run works likewise from 9 pixels on. With s and r of 100 the counts are 97, before the
    // colour, and 91, after it.
    if (s >= 3)
        AppendCount(out, s - 3);
    out += pixel;
    if (r >= 9)
        AppendCount(out, r - 9);
    return out;
}

std::string Row(const std::string& data)
{
    // The count is decimal text and covers the data alone. A row equal to the one above has no
    // data and is written 0w.
    return std::to_string(data.size()) + "w" + data;
}

TEST(PCL3GUIComposer, PageGeometry)
{
    struct Case {
        const char* name;
        int dpi;  // 0: no Resolution option
        NPX_MARGIN margins;
        // The width is paper width x dpi / 300 x 3 bytes: 2480 gives 14880 at 600 dpi and 7440 at
        // 300. Borderless paper first grows by 58 to 2538 x 3565, which makes 5076 pixels at 600
        // dpi. The first two margins decide: both at 0 is borderless even with the other two at
        // 50, while the left one alone is not.
        int widthBytes, bands, bandRows, borderless, mediaW, mediaH;
    } cases[] = {
        {"600 dpi", 600, {50, 50, 50, 50}, 4960 * 3, 14, 256, 0, 2480, 3507},
        {"no Resolution option", 0, {50, 50, 50, 50}, 4960 * 3, 14, 256, 0, 2480, 3507},
        {"300 dpi", 300, {50, 50, 50, 50}, 7440, 28, 128, 0, 2480, 3507},
        {"borderless at 600 dpi", 600, {0, 0, 50, 50}, 5076 * 3, 28, 256, 1, 2538, 3565},
        {"left margin only is not borderless", 600, {0, 50, 0, 0}, 4960 * 3, 14, 256, 0, 2480, 3507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        AddA4(job.options, 1, c.margins);
        if (c.dpi)
            job.options.Add(Resolution(unsigned(c.dpi), unsigned(c.dpi), Resolution::BITS_PER_PIXEL_1));
        PCL3GUIComposer composer(job.options, job.stream, job.running, job.monitor);
        ASSERT_EQ(1, composer.prepareToPrint());
        EXPECT_EQ(c.widthBytes, composer.getFrameBuffer()->getWidthByte());
        EXPECT_EQ(c.bandRows, composer.getBandRows());
        EXPECT_EQ(unsigned(composer.getFrameBuffer()->getBandCount()), composer.getBandCount());
        EXPECT_EQ(c.borderless, composer.isBorderless());
        // prepareToPrint writes the enlarged size back into the job's own options, so anything
        // that reads Media afterwards sees 2538 and not 2480.
        const auto* media = job.options.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
        EXPECT_EQ(c.mediaW, media->GetMediaWidth());
        EXPECT_EQ(c.mediaH, media->GetMediaHeight());
        // The origin is 25 on both axes at either resolution, also with a left margin of 0; a
        // borderless page starts at the paper's corner.
        const auto origin = composer.getStartPosBaseOnPDL();
        EXPECT_EQ(c.borderless ? 0 : 25, origin.x);
        EXPECT_EQ(c.borderless ? 0 : 25, origin.y);
        // finishPrint gives up the frame buffer, so a pointer taken from getFrameBuffer before it
        // must not be used later.
        composer.finishPrint();
        EXPECT_EQ(nullptr, composer.getFrameBuffer());
    }
    // A4 at 600 dpi: 7014 rows in bands of 256 is 28 bands.
    Job job;
    AddA4(job.options);
    PCL3GUIComposer composer(job.options, job.stream, job.running, job.monitor);
    ASSERT_EQ(1, composer.prepareToPrint());
    // 27 full bands cover 6912 rows; the last one holds the other 102.
    EXPECT_EQ(28u, composer.getBandCount());
}

// A 300 x 200 dot page at 300 dpi with one solid rectangle: the whole stream, byte for byte.
TEST(PCL3GUIComposer, SmallPageGolden)
{
    Job job;
    job.options.Add(Media(9, 1, NPX_SIZE{300, 400}, NPX_MARGIN{50, 50, 50, 50}, 0));
    job.options.Add(Chromaticity(1));
    job.options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
    SolidSource source(100, 60, {40, 80, 160});
    job.AddPage(PageData::CustomImageData(&source, 0));
    RecordingComposer composer(job.options, job.stream, job.running, job.monitor);
    ASSERT_EQ(1, composer.generate(job.documents));

    // The place of the image is taken from the recorded draw call, so the test checks the encoding
    // and does not repeat the layout rules.
    const std::vector<NPX_AREA> areas = composer.DrawAreas();
    ASSERT_EQ(1u, areas.size());
    const NPX_AREA a = areas[0];
    const size_t width = 300, x0 = size_t(a.x), x1 = size_t(a.x + a.width);
    const int y0 = a.y, y1 = a.y + a.height;
    // The expected rows below hold only if there is white on both sides of the image and at least
    // one white row after it.
    ASSERT_GT(x0, 0u);
    ASSERT_LT(x1 + 1, width);
    ASSERT_GE(y0, 0);
    ASSERT_LT(y1, 400);

    // Rows: an image row after a white one is a run of the new colour after a seed copy; the
    // same row again is 0w; the first white row after the image is a run of the cached white
    // to the row's end.
    const std::string colour = "\x14\x28\x50";  // (40, 80, 160) >> 1
    std::string raster;
    for (int band = 0; band * 128 < 400; ++band) {
        const int top = band * 128, bottom = std::min(400, top + 128);
        // A band with no image row is one blank-row command. Were the image on rows 100 to 159,
        // the bands of 128, 128, 128 and 16 rows would give: 100 times 0w, the colour run and 27
        // times 0w; then 32 times 0w, the white run and 95 times 0w; then 128y; then 16y.
        if (y1 <= top || y0 >= bottom) {
            raster += std::to_string(bottom - top) + "y";
            continue;
        }
        for (int y = top; y < bottom; ++y) {
            // If y1 falls on a band's edge, no white run is expected: the next band is blank, and
            // its y command makes the seed row white by itself.
            const bool inside = y >= y0 && y < y1;
            if (inside && y == y0)
                raster += Row(RunCommand(x0, x1 - x0, 0, colour));
            else if (!inside && y == y1)
                raster += Row(RunCommand(x0, width - x0, 3, ""));
            else
                raster += "0w";
        }
    }
    // The order is fixed: padding, exit, PJL, page set-up, raster, end of page, then EOJ between
    // two exits. PJL is read only outside the page language, hence the exit before EOJ. The
    // resolution record has 0x012C twice, for 300 dpi.
    const std::string expected =
        std::string(10240, '\0') + UEL + "@PJL COMMENT Zephra\r\n@PJL SET COPIES=1\r\n@PJL SET JOBNAME=\"Zephra\"\r\n" +
        "@PJL ENTER LANGUAGE = PCL3GUI\r\n" + ESC + "*o5W\x0B\x09\x00\x00\x04"s + ESC +
        "&b16WPML \x04\x00\x06\x01\x04\x01\x04\x01\x06\x08\x01\x00"s + ESC + "&l7H" + ESC + "&l26A" + ESC + "&l0M" + ESC +
        "*o5W\x0D\x03\x00\x00\x01"s + ESC + "*r300S" + ESC + "&u300D" + ESC + "*o0M" + ESC + "&l0E" + ESC + "&l0L" + ESC +
        "&l0O" + ESC + "*o5W\x0E\x03\x00\x00\x00"s + ESC + "*o7W\x08\x09\x00\x00\x07\x00\x01"s + ESC +
        "*g12W\x06\x07\x00\x01\x01\x2C\x01\x2C\x0A\x01\x20\x01"s + ESC + "*r1A" + ESC + "*b" + raster + ESC + "*rC\x0C" +
        UEL + "@PJL EOJ\n" + UEL;
    EXPECT_EQ(expected, job.Bytes());

    // Progress only for bands with the image: band index / 4 bands.
    std::string statuses = "(1,1) (2,1)";
    // The same overlap test as for the raster. With an image on rows 100 to 159 this adds (3,0)
    // (3,25): blank bands report nothing, so progress may stop far below 100.
    for (int band = 0; band * 128 < 400; ++band)
        if (!(y1 <= band * 128 || y0 >= band * 128 + 128))
            statuses += " (3," + std::to_string(band * 25) + ")";
    EXPECT_EQ(statuses + " (4,1) (5,1)", job.monitor.Text());
}

// Sheets of one solid colour each, copies, collate and duplex: the pages of the stream, read
// one by one from a white seed row, in order ('1' to '3' the sheets, 'W' a white side). A copy
// that the composer repeats never starts on the back of the previous copy's last sheet.
TEST(PCL3GUIComposer, DuplexCopiesPageOrder)
{
    const RGBColour colours[3] = {{200, 30, 40}, {20, 160, 60}, {30, 40, 190}};
    constexpr int kNone = -1;
    struct Case {
        int duplex, collate, copies, sheets;
        // In duplex, an odd number of sheets gets a white side before the next copy, so that it
        // begins on a front: 3 sheets twice give 123W123. Even counts need none, and neither does
        // the last copy. When the printer makes the copies, each sheet is sent once and no white
        // side is added.
        const char* pages;
        // When the composer repeats the pages, the printer must be told 1; asking it for 2 as well
        // would give four copies.
        const char* copiesLine;
    } cases[] = {
        {Duplex::DUPLEX_LONG_EDGE, kNone, 2, 3, "123W123", "COPIES=1"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_BY_COMPOSER, 2, 3, "123W123", "COPIES=1"},
        {Duplex::DUPLEX_SHORT_EDGE, Collate::COLLATE_BY_COMPOSER, 3, 3, "123W123W123", "COPIES=1"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_BY_COMPOSER, 3, 1, "1W1W1", "COPIES=1"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_BY_COMPOSER, 2, 2, "1212", "COPIES=1"},
        {Duplex::DUPLEX_SHORT_EDGE, kNone, 3, 2, "121212", "COPIES=1"},
        {Duplex::DUPLEX_LONG_EDGE, kNone, 1, 3, "123", "COPIES=1"},
        {Duplex::DUPLEX_OFF, Collate::COLLATE_BY_COMPOSER, 2, 3, "123123", "COPIES=1"},
        {kNone, kNone, 2, 3, "123123", "COPIES=1"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_BY_PRINTER, 2, 3, "123", "COPIES=2"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_AS_QUANTITY, 2, 3, "123", "QTY=2"},
        {Duplex::DUPLEX_LONG_EDGE, Collate::COLLATE_BY_PRINTER, 2, 2, "12", "COPIES=2"},
        {Duplex::DUPLEX_OFF, Collate::COLLATE_AS_QUANTITY, 2, 3, "123", "QTY=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " collate " << c.collate << " copies " << c.copies
                                        << " sheets " << c.sheets);
        Job job;
        job.options.Add(Media(9, 1, NPX_SIZE{300, 400}, NPX_MARGIN{50, 50, 50, 50}, 0));
        job.options.Add(Chromaticity(1));
        job.options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
        job.options.Add(Copies(static_cast<unsigned short>(c.copies)));
        if (c.duplex != kNone)
            job.options.Add(Duplex(static_cast<Duplex::Enum_Duplex>(c.duplex)));
        if (c.collate != kNone)
            job.options.Add(Collate(c.collate));
        // The pages are given the address of each source. Through unique_ptr that address stays
        // valid when the vector grows, which a vector of SolidSource would not promise.
        std::vector<std::unique_ptr<SolidSource>> sources;
        for (int i = 0; i < c.sheets; ++i) {
            sources.push_back(std::make_unique<SolidSource>(100, 60, colours[i]));
            job.AddPage(PageData::CustomImageData(sources.back().get(), 0));
        }
        PCL3GUIComposer composer(job.options, job.stream, job.running, job.monitor);
        ASSERT_EQ(1, composer.generate(job.documents)) << job.monitor.Text();
        const std::string bytes = job.Bytes();
        EXPECT_NE(std::string::npos, bytes.find(std::string("@PJL SET ") + c.copiesLine + "\r\n"));

        std::vector<mode10_test::RasterPage> pages;
        std::string error;
        ASSERT_TRUE(mode10_test::ReadRasterPages(bytes, pages, error)) << error;
        std::string order;
        for (const auto& page : pages) {
            // Every side is a whole page of the same set-up, a white one included.
            EXPECT_EQ(pages[0].setup, page.setup);
            EXPECT_EQ(300, page.width);
            EXPECT_EQ(400u, page.rows.size());
            // A side stays W until a pixel matches one of the colours. Blue is compared without
            // its lowest bit, which is lost when the 24-bit pixel is sent shifted right by one.
            char name = 'W';
            for (const auto& row : page.rows)
                for (const Pixel px : row)
                    if (px != mode10_test::kWhite && name == 'W')
                        for (int i = 0; i < 3; ++i)
                            if (px == (Pixel(colours[i].r) << 16 | Pixel(colours[i].g) << 8 | (colours[i].b & 0xFE)))
                                name = char('1' + i);
            order += name;
        }
        EXPECT_EQ(c.pages, order);
    }
}

class JpegJobs : public ::testing::Test {
protected:
    // Made once; a missing picture fails every test.
    static void SetUpTestSuite() { s_folder = std::make_unique<PictureFolder>(); }
    // A failed ASSERT in SetUp makes gtest skip the test body, so Picture() is not used with an
    // empty path.
    void SetUp() override { ASSERT_FALSE(s_folder->jpeg.empty()) << "cjpeg could not make the picture"; }
    static void TearDownTestSuite() { s_folder.reset(); }
    static PageData::FileImageData Picture()
    {
        return PageData::FileImageData(NPX_String(s_folder->jpeg.c_str()), PageData::ImageData::ROTATE_0);
    }
    static inline std::unique_ptr<PictureFolder> s_folder;
};

// Two copies of an A5 page at 300 dpi through PrintJob; the same job through the composer
// gives the same bytes and records the bands.
TEST_F(JpegJobs, WholeJobThroughPrintJob)
{
    Job viaJob;
    viaJob.options.Add(Media(11, 1, NPX_SIZE{1748, 2480}, NPX_MARGIN{50, 50, 50, 50}, 0));
    viaJob.options.Add(Chromaticity(1));
    viaJob.options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
    viaJob.options.Add(Copies(2));
    viaJob.AddPage(Picture());
    {
        PrintJob job(viaJob.stream, viaJob.monitor, 10000000);
        job.Prepare(viaJob.options);
        ASSERT_EQ(1, job.Print(&viaJob.documents));
    }
    const std::string statuses = viaJob.monitor.Text();
    // rfind at position 0 tests how the text begins. (0,0) appears through PrintJob; a composer
    // run directly starts at (1,n). (1,2) announces two pages for one document page in two copies,
    // and (2,2) starts the second.
    EXPECT_EQ(0u, statuses.rfind("(0,0) (1,2) (2,1) (3,", 0)) << statuses;
    EXPECT_NE(std::string::npos, statuses.find(" (4,1) (2,2) (3,")) << statuses;
    // 12 is the length of the closing text, so nothing may follow it.
    EXPECT_EQ(statuses.size() - 12, statuses.rfind(" (4,2) (5,2)")) << statuses;

    Job direct;
    direct.options = viaJob.options;
    RecordingComposer composer(direct.options, direct.stream, direct.running, direct.monitor);
    ASSERT_EQ(1, composer.generate(viaJob.documents));
    // EXPECT_TRUE and not EXPECT_EQ, so that a failure prints the size instead of the whole
    // stream.
    EXPECT_TRUE(viaJob.stream.bytes == direct.stream.bytes) << viaJob.stream.bytes.size();
    // 2480 rows in bands of 128 is 20 bands, the last of 48 rows, and both copies go through the
    // bands.
    EXPECT_EQ(2u * 20u, composer.bands.size());
    ExpectRasterIsTheBands(viaJob.Bytes(), composer, 2, 2480);
}

// A borderless 4 x 6 in photo at 300 dpi: the paper grows by 58 dots, the raster starts at
// the paper's corner and is announced 1258 pixels wide.
TEST_F(JpegJobs, BorderlessPhoto)
{
    Job job;
    job.options.Add(Media(252, 100, NPX_SIZE{1200, 1800}, NPX_MARGIN{0, 0, 0, 0}, 0));
    job.options.Add(Chromaticity(1));
    job.options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
    job.AddPage(Picture());
    RecordingComposer composer(job.options, job.stream, job.running, job.monitor);
    ASSERT_EQ(1, composer.generate(job.documents));
    const std::string bytes = job.Bytes();
    EXPECT_NE(std::string::npos, bytes.find(ESC + "&l74A" + ESC + "&l3M"));
    // The announced width must be the enlarged one, 1200 + 58, to agree with the rows sent. The
    // two records checked next carry half the growth, 0x1D = 29.
    EXPECT_NE(std::string::npos, bytes.find(ESC + "*r1258S" + ESC + "&u300D"));
    EXPECT_NE(std::string::npos, bytes.find(ESC + "*o5W\x0E\x02\x00\x00\x1D"s + ESC + "*o5W\x0E\x01\x00\x00\x1D"s));
    ASSERT_FALSE(composer.bands.empty());
    EXPECT_EQ(1258, composer.bands[0].width);
    const NPX_AREA a = composer.DrawAreas().at(0);
    EXPECT_LT(a.x, 60);  // layout from the paper's corner, not from a 25-dot origin
    ExpectRasterIsTheBands(bytes, composer, 1, 1858);
}

// The job stops at the first step that cannot go on; the status says why, and no end of job
// follows.
TEST_F(JpegJobs, CancelAndRefusedOutput)
{
    struct Case {
        const char* name;
        // 0 refuses the very first flush and size_t(-1) in effect none. 11 lets the padding and
        // one more block through, so the refusal falls in the rows.
        size_t acceptFlushes;  // the padding takes 10, the rows of the first page begin in the 11th
        bool openFails, cancelAtProgress, cancelOnRefusal;
        // (7,4) is a refused output, (6,0) a cancel. If both happen, as when the stream clears
        // running while it refuses, the cancel wins.
        const char* lastStatus;
        const char* logLine;
    } cases[] = {
        {"refused at the padding", 0, false, false, false, "(7,4)", nullptr},
        {"refused in the rows", 11, false, false, false, "(7,4)", "ERROR - sendRGBBand"},
        {"refused in the rows after a cancel", 11, false, false, true, "(6,0)", "ERROR - sendRGBBand"},
        {"output does not open", size_t(-1), true, false, false, "(7,4)", nullptr},
        {"cancelled between bands", size_t(-1), false, true, false, "(6,0)", "ERROR if( m_rfContinue == NPX_FALSE ) \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOptionSet options;
        options.Add(Media(11, 1, NPX_SIZE{1748, 2480}, NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(Chromaticity(1));
        options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
        DocumentSet documents;
        PageData::Page page;
        page.Add(Picture());
        documents.Add(page);
        // Declared before the monitor, the stream and the composer, which are all given access to
        // it, so it outlives them.
        std::atomic<int> running{1};
        TpcTest::CancellingMonitor monitor(running, c.cancelAtProgress);
        TpcTest::FlakyStream<> stream(c.acceptFlushes, c.cancelOnRefusal ? &running : nullptr);
        stream.openResult = c.openFails ? 0 : 1;
        LogLines log;
        {
            PCL3GUIComposer composer(options, stream, running, monitor);
            EXPECT_EQ(0, composer.generate(documents));
        }
        ASSERT_FALSE(monitor.statuses.empty());
        EXPECT_EQ(c.lastStatus, monitor.statuses.back()) << monitor.Text();
        EXPECT_EQ(std::string::npos, monitor.Text().find("(5,")) << monitor.Text();
        if (c.logLine != nullptr) {
            EXPECT_TRUE(log.Contains(c.logLine));
        }
    }
}

// Options that cannot make a page fail the job at preparation, before any byte.
TEST(PCL3GUIComposer, RefusedJobData)
{
    // 715827882 is (2^31 - 1) / 3 rounded down, so a row of 3 bytes a pixel still fits in a signed
    // 32-bit int. 268435456 is 2^28.
    const std::string tooLarge = " is too large (at most 715827882 wide, 2147483647 high, 268435456 pixels)\n";
    constexpr NPX_SIZE kA4{2480, 3507};
    struct Case {
        const char* name;
        bool media;
        int type;
        unsigned int dpi;
        std::string line;
        // Used by the cases that name no size. The limits apply to pixels, not to the paper:
        // without a Resolution option both sides double, so 8192 x 8193 becomes 16384 x 16386 and
        // is refused, though at 300 dpi it would be under the cap.
        NPX_SIZE paper = kA4;
    } cases[] = {
        {"no media", false, 1, 0, "ERROR - pMedia is null"},
        {"labels", true, 5, 0, "ERROR - Error in getPCLPaperType"},
        {"1200 dpi", true, 1, 1200, "ERROR - Resolution 1200 x 1200 dpi is not 300 or 600 dpi\n"},
        // Sizes no paper has: more pixels than the image library's cap, or than 32 bits hold.
        {"height of 2^31 - 1 at 300 dpi", true, 1, 300, "ERROR - page of 2480 x 2147483647 pixels" + tooLarge,
         {2480, INT32_MAX}},
        {"height of 2^31 - 1 at 600 dpi", true, 1, 600, "ERROR - page of 4960 x 4294967294 pixels" + tooLarge,
         {2480, INT32_MAX}},
        {"width of 2^31 - 1", true, 1, 300, "ERROR - page of 2147483647 x 3507 pixels" + tooLarge, {INT32_MAX, 3507}},
        {"one pixel over the cap at 300 dpi", true, 1, 300, "ERROR - page of 8192 x 32769 pixels" + tooLarge,
         {8192, 32769}},
        {"over the cap at 600 dpi", true, 1, 0, "ERROR - page of 16384 x 16386 pixels" + tooLarge, {8192, 8193}},
        {"paper without width", true, 1, 300, "ERROR - paper size 0 x 3507 is empty (each side at least 1)\n", {0, 3507}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Job job;
        if (c.media) {
            AddA4(job.options, c.type);
            // Takes the place of the Media that AddA4 put in; AddA4 is still needed for the colour
            // option.
            job.options.Add(Media(9, c.type, c.paper, NPX_MARGIN{50, 50, 50, 50}, 0));
        }
        if (c.dpi)
            job.options.Add(Resolution(c.dpi, c.dpi, Resolution::BITS_PER_PIXEL_1));
        SolidSource source(10, 10, {0, 0, 0});
        job.AddPage(PageData::CustomImageData(&source, 0));
        {
            PCL3GUIComposer composer(job.options, job.stream, job.running, job.monitor);
            EXPECT_EQ(0, composer.generate(job.documents));
        }
        // The only status: the job is refused before it is announced with (1,n), and not even the
        // padding goes out.
        EXPECT_EQ("(7,99)", job.monitor.Text());
        EXPECT_TRUE(job.stream.bytes.empty());
        EXPECT_TRUE(log.Contains(c.line));
    }
    // A page of exactly the cap is made.
    Job job;
    // 8192 x 32768 is exactly 2^28, so the cap itself is allowed; 32768 / 128 gives the 256 bands.
    job.options.Add(Media(9, 1, NPX_SIZE{8192, 32768}, NPX_MARGIN{50, 50, 50, 50}, 0));
    job.options.Add(Chromaticity(1));
    job.options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
    PCL3GUIComposer composer(job.options, job.stream, job.running, job.monitor);
    EXPECT_EQ(1, composer.prepareToPrint()) << job.monitor.Text();
    EXPECT_EQ(256u, composer.getBandCount());
}

} // namespace
