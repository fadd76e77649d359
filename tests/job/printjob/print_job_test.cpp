// PrintJob: the image-memory budget, the photo media rule on the job's own option copy,
// jobs without a composer, and cancel.
#include "model/document/DocumentSet.h"
#include "job/PrintJob.h"
#include "model/option/Media.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

namespace {

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;

TEST(PrintJobBudget, IsTwoMillionBeforeTheFirstJob)
{
    EXPECT_EQ(PrintJob::GetAvailableImageLirarySize(), 2000000u);
}

TEST(PrintJobBudget, IsNineTenthsOfWhatTheFigureExceedsSevenMillionBy)
{
    const struct {
        unsigned int figure;
        unsigned int budget;
    } cases[] = {{10000000u, 2700000u}, {7145636u, 131072u}, {7145637u, 131073u}, {7000000u, 131072u},
                 {6000000u, 131072u},   {0u, 131072u},       {0xFFFFFFFFu, 3859170565u}};
    for (const auto& c : cases) {
        TpcTest::RecordingStream stream;
        TpcTest::RecordingMonitor monitor;
        PrintJob job(stream, monitor, c.figure);
        EXPECT_EQ(PrintJob::GetAvailableImageLirarySize(), c.budget) << c.figure;
    }
}

PrintOptionSet JobOptions(int pdl, int mediaType, bool withMedia = true)
{
    PrintOptionSet options;
    options.Add(PDLType(static_cast<PDLType::Enum_PDLType>(pdl)));
    options.Add(Resolution(600, 600, Resolution::BITS_PER_PIXEL_1));
    if (withMedia) {
        options.Add(Media(9, mediaType, {2480, 3507}, {50, 50, 50, 50}, 0));
    }
    return options;
}

int BitsOf(const PrintOptionSet& options)
{
    return static_cast<const Resolution*>(options.Get(IPrintOptionAttribute::ATTR_RESOLUTION))->GetBitsPerPixel();
}

TEST(PrintJobPrepare, PhotoMediaGetTwoBitsInQvxAndPclXlJobsOnTheJobsCopy)
{
    const struct {
        int pdl;
        int mediaType;
        bool withMedia;
        int bits;
    } cases[] = {{2, 68, true, 2}, {2, 1, true, 1},  {1, 5, true, 2},  {1, 67, true, 2}, {1, 75, true, 2},
                 {1, 76, true, 1}, {1, 66, true, 1}, {4, 68, true, 1}, {7, 68, true, 1}, {2, 68, false, 1}};
    for (const auto& c : cases) {
        TpcTest::RecordingStream stream;
        TpcTest::RecordingMonitor monitor;
        PrintJob job(stream, monitor, 10000000);
        const PrintOptionSet options = JobOptions(c.pdl, c.mediaType, c.withMedia);
        job.Prepare(options);
        ASSERT_NE(job.GetPrintOptionSet(), nullptr);
        EXPECT_NE(job.GetPrintOptionSet(), &options);
        EXPECT_EQ(BitsOf(*job.GetPrintOptionSet()), c.bits) << c.pdl << "/" << c.mediaType;
        EXPECT_EQ(BitsOf(options), 1) << "the caller's options stay as given";
    }
}

TEST(PrintJobPrint, LanguageWithoutComposerReportsOnlyJobStarted)
{
    const struct {
        bool withPdl;
        int pdl;
    } cases[] = {{true, 6}, {true, 0}, {true, 42}, {false, 0}};
    for (const auto& c : cases) {
        TpcTest::RecordingStream stream;
        TpcTest::RecordingMonitor monitor;
        PrintJob job(stream, monitor, 10000000);
        PrintOptionSet options;
        if (c.withPdl) {
            options.Add(PDLType(static_cast<PDLType::Enum_PDLType>(c.pdl)));
        }
        job.Prepare(options);
        PageData::DocumentSet documents;
        EXPECT_EQ(job.Print(&documents), 0);
        EXPECT_EQ(monitor.Text(), "(0,0)");
    }
}

TEST(PrintJobCancel, ClearsTheRunningFlagAndCancelsTheStream)
{
    TpcTest::RecordingStream stream;
    TpcTest::RecordingMonitor monitor;
    PrintJob job(stream, monitor, 10000000);
    EXPECT_EQ(job.GetRunningFlag().load(), 1);
    job.Cancel();
    job.Cancel();
    EXPECT_EQ(job.GetRunningFlag().load(), 0);
    EXPECT_EQ(stream.cancels, 2);
    EXPECT_TRUE(monitor.statuses.empty());
}

} // namespace
