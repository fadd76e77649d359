// QVX composer: page geometry, whole jobs on a JPEG picture for every language version and
// compression (each band decoded from its records and compared with the colour engine's planes
// of the frame buffer's bands), the job through PrintJob, the colour-table file, refused job
// data, a blank page between copies, a failed conversion, cancel and a refusing stream.
#include "QVXJobs.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "job/PrintJob.h"
#include "platform/log/AndroidLog.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace qvx_job_test;
using namespace TervanePDLComposer;
using Common::Util::NPX_String;
using PageData::DocumentSet;

namespace {

// Every log line while it lives.
class LogLines {
public:
    // Registers a static function together with this object's address, which comes back as the
    // user pointer of the callback. The destructor installs null rather than an earlier hook, so
    // two of these must not overlap: the first one to end would silence the other.
    LogLines() { TpcLog_SetHook(&LogLines::Hook, this); }
    ~LogLines() { TpcLog_SetHook(nullptr, nullptr); }
    // Copying is off because the hook holds the address of one particular object, and a copy's
    // destructor would remove the hook while the original still relies on it.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    // Looks for the text inside single entries, so a message split over two log calls does not
    // match. The lock lets a test ask while another thread may still be logging.
    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // Static, so that it can be passed as a plain function pointer; the object is recovered from
    // the user pointer set in the constructor. The first two arguments are ignored, so a match
    // rests on the message text alone.
    static void Hook(int, const char*, const char* text, void* user)
    {
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // Builds a std::string from the text, so the entry stays valid after the caller's buffer
        // is gone.
        self->m_lines.emplace_back(text);
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Counts Open calls.
class Stream : public TpcTest::RecordingStream {
public:
    // Counts before delegating, so an attempt that fails is counted too.
    int Open() override
    {
        ++opens;
        return RecordingStream::Open();
    }
    int opens = 0;
};

// A page 500 x 800 printable (300-dpi units): the picture, fitted to its width, leaves the top
// bands white.
constexpr NPX_SIZE kSmallPaper{600, 900};
// A6.
constexpr NPX_SIZE kA6{1240, 1748};

// The pictures and colour-table files are made once and shared by the tests of this fixture. Tests
// may add files to the folder, as the refused-job test does, but must not change the shared ones.
class QVXJobs : public ::testing::Test {
protected:
    // Made once; a missing picture fails every test.
    static void SetUpTestSuite() { s_folder = std::make_unique<JobFolder>(); }
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with an empty
    // picture path.
    void SetUp() override { ASSERT_FALSE(s_folder->jpeg.empty()) << "cjpeg could not make the picture"; }
    static void TearDownTestSuite() { s_folder.reset(); }
    // Builds pages that each hold the same JPEG, unrotated. Two pages are asked for where a test
    // must show that a stopped job does not start its second page.
    static DocumentSet Pictures(int pages = 1)
    {
        DocumentSet documents;
        for (int i = 0; i < pages; ++i) {
            PageData::Page page;
            page.Add(PageData::FileImageData(NPX_String(s_folder->jpeg.c_str()), PageData::ImageData::ROTATE_0));
            documents.Add(page);
        }
        return documents;
    }
    static inline std::unique_ptr<JobFolder> s_folder;
};

// Expected sizes follow from A4 in 300-dpi units less margins of 50 on each side: 2480 - 100 =
// 2380 and 3507 - 100 = 3407, doubled at 600 dpi to 4760 x 6814. Bands have 128 device rows, the
// last one partly filled: 6814 / 128 rounds up to 54. With alignment type 0 rows are padded to 32
// bytes: 4760 / 8 = 595 becomes 608, and two bits per pixel give 1190, which becomes 1216.
TEST(QVXComposer, PageGeometry)
{
    struct Case {
        const char* name;
        JobSettings settings;
        unsigned int width, height, bands, widthBytes, fbBands, colour;
    } cases[] = {
        {"600 dpi 1 bit", {3, 3, 600, 1, 1, 0, ""}, 4760, 6814, 54, 608, 54, 1},
        {"width alignment type 2", {3, 3, 600, 1, 1, 2, ""}, 4760, 6814, 54, 620, 54, 1},
        {"no Resolution option", {3, 3, 0, 1, 1, 0, ""}, 4760, 6814, 54, 608, 54, 1},
        {"300 dpi", {3, 3, 300, 1, 1, 0, ""}, 2380, 3407, 27, 320, 27, 1},
        {"600 dpi 2 bits", {3, 3, 600, 2, 1, 0, ""}, 4760, 6814, 54, 1216, 54, 1},
        {"mono", {3, 3, 600, 1, 0, 0, ""}, 4760, 6814, 54, 608, 54, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintOptionSet options;
        AddOptions(options, c.settings, NPX_SIZE{2480, 3507}, 9);
        Stream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        QVXComposer composer(options, stream, running, monitor);
        ASSERT_EQ(1, composer.prepareToPrint()) << monitor.Text();
        EXPECT_EQ(c.width, composer.getDeviceWidth());
        EXPECT_EQ(c.height, composer.getDeviceHeight());
        EXPECT_EQ(c.bands, composer.getBandCount());
        EXPECT_EQ(c.widthBytes, composer.getWidthBytes());
        // A plane covers one full band of 128 rows even when the last band has fewer: 128 * 608 =
        // 77824 bytes for the first case.
        EXPECT_EQ(128 * c.widthBytes, composer.getPlaneSize());
        EXPECT_EQ(int(c.fbBands), composer.getFrameBuffer()->getBandCount());
        EXPECT_EQ(int(c.colour), composer.getColorFlag());
        // The origin stays at 50 for both resolutions: it is in 300-dpi units and is not scaled to
        // device pixels.
        const auto origin = composer.getStartPosBaseOnPDL();
        EXPECT_EQ(50, origin.x);
        EXPECT_EQ(50, origin.y);
        // Finishing gives up the frame buffer, so the getter returns null afterwards; anything
        // read from the buffer has to be read before this call. The empty monitor text shows that
        // preparing and finishing alone report no status.
        composer.finishPrint();
        EXPECT_EQ(nullptr, composer.getFrameBuffer());
        EXPECT_EQ("", monitor.Text());
    }
}

// Every version and compression the composer accepts, in colour and mono, at 600 and 300 dpi,
// 1 and 2 bits: every band's records decode to the colour engine's planes of that band.
TEST_F(QVXJobs, VersionAndCompressionTable)
{
    // The values are version, compression, dpi, bits, colour flag, width alignment, colour-table
    // path and, in the last row, black optimisation. The path is filled in by the loop, since the
    // folder is known only at run time.
    const JobSettings cases[] = {
        {1, 1, 600, 1, 1, 0, ""}, {1, 4, 600, 1, 1, 0, ""}, {1, 4, 600, 1, 0, 0, ""},
        {1, 1, 600, 2, 0, 0, ""}, {1, 4, 600, 2, 1, 0, ""},
        {2, 2, 600, 1, 1, 0, ""}, {2, 2, 600, 2, 0, 0, ""}, {2, 2, 600, 2, 1, 0, ""},
        {2, 1, 600, 1, 0, 0, ""}, {2, 1, 600, 2, 0, 0, ""},
        {3, 3, 600, 1, 1, 0, ""}, {3, 3, 600, 2, 1, 2, ""}, {3, 3, 300, 1, 0, 0, ""},
        {3, 1, 600, 1, 1, 0, ""}, {3, 1, 600, 2, 0, 0, ""}, {5, 3, 600, 1, 1, 0, ""}, {3, 3, 300, 2, 1, 0, ""},
        {3, 3, 600, 1, 1, 0, "", 1},
    };
    // Taken by value because the loop writes the colour-table path into its copy; the table itself
    // is const.
    for (JobSettings s : cases) {
        s.cts = s_folder->cts;
        SCOPED_TRACE(testing::Message() << "version " << s.version << " compression " << s.compression << " dpi "
                                        << s.dpi << " bits " << s.bits << (s.colour ? " colour" : " mono")
                                        << " align " << s.widthAlign << " black optimisation "
                                        << s.blackOptimisation);
        PrintOptionSet options;
        AddOptions(options, s, kSmallPaper, 9);
        Stream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        // Keeps the frame-buffer bands as they were handed over, so the expected planes can be
        // worked out from the same pixels after the job has ended.
        RecordingComposer composer(options, stream, running, monitor);
        const DocumentSet documents = Pictures();
        ASSERT_EQ(1, composer.generate(documents)) << monitor.Text();
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // starts-with test. The numbers of the progress steps in between are left open.
        EXPECT_EQ(0u, monitor.Text().rfind("(1,1) (2,1) (3,0) (3,", 0)) << monitor.Text();
        const std::string tail = " (4,1) (5,1)";
        // An ends-with test: the last occurrence of the tail must begin exactly its own length
        // before the end, so no status may follow the end of the job.
        EXPECT_EQ(monitor.Text().size() - tail.size(), monitor.Text().rfind(tail));

        // Only JBIG carries colour planes: other compressions print a colour job in mono.
        const int colour = s.colour && IsJbig(s) ? 1 : 0;
        EXPECT_EQ(colour, composer.getColorFlag());
        const std::string text(stream.bytes.begin(), stream.bytes.end());
        EXPECT_NE(std::string::npos, text.find(colour ? "@PJL SET COLORMODE=COLOR\r\n" : "@PJL SET COLORMODE=MONO\r\n"));
        // The paper is given in 300-dpi units, so the 500 x 800 printable area becomes 1000 x 1600
        // device pixels at 600 dpi.
        const unsigned int k = s.dpi == 300 ? 1 : 2;
        EXPECT_EQ(500 * k, composer.getDeviceWidth());
        EXPECT_EQ(800 * k, composer.getDeviceHeight());
        ASSERT_FALSE(composer.bands.empty());
        // Makes sure the job really has a band without an image at the top; otherwise the table
        // would not exercise the skipping of such bands.
        EXPECT_EQ(0, composer.bands.front().hasImage);
        ExpectPlanesAreTheEngines(stream.bytes, composer.bands, s, composer.getWidthBytes(),
                                  composer.getDeviceHeight(), 1);

        std::vector<DecodedSheet> sheets;
        std::string error;
        // Must be fatal, because the first sheet's BeginPage record is read right after it.
        ASSERT_TRUE(DecodeJob(stream.bytes, s, composer.getWidthBytes(), sheets, error)) << error;
        const Bytes& begin = sheets[0].pageRecords[0].fixed;
        // The record holds the resolution in hundreds of dpi: 600 gives 6 and 300 gives 3.
        EXPECT_EQ(s.dpi / 100, begin[0]);   // vertical resolution
        EXPECT_EQ(s.version, begin[13]);    // version
        // Bits per pixel of the rows, in every version.
        EXPECT_EQ(s.bits, begin[14]);
    }
}

// The job through PrintJob (the composer the factory makes for PDLType 2): two copies of a page
// on A6 with the colour-table file; the bytes are those of the composer run on its own, and both
// sheets carry the engine's planes made with that file, not with the built-in tables.
TEST_F(QVXJobs, WholeJobThroughPrintJob)
{
    JobSettings s;
    s.cts = s_folder->cts;
    PrintOptionSet options;
    AddOptions(options, s, kA6);
    options.Add(Copies(2));
    const DocumentSet documents = Pictures();
    Stream viaJob;
    TpcTest::RecordingMonitor jobMonitor;
    {
        // The inner scope destroys the job before the statuses are read, so whatever it reports
        // while closing is part of the text.
        PrintJob job(viaJob, jobMonitor, 10000000);
        job.Prepare(options);
        ASSERT_EQ(1, job.Print(&documents)) << jobMonitor.Text();
    }
    const std::string statuses = jobMonitor.Text();
    // Compared with a composer run on its own, the job adds a leading (0,0). The 2 in (1,2)
    // reflects the two copies; a single copy reports (1,1).
    EXPECT_EQ(0u, statuses.rfind("(0,0) (1,2) (2,1) (3,0) (3,", 0)) << statuses;
    // The second sheet starts directly after the first one ends, with its progress again from 0.
    EXPECT_NE(std::string::npos, statuses.find(" (4,1) (2,2) (3,0) (3,")) << statuses;
    // 12 is the length of the tail, two statuses of five characters with a space before each.
    EXPECT_EQ(statuses.size() - 12, statuses.rfind(" (4,2) (5,2)")) << statuses;

    Stream direct;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};
    PrintOptionSet copy = options;
    RecordingComposer composer(copy, direct, running, monitor);
    ASSERT_EQ(1, composer.generate(documents));
    EXPECT_TRUE(viaJob.bytes == direct.bytes) << viaJob.bytes.size() << " vs " << direct.bytes.size();
    // The rows are frame-buffer rows at 300 dpi, 1748 - 100 = 1648, and 1648 / 64 = 25.75 rounds
    // up to 26 bands a copy. One such band makes 128 device rows at 600 dpi.
    EXPECT_EQ(2u * 26u, composer.bands.size());  // 1648 rows in bands of 64
    // The bands were recorded by the direct run but are checked against the bytes of the job; that
    // holds because both outputs were just found equal.
    ExpectPlanesAreTheEngines(viaJob.bytes, composer.bands, s, composer.getWidthBytes(), composer.getDeviceHeight(),
                              2);
    const std::string text(viaJob.bytes.begin(), viaJob.bytes.end());
    EXPECT_EQ(0u, text.find("\x1b%-12345X@PJL"));
    EXPECT_NE(std::string::npos,
              text.find("@PJL SET COLORMODE=COLOR\r\n@PJL SET PAPERTYPE=OFF\r\n@PJL ENTER LANGUAGE = ZWKT\r\n"));

    // The same bands through the built-in tables give other planes.
    JobSettings builtIn = s;
    builtIn.cts.clear();
    // The first 26 bands are the first copy; the second copy would give nothing new.
    const std::vector<Band> sheet(composer.bands.begin(), composer.bands.begin() + 26);
    const auto withFile = EnginePlanes(sheet, s, composer.getWidthBytes(), composer.getDeviceHeight());
    const auto without = EnginePlanes(sheet, builtIn, composer.getWidthBytes(), composer.getDeviceHeight());
    // A counter-check: if both tables gave the same planes, the comparison above would pass even
    // with the file ignored.
    EXPECT_FALSE(withFile == without);
}

// Without a colour-table file the engine's own tables are used.
TEST_F(QVXJobs, NoColourTableFileUsesTheBuiltInTables)
{
    // The colour-table path is left empty here, and the same settings go to the reference engine,
    // so both sides work from the built-in tables.
    JobSettings s;
    PrintOptionSet options;
    AddOptions(options, s, kSmallPaper, 9);
    Stream stream;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};
    RecordingComposer composer(options, stream, running, monitor);
    ASSERT_EQ(1, composer.generate(Pictures())) << monitor.Text();
    ExpectPlanesAreTheEngines(stream.bytes, composer.bands, s, composer.getWidthBytes(), composer.getDeviceHeight(), 1);
}

// Job data the composer cannot print ends the job before the output is opened.
TEST_F(QVXJobs, RefusedBeforeAnyOutput)
{
    const std::string dir = s_folder->dir();
    const std::string garbage = s_folder->Write("garbage.cts", Bytes(300, 0x5A));
    // Starts as a proper table and is then cut to 200 bytes, so its beginning is good and the
    // refusal has to come from the missing rest. The garbage file covers the opposite case, enough
    // bytes but no valid content.
    Bytes cut = LinearCTS(false);
    cut.resize(200);
    const std::string truncated = s_folder->Write("cut.cts", cut);
    // The cap is 2^28 pixels. The wide paper gives (200000 - 100) * 2 = 399800 by (2000 - 100) * 2
    // = 3800, about 1.5 thousand million pixels, so it is refused although both sides are within
    // range.
    const std::string outOfRange = " is out of range (sides 1 to 2147483647, at most 268435456 pixels)\n";
    struct Case {
        const char* name;
        int version, compression, dpi, bits;
        std::string cts;
        const char* status;
        std::string line;
        // Rows that do not name a paper use the small one, so their refusal cannot come from the
        // page size.
        NPX_SIZE paper = kSmallPaper;
    };
    // A compression that does not fit the version gives (7,6); the other refusals here give
    // (7,99), so the log line tells them apart. The path that would add a key begins with a file
    // that exists, which means the refusal comes from the text after it. The overlong path has 1 +
    // 259 = 260 characters.
    const std::vector<Case> cases = {
        {"version 1 with JBIG", 1, 2, 600, 1, "", "(0,0) (7,6)", "Error - compression 2 is not valid for QVX version 1"},
        {"version 2 with TIFF-like", 2, 4, 600, 1, "", "(0,0) (7,6)", "Error - compression 4 is not valid for QVX version 2"},
        {"version 3 with compression 2", 3, 2, 600, 1, "", "(0,0) (7,6)", "Error - compression 2 is not valid for QVX version 3"},
        {"missing colour-table file", 3, 3, 600, 1, dir + "/none.cts", "(0,0) (7,99)",
         "Error - colour table file cannot be read: " + dir + "/none.cts"},
        {"colour-table file of garbage", 3, 3, 600, 1, garbage, "(0,0) (7,99)",
         "Error - colour table file cannot be read: " + garbage},
        {"truncated colour-table file", 3, 3, 600, 1, truncated, "(0,0) (7,99)",
         "Error - colour table file cannot be read: " + truncated},
        {"colour-table folder", 3, 3, 600, 1, dir, "(0,0) (7,99)", "Error - colour table file cannot be read: " + dir},
        {"path that would add a key", 3, 3, 600, 1, s_folder->cts + "\",ID_EXTTABLE=EXT3D,S_X=\"", "(0,0) (7,99)",
         "Error - colour table path cannot be used"},
        {"path longer than the engine keeps", 3, 3, 600, 1, "/" + std::string(259, 'p'), "(0,0) (7,99)",
         "Error - colour table path cannot be used"},
        {"4 bits per pixel", 3, 3, 600, 4, "", "(0,0) (7,99)", "Error - bits per pixel 4 is not 1 or 2"},
        {"1200 dpi", 3, 3, 1200, 1, "", "(0,0) (7,99)",
         "Error - Resolution 1200 x 1200 dpi is not 300 x 300 or 600 x 600 dpi\n"},
        {"paper of 2^31-1 rows at 300 dpi", 3, 3, 300, 1, "", "(0,0) (7,99)",
         "ERROR - page of 2380 x 2147483547 pixels" + outOfRange, NPX_SIZE{2480, INT32_MAX}},
        {"paper of 2^31-1 rows in version 1", 1, 1, 300, 1, "", "(0,0) (7,99)",
         "ERROR - page of 2380 x 2147483547 pixels" + outOfRange, NPX_SIZE{2480, INT32_MAX}},
        {"paper wider than the pixel cap allows", 3, 3, 600, 1, "", "(0,0) (7,99)",
         "ERROR - page of 399800 x 3800 pixels" + outOfRange, NPX_SIZE{200000, 2000}},
        {"paper no wider than its margins", 3, 3, 600, 1, "", "(0,0) (7,99)",
         "ERROR - printable area 0 x 3407 is empty (each side at least 1)\n", NPX_SIZE{100, 3507}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, so a line from an earlier case cannot satisfy this one.
        LogLines log;
        PrintOptionSet options;
        JobSettings settings;
        settings.version = c.version;
        settings.compression = c.compression;
        settings.dpi = c.dpi;
        settings.bits = c.bits;
        settings.cts = c.cts;
        AddOptions(options, settings, c.paper, 9);
        const DocumentSet documents = Pictures();
        Stream stream;
        TpcTest::RecordingMonitor monitor;
        {
            PrintJob job(stream, monitor, 10000000);
            job.Prepare(options);
            EXPECT_EQ(0, job.Print(&documents));
        }
        EXPECT_EQ(c.status, monitor.Text());
        // Stricter than looking at the bytes: an output opened and closed without a write would
        // also leave them empty.
        EXPECT_EQ(0, stream.opens);
        EXPECT_TRUE(stream.bytes.empty());
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    // Without Media or QVX settings.
    for (bool media : {false, true}) {
        SCOPED_TRACE(media ? "no QVX settings" : "no media");
        LogLines log;
        PrintOptionSet options;
        if (media) {
            options.Add(PDLType(PDLType::PDL_QVX));
            options.Add(Media(Media::Enum_MediaSize(9), 1, kSmallPaper, NPX_MARGIN{50, 50, 50, 50}, 0));
        } else {
            options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo("", 3, 3, 0)));
        }
        Stream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        QVXComposer composer(options, stream, running, monitor);
        EXPECT_EQ(0, composer.generate(Pictures()));
        EXPECT_EQ("(7,99)", monitor.Text());
        EXPECT_EQ(0, stream.opens);
        EXPECT_TRUE(log.Contains(media ? "Error - QVX settings are missing" : "ERROR - pMedia is null"));
    }
}

// Red and a grey lighter than half, beside white: a colour job whose compression carries the
// K plane alone prints both in K (the gray conversion), and its PJL says MONO.
TEST_F(QVXJobs, OnePlaneCompressionPrintsColourInK)
{
    // Thirds of a 150 x 120 picture: red, white, grey 170.
    std::string ppm = "P6\n150 120\n255\n";
    // x / 50 picks the third: columns 0 to 49 are red, 50 to 99 white and 100 to 149 grey.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x) {
            const int third = x / 50;
            const unsigned char rgb[3][3] = {{255, 0, 0}, {255, 255, 255}, {170, 170, 170}};
            ppm.append(reinterpret_cast<const char*>(rgb[third]), 3);
        }
    const std::string ppmPath = s_folder->Write("thirds.ppm", Bytes(ppm.begin(), ppm.end()));
    const std::string jpeg = s_folder->dir() + "/thirds.jpg";
    // Full quality without chroma subsampling keeps the flat colours close to their values and
    // limits bleeding at the borders of the thirds, which the narrow colour windows below depend
    // on.
    ASSERT_EQ(0, std::system(("cjpeg -quality 100 -sample 1x1 -outfile '" + jpeg + "' '" + ppmPath + "'").c_str()));

    for (auto [version, compression] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{2, 1}, std::pair{3, 1}}) {
        SCOPED_TRACE(testing::Message() << "version " << version << " compression " << compression);
        JobSettings s;
        s.version = version;
        s.compression = compression;
        PrintOptionSet options;
        AddOptions(options, s, kSmallPaper, 9);
        DocumentSet documents;
        PageData::Page page;
        page.Add(PageData::FileImageData(NPX_String(jpeg.c_str()), PageData::ImageData::ROTATE_0));
        documents.Add(page);
        Stream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        RecordingComposer composer(options, stream, running, monitor);
        ASSERT_EQ(1, composer.generate(documents)) << monitor.Text();
        const std::string text(stream.bytes.begin(), stream.bytes.end());
        EXPECT_NE(std::string::npos, text.find("@PJL SET COLORMODE=MONO\r\n"));
        EXPECT_EQ(std::string::npos, text.find("COLORMODE=COLOR"));

        std::vector<DecodedSheet> sheets;
        std::string error;
        ASSERT_TRUE(DecodeJob(stream.bytes, s, composer.getWidthBytes(), sheets, error)) << error;
        ASSERT_EQ(1u, sheets.size());
        // Each frame-buffer pixel (BGR) is 2 x 2 device pixels; a 0 bit of the K plane is ink.
        enum { Red, White, Grey };
        size_t pixels[3] = {}, ink[3] = {};
        for (const Band& b : composer.bands) {
            // Frame-buffer bands and sent bands share their numbering, 64 rows at 300 dpi matching
            // 128 at 600. A band that was not sent has no entry and counts as paper without ink.
            const auto sent = sheets[0].bands.find(unsigned(b.index));
            for (int r = 0; r < b.height; ++r)
                for (int x = 0; x < b.width; ++x) {
                    const unsigned char* px = &b.bytes[size_t(r) * size_t(b.widthBytes) + size_t(x) * 3];
                    const int blue = px[0], green = px[1], red = px[2];
                    // Pixels outside the three windows, such as blends at the borders, stay at -1
                    // and are left out of the count.
                    int kind = -1;
                    if (red > 220 && green < 40 && blue < 40)
                        kind = Red;
                    else if (red > 245 && green > 245 && blue > 245)
                        kind = White;
                    else if (std::abs(red - 170) < 8 && std::abs(green - 170) < 8 && std::abs(blue - 170) < 8)
                        kind = Grey;
                    if (kind < 0)
                        continue;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            // Rows and columns are counted within the band: r = 10 with dy = 1 is
                            // device row 21. Column 21 lies in byte 2, and 7 - 21 % 8 = 2 is its
                            // shift, as the leftmost pixel sits in the highest bit.
                            const size_t row = size_t(2 * r + dy), col = size_t(2 * x + dx);
                            const bool inked = sent != sheets[0].bands.end() &&
                                               !((sent->second[0][row * composer.getWidthBytes() + col / 8] >>
                                                  (7 - col % 8)) & 1);
                            ++pixels[kind];
                            ink[kind] += inked ? 1 : 0;
                        }
                }
        }
        // These also keep the divisions below from having a zero divisor. Counts are device
        // pixels, four to a frame-buffer pixel.
        ASSERT_GT(pixels[Red], 10000u);
        ASSERT_GT(pixels[Grey], 10000u);
        ASSERT_GT(pixels[White], 10000u);
        // The shares are measured over whole areas because halftoning makes single pixels
        // meaningless. A linear conversion would ink grey 170 at 1 - 170 / 255, about 33%, so the
        // floor of 15% leaves room for a tone curve; white gets a ceiling instead.
        EXPECT_GT(double(ink[Red]) / double(pixels[Red]), 0.4);
        EXPECT_GT(double(ink[Grey]) / double(pixels[Grey]), 0.15);
        EXPECT_LT(double(ink[White]) / double(pixels[White]), 0.01);
    }
}

// Duplex with two copies of one sheet: a blank page between the copies, a BeginPage and an
// EndPage of one copy with nothing between them.
TEST_F(QVXJobs, BlankPageBetweenCopies)
{
    JobSettings s;
    PrintOptionSet options;
    AddOptions(options, s, kSmallPaper, 9);
    options.Add(Copies(2));
    options.Add(Duplex(Duplex::DUPLEX_LONG_EDGE));
    Stream stream;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};
    RecordingComposer composer(options, stream, running, monitor);
    ASSERT_EQ(1, composer.generate(Pictures())) << monitor.Text();
    std::vector<DecodedSheet> sheets;
    std::string error;
    ASSERT_TRUE(DecodeJob(stream.bytes, s, composer.getWidthBytes(), sheets, error)) << error;
    // Copy, blank page, copy. With duplex on, the blank fills the back of the first sheet, so the
    // second copy begins on a new sheet.
    ASSERT_EQ(3u, sheets.size());
    EXPECT_FALSE(sheets[0].bands.empty());
    EXPECT_TRUE(sheets[1].bands.empty());
    EXPECT_FALSE(sheets[2].bands.empty());
    // High byte 0 and low byte 1 make one copy per page record: the two copies are sent as
    // separate pages, not as a copy count for the printer.
    for (const DecodedSheet& sheet : sheets) {
        EXPECT_EQ(0, sheet.pageRecords[0].fixed[1]);  // copies, high byte
        EXPECT_EQ(1, sheet.pageRecords[0].fixed[2]);
        EXPECT_EQ(1, sheet.pageRecords[0].fixed[10]);  // duplex
        EXPECT_EQ(1, sheet.pageRecords[1].fixed[1]);  // EndPage copies, low byte
    }
    EXPECT_TRUE(sheets[0].bands == sheets[2].bands);
    const std::string text(stream.bytes.begin(), stream.bytes.end());
    EXPECT_NE(std::string::npos, text.find("@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n"));
}

// Rows the engine cannot take (32-bit pixels asked of 24-bit bands) are a failed conversion:
// (7, 99), a log line, and no band of that sheet is sent.
TEST_F(QVXJobs, FailedConversionFailsTheJob)
{
    JobSettings s;
    PrintOptionSet options;
    AddOptions(options, s, kSmallPaper, 9);
    Stream stream;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};
    LogLines log;
    RecordingComposer composer(options, stream, running, monitor);
    // Has to be set before generate, which converts the bands. The bands remain 24-bit, so the
    // mismatch shows up in the conversion and not when the job is prepared.
    composer.setSrcColorType(32);
    EXPECT_EQ(0, composer.generate(Pictures()));
    EXPECT_EQ("(7,99)", monitor.statuses.back()) << monitor.Text();
    EXPECT_TRUE(log.Contains("ERROR - colour conversion of a band failed"));
    // The end-of-job status must be missing, since a failed sheet may not be reported as a
    // finished job.
    EXPECT_EQ(std::string::npos, monitor.Text().find("(5,"));
}

// The job stops at the first step that cannot go on; the status says why, and no end of job
// follows.
TEST_F(QVXJobs, CancelAndRefusingStream)
{
    // size_t(-1) is the largest count and stands for a stream that does not refuse a flush during
    // the job.
    struct Case {
        const char* name;
        size_t acceptFlushes;  // the header takes the first flush; the bands follow
        bool openFails, cancelAtProgress, cancelOnRefusal;
        const char* lastStatus;
    } cases[] = {
        {"refused at the header", 0, false, false, false, "(7,4)"},
        {"refused in the bands", 2, false, false, false, "(7,4)"},
        {"refused in the bands after a cancel", 2, false, false, true, "(6,0)"},
        {"output does not open", size_t(-1), true, false, false, "(7,4)"},
        {"cancelled between bands", size_t(-1), false, true, false, "(6,0)"},
    };
    for (const Case& c : cases) {
        // Version 3 sends bands as they come, while version 2 sends packets of a stream over the
        // whole sheet, so a refusal meets them at different places.
        for (int version : {3, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << ", version " << version);
            JobSettings s;
            s.version = version;
            // Each version gets a compression it accepts; a mismatch would end the job with (7,6)
            // before any output.
            s.compression = version == 2 ? 2 : 3;
            PrintOptionSet options;
            AddOptions(options, s, kA6);
            std::atomic<int> running{1};
            TpcTest::CancellingMonitor monitor(running, c.cancelAtProgress, 0);
            // Given the running flag, the stream clears it when it refuses, so the same failure
            // has to be reported as a cancel, (6,0), and not as an output error, (7,4).
            TpcTest::FlakyStream<Stream> stream(c.acceptFlushes, c.cancelOnRefusal ? &running : nullptr);
            stream.openResult = c.openFails ? 0 : 1;
            {
                QVXComposer composer(options, stream, running, monitor);
                EXPECT_EQ(0, composer.generate(Pictures(2)));
            }
            // The band that failed still reports its progress.
            std::vector<std::string> statuses = monitor.statuses;
            // Drops trailing progress statuses: "(7,4) (3,40)" is judged by its (7,4).
            while (!statuses.empty() && statuses.back().rfind("(3,", 0) == 0)
                statuses.pop_back();
            // Fatal, because back() on an empty vector is undefined.
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(c.lastStatus, statuses.back()) << monitor.Text();
            EXPECT_EQ(std::string::npos, monitor.Text().find("(5,")) << monitor.Text();
            // The document has two pages, so a job that went on after the stop would show the
            // start of the second one here.
            EXPECT_EQ(std::string::npos, monitor.Text().find("(2,2)")) << monitor.Text();
        }
    }
}

} // namespace
