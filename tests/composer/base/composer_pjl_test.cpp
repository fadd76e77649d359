// The composer base's PJL header and line helpers over a memory output stream.
#include "composer/base/IPDLComposer.h"
#include "composer/direct/direct_fixtures.h"
#include "composer/pjl/PJLLineBuffer.h"
#include "composer/pjl/SecurePrintSettings.h"
#include "composer/pjl/secure_test_material.h"
#include "model/datastream/OutputDataStream.h"
#include "model/option/AllAttributes.h"

#include <gtest/gtest.h>

#include <string>

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using Statuses = std::vector<std::pair<int, int>>;

namespace {

class HeaderComposer : public PDLComposer::IPDLComposer {
public:
    HeaderComposer(PrintOptionSet& options, DataStream::IOutputStream& stream, const std::atomic<int>& running,
                   IPrintingStatusMonitor& monitor)
        : IPDLComposer(options, new DataStream::OutputDataStreamLittleEndian(stream), running, monitor)
    {
    }
    ~HeaderComposer() override { delete m_pOutput; }
};

struct Fixture {
    PrintOptionSet options;
    direct_test::MemoryOutputStream stream;
    direct_test::RecordingMonitor monitor;
    std::atomic<int> running{1};
};

TEST(ComposerPJL, WritePJLSendsTheComposedHeader)
{
    Fixture f;
    f.options.Add(Copies(2));
    f.options.Add(Collate(1));
    f.options.Add(JobName("Report"));
    {
        HeaderComposer composer(f.options, f.stream, f.running, f.monitor);
        PDLComposer::PJLLineBuffer block;
        ASSERT_EQ(1, composer.composePJLHeader(block));
        ASSERT_EQ(1, composer.WritePJL());
        EXPECT_EQ("@PJL COMMENT Zephra\r\n@PJL SET COPIES=2\r\n@PJL SET JOBNAME=\"Report\"\r\n", block.Text());
        f.stream.Flush();
        EXPECT_EQ(block.Text(), f.stream.bytes);
    }
    EXPECT_TRUE(f.monitor.statuses.empty());
}

TEST(ComposerPJL, LineHelpersWriteThroughTheTypedWriter)
{
    Fixture f;
    HeaderComposer composer(f.options, f.stream, f.running, f.monitor);
    char digits[12];
    EXPECT_EQ(1, composer.writePJLData("@PJL SET PAPER=", "A4", 3));
    EXPECT_EQ(1, composer.writePJLDataInt("@PJL SET QTY=", 4000000000u, digits, sizeof(digits)));
    EXPECT_EQ(1, composer.writePJLDataDQ("@PJL SET JOBNAME=", "x", 2));
    EXPECT_EQ(1, composer.writeCopiesPJL(f.options));
    EXPECT_EQ(0, composer.writePJLData("@PJL SET PAPER=", nullptr, 0)) << "a missing word is a failure";
    EXPECT_EQ(0, composer.writePJLDataInt("@PJL SET QTY=", 4000000000u, digits, 10)) << "no room for the digits";
    f.stream.Flush();
    EXPECT_EQ("@PJL SET PAPER=A4\r\n@PJL SET QTY=4000000000\r\n@PJL SET JOBNAME=\"x\"\r\n@PJL SET COPIES=1\r\n",
              f.stream.bytes);
}

TEST(ComposerPJL, FailureCausesAreReportedApart)
{
    {
        secure_test::UseTestMaterial material;
        Fixture f;
        f.options.Add(JobAccounting("id", std::string(40, 'p').c_str(), 0, 1));
        HeaderComposer composer(f.options, f.stream, f.running, f.monitor);
        EXPECT_EQ(0, composer.WritePJL());
        composer.notifyPJLFailure();
        f.stream.Flush();
        EXPECT_EQ("", f.stream.bytes);
        EXPECT_EQ((Statuses{{7, 99}}), f.monitor.statuses);
    }
    for (bool cancelled : {false, true}) {
        Fixture f;
        f.stream.acceptBytes = 0;
        f.options.Add(JobName(std::string(200, 'n').c_str()));
        f.options.Add(UserName(std::string(200, 'u').c_str()));
        f.options.Add(ConfidentialPrint(std::string(200, 'c').c_str(), std::string(200, 'p').c_str()));
        f.options.Add(JobAccounting(std::string(200, 'a').c_str(), std::string(200, 'q').c_str(), 0, 0));
        HeaderComposer composer(f.options, f.stream, f.running, f.monitor);
        if (cancelled) {
            f.running.store(0);
        }
        EXPECT_EQ(0, composer.WritePJL()) << "a header over 1024 bytes needs a flush, which is refused";
        composer.notifyPJLFailure();
        EXPECT_EQ((Statuses{cancelled ? std::make_pair(6, 0) : std::make_pair(7, 4)}), f.monitor.statuses);
    }
}

} // namespace
