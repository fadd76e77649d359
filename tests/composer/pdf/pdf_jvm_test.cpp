// A PDF job from Java through generatePDLData: JPEG files on two sheets, two copies; the host
// receives one PDF that qpdf accepts, with one JPEG image per printed page.
#include "host/harness/JvmHarness.h"
#include "imglib/pdf/PdfTools.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <regex>
#include <string>
#include <vector>

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

// A w x h JPEG of colour ramps made by cjpeg.
std::string MakeJpeg(const PdfTest::Folder& folder, const std::string& name, int w, int h, int seed)
{
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm.push_back(static_cast<char>(255 * x / w));
            ppm.push_back(static_cast<char>(255 * y / h));
            ppm.push_back(static_cast<char>(seed * 90));
        }
    const std::string source = folder.path(name + ".ppm");
    const std::string jpeg = folder.path(name + ".jpg");
    PdfTest::WriteFile(source, ppm);
    PdfTest::Run("cjpeg -quality 95 -outfile '" + jpeg + "' '" + source + "'");
    return jpeg;
}

class PdfJvmJob : public ::testing::Test {
protected:
    // Registered once; a wrong version fails every test.
    static void SetUpTestSuite() { s_version = JNI_OnLoad(TpcTest::Jvm(), nullptr); }
    void SetUp() override { ASSERT_EQ(s_version, 0x10004); }
    static inline jint s_version = 0;

    static std::string Print(const std::string& out, const std::vector<std::string>& files, int copies)
    {
        JNIEnv* env = TpcTest::Env();
        TpcTest::LocalFrame frame(env);
        jobjectArray jfiles = env->NewObjectArray(static_cast<jsize>(files.size()), env->FindClass("java/lang/String"),
                                                  nullptr);
        for (size_t i = 0; i < files.size(); ++i)
            env->SetObjectArrayElement(jfiles, static_cast<jsize>(i), env->NewStringUTF(files[i].c_str()));
        auto text = static_cast<jstring>(TpcTest::CallStaticObject(
            env, "pdftest/PdfJobs", "print", "(Ljava/lang/String;[Ljava/lang/String;I)Ljava/lang/String;",
            env->NewStringUTF(out.c_str()), jfiles, jint(copies)));
        EXPECT_FALSE(env->ExceptionCheck());
        return text != nullptr ? TpcTest::ToUtf8(env, text) : std::string();
    }
};

TEST_F(PdfJvmJob, OnePdfWithAJpegPerPrintedPage)
{
    PdfTest::Folder folder;
    const std::string a = MakeJpeg(folder, "a", 320, 240, 0);
    const std::string b = MakeJpeg(folder, "b", 200, 300, 1);
    const std::string out = folder.path("job.pdf");
    const std::string summary = Print(out, {a, b}, 2);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary, m, std::regex("result=1 status=(.*) writes=(\\d+) maxwrite=1024"))) << summary;
    const std::string statuses = m[1].str();
    EXPECT_EQ(0u, statuses.find("(0,0) (1,4) (2,1) (3,0) ")) << statuses;
    EXPECT_EQ(statuses.size() - std::string("(4,4) (5,4)").size(), statuses.rfind("(4,4) (5,4)")) << statuses;

    ASSERT_TRUE(PdfTest::QpdfCheck(out));
    const auto images = PdfTest::ListImages(out);
    ASSERT_EQ(4u, images.size());
    for (const auto& image : images) {
        EXPECT_EQ(1240, image.width);
        EXPECT_EQ(1748, image.height);
        EXPECT_EQ("jpeg", image.enc);
    }
    const auto pages = PdfTest::Render(out, 20, false);
    ASSERT_EQ(4u, pages.size());
    EXPECT_EQ(pages[0].pixels, pages[2].pixels) << "collated copies: sheets 1, 2, 1, 2";
    EXPECT_EQ(pages[1].pixels, pages[3].pixels);
    EXPECT_NE(pages[0].pixels, pages[1].pixels);
}

TEST_F(PdfJvmJob, UnreadableImageSendsNothing)
{
    PdfTest::Folder folder;
    const std::string a = MakeJpeg(folder, "a", 64, 48, 0);
    PdfTest::WriteFile(folder.path("broken.jpg"), "not a jpeg");
    const std::string out = folder.path("job.pdf");
    const std::string summary = Print(out, {a, folder.path("broken.jpg")}, 1);
    EXPECT_EQ(0u, summary.find("result=0 ")) << summary;
    EXPECT_NE(std::string::npos, summary.find(" writes=0 maxwrite=0")) << summary;
    EXPECT_EQ("", PdfTest::ReadFile(out));
}

} // namespace
