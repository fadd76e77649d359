#include "imglib/jpeg/JPEGDecoder.h"

#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JPEGGlue.h"
#include "imglib/jpeg/JpegCompleteness.h"
#include "imglib/jpeg/JpegFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <jerror.h>

using namespace ZephImgLib;
using jpegfix::Pnm;

namespace {

SharedPtr<IOStream> FileStream(const std::string& path, bool seekable = true)
{
    return SharedPtr<IOStream>(SharedPtr<FileIOStream>(new FileIOStream(path, FileIOStream::ModeRead, seekable)));
}

SharedPtr<IOStream> BytesStream(const std::vector<uint8_t>& bytes)
{
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(bytes.data(), bytes.size(), true)));
}

SharedPtr<IOStream> Scratch()
{
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true)));
}

// Decodes every row in the given colour space; status of the first failing step.
Status DecodeAll(JPEGDecoder& d, ColorSpace space, Pnm& out, const SharedPtr<IOStream>& scratch = Scratch(),
                 uint32_t budget = 64000)
{
    Status s = d.init();
    if (s != StatusOk)
        return s;
    if ((s = d.setDestImageFormat(ImageFormat(space, 8))) != StatusOk)
        return s;
    if (d.isInterlaced() && scratch && (s = d.setInterleavedTmpStream(scratch)) != StatusOk)
        return s;
    d.setBufferMaxSize(budget);
    if ((s = d.startReadScanlines()) != StatusOk)
        return s;
    const ImageInfo& info = d.getDestImageInfo();
    out.width = info.width;
    out.height = info.height;
    out.channels = info.format.channels();
    out.pixels.assign(size_t(info.width) * info.height * out.channels, 0);
    uint32_t rows = 0;
    // Odd band sizes so the decoder's own band logic is exercised.
    while (rows < info.height) {
        uint32_t done = 0;
        s = d.readScanlines(out.pixels.data() + size_t(rows) * info.width * out.channels, 5, 0, info.width, done);
        if (s != StatusOk)
            return s;
        if (done == 0)
            break;
        rows += done;
    }
    return rows == info.height ? StatusOk : StatusUnknownError;
}

} // namespace

TEST(JPEGDecoder, MatchesDjpegBitForBit)
{
    struct Case { const char* name; uint32_t w, h, channels; const char* options; ColorSpace out; bool interlaced; };
    const Case cases[] = {
        {"baseline", 61, 47, 3, "-quality 85", ColorSpaceRGB, false},
        {"baseline444", 40, 33, 3, "-sample 1x1", ColorSpaceRGB, false},
        {"progressive", 77, 52, 3, "-progressive", ColorSpaceRGB, true},
        {"restart", 64, 64, 3, "-restart 1B", ColorSpaceRGB, false},
        {"gray", 50, 21, 1, "", ColorSpaceGray, false},
        {"grayprog", 50, 70, 1, "-progressive", ColorSpaceGray, true},
        {"rgbasgray", 45, 30, 3, "", ColorSpaceGray, false},
        {"baselinebgr", 61, 47, 3, "-quality 85", ColorSpaceBGR, false},
        {"progressivebgr", 77, 52, 3, "-progressive", ColorSpaceBGR, true},
        {"graybgr", 50, 21, 1, "", ColorSpaceBGR, false},
    };
    for (const Case& c : cases) {
        const std::string jpg = jpegfix::MakeJpeg(c.name, c.w, c.h, c.channels, c.options);
        ASSERT_FALSE(jpg.empty()) << c.name;
        Pnm want = jpegfix::Djpeg(jpg, c.channels == 3 && c.out == ColorSpaceGray);
        ASSERT_EQ(want.width, c.w) << c.name;
        if (c.out == ColorSpaceBGR) {
            // djpeg's samples in blue, green, red order.
            std::vector<uint8_t> bgr;
            for (size_t i = 0; i < want.pixels.size(); i += want.channels)
                for (int k = 2; k >= 0; --k)
                    bgr.push_back(want.pixels[i + (want.channels == 3 ? size_t(k) : 0)]);
            want.pixels = bgr;
            want.channels = 3;
        }
        JPEGDecoder d(FileStream(jpg));
        Pnm got;
        ASSERT_EQ(DecodeAll(d, c.out, got), StatusOk) << c.name;
        EXPECT_EQ(d.isInterlaced(), c.interlaced) << c.name;
        EXPECT_EQ(d.getMimeType(), "image/jpeg");
        EXPECT_EQ(got.channels, want.channels) << c.name;
        EXPECT_TRUE(got.pixels == want.pixels) << c.name;
    }
}

TEST(JPEGDecoder, ColumnWindowAndOtherOutputFormats)
{
    const std::string jpg = jpegfix::MakeJpeg("window", 30, 12, 3, "");
    const Pnm want = jpegfix::Djpeg(jpg);
    JPEGDecoder d(FileStream(jpg));
    ASSERT_EQ(d.init(), StatusOk);
    ASSERT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceBGRA, 8, 4)), StatusOk);
    ASSERT_EQ(d.startReadScanlines(), StatusOk);
    // Window x 7, width 5: BGRA rows of 20 bytes, alpha added as 0.
    std::vector<uint8_t> rows(12 * 20);
    uint32_t done = 0;
    ASSERT_EQ(d.readScanlines(rows.data(), 100, 7, 5, done), StatusOk);
    ASSERT_EQ(done, 12u);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const uint8_t* rgb = &want.pixels[(y * 30 + 7 + x) * 3];
            const uint8_t* bgra = &rows[y * 20 + x * 4];
            ASSERT_EQ(bgra[0], rgb[2]);
            ASSERT_EQ(bgra[1], rgb[1]);
            ASSERT_EQ(bgra[2], rgb[0]);
        }
    EXPECT_EQ(d.readScanlines(rows.data(), 1, 0, 5, done), StatusOk);
    EXPECT_EQ(done, 0u);
}

// The scans of a file: where each one's entropy data starts and ends (the next marker).
struct Scan { size_t dataStart, dataEnd; };
std::vector<Scan> Scans(const std::vector<uint8_t>& bytes)
{
    std::vector<Scan> scans;
    size_t i = 2;
    while (i + 3 < bytes.size() && bytes[i] == 0xFF && bytes[i + 1] != 0xD9) {
        const size_t next = i + 2 + ((size_t(bytes[i + 2]) << 8) | bytes[i + 3]);
        if (bytes[i + 1] != 0xDA) {
            i = next;
            continue;
        }
        size_t j = next;
        while (j + 1 < bytes.size() && !(bytes[j] == 0xFF && bytes[j + 1] != 0 && (bytes[j + 1] < 0xD0 || bytes[j + 1] > 0xD7)))
            ++j;
        scans.push_back({next, j});
        i = j;
    }
    return scans;
}

// A file is cut inside a scan's data (its data ends before the last row: the decode fails
// with an I/O error and a log line) or after a whole scan (or just before its end marker:
// the rows come out as djpeg gives them).
TEST(JPEGDecoder, FilesCutInsideAScanFailAndFilesCutAtABoundaryDecode)
{
    for (const char* options : {"", "-progressive"}) {
        const std::vector<uint8_t> whole = jpegfix::ReadFile(jpegfix::MakeJpeg("whole", 80, 64, 3, options));
        const std::vector<Scan> scans = Scans(whole);
        ASSERT_FALSE(scans.empty());
        ASSERT_EQ(scans.back().dataEnd, whole.size() - 2) << "the end marker follows the last scan";
        struct Cut { size_t length; bool decodes; };
        std::vector<Cut> cuts;
        for (const Scan& scan : scans) {
            cuts.push_back({scan.dataStart + 1, false});
            cuts.push_back({(scan.dataStart + scan.dataEnd) / 2, false});
            cuts.push_back({scan.dataEnd - 1, false});
            cuts.push_back({scan.dataEnd, true});  // after the whole scan
        }
        for (const Cut& c : cuts) {
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.length));
            const std::string name = std::string(options) + " cut at " + std::to_string(c.length) + " of " +
                                     std::to_string(whole.size());
            testing::internal::CaptureStderr();
            ASSERT_TRUE(ZephImgLib::Init("", true));
            JPEGDecoder d(BytesStream(bytes));
            Pnm got;
            const Status s = DecodeAll(d, ColorSpaceRGB, got);
            ZephImgLib::Deinit();
            const std::string err = testing::internal::GetCapturedStderr();
            if (c.decodes) {
                const std::string cut = jpegfix::TempDir() + "/cut.jpg";
                jpegfix::WriteFile(cut, bytes);
                ASSERT_EQ(s, StatusOk) << name;
                EXPECT_TRUE(got.pixels == jpegfix::Djpeg(cut).pixels) << name;
            } else {
                EXPECT_EQ(s, StatusIOError) << name;
                EXPECT_NE(err.find("JPEG data ends before the last row of the image"), std::string::npos)
                    << name << ": " << err;
            }
        }
    }
}

// The completeness check of a file that is sent on undecoded says what decoding it would:
// an I/O error and the log line exactly when its data ends before the last row. Files that
// end with their end marker (after zero padding, or one added after a cut) are taken from
// their last bytes; the others are decoded.
TEST(JPEGCompleteness, AgreesWithTheDecoder)
{
    for (const char* options : {"", "-progressive", "-restart 1"}) {
        const std::vector<uint8_t> whole = jpegfix::ReadFile(jpegfix::MakeJpeg("checked", 80, 64, 3, options));
        const std::vector<Scan> scans = Scans(whole);
        ASSERT_FALSE(scans.empty());
        std::vector<std::vector<uint8_t>> files = {whole, std::vector<uint8_t>(whole.begin(), whole.end() - 2)};
        for (const Scan& scan : scans)
            for (size_t cut : {scan.dataStart + 1, (scan.dataStart + scan.dataEnd) / 2, scan.dataEnd})
                files.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        const Scan& last = scans.back();
        files.emplace_back(whole.begin(), whole.begin() + std::ptrdiff_t((last.dataStart + last.dataEnd) / 2));
        files.back().insert(files.back().end(), {0xFF, 0xD9});
        files.push_back(whole);
        files.back().insert(files.back().end(), 5000, 0);
        files.push_back(whole);
        files.back().insert(files.back().end(), {'t', 'r', 'a', 'i', 'l'});
        size_t ended = 0;
        for (const std::vector<uint8_t>& bytes : files) {
            const std::string name = std::string(options) + ", " + std::to_string(bytes.size()) + " of " +
                                     std::to_string(whole.size()) + " bytes";
            JPEGDecoder d(BytesStream(bytes));
            Pnm got;
            const Status decoded = DecodeAll(d, ColorSpaceRGB, got);
            testing::internal::CaptureStderr();
            ASSERT_TRUE(ZephImgLib::Init("", true));
            const Status checked = CheckJPEGDataComplete(BytesStream(bytes), Scratch(), 64000);
            ZephImgLib::Deinit();
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(decoded == StatusIOError ? StatusIOError : StatusOk, checked) << name;
            ended += checked == StatusIOError ? 1 : 0;
            EXPECT_EQ(checked == StatusIOError,
                      err.find("JPEG data ends before the last row of the image") != std::string::npos)
                << name << ": " << err;
        }
        // Every scan cut just after its start and in its middle.
        EXPECT_EQ(2 * scans.size(), ended) << options;
    }
}

TEST(JPEGDecoder, StreamsThatAreNotJpeg)
{
    struct Case { std::vector<uint8_t> bytes; Status want; };
    const Case cases[] = {
        {{}, StatusIOError},                                                        // empty input
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, StatusUnknownError},  // not a JPEG
        {{0xFF, 0xD8, 0xFF}, StatusUnknownError},                                   // ends in the header
    };
    for (const Case& c : cases) {
        JPEGDecoder d(BytesStream(c.bytes));
        EXPECT_EQ(d.init(), c.want) << c.bytes.size();
    }
}

TEST(JPEGDecoder, DensityBecomesDpi)
{
    EXPECT_EQ(JPEGDensityToDPI(1, 200), 200u);
    EXPECT_EQ(JPEGDensityToDPI(2, 300), 762u);
    EXPECT_EQ(JPEGDensityToDPI(0, 72), 0u);
    EXPECT_EQ(JPEGDensityToDPI(3, 72), 0u);

    // JFIF header: units at byte 13, X and Y density at 14 and 16 (big-endian).
    const std::string jpg = jpegfix::MakeJpeg("density", 16, 16, 3, "");
    ASSERT_FALSE(jpg.empty()) << "cjpeg could not make the picture";
    std::vector<uint8_t> bytes = jpegfix::ReadFile(jpg);
    ASSERT_GE(bytes.size(), 18u);
    ASSERT_EQ(std::memcmp(&bytes[6], "JFIF", 4), 0);
    bytes[13] = 2;
    bytes[14] = 0x01; bytes[15] = 0x2C;  // 300
    bytes[16] = 0x00; bytes[17] = 0x64;  // 100
    JPEGDecoder d(BytesStream(bytes));
    ASSERT_EQ(d.init(), StatusOk);
    EXPECT_EQ(d.getSourceImageInfo().xResolution, 762u);
    EXPECT_EQ(d.getSourceImageInfo().yResolution, 254u);
}

TEST(JPEGDecoder, OutputFormatsThatCannotBeServed)
{
    const std::string jpg = jpegfix::MakeJpeg("formats", 16, 16, 3, "");
    {
        JPEGDecoder d(FileStream(jpg));
        ASSERT_EQ(d.init(), StatusOk);
        EXPECT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceIndexed, 8)), StatusNotSupported);
        EXPECT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceBW, 1)), StatusOk);
        EXPECT_EQ(d.startReadScanlines(), StatusUnknownError);
    }
    // CMYK is asked for as RGB, which this JPEG library cannot convert: start fails with 1.
    const std::string cmyk = jpegfix::TempDir() + "/cmyk.jpg";
    ASSERT_TRUE(jpegfix::Run("convert -size 16x16 xc:orange -colorspace CMYK '" + cmyk + "'"));
    JPEGDecoder d(FileStream(cmyk));
    ASSERT_EQ(d.init(), StatusOk);
    EXPECT_EQ(d.getSourceImageInfo().format.colorSpace, ColorSpaceRGB);
    EXPECT_EQ(d.startReadScanlines(), StatusUnknownError);
}

TEST(JPEGDecoder, ResetStartsAgainAtTheTop)
{
    for (const char* options : {"", "-progressive"}) {
        const std::string jpg = jpegfix::MakeJpeg("reset", 24, 40, 3, options);
        const Pnm want = jpegfix::Djpeg(jpg);
        JPEGDecoder d(FileStream(jpg));
        ASSERT_EQ(d.init(), StatusOk);
        if (d.isInterlaced()) {
            ASSERT_EQ(d.setInterleavedTmpStream(Scratch()), StatusOk);
        }
        ASSERT_EQ(d.startReadScanlines(), StatusOk);
        std::vector<uint8_t> row(24 * 3);
        uint32_t done = 0;
        ASSERT_EQ(d.passScanlines(17, done), StatusOk);
        ASSERT_EQ(done, 17u);
        ASSERT_EQ(d.startReadScanlines(), StatusOk);
        ASSERT_EQ(d.readScanlines(row.data(), 1, 0, 24, done), StatusOk);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), want.pixels.begin())) << options;
    }
    // A baseline decoder cannot go back on a stream that does not seek.
    const std::string jpg = jpegfix::MakeJpeg("noseek", 16, 16, 3, "");
    JPEGDecoder d(FileStream(jpg, false));
    ASSERT_EQ(d.init(), StatusOk);
    ASSERT_EQ(d.startReadScanlines(), StatusOk);
    EXPECT_EQ(d.startReadScanlines(), StatusNotSupported);
}

TEST(JPEGDecoder, ProgressiveNeedsScratchStream)
{
    const std::string jpg = jpegfix::MakeJpeg("noscratch", 32, 32, 3, "-progressive");
    JPEGDecoder d(FileStream(jpg));
    ASSERT_EQ(d.init(), StatusOk);
    EXPECT_TRUE(d.isInterlaced());
    EXPECT_FALSE(d.canReadScanlines());
    EXPECT_EQ(d.startReadScanlines(), StatusLibraryMisuse);
}

TEST(JPEGDecoder, ProgressiveWithTinyBudgetPagesThroughScratch)
{
    const std::string jpg = jpegfix::MakeJpeg("tiny", 300, 200, 3, "-progressive");
    const Pnm want = jpegfix::Djpeg(jpg);
    struct Case { uint32_t budget; bool paged; };
    for (const Case c : {Case{1, true}, Case{64000, true}, Case{0, false}}) {
        SharedPtr<MemoryIOStream> scratch(new MemoryIOStream(true, true, true));
        JPEGDecoder d(FileStream(jpg));
        Pnm got;
        ASSERT_EQ(DecodeAll(d, ColorSpaceRGB, got, SharedPtr<IOStream>(scratch), c.budget), StatusOk) << c.budget;
        EXPECT_TRUE(got.pixels == want.pixels) << c.budget;
        uint64_t size = 0;
        ASSERT_TRUE(scratch->size(size));
        // The coefficients of this image take about 180 kB: they page out below that.
        EXPECT_EQ(size > 0, c.paged) << c.budget;
        EXPECT_EQ(d.getBackingStoreBytesWritten() > 0, c.paged) << c.budget;
    }
}

TEST(JPEGDecoder, EndlessScansAreStopped)
{
    // A progressive file whose last (refinement) scan is repeated hundreds of times.
    std::vector<uint8_t> bytes = jpegfix::ReadFile(jpegfix::MakeJpeg("scans", 32, 32, 1, "-progressive"));
    size_t lastSos = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            lastSos = i;
    ASSERT_GT(lastSos, 0u);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    const std::vector<uint8_t> scan(bytes.begin() + std::ptrdiff_t(lastSos), bytes.end() - 2);
    std::vector<uint8_t> evil(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < 2 * kJPEGMaxScans; ++i)
        evil.insert(evil.end(), scan.begin(), scan.end());
    evil.push_back(0xFF);
    evil.push_back(0xD9);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ZephImgLib::Init("", true));
    JPEGDecoder d(BytesStream(evil));
    Pnm got;
    EXPECT_EQ(DecodeAll(d, ColorSpaceGray, got), StatusNotSupported);
    ZephImgLib::Deinit();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Too many scans: scan " + std::to_string(kJPEGMaxScans + 1) + " over the limit " +
                       std::to_string(kJPEGMaxScans) + ", giving up"),
              std::string::npos)
        << log;
}

TEST(JPEGDecoder, ScratchBeyondOneGibibyteIsRefused)
{
    // A 4:4:4 progressive header claiming 16384 x 16384: 1.5 GiB of coefficients.
    std::vector<uint8_t> bytes = jpegfix::ReadFile(jpegfix::MakeJpeg("huge", 16, 16, 3, "-progressive -sample 1x1"));
    size_t sof = 0;
    for (size_t i = 0; i + 1 < bytes.size() && !sof; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC2)
            sof = i;
    ASSERT_GT(sof, 0u);
    bytes[sof + 5] = 0x40; bytes[sof + 6] = 0x00;  // height 16384
    bytes[sof + 7] = 0x40; bytes[sof + 8] = 0x00;  // width 16384
    // Beyond 1 GiB even in a file (the third 512 MiB plane); beyond 32 MiB in memory (the first).
    const std::string file = jpegfix::TempDir() + "/huge.scratch";
    struct Case { SharedPtr<IOStream> scratch; const char* message; };
    const Case cases[] = {
        {SharedPtr<IOStream>(SharedPtr<FileIOStream>(new FileIOStream(file, FileIOStream::ModeReadWrite, true))),
         "Failed to create temporary file (scratch of 1610612736 bytes over the limit 1073741824)"},
        {Scratch(), "Failed to create temporary file (scratch in memory of 536870912 bytes over the limit 33554432)"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(ZephImgLib::Init("", true));
        JPEGDecoder d(BytesStream(bytes));
        Pnm got;
        EXPECT_EQ(DecodeAll(d, ColorSpaceRGB, got, c.scratch), StatusNotSupported) << c.message;
        ZephImgLib::Deinit();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        uint64_t size = 1;
        ASSERT_TRUE(c.scratch->size(size));
        EXPECT_EQ(size, 0u) << "refused before any coefficient is paged";
    }
    std::remove(file.c_str());
}

TEST(JPEGDecoder, ProgressiveCoefficientsInMemoryAreCapped)
{
    // 4:2:0 at 4096 x 4096: 48 MiB of coefficients, beyond what a memory scratch may hold;
    // 2048 x 2048 (12 MiB) pages into it.
    const std::vector<uint8_t> small = jpegfix::ReadFile(jpegfix::MakeJpeg("claim", 16, 16, 3, "-progressive"));
    size_t sof = 0;
    for (size_t i = 0; i + 1 < small.size() && !sof; ++i)
        if (small[i] == 0xFF && small[i + 1] == 0xC2)
            sof = i;
    ASSERT_GT(sof, 0u);
    for (const auto& [side, want] : {std::pair<int, Status>{4096, StatusNotSupported}, {2048, StatusOk}}) {
        std::vector<uint8_t> bytes = small;
        bytes[sof + 5] = uint8_t(side >> 8); bytes[sof + 6] = uint8_t(side);
        bytes[sof + 7] = uint8_t(side >> 8); bytes[sof + 8] = uint8_t(side);
        JPEGDecoder d(BytesStream(bytes));
        ASSERT_EQ(d.init(), StatusOk);
        ASSERT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceRGB, 8)), StatusOk);
        ASSERT_EQ(d.setInterleavedTmpStream(Scratch()), StatusOk);
        d.setBufferMaxSize(64000);
        // The claimed rows are not in the file: each scan runs into the next one's marker.
        EXPECT_EQ(d.startReadScanlines(), want) << side;
    }
}

TEST(JPEGGlue, MemoryAvailableNeverWraps)
{
    JPEGMemoryLayer layer;
    EXPECT_EQ(JPEGMemAvailable(layer, 10, 5000, 1u << 20), 5000u);  // no limit: everything fits
    layer.limit = 64000;
    EXPECT_EQ(JPEGMemAvailable(layer, 10, 5000, 1000), 63000u);
    EXPECT_EQ(JPEGMemAvailable(layer, 10, 5000, 64000), 0u);
    EXPECT_EQ(JPEGMemAvailable(layer, 10, 5000, 300000), 0u);
    EXPECT_EQ(TranslateJPEGError(JERR_INPUT_EMPTY), StatusIOError);
    EXPECT_EQ(TranslateJPEGError(JERR_TFILE_WRITE), StatusIOError);
    EXPECT_EQ(TranslateJPEGError(JERR_NOT_COMPILED), StatusUnknownError);
}

// A decoder told which columns will be read decodes only those, and they are the whole-width
// decode's columns exactly: at either edge, in the middle, one pixel wide, for every chroma
// subsampling and for gray output; after a restart the new window applies. Baseline files
// decode strips cut from them; a file with restart markers is cropped by the library.
TEST(JPEGDecoder, ColumnWindowDecodesOnlyItsColumnsWithWholeWidthBytes)
{
    struct Sampling { const char* name; uint32_t channels; const char* options; bool strips; uint32_t height; };
    const Sampling samplings[] = {
        {"crop420", 3, "-quality 90", true, 37},
        {"crop422", 3, "-quality 90 -sample 2x1", true, 37},
        {"crop444", 3, "-quality 90 -sample 1x1", true, 37},
        {"crop411", 3, "-quality 90 -sample 4x1", true, 37},
        {"cropgray", 1, "-quality 90", true, 37},
        {"cropopt", 3, "-quality 98 -optimize", true, 37},
        {"croprestart", 3, "-quality 90 -restart 2", false, 37},
        // Taller, with colour smoothed down across several MCU rows.
        {"croptall420", 3, "-quality 90", true, 128},
        {"croptall440", 3, "-quality 90 -sample 1x2", true, 160},
        {"croptallgray", 1, "-quality 90", true, 131},
    };
    struct Window { uint32_t x, width; };
    const Window windows[] = {{0, 1}, {0, 40}, {17, 33}, {100, 1}, {130, 70}, {251, 31}, {310, 93}, {402, 1}, {1, 401}};
    for (const Sampling& s : samplings) {
        const std::string jpg = jpegfix::MakeJpeg(s.name, 403, s.height, s.channels, s.options);
        ASSERT_FALSE(jpg.empty());
        for (ColorSpace space : {ColorSpaceRGB, ColorSpaceGray, ColorSpaceBGR}) {
            JPEGDecoder whole(FileStream(jpg));
            Pnm all;
            ASSERT_EQ(DecodeAll(whole, space, all), StatusOk);
            JPEGDecoder d(FileStream(jpg));
            ASSERT_EQ(d.init(), StatusOk);
            ASSERT_EQ(d.setDestImageFormat(ImageFormat(space, 8)), StatusOk);
            for (const Window& w : windows) {
                d.setColumnWindow(w.x, w.width);
                ASSERT_EQ(d.startReadScanlines(), StatusOk);
                const uint32_t p = all.channels;
                std::vector<uint8_t> rows(size_t(w.width) * p * all.height);
                uint32_t done = 0;
                ASSERT_EQ(d.readScanlines(rows.data(), all.height, w.x, w.width, done), StatusOk);
                ASSERT_EQ(done, all.height);
                for (uint32_t y = 0; y < all.height; ++y)
                    ASSERT_EQ(0, std::memcmp(&rows[size_t(y) * w.width * p],
                                             &all.pixels[(size_t(y) * all.width + w.x) * p], size_t(w.width) * p))
                        << s.name << " space " << space << " window " << w.x << "+" << w.width << " row " << y;
            }
            EXPECT_EQ(d.getStripIndexBytes() > 0, s.strips) << s.name;
            // Columns outside the decoded window are refused, not made up.
            d.setColumnWindow(0, 8);
            ASSERT_EQ(d.startReadScanlines(), StatusOk);
            std::vector<uint8_t> row(size_t(all.width) * all.channels);
            uint32_t done = 0;
            EXPECT_EQ(d.readScanlines(row.data(), 1, 200, 40, done), StatusLibraryMisuse) << s.name;
        }
    }
}

// Rows of a column window decoded in parts on several threads are the rows of a whole decode
// on one thread, each handed on once: for every chroma subsampling (colour smoothed down across
// MCU rows included), optimized tables, the output formats the library decodes to itself,
// and row ranges that start and end inside MCU rows or at the image's edges. Afterwards the
// decoder still decodes the whole image from the top.
TEST(JPEGDecoder, WindowRowsOnSeveralThreadsAreTheRowsOfOneThread)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: windows are decoded on this thread only";
    struct Sampling { const char* name; uint32_t channels; const char* options; uint32_t height; };
    const Sampling samplings[] = {
        {"parts420", 3, "-quality 90", 300},
        {"parts422", 3, "-quality 90 -sample 2x1", 141},
        {"parts444", 3, "-quality 90 -sample 1x1", 141},
        {"parts411", 3, "-quality 90 -sample 4x1", 141},
        {"parts440", 3, "-quality 90 -sample 1x2", 300},
        {"partsopt", 3, "-quality 98 -optimize", 300},
        {"partsgray", 1, "-quality 90", 131},
    };
    struct Window { uint32_t x, width; };
    const Window windows[] = {{0, 40}, {17, 33}, {100, 1}, {130, 70}, {310, 93}, {402, 1}};
    for (const Sampling& s : samplings) {
        const std::string jpg = jpegfix::MakeJpeg(s.name, 403, s.height, s.channels, s.options);
        ASSERT_FALSE(jpg.empty());
        const uint32_t h = s.height;
        struct Rows { uint32_t first, count; };
        const Rows ranges[] = {{0, h}, {0, 1}, {h - 1, 1}, {5, 70}, {17, 100}, {33, h - 33}};
        for (ColorSpace space : {ColorSpaceRGB, ColorSpaceBGR, ColorSpaceGray}) {
            JPEGDecoder whole(FileStream(jpg));
            Pnm all;
            ASSERT_EQ(DecodeAll(whole, space, all), StatusOk);
            const uint32_t p = all.channels;
            JPEGDecoder d(FileStream(jpg));
            ASSERT_EQ(d.init(), StatusOk);
            ASSERT_EQ(d.setDestImageFormat(ImageFormat(space, 8)), StatusOk);
            d.setBufferMaxSize(1 << 20);
            for (const Window& w : windows) {
                for (const Rows& r : ranges) {
                    std::vector<uint8_t> rows(size_t(w.width) * p * r.count);
                    std::vector<std::atomic<int>> taken(r.count);
                    const Status st = d.readWindowInParts(
                        r.first, r.count, w.x, w.width, [&](const uint8_t* from, uint32_t first, uint32_t count) {
                            ASSERT_LE(uint64_t(first) + count, r.count);
                            std::memcpy(&rows[size_t(first) * w.width * p], from, size_t(count) * w.width * p);
                            for (uint32_t i = 0; i < count; ++i)
                                taken[first + i].fetch_add(1);
                        });
                    ASSERT_EQ(st, StatusOk) << s.name << " window " << w.x << "+" << w.width << " rows " << r.first;
                    for (uint32_t y = 0; y < r.count; ++y) {
                        ASSERT_EQ(taken[y].load(), 1) << s.name << " row " << r.first + y;
                        ASSERT_EQ(0, std::memcmp(&rows[size_t(y) * w.width * p],
                                                 &all.pixels[(size_t(r.first + y) * all.width + w.x) * p],
                                                 size_t(w.width) * p))
                            << s.name << " space " << space << " window " << w.x << "+" << w.width << " rows "
                            << r.first << "+" << r.count << " row " << r.first + y;
                    }
                }
            }
            EXPECT_GT(d.getStripIndexBytes(), 0u) << s.name;
            EXPECT_LE(d.getStripIndexBytes(), uint64_t(1) << 20) << s.name;
            ASSERT_EQ(d.startReadScanlines(), StatusOk);
            std::vector<uint8_t> again(all.pixels.size());
            uint32_t done = 0;
            ASSERT_EQ(d.readScanlines(again.data(), all.height, 0, all.width, done), StatusOk);
            EXPECT_EQ(done, all.height);
            EXPECT_TRUE(again == all.pixels) << s.name << " space " << space;
        }
    }
}

// Where the rows of a window cannot come on several threads, nothing is handed on and the
// decoder says so: multi-scan and restart-interval files (no index), a window of most of the
// width, a decoder buffer too small for the parts, a window outside the image.
TEST(JPEGDecoder, WindowsThatCannotComeInPartsTakeNoRow)
{
    struct Case { const char* name; const char* options; uint32_t buffer, x, width; Status expected; };
    const Case cases[] = {
        {"noparts-progressive", "-quality 90 -progressive", 1 << 20, 10, 40, StatusNotSupported},
        {"noparts-restart", "-quality 90 -restart 2", 1 << 20, 10, 40, StatusNotSupported},
        {"noparts-wide", "-quality 90", 1 << 20, 0, 300, StatusNotSupported},
        {"noparts-buffer", "-quality 90", 4096, 10, 40, StatusNotSupported},
        {"noparts-outside", "-quality 90", 1 << 20, 390, 40, StatusLibraryMisuse},
    };
    for (const Case& c : cases) {
        const std::string jpg = jpegfix::MakeJpeg(c.name, 403, 141, 3, c.options);
        ASSERT_FALSE(jpg.empty());
        JPEGDecoder d(FileStream(jpg));
        ASSERT_EQ(d.init(), StatusOk);
        ASSERT_EQ(d.setDestImageFormat(ImageFormat(ColorSpaceRGB, 8)), StatusOk);
        if (d.isInterlaced()) {
            ASSERT_EQ(d.setInterleavedTmpStream(Scratch()), StatusOk);
        }
        d.setBufferMaxSize(c.buffer);
        uint32_t taken = 0;
        EXPECT_EQ(d.readWindowInParts(0, 141, c.x, c.width,
                                      [&taken](const uint8_t*, uint32_t, uint32_t count) { taken += count; }),
                  c.expected)
            << c.name;
        EXPECT_EQ(taken, 0u) << c.name;
        // The decoder still decodes the file.
        Pnm all;
        JPEGDecoder fresh(FileStream(jpg));
        ASSERT_EQ(DecodeAll(fresh, ColorSpaceRGB, all), StatusOk) << c.name;
        ASSERT_EQ(d.startReadScanlines(), StatusOk) << c.name;
        std::vector<uint8_t> rows(all.pixels.size());
        uint32_t done = 0;
        ASSERT_EQ(d.readScanlines(rows.data(), 141, 0, 403, done), StatusOk) << c.name;
        EXPECT_TRUE(rows == all.pixels) << c.name;
    }
}
