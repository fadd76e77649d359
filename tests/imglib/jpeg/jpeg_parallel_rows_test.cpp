// Rows decoded on several threads over column strips against the decode on one thread.
#include "imglib/jpeg/JPEGDecoder.h"

#include "imglib/FileIOStream.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JpegFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace ZephImgLib;

namespace {

constexpr uint32_t kBudget = 4 << 20;

SharedPtr<IOStream> BytesStream(const std::vector<uint8_t>& bytes)
{
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(bytes.data(), bytes.size(), true)));
}

struct Rows {
    Status status = StatusOk;
    uint32_t threads = 0;
    std::vector<uint8_t> pixels;  // the rows read, back to back
};

// Passes skip rows, then reads the rest of the columns [x, x + width) in bands of band rows.
Rows Decode(const std::vector<uint8_t>& file, bool severalThreads, const ImageFormat& format, uint32_t skip,
            uint32_t x, uint32_t width, uint32_t band, uint32_t budget = kBudget)
{
    Rows out;
    JPEGDecoder d(BytesStream(file));
    if ((out.status = d.init()) != StatusOk || (out.status = d.setDestImageFormat(format)) != StatusOk)
        return out;
    d.setBufferMaxSize(budget);
    d.setRowsOnSeveralThreads(severalThreads);
    if ((out.status = d.startReadScanlines()) != StatusOk)
        return out;
    out.threads = d.getRowThreads();
    const uint32_t height = d.getDestImageInfo().height;
    uint32_t passed = 0;
    if ((out.status = d.passScanlines(skip, passed)) != StatusOk)
        return out;
    const size_t stride = size_t(format.rowStride(width));
    for (uint32_t row = skip; row < height;) {
        const size_t at = out.pixels.size();
        out.pixels.resize(at + size_t(band) * stride);
        uint32_t done = 0;
        out.status = d.readScanlines(out.pixels.data() + at, band, x, width, done);
        out.pixels.resize(at + size_t(done) * stride);
        if (out.status != StatusOk || done == 0)
            break;
        row += done;
    }
    return out;
}

bool SeveralCores() { return std::thread::hardware_concurrency() >= 2; }

} // namespace

// Every subsampling, optimized tables, gray, output formats the decoder converts to, windows,
// rows passed first and bands that do not divide the height: the rows are those of one thread,
// byte for byte, and several threads did decode them.
TEST(JPEGParallelRows, RowsAreTheRowsOfOneThread)
{
    if (!SeveralCores())
        GTEST_SKIP() << "one core: rows stay on one thread";
    struct Coding { const char* name; uint32_t channels; const char* options; uint32_t height; };
    const Coding codings[] = {
        {"par420", 3, "-quality 90", 77},
        {"par422", 3, "-quality 90 -sample 2x1", 45},
        {"par444", 3, "-quality 90 -sample 1x1", 45},
        {"par411", 3, "-quality 90 -sample 4x1", 45},
        {"par440", 3, "-quality 90 -sample 1x2", 61},
        {"pargray", 1, "-quality 90", 45},
        {"paropt", 3, "-quality 98 -optimize", 45},
    };
    struct Read { ImageFormat format; uint32_t skip, x, width, band; };
    for (const Coding& c : codings) {
        const std::string jpg = jpegfix::MakeJpeg(c.name, 1203, c.height, c.channels, c.options);
        ASSERT_FALSE(jpg.empty());
        const std::vector<uint8_t> file = jpegfix::ReadFile(jpg);
        const Read reads[] = {
            {ImageFormat(ColorSpaceRGB, 8), 0, 0, 1203, 7},
            {ImageFormat(ColorSpaceBGR, 8), 3, 0, 1203, 64},
            {ImageFormat(ColorSpaceGray, 8), 0, 0, 1203, 1},
            {ImageFormat(ColorSpaceRGBA, 8), 9, 100, 901, 33},
            {ImageFormat(ColorSpaceRGB, 16), 0, 1202, 1, 5},
        };
        for (const Read& r : reads) {
            const Rows one = Decode(file, false, r.format, r.skip, r.x, r.width, r.band);
            const Rows several = Decode(file, true, r.format, r.skip, r.x, r.width, r.band);
            ASSERT_EQ(one.status, StatusOk) << c.name;
            EXPECT_EQ(one.threads, 0u) << c.name;
            EXPECT_GE(several.threads, 2u) << c.name;
            EXPECT_EQ(several.status, StatusOk) << c.name;
            ASSERT_EQ(several.pixels.size(), one.pixels.size()) << c.name;
            EXPECT_TRUE(several.pixels == one.pixels) << c.name << " format " << r.format.colorSpace << " window "
                                                      << r.x << "+" << r.width << " skip " << r.skip;
        }
    }
}

// Files the threads cannot serve to the end give what one thread gives: the same rows and the
// same status. Data that stops parsing or stops midway is found by the index's pass while the
// threads already deliver rows, and the rest come from one thread. Files without an index, and
// a budget that holds no threads, never leave one thread.
TEST(JPEGParallelRows, FilesTheThreadsCannotServeDecodeAsOnOneThread)
{
    if (!SeveralCores())
        GTEST_SKIP() << "one core: rows stay on one thread";
    const std::string jpg = jpegfix::MakeJpeg("parfail", 1203, 301, 3, "-quality 90");
    ASSERT_FALSE(jpg.empty());
    const std::vector<uint8_t> good = jpegfix::ReadFile(jpg);
    struct Case { std::string name; std::vector<uint8_t> bytes; uint32_t budget; bool threads; };
    std::vector<Case> cases;
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() * 2 / 3));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    cases.push_back({"cut", cut, kBudget, true});
    std::vector<uint8_t> ones = good;
    for (size_t i = good.size() * 3 / 4; i + 2 < good.size(); ++i)
        ones[i] = i % 2 ? 0xFF : 0x00;
    cases.push_back({"ones", ones, kBudget, true});
    cases.push_back({"budget", good, 64000, false});
    for (const char* options : {"-progressive", "-restart 1"}) {
        const std::string other = jpegfix::MakeJpeg("parother", 1203, 301, 3, options);
        ASSERT_FALSE(other.empty());
        cases.push_back({options, jpegfix::ReadFile(other), kBudget, false});
    }
    for (const Case& c : cases) {
        for (uint32_t band : {1u, 16u, 400u}) {
            const ImageFormat rgb(ColorSpaceRGB, 8);
            Rows one = Decode(c.bytes, false, rgb, 0, 0, 1203, band, c.budget);
            Rows several = Decode(c.bytes, true, rgb, 0, 0, 1203, band, c.budget);
            EXPECT_EQ(several.threads >= 2, c.threads) << c.name;
            EXPECT_EQ(several.status, one.status) << c.name << " band " << band;
            EXPECT_TRUE(several.pixels == one.pixels) << c.name << " band " << band << ": " << several.pixels.size()
                                                      << " bytes against " << one.pixels.size();
        }
    }
}

// Stopping midway joins the threads, whether the decoder finishes, starts again from the top
// or goes away; starting again gives the same rows.
TEST(JPEGParallelRows, StoppingMidwayAndStartingAgain)
{
    if (!SeveralCores())
        GTEST_SKIP() << "one core: rows stay on one thread";
    const std::string jpg = jpegfix::MakeJpeg("parstop", 1203, 301, 3, "-quality 90");
    ASSERT_FALSE(jpg.empty());
    const std::vector<uint8_t> file = jpegfix::ReadFile(jpg);
    const ImageFormat rgb(ColorSpaceRGB, 8);
    const Rows whole = Decode(file, false, rgb, 0, 0, 1203, 301);
    ASSERT_EQ(whole.status, StatusOk);
    const size_t stride = size_t(rgb.rowStride(1203));
    for (uint32_t stopAt : {0u, 1u, 40u, 300u}) {
        for (int how = 0; how < 3; ++how) {
            JPEGDecoder d(BytesStream(file));
            ASSERT_EQ(d.init(), StatusOk);
            ASSERT_EQ(d.setDestImageFormat(rgb), StatusOk);
            d.setBufferMaxSize(kBudget);
            d.setRowsOnSeveralThreads(true);
            ASSERT_EQ(d.startReadScanlines(), StatusOk);
            std::vector<uint8_t> rows(stride * 301);
            uint32_t done = 0;
            ASSERT_EQ(d.readScanlines(rows.data(), stopAt, 0, 1203, done), StatusOk);
            EXPECT_EQ(0, std::memcmp(rows.data(), whole.pixels.data(), stride * done));
            if (how == 0) {
                d.finish();
            } else if (how == 1) {
                // From the top again, all the rows.
                ASSERT_EQ(d.startReadScanlines(), StatusOk);
                ASSERT_EQ(d.readScanlines(rows.data(), 301, 0, 1203, done), StatusOk);
                ASSERT_EQ(done, 301u);
                EXPECT_TRUE(rows == whole.pixels) << "stopped at " << stopAt;
            }
            // how == 2: the decoder goes away with its threads midway.
        }
    }
}
