// Whole jobs in every raster language: a cancel at any step before the end of the job wins, a
// PJL header that the job's data cannot make fails before the first byte, and an image path
// that names no regular file fails the job at once.
#include "language_jobs.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

using namespace language_jobs;

// Counts the steps of a job (every status, which includes each band's progress, and every
// 16th hand-over of bytes) and cancels the job at a chosen one, as a host's cancel arriving at
// that moment would.
struct StepCounter {
    int steps = 0;
    int cancelAt = 0;  // 0: never
    std::string endStepText;
    int endStep = 0;  // the step that reported the end of the job
    PrintJob* job = nullptr;
    void Step()
    {
        ++steps;
        if (steps == cancelAt && job != nullptr)
            job->Cancel();
    }
};

class CountingMonitor : public TpcTest::RecordingMonitor {
public:
    explicit CountingMonitor(StepCounter& counter) : m_rCounter(counter) {}
    void Notify(const Enum_PrintingStatusType& type, int value) override
    {
        RecordingMonitor::Notify(type, value);
        if (type == STATUS_END_JOB)
            m_rCounter.endStep = m_rCounter.steps + 1;
        m_rCounter.Step();
    }

private:
    StepCounter& m_rCounter;
};

class CountingStream : public TpcTest::RecordingStream {
public:
    explicit CountingStream(StepCounter& counter) : m_rCounter(counter) {}
    int Flush() override
    {
        if (Buffered() != 0 && ++m_nFlushes % 16 == 1)
            m_rCounter.Step();
        return RecordingStream::Flush();
    }

private:
    StepCounter& m_rCounter;
    int m_nFlushes = 0;
};

struct Outcome {
    int result = -1;
    std::string statuses;
    size_t bytes = 0;
    size_t filesLeft = 0;
    StepCounter counter;
};

size_t FilesIn(const std::string& folder)
{
    size_t n = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            n += e->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
    }
    return n;
}

Outcome RunJob(const Language& language, int cancelAt)
{
    Outcome out;
    out.counter.cancelAt = cancelAt;
    LanguageJob job(language);
    CountingMonitor monitor(out.counter);
    CountingStream stream(out.counter);
    {
        PrintJob print(stream, monitor, 10000000);
        out.counter.job = &print;
        print.Prepare(job.options);
        out.result = print.Print(&job.documents);
        out.counter.job = nullptr;
    }
    out.statuses = monitor.Text();
    out.bytes = stream.bytes.size() + stream.Buffered();
    out.filesLeft = FilesIn(job.folder.path());
    return out;
}

TEST(EveryLanguage, ACancelAtAnyStepBeforeTheEndOfTheJobWins)
{
    for (const Language& language : RasterLanguages()) {
        const Outcome whole = RunJob(language, 0);
        ASSERT_EQ(1, whole.result) << language.name << ": " << whole.statuses;
        ASSERT_GT(whole.counter.endStep, 3) << language.name << ": " << whole.statuses;
        // Every band reports its progress, so the steps include every band of the page.
        EXPECT_NE(std::string::npos, whole.statuses.find("(3,")) << language.name;
        for (int step = 1; step < whole.counter.endStep; ++step) {
            const Outcome cut = RunJob(language, step);
            const std::string where = std::string(language.name) + ", cancel at step " + std::to_string(step) +
                                      " of " + std::to_string(whole.counter.endStep) + ": " + cut.statuses;
            EXPECT_EQ(0, cut.result) << where;
            EXPECT_NE(std::string::npos, cut.statuses.find("(6,0)")) << where;
            EXPECT_EQ(std::string::npos, cut.statuses.find("(5,")) << where;
            EXPECT_EQ(std::string::npos, cut.statuses.find("(7,")) << where;
            if (language.pdl == PDLType::PDL_FAX) {
                EXPECT_EQ(0u, cut.filesLeft) << where << ": a cancelled fax job leaves no page file";
            }
        }
    }
}

TEST(EveryLanguage, AnUnmakeablePJLHeaderFailsBeforeTheFirstByte)
{
    const std::string tooLong(40, 'x');  // one more than an encrypted value holds
    struct Case {
        const char* what;
        JobAccounting accounting;
    };
    const Case cases[] = {
        {"encrypted password too long", JobAccounting("user", tooLong.c_str(), 0, 1)},
        {"ID-only id too long", JobAccounting(tooLong.c_str(), 0)},
        {"ID-only without an id", JobAccounting(nullptr, 0)},
    };
    for (const Language& language : RasterLanguages()) {
        if (language.pdl == PDLType::PDL_FAX || language.pdl == PDLType::PDL_PDF)
            continue;  // no PJL
        for (const Case& c : cases) {
            LanguageJob job(language);
            job.options.Add(c.accounting);
            StepCounter counter;
            CountingMonitor monitor(counter);
            CountingStream stream(counter);
            int result = -1;
            {
                PrintJob print(stream, monitor, 10000000);
                print.Prepare(job.options);
                result = print.Print(&job.documents);
            }
            const std::string where = std::string(language.name) + ", " + c.what + ": " + monitor.Text();
            EXPECT_EQ(0, result) << where;
            EXPECT_NE(std::string::npos, monitor.Text().find("(7,99)")) << where;
            EXPECT_EQ(0u, stream.bytes.size() + stream.Buffered()) << where;
        }
    }
}

TEST(EveryLanguage, AnImageThatIsNotARegularFileIsContentNotAvailable)
{
    Folder files;
    const auto special = TpcTest::MakeSpecialFiles(files.path());
    ASSERT_FALSE(special.empty());
    for (const Language& language : RasterLanguages()) {
        for (const auto& f : special) {
            LanguageJob job(language, f.path);
            TpcTest::RecordingMonitor monitor;
            TpcTest::RecordingStream stream;
            int result = -1;
            {
                PrintJob print(stream, monitor, 10000000);
                print.Prepare(job.options);
                result = print.Print(&job.documents);
            }
            const std::string where = std::string(language.name) + ", " + f.what + ": " + monitor.Text();
            EXPECT_EQ(0, result) << where;
            EXPECT_NE(std::string::npos, monitor.Text().find("(7,7)")) << where;
            EXPECT_EQ(std::string::npos, monitor.Text().find("(5,")) << where;
        }
    }
}

} // namespace
