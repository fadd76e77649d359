// A PCL3GUI job from Java through generatePDLData: what the host receives is the stream of the
// same job run natively, and its raster, read back with the test decoder, is the frame
// buffer's bands; plain and borderless pages.
#include "host/harness/JvmHarness.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "pcl3gui_fixtures.h"
#include "pcl3gui_jobs.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

using namespace pcl3gui_test;
using TervanePDLComposer::Common::Util::NPX_String;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Pcl3guiJvmJob : public ::testing::Test {
protected:
    // Registered and made once; a wrong version or a missing picture fails every test.
    static void SetUpTestSuite()
    {
        s_version = JNI_OnLoad(TpcTest::Jvm(), nullptr);
        s_folder = std::make_unique<PictureFolder>();
    }
    void SetUp() override
    {
        ASSERT_EQ(s_version, 0x10004);
        ASSERT_FALSE(s_folder->jpeg.empty()) << "cjpeg could not make the picture";
    }
    static inline jint s_version = 0;
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::string Print(const std::string& out, int margin)
    {
        JNIEnv* env = TpcTest::Env();
        TpcTest::LocalFrame frame(env);
        auto text = static_cast<jstring>(TpcTest::CallStaticObject(
            env, "pcl3guitest/Pcl3guiJobs", "print", "(Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/String;",
            env->NewStringUTF(out.c_str()), env->NewStringUTF(s_folder->jpeg.c_str()), jint(margin)));
        EXPECT_EQ("", TpcTest::TakeException(env));
        return text != nullptr ? TpcTest::ToUtf8(env, text) : std::string();
    }

    static inline std::unique_ptr<PictureFolder> s_folder;
};

TEST_F(Pcl3guiJvmJob, HostReceivesTheRasterOfTheBands)
{
    for (int margin : {50, 0}) {
        SCOPED_TRACE(margin == 0 ? "borderless" : "plain");
        const std::string out = s_folder->dir + "/job" + std::to_string(margin) + ".prn";
        const std::string summary = Print(out, margin);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(summary, m, std::regex("result=1 status=(.*) maxwrite=(\\d+)"))) << summary;
        EXPECT_EQ("1024", m[2].str());
        const std::string statuses = m[1].str();
        EXPECT_EQ(0u, statuses.find("(0,0) (1,1) (2,1) ")) << statuses;
        EXPECT_EQ(statuses.size() - 11, statuses.rfind("(4,1) (5,1)")) << statuses;
        const std::string bytes = ReadFile(out);

        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_PCL3GUI));
        options.Add(Chromaticity(1));
        options.Add(Media(11, 1, NPX_SIZE{1748, 2480}, NPX_MARGIN{margin, margin, margin, margin}, 0));
        options.Add(Resolution(300, 300, Resolution::BITS_PER_PIXEL_1));
        PageData::DocumentSet documents;
        PageData::Page page;
        page.Add(PageData::FileImageData(NPX_String(s_folder->jpeg.c_str()), PageData::ImageData::ROTATE_0));
        documents.Add(page);
        TpcTest::RecordingStream stream;
        TpcTest::RecordingMonitor monitor;
        std::atomic<int> running{1};
        RecordingComposer composer(options, stream, running, monitor);
        ASSERT_EQ(1, composer.generate(documents));
        EXPECT_TRUE(bytes == Str(stream.bytes)) << bytes.size() << " bytes from Java, " << stream.bytes.size();
        ExpectRasterIsTheBands(bytes, composer, 1, margin == 0 ? 2538 : 2480);
    }
}

} // namespace
