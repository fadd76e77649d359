// A direct-print job from Java through generatePDLData: the host receives each file unchanged
// (checked with cmp) behind its PJL block, and the job's statuses in order.
#include "composer/pjl/pjl_lines.h"
#include "direct_fixtures.h"
#include "host/harness/JvmHarness.h"

#include <gtest/gtest.h>
#include <jni.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

const std::string UEL = "\x1b%-12345X";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

class DirectJvmJob : public ::testing::Test {
protected:
    // Registered once; a wrong version fails every test.
    static void SetUpTestSuite() { s_version = JNI_OnLoad(TpcTest::Jvm(), nullptr); }
    void SetUp() override { ASSERT_EQ(s_version, 0x10004); }
    static inline jint s_version = 0;

    static std::string Print(const std::string& out, const std::vector<std::string>& files,
                             const std::vector<int>& types, const std::string& jobName)
    {
        JNIEnv* env = TpcTest::Env();
        TpcTest::LocalFrame frame(env);
        jobjectArray jfiles = env->NewObjectArray(static_cast<jsize>(files.size()), env->FindClass("java/lang/String"),
                                                  nullptr);
        for (size_t i = 0; i < files.size(); ++i) {
            env->SetObjectArrayElement(jfiles, static_cast<jsize>(i), env->NewStringUTF(files[i].c_str()));
        }
        jintArray jtypes = env->NewIntArray(static_cast<jsize>(types.size()));
        env->SetIntArrayRegion(jtypes, 0, static_cast<jsize>(types.size()), types.data());
        auto text = static_cast<jstring>(TpcTest::CallStaticObject(
            env, "directtest/DirectJobs", "print", "(Ljava/lang/String;[Ljava/lang/String;[ILjava/lang/String;)Ljava/lang/String;",
            env->NewStringUTF(out.c_str()), jfiles, jtypes, env->NewStringUTF(jobName.c_str())));
        EXPECT_FALSE(env->ExceptionCheck());
        return text != nullptr ? TpcTest::ToUtf8(env, text) : std::string();
    }
};

TEST_F(DirectJvmJob, PayloadsArriveUnchangedBehindTheirPJL)
{
    direct_test::DocumentFiles files;
    std::string pdf;
    std::string jpeg;
    const std::string pdfPath = files.make("report.pdf", 250000, &pdf);
    const std::string jpegPath = files.make("photo.jpg", 12345, &jpeg);
    const std::string out = files.path("job.prn");

    const std::string summary = Print(out, {pdfPath, jpegPath}, {0, 2}, "Quarterly \"Q4\"\r\n");
    const std::string bytes = readFile(out);

    // Statuses: started, begin job, then per document begin page, progress 1..100, end page.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary, m, std::regex("result=1 status=(.*) maxwrite=(\\d+)"))) << summary;
    EXPECT_EQ("1024", m[2].str()) << "the host gets blocks of at most 1024 bytes";
    const std::string statuses = m[1].str();
    EXPECT_EQ(0u, statuses.find("(0,0) (1,1) (2,0) (3,4) ")) << statuses;
    EXPECT_NE(std::string::npos, statuses.find("(3,100) (4,0) (2,0) ")) << statuses;
    EXPECT_EQ(statuses.size() - std::string("(3,100) (4,0) (5,1)").size(), statuses.rfind("(3,100) (4,0) (5,1)"));

    // Two UEL-framed units; each payload compares equal with its file.
    const std::string enter = "@PJL ENTER LANGUAGE=";
    size_t pos = 0;
    const std::vector<std::pair<std::string, std::string>> docs = {{"PDF", pdfPath}, {"JPEG", jpegPath}};
    for (size_t i = 0; i < docs.size(); ++i) {
        ASSERT_EQ(pos, bytes.find(UEL, pos)) << i;
        const size_t lang = bytes.find(enter, pos);
        ASSERT_NE(std::string::npos, lang);
        const size_t payload = bytes.find("\r\n", lang) + 2;
        EXPECT_EQ(enter + docs[i].first + "\r\n", bytes.substr(lang, payload - lang));
        const std::vector<std::string> lines = pjl_test::splitLines(bytes.substr(pos, payload - pos));
        EXPECT_EQ((std::vector<std::string>{"<UEL>", "@PJL COMMENT Zephra", "@PJL SET COPIES=2",
                                            "@PJL SET JOBNAME=\"Quarterly Q4\"", "@PJL SET COLORMODE=COLOR",
                                            "@PJL SET PRINTQUALITY=NORMAL", "@PJL SET PAPER=A4",
                                            "@PJL SET PAPERTYPE=OFF", "@PJL SET ORIENTATION=PORTRAIT",
                                            "@PJL SET DUPLEX=ON", "@PJL SET BINDING=SHORTEDGE",
                                            "@PJL SET JOBATTR=\"@ZOOM=0\"", "@PJL SET JOBATTR=\"@FSTP=1\"",
                                            "@PJL SET JOBATTR=\"@LSTP=3\"",
                                            "@PJL SET JOBATTR=\"@FILESIZE=" +
                                                std::to_string(i == 0 ? pdf.size() : jpeg.size()) + "\"",
                                            enter + docs[i].first}),
                  lines);
        const size_t size = i == 0 ? pdf.size() : jpeg.size();
        const std::string extracted = files.path("payload" + std::to_string(i));
        writeFile(extracted, bytes.substr(payload, size));
        const std::string cmd = "cmp '" + extracted + "' '" + docs[i].second + "'";
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
        pos = payload + size;
        EXPECT_EQ(UEL, bytes.substr(pos, UEL.size())) << "closing UEL " << i;
        pos += UEL.size();
    }
    EXPECT_EQ(bytes.size(), pos) << "nothing after the last unit";
}

TEST_F(DirectJvmJob, MissingFileFailsTheJobWithContentNotAvailable)
{
    direct_test::DocumentFiles files;
    const std::string out = files.path("job.prn");
    const std::string summary = Print(out, {files.path("gone.pdf")}, {0}, "x");
    EXPECT_EQ("result=0 status=(0,0) (1,1) (2,0) (7,7) maxwrite=0", summary);
    EXPECT_EQ("", readFile(out));
}

} // namespace
