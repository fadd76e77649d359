// PDF composer: whole jobs whose file passes qpdf, lists one JPEG per page in pdfimages and
// renders in pdftoppm as the frame buffer's bands; copies, blank pages, and jobs that stop
// early sending nothing.
#include "composer/pdf/PDFComposer.h"
#include "imglib/pdf/PdfTools.h"
#include "model/document/BufferImageData.h"
#include "model/document/DirectPrintDoc.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "job/PrintJob.h"
#include "model/option/AllAttributes.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>

#include <dirent.h>
#include <sys/stat.h>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using namespace TervanePDLComposer::PageData;
using Common::Types::NPX_MARGIN;
using Common::Util::NPX_String;
using Common::Types::NPX_SIZE;
using PDLComposer::PDFComposer::PDFComposer;

namespace {

// Names and modes ("name 600") of the entries of a folder.
std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat st {};
            if (name == "." || name == ".." || lstat((folder + "/" + name).c_str(), &st) != 0)
                continue;
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", unsigned(st.st_mode & 07777));
            names.push_back(name + " " + mode);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file with its creation date blanked.
std::string WithoutDate(std::string pdf)
{
    return std::regex_replace(pdf, std::regex("\\(D:[0-9]{14}Z00'00'\\)"), "(D:)");
}

// Keeps every band of every sheet that the frame buffer hands over, as one picture per sheet.
class RecordingComposer : public PDFComposer {
public:
    using PDFComposer::PDFComposer;

    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override
    {
        if (band == 0) {
            sheets.emplace_back();
            sheets.back().width = width;
            sheets.back().channels = widthBytes >= 3 * width ? 3 : 1;
        }
        PdfTest::Picture& sheet = sheets.back();
        for (int y = 0; y < height && sheet.height < int(m_nPageHeight); ++y, ++sheet.height)
            sheet.pixels.insert(sheet.pixels.end(), buffer + size_t(y) * widthBytes,
                                buffer + size_t(y) * widthBytes + size_t(width) * sheet.channels);
        if (int(sheets.size()) == cancelSheet && band == cancelBand)
            cancel->store(0);
        if (!scratchFolder.empty() && band == 1)
            scratchSeen.push_back(FolderEntries(scratchFolder));
        return PDFComposer::completedToMakeBandDataFB(band, buffer, width, height, widthBytes, hasImage);
    }
    int printBlankPage() override
    {
        ++blankPages;
        return PDFComposer::printBlankPage();
    }
    std::string File() const
    {
        return std::string(reinterpret_cast<const char*>(m_pRawStream->getData()), m_pRawStream->getSize());
    }

    std::vector<PdfTest::Picture> sheets;
    int blankPages = 0;
    int cancelSheet = 0;
    int cancelBand = -1;
    std::atomic<int>* cancel = nullptr;
    std::string scratchFolder;                  // listed at the second band of every sheet
    std::vector<std::vector<std::string>> scratchSeen;
};

// Pixel buffers with smooth ramps, different for each seed.
struct Images {
    std::vector<std::unique_ptr<std::vector<unsigned char>>> buffers;
    BufferImageData make(unsigned w, unsigned h, int seed)
    {
        buffers.emplace_back(new std::vector<unsigned char>(size_t(w) * h * 3));
        std::vector<unsigned char>& p = *buffers.back();
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                unsigned char* px = &p[(size_t(y) * w + x) * 3];
                px[0] = static_cast<unsigned char>((seed * 80 + 255 * x / w) & 0xFF);
                px[1] = static_cast<unsigned char>(255 * y / h);
                px[2] = static_cast<unsigned char>(seed % 2 ? 40 : 200);
            }
        return BufferImageData(p.data(), unsigned(p.size()), w, h, BufferImageData::COLORSPACE_RGB, ImageData::ROTATE_0);
    }
};

struct Job {
    PrintOptionSet options;
    DocumentSet documents;
    Images images;
    TpcTest::EventLog log;
    TpcTest::RecordingStream stream{&log};
    TpcTest::RecordingMonitor monitor{&log};
    std::atomic<int> running{1};
    std::unique_ptr<RecordingComposer> composer;
    PdfTest::Folder folder;

    Job(bool color, const Media& media, const std::string& temp = std::string())
    {
        options.Add(PDLType(PDLType::PDL_PDF));
        options.Add(Chromaticity(color ? 1 : 0));
        options.Add(media);
        if (!temp.empty())
            options.Add(TempFolder(temp.c_str(), "pdf"));
        composer.reset(new RecordingComposer(options, stream, running, monitor));
        composer->scratchFolder = temp;
    }
    void addSheet(unsigned w, unsigned h, int seed)
    {
        Page page;
        page.Add(images.make(w, h, seed));
        documents.Add(page);
    }
    int run() { return composer->generate(documents); }
    std::string sent() const { return std::string(stream.bytes.begin(), stream.bytes.end()); }
    std::string save(const std::string& name) const
    {
        const std::string path = folder.path(name);
        PdfTest::WriteFile(path, sent());
        return path;
    }
};

Media A6() { return Media(70, 1, NPX_SIZE{1240, 1748}, NPX_MARGIN{50, 50, 50, 50}, 0); }
Media A4() { return Media(9, 1, NPX_SIZE{2480, 3507}, NPX_MARGIN{50, 50, 50, 50}, 0); }

struct Box {
    double u = 0, w = 0, x = 0, y = 0;
};

Box Placement(const std::string& pdf)
{
    Box b;
    std::smatch m;
    if (std::regex_search(pdf, m, std::regex("\nq\n(\\d+) 0 0 (\\d+) (-?\\d+) (-?\\d+) cm\n")))
        b = Box{std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()), std::stod(m[4].str())};
    return b;
}

// Compares a page rendered at dpi on a page pageHeight points high with the sheet's bands,
// mapping each rendered pixel through the image box; mean and 99th percentile of the
// differences.
std::pair<double, int> Compare(const PdfTest::Picture& page, const PdfTest::Picture& sheet, const Box& box, int dpi,
                               double pageHeight)
{
    std::vector<int> diffs;
    const double top = pageHeight - box.y - box.w;
    for (int py = 0; py < page.height; py += 2)
        for (int px = 0; px < page.width; px += 2) {
            const double X = (px + 0.5) * 72.0 / dpi, Y = (py + 0.5) * 72.0 / dpi;
            const int ix = int((X - box.x) / box.u * sheet.width), iy = int((Y - top) / box.w * sheet.height);
            if (ix < 0 || iy < 0 || ix >= sheet.width || iy >= sheet.height)
                continue;
            const unsigned char* want = sheet.at(ix, iy);
            const unsigned char* got = page.at(px, py);
            for (int c = 0; c < sheet.channels; ++c)
                diffs.push_back(std::abs(int(want[c]) - int(got[c])));
        }
    if (diffs.empty())
        return {255.0, 255};
    double sum = 0;
    for (int d : diffs)
        sum += d;
    std::sort(diffs.begin(), diffs.end());
    return {sum / diffs.size(), diffs[diffs.size() * 99 / 100]};
}

// Every page of the file against the sheets that the frame buffer made.
void ExpectPagesMatchSheets(const std::string& file, const std::vector<PdfTest::Picture>& sheets, bool gray, int dpi,
                            double pageHeight)
{
    const Box box = Placement(PdfTest::ReadFile(file));
    const auto pages = PdfTest::Render(file, dpi, gray);
    ASSERT_EQ(sheets.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto d = Compare(pages[i], sheets[i], box, dpi, pageHeight);
        EXPECT_LT(d.first, 3.0) << "page " << i;
        EXPECT_LE(d.second, 24) << "page " << i;
    }
}

// The host got the whole file after the last page and before the end of the job was
// reported: nothing before the last end-page status, the end-job status after the last byte.
void ExpectBytesOnlyAtTheEndOfTheJob(const std::string& log, const std::string& lastPage, const std::string& endJob)
{
    const size_t page = log.rfind(lastPage);
    const size_t end = log.find(endJob);
    ASSERT_NE(std::string::npos, page) << log;
    ASSERT_NE(std::string::npos, end) << log;
    EXPECT_EQ(std::string::npos, log.substr(0, page).find("flush")) << log;
    EXPECT_LT(log.rfind("flush"), end) << log;
    EXPECT_GT(log.rfind("flush"), page) << log;
}

TEST(PDFComposer, ColourSheetsAndCollatedCopies)
{
    Job job(true, A6());
    job.options.Add(Copies(2));
    job.addSheet(600, 800, 1);
    job.addSheet(400, 300, 2);
    ASSERT_EQ(1, job.run()) << job.monitor.Text();
    const std::string file = job.save("copies.pdf");
    EXPECT_EQ(job.composer->File(), job.sent()) << "the whole file, unchanged";
    ASSERT_TRUE(PdfTest::QpdfCheck(file));
    const auto images = PdfTest::ListImages(file);
    ASSERT_EQ(4u, images.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(i + 1, images[i].page);
        EXPECT_EQ(1240, images[i].width);
        EXPECT_EQ(1748, images[i].height);
        EXPECT_EQ("rgb", images[i].color);
        EXPECT_EQ("jpeg", images[i].enc);
    }
    EXPECT_NE(std::string::npos, job.sent().find("/MediaBox [0 0 297 420]\n"));
    ASSERT_EQ(4u, job.composer->sheets.size());
    ExpectPagesMatchSheets(file, job.composer->sheets, false, 100, 420);

    // Statuses: per sheet begin, progress by band, end; bytes only after the end of the job.
    const std::string& s = job.log.text;
    const std::string head = s.substr(0, s.find("flush"));
    EXPECT_EQ(0u, head.find("open (1,4) (2,1) (3,0) (3,3) (3,7) ")) << head;
    EXPECT_NE(std::string::npos, head.find("(3,96) (4,1) (2,2) (3,0) ")) << head;
    EXPECT_EQ(head.size() - 13, head.find("(3,96) (4,4) ")) << head;
    EXPECT_EQ(s.size() - 12, s.find(" close (5,4)")) << s.substr(s.size() - 40);
    ExpectBytesOnlyAtTheEndOfTheJob(s, "(4,4)", "(5,4)");
}

TEST(PDFComposer, MonoA4)
{
    Job job(false, A4());
    job.addSheet(900, 1200, 3);
    ASSERT_EQ(1, job.run()) << job.monitor.Text();
    const std::string file = job.save("mono.pdf");
    ASSERT_TRUE(PdfTest::QpdfCheck(file));
    const auto images = PdfTest::ListImages(file);
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(2480, images[0].width);
    EXPECT_EQ(3507, images[0].height);
    EXPECT_EQ("gray", images[0].color);
    EXPECT_EQ(1, job.composer->sheets.at(0).channels);
    EXPECT_NE(std::string::npos, job.sent().find("/MediaBox [0 0 595 842]\n"));
    EXPECT_NE(std::string::npos, job.sent().find("\nq\n595 0 0 842 0 0 cm\n"));
    ExpectPagesMatchSheets(file, job.composer->sheets, true, 50, 842);
}

TEST(PDFComposer, BlankPageBetweenDuplexCopies)
{
    Job job(true, A6());
    job.options.Add(Copies(2));
    job.options.Add(Duplex(1));
    for (int i = 0; i < 3; ++i)
        job.addSheet(300, 400, i);
    ASSERT_EQ(1, job.run()) << job.monitor.Text();
    EXPECT_EQ(1, job.composer->blankPages);
    const std::string file = job.save("duplex.pdf");
    ASSERT_TRUE(PdfTest::QpdfCheck(file));
    EXPECT_EQ(7u, PdfTest::ListImages(file).size());
    const auto pages = PdfTest::Render(file, 30, false);
    ASSERT_EQ(7u, pages.size());
    const auto& blank = pages[3];
    EXPECT_EQ(255 * blank.pixels.size(),
              size_t(std::count(blank.pixels.begin(), blank.pixels.end(), 255)) * 255 +
                  size_t(std::count(blank.pixels.begin(), blank.pixels.end(), 254)) * 255)
        << "the blank page is white";
    std::vector<PdfTest::Picture> sheets = job.composer->sheets;  // 6 printed sheets
    ASSERT_EQ(6u, sheets.size());
    PdfTest::Picture white = sheets[0];
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    sheets.insert(sheets.begin() + 3, white);
    const std::string pdf = PdfTest::ReadFile(file);
    const Box box = Placement(pdf);
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_LT(Compare(pages[i], sheets[i], box, 30, 420).first, 4.0) << "page " << i;
}

TEST(PDFComposer, PaperWithoutPointSizeKeepsTheDefaultPage)
{
    Job job(true, Media(9999, 1, NPX_SIZE{600, 900}, NPX_MARGIN{50, 50, 50, 50}, 0));
    job.addSheet(100, 100, 0);
    ASSERT_EQ(1, job.run()) << job.monitor.Text();
    const std::string file = job.save("unknown_paper.pdf");
    ASSERT_TRUE(PdfTest::QpdfCheck(file));
    EXPECT_NE(std::string::npos, job.sent().find("/MediaBox [0 0 595 842]\n"));
    const auto images = PdfTest::ListImages(file);
    ASSERT_EQ(1u, images.size());
    EXPECT_EQ(600, images[0].width);
    EXPECT_EQ(900, images[0].height);
}

// A job that stops before its end sends no byte at all.
TEST(PDFComposer, JobsThatStopEarlySendNothing)
{
    struct Case {
        const char* what;
        int cancelSheet;   // sheet (from 1) whose band cancelBand cancels the job; 0: none
        int cancelBand;
        bool missingFile;  // the second sheet's image cannot be read
        const char* status;  // the job's last status
    };
    const Case cases[] = {
        {"cancel during the second sheet", 2, 3, false, "(6,0)"},
        {"cancel at the last band", 2, 27, false, "(6,0)"},
        {"image that cannot be read", 0, -1, true, "(7,7)"},
    };
    for (const Case& c : cases) {
        Job job(true, A6());
        job.addSheet(300, 200, 0);
        if (c.missingFile) {
            Page page;
            page.Add(FileImageData(NPX_String(job.folder.path("gone.jpg").c_str()), ImageData::ROTATE_0));
            job.documents.Add(page);
        } else {
            job.addSheet(200, 300, 1);
        }
        job.composer->cancelSheet = c.cancelSheet;
        job.composer->cancelBand = c.cancelBand;
        job.composer->cancel = &job.running;
        EXPECT_EQ(0, job.run()) << c.what;
        EXPECT_TRUE(job.stream.bytes.empty()) << c.what;
        EXPECT_EQ(std::string::npos, job.log.text.find("flush")) << c.what << ": " << job.log.text;
        EXPECT_EQ(c.status, job.monitor.statuses.back()) << c.what << ": " << job.log.text;
        EXPECT_EQ(std::string::npos, job.log.text.find("(5,")) << c.what;
    }
}

// Takes every byte; the cancel of the host arrives with one of the flushes.
class CancelWhileSending : public TpcTest::RecordingStream {
public:
    CancelWhileSending(TpcTest::EventLog* log, std::atomic<int>* running, size_t at)
        : TpcTest::RecordingStream(log), m_pRunning(running), m_nAt(at)
    {
    }
    int Flush() override
    {
        const int taken = TpcTest::RecordingStream::Flush();
        if (flushes.size() == m_nAt)
            m_pRunning->store(0);
        return taken;
    }

private:
    std::atomic<int>* m_pRunning;
    size_t m_nAt;
};

// The end of the job: one status for one failure, and the end-job status only once the host
// took the last byte.
TEST(PDFComposer, EndOfJobReportsOneOutcome)
{
    struct Case {
        const char* what;
        int kind;  // 0 every write refused, 1 refused with a cancel, 2 all taken, cancel at the first write
        const char* tail;  // statuses after the last end-page status
    };
    const Case cases[] = {
        {"final write refused", 0, "(7,4)"},
        {"cancel while the file is refused", 1, "(6,0)"},
        {"cancel while the file is taken", 2, "(6,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_PDF));
        options.Add(Chromaticity(1));
        options.Add(A6());
        Images images;
        DocumentSet documents;
        Page page;
        page.Add(images.make(300, 200, 0));
        documents.Add(page);
        TpcTest::EventLog log;
        TpcTest::RecordingMonitor monitor(&log);
        std::atomic<int> running{1};
        std::unique_ptr<TpcTest::RecordingStream> stream;
        if (c.kind == 2)
            stream.reset(new CancelWhileSending(&log, &running, 1));
        else
            stream.reset(new TpcTest::FlakyStream<>(0, c.kind == 1 ? &running : nullptr));
        if (c.kind == 0)
            stream->flushResult = 0;
        PDFComposer composer(options, *stream, running, monitor);
        EXPECT_EQ(0, composer.generate(documents));
        const std::string statuses = monitor.Text();
        const std::string last = std::string("(4,1) ") + c.tail;
        EXPECT_EQ(statuses.size() - last.size(), statuses.find(last)) << statuses;
        EXPECT_EQ(std::string::npos, statuses.find("(5,")) << statuses;
        if (c.kind == 2)
            EXPECT_FALSE(stream->bytes.empty()) << "the host took the file before the cancel was seen";
        else
            EXPECT_TRUE(stream->bytes.empty());
    }
}

// With a temporary folder the file waits in one scratch file of its own there (mode 0600) and
// reaches the host only at the end, the same bytes as a file built in memory (but the date);
// the scratch file is gone when the job ends, whichever way it ends.
TEST(PDFComposer, TemporaryFolderHoldsTheFileUntilTheEnd)
{
    struct Case {
        const char* what;
        int sheets;
        bool color;
        int cancelSheet;   // 0: the job runs to its end
        int cancelBand;
        bool failedWrite;  // the host refuses the bytes
    };
    const Case cases[] = {
        {"one colour sheet", 1, true, 0, -1, false},
        {"five gray sheets", 5, false, 0, -1, false},
        {"cancel during the third sheet", 4, true, 3, 5, false},
        {"host refuses the file", 2, true, 0, -1, true},
    };
    for (const Case& c : cases) {
        Job memory(c.color, A6());
        PdfTest::Folder temp;
        const std::string folder = temp.path("");
        // A name the counter would take first stays, and is skipped.
        PdfTest::WriteFile(folder + "pdf0", "left by someone else");
        chmod((folder + "pdf0").c_str(), 0644);
        Job scratch(c.color, A6(), folder);
        for (int i = 0; i < c.sheets; ++i) {
            memory.addSheet(300 + 40 * i, 200, i);
            scratch.addSheet(300 + 40 * i, 200, i);
        }
        for (Job* job : {&memory, &scratch}) {
            job->composer->cancelSheet = c.cancelSheet;
            job->composer->cancelBand = c.cancelBand;
            job->composer->cancel = &job->running;
            job->stream.flushResult = c.failedWrite ? 0 : 1;
        }
        const int done = c.cancelSheet == 0 && !c.failedWrite ? 1 : 0;
        EXPECT_EQ(done, memory.run()) << c.what;
        EXPECT_EQ(done, scratch.run()) << c.what;
        EXPECT_EQ(memory.monitor.statuses, scratch.monitor.statuses) << c.what;
        ASSERT_FALSE(scratch.composer->scratchSeen.empty()) << c.what;
        for (const auto& seen : scratch.composer->scratchSeen)
            EXPECT_EQ((std::vector<std::string>{"pdf0 644", "pdf1 600"}), seen) << c.what;
        EXPECT_EQ(0u, scratch.composer->File().size()) << c.what;
        const std::vector<std::string> left{"pdf0 644"};
        if (!done) {
            EXPECT_TRUE(scratch.stream.bytes.empty()) << c.what;
            // The print job deletes its composer as soon as the job has ended.
            scratch.composer.reset();
            EXPECT_EQ(left, FolderEntries(folder)) << c.what;
            continue;
        }
        EXPECT_EQ(left, FolderEntries(folder)) << c.what;
        ExpectBytesOnlyAtTheEndOfTheJob(scratch.log.text, "(4,", "(5,");
        EXPECT_EQ(WithoutDate(memory.sent()), WithoutDate(scratch.sent())) << c.what;
        const std::string file = scratch.save("scratch.pdf");
        EXPECT_TRUE(PdfTest::QpdfCheck(file)) << c.what;
        ExpectPagesMatchSheets(file, scratch.composer->sheets, !c.color, 100, 420);
    }
}

// A temporary folder that holds no new file fails the job before its first byte.
TEST(PDFComposer, TemporaryFolderWithoutRoomFailsTheJob)
{
    Job job(true, A6(), "/nonexistent-folder/");
    job.addSheet(300, 200, 0);
    EXPECT_EQ(0, job.run());
    EXPECT_TRUE(job.stream.bytes.empty());
    EXPECT_EQ("(7,3)", job.monitor.statuses.back()) << job.log.text;
    EXPECT_EQ(std::string::npos, job.log.text.find("(2,")) << job.log.text;
}

TEST(PDFComposer, NotAPageIsInvalidJobData)
{
    Job job(true, A6());
    job.addSheet(300, 200, 0);
    PageData::DirectPrintDoc doc("x.pdf", PageData::DirectPrintDoc::DIRECTPRINT_PDF, 1, 1);
    EXPECT_EQ(0, job.composer->printPage(&doc));
    EXPECT_EQ("(7,99)", job.monitor.statuses.back());
}

// Copies the printer would make become pages of the file: the PDF carries no copy count.
TEST(PDFComposer, ThroughPrintJobWithPrinterCopies)
{
    struct Case {
        int collate;
        const char* begin;  // begin-job status
        std::vector<int> order;  // sheet of each page
    };
    const Case cases[] = {
        {1, "(1,6)", {0, 0, 0, 1, 1, 1}},
        {3, "(1,6)", {0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        PdfTest::Folder folder;
        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_PDF));
        options.Add(Chromaticity(1));
        options.Add(A6());
        options.Add(Copies(3));
        options.Add(Collate(c.collate));
        Images images;
        DocumentSet documents;
        for (int i = 0; i < 2; ++i) {
            Page page;
            page.Add(images.make(320, 240, i));
            documents.Add(page);
        }
        TpcTest::EventLog log;
        TpcTest::RecordingStream stream(&log);
        TpcTest::RecordingMonitor monitor(&log);
        {
            PrintJob job(stream, monitor, 10000000);
            job.Prepare(options);
            ASSERT_EQ(1, job.Print(&documents)) << log.text;
        }
        EXPECT_EQ(0u, log.text.find(std::string("(0,0) open ") + c.begin + " (2,1) ")) << log.text;
        ExpectBytesOnlyAtTheEndOfTheJob(log.text, "(4,", std::string("(5,") + (c.begin + 3));
        const std::string file = folder.path("printjob.pdf");
        PdfTest::WriteFile(file, std::string(stream.bytes.begin(), stream.bytes.end()));
        ASSERT_TRUE(PdfTest::QpdfCheck(file));
        EXPECT_EQ(c.order.size(), PdfTest::ListImages(file).size());
        const auto pages = PdfTest::Render(file, 20, false);
        ASSERT_EQ(c.order.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            const size_t first = size_t(std::find(c.order.begin(), c.order.end(), c.order[i]) - c.order.begin());
            EXPECT_EQ(pages[first].pixels, pages[i].pixels) << "collate " << c.collate << " page " << i;
        }
        EXPECT_NE(pages[0].pixels, pages[1].pixels == pages[0].pixels ? pages[3].pixels : pages[1].pixels);
    }
}

} // namespace
