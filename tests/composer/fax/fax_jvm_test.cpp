// A fax job from Java through generatePDLData: image files as pages become page files in the fax
// folder, read back with libtiff; the host stream carries nothing.
#include "fax_fixtures.h"
#include "host/harness/JvmHarness.h"

#include <gtest/gtest.h>
#include <jni.h>
#include <tiffio.h>

#include <algorithm>
#include <fstream>

// Declared here so that the suite can call it directly: the VM calls it by itself only when it
// loads a native library.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

// BMP numbers are stored low byte first whatever the host's byte order: 54 in 4 bytes is 36 00 00
// 00 in hex.
void PutLE(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 24-bit BMP of w x h: the top half black, the bottom half white.
std::string MakeBmp(const std::string& dir, const std::string& name, int w, int h)
{
    const std::string path = dir + "/" + name + ".bmp";
    // BMP rows are padded to 4 bytes: 877 pixels take 2631 bytes and a row of 2632, while 620 take
    // 1860 and need no padding.
    const uint32_t stride = (uint32_t(w) * 3 + 3) / 4 * 4;
    std::ofstream bmp(path, std::ios::binary);
    bmp << "BM";
    PutLE(bmp, 54 + stride * uint32_t(h), 4);
    PutLE(bmp, 0, 4);
    // Pixels start after the 14-byte file header and the 40-byte info header. The fields written
    // must add up to these 54 bytes, or the rows shift.
    PutLE(bmp, 54, 4);
    PutLE(bmp, 40, 4);
    PutLE(bmp, uint32_t(w), 4);
    PutLE(bmp, uint32_t(h), 4);
    PutLE(bmp, 1, 2);
    PutLE(bmp, 24, 2);
    // The last 24 bytes of the info header. Zero in the first of them means uncompressed pixels.
    for (int i = 0; i < 6; ++i)
        PutLE(bmp, 0, 4);
    // Rows bottom up.
    for (int y = h - 1; y >= 0; --y)
        for (uint32_t x = 0; x < stride; ++x)
            bmp.put(static_cast<char>(y < h / 2 ? 0 : 255));
    return path;
}

class FaxJvmJob : public ::testing::Test {
protected:
    // Registered once; a wrong version fails every test.
    static void SetUpTestSuite() { s_version = JNI_OnLoad(TpcTest::Jvm(), nullptr); }
    // A fatal failure in SetUp keeps the test body from running, so no job starts without the
    // expected version.
    void SetUp() override { ASSERT_EQ(s_version, 0x10004); }
    static inline jint s_version = 0;

    // Returns the summary text made by the Java side. A null result becomes an empty string, which
    // fails the test's search for the opening statuses.
    static std::string Fax(const std::string& folder, const std::string& prefix, const std::vector<std::string>& files)
    {
        JNIEnv* env = TpcTest::Env();
        TpcTest::LocalFrame frame(env);
        jobjectArray jfiles = env->NewObjectArray(static_cast<jsize>(files.size()), env->FindClass("java/lang/String"),
                                                  nullptr);
        for (size_t i = 0; i < files.size(); ++i)
            env->SetObjectArrayElement(jfiles, static_cast<jsize>(i), env->NewStringUTF(files[i].c_str()));
        auto text = static_cast<jstring>(TpcTest::CallStaticObject(
            env, "faxtest/FaxJobs", "fax", "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/String;",
            env->NewStringUTF(folder.c_str()), env->NewStringUTF(prefix.c_str()), jfiles));
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_FALSE(env->ExceptionCheck());
        return text != nullptr ? TpcTest::ToUtf8(env, text) : std::string();
    }
};

TEST_F(FaxJvmJob, ImagePagesBecomePageFiles)
{
    faxtest::Folder images, folder;
    const std::string a = MakeBmp(images.path(), "a", 620, 877);
    const std::string b = MakeBmp(images.path(), "b", 877, 620);
    const std::string summary = Fax(folder.path(), "job7-", {a, b});
    // Finding the text at 0 means that the summary begins with it. The later searches check that
    // page 2 starts after (4,1) and that the calls follow (5,2).
    EXPECT_EQ(0u, summary.find("result=1 status=(0,0) (1,2) (2,1) (3,0) ")) << summary;
    EXPECT_NE(std::string::npos, summary.find(" (4,1) (2,2) (3,0) ")) << summary;
    EXPECT_NE(std::string::npos, summary.find(" (4,2) (5,2) calls=open,")) << summary;
    EXPECT_EQ(std::string::npos, summary.find("write")) << summary;
    EXPECT_NE(std::string::npos, summary.find(",close")) << summary;
    // " bytes=0" is 8 characters long, so this holds only when the summary ends with it.
    EXPECT_EQ(summary.size() - 8, summary.rfind(" bytes=0")) << summary;
    EXPECT_EQ((std::vector<std::string>{"job7-1", "job7-2"}), folder.Names());
    for (const std::string name : {"job7-1", "job7-2"}) {
        SCOPED_TRACE(name);
        TIFF* tif = TIFFOpen((folder.path() + "/" + name).c_str(), "r");
        ASSERT_NE(nullptr, tif);
        // TIFFGetField is variadic and writes through these pointers unchecked, so each variable
        // must have the exact type libtiff uses for its tag.
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, compression = 0, photometric = 0;
        float xres = 0, yres = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
        EXPECT_EQ(1728u, width);
        EXPECT_EQ(2383u, height);
        EXPECT_EQ(1, bits);
        EXPECT_EQ(COMPRESSION_CCITTFAX4, compression);
        EXPECT_EQ(PHOTOMETRIC_MINISWHITE, photometric);
        EXPECT_FLOAT_EQ(203.0f, xres);
        EXPECT_FLOAT_EQ(196.0f, yres);
        // Every row decodes; the picture's black half gives black rows, the rest stays white.
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        // A row is 1728 / 8 = 216 bytes, and 0xFF is eight black pixels since 1 is black here. A
        // row counts when over 100 bytes, more than 800 pixels, are fully black.
        uint32_t blackRows = 0;
        for (uint32_t y = 0; y < height; ++y) {
            ASSERT_GE(TIFFReadScanline(tif, row.data(), y, 0), 0) << y;
            blackRows += std::count(row.begin(), row.end(), uint8_t(0xFF)) > 100;
        }
        // The black rows must number from 201 to 1190, as 2383 / 2 is 1191.
        EXPECT_LT(200u, blackRows);
        EXPECT_GT(height / 2, blackRows);
        EXPECT_EQ(1, TIFFNumberOfDirectories(tif));
        TIFFClose(tif);
    }
}

} // namespace
