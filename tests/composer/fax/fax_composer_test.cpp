// Fax composer: geometry, refused settings, page files that cannot be made, and cancels,
// each with its statuses and the files it leaves.
#include "job/PDLComposerFactory.h"
#include "fax_fixtures.h"
#include "platform/log/AndroidLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

using namespace faxtest;
using TervanePDLComposer::PDLComposer::FAXComposer::FAXComposer;

namespace {

std::vector<std::string> g_logLines;

void CaptureLog(int, const char*, const char* text, void*)
{
    g_logLines.emplace_back(text);
}

bool Logged(const std::string& part)
{
    for (const auto& line : g_logLines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

struct LogCapture {
    LogCapture()
    {
        g_logLines.clear();
        TpcLog_SetHook(&CaptureLog, nullptr);
    }
    ~LogCapture() { TpcLog_SetHook(nullptr, nullptr); }
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FaxComposer, GeometryTables)
{
    struct Case {
        int paper;
        unsigned width, standard, fine;
    };
    const Case cases[] = {{1, 1728, 1079, 2181}, {5, 1728, 1373, 2776}, {8, 2432, 1660, 3354},
                          {9, 1728, 1179, 2383}, {12, 2048, 1402, 2834}, {11, 0, 1179, 2383},
                          {0, 0, 1179, 2383},    {13, 0, 1179, 2383},    {-4, 0, 1179, 2383}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.width, FAXComposer::getFaxWidth(c.paper)) << c.paper;
        EXPECT_EQ(c.standard, FAXComposer::getFaxRealHeight(c.paper, 1)) << c.paper;
        EXPECT_EQ(c.fine, FAXComposer::getFaxRealHeight(c.paper, 2)) << c.paper;
        EXPECT_EQ(c.fine, FAXComposer::getFaxRealHeight(c.paper, 7)) << c.paper;
    }
    EXPECT_EQ(203u, FAXComposer::getDPIX());
    EXPECT_EQ(98u, FAXComposer::getDPIY(1));
    EXPECT_EQ(196u, FAXComposer::getDPIY(2));
    uint32_t bands = 0, bytes = 0;
    FAXComposer::getBandBaseInfo(2236, 1728, 128, bands, bytes);
    EXPECT_EQ(18u, bands);
    EXPECT_EQ(224u, bytes);
    FAXComposer::getBandBaseInfo(256, 2432, 128, bands, bytes);
    EXPECT_EQ(2u, bands);
    EXPECT_EQ(320u, bytes);
}

TEST(FaxComposer, FactoryMakesItForLanguageFive)
{
    Folder folder;
    Job job = Job::Letter(folder.path());
    std::unique_ptr<PDLComposer::IPDLComposer> composer(
        PDLComposer::CreatePDLComposer(5, job.options, job.stream, job.running, job.monitor));
    EXPECT_NE(nullptr, dynamic_cast<FAXComposer*>(composer.get()));
}

// Settings that cannot make a page file in the job's folder are refused before the job begins.
TEST(FaxComposer, RefusedSettings)
{
    struct Case {
        const char* what;
        const char* prefix;
        int paper;  // 0: no Media option
        bool faxInfo;
        bool emptyFolder;
        const char* logged;
    };
    const Case cases[] = {
        {"prefix climbing out", "../p", 1, true, false, "prefix is not a plain name"},
        {"prefix naming a folder", "sub/p", 1, true, false, "prefix is not a plain name"},
        {"prefix of dots", "..", 1, true, false, "prefix is not a plain name"},
        {"no folder", "p", 1, true, true, "fax folder is empty"},
        {"no fax settings", "p", 1, false, false, "fax settings are missing"},
        {"no media", "p", 0, true, false, "ERROR - pMedia is null"},
        {"A5 is no fax paper", "p", Media::MEDIA_SIZE_A5, true, false, "not a fax paper size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        LogCapture log;
        Job job = Job::Letter(c.emptyFolder ? std::string() : folder.path(), c.prefix);
        if (c.paper == 0)
            job.options.Remove(PrintOptionAttribute::IPrintOptionAttribute::ATTR_MEDIA);
        else if (c.paper != 1)
            job.options.Add(Media(c.paper, 1, {1748, 2480}, {50, 50, 50, 50}, 0));
        if (!c.faxInfo)
            job.options.Add(PrintOptionAttribute::PDLType(PrintOptionAttribute::PDLType::PDL_FAX));
        job.AddPage(40, 60);
        EXPECT_EQ(0, job.Run());
        EXPECT_EQ("(7,99)", job.Steps());
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(folder.Names().empty());
        EXPECT_TRUE(job.log.text.find("open") == std::string::npos) << job.log.text;
    }
}

// A page file that cannot be made fails the job with an output error; nothing is left.
TEST(FaxComposer, PageFileThatCannotBeMade)
{
    Folder folder;
    {
        LogCapture log;
        Job job = Job::Letter(folder.path() + "/missing");
        job.AddPage(40, 60);
        EXPECT_EQ(0, job.Run());
        EXPECT_EQ("(1,1) (2,1) (7,4)", job.Steps());
        EXPECT_TRUE(Logged("ERROR - fax page file " + folder.path() + "/missing/p1 cannot be created"));
        EXPECT_TRUE(folder.Names().empty());
    }
    // A name that exists, as a file or as a link, is left alone and fails the job: the pages
    // are read back by these names. Pages made before it are removed.
    const std::string outside = folder.path() + "/outside";
    {
        std::ofstream(outside) << "keep";
    }
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        const std::string sheets = folder.path() + "/sheets";
        mkdir(sheets.c_str(), 0700);
        if (link) {
            ASSERT_EQ(0, symlink(outside.c_str(), (sheets + "/p2").c_str()));
        } else {
            std::ofstream(sheets + "/p2") << "earlier";
        }
        Job job = Job::Letter(sheets);
        job.AddPage(40, 60);
        job.AddPage(40, 60);
        job.AddPage(40, 60);
        EXPECT_EQ(0, job.Run());
        EXPECT_EQ("(1,3) (2,1) (4,1) (2,2) (7,4)", job.Steps());
        EXPECT_EQ(std::vector<std::string>{"p2"}, Folder::NamesIn(sheets));
        if (!link) {
            EXPECT_EQ("earlier", ReadAll(sheets + "/p2"));
        }
        EXPECT_EQ("keep", ReadAll(outside));
        Folder::Remove(sheets);
    }
}

// A cancel during the second sheet stops at the next band; neither sheet leaves a file. The
// same with the rows coded on the job thread or on a thread of their own, which is stopped.
TEST(FaxComposer, CancelLeavesNoFiles)
{
    struct Case {
        const char* what;
        const char* at;  // the status after which the cancel comes; "" before the job
        const char* steps;
    };
    const Case cases[] = {
        {"before the job", "", "(6,0)"},
        {"in the first band of sheet 2", "(2,2)", "(1,2) (2,1) (4,1) (2,2) (6,0)"},
        {"inside sheet 2", "(3,50)", "(1,2) (2,1) (4,1) (2,2) (6,0)"},
    };
    for (const Case& c : cases) {
        for (const bool threaded : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (threaded ? ", coding thread" : ", inline"));
            Folder folder;
            Job job = Job::Letter(folder.path());
            if (!threaded)
                job.codingBudget = 0;
            job.AddPage();
            job.AddPage();
            int sheet = 0;
            if (*c.at == 0)
                job.running = 0;
            job.onStatus = [&](int type, int value) {
                if (type == 2)
                    sheet = value;
                const std::string status = "(" + std::to_string(type) + "," + std::to_string(value) + ")";
                if (sheet == 2 && status == c.at)
                    job.running = 0;
            };
            EXPECT_EQ(0, job.Run());
            EXPECT_EQ(c.steps, job.Steps());
            EXPECT_TRUE(folder.Names().empty());
            EXPECT_TRUE(job.stream.bytes.empty());
        }
    }
}

// A page file that cannot take the page's bytes (the file size limit is hit part way through
// the coded rows) fails the job with the output error and the log lines of the rows coded on
// the job thread, and leaves no file, whether the rows are coded inline or on their thread.
TEST(FaxComposer, PageFileThatFailsWritingMidway)
{
    struct Limit {
        rlimit saved{};
        explicit Limit(rlim_t bytes)
        {
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, SIG_DFL);
        }
    };
    for (const rlim_t limit : {rlim_t(30000), rlim_t(300000)}) {
        std::string steps[2];
        std::vector<std::string> lines[2];
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(std::to_string(limit) + (threaded ? ", coding thread" : ", inline"));
            Folder folder;
            LogCapture log;
            Job job(Media::MEDIA_SIZE_A4, {2480, 3507}, folder.path(), "p", FAXTypeInfo::QUALITY_FINE);
            if (!threaded)
                job.codingBudget = 0;
            job.AddPage(700, 500);
            job.AddPage(700, 500);
            // Noise: the coded page outgrows libtiff's buffer and is written while rows come.
            uint32_t seed = 7;
            for (unsigned char& b : *job.pixels[0]) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<unsigned char>(seed >> 16);
            }
            int result = -1;
            {
                Limit hold(limit);
                result = job.Run();
            }
            EXPECT_EQ(0, result);
            EXPECT_TRUE(folder.Names().empty());
            EXPECT_TRUE(Logged("ERROR - fax page file cannot be completed"));
            steps[threaded] = job.Steps();
            lines[threaded] = g_logLines;
        }
        EXPECT_EQ("(1,2) (2,1) (7,4)", steps[0]);
        EXPECT_EQ(steps[0], steps[1]);
        EXPECT_EQ(lines[0], lines[1]);
    }
}

// A host stream that refuses to open: the job never begins and makes no file.
TEST(FaxComposer, HostStreamThatDoesNotOpen)
{
    Folder folder;
    Job job = Job::Letter(folder.path());
    job.AddPage(40, 60);
    job.stream.openResult = 0;
    EXPECT_EQ(0, job.Run());
    EXPECT_EQ("(7,4)", job.Steps());
    EXPECT_TRUE(folder.Names().empty());
}
