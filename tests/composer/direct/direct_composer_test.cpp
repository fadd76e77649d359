// Direct-print composer: the byte stream per document, statuses and progress, the PJL words,
// and the failures that stop a job.
#include "composer/direct/DirectPrintComposer.h"
#include "composer/pjl/SecurePrintSettings.h"
#include "composer/pjl/pjl_lines.h"
#include "composer/pjl/secure_test_material.h"
#include "direct_fixtures.h"
#include "model/document/DirectPrintDoc.h"
#include "model/document/DocumentSet.h"
#include "model/document/Page.h"
#include "model/option/AllAttributes.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using namespace TervanePDLComposer::PageData;
using PDLComposer::DirectPrintComposer::DirectPrintComposer;
using Lines = std::vector<std::string>;
using Statuses = std::vector<std::pair<int, int>>;

namespace {

const std::string UEL = "\x1b%-12345X";

struct Job {
    PrintOptionSet options;
    DocumentSet documents;
    direct_test::MemoryOutputStream stream;
    direct_test::RecordingMonitor monitor;
    std::atomic<int> running{1};

    void add(const std::string& path, DirectPrintDoc::Enum_DirectPrintType type, unsigned first, unsigned last)
    {
        documents.Add(DirectPrintDoc(path.c_str(), type, first, last));
    }
    int run()
    {
        DirectPrintComposer composer(options, stream, running, monitor);
        return composer.generate(documents);
    }
};

// The PJL lines of a stream up to and including ENTER LANGUAGE.
Lines pjlBlock(const std::string& bytes)
{
    const size_t enter = bytes.find("@PJL ENTER LANGUAGE=");
    const size_t end = bytes.find("\r\n", enter);
    return pjl_test::splitLines(bytes.substr(0, end + 2));
}

TEST(DirectPrintComposer, OneDocumentGolden)
{
    direct_test::DocumentFiles files;
    std::string content;
    const std::string path = files.make("photo.jpg", 25000, &content);
    Job job;
    job.options.Add(Chromaticity(1));
    job.options.Add(Media(9, 1, {2480, 3507}, {50, 50, 50, 50}, 0));
    job.options.Add(Orientation(2));
    job.options.Add(Duplex(1));
    job.options.Add(Copies(3));
    job.options.Add(Collate(2));
    job.options.Add(JobName("Holiday"));
    job.add(path, DirectPrintDoc::DIRECTPRINT_JPEG, 1, 1);

    ASSERT_EQ(1, job.run());
    const std::string expected = UEL +
                                 "@PJL COMMENT Zephra\r\n"
                                 "@PJL SET COPIES=3\r\n"
                                 "@PJL SET JOBNAME=\"Holiday\"\r\n"
                                 "@PJL SET COLORMODE=COLOR\r\n"
                                 "@PJL SET PRINTQUALITY=NORMAL\r\n"
                                 "@PJL SET PAPER=A4\r\n"
                                 "@PJL SET PAPERTYPE=OFF\r\n"
                                 "@PJL SET ORIENTATION=LANDSCAPE\r\n"
                                 "@PJL SET DUPLEX=ON\r\n"
                                 "@PJL SET BINDING=LONGEDGE\r\n"
                                 "@PJL SET JOBATTR=\"@ZOOM=0\"\r\n"
                                 "@PJL SET JOBATTR=\"@FSTP=1\"\r\n"
                                 "@PJL SET JOBATTR=\"@LSTP=1\"\r\n"
                                 "@PJL SET JOBATTR=\"@FILESIZE=25000\"\r\n"
                                 "@PJL ENTER LANGUAGE=JPEG\r\n" +
                                 content + UEL;
    EXPECT_EQ(expected, job.stream.bytes);
    EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {3, 40}, {3, 81}, {3, 100}, {4, 0}, {5, 1}}), job.monitor.statuses);
}

TEST(DirectPrintComposer, TwoDocumentsAreTwoFramedUnits)
{
    direct_test::DocumentFiles files;
    std::string a;
    std::string b;
    Job job;
    job.options.Add(Chromaticity(0));
    job.options.Add(Media(1, 2, {2550, 3300}, {50, 50, 50, 50}, 0));
    job.add(files.make("a.pdf", 3000, &a), DirectPrintDoc::DIRECTPRINT_PDF, 2, 5);
    job.documents.Add(Page());  // not a direct-print document: dropped by the layout
    job.add(files.make("b.png", 700, &b), DirectPrintDoc::DIRECTPRINT_PNG, 1, 1);

    ASSERT_EQ(1, job.run());
    const std::string& bytes = job.stream.bytes;
    const size_t second = bytes.find(a + UEL) + a.size() + UEL.size();
    ASSERT_NE(std::string::npos, bytes.find(a + UEL));
    const std::string unitA = bytes.substr(0, second);
    const std::string unitB = bytes.substr(second);
    EXPECT_EQ(0u, unitA.rfind(UEL, 0));
    EXPECT_EQ(0u, unitB.rfind(UEL, 0));
    EXPECT_EQ(b + UEL, unitB.substr(unitB.size() - b.size() - UEL.size()));
    const Lines linesA = pjlBlock(unitA);
    EXPECT_EQ((Lines{"<UEL>", "@PJL COMMENT Zephra", "@PJL SET COPIES=1", "@PJL SET JOBNAME=\"Zephra\"",
                     "@PJL SET COLORMODE=MONO", "@PJL SET PRINTQUALITY=NORMAL", "@PJL SET PAPER=LETTER",
                     "@PJL SET PAPERTYPE=BOND", "@PJL SET ORIENTATION=PORTRAIT", "@PJL SET JOBATTR=\"@ZOOM=0\"",
                     "@PJL SET JOBATTR=\"@FSTP=2\"", "@PJL SET JOBATTR=\"@LSTP=5\"",
                     "@PJL SET JOBATTR=\"@FILESIZE=3000\"", "@PJL ENTER LANGUAGE=PDF"}),
              linesA);
    const Lines linesB = pjlBlock(unitB);
    EXPECT_EQ("@PJL SET JOBATTR=\"@FILESIZE=700\"", linesB[linesB.size() - 2]);
    EXPECT_EQ("@PJL ENTER LANGUAGE=PNG", linesB.back());
    EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {4, 0}, {2, 0}, {4, 0}, {5, 1}}), job.monitor.without(3));
}

TEST(DirectPrintComposer, PrinterWordsAndCopies)
{
    struct Case {
        const char* what;
        int paper;
        int type;
        int duplex;  // -1: no option
        int collate;  // 0: no option
        int copies;
        Lines expected;  // the lines that must appear
        Lines absent;  // prefixes that must not
    };
    const Case cases[] = {
        {"envelope plain paper", 20, 1, -1, 0, 1, {"@PJL SET PAPER=COM10", "@PJL SET PAPERTYPE=ENV"}, {"@PJL SET DUPLEX"}},
        {"A4 plain paper", 9, 1, 3, 0, 1, {"@PJL SET PAPER=A4", "@PJL SET PAPERTYPE=OFF"}, {"@PJL SET DUPLEX", "@PJL SET BINDING"}},
        {"photo media", 70, 68, 0, 0, 1, {"@PJL SET PAPER=A6", "@PJL SET PAPERTYPE=PHOTO131-175", "@PJL SET DUPLEX=OFF"}, {"@PJL SET BINDING"}},
        {"short edge", 5, 0, 2, 0, 1, {"@PJL SET PAPERTYPE=OFF", "@PJL SET DUPLEX=ON", "@PJL SET BINDING=SHORTEDGE"}, {}},
        {"quantity", 9, 1, -1, 3, 2, {"@PJL SET QTY=2"}, {"@PJL SET COPIES"}},
        {"printer copies", 9, 1, -1, 1, 4, {"@PJL SET COPIES=4"}, {"@PJL SET QTY"}},
        {"no collate", 9, 1, -1, 0, 5, {"@PJL SET COPIES=5"}, {}},
    };
    direct_test::DocumentFiles files;
    const std::string path = files.make("doc.tif", 500);
    for (const Case& c : cases) {
        Job job;
        job.options.Add(Chromaticity(1));
        job.options.Add(Media(c.paper, c.type, {2480, 3507}, {50, 50, 50, 50}, 0));
        if (c.duplex >= 0) job.options.Add(Duplex(c.duplex));
        if (c.collate != 0) job.options.Add(Collate(c.collate));
        job.options.Add(Copies(static_cast<unsigned short>(c.copies)));
        job.add(path, DirectPrintDoc::DIRECTPRINT_TIFF, 1, 3);
        ASSERT_EQ(1, job.run()) << c.what;
        const Lines lines = pjlBlock(job.stream.bytes);
        for (const auto& l : c.expected) {
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), l)) << c.what << ": " << l;
        }
        for (const auto& prefix : c.absent) {
            for (const auto& l : lines) {
                EXPECT_NE(0u, l.rfind(prefix, 0)) << c.what << ": " << l;
            }
        }
    }
}

TEST(DirectPrintComposer, ProgressSteps)
{
    direct_test::DocumentFiles files;
    {
        Job job;
        job.add(files.make("big.pdf", 1000000), DirectPrintDoc::DIRECTPRINT_PDF, 1, 9);
        ASSERT_EQ(1, job.run());
        const std::vector<int> progress = job.monitor.progress();
        ASSERT_EQ(98u, progress.size());
        EXPECT_EQ(1, progress.front());
        EXPECT_EQ(100, progress.back());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
    {
        Job job;
        job.add(files.make("tiny.bmp", 50), DirectPrintDoc::DIRECTPRINT_BMP, 1, 1);
        ASSERT_EQ(1, job.run());
        EXPECT_EQ(std::vector<int>{100}, job.monitor.progress());
    }
}

TEST(DirectPrintComposer, UnknownWordsFailBeforeAnyByte)
{
    struct Case {
        const char* what;
        int paper;
        int type;
    };
    const Case cases[] = {{"borderless photo paper size", 254, 1}, {"media type without word", 9, 13}};
    direct_test::DocumentFiles files;
    const std::string path = files.make("doc.pdf", 400);
    for (const Case& c : cases) {
        Job job;
        job.options.Add(Media(c.paper, c.type, {2480, 3507}, {50, 50, 50, 50}, 0));
        job.add(path, DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
        EXPECT_EQ(0, job.run()) << c.what;
        EXPECT_EQ("", job.stream.bytes) << c.what;
        EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {7, 99}}), job.monitor.statuses) << c.what;
    }
}

TEST(DirectPrintComposer, UnsetSecureMaterialFailsBeforeAnyByte)
{
    direct_test::DocumentFiles files;
    std::string a;
    Job job;
    job.options.Add(JobAccounting("acct", "pw", 0, 1));
    job.add(files.make("a.pdf", 300, &a), DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
    {
        // Secure material is read per header; without it the first block cannot be made.
        PDLComposer::SecurePrintSettings::UseFile("");
        EXPECT_EQ(0, job.run());
        PDLComposer::SecurePrintSettings::UseFile(nullptr);
    }
    EXPECT_EQ("", job.stream.bytes);
    EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {7, 99}}), job.monitor.statuses);
}

TEST(DirectPrintComposer, MissingOrEmptyFileIsContentNotAvailable)
{
    direct_test::DocumentFiles files;
    const std::string folder = files.path("folder.pdf");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    for (const std::string& path : {files.path("missing.pdf"), files.make("empty.pdf", 0), folder}) {
        Job job;
        job.add(path, DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
        EXPECT_EQ(0, job.run()) << path;
        EXPECT_EQ("", job.stream.bytes);
        EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {7, 7}}), job.monitor.statuses) << path;
    }
}

TEST(DirectPrintComposer, DocumentThatIsNotARegularFileFailsAtOnce)
{
    direct_test::DocumentFiles files;
    const auto special = TpcTest::MakeSpecialFiles(files.dir() + "/");
    ASSERT_FALSE(special.empty());
    for (const auto& f : special) {
        files.path(f.path.substr(files.dir().size() + 1));  // removed with the folder
        Job job;
        job.add(f.path, DirectPrintDoc::DIRECTPRINT_JPEG, 1, 1);
        EXPECT_EQ(0, job.run()) << f.what;
        EXPECT_EQ("", job.stream.bytes) << f.what;
        EXPECT_EQ((Statuses{{1, 1}, {2, 0}, {7, 7}}), job.monitor.statuses) << f.what;
    }
}

TEST(DirectPrintComposer, RefusingStreamIsOutputErrorOrCancel)
{
    direct_test::DocumentFiles files;
    const std::string path = files.make("doc.pdf", 50000);
    for (bool cancelled : {false, true}) {
        Job job;
        job.stream.acceptBytes = 20 * 1024;
        if (cancelled) {
            job.stream.cancelOnRefusal = &job.running;
        }
        job.add(path, DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
        EXPECT_EQ(0, job.run());
        const Statuses statuses = job.monitor.without(3);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(cancelled ? std::make_pair(6, 0) : std::make_pair(7, 4), statuses.back());
        EXPECT_EQ(1, std::count_if(statuses.begin(), statuses.end(), [](auto s) { return s.first >= 6; }));
        EXPECT_EQ(0, std::count_if(statuses.begin(), statuses.end(), [](auto s) { return s.first == 5; }))
            << "no end of job after a failed page";
        EXPECT_EQ(std::string::npos, job.stream.bytes.find(UEL, 1)) << "no closing UEL";
    }
}

TEST(DirectPrintComposer, FileOfTwoGibibytesKeepsItsSize)
{
    direct_test::DocumentFiles files;
    const std::string path = files.path("huge.pdf");
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const off_t size = (off_t{1} << 31) + 5;
    ASSERT_EQ(0, ftruncate(fd, size));  // sparse: no disk space used
    close(fd);
    Job job;
    job.stream.acceptBytes = 64 * 1024;  // the header, then a refusal
    job.add(path, DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
    EXPECT_EQ(0, job.run());
    const Lines lines = pjlBlock(job.stream.bytes);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "@PJL SET JOBATTR=\"@FILESIZE=2147483653\""));
    EXPECT_EQ(std::make_pair(7, 4), job.monitor.statuses.back());
}

TEST(DirectPrintComposer, HostTextsCannotBreakTheFrame)
{
    direct_test::DocumentFiles files;
    std::string content;
    const std::string path = files.make("doc.pdf", 100, &content);
    Job job;
    job.options.Add(JobName("n\"\r\n\x1b%-12345X@PJL ENTER LANGUAGE=PCL"));
    job.options.Add(UserName("u\x1b\n"));
    job.add(path, DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
    ASSERT_EQ(1, job.run());
    const std::string header = job.stream.bytes.substr(0, job.stream.bytes.size() - content.size() - UEL.size());
    EXPECT_EQ(1u, std::count(header.begin(), header.end(), '\x1b')) << "only the opening UEL";
    const Lines lines = pjl_test::splitLines(header);
    EXPECT_EQ("@PJL SET USERNAME=\"u\"", lines[2]);
    EXPECT_EQ("@PJL SET JOBNAME=\"n%-12345X@PJL ENTER LANGUAGE=PCL\"", lines[4]);
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("@PJL ENTER", 0) == 0; }));
}

TEST(DirectPrintComposer, JobWithoutDirectPrintDocumentsFailsAndWritesNothing)
{
    Job job;
    job.documents.Add(Page());
    EXPECT_EQ(0, job.run());
    EXPECT_EQ("", job.stream.bytes);
    EXPECT_EQ((Statuses{{7, 2}}), job.monitor.statuses);
}

} // namespace
