// Whole jobs in every raster language: a cancel at any step before the end of the job wins, a
// PJL header that the job's data cannot make fails before the first byte, and an image path
// that names no regular file fails the job at once, as do image files that are cut short or
// claim far more than they hold.
#include "composer/pclxl/pclxl_stream.h"
#include "imglib/jpeg/JpegFixtures.h"
#include "language_jobs.h"
#include "model/document/DirectPrintDoc.h"
#include "support/ChildProcess.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <dirent.h>

namespace {

using namespace language_jobs;

// Counts the steps of a job (every status, which includes each band's progress, and every
// flushStride-th hand-over of bytes) and cancels the job at a chosen one, as a host's cancel
// arriving at that moment would.
struct StepCounter {
    int steps = 0;
    int flushes = 0;
    int flushStride = 1;  // every how many hand-overs of bytes make a step
    int cancelAt = 0;  // 0: never
    int endStep = 0;  // the step that reported the end of the job
    int progressAfterCancel = 0;
    PrintJob* job = nullptr;
    void Step()
    {
        ++steps;
        if (steps == cancelAt && job != nullptr)
            job->Cancel();
    }
    bool Cancelled() const { return cancelAt != 0 && steps >= cancelAt; }
};

class CountingMonitor : public TpcTest::RecordingMonitor {
public:
    explicit CountingMonitor(StepCounter& counter) : m_rCounter(counter) {}
    void Notify(const Enum_PrintingStatusType& type, int value) override
    {
        RecordingMonitor::Notify(type, value);
        if (type == STATUS_PROGRESS && m_rCounter.Cancelled())
            ++m_rCounter.progressAfterCancel;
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
        if (Buffered() != 0 && m_rCounter.flushes++ % m_rCounter.flushStride == 0)
            m_rCounter.Step();
        return RecordingStream::Flush();
    }

private:
    StepCounter& m_rCounter;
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

Outcome RunJob(const Language& language, int cancelAt, int flushStride = 1)
{
    Outcome out;
    out.counter.cancelAt = cancelAt;
    out.counter.flushStride = flushStride;
    LanguageJob job(language);
    CountingMonitor monitor(out.counter);
    CountingStream stream(out.counter);
    out.result = job.Run(stream, monitor, &out.counter.job);
    out.statuses = monitor.Text();
    out.bytes = stream.bytes.size() + stream.Buffered();
    out.filesLeft = FilesIn(job.folder.path());
    return out;
}

// One test per language, so the languages run side by side.
class CancelInEveryLanguage : public ::testing::TestWithParam<Language> {};

TEST_P(CancelInEveryLanguage, ACancelAtAnyStepBeforeTheEndOfTheJobWins)
{
    const Language& language = GetParam();
    // About 32 of the hand-overs of bytes are steps, spread over the job.
    const int stride = std::max(1, RunJob(language, 0).counter.flushes / 32);
    const Outcome whole = RunJob(language, 0, stride);
    ASSERT_EQ(1, whole.result) << language.name << ": " << whole.statuses;
    ASSERT_GT(whole.counter.endStep, 3) << language.name << ": " << whole.statuses;
    // Every band reports its progress, so the steps include every band of the page.
    EXPECT_NE(std::string::npos, whole.statuses.find("(3,")) << language.name;
    for (int step = 1; step < whole.counter.endStep; ++step) {
        const Outcome cut = RunJob(language, step, stride);
        const std::string where = std::string(language.name) + ", cancel at step " + std::to_string(step) +
                                  " of " + std::to_string(whole.counter.endStep) + ": " + cut.statuses;
        EXPECT_EQ(0, cut.result) << where;
        EXPECT_NE(std::string::npos, cut.statuses.find("(6,0)")) << where;
        EXPECT_EQ(std::string::npos, cut.statuses.find("(5,")) << where;
        EXPECT_EQ(std::string::npos, cut.statuses.find("(7,")) << where;
        // Taken within the band: at most the band being written when it came reports progress.
        EXPECT_LE(cut.counter.progressAfterCancel, 1) << where;
        if (language.pdl == PDLType::PDL_FAX) {
            EXPECT_EQ(0u, cut.filesLeft) << where << ": a cancelled fax job leaves no page file";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Raster, CancelInEveryLanguage, ::testing::ValuesIn(RasterLanguages()),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// Refuses every hand-over of bytes once the job's last page has ended: the trailer and what
// was still buffered never reach the host.
class RefusingAfterLastPageMonitor : public TpcTest::RecordingMonitor {
public:
    explicit RefusingAfterLastPageMonitor(TpcTest::RecordingStream& stream) : m_rStream(stream) {}
    void Notify(const Enum_PrintingStatusType& type, int value) override
    {
        RecordingMonitor::Notify(type, value);
        if (type == STATUS_END_PAGE)
            m_rStream.flushResult = 0;
    }

private:
    TpcTest::RecordingStream& m_rStream;
};

// A job whose last bytes the host refuses has not printed: it reports the output error once,
// and never the end of the job, whose report waits for the last byte. (Fax pages go to files.)
TEST(EveryLanguage, RefusedLastBytesAreOneOutputErrorAndNoEndOfJob)
{
    for (const Language& language : RasterLanguages()) {
        if (language.pdl == PDLType::PDL_FAX)
            continue;
        SCOPED_TRACE(language.name);
        LanguageJob job(language);
        TpcTest::RecordingStream stream;
        RefusingAfterLastPageMonitor monitor(stream);
        const int result = job.Run(stream, monitor);
        const std::string statuses = monitor.Text();
        EXPECT_EQ(0, result) << statuses;
        EXPECT_EQ(std::string::npos, statuses.find("(5,")) << statuses;
        const size_t error = statuses.find("(7,4)");
        EXPECT_NE(std::string::npos, error) << statuses;
        EXPECT_EQ(std::string::npos, statuses.find("(7,", error + 1)) << statuses;
    }
}

TEST(EveryLanguage, ACancelAtAnyStepOfADirectPrintJobWins)
{
    Folder files;
    const std::string path = files.path() + "document.pdf";
    jpegfix::WriteFile(path, std::vector<uint8_t>(60000, 'd'));  // six chunks
    const auto run = [&](int cancelAt) {
        Outcome out;
        out.counter.cancelAt = cancelAt;
        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_DIRECT_PRINT));
        options.Add(Media(Media::MEDIA_SIZE_A4, 1, NPX_SIZE{2480, 3507}, NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(Chromaticity(1));
        PageData::DocumentSet documents;
        documents.Add(PageData::DirectPrintDoc(path.c_str(), PageData::DirectPrintDoc::DIRECTPRINT_PDF, 1, 1));
        CountingMonitor monitor(out.counter);
        CountingStream stream(out.counter);
        {
            PrintJob print(stream, monitor, 10000000);
            out.counter.job = &print;
            print.Prepare(options);
            out.result = print.Print(&documents);
            out.counter.job = nullptr;
        }
        out.statuses = monitor.Text();
        return out;
    };
    const Outcome whole = run(0);
    ASSERT_EQ(1, whole.result) << whole.statuses;
    for (int step = 1; step < whole.counter.endStep; ++step) {
        const Outcome cut = run(step);
        const std::string where = "cancel at step " + std::to_string(step) + ": " + cut.statuses;
        EXPECT_EQ(0, cut.result) << where;
        EXPECT_NE(std::string::npos, cut.statuses.find("(6,0)")) << where;
        EXPECT_EQ(std::string::npos, cut.statuses.find("(5,")) << where;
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
            const int result = job.Run(stream, monitor);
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
            const int result = job.Run(stream, monitor);
            const std::string where = std::string(language.name) + ", " + f.what + ": " + monitor.Text();
            EXPECT_EQ(0, result) << where;
            EXPECT_NE(std::string::npos, monitor.Text().find("(7,7)")) << where;
            EXPECT_EQ(std::string::npos, monitor.Text().find("(5,")) << where;
        }
    }
}

// Runs the job in a child process: its result, statuses, the growth of its peak memory and
// the bytes it sent.
struct ChildOutcome {
    int result = -1;
    std::string statuses;
    long peakGrowthKB = -1;
    std::string bytes;
};

ChildOutcome RunInChild(const Language& language, const std::string& path)
{
    const std::string sentPath = path + ".sent";
    const TpcTest::ChildRun run = TpcTest::RunInChildProcess(
        [&] {
            LanguageJob job(language, path);
            TpcTest::RecordingMonitor monitor;
            TpcTest::RecordingStream stream;
            const int result = job.Run(stream, monitor);
            stream.Flush();
            jpegfix::WriteFile(sentPath, std::vector<uint8_t>(stream.bytes.begin(), stream.bytes.end()));
            return std::to_string(result) + " " + monitor.Text();
        },
        false);
    ChildOutcome out;
    const size_t a = run.text.find(' ');
    if (!run.finished || a == std::string::npos)
        return out;
    out.result = std::stoi(run.text.substr(0, a));
    out.peakGrowthKB = run.peakGrowthKB;
    out.statuses = run.text.substr(a + 1);
    const std::vector<uint8_t> sent = jpegfix::ReadFile(sentPath);
    out.bytes.assign(sent.begin(), sent.end());
    return out;
}

// Patches the frame header of a JPEG to claim width x height.
std::vector<uint8_t> Claiming(std::vector<uint8_t> bytes, unsigned side)
{
    for (size_t i = 2; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            bytes[i + 5] = uint8_t(side >> 8);
            bytes[i + 6] = uint8_t(side);
            bytes[i + 7] = uint8_t(side >> 8);
            bytes[i + 8] = uint8_t(side);
            break;
        }
    return bytes;
}

// The prefix of a JPEG cut in the middle of its longest scan.
std::vector<uint8_t> CutInsideAScan(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            starts.push_back(i);
    starts.push_back(bytes.size() - 2);  // the end marker
    size_t cut = 0, longest = 0;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        if (starts[i + 1] - starts[i] > longest) {
            longest = starts[i + 1] - starts[i];
            cut = starts[i] + longest / 2;
        }
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
}

// PCL XL operators that the whole-image checks look for.
constexpr uint8_t kBeginPage = 0x43, kBeginImage = 0xB0, kReadImage = 0xB1;

TEST(EveryLanguage, HostileImageFilesFailWithTheirStatusWithinBoundedMemory)
{
    Folder files;
    const std::vector<uint8_t> photo = jpegfix::ReadFile(jpegfix::MakeJpeg("photo", 256, 192, 3, "-quality 90"));
    const std::vector<uint8_t> layered =
        jpegfix::ReadFile(jpegfix::MakeJpeg("layered", 256, 192, 3, "-quality 90 -progressive"));
    const std::vector<uint8_t> small = jpegfix::ReadFile(jpegfix::MakeJpeg("small", 32, 32, 3, "-progressive"));
    ASSERT_GT(photo.size(), 8000u);
    ASSERT_GT(layered.size(), 8000u);
    ASSERT_FALSE(small.empty());
    std::vector<uint8_t> padded = photo;
    padded.insert(padded.end(), 700, 0);
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        const char* status;  // "" for a job that prints
    };
    std::vector<Case> cases;
    for (const auto& [name, file] : {std::pair{"photo", &photo}, std::pair{"progressive photo", &layered}}) {
        const std::string n = name;
        cases.push_back({n + " cut to 300 bytes", std::vector<uint8_t>(file->begin(), file->begin() + 300), "(7,7)"});
        cases.push_back({n + " cut in the middle of a scan", CutInsideAScan(*file), "(7,7)"});
        cases.push_back({n + " lacking only its end marker", std::vector<uint8_t>(file->begin(), file->end() - 2), ""});
    }
    cases.push_back({"photo with zero bytes after its end marker", padded, ""});
    // About 1 KB whose coefficients would take 768 MB.
    cases.push_back({"progressive claiming 16000 x 16000", Claiming(small, 16000), "(7,3)"});
    for (const Case& c : cases) {
        const std::string path = files.path() + "case.jpg";
        jpegfix::WriteFile(path, c.bytes);
        for (const Language& language : RasterLanguages()) {
            const ChildOutcome out = RunInChild(language, path);
            const std::string where = std::string(language.name) + ", " + c.what + ": " + out.statuses;
            ASSERT_GE(out.peakGrowthKB, 0) << where << ": the child did not report";
            EXPECT_LT(out.peakGrowthKB, 100 * 1024) << where;
            const bool whole =
                language.pdl == PDLType::PDL_PCL6 && language.variant == PCL6TypeInfo::COMPRESSION_WHOLE_JPEG;
            // A job that fails before its first byte sends nothing at all.
            std::optional<pclxl_test::Stream> job = pclxl_test::Stream();
            if (whole && !out.bytes.empty()) {
                std::string error;
                job = pclxl_test::ParseJob(out.bytes, &error);
                ASSERT_TRUE(job.has_value()) << where << ": " << error;
            }
            const auto count = [&](uint8_t op) {
                return std::count_if(job->ops.begin(), job->ops.end(), [&](const auto& o) { return o.op == op; });
            };
            if (*c.status == '\0') {
                EXPECT_EQ(1, out.result) << where;
                // Sent on as it is: the file, every byte of it.
                if (whole && count(kReadImage) == 1) {
                    const auto read = std::find_if(job->ops.begin(), job->ops.end(),
                                                   [](const auto& o) { return o.op == kReadImage; });
                    const std::string sent = path + ".image";
                    jpegfix::WriteFile(sent, std::vector<uint8_t>(read->data.begin(), read->data.end()));
                    EXPECT_TRUE(jpegfix::Run("cmp -s '" + path + "' '" + sent + "'")) << where;
                } else if (whole) {
                    ADD_FAILURE() << where << ": " << count(kReadImage) << " images";
                }
                continue;
            }
            EXPECT_EQ(0, out.result) << where;
            EXPECT_NE(std::string::npos, out.statuses.find(c.status)) << where;
            EXPECT_EQ(std::string::npos, out.statuses.find("(5,")) << where;
            if (whole && std::string(c.status) == "(7,7)") {
                // Found before the page starts: no byte of the image went out.
                EXPECT_EQ(0, count(kBeginPage) + count(kBeginImage) + count(kReadImage)) << where;
            }
        }
    }
}

// Watches the job's temporary folder at each progress report.
class FolderWatchingMonitor : public TpcTest::RecordingMonitor {
public:
    explicit FolderWatchingMonitor(std::string folder) : m_strFolder(std::move(folder)) {}
    void Notify(const Enum_PrintingStatusType& type, int value) override
    {
        RecordingMonitor::Notify(type, value);
        if (type == STATUS_PROGRESS)
            mostFiles = std::max(mostFiles, FilesIn(m_strFolder));
    }
    size_t mostFiles = 0;

private:
    std::string m_strFolder;
};

TEST(EveryLanguage, ProgressiveCoefficientsSpillToTheTempFolder)
{
    // 48 MiB of coefficients: beyond what may stay in memory, so a job needs its TempFolder.
    const std::vector<uint8_t> claim =
        Claiming(jpegfix::ReadFile(jpegfix::MakeJpeg("spill", 32, 32, 3, "-progressive")), 4096);
    Folder files;
    const std::string path = files.path() + "claim.jpg";
    jpegfix::WriteFile(path, claim);
    for (const Language& language : RasterLanguages()) {
        if (language.pdl != PDLType::PDL_PDF && language.variant != PCL6TypeInfo::COMPRESSION_DELTA_ROW)
            continue;
        for (bool withFolder : {false, true}) {
            Folder temp;
            LanguageJob job(language, path);
            if (withFolder)
                job.options.Add(TempFolder(temp.path().c_str(), "tpc"));
            FolderWatchingMonitor monitor(temp.path());
            TpcTest::RecordingStream stream;
            const int result = job.Run(stream, monitor);
            const std::string where = std::string(language.name) + (withFolder ? ", TempFolder: " : ": ") +
                                      monitor.Text();
            if (withFolder) {
                EXPECT_EQ(1, result) << where;
                // The pipeline's scratch file and the coefficients'; a PDF job also keeps its pages in one.
                const size_t files = language.pdl == PDLType::PDL_PDF ? 3u : 2u;
                EXPECT_EQ(files, monitor.mostFiles) << where;
                EXPECT_EQ(0u, FilesIn(temp.path())) << where << ": scratch files are removed";
            } else {
                EXPECT_EQ(0, result) << where;
                EXPECT_NE(std::string::npos, monitor.Text().find("(7,3)")) << where;
            }
        }
    }
}

} // namespace
