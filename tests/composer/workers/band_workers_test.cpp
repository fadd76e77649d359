// The band worker pool: hand-over in band order whatever order the work ends in, a failed band
// stops the hand-over, work that throws fails its band; and whole jobs of the raster languages
// on several workers give the bytes and statuses of the same jobs on one thread (upright and
// turned pictures, several pages, a cancel between bands, a band that cannot be converted).
#include "composer/base/BandWorkers.h"

#include "../qvx/QVXJobs.h"
#include "composer/pcl3gui/PCL3GUIComposer.h"
#include "composer/pclxl/PCL6Composer.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace TervanePDLComposer;
using TervanePDLComposer::PDLComposer::BandWorkers;
using Common::Util::NPX_String;
using PageData::DocumentSet;
using Common::Types::NPX_SIZE;
using namespace PrintOptionAttribute;
using PDLComposer::PCL3GUIComposer::PCL3GUIComposer;
using PDLComposer::QVXComposer::QVXComposer;
using PDLComposer::PCL6Composer::PCL6Composer;

namespace {

// Spins for a while that depends on the band, so that work ends out of order.
unsigned Spin(unsigned band)
{
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < ((band * 7919u) % 13u) * 20000u; ++i)
        sink = sink + i;
    return sink;
}

TEST(BandWorkers, HandsBandsOverInOrder)
{
    for (unsigned count : {1u, 2u, 5u, 8u}) {
        BandWorkers workers(count);
        EXPECT_EQ(count, workers.count());
        std::vector<int> results(40, -1);
        std::vector<int> order;
        for (int band = 0; band < 40; ++band) {
            ASSERT_TRUE(workers.push(
                [&results, band](unsigned worker) {
                    Spin(unsigned(band));
                    results[size_t(band)] = band * 3 + int(worker) * 0;
                    return true;
                },
                [&results, &order, band](bool worked) {
                    EXPECT_TRUE(worked);
                    EXPECT_EQ(band * 3, results[size_t(band)]);
                    order.push_back(band);
                    return true;
                }));
            EXPECT_LE(int(band + 1) - int(order.size()), int(workers.depth()));
        }
        EXPECT_TRUE(workers.drain());
        ASSERT_EQ(40u, order.size()) << count;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(i, order[size_t(i)]) << count;
    }
}

// Bands in flight hold at most the byte limit together; a band larger than the limit goes alone.
TEST(BandWorkers, BytesInFlightStayInsideTheLimit)
{
    BandWorkers workers(8, 1000);
    size_t pushed = 0, handed = 0, held = 0, most = 0;
    const size_t sizes[] = {300, 300, 300, 300, 1500, 200, 700, 100, 100, 999, 1, 400};
    for (size_t bytes : sizes) {
        ASSERT_TRUE(workers.push([](unsigned) { return true; },
                                 [&handed, &held, bytes](bool) {
                                     ++handed;
                                     held -= bytes;
                                     return true;
                                 },
                                 bytes));
        ++pushed;
        held += bytes;
        if (pushed - handed > 1)
            most = std::max(most, held);
    }
    EXPECT_TRUE(workers.drain());
    EXPECT_EQ(pushed, handed);
    EXPECT_LE(most, 1000u);
    EXPECT_GT(most, 0u);
}

TEST(BandWorkers, CountIsTheCoresAtMostEight)
{
    BandWorkers::SetCountForTesting(0);
    const unsigned n = BandWorkers::DefaultCount();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, BandWorkers::kMaxThreads);
    BandWorkers::SetCountForTesting(50);
    EXPECT_EQ(BandWorkers::kMaxThreads, BandWorkers::DefaultCount());
    BandWorkers::SetCountForTesting(0);
    EXPECT_EQ(8u, BandWorkers(100).count());
    EXPECT_EQ(1u, BandWorkers(0).count());
}

// A band whose work fails (or throws) is handed over as failed; once its hand-over refuses,
// no later band is handed over and nothing more is queued.
TEST(BandWorkers, FailedBandStopsTheHandOver)
{
    for (bool throws : {false, true}) {
        for (unsigned count : {1u, 4u}) {
            BandWorkers workers(count);
            std::vector<int> handed;
            bool refused = false;
            int band = 0;
            for (; band < 30 && !refused; ++band) {
                refused = !workers.push(
                    [band, throws](unsigned) {
                        Spin(unsigned(band));
                        if (band == 9 && throws)
                            throw std::runtime_error("band");
                        return band != 9;
                    },
                    [&handed, band](bool worked) {
                        handed.push_back(band);
                        EXPECT_EQ(band != 9, worked);
                        return worked;
                    });
            }
            EXPECT_FALSE(workers.drain());
            EXPECT_TRUE(workers.failed());
            EXPECT_FALSE(workers.push([](unsigned) { return true; }, [](bool) {
                ADD_FAILURE() << "handed over after a failure";
                return true;
            }));
            ASSERT_EQ(10u, handed.size()) << count;
            EXPECT_EQ(9, handed.back());
        }
    }
}

// A band cut in parts is handed over once, in its place, when every part has run, as failed
// when one part failed; parts of bands dropped unhanded are not run after discard returns.
TEST(BandWorkers, BandOfPartsIsHandedOverOnceAfterEveryPart)
{
    for (unsigned count : {1u, 3u, 8u}) {
        BandWorkers workers(count);
        std::vector<std::vector<std::atomic<int>>> runs(12);
        std::vector<int> order;
        for (int band = 0; band < 12; ++band) {
            const size_t n = size_t(band % 5);  // 0 to 4 parts
            runs[size_t(band)] = std::vector<std::atomic<int>>(n);
            std::vector<BandWorkers::Work> parts;
            for (size_t p = 0; p < n; ++p)
                parts.push_back([&runs, band, p](unsigned) {
                    Spin(unsigned(band) + unsigned(p));
                    ++runs[size_t(band)][p];
                    return !(band == 7 && p == 1);
                });
            ASSERT_TRUE(workers.push(
                std::move(parts),
                [&runs, &order, band](bool worked) {
                    for (const auto& r : runs[size_t(band)])
                        EXPECT_EQ(1, r.load()) << band;
                    EXPECT_EQ(band != 7, worked) << band;
                    order.push_back(band);
                    return true;
                }))
                << band;
        }
        EXPECT_TRUE(workers.drain());
        ASSERT_EQ(12u, order.size()) << count;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(i, order[size_t(i)]) << count;
    }
    BandWorkers workers(2);
    std::atomic<int> started{0};
    for (int band = 0; band < 3; ++band) {
        std::vector<BandWorkers::Work> parts(6, [&started](unsigned) {
            ++started;
            Spin(5);
            return true;
        });
        ASSERT_TRUE(workers.push(std::move(parts), [](bool) {
            ADD_FAILURE() << "handed over after discard";
            return true;
        }));
    }
    workers.discard();
    const int done = started.load();
    EXPECT_TRUE(workers.drain());
    EXPECT_EQ(done, started.load());
}

// Only the oldest bands whose work is done are handed over, in order, without waiting: a band
// still at work holds back the finished ones behind it. A refused hand-over stops it as drain.
TEST(BandWorkers, HandOverDoneTakesTheFinishedBandsAtTheFront)
{
    BandWorkers workers(3);
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    std::vector<int> order;
    for (int band = 0; band < 3; ++band)
        ASSERT_TRUE(workers.push(
            [&, band](unsigned) {
                while (band == 0 && !release.load())
                    std::this_thread::yield();
                ++finished;
                return true;
            },
            [&order, band](bool) {
                order.push_back(band);
                return true;
            }));
    while (finished.load() < 2)
        std::this_thread::yield();
    EXPECT_TRUE(workers.handOverDone());
    EXPECT_TRUE(order.empty());
    release = true;
    while (order.size() < 3) {
        ASSERT_TRUE(workers.handOverDone());
        std::this_thread::yield();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    ASSERT_TRUE(workers.push([](unsigned) { return true; }, [](bool) { return false; }));
    while (workers.handOverDone())
        std::this_thread::yield();
    EXPECT_TRUE(workers.failed());
    EXPECT_FALSE(workers.push([](unsigned) { return true; }, [](bool) { return true; }));
}

// Drops the bands in flight without handing them over; their work has ended when it returns.
TEST(BandWorkers, DiscardWaitsForTheWorkAndHandsNothingOver)
{
    BandWorkers workers(4);
    std::atomic<int> worked{0};
    for (int band = 0; band < 6; ++band)
        ASSERT_TRUE(workers.push(
            [&worked, band](unsigned) {
                Spin(unsigned(band) + 3);
                ++worked;
                return true;
            },
            [](bool) {
                ADD_FAILURE() << "handed over after discard";
                return true;
            }));
    workers.discard();
    const int done = worked.load();
    EXPECT_TRUE(workers.drain());
    EXPECT_EQ(done, worked.load());
}

// --- Whole jobs: several workers against one -------------------------------------------------

struct Outcome {
    int result = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::string> statuses;
};

// How a job is disturbed: the running flag cleared, or a band made unconvertible (its rows
// said to be one byte wide), at a band of a sheet.
struct Disturbance {
    int cancelAtBand = -1;
    int badBand = -1;
    int cancelAbovePercent = -1;  // the host cancels at a progress status above it
    std::size_t acceptFlushes = std::size_t(-1);  // the output refuses every flush after these
    bool cancelOnRefusal = false;                 // and the host cancels with the refusal
};

constexpr NPX_SIZE kA6{1240, 1748};

// The composer of a language, disturbed at its calls-th band.
template <class Composer>
class Disturbed : public Composer {
public:
    using Composer::Composer;
    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override
    {
        ++calls;
        if (calls == disturbance.cancelAtBand)
            cancel->store(0);
        if (calls == disturbance.badBand)
            widthBytes = 1;
        return Composer::completedToMakeBandDataFB(band, buffer, width, height, widthBytes, hasImage);
    }
    Disturbance disturbance;
    std::atomic<int>* cancel = nullptr;
    int calls = 0;
};

template <class Composer>
Outcome Run(unsigned workers, PrintOptionSet options, const DocumentSet& documents, const Disturbance& d)
{
    BandWorkers::SetCountForTesting(workers);
    std::atomic<int> running{1};
    TpcTest::FlakyStream<> stream(d.acceptFlushes, d.cancelOnRefusal ? &running : nullptr);
    TpcTest::CancellingMonitor monitor(running, d.cancelAbovePercent >= 0, d.cancelAbovePercent);
    Outcome out;
    {
        Disturbed<Composer> composer(options, stream, running, monitor);
        composer.disturbance = d;
        composer.cancel = &running;
        out.result = composer.generate(documents);
    }
    out.bytes = stream.bytes;
    out.statuses = monitor.statuses;
    return out;
}

// PCL XL reads its bands itself: no frame-buffer band to disturb.
class PlainPcl6 : public PCL6Composer {
public:
    using PCL6Composer::PCL6Composer;
    Disturbance disturbance;
    std::atomic<int>* cancel = nullptr;
};
template <>
class Disturbed<PCL6Composer> : public PlainPcl6 {
public:
    using PlainPcl6::PlainPcl6;
};

// The job on one worker, then on 2, 4 and 8: the same result, bytes and statuses.
template <class Composer>
void ExpectSameOnEveryCount(const PrintOptionSet& options, const DocumentSet& documents, const Disturbance& d,
                            int result)
{
    const Outcome one = Run<Composer>(1, options, documents, d);
    EXPECT_EQ(result, one.result);
    EXPECT_GT(one.bytes.size(), 1000u);
    for (unsigned workers : {2u, 4u, 8u}) {
        const Outcome many = Run<Composer>(workers, options, documents, d);
        EXPECT_EQ(one.result, many.result) << workers;
        EXPECT_TRUE(one.bytes == many.bytes) << workers << " workers: " << many.bytes.size() << " bytes, "
                                             << one.bytes.size() << " on one";
        EXPECT_EQ(one.statuses, many.statuses) << workers;
    }
}

// A width x height JPEG of colour ramps and noise-like texture (made with cjpeg); "" on failure.
std::string MakeLargeJpeg(const std::string& dir, int width, int height)
{
    const std::string ppm = dir + "/large.ppm", jpeg = dir + "/large.jpg";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.put(char(x * 255 / width)).put(char((y * 255 / height) ^ ((x * y) & 15))).put(char((x + 3 * y) & 255));
    }
    return std::system(("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'").c_str()) == 0 ? jpeg : std::string();
}

class WorkerJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<qvx_job_test::JobFolder>();
        ASSERT_FALSE(s_folder->jpeg.empty());
        s_large = MakeLargeJpeg(s_folder->dir(), 1200, 1700);
        ASSERT_FALSE(s_large.empty());
        // The first part of the picture only, as a PNG: its decoding fails midway.
        const std::string png = s_folder->dir() + "/large.png";
        ASSERT_EQ(0, std::system(("convert '" + s_folder->dir() + "/large.ppm' '" + png + "'").c_str()));
        std::ifstream in(png, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        s_cut = s_folder->dir() + "/cut.png";
        std::ofstream(s_cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() * 6 / 10));
    }
    static void TearDownTestSuite()
    {
        s_folder.reset();
        BandWorkers::SetCountForTesting(0);
    }
    static DocumentSet Pictures(int pages, PageData::ImageData::Enum_ImageRotateMode rotate,
                                const std::string& file = std::string())
    {
        DocumentSet documents;
        for (int i = 0; i < pages; ++i) {
            PageData::Page page;
            page.Add(PageData::FileImageData(NPX_String((file.empty() ? s_folder->jpeg : file).c_str()), rotate));
            documents.Add(page);
        }
        return documents;
    }
    static inline std::unique_ptr<qvx_job_test::JobFolder> s_folder;
    static inline std::string s_large;
    static inline std::string s_cut;
};

TEST_F(WorkerJobs, QvxOnSeveralWorkersIsTheJobOnOne)
{
    struct Case {
        const char* what;
        int version, compression, colour, bits, dpi;
        int pages;
        PageData::ImageData::Enum_ImageRotateMode rotate;
        Disturbance disturbance;
        int result;
        bool cut = false;  // the large picture, cut short: its decoding fails midway
    };
    const auto up = PageData::ImageData::ROTATE_0;
    const auto turned = PageData::ImageData::ROTATE_90;
    const Case cases[] = {
        {"colour v3 JBIG, two pages", 3, 3, 1, 1, 600, 2, up, {}, 1},
        {"colour v3, turned", 3, 3, 1, 1, 600, 1, turned, {}, 1},
        {"mono 2 bits v1", 1, 1, 0, 2, 600, 2, up, {}, 1},
        {"colour v2 page-long JBIG", 2, 2, 1, 1, 600, 2, turned, {}, 1},
        {"colour 300 dpi", 3, 3, 1, 1, 300, 1, up, {}, 1},
        {"cancel in the second page", 3, 3, 1, 1, 600, 2, up, {40, -1}, 0},
        {"unconvertible band", 3, 3, 1, 1, 600, 2, up, {-1, 20}, 0},
        // XOR-FBB bands are coded on other threads and written later, in order.
        {"XOR-FBB v1, two pages", 1, 1, 0, 1, 600, 2, up, {}, 1},
        {"XOR-FBB v3 2 bits, turned", 3, 1, 1, 2, 600, 1, turned, {}, 1},
        {"XOR-FBB 300 dpi", 2, 1, 0, 1, 300, 2, up, {}, 1},
        {"XOR-FBB, cancel in the second page", 1, 1, 0, 1, 600, 2, up, {40, -1}, 0},
        {"XOR-FBB, cancel at a progress status", 1, 1, 0, 1, 600, 2, up, {-1, -1, 50}, 0},
        {"XOR-FBB, cancel at the sheet's last progress", 1, 1, 0, 1, 600, 2, up, {-1, -1, 95}, 0},
        {"XOR-FBB, unconvertible band", 3, 1, 0, 1, 600, 2, up, {-1, 20}, 0},
        {"XOR-FBB, output refused midway", 1, 1, 0, 1, 600, 2, up, {-1, -1, -1, 3}, 0},
        {"XOR-FBB, output refused with a cancel", 3, 1, 0, 1, 600, 2, up, {-1, -1, -1, 5, true}, 0},
        {"XOR-FBB, picture cut short", 1, 1, 0, 1, 600, 1, up, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvx_job_test::JobSettings s;
        s.cts = s_folder->cts;
        s.version = c.version;
        s.compression = c.compression;
        s.colour = c.colour;
        s.bits = c.bits;
        s.dpi = c.dpi;
        PrintOptionSet options;
        qvx_job_test::AddOptions(options, s, kA6);
        ExpectSameOnEveryCount<QVXComposer>(options, Pictures(c.pages, c.rotate, c.cut ? s_cut : std::string()),
                                            c.disturbance, c.result);
    }
}

TEST_F(WorkerJobs, Pcl3guiOnSeveralWorkersIsTheJobOnOne)
{
    struct Case {
        const char* what;
        int colour, dpi, pages;
        PageData::ImageData::Enum_ImageRotateMode rotate;
        Disturbance disturbance;
        int result;
    };
    const Case cases[] = {
        {"colour 600 dpi, two pages", 1, 600, 2, PageData::ImageData::ROTATE_0, {}, 1},
        {"colour 300 dpi, turned", 1, 300, 2, PageData::ImageData::ROTATE_90, {}, 1},
        {"mono 600 dpi", 0, 600, 1, PageData::ImageData::ROTATE_0, {}, 1},
        {"cancel in the second page", 1, 600, 2, PageData::ImageData::ROTATE_0, {20, -1}, 0},
        {"band the encoder cannot take", 1, 600, 2, PageData::ImageData::ROTATE_0, {-1, 18}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_PCL3GUI));
        options.Add(Chromaticity(c.colour));
        options.Add(Media(70, 1, kA6, Common::Types::NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(Resolution(unsigned(c.dpi), unsigned(c.dpi), Resolution::BITS_PER_PIXEL_1));
        ExpectSameOnEveryCount<PCL3GUIComposer>(options, Pictures(c.pages, c.rotate), c.disturbance, c.result);
    }
}

TEST_F(WorkerJobs, PclxlOnSeveralWorkersIsTheJobOnOne)
{
    struct Case {
        const char* what;
        int compression, colour, pages;
        PageData::ImageData::Enum_ImageRotateMode rotate;
        bool cut;
        Disturbance disturbance;
        int result;
    };
    const auto up = PageData::ImageData::ROTATE_0;
    const auto turned = PageData::ImageData::ROTATE_90;
    const Case cases[] = {
        {"delta row colour, two pages", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 1, 2, up, false, {}, 1},
        {"delta row mono, turned", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 0, 1, turned, false, {}, 1},
        {"run length colour", PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 1, 1, turned, false, {}, 1},
        {"banded JPEG", PCL6TypeInfo::COMPRESSION_BANDED_JPEG, 1, 2, up, false, {}, 1},
        {"picture cut short", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 1, 1, up, true, {}, 0},
        {"cancel in the second page", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 1, 2, up, false, {-1, -1, 60}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintOptionSet options;
        options.Add(PDLType(PDLType::PDL_PCL6, PCL6TypeInfo(c.compression)));
        options.Add(Chromaticity(c.colour));
        options.Add(Media(9, 1, NPX_SIZE{2480, 3507}, Common::Types::NPX_MARGIN{50, 50, 50, 50}, 0));
        options.Add(Resolution(600, 600, Resolution::BITS_PER_PIXEL_1));
        ExpectSameOnEveryCount<PCL6Composer>(options, Pictures(c.pages, c.rotate, c.cut ? s_cut : s_large),
                                             c.disturbance, c.result);
    }
}

} // namespace
