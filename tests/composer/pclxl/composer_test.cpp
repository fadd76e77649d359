// PCL XL composer over pixel-buffer images: the golden stream of a small job, the rows of
// each compression decoded and the pages drawn by the test reader against the tests' own
// model of the picture, placement per rotation, shrinking and cropping, progress, cancel,
// refused streams and refused job data.
#include "compress/common/RowDecoders.h"
#include "pclxl_job.h"
#include "platform/log/AndroidLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pclxl_test;
using Statuses = std::vector<std::pair<int, int>>;

namespace {

// The log lines written while it lives.
class LogLines {
public:
    LogLines() { TpcLog_SetHook(&Add, this); }
    ~LogLines() { TpcLog_SetHook(nullptr, nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    bool has(const std::string& text) const
    {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    static void Add(int, const char*, const char* text, void* user)
    {
        static_cast<LogLines*>(user)->lines.push_back(text);
    }
};

std::string Hex(const Bytes& b)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
        s += ' ';
    }
    return s;
}

// The Part's whole mono job: A4, 600 dpi, delta row, one 300 x 200 image at (100, 200).
TEST(PCL6Composer, GoldenMonoDeltaRowJob)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    BufferImageData image = job.Buffer(300, 200, ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({300, 200}, {300, 200}, {100, 200, 300, 200})));
    ASSERT_EQ(1, job.run());

    const std::string& s = job.stream.bytes;
    const std::string pjl = kUEL +
                            "@PJL COMMENT Zephra\r\n@PJL SET COPIES=1\r\n@PJL SET JOBNAME=\"Zephra\"\r\n"
                            "@PJL SET COLORMODE=MONO\r\n@PJL SET RENDERMODE=GRAYSCALE\r\n@PJL SET PAPERTYPE=OFF\r\n"
                            "@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\r\n"
                            ") HP-PCL XL;2;1;Comment Zephra \n";
    ASSERT_EQ(pjl, s.substr(0, pjl.size()));
    const Bytes head = {
        0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x02, 0xF8, 0x8F, 0x41,  // BeginSession
        0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48,                                            // OpenDataSource
        0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC0, 0x01, 0xF8, 0x26, 0x43,                    // BeginPage
        0x74, 0xD3, 0x64, 0x00, 0xC8, 0x00, 0xF8, 0x2A, 0x75, 0xC3, 0x00, 0x00, 0xF8, 0x29, 0x76,        // CTM, origin, angle
        0xC0, 0xCC, 0xF8, 0x2C, 0x7B, 0xD3, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x4C, 0x6B,                    // ROP, cursor
        0xC0, 0x01, 0xF8, 0x03, 0x6A,                                                                    // gray
        0xC0, 0x00, 0xF8, 0x64, 0xC0, 0x02, 0xF8, 0x62, 0xC1, 0x2C, 0x01, 0xF8, 0x6C, 0xC1, 0xC8, 0x00, 0xF8, 0x6B,
        0xD1, 0x2C, 0x01, 0xC8, 0x00, 0xF8, 0x67, 0xB0,                                                  // BeginImage
        0xC1, 0x00, 0x00, 0xF8, 0x6D, 0xC1, 0xC8, 0x00, 0xF8, 0x63, 0xC0, 0x03, 0xF8, 0x65, 0xB1, 0xFA,  // ReadImage
    };
    const Bytes tail = {0xB2, 0xC1, 0x01, 0x00, 0xF8, 0x31, 0x44, 0x49, 0x42};
    const Bytes bytes = ToBytes(s.substr(pjl.size()));
    ASSERT_GT(bytes.size(), head.size() + 4 + tail.size() + kUEL.size());
    EXPECT_EQ(Hex(head), Hex(Bytes(bytes.begin(), bytes.begin() + long(head.size()))));
    const size_t length = bytes[head.size()] | bytes[head.size() + 1] << 8 | bytes[head.size() + 2] << 16 |
                          size_t(bytes[head.size() + 3]) << 24;
    ASSERT_EQ(head.size() + 4 + length + tail.size() + kUEL.size(), bytes.size());
    const Bytes data(bytes.begin() + long(head.size() + 4), bytes.begin() + long(head.size() + 4 + length));
    const Bytes rest(bytes.begin() + long(head.size() + 4 + length), bytes.end());
    EXPECT_EQ(Hex(tail) + Hex(ToBytes(kUEL)), Hex(rest));

    const auto rows = compress_test::DecodeDeltaRow(data, 300, Bytes(300, 0));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(ExpectedRows(job.pixels.front(), 300, 200, 1), *rows);
    EXPECT_EQ((Statuses{{1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 1}}), job.monitor.statuses);
}

// Delta row and run-length over a colour image of three bands and a gray one of two: every
// band is its own ReadImage of one image, and the blocks decode to the picture's rows with
// the seed row kept from block to block, as interpreters read them.
TEST(PCL6Composer, BandsDecodeToTheSourceRows)
{
    struct Case {
        int compression, chroma;
        uint32_t width, height;
    } cases[] = {
        {PCL6TypeInfo::COMPRESSION_DELTA_ROW, 1, 500, 400},
        {PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 1, 500, 400},
        {PCL6TypeInfo::COMPRESSION_DELTA_ROW, 0, 1001, 70},
        {PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 0, 1001, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("compression " + std::to_string(c.compression) + " colour " + std::to_string(c.chroma));
        Job job(c.compression, c.chroma);
        BufferImageData image = job.Buffer(c.width, c.height, ImageData::ROTATE_0, true);
        job.documents.Add(OnePage(image, Placed({int(c.width), int(c.height)}, {int(c.width) * 2, int(c.height) * 2},
                                                {0, 0, int(c.width) * 2, int(c.height) * 2})));
        ASSERT_EQ(1, job.run());
        std::string error;
        const auto parsed = ParseJob(job.stream.bytes, &error);
        ASSERT_TRUE(parsed.has_value()) << error;
        EXPECT_EQ(kUEL, parsed->tail);

        const uint32_t pixel = c.chroma ? 3 : 1;
        const uint32_t rowBytes = Stride(c.width, pixel);
        const uint32_t bandRows = PDLComposer::PCL6Composer::PCL6Composer::BandRowsFor(c.width);
        const auto begin = Find(parsed->ops, OP_BEGINIMAGE);
        ASSERT_EQ(1u, begin.size());
        EXPECT_EQ(c.width, begin[0]->num(A_SOURCEWIDTH));
        EXPECT_EQ(c.height, begin[0]->num(A_SOURCEHEIGHT));
        EXPECT_EQ(c.width * 2, begin[0]->num(A_DESTINATIONSIZE, 0));
        EXPECT_EQ(c.height * 2, begin[0]->num(A_DESTINATIONSIZE, 1));

        const Bytes expected = ExpectedRows(job.pixels.front(), c.width, c.height, c.chroma ? 0 : 1);
        Bytes seed(rowBytes, 0);
        Bytes decoded;
        uint32_t next = 0;
        for (const Op* read : Find(parsed->ops, OP_READIMAGE)) {
            const uint32_t first = uint32_t(read->num(A_STARTLINE));
            const uint32_t rows = uint32_t(read->num(A_BLOCKHEIGHT));
            EXPECT_EQ(next, first);
            EXPECT_EQ(std::min(bandRows, c.height - first), rows);
            next = first + rows;
            const Bytes data = ToBytes(read->data);
            std::optional<Bytes> band;
            if (c.compression == PCL6TypeInfo::COMPRESSION_DELTA_ROW) {
                EXPECT_EQ(3, read->num(A_COMPRESSMODE));
                band = compress_test::DecodeDeltaRow(data, rowBytes, seed);
                if (band && band->size() >= rowBytes)
                    seed.assign(band->end() - long(rowBytes), band->end());
            } else {
                EXPECT_EQ(1, read->num(A_COMPRESSMODE));
                band = compress_test::DecodePackBits(data);
            }
            ASSERT_TRUE(band.has_value());
            ASSERT_EQ(size_t(rows) * rowBytes, band->size());
            decoded.insert(decoded.end(), band->begin(), band->end());
        }
        EXPECT_EQ(c.height, next);
        EXPECT_EQ(expected, decoded);
        const auto space = Find(parsed->ops, OP_SETCOLORSPACE);
        ASSERT_EQ(1u, space.size());
        EXPECT_EQ(c.chroma ? 2 : 1, space[0]->num(A_COLORSPACE));
    }
}

// The page as the reader draws it equals the picture drawn into its area, for delta row and
// run length, colour and mono, one band and many, turned and enlarged; the delta-row page is
// the same whether the seed row lasts for the whole image or starts afresh with each block,
// and equals the run-length page pixel for pixel.
TEST(PCL6Composer, PagesPrintThePicture)
{
    struct Case {
        int chroma;
        uint32_t width, height;
        ImageData::Enum_ImageRotateMode rotation;
        int angle, scale;
    } cases[] = {
        {0, 1200, 800, ImageData::ROTATE_0, 0, 1},   // 12 bands
        {1, 600, 500, ImageData::ROTATE_0, 0, 1},    // 4 bands
        {0, 300, 200, ImageData::ROTATE_0, 0, 1},    // one band
        {1, 300, 200, ImageData::ROTATE_0, 0, 1},    // one band
        {1, 200, 700, ImageData::ROTATE_90, 90, 2},  // 3 bands
        {0, 240, 300, ImageData::ROTATE_180, 180, 2},
        {0, 500, 120, ImageData::ROTATE_270, 270, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("colour " + std::to_string(c.chroma) + " " + std::to_string(c.width) + " x " +
                     std::to_string(c.height) + " turned " + std::to_string(c.angle));
        const bool turned = c.angle == 90 || c.angle == 270;
        const int drawW = int(turned ? c.height : c.width) * c.scale;
        const int drawH = int(turned ? c.width : c.height) * c.scale;
        const NPX_AREA area{30, 20, drawW, drawH};
        const uint32_t pageW = uint32_t(drawW) + 60, pageH = uint32_t(drawH) + 40;
        const Bytes picture = DarkPicture(c.width, c.height);
        const Raster expected = ExpectedPage(pageW, pageH, ExpectedRows(picture, c.width, c.height, !c.chroma),
                                             c.chroma ? 3 : 1, c.width, c.height, c.angle, area);
        std::vector<Raster> drawn;
        for (int compression : {PCL6TypeInfo::COMPRESSION_DELTA_ROW, PCL6TypeInfo::COMPRESSION_RUN_LENGTH}) {
            SCOPED_TRACE(compression);
            Job job(compression, c.chroma);
            BufferImageData image = job.Buffer(picture, c.width, c.height, c.rotation);
            job.documents.Add(OnePage(image, Placed({int(c.width), int(c.height)}, {drawW, drawH}, area)));
            ASSERT_EQ(1, job.run());
            ASSERT_GT(Find(ParseJob(job.stream.bytes)->ops, OP_READIMAGE).size(), 0u);
            drawn.push_back(OnlyPage(job.stream.bytes, pageW, pageH));
            EXPECT_TRUE(drawn.back() == expected);
            if (compression == PCL6TypeInfo::COMPRESSION_DELTA_ROW) {
                EXPECT_TRUE(OnlyPage(job.stream.bytes, pageW, pageH, true) == expected);
            }
        }
        EXPECT_TRUE(drawn[0] == drawn[1]);
    }
}

// A compression other than 1 to 4 would send images without rows: the job is refused
// before its first byte.
TEST(PCL6Composer, CompressionOutsideOneToFourIsRefusedBeforeAnyByte)
{
    for (int compression : {0, 5, 9, -1}) {
        SCOPED_TRACE(compression);
        LogLines log;
        Job job(compression);
        BufferImageData image = job.Buffer(40, 30, ImageData::ROTATE_0);
        job.documents.Add(OnePage(image, Placed({40, 30}, {40, 30}, {0, 0, 40, 30})));
        EXPECT_EQ(0, job.run());
        EXPECT_EQ((Statuses{{7, 99}}), job.monitor.statuses);
        EXPECT_EQ("", job.stream.bytes);
        EXPECT_TRUE(log.has("compression " + std::to_string(compression) + " ")) << compression;
    }
}

// A value that does not fit its 16-bit field is refused before the page's first byte,
// never wrapped.
TEST(PCL6Composer, FieldsThatDoNotFitAreRefusedBeforeThePage)
{
    struct Case {
        const char* name;
        int compression;
        NPX_SIZE src, dest;
        NPX_AREA draw;
        bool cropped;
        double scale;
    } cases[] = {
        {"page origin", PCL6TypeInfo::COMPRESSION_DELTA_ROW, {10, 10}, {10, 10}, {40000, 0, 10, 10}, false, 1},
        {"source size", PCL6TypeInfo::COMPRESSION_RUN_LENGTH, {70000, 10}, {70000, 10}, {0, 0, 10, 10}, false, 1},
        {"destination size", PCL6TypeInfo::COMPRESSION_DELTA_ROW, {10, 10}, {70000, 20}, {0, 0, 70000, 20}, false, 1},
        {"band cursor", PCL6TypeInfo::COMPRESSION_BANDED_JPEG, {10, 10}, {10, 40000}, {0, 0, 10, 40000}, false, 1},
        {"whole-image size", PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, {10, 10}, {66000, 10}, {0, 0, 66000, 10}, false, 1},
        {"crop window", PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, {200, 100}, {200, 100}, {0, 0, 200, 100}, true, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Job job(c.compression, 1);
        BufferImageData image = c.cropped ? job.Buffer(200, 100, NPX_AREA{20, 10, 100, 50}, ImageData::ROTATE_0)
                                          : job.Buffer(10, 10, ImageData::ROTATE_0);
        PrintLayoutInfo layout = Placed(c.src, c.dest, c.draw);
        layout.SetScaleRateX(c.scale);
        job.documents.Add(OnePage(image, layout));
        EXPECT_EQ(0, job.run());
        EXPECT_EQ((Statuses{{1, 1}, {2, 1}, {7, 99}}), job.monitor.statuses);
        EXPECT_TRUE(log.has("does not fit its PCL XL field"));
        const std::string& bytes = job.stream.bytes;
        size_t pos = bytes.find('\n', bytes.find(") HP-PCL XL;")) + 1;
        const auto ops = Tokenize(bytes, pos);
        ASSERT_TRUE(ops.has_value());
        EXPECT_EQ((std::vector<int>{OP_BEGINSESSION, OP_OPENDATASOURCE}), OpCodes(*ops));
    }
}

// A page that page coordinates cannot reach, or a resolution that does not fit the session,
// is refused before any byte.
TEST(PCL6Composer, AbsurdPageOrResolutionIsRefusedBeforeAnyByte)
{
    struct Case {
        const char* name;
        NPX_SIZE media;
        unsigned resolution;
        const char* log;
    } cases[] = {
        {"height of 2^31 - 1", {4960, 2147483647}, 600,
         "ERROR - page of 9920 x 4294967294 dots is too large (at most 32767 per side)\n"},
        {"width beyond 32767 dots", {16384, 7014}, 600,
         "ERROR - page of 32768 x 14028 dots is too large (at most 32767 per side)\n"},
        {"resolution beyond 16 bits", {2480, 3508}, 70000,
         "Error - Resolution 70000 x 70000 does not fit a PCL XL session (1 to 65535 dpi)\n"},
        {"resolution 0", {2480, 3508}, 0, "Error - Resolution 0 x 0 does not fit a PCL XL session (1 to 65535 dpi)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLines log;
        Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
        job.options.Add(Media(9, 1, c.media, {100, 100, 100, 100}, 0));
        job.options.Add(Resolution(c.resolution, c.resolution, Resolution::BITS_PER_PIXEL_1));
        BufferImageData image = job.Buffer(10, 10, ImageData::ROTATE_0);
        job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
        EXPECT_EQ(0, job.run());
        EXPECT_EQ((Statuses{{7, 99}}), job.monitor.statuses);
        EXPECT_EQ("", job.stream.bytes);
        EXPECT_TRUE(log.has(c.log));
    }
    // The largest page that fits prints.
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    job.options.Add(Media(9, 1, {16383, 16383}, {100, 100, 100, 100}, 0));
    BufferImageData image = job.Buffer(10, 10, ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
    EXPECT_EQ(1, job.run());
}

TEST(PCL6Composer, BandRows)
{
    using PDLComposer::PCL6Composer::PCL6Composer;
    EXPECT_EQ(64u, PCL6Composer::BandRowsFor(5000));
    EXPECT_EQ(291u, PCL6Composer::BandRowsFor(300));
    EXPECT_EQ(64u, PCL6Composer::BandRowsFor(0));
}

// Origin at the corner that the turned image starts from, the page turned back by minus the
// rotation, and the destination size given in the image's own orientation.
TEST(PCL6Composer, PlacementPerRotation)
{
    struct Case {
        ImageData::Enum_ImageRotateMode rotation;
        int x, y, angle, destW, destH;
    } cases[] = {
        {ImageData::ROTATE_0, 100, 200, 0, 800, 600},
        {ImageData::ROTATE_90, 900, 200, -90, 600, 800},
        {ImageData::ROTATE_180, 900, 800, -180, 800, 600},
        {ImageData::ROTATE_270, 100, 800, -270, 600, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.rotation)));
        Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
        BufferImageData image = job.Buffer(40, 30, c.rotation);
        job.documents.Add(OnePage(image, Placed({40, 30}, {800, 600}, {100, 200, 800, 600})));
        ASSERT_EQ(1, job.run());
        const auto parsed = ParseJob(job.stream.bytes);
        ASSERT_TRUE(parsed.has_value());
        const std::vector<int> expectedOps = {OP_BEGINSESSION, OP_OPENDATASOURCE, OP_BEGINPAGE, OP_SETPAGEDEFAULTCTM,
                                              OP_SETPAGEORIGIN, OP_SETPAGEROTATION, OP_SETROP, OP_SETCURSOR,
                                              OP_SETCOLORSPACE, OP_BEGINIMAGE, OP_READIMAGE, OP_ENDIMAGE, OP_ENDPAGE,
                                              OP_CLOSEDATASOURCE, OP_ENDSESSION};
        EXPECT_EQ(expectedOps, OpCodes(parsed->ops));
        const Op& origin = *Find(parsed->ops, OP_SETPAGEORIGIN)[0];
        EXPECT_EQ(c.x, origin.num(A_PAGEORIGIN, 0));
        EXPECT_EQ(c.y, origin.num(A_PAGEORIGIN, 1));
        EXPECT_EQ(c.angle, Find(parsed->ops, OP_SETPAGEROTATION)[0]->num(A_PAGEANGLE));
        const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE)[0];
        EXPECT_EQ(40, begin.num(A_SOURCEWIDTH));
        EXPECT_EQ(30, begin.num(A_SOURCEHEIGHT));
        EXPECT_EQ(c.destW, begin.num(A_DESTINATIONSIZE, 0));
        EXPECT_EQ(c.destH, begin.num(A_DESTINATIONSIZE, 1));
    }
}

// Rows shrink on the host only when both sides shrink; a crop gives the crop's size.
TEST(PCL6Composer, SourceSizeFollowsShrinkAndCrop)
{
    struct Case {
        const char* name;
        NPX_SIZE dest;
        bool cropped;
        int sourceW, sourceH;
    } cases[] = {
        {"both sides shrink", {200, 150}, false, 200, 150},
        {"only one side shrinks", {200, 450}, false, 400, 300},
        {"cropped, enlarged", {300, 240}, true, 100, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 1);
        BufferImageData image =
            c.cropped ? job.Buffer(400, 300, NPX_AREA{10, 20, 100, 80}, ImageData::ROTATE_0) : job.Buffer(400, 300, ImageData::ROTATE_0);
        job.documents.Add(OnePage(image, Placed({400, 300}, c.dest, {0, 0, c.dest.width, c.dest.height})));
        ASSERT_EQ(1, job.run());
        const auto parsed = ParseJob(job.stream.bytes);
        ASSERT_TRUE(parsed.has_value());
        const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE)[0];
        EXPECT_EQ(c.sourceW, begin.num(A_SOURCEWIDTH));
        EXPECT_EQ(c.sourceH, begin.num(A_SOURCEHEIGHT));
        Bytes decoded;
        for (const Op* read : Find(parsed->ops, OP_READIMAGE)) {
            const auto band = compress_test::DecodePackBits(ToBytes(read->data));
            ASSERT_TRUE(band.has_value());
            decoded.insert(decoded.end(), band->begin(), band->end());
        }
        const NPX_AREA window = c.cropped ? NPX_AREA{10, 20, 100, 80} : NPX_AREA{0, 0, 400, 300};
        EXPECT_EQ(ExpectedRows(job.pixels.front(), 3, 400, 300, 0, window, uint32_t(c.sourceW), uint32_t(c.sourceH)),
                  decoded);
    }
}

// Two images on a page: progress is shared between them, the second starting at 50.
TEST(PCL6Composer, ProgressOverTwoImages)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    BufferImageData a = job.Buffer(300, 100, ImageData::ROTATE_0);
    BufferImageData b = job.Buffer(300, 582, ImageData::ROTATE_0);
    a.SetPrintLayoutInfo(Placed({300, 100}, {300, 100}, {0, 0, 300, 100}));
    b.SetPrintLayoutInfo(Placed({300, 582}, {300, 582}, {0, 100, 300, 582}));
    Page page;
    page.Add(a);
    page.Add(b);
    job.documents.Add(page);
    ASSERT_EQ(1, job.run());
    EXPECT_EQ((std::vector<int>{0, 50, 75}), job.monitor.progress());
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(2u, Find(parsed->ops, OP_BEGINIMAGE).size());
}

TEST(PCL6Composer, CancelBetweenImagesStopsBeforeTheSecond)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    job.monitor.running = &job.running;
    BufferImageData a = job.Buffer(60, 40, ImageData::ROTATE_0);
    BufferImageData b = job.Buffer(60, 40, ImageData::ROTATE_0);
    a.SetPrintLayoutInfo(Placed({60, 40}, {60, 40}, {0, 0, 60, 40}));
    b.SetPrintLayoutInfo(Placed({60, 40}, {60, 40}, {0, 40, 60, 40}));
    Page page;
    page.Add(a);
    page.Add(b);
    job.documents.Add(page);
    EXPECT_EQ(0, job.run());
    EXPECT_EQ((Statuses{{1, 1}, {2, 1}, {3, 0}, {6, 0}}), job.monitor.statuses);
    // The job ends without its trailer; what was sent holds the first image only.
    const std::string& s = job.stream.bytes;
    size_t pos = s.find('\n', s.find(") HP-PCL XL;")) + 1;
    const auto ops = Tokenize(s, pos);
    ASSERT_TRUE(ops.has_value());
    EXPECT_EQ(1u, Find(*ops, OP_BEGINIMAGE).size());
    EXPECT_EQ(1u, Find(*ops, OP_ENDIMAGE).size());
    EXPECT_EQ(0u, Find(*ops, OP_ENDPAGE).size());
}

// A host stream that refuses bytes, at the job header, in the image data or at the end:
// error 4, or cancelled when the refusal came with a cancel.
TEST(PCL6Composer, RefusedStream)
{
    for (size_t accept : {size_t(0), size_t(1500), size_t(20000)}) {
        for (bool cancel : {false, true}) {
            SCOPED_TRACE("accept " + std::to_string(accept) + (cancel ? " with cancel" : ""));
            Job job(PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 1);
            job.stream.acceptBytes = accept;
            if (cancel)
                job.stream.cancelOnRefusal = &job.running;
            BufferImageData image = job.Buffer(200, 120, ImageData::ROTATE_0, true);
            job.documents.Add(OnePage(image, Placed({200, 120}, {200, 120}, {0, 0, 200, 120})));
            EXPECT_EQ(0, job.run());
            ASSERT_FALSE(job.monitor.statuses.empty());
            EXPECT_EQ(cancel ? std::make_pair(6, 0) : std::make_pair(7, 4), job.monitor.statuses.back());
            EXPECT_LE(job.stream.bytes.size(), accept);
        }
    }
}

// Job data that cannot be described: error 99 before any page byte.
TEST(PCL6Composer, RefusedJobData)
{
    struct Case {
        const char* name;
        int paperSize, mediaType;
        bool withMedia;
        Statuses expected;
    } cases[] = {
        {"no Media", 9, 1, false, {{1, 1}, {7, 99}}},
        {"media type without a PJL word", 9, 13, true, {{1, 1}, {7, 99}}},
        {"paper size without a PCL XL form", 252, 1, true, {{1, 1}, {2, 1}, {7, 99}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
        job.options.Remove(IPrintOptionAttribute::ATTR_MEDIA);
        if (c.withMedia)
            job.options.Add(Media(c.paperSize, c.mediaType, {4960, 7014}, {100, 100, 100, 100}, 0));
        BufferImageData image = job.Buffer(10, 10, ImageData::ROTATE_0);
        job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
        EXPECT_EQ(0, job.run());
        EXPECT_EQ(c.expected, job.monitor.statuses);
        const std::string& bytes = job.stream.bytes;
        const size_t header = bytes.find(") HP-PCL XL;");
        if (header != std::string::npos) {
            size_t pos = bytes.find('\n', header) + 1;
            const auto ops = Tokenize(bytes, pos);
            ASSERT_TRUE(ops.has_value());
            EXPECT_EQ(0u, Find(*ops, OP_BEGINPAGE).size());
        }
    }
}

TEST(PCL6Composer, MissingImageFileIsContentNotAvailable)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    FileImageData image("/nonexistent/picture.jpg", ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
    EXPECT_EQ(0, job.run());
    EXPECT_EQ((Statuses{{1, 1}, {2, 1}, {7, 7}}), job.monitor.statuses);
}

// A layout record narrower than the picture: the source's rows are wider than the rows the
// band buffer was sized for, so the image fails instead of being sent garbled or the rows
// overrunning the buffer (the tall case asks for more bytes than the whole buffer holds).
TEST(PCL6Composer, RowsWiderThanTheBandBufferFailTheImage)
{
    struct Case {
        int compression;
        uint32_t height;
    } cases[] = {{PCL6TypeInfo::COMPRESSION_DELTA_ROW, 75}, {PCL6TypeInfo::COMPRESSION_DELTA_ROW, 3000},
                 {PCL6TypeInfo::COMPRESSION_BANDED_JPEG, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Job job(c.compression);
        BufferImageData image = job.Buffer(400, c.height, ImageData::ROTATE_0);
        const int h = int(c.height);
        job.documents.Add(OnePage(image, Placed({100, h}, {100, h}, {0, 0, 100, h})));
        EXPECT_EQ(0, job.run());
        EXPECT_EQ((Statuses{{1, 1}, {2, 1}, {7, 3}}), job.monitor.statuses);
    }
}

// Duplex with collated copies: a blank sheet between copies of an odd page count.
TEST(PCL6Composer, BlankPageBetweenDuplexCopies)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    job.options.Add(Duplex(1));
    job.options.Add(Copies(2));
    job.options.Add(Collate(2));
    BufferImageData image = job.Buffer(10, 10, ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
    ASSERT_EQ(1, job.run());
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const auto pages = Find(parsed->ops, OP_BEGINPAGE);
    ASSERT_EQ(3u, pages.size());
    const auto ends = Find(parsed->ops, OP_ENDPAGE);
    ASSERT_EQ(3u, ends.size());
    for (const Op* end : ends)
        EXPECT_EQ(1, end->num(A_PAGECOPIES));
    EXPECT_EQ(2u, Find(parsed->ops, OP_BEGINIMAGE).size());
}

TEST(PCL6Composer, UncollatedCopiesArePageCopies)
{
    Job job(PCL6TypeInfo::COMPRESSION_DELTA_ROW);
    job.options.Add(Copies(3));
    job.options.Add(Collate(1));
    BufferImageData image = job.Buffer(10, 10, ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
    ASSERT_EQ(1, job.run());
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const auto ends = Find(parsed->ops, OP_ENDPAGE);
    ASSERT_EQ(1u, ends.size());
    EXPECT_EQ(3, ends[0]->num(A_PAGECOPIES));
}

} // namespace
