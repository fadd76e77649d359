// TIFF encoder: files read back with tiffinfo, tiffdump and ImageMagick.
#include "imglib/Log.h"
#include "imglib/tiff/TIFFClient.h"
#include "imglib/tiff/TIFFEncoder.h"
#include "imglib/tiff/TIFFRowCoder.h"
#include "imglib/tiff/TiffCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace ZephImgLib;
using namespace tifffix;

namespace {

ImageInfo Info(ColorSpace cs, uint32_t w, uint32_t h, uint32_t xdpi = 0, uint32_t ydpi = 0)
{
    ImageInfo info;
    info.format = ImageFormat(cs, cs == ColorSpaceBW ? 1 : 8, 1);
    info.width = w;
    info.height = h;
    info.xResolution = xdpi;
    info.yResolution = ydpi;
    return info;
}

// Rows of a colour space, built from the detailed pattern.
std::vector<uint8_t> Pixels(ColorSpace cs, uint32_t w, uint32_t h)
{
    const Pnm rgb = jpegfix::Pattern(w, h, 3);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t* p = &rgb.pixels[i * 3];
        switch (cs) {
        case ColorSpaceGray: out.push_back(p[1]); break;
        case ColorSpaceRGB: out.insert(out.end(), {p[0], p[1], p[2]}); break;
        case ColorSpaceRGBA: out.insert(out.end(), {p[0], p[1], p[2], uint8_t(255 - p[0])}); break;
        default: break;
        }
    }
    if (cs == ColorSpaceBW) {
        const uint32_t rowBytes = (w + 7) / 8;
        out.assign(size_t(rowBytes) * h, 0);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if (rgb.pixels[(size_t(y) * w + x) * 3] & 0x20)
                    out[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));  // white
    }
    return out;
}

struct Written {
    Status start = StatusUnknownError, write = StatusUnknownError, finish = StatusUnknownError;
    std::string path;
};

Written WritePage(const std::string& name, const ImageInfo& info, const std::vector<uint8_t>& rows,
                  Compression compression, const PixelFormat* dest = nullptr, uint32_t count = 0)
{
    SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
    Written w;
    {
        TIFFEncoder enc(SharedPtr<IOStream>(out), false);
        EXPECT_EQ(enc.setCompression(compression), StatusOk);
        EXPECT_EQ(enc.getCompression(), compression);
        EXPECT_EQ(enc.setSourceImageInfo(info), StatusOk);
        if (dest) {
            EXPECT_EQ(enc.setDestPixelFormat(*dest), StatusOk);
        }
        w.start = enc.start();
        // Bands of 7 rows.
        const uint64_t stride = info.rowStride();
        const uint32_t total = count ? count : info.height;
        w.write = StatusOk;
        for (uint32_t r = 0; r < total && w.write == StatusOk && w.start == StatusOk; r += 7)
            w.write = enc.writeScanlines(rows.data() + r * stride, std::min(7u, total - r));
        w.finish = enc.finish();
    }
    w.path = Save(*out, name);
    return w;
}

TEST(TIFFEncoder, FaxPageTags)
{
    const ImageInfo info = Info(ColorSpaceGray, 1728, 1079, 203, 98);
    const std::vector<uint8_t> rows = Pixels(ColorSpaceGray, 1728, 1079);
    const PixelFormat bw{ColorSpaceBW, 1};
    const Written w = WritePage("fax-tags", info, rows, CompressionFAXG4, &bw);
    ASSERT_EQ(w.start, StatusOk);
    ASSERT_EQ(w.write, StatusOk);
    ASSERT_EQ(w.finish, StatusOk);
    const std::string dump = Tool("tiffdump", w.path);
    const std::pair<int, const char*> tags[] = {{262, "0"},   {258, "1"},    {277, "1"},   {284, "1"},
                                                {256, "1728"}, {257, "1079"}, {282, "203"}, {283, "98"},
                                                {266, "1"},   {278, "1079"}, {259, "4"},   {254, "2"}};
    for (const auto& tag : tags)
        EXPECT_TRUE(DumpHas(dump, tag.first, tag.second)) << tag.first << "\n" << dump;
    EXPECT_TRUE(Has(dump, "Magic: 0x4d4d <big-endian>")) << dump;
    const std::string info2 = Tool("tiffinfo", w.path);
    EXPECT_TRUE(Has(info2, "Compression Scheme: CCITT Group 4")) << info2;
    // The page holds exactly what the binariser made of the rows.
    EXPECT_EQ(DecodedBlack(w.path), Binarised(info, rows));
}

TEST(TIFFEncoder, ColourRowsToBlackAndWhiteGoThroughTheBinariser)
{
    const ImageInfo info = Info(ColorSpaceRGB, 45, 30, 200, 200);
    const std::vector<uint8_t> rows = Pixels(ColorSpaceRGB, 45, 30);
    const PixelFormat bw{ColorSpaceBW, 1};
    const Written w = WritePage("rgb-to-bw", info, rows, CompressionFAXG3, &bw);
    ASSERT_EQ(w.finish, StatusOk);
    EXPECT_TRUE(Has(Tool("tiffinfo", w.path), "Compression Scheme: CCITT Group 3"));
    EXPECT_EQ(DecodedBlack(w.path), Binarised(info, rows));
}

struct Combination {
    ColorSpace source;
    Compression compression;
    const char* photometric;  // tiffinfo's words
    const char* bits;
    const char* samples;
    const char* scheme;
    const char* reference;  // ImageMagick's raw type
    int tolerance;
};

TEST(TIFFEncoder, ColourSpacesAndCompressionsReadBack)
{
    const Combination cases[] = {
        {ColorSpaceGray, CompressionNone, "min-is-black", "8", "1", "None", "gray", 0},
        {ColorSpaceGray, CompressionLZW, "min-is-black", "8", "1", "LZW", "gray", 0},
        {ColorSpaceGray, CompressionPackbits, "min-is-black", "8", "1", "PackBits", "gray", 0},
        {ColorSpaceGray, CompressionAdobeDeflate, "min-is-black", "8", "1", "AdobeDeflate", "gray", 0},
        {ColorSpaceGray, CompressionJPEG, "min-is-black", "8", "1", "JPEG", "gray", 40},
        {ColorSpaceRGB, CompressionNone, "RGB color", "8", "3", "None", "rgb", 0},
        {ColorSpaceRGB, CompressionLZW, "RGB color", "8", "3", "LZW", "rgb", 0},
        {ColorSpaceRGB, CompressionPackbits, "RGB color", "8", "3", "PackBits", "rgb", 0},
        {ColorSpaceRGB, CompressionAdobeDeflate, "RGB color", "8", "3", "AdobeDeflate", "rgb", 0},
        {ColorSpaceRGB, CompressionJPEG, "RGB color", "8", "3", "JPEG", "rgb", 40},
        {ColorSpaceRGBA, CompressionNone, "RGB color", "8", "4", "None", "rgba", 0},
        {ColorSpaceBW, CompressionNone, "min-is-white", "1", "1", "None", "bw", 0},
        {ColorSpaceBW, CompressionFAXG3, "min-is-white", "1", "1", "CCITT Group 3", "bw", 0},
        {ColorSpaceBW, CompressionFAXG4, "min-is-white", "1", "1", "CCITT Group 4", "bw", 0},
    };
    const uint32_t w = 37, h = 21;
    for (const Combination& c : cases) {
        const std::string name = std::string("combo-") + ColorSpaceToString(c.source) + "-" +
                                 CompressionToString(c.compression);
        const std::vector<uint8_t> rows = Pixels(c.source, w, h);
        const Written out = WritePage(name, Info(c.source, w, h, 300, 300), rows, c.compression);
        ASSERT_EQ(out.start, StatusOk) << name;
        ASSERT_EQ(out.write, StatusOk) << name;
        ASSERT_EQ(out.finish, StatusOk) << name;
        const std::string info = Tool("tiffinfo", out.path);
        EXPECT_TRUE(Has(info, std::string("Photometric Interpretation: ") + c.photometric)) << name << info;
        EXPECT_TRUE(Has(info, std::string("Bits/Sample: ") + c.bits)) << name << info;
        EXPECT_TRUE(Has(info, std::string("Samples/Pixel: ") + c.samples)) << name << info;
        EXPECT_TRUE(Has(info, std::string("Compression Scheme: ") + c.scheme)) << name << info;
        EXPECT_TRUE(Has(info, "Image Width: 37 Image Length: 21")) << name << info;
        std::vector<uint8_t> ref = Reference(out.path, c.reference);
        std::vector<uint8_t> expected = rows;
        if (c.source == ColorSpaceBW) {
            // The library's rows hold white as 1; the file must show the same picture.
            ref = DecodedBlack(out.path);
            expected = BlackBits(rows, w, h);
            for (uint8_t& b : expected)
                b ^= 1;
        }
        ASSERT_EQ(ref.size(), expected.size()) << name;
        int diff = 0;
        for (size_t i = 0; i < ref.size(); ++i)
            diff = std::max(diff, std::abs(int(ref[i]) - int(expected[i])));
        EXPECT_LE(diff, c.tolerance) << name;
    }
}

TEST(TIFFEncoder, RefusedCombinationsAndCompressions)
{
    const std::string logPath = Path("tiff-encoder.log");
    std::remove(logPath.c_str());
    ASSERT_TRUE(Init(logPath, false));
    const struct {
        ColorSpace source;
        Compression compression;
        const char* message;
    } cases[] = {
        {ColorSpaceGray, CompressionFAXG4, "[ERROR] doConfigurePage: The ColorSpaceGray and FAXG4 is not compatible"},
        {ColorSpaceRGBA, CompressionLZW, "[ERROR] doConfigurePage: The ColorSpaceRGBA and LZW is not compatible"},
        {ColorSpaceBW, CompressionJPEG, "[ERROR] doConfigurePage: The ColorSpaceBW and JPEG is not compatible"},
        {ColorSpaceRGB, CompressionSGILog, "[ERROR] doConfigurePage: The SGILog is not supported"},
        {ColorSpaceRGB, CompressionNotSupported, "[ERROR] doConfigurePage: The Not supported is not supported"},
    };
    for (const auto& c : cases) {
        const Written w = WritePage("refused", Info(c.source, 16, 4), Pixels(c.source, 16, 4), c.compression);
        EXPECT_EQ(w.start, StatusLibraryMisuse) << c.message;
        EXPECT_EQ(w.finish, StatusOk);
    }
    Deinit();
    const std::vector<uint8_t> log = ReadFile(logPath);
    const std::string text(log.begin(), log.end());
    for (const auto& c : cases)
        EXPECT_TRUE(Has(text, std::string(c.message) + "\n")) << c.message << "\n" << text;

    // RGBA with JPEG is accepted.
    const Written rgbaJpeg = WritePage("rgba-jpeg", Info(ColorSpaceRGBA, 16, 16), Pixels(ColorSpaceRGBA, 16, 16),
                                       CompressionJPEG);
    EXPECT_EQ(rgbaJpeg.start, StatusOk);
    EXPECT_EQ(rgbaJpeg.finish, StatusOk);
    EXPECT_TRUE(Has(Tool("tiffinfo", rgbaJpeg.path), "Samples/Pixel: 4"));

    SharedPtr<IOStream> out(new MemoryIOStream(true, true, true));
    TIFFEncoder single(out, false);
    ASSERT_EQ(single.setSourceImageInfo(Info(ColorSpaceGray, 4, 4)), StatusOk);
    ASSERT_EQ(single.start(), StatusOk);
    EXPECT_EQ(single.finishPage(), StatusLibraryMisuse);
    EXPECT_EQ(single.startPage(), StatusLibraryMisuse);
}

TEST(TIFFEncoder, RowsBeyondThePageAreIgnored)
{
    const ImageInfo info = Info(ColorSpaceGray, 20, 64);
    const std::vector<uint8_t> rows = Pixels(ColorSpaceGray, 20, 80);
    const Written w = WritePage("rows80", info, rows, CompressionLZW, nullptr, 80);
    ASSERT_EQ(w.write, StatusOk);
    ASSERT_EQ(w.finish, StatusOk);
    EXPECT_TRUE(Has(Tool("tiffinfo", w.path), "Image Width: 20 Image Length: 64"));
    EXPECT_EQ(Reference(w.path, "gray"), std::vector<uint8_t>(rows.begin(), rows.begin() + 20 * 64));
}

TEST(TIFFEncoder, MultiPageFile)
{
    SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
    const ImageInfo pages[] = {Info(ColorSpaceRGB, 30, 20, 300, 300), Info(ColorSpaceGray, 25, 14, 150, 75),
                               Info(ColorSpaceRGB, 40, 9, 203, 98)};
    const Compression compressions[] = {CompressionLZW, CompressionAdobeDeflate, CompressionFAXG4};
    {
        TIFFEncoder enc(SharedPtr<IOStream>(out), true);
        ASSERT_EQ(enc.start(), StatusOk);
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(enc.setSourceImageInfo(pages[p]), StatusOk);
            if (p == 2) {
                ASSERT_EQ(enc.setDestPixelFormat({ColorSpaceBW, 1}), StatusOk);
            }
            ASSERT_EQ(enc.setCompression(compressions[p]), StatusOk);
            ASSERT_EQ(enc.startPage(), StatusOk);
            const std::vector<uint8_t> rows = Pixels(pages[p].format.colorSpace, pages[p].width, pages[p].height);
            ASSERT_EQ(enc.writeScanlines(rows.data(), pages[p].height), StatusOk);
            ASSERT_EQ(enc.finishPage(), StatusOk);
        }
        ASSERT_EQ(enc.finish(), StatusOk);
    }
    const std::string path = Save(*out, "multi");
    const std::string info = Tool("tiffinfo", path);
    EXPECT_TRUE(Has(info, "TIFF Directory at offset")) << info;
    EXPECT_FALSE(Has(info, "=== TIFF directory 3 ===")) << info;
    EXPECT_TRUE(Has(info, "Image Width: 30 Image Length: 20")) << info;
    EXPECT_TRUE(Has(info, "Image Width: 25 Image Length: 14")) << info;
    EXPECT_TRUE(Has(info, "Image Width: 40 Image Length: 9")) << info;
    EXPECT_TRUE(Has(info, "Resolution: 150, 75")) << info;
    EXPECT_EQ(Reference(path, "rgb", 0), Pixels(ColorSpaceRGB, 30, 20));
    EXPECT_EQ(Reference(path, "gray", 1), Pixels(ColorSpaceGray, 25, 14));
    EXPECT_EQ(DecodedBlack(path, 2), Binarised(pages[2], Pixels(ColorSpaceRGB, 40, 9)));
    // tiffcp copies every page.
    const std::string copy = Path("multi-copy.tif");
    std::remove(copy.c_str());
    ASSERT_TRUE(tifffix::Run("tiffcp '" + path + "' '" + copy + "'"));
    EXPECT_EQ(Reference(copy, "gray", 1), Pixels(ColorSpaceGray, 25, 14));
}

TEST(TIFFEncoder, RefusingStreamIsAnIOError)
{
    uint8_t small[16];
    SharedPtr<IOStream> out(new MemoryIOStream(small, sizeof(small), false, true, true));
    TIFFEncoder enc(out, false);
    ASSERT_EQ(enc.setSourceImageInfo(Info(ColorSpaceGray, 64, 64)), StatusOk);
    const Status start = enc.start();
    if (start == StatusOk) {
        const std::vector<uint8_t> rows(64 * 64, 7);
        const Status write = enc.writeScanlines(rows.data(), 64);
        const Status finish = enc.finish();
        EXPECT_TRUE(write == StatusIOError || finish == StatusIOError);
    } else {
        EXPECT_EQ(start, StatusIOError);
    }
}

// Rows of noise: the dense transitions of a dithered photo, so that the coded page outgrows
// libtiff's buffer and is written out while rows are still coming.
std::vector<uint8_t> Noise(const ImageInfo& info, uint32_t seed)
{
    std::vector<uint8_t> out(size_t(info.rowStride()) * info.height);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

struct CodedPage {
    ImageInfo info;
    Compression compression;
    bool blackAndWhite;  // forced to 1 bit
    uint32_t band;       // rows per write
    bool noise;
};

// One page coded with a coding budget: every write's status, the finish status and the file.
struct Coded {
    std::vector<Status> writes;
    Status finish = StatusUnknownError;
    std::vector<uint8_t> file;
};

Coded CodePage(const CodedPage& c, uint64_t budget, SharedPtr<MemoryIOStream> out = SharedPtr<MemoryIOStream>())
{
    if (!out)
        out = SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true));
    const std::vector<uint8_t> rows = c.noise ? Noise(c.info, c.info.width) : Pixels(c.info.format.colorSpace,
                                                                                     c.info.width, c.info.height);
    Coded coded;
    {
        TIFFEncoder enc(SharedPtr<IOStream>(out), false);
        enc.setCodingBudget(budget);
        EXPECT_EQ(enc.setCompression(c.compression), StatusOk);
        EXPECT_EQ(enc.setSourceImageInfo(c.info), StatusOk);
        if (c.blackAndWhite) {
            EXPECT_EQ(enc.setDestPixelFormat({ColorSpaceBW, 1}), StatusOk);
        }
        EXPECT_EQ(enc.start(), StatusOk);
        const uint64_t stride = c.info.rowStride();
        for (uint32_t r = 0; r < c.info.height; r += c.band) {
            coded.writes.push_back(enc.writeScanlines(rows.data() + r * stride, std::min(c.band, c.info.height - r)));
            if (coded.writes.back() != StatusOk)
                break;
        }
        coded.finish = enc.finish();
    }
    coded.file.assign(out->getData(), out->getData() + out->getSize());
    return coded;
}

// A TIFF opened for writing on a growing memory stream, one 1-bit page configured.
struct OpenPage {
    SharedPtr<MemoryIOStream> out{new MemoryIOStream(true, true, true)};
    TIFF* tif = nullptr;
    explicit OpenPage(uint32_t width, uint32_t height)
    {
        InstallSilentTIFFHandlers();
        tif = OpenTIFFStream(out.get(), "test", "wb");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    }
    ~OpenPage() { TIFFCleanup(tif); }
};

// The budget decides whether the rows go to a thread: the other tests of the thread would
// pass without one.
TEST(TIFFCodingThread, BudgetDecidesTheThread)
{
    const bool cores = std::thread::hardware_concurrency() != 1;
    const struct {
        uint64_t budget;
        bool threaded;
    } cases[] = {{0, false}, {1000, false}, {500000, true}};
    for (const auto& c : cases) {
        OpenPage page(1728, 100);
        TIFFRowCoder coder(page.tif, 216, c.budget);
        EXPECT_EQ(c.threaded && cores, coder.isThreaded()) << c.budget;
    }
}

// With a coding thread the file is byte for byte the one coded inline, whatever the rows per
// write, the block size the budget gives, the compression and the binarised or direct rows.
TEST(TIFFCodingThread, SameFileAsInline)
{
    const CodedPage cases[] = {
        {Info(ColorSpaceRGB, 1728, 1079, 203, 98), CompressionFAXG4, true, 7, false},
        {Info(ColorSpaceRGB, 1728, 1079, 203, 196), CompressionFAXG4, true, 128, true},
        {Info(ColorSpaceGray, 1728, 300, 203, 196), CompressionFAXG3, true, 1, true},
        {Info(ColorSpaceGray, 300, 65, 203, 98), CompressionFAXG4, true, 65, false},
        {Info(ColorSpaceRGB, 2432, 1, 203, 98), CompressionFAXG4, true, 1, false},
        {Info(ColorSpaceBW, 1728, 200, 203, 98), CompressionFAXG4, false, 64, true},
        {Info(ColorSpaceGray, 37, 21, 300, 300), CompressionLZW, false, 7, false},
        {Info(ColorSpaceRGB, 45, 9, 300, 300), CompressionNone, false, 4, false},
    };
    for (const CodedPage& c : cases) {
        SCOPED_TRACE(std::to_string(c.info.width) + "x" + std::to_string(c.info.height) + " " +
                     CompressionToString(c.compression) + " band " + std::to_string(c.band));
        const Coded inline_ = CodePage(c, 0);
        ASSERT_EQ(StatusOk, inline_.finish);
        ASSERT_GT(inline_.file.size(), 8u);
        // Blocks of 8 to 11 rows of the widest pages, and the largest blocks.
        for (const uint64_t budget : {uint64_t(12000), uint64_t(2000000)}) {
            SCOPED_TRACE(budget);
            const Coded threaded = CodePage(c, budget);
            EXPECT_EQ(inline_.writes, threaded.writes);
            EXPECT_EQ(StatusOk, threaded.finish);
            EXPECT_TRUE(inline_.file == threaded.file);
        }
    }
}

TEST(TIFFCodingThread, MultiPageFileIsTheSame)
{
    const ImageInfo pages[] = {Info(ColorSpaceRGB, 1728, 500, 203, 98), Info(ColorSpaceGray, 25, 14, 150, 75),
                               Info(ColorSpaceRGB, 1728, 90, 203, 196)};
    const Compression compressions[] = {CompressionFAXG4, CompressionAdobeDeflate, CompressionFAXG3};
    std::vector<uint8_t> files[2];
    for (const uint64_t budget : {uint64_t(0), uint64_t(100000)}) {
        SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
        {
            TIFFEncoder enc(SharedPtr<IOStream>(out), true);
            enc.setCodingBudget(budget);
            ASSERT_EQ(enc.start(), StatusOk);
            for (int p = 0; p < 3; ++p) {
                ASSERT_EQ(enc.setSourceImageInfo(pages[p]), StatusOk);
                if (p != 1) {
                    ASSERT_EQ(enc.setDestPixelFormat({ColorSpaceBW, 1}), StatusOk);
                }
                ASSERT_EQ(enc.setCompression(compressions[p]), StatusOk);
                ASSERT_EQ(enc.startPage(), StatusOk);
                const std::vector<uint8_t> rows = Noise(pages[p], uint32_t(p + 1));
                for (uint32_t r = 0; r < pages[p].height; r += 33)
                    ASSERT_EQ(enc.writeScanlines(rows.data() + r * pages[p].rowStride(),
                                                 std::min(33u, pages[p].height - r)),
                              StatusOk);
                ASSERT_EQ(enc.finishPage(), StatusOk);
            }
            ASSERT_EQ(enc.finish(), StatusOk);
        }
        files[budget != 0].assign(out->getData(), out->getData() + out->getSize());
    }
    EXPECT_TRUE(files[0] == files[1]);
    EXPECT_TRUE(Has(Tool("tiffinfo", Save(MemoryIOStream(files[1].data(), files[1].size(), true), "multi-thread")),
                    "Image Width: 1728 Image Length: 90"));
}

// A stream that refuses the coded bytes part way through the page: this libtiff's coders find
// it when the page is completed, with the thread as inline.
TEST(TIFFCodingThread, StreamFailureComesBackAtTheEndAsInline)
{
    const struct {
        CodedPage page;
        uint64_t capacity;
    } cases[] = {
        {{Info(ColorSpaceRGB, 1728, 1079, 203, 196), CompressionFAXG4, true, 16, true}, 100},
        {{Info(ColorSpaceRGB, 1728, 1079, 203, 196), CompressionFAXG4, true, 16, true}, 400000},
        {{Info(ColorSpaceGray, 1728, 1079, 203, 196), CompressionLZW, false, 100, true}, 1500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(CompressionToString(c.page.compression)) + " " + std::to_string(c.capacity));
        std::vector<uint8_t> memory[2];
        Coded coded[2];
        for (int threaded = 0; threaded < 2; ++threaded) {
            memory[threaded].assign(size_t(c.capacity), 0);
            SharedPtr<MemoryIOStream> out(new MemoryIOStream(memory[threaded].data(), c.capacity, false, true, true));
            coded[threaded] = CodePage(c.page, threaded ? 60000 : 0, out);
        }
        EXPECT_EQ(StatusIOError, coded[0].finish);
        EXPECT_EQ(coded[0].writes, coded[1].writes);
        EXPECT_EQ(coded[0].finish, coded[1].finish);
    }
}

// A row libtiff refuses (here: a page without its width) fails a later write or the drain on
// the thread: it never passes unseen.
TEST(TIFFCodingThread, RefusedRowComesBackFromALaterWriteOrTheDrain)
{
    std::vector<uint8_t> row(216, 0x5A);
    for (const uint32_t rows : {1u, 63u, 64u, 65u, 200u}) {
        for (const uint64_t budget : {uint64_t(0), uint64_t(500000)}) {
            SCOPED_TRACE(std::to_string(rows) + " rows, budget " + std::to_string(budget));
            OpenPage page(1728, 200);
            TIFFSetField(page.tif, TIFFTAG_IMAGEWIDTH, 0);
            TIFFRowCoder coder(page.tif, 216, budget);
            Status first = StatusOk;
            uint32_t at = 0;
            for (uint32_t r = 0; r < rows && first == StatusOk; ++r, ++at)
                first = coder.write(row.data(), r);
            const Status drained = coder.drain();
            if (!coder.isThreaded()) {
                EXPECT_EQ(StatusIOError, first);
                EXPECT_EQ(1u, at);
            } else {
                EXPECT_TRUE(first == StatusIOError || drained == StatusIOError) << int(first) << " " << int(drained);
            }
            EXPECT_EQ(StatusIOError, coder.isThreaded() ? drained : first);
        }
    }
}

// An encoder dropped part way through a page, finished or not, stops its thread.
TEST(TIFFCodingThread, DroppedMidwayStops)
{
    const ImageInfo info = Info(ColorSpaceRGB, 1728, 1079, 203, 196);
    const std::vector<uint8_t> rows = Noise(info, 5);
    for (const uint32_t written : {0u, 1u, 300u, 1078u}) {
        for (const bool finish : {false, true}) {
            SCOPED_TRACE(std::to_string(written) + (finish ? " finished" : " dropped"));
            SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
            TIFFEncoder enc(SharedPtr<IOStream>(out), false);
            enc.setCodingBudget(60000);
            ASSERT_EQ(enc.setCompression(CompressionFAXG4), StatusOk);
            ASSERT_EQ(enc.setSourceImageInfo(info), StatusOk);
            ASSERT_EQ(enc.setDestPixelFormat({ColorSpaceBW, 1}), StatusOk);
            ASSERT_EQ(enc.start(), StatusOk);
            for (uint32_t r = 0; r < written; r += 100)
                ASSERT_EQ(enc.writeScanlines(rows.data() + r * info.rowStride(), std::min(100u, written - r)),
                          StatusOk);
            if (finish) {
                EXPECT_EQ(StatusOk, enc.finish());
                EXPECT_GT(out->getSize(), 8u);
            }
        }
    }
}

} // namespace
