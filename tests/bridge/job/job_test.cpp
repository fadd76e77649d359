// Jobs through the registered natives of a real JVM: document kinds, cancel at each stage,
// a second job while one runs, and a monitor that throws.
#include "host/harness/JvmHarness.h"

#include <gtest/gtest.h>
#include <jni.h>

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

using TpcTest::LogCapture;

class BridgeJob : public ::testing::Test {
protected:
    // Registered once; a wrong version or a missing end line fails every test.
    static void SetUpTestSuite()
    {
        LogCapture log;
        s_version = JNI_OnLoad(TpcTest::Jvm(), nullptr);
        s_fEndLogged = log.Contains("[PDLComposer] End JNI_OnLoad");
    }
    void SetUp() override
    {
        ASSERT_EQ(s_version, 0x10004);
        ASSERT_TRUE(s_fEndLogged);
    }
    static inline jint s_version = 0;
    static inline bool s_fEndLogged = false;

    static std::string Scenario(const char* name)
    {
        JNIEnv* env = TpcTest::Env();
        TpcTest::LocalFrame frame(env);
        auto text = static_cast<jstring>(
            TpcTest::CallStaticObject(env, "tpctest/bridge/JobScenarios", name, "()Ljava/lang/String;"));
        EXPECT_FALSE(env->ExceptionCheck());
        return TpcTest::ToUtf8(env, text);
    }
};

const char kNoComposerJob[] = "result=0 status=(0,0) calls=close";
// A direct-print job of one 20-byte file that runs to its end.
const char kPrintedJob[] = "result=1 status=(0,0) (1,1) (2,0) (3,100) (4,0) (5,1) calls=open,isConnect,write:308,close";

TEST_F(BridgeJob, DocumentsOfAnotherClassGiveInvalidDocumentSetAndLeaveTheStreamUntouched)
{
    LogCapture log;
    EXPECT_EQ(Scenario("invalidDocuments"), "result=0 status=(7,2) calls=");
    EXPECT_EQ(log.Count("[generatePDLData] invalid jobjectSetDocument"), 1);
    EXPECT_EQ(Scenario("nullDocuments"), "result=0 status=(7,2) calls=");
}

TEST_F(BridgeJob, JobWithoutComposerReportsOnlyJobStartedAndClosesTheStream)
{
    LogCapture log;
    EXPECT_EQ(Scenario("pageJob"), kNoComposerJob);
    EXPECT_EQ(Scenario("directJob"), kNoComposerJob);
    EXPECT_EQ(log.Count("[PDLComposer] Enter generatePDLData"), 2);
    EXPECT_EQ(log.Count("End generatePDLData"), 2);
}

TEST_F(BridgeJob, CancelBeforeTheJobIsForgotten)
{
    LogCapture log;
    EXPECT_EQ(Scenario("cancelBeforeJob"), kNoComposerJob);
    EXPECT_EQ(log.Count("[PDLComposer] PrintJob is not created"), 1);
    EXPECT_EQ(log.Count("[PDLComposer] End cancelJob"), 1);
    EXPECT_FALSE(log.Contains("[generatePDLData] g_fRequestCancel"));
}

TEST_F(BridgeJob, CancelWhileTheOptionsAreReadCreatesNoJob)
{
    LogCapture log;
    EXPECT_EQ(Scenario("cancelWhileReading"), "result=0 status=(7,2) calls=close");
    EXPECT_EQ(log.Count("[PDLComposer] PrintJob is not created"), 1);
    EXPECT_EQ(log.Count("[generatePDLData] g_fRequestCancel"), 1);
    EXPECT_EQ(log.Count("[generatePDLData] cancel"), 1);
    EXPECT_FALSE(log.Contains("PDLComposer_V2.XX_20150106_Change_CompresionCode\n"));
    // The flag went with that job: the next one runs.
    EXPECT_EQ(Scenario("pageJob"), kNoComposerJob);
}

TEST_F(BridgeJob, CancelDuringTheJobReachesTheRunningJob)
{
    LogCapture log;
    EXPECT_EQ(Scenario("cancelDuringJob"), kNoComposerJob);
    EXPECT_EQ(log.Count("[PDLComposer] Execute cancel"), 2);
    EXPECT_FALSE(log.Contains("[PDLComposer] PrintJob is not created"));

    // With a composer running, its next check stops the job: one cancel status, no pages.
    EXPECT_EQ(Scenario("printedJob"), kPrintedJob);
    EXPECT_EQ(Scenario("cancelDuringPrintedJob"), "result=0 status=(0,0) (1,1) (6,0) calls=open,close");
    EXPECT_EQ(log.Count("[PDLComposer] Execute cancel"), 4);
    EXPECT_EQ(Scenario("printedJob"), kPrintedJob);
}

TEST_F(BridgeJob, CancelAfterTheJobFindsNoJobAndTheNextJobRuns)
{
    LogCapture log;
    EXPECT_EQ(Scenario("cancelAfterJob"), std::string(kNoComposerJob) + " | " + kNoComposerJob);
    EXPECT_EQ(log.Count("[PDLComposer] PrintJob is not created"), 1);
}

TEST_F(BridgeJob, SecondJobWhileOneIsRegisteredIsRefusedAndLeavesTheFirstAlone)
{
    const std::string refused = "result=0 status=(7,99) calls=close";
    EXPECT_EQ(Scenario("nestedJob"), std::string(kNoComposerJob) + " | " + refused);
    EXPECT_EQ(Scenario("concurrentJob"), std::string(kNoComposerJob) + " | " + refused);
    // Both jobs are gone: a new one runs.
    EXPECT_EQ(Scenario("pageJob"), kNoComposerJob);

    // The refused call left the running job registered: a later cancel stops it.
    LogCapture log;
    EXPECT_EQ(Scenario("refusedJobLeavesTheRunningOneRegistered"),
              "result=0 status=(0,0) (1,1) (6,0) calls=open,close | " + refused);
    EXPECT_EQ(log.Count("[PDLComposer] Execute cancel"), 1);
    EXPECT_EQ(Scenario("printedJob"), kPrintedJob);
}

TEST_F(BridgeJob, MonitorThatThrowsIsClearedAndFailsTheJob)
{
    LogCapture log;
    EXPECT_EQ(Scenario("throwingMonitor"), kNoComposerJob);
    EXPECT_TRUE(log.Contains("Exception"));

    // A job that prints every byte still fails when the host missed a status.
    EXPECT_EQ(Scenario("throwingMonitorOnPrintedJob"),
              "result=0 status=(0,0) (1,1) (2,0) (3,100) (4,0) (5,1) calls=open,isConnect,write:308,close");
    EXPECT_EQ(Scenario("printedJob"), kPrintedJob);
}

// Jobs that print nothing or cannot be printed fail with their status, result 0, and send no
// byte; the stream is closed only when the job was created.
TEST_F(BridgeJob, BadJobsFailWithTheirStatus)
{
    LogCapture log;
    const std::string summary = Scenario("badJobs");
    const char* expected[] = {
        "empty page set: result=0 status=(0,0) (7,2) calls=close",
        "page set to direct print: result=0 status=(0,0) (7,2) calls=close",
        "direct-print set to PDF: result=0 status=(0,0) (7,2) calls=close",
        "documents of another kind: result=0 status=(7,2) calls=",
        "path with U+0000: result=0 status=(7,2) calls=",
        "direct-print path with U+0000: result=0 status=(7,2) calls=",
        "job name with U+0000: result=0 status=(7,2) calls=",
        "huge real size: result=0 status=(0,0) (7,99) calls=close",
        "huge real size, cancelled: result=0 status=(0,0) (6,0) calls=close",
    };
    std::string want;
    for (const char* line : expected)
        want.append(line).append("\n");
    ASSERT_EQ(0u, summary.find(want)) << summary;
    // The same picture prints in a good job.
    EXPECT_EQ(summary.substr(want.size()).rfind("good job: result=1 status=(0,0) (1,1) (2,1) (4,1) (5,1) calls=open,isConnect,", 0),
              0u)
        << summary;
    EXPECT_EQ(log.Count("Error - nothing to print\n"), 3);
    EXPECT_EQ(log.Count("ERROR : the text fileFullPath holds U+0000\n"), 2);
    EXPECT_EQ(log.Count("ERROR : the text jobName holds U+0000\n"), 1);
    EXPECT_EQ(log.Count("ERROR composePrintableLayout : real size 2147483647 x 2147483647 mm has no tile\n"), 1);
}

TEST_F(BridgeJob, PreviewNativesAreRegistered)
{
    JNIEnv* env = TpcTest::Env();
    jclass cls = env->FindClass("tpctest/bridge/JobScenarios");
    ASSERT_NE(cls, nullptr);
    jmethodID m = env->GetStaticMethodID(cls, "frameCountWithoutLayout", "()I");
    EXPECT_EQ(env->CallStaticIntMethod(cls, m), -1);
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(cls);
}

} // namespace
