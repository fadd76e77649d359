// The composer base's job flow for a test composer: copies and passes, blank pages between
// copies in duplex, statuses, cancel at each check and output stream failures.
#include "composer/base/IPDLComposer.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/DirectPrintDoc.h"
#include "model/option/Collate.h"
#include "model/option/Copies.h"
#include "model/option/Duplex.h"
#include "model/option/PrintOptionSet.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using namespace TervanePDLComposer;
using PageData::DirectPrintDoc;
using PageData::IDocument;
using PrintOptionAttribute::PrintOptionSet;
using TpcTest::EventLog;

// Lays the job out as a given number of sheets (sheet i carries i as its first page) and
// records each step; a step can be made to fail or to cancel the job.
class TestComposer : public PDLComposer::IPDLComposer {
public:
    // The base and m_rRunning get the same atomic, so clearing it from an override is what the
    // base's next cancel check sees. The references mean the flag, log, options and output must
    // outlive the composer.
    TestComposer(PrintOptionSet& options, DataStream::IDataOutput* output, std::atomic<int>& running,
                 IPrintingStatusMonitor& monitor, EventLog& log, unsigned int sheets)
        : IPDLComposer(options, output, running, monitor), m_rRunning(running), m_rLog(log), m_nSheets(sheets)
    {
    }

    // Ignores the documents passed in and builds the sheets itself, which is why the tests can
    // call generate with an empty DocumentSet. With m_nSheets at 0 it still returns 1, leaving the
    // composed set empty; that path is expected to end in (7,2).
    int composePrintableLayout(const PageData::DocumentSet&) override
    {
        // Returns before adding a sheet. The expected log for this path is "finish" alone, with no
        // status and no open.
        if (failLayout) {
            return 0;
        }
        // Counts from 1, and the range i to i makes the start page a sheet number that SheetOf can
        // read back.
        for (unsigned int i = 1; i <= m_nSheets; ++i) {
            m_composedDocumentSet.Add(DirectPrintDoc(Common::Util::NPX_String(""), DirectPrintDoc::DIRECTPRINT_PDF, i, i));
        }
        return 1;
    }
    // Logs the job-wide page number beside the sheet's own number, so a later pass can be told
    // apart: with 3 sheets and 2 copies, page 4 logs "begin4/s1x1". The base runs first, and the
    // event is logged before the result is decided, so a page made to fail still leaves its
    // "begin" entry.
    int beginPage(unsigned int page, const IDocument* sheet, unsigned short copies) override
    {
        IPDLComposer::beginPage(page, sheet, copies);
        std::string event("begin");
        event.append(std::to_string(page)).append("/s").append(std::to_string(SheetOf(sheet)));
        event.append("x").append(std::to_string(copies));
        m_rLog.Add(event);
        // An unset failBeginPageAt is tested before it is dereferenced, so the default result is
        // 1.
        return !(failBeginPageAt && *failBeginPageAt == page);
    }
    int printPage(const IDocument* sheet) override
    {
        // Compares with the page counter, which keeps counting across passes, not with the sheet
        // number. The flag drops before the base prints, yet the current sheet still completes
        // with its (4,n); the cancel shows up before the next one.
        if (cancelAtSheetPrint && *cancelAtSheetPrint == m_nPageCounter) {
            m_rRunning = 0;
        }
        return IPDLComposer::printPage(sheet);
    }
    // Only logs, with no page status. A blank takes no page number either: after (4,3) and "blank"
    // the next sheet is expected as (2,4).
    int printBlankPage() override
    {
        m_rLog.Add("blank");
        return 1;
    }
    void finishPrint() override { m_rLog.Add("finish"); }

    bool failLayout = false;
    std::optional<unsigned int> failBeginPageAt;
    std::optional<unsigned int> cancelAtSheetPrint;

private:
    static unsigned int SheetOf(const IDocument* sheet)
    {
        // The unchecked cast holds only because composePrintableLayout adds nothing but
        // DirectPrintDoc; adding another document type there would make this undefined behaviour.
        return static_cast<const DirectPrintDoc*>(sheet)->GetStartRangePageNo();
    }
    std::atomic<int>& m_rRunning;
    EventLog& m_rLog;
    unsigned int m_nSheets;
};

struct FlowCase {
    const char* name;
    unsigned int sheets;
    int copies;        // 0: no Copies option
    int collate;       // 0: no Collate option
    // Needs -1 for "no option" because 0 is a real Duplex value, used by the case that turns
    // duplex off.
    int duplex;        // -1: no Duplex option
    // The complete log, compared as one string. The counts in (1,n) and (5,n) are sheets times
    // copies without blanks: 3 sheets and 2 copies give 6, and 2 sheets with 5 printer-collated
    // copies give 10 although only two pages begin.
    const char* expected;
};

// Stream and monitor write to the same log, so the order of open and close relative to the
// statuses is checked too, not just their presence.
std::string RunFlow(const FlowCase& c, int* result)
{
    PrintOptionSet options;
    if (c.copies) {
        options.Add(PrintOptionAttribute::Copies(static_cast<unsigned short>(c.copies)));
    }
    if (c.collate) {
        options.Add(PrintOptionAttribute::Collate(c.collate));
    }
    if (c.duplex >= 0) {
        options.Add(PrintOptionAttribute::Duplex(c.duplex));
    }
    EventLog log;
    TpcTest::RecordingStream stream(&log);
    TpcTest::RecordingMonitor monitor(&log);
    std::atomic<int> running{1};
    DataStream::OutputDataStreamLittleEndian output(stream);
    TestComposer composer(options, &output, running, monitor, log, c.sheets);
    *result = composer.generate(PageData::DocumentSet());
    return log.text;
}

class JobFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(JobFlow, PassesSheetsAndStatuses)
{
    int result = 0;
    EXPECT_EQ(RunFlow(GetParam(), &result), GetParam().expected);
    // Zero sheets is the one input in the table that must make generate fail.
    EXPECT_EQ(result, GetParam().sheets > 0 ? 1 : 0);
}

// Sheets are "begin<page counter>/s<sheet>x<uncollated copies>", each followed by (4,counter).
INSTANTIATE_TEST_SUITE_P(
    Copies, JobFlow,
    ::testing::Values(
        FlowCase{"TwoCopiesThreeSheetsDuplexGetABlankBetweenCopies", 3, 2, 0, 1,
                 "open (1,6) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) (2,3) begin3/s3x1 (4,3) blank "
                 "(2,4) begin4/s1x1 (4,4) (2,5) begin5/s2x1 (4,5) (2,6) begin6/s3x1 (4,6) close (5,6) finish"},
        FlowCase{"DuplexOffGetsNoBlank", 3, 2, 0, 0,
                 "open (1,6) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) (2,3) begin3/s3x1 (4,3) "
                 "(2,4) begin4/s1x1 (4,4) (2,5) begin5/s2x1 (4,5) (2,6) begin6/s3x1 (4,6) close (5,6) finish"},
        FlowCase{"NoDuplexOptionGetsNoBlank", 1, 2, 0, -1,
                 "open (1,2) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s1x1 (4,2) close (5,2) finish"},
        FlowCase{"EvenSheetCountGetsNoBlank", 2, 2, 0, 2,
                 "open (1,4) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) (2,3) begin3/s1x1 (4,3) "
                 "(2,4) begin4/s2x1 (4,4) close (5,4) finish"},
        FlowCase{"OneSheetThreeCopiesDuplexNotSetAlternatesBlanks", 1, 3, 2, 3,
                 "open (1,3) (2,1) begin1/s1x1 (4,1) blank (2,2) begin2/s1x1 (4,2) blank (2,3) begin3/s1x1 (4,3) "
                 "close (5,3) finish"},
        FlowCase{"CollateByPrinterIsOnePassWithTheCopyCount", 2, 5, 1, 1,
                 "open (1,10) (2,1) begin1/s1x5 (4,1) (2,2) begin2/s2x5 (4,2) close (5,10) finish"},
        FlowCase{"CollateAsQuantityIsOnePassOfOneCopy", 2, 5, 3, -1,
                 "open (1,2) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) close (5,2) finish"},
        // A job that prints nothing fails before the output is opened.
        FlowCase{"NoSheetsFailsWithoutOpeningTheOutput", 0, 2, 0, 1, "(7,2) finish"}),
    [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// Members are initialised in declaration order, so the composer must stay last: it binds to the
// ones above it. With no options set, the three sheets make one pass of one copy, hence (1,3) in
// the logs below.
struct Harness {
    PrintOptionSet options;
    EventLog log;
    TpcTest::RecordingStream stream{&log};
    TpcTest::RecordingMonitor monitor{&log};
    std::atomic<int> running{1};
    DataStream::OutputDataStreamLittleEndian output{stream};
    TestComposer composer{options, &output, running, monitor, log, 3};
};

TEST(JobFlowFailure, EachStopReportsOnceAndLeavesOutTheTrailer)
{
    {
        Harness h;  // cancelled before the first pass
        // The output is still opened and the job start still reported before this cancel is
        // noticed; no "close" follows.
        h.running = 0;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (1,3) (6,0) finish");
    }
    {
        Harness h;  // cancelled while the second sheet prints: seen before the third
        h.composer.cancelAtSheetPrint = 2;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (1,3) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) (6,0)");
    }
    {
        Harness h;  // output refuses to open
        h.stream.openResult = 0;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (7,4) finish");
    }
    {
        Harness h;  // output refuses to open after a cancel: reported as the cancel
        h.stream.openResult = 0;
        // Same refusal as the block above, but the cleared flag turns the expected (7,4) into
        // (6,0).
        h.running = 0;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (6,0) finish");
    }
    {
        Harness h;  // output disconnected before the first sheet
        // Opening succeeds here, so (1,3) is reported before the lost connection gives (7,4).
        // Unlike a refused open, this stop is expected without "finish".
        h.stream.connectResult = 0;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (1,3) (7,4)");
    }
    {
        Harness h;  // a failed page: no end job, no close
        // Page 2 gets its (2,2) and "begin2" but no (4,2), and the log holds no error status for
        // it.
        h.composer.failBeginPageAt = 2;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "open (1,3) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1");
    }
    {
        Harness h;  // output fails to close
        // All three sheets have printed by then, yet the result is 0 and (7,4) stands where (5,3)
        // would have been.
        h.stream.closeResult = 0;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text,
                  "open (1,3) (2,1) begin1/s1x1 (4,1) (2,2) begin2/s2x1 (4,2) (2,3) begin3/s3x1 (4,3) close (7,4) finish");
    }
    {
        Harness h;  // layout fails before anything is opened
        h.composer.failLayout = true;
        EXPECT_EQ(h.composer.generate(PageData::DocumentSet()), 0);
        EXPECT_EQ(h.log.text, "finish");
    }
}

TEST(JobFlowCopies, CopiesBelowOneCountAsOneAndCollateDecidesTheFlag)
{
    struct Case {
        int copies;
        int collate;
        unsigned short expectedCopies;
        int expectedCollate;
    } cases[] = {{0, 0, 1, 1}, {4, 0, 4, 1}, {4, 1, 4, 0}, {4, 2, 4, 1}, {4, 3, 1, 0}, {65535, 0, 65535, 1}};
    for (const Case& c : cases) {
        Harness h;
        // A 0 in the table adds no option, so the first row checks the defaults: one copy, collate
        // flag 1.
        if (c.copies) {
            h.options.Add(PrintOptionAttribute::Copies(static_cast<unsigned short>(c.copies)));
        }
        if (c.collate) {
            h.options.Add(PrintOptionAttribute::Collate(c.collate));
        }
        // The options were added after the composer was built, so this must run after them and
        // before the getters. For 4 copies, collate 1 keeps the count and clears the flag, 2 keeps
        // both, and 3 cuts the count to 1 and clears the flag.
        h.composer.setCollateAuto();
        EXPECT_EQ(h.composer.getCopies(), c.expectedCopies) << c.copies << "/" << c.collate;
        EXPECT_EQ(h.composer.isCollate(), c.expectedCollate) << c.copies << "/" << c.collate;
    }
    Harness h;
    // Each call advances the number, so these two expectations depend on their order.
    EXPECT_EQ(h.composer.getNextTempFileNumber(), 100u);
    EXPECT_EQ(h.composer.getNextTempFileNumber(), 101u);
}

} // namespace
