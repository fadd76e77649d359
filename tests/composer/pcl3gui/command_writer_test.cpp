// PCL3GUI command writer: exact bytes of the job framing, the PJL lines, the page set-up
// records and the raster rows; the media tables; refusals and failed writes.
#include "composer/pcl3gui/PCL3GUICommandUtil.h"
#include "model/datastream/OutputDataStream.h"
#include "pcl3gui_fixtures.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pcl3gui_test;
using TervanePDLComposer::DataStream::OutputDataStreamLittleEndian;
using TervanePDLComposer::PDLComposer::PCL3GUIComposer::PCL3GUICommandUtil;
using namespace std::string_literals;

namespace {

// Members are built in the order they are declared, and each one here is bound to the one before
// it, so the order must stay. Bytes() returns everything written since the Writer was made; a test
// of one part needs a fresh Writer or has to cut that part out.
struct Writer {
    TpcTest::RecordingStream stream;
    OutputDataStreamLittleEndian output{stream};
    PCL3GUICommandUtil util{output};
    std::string Bytes()
    {
        stream.Flush();
        return Str(stream.bytes);
    }
};

const std::string ESC = "\x1b";

// The set-up records up to the media type, for a page of the given size code.
std::string SetupHead(int sizeCode)
{
    // The s suffix matters where a record holds zero bytes: a plain literal would end at the first
    // one. The number before W counts the bytes after it: 5 covers 0B to 04, and 16 covers "PML "
    // (4 bytes) and 12 more.
    return ESC + "*o5W\x0B\x09\x00\x00\x04"s + ESC + "&b16WPML \x04\x00\x06\x01\x04\x01\x04\x01\x06\x08\x01\x00"s + ESC +
           "&l7H" + ESC + "&l" + std::to_string(sizeCode) + "A";
}

// The records after the margin settings up to the open row sequence.
std::string SetupTail(const std::string& resolution16)
{
    // resolution16 goes in twice, high byte first, which brings the *g record to 4 + 2 + 2 + 4 =
    // 12 bytes. The closing ESC *b has no final letter: the rows that follow, such as 4w, continue
    // that sequence without an ESC of their own.
    return ESC + "*o5W\x0E\x03\x00\x00\x00"s + ESC + "*o7W\x08\x09\x00\x00\x07\x00\x01"s + ESC + "*g12W\x06\x07\x00\x01"s +
           resolution16 + resolution16 + "\x0A\x01\x20\x01"s + ESC + "*r1A" + ESC + "*b";
}

TEST(PCL3GUICommandUtil, JobFramingAndPJL)
{
    Writer w;
    ASSERT_EQ(1, w.util.WriteNullPadding());
    ASSERT_EQ(1, w.util.WriteEscUEL());
    ASSERT_EQ(1, w.util.WriteEOJ());
    ASSERT_EQ(1, w.util.CmdStartTRVPrinter());
    // One string for all four calls, so their order is checked too. The literal is split after
    // \x1b because E is a hex digit and would be read as part of the escape.
    EXPECT_EQ(std::string(10240, '\0') + "\x1b" "E\x1b%-12345X@PJL EOJ\n", w.Bytes());

    // ENTER LANGUAGE ends the PJL part, so the SET lines must come before it. A duplex value of 3
    // still succeeds and gives the same bytes as no option.
    const std::string enter = "@PJL ENTER LANGUAGE = PCL3GUI\r\n";
    struct Case {
        int duplex;  // -1: no option
        std::string expected;
    } cases[] = {
        {-1, enter},
        {0, "@PJL SET DUPLEX=OFF\r\n" + enter},
        {1, "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n" + enter},
        {2, "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n" + enter},
        {3, enter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duplex);
        Writer pjl;
        PrintOptionSet options;
        if (c.duplex >= 0)
            options.Add(Duplex(c.duplex));
        ASSERT_EQ(1, pjl.util.WritePJL(options));
        EXPECT_EQ(c.expected, pjl.Bytes());
    }
}

TEST(PCL3GUICommandUtil, PageSetupGolden)
{
    {
        SCOPED_TRACE("A4 plain colour, no Resolution option: 600 dpi");
        Writer w;
        PrintOptionSet options;
        AddA4(options);
        ASSERT_EQ(1, w.util.CmdBeginPage(options));
        const std::string expected = SetupHead(26) + ESC + "&l0M" + ESC + "*o5W\x0D\x03\x00\x00\x01"s + ESC + "*r4960S" +
                                     ESC + "&u600D" + ESC + "*o0M" + ESC + "&l0E" + ESC + "&l0L" + ESC + "&l0O" +
                                     SetupTail("\x02\x58"s);
        EXPECT_EQ(expected, w.Bytes());
    }
    {
        SCOPED_TRACE("Letter photo mono borderless at 300 dpi");
        Writer w;
        PrintOptionSet options;
        options.Add(Media(1, 100, NPX_SIZE{2550, 3300}, NPX_MARGIN{0, 0, 0, 0}, 0));
        // Mono changes no byte of these records, yet the option cannot be left out: CmdBeginPage
        // refuses a page without it.
        options.Add(Chromaticity(0));
        options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
        // Must be set before CmdBeginPage, which then adds three records. Two of them carry 0x1D,
        // 29 dots at 300 dpi; the same length at 600 dpi is 58 dots, 0x3A. The *r width stays at
        // 2550: enlarging borderless paper is the composer's work, done before the page is begun.
        w.util.setBoarderless(1);
        ASSERT_EQ(1, w.util.CmdBeginPage(options));
        const std::string expected = SetupHead(2) + ESC + "&l3M" + ESC + "*o5W\x0D\x03\x00\x04\x2D"s + ESC + "*r2550S" +
                                     ESC + "&u300D" + ESC + "*o0M" + ESC + "&l0E" + ESC + "&l0L" + ESC +
                                     "*o5W\x0E\x02\x00\x00\x1D"s + ESC + "*o5W\x0E\x01\x00\x00\x1D"s + ESC + "&l0O" + ESC +
                                     "*o5W\x0B\x01\x00\x00\x02"s + SetupTail("\x01\x2C"s);
        EXPECT_EQ(expected, w.Bytes());
    }
    {
        SCOPED_TRACE("borderless at 600 dpi grows by 58 dots");
        Writer w;
        PrintOptionSet options;
        AddA4(options);
        w.util.setBoarderless(1);
        ASSERT_EQ(1, w.util.CmdBeginPage(options));
        EXPECT_NE(std::string::npos, w.Bytes().find(ESC + "*o5W\x0E\x02\x00\x00\x3A"s + ESC + "*o5W\x0E\x01\x00\x00\x3A"s));
    }
}

TEST(PCL3GUICommandUtil, MediaTables)
{
    // Ids 13 and 34 share code 45, so a code cannot be turned back into an id. The last three ids,
    // 0 and a negative one among them, give 101 instead of an error.
    const std::pair<int, int> sizes[] = {{1, 2},   {5, 3},   {7, 1},   {9, 26},   {11, 25},  {13, 45},
                                         {20, 81}, {27, 90}, {28, 91}, {34, 45},  {37, 80},  {70, 73},
                                         {250, 121}, {252, 74}, {254, 122}, {8, 101}, {0, 101}, {-4, 101}};
    for (const auto& [id, code] : sizes) {
        EXPECT_EQ(code, PCL3GUICommandUtil::getPCLPaperSizeID(id)) << id;
    }
    struct Type {
        int id;
        const char* command;
        std::string index;
    } types[] = {{0, "-1", "\x04\x11"}, {1, "0", "\x00\x01"s}, {100, "3", "\x04\x2D"}, {101, "2", "\x04\x31"}};
    for (const Type& t : types) {
        SCOPED_TRACE(t.id);
        Writer w;
        PrintOptionSet options;
        AddA4(options, t.id);
        ASSERT_EQ(1, w.util.CmdBeginPage(options));
        EXPECT_NE(std::string::npos, w.Bytes().find(ESC + "&l" + t.command + "M" + ESC + "*o5W\x0D\x03\x00"s + t.index));
    }
    LogLines log;
    PCL3GUICommandUtil::getPCLPaperSizeID(252);
    EXPECT_TRUE(log.Contains("eMediaSize : 252"));
    EXPECT_TRUE(log.Contains("MEDIA_SIZE_PHOTO_BOARDERLESS_4X6IN"));
}

// A set-up that the options cannot make writes nothing.
TEST(PCL3GUICommandUtil, RefusedPageSetupWritesNothing)
{
    struct Case {
        const char* name;
        bool media;
        int type;
        bool chromaticity;
        // 0 leaves the Resolution option out, which means 600 dpi and is accepted, so each case
        // has just one reason to be refused.
        unsigned int dpi;
        const char* line;
    } cases[] = {
        {"labels", true, 5, true, 0, "ERROR - Error in getPCLPaperType"},
        {"no media", false, 1, true, 0, "Error - Media is null\n"},
        {"no chromaticity", true, 1, false, 0, "Error - Chromaticity is null\n"},
        {"1200 dpi", true, 1, true, 1200, "ERROR - Resolution 1200 x 1200 dpi is not 300 or 600 dpi\n"},
        {"450 dpi", true, 1, true, 450, "ERROR - Resolution 450 x 450 dpi is not 300 or 600 dpi\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Writer w;
        PrintOptionSet options;
        if (c.media)
            options.Add(Media(9, c.type, NPX_SIZE{2480, 3507}, NPX_MARGIN{50, 50, 50, 50}, 0));
        if (c.chromaticity)
            options.Add(Chromaticity(1));
        if (c.dpi != 0)
            options.Add(Resolution(c.dpi, c.dpi, Resolution::BITS_PER_PIXEL_1));
        EXPECT_EQ(0, w.util.CmdBeginPage(options));
        EXPECT_EQ("", w.Bytes());
        EXPECT_TRUE(log.Contains(c.line));
        // CheckPageSetup needs only the options and comes to the same verdict, so a job can be
        // refused before any output exists.
        EXPECT_EQ(0, PCL3GUICommandUtil::CheckPageSetup(options));
    }
}

TEST(PCL3GUICommandUtil, RasterRowsAndBlankRows)
{
    Writer w;
    ASSERT_EQ(1, w.util.setWidthByte(12));
    // Three rows of 4 pixels at a 16-byte stride; the pad bytes are not pixels.
    std::vector<unsigned char> band(48, 0xAB);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 12; ++i)
            band[size_t(r * 16 + i)] = r < 2 ? 10 : 255;
    // Grey 10 differs from the white seed row in all 4 pixels: 0x82 is the run bit 0x80 plus 4 -
    // 2, and the colour is sent shifted right by one, as 5. The white row costs one byte, 0xE2,
    // since the colour cache already holds white.
    ASSERT_EQ(1, w.util.sendRGBBand(band.data(), 16, 3));
    ASSERT_EQ(1, w.util.skipBand(0));
    ASSERT_EQ(1, w.util.skipBand(-2));
    ASSERT_EQ(1, w.util.sendRGBBand(band.data(), 16, 1));
    ASSERT_EQ(1, w.util.skipBand(5));
    ASSERT_EQ(1, w.util.sendRGBBand(band.data(), 16, 1));
    ASSERT_EQ(1, w.util.CmdEndPage(1));
    // Run of a new colour; the same row again; white from the colour cache; after white,
    // the grey row again; blank rows make the seed row white.
    EXPECT_EQ("4w\x82\x05\x05\x05"s "0w" "1w\xE2" "4w\x82\x05\x05\x05" "5y" "4w\x82\x05\x05\x05" "\x1b*rC\x0c", w.Bytes());
}

// The printer starts each page's raster graphics with a white seed row; so does the encoder,
// even when the last row of the page before was not white.
TEST(PCL3GUICommandUtil, SeedRowIsWhiteAtEachPageStart)
{
    Writer w;
    PrintOptionSet options;
    AddA4(options);
    ASSERT_EQ(1, w.util.setWidthByte(12));
    const std::vector<unsigned char> grey(12, 10);
    std::string pages[2];
    for (std::string& page : pages) {
        ASSERT_EQ(1, w.util.CmdBeginPage(options));
        // Marks where the set-up ends, so that page holds the row's bytes alone. With a seed row
        // left over from the first page, the second would give 0w.
        const size_t begin = w.Bytes().size();
        ASSERT_EQ(1, w.util.sendRGBBand(grey.data(), 12, 1));
        page = w.Bytes().substr(begin);
        ASSERT_EQ(1, w.util.CmdEndPage(1));
    }
    EXPECT_EQ("4w\x82\x05\x05\x05"s, pages[0]);
    EXPECT_EQ(pages[0], pages[1]);
}

TEST(PCL3GUICommandUtil, FailedWritesAndRowsThatDoNotFit)
{
    std::vector<unsigned char> band(4 * 3 * 400, 0);
    // Each byte is 84 more, modulo 256, than the one above it, so no row shrinks to 0w and 400
    // rows are enough to force a flush, the point at which the refusal shows.
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<unsigned char>(i * 7);
    {
        SCOPED_TRACE("the output refuses the rows");
        Writer w;
        w.stream.flushResult = 0;
        ASSERT_EQ(1, w.util.setWidthByte(12));
        EXPECT_EQ(0, w.util.sendRGBBand(band.data(), 12, 400));
        // 0 tells the caller that the output failed and not the encoder. The calls after it fail
        // too, even skipBand with its few bytes.
        EXPECT_EQ(0, w.util.isEncoderFailure());
        EXPECT_EQ(0, w.util.WriteNullPadding());
        EXPECT_EQ(0, w.util.skipBand(2000));
    }
    {
        SCOPED_TRACE("rows shorter than the encoder's");
        Writer w;
        ASSERT_EQ(1, w.util.setWidthByte(12));
        // A stride of 9 cannot hold the encoder's 12 bytes a row, so each row would be read past
        // its end. This counts as an encoder failure; a null band is refused as well, and neither
        // sends a byte.
        EXPECT_EQ(0, w.util.sendRGBBand(band.data(), 9, 2));
        EXPECT_EQ(1, w.util.isEncoderFailure());
        EXPECT_EQ(0, w.util.sendRGBBand(nullptr, 12, 2));
        EXPECT_EQ("", w.Bytes());
    }
    {
        SCOPED_TRACE("no encoder can be made");
        Writer w;
        EXPECT_EQ(0, w.util.setWidthByte(0));
        EXPECT_EQ(0, w.util.sendRGBBand(band.data(), 12, 1));
        EXPECT_EQ(1, w.util.isEncoderFailure());
    }
}

} // namespace
