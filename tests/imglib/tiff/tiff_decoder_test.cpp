// TIFF decoder on files made by convert and tiffcp, compared pixel for pixel with ImageMagick's
// decoding of the same files; refusals, corrupt and truncated files.
#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/reader/ImageReader.h"
#include "imglib/tiff/TIFFDecoder.h"
#include "imglib/tiff/TiffFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ZephImgLib;
using namespace tifffix;

namespace {

SharedPtr<IOStream> Open(const std::string& path)
{
    return SharedPtr<IOStream>(new FileIOStream(path, FileIOStream::ModeRead, true));
}

SharedPtr<IOStream> InMemory(const std::vector<uint8_t>& bytes)
{
    SharedPtr<MemoryIOStream> s(new MemoryIOStream(true, true, true));
    if (!bytes.empty())
        s->write(bytes.data(), uint32_t(bytes.size()));
    s->seek(SeekBegin, 0);
    return SharedPtr<IOStream>(s);
}

// Makes a TIFF with a shell command whose {in} and {out} are replaced; empty on failure.
std::string Make(const std::string& name, const std::string& command, const std::string& in)
{
    const std::string out = Path(name + ".tif");
    std::string c = command;
    for (size_t p; (p = c.find("{in}")) != std::string::npos;)
        c.replace(p, 4, "'" + in + "'");
    for (size_t p; (p = c.find("{out}")) != std::string::npos;)
        c.replace(p, 5, "'" + out + "'");
    std::remove(out.c_str());
    return Run(c + " 2>/dev/null") ? out : std::string();
}

struct Decoded {
    Status status = StatusUnknownError;
    ImageInfo info;
    std::vector<uint8_t> pixels;  // rows at the output stride
};

// Decodes a whole page in bands of 5 rows.
Decoded Decode(const SharedPtr<IOStream>& in, ColorSpace out, uint16_t page = 0)
{
    Decoded r;
    TIFFDecoder dec(in);
    if ((r.status = dec.init()) != StatusOk)
        return r;
    if (page != 0 && (r.status = dec.setPageNumber(page)) != StatusOk)
        return r;
    const ImageFormat format(out, out == ColorSpaceBW ? 1 : 8, 1);
    if ((r.status = dec.setDestImageFormat(format)) != StatusOk)
        return r;
    if ((r.status = dec.startReadScanlines()) != StatusOk)
        return r;
    r.info = dec.getDestImageInfo();
    const uint64_t stride = format.rowStride(r.info.width);
    r.pixels.assign(size_t(stride * r.info.height), 0);
    for (uint32_t row = 0; row < r.info.height;) {
        uint32_t done = 0;
        r.status = dec.readScanlines(r.pixels.data() + row * stride, 5, 0, r.info.width, done);
        if (r.status != StatusOk)
            return r;
        if (done == 0) {
            r.status = StatusUnknownError;
            return r;
        }
        row += done;
    }
    dec.finish();
    return r;
}

Decoded Decode(const std::string& path, ColorSpace out, uint16_t page = 0) { return Decode(Open(path), out, page); }

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return 1000;
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(int(a[i]) - int(b[i])));
    return d;
}

// RGB bytes of RGBA rows.
std::vector<uint8_t> DropAlpha(const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// The bits after the last pixel of each packed row are not part of the image.
void ClearPadding(std::vector<uint8_t>& rows, uint32_t w, uint32_t h)
{
    const uint32_t rowBytes = (w + 7) / 8;
    if (w % 8 == 0)
        return;
    for (uint32_t y = 0; y < h; ++y)
        rows[size_t(y) * rowBytes + rowBytes - 1] &= uint8_t(0xFF00 >> (w % 8));
}

struct Case {
    const char* name;
    const char* source;   // rgb, gray, smooth or bw
    const char* command;
    ColorSpace out;
    const char* reference;  // rgb, gray or bw
    Compression compression;
    int tolerance;
};

const Case kCases[] = {
    {"rgb-none", "rgb", "convert {in} -compress none {out}", ColorSpaceRGB, "rgb", CompressionNone, 0},
    {"rgb-lzw", "rgb", "convert {in} -compress lzw {out}", ColorSpaceRGB, "rgb", CompressionLZW, 0},
    {"rgb-packbits", "rgb", "convert {in} -compress RLE {out}", ColorSpaceRGB, "rgb", CompressionPackbits, 0},
    {"rgb-deflate", "rgb", "convert {in} -compress Zip {out}", ColorSpaceRGB, "rgb", CompressionAdobeDeflate, 0},
    {"rgb-lzw-strips7", "rgb", "convert {in} -compress none {out}.src.tif && tiffcp -c lzw -r 7 {out}.src.tif {out}",
     ColorSpaceRGB, "rgb", CompressionLZW, 0},
    {"rgb-planar", "rgb", "convert {in} -compress none {out}.src.tif && tiffcp -p separate -c none -r 5 {out}.src.tif {out}",
     ColorSpaceRGB, "rgb", CompressionNone, 0},
    {"rgb16-deflate", "rgb", "convert {in} -depth 16 -compress Zip {out}", ColorSpaceRGB, "rgb", CompressionAdobeDeflate, 0},
    {"rgb-jpeg", "smooth", "convert {in} -type TrueColor -compress JPEG -quality 92 {out}.src.tif && tiffcp -c jpeg:90 -r 16 {out}.src.tif {out}",
     ColorSpaceRGB, "rgb", CompressionJPEG, 2},
    {"gray-lzw", "gray", "convert {in} -compress lzw {out}", ColorSpaceGray, "gray", CompressionLZW, 0},
    {"gray-miniswhite", "gray", "convert {in} -define quantum:polarity=min-is-white -compress none {out}",
     ColorSpaceGray, "gray", CompressionNone, 0},
    {"gray-jpeg", "smooth", "convert {in} -compress JPEG -quality 90 {out}", ColorSpaceGray, "gray", CompressionJPEG, 2},
    // libtiff and ImageMagick round the 16-bit colour map to 8 bits differently.
    {"palette-lzw", "rgb", "convert {in} -colors 40 -type Palette -compress lzw {out}", ColorSpaceRGBA, "rgb",
     CompressionLZW, 1},
    {"bw-g4", "bw", "convert {in} -monochrome -compress Group4 {out}", ColorSpaceBW, "bw", CompressionFAXG4, 0},
    {"bw-g3", "bw", "convert {in} -monochrome -compress Fax {out}", ColorSpaceBW, "bw", CompressionFAXG3, 0},
    {"bw-g4-strips7", "bw", "convert {in} -monochrome -depth 1 -compress none {out}.src.tif && tiffcp -c g4 -r 7 {out}.src.tif {out}",
     ColorSpaceBW, "bw", CompressionFAXG4, 0},
    {"bw-g3-2d", "bw", "convert {in} -monochrome -depth 1 -compress none {out}.src.tif && tiffcp -c g3:2d -r 9 {out}.src.tif {out}",
     ColorSpaceBW, "bw", CompressionFAXG3, 0},
    {"bw-minisblack-packbits", "bw",
     "convert {in} -monochrome -depth 1 -define quantum:polarity=min-is-black -compress RLE {out}", ColorSpaceBW, "bw",
     CompressionPackbits, 0},
};

class TIFFDecoderFiles : public ::testing::TestWithParam<Case> {};

TEST_P(TIFFDecoderFiles, MatchImageMagick)
{
    const Case& c = GetParam();
    const uint32_t w = 61, h = 45;
    const std::string tif = Make(c.name, c.command, Source(c.source, w, h));
    ASSERT_FALSE(tif.empty()) << c.command;
    const Decoded d = Decode(tif, c.out);
    ASSERT_EQ(d.status, StatusOk);
    ASSERT_EQ(d.info.width, w);
    ASSERT_EQ(d.info.height, h);
    const std::vector<uint8_t> ref = Reference(tif, c.reference);
    ASSERT_FALSE(ref.empty());
    std::vector<uint8_t> got = d.pixels;
    std::vector<uint8_t> expected = ref;
    if (c.out == ColorSpaceRGBA)
        got = DropAlpha(got);
    if (c.out == ColorSpaceBW) {
        expected = PackWhiteBits(ref, w, h);
        ClearPadding(got, w, h);
    }
    EXPECT_LE(MaxDiff(got, expected), c.tolerance);

    TIFFDecoder dec(Open(tif));
    ASSERT_EQ(dec.init(), StatusOk);
    EXPECT_EQ(dec.getCompression(), c.compression);
    EXPECT_EQ(dec.getMimeType(), "image/tiff");
}

INSTANTIATE_TEST_SUITE_P(Files, TIFFDecoderFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST(TIFFDecoder, ColourPageReadAsGrayMatchesTheLibraryConversion)
{
    const std::string tif = Make("rgb-packbits-gray", "convert {in} -compress RLE {out}", Source("rgb", 33, 20));
    ASSERT_FALSE(tif.empty());
    const Decoded rgb = Decode(tif, ColorSpaceRGB);
    const Decoded gray = Decode(tif, ColorSpaceGray);
    ASSERT_EQ(rgb.status, StatusOk);
    ASSERT_EQ(gray.status, StatusOk);
    std::vector<uint8_t> expected(33 * 20);
    ImageFormatChanger(ImageFormat(ColorSpaceRGB, 8, 1), ImageFormat(ColorSpaceGray, 8, 1))
        .convert(rgb.pixels.data(), expected.data(), 33 * 20, 1);
    EXPECT_EQ(gray.pixels, expected);
}

TEST(TIFFDecoder, BitWindowsStartAtAnyPixel)
{
    const uint32_t w = 50, h = 12;
    const std::string tif = Make("bw-window", "convert {in} -monochrome -compress Group4 {out}", Source("bw", w, h));
    ASSERT_FALSE(tif.empty());
    const std::vector<uint8_t> ref = Reference(tif, "bw");
    for (uint32_t x : {0u, 3u, 8u, 13u}) {
        const uint32_t width = 29;
        TIFFDecoder dec(Open(tif));
        ASSERT_EQ(dec.init(), StatusOk);
        ASSERT_EQ(dec.setDestImageFormat(ImageFormat(ColorSpaceBW, 1, 1)), StatusOk);
        ASSERT_EQ(dec.startReadScanlines(), StatusOk);
        std::vector<uint8_t> rows(size_t((width + 7) / 8) * h);
        uint32_t done = 0;
        ASSERT_EQ(dec.readScanlines(rows.data(), h, x, width, done), StatusOk);
        ASSERT_EQ(done, h);
        std::vector<uint8_t> window;
        for (uint32_t y = 0; y < h; ++y)
            window.insert(window.end(), ref.begin() + std::streamoff(y * w + x),
                          ref.begin() + std::streamoff(y * w + x + width));
        ClearPadding(rows, width, h);
        EXPECT_EQ(rows, PackWhiteBits(window, width, h)) << x;
    }
}

TEST(TIFFDecoder, ColourWindowAndSkips)
{
    // Skips across strips for every way of reaching a row: by position, by decoding, by RGBA strips.
    const uint32_t w = 40, h = 100;
    const struct {
        const char* name;
        const char* command;
        const char* source;
        int tolerance;
    } files[] = {
        {"skip-none", "convert {in} -compress none {out}.src.tif && tiffcp -c none -r 10 {out}.src.tif {out}", "rgb", 0},
        {"skip-lzw", "convert {in} -compress none {out}.src.tif && tiffcp -c lzw -r 10 {out}.src.tif {out}", "rgb", 0},
        {"skip-packbits", "convert {in} -compress none {out}.src.tif && tiffcp -c packbits -r 10 {out}.src.tif {out}", "rgb", 0},
        {"skip-jpeg", "convert {in} -type TrueColor -compress none {out}.src.tif && tiffcp -c jpeg:90 -r 16 {out}.src.tif {out}",
         "smooth", 2},
    };
    for (const auto& f : files) {
        const std::string tif = Make(f.name, f.command, Source(f.source, w, h));
        ASSERT_FALSE(tif.empty()) << f.name;
        const std::vector<uint8_t> ref = Reference(tif, "rgb");
        ASSERT_EQ(ref.size(), size_t(w) * h * 3);
        TIFFDecoder dec(Open(tif));
        ASSERT_EQ(dec.init(), StatusOk);
        ASSERT_EQ(dec.setDestImageFormat(ImageFormat(ColorSpaceRGB, 8, 1)), StatusOk);
        ASSERT_EQ(dec.startReadScanlines(), StatusOk);
        uint32_t done = 0, row = 0;
        std::vector<uint8_t> band(size_t(7) * 11 * 3);
        for (uint32_t skip : {3u, 17u, 0u, 12u}) {
            ASSERT_EQ(dec.passScanlines(skip, done), StatusOk);
            row += done;
            ASSERT_EQ(dec.readScanlines(band.data(), 11, 5, 7, done), StatusOk) << f.name;
            ASSERT_EQ(done, 11u) << f.name << " " << row;
            std::vector<uint8_t> expected;
            for (uint32_t y = row; y < row + 11; ++y)
                expected.insert(expected.end(), ref.begin() + std::streamoff((y * w + 5) * 3),
                                ref.begin() + std::streamoff((y * w + 12) * 3));
            EXPECT_LE(MaxDiff(band, expected), f.tolerance) << f.name << " row " << row;
            row += 11;
        }
        // Skipping 20 rows when fewer remain skips what is left.
        ASSERT_EQ(dec.passScanlines(h - row - 10, done), StatusOk);
        ASSERT_EQ(dec.passScanlines(20, done), StatusOk);
        EXPECT_EQ(done, 10u) << f.name;
        ASSERT_EQ(dec.readScanlines(band.data(), 1, 0, 7, done), StatusOk);
        EXPECT_EQ(done, 0u);
        // A restart delivers the first row again.
        ASSERT_EQ(dec.startReadScanlines(), StatusOk);
        ASSERT_EQ(dec.readScanlines(band.data(), 1, 0, 7, done), StatusOk);
        EXPECT_LE(MaxDiff(std::vector<uint8_t>(band.begin(), band.begin() + 21),
                          std::vector<uint8_t>(ref.begin(), ref.begin() + 21)),
                  f.tolerance)
            << f.name;
    }
}

TEST(TIFFDecoder, MultiPageFile)
{
    const std::string a = Make("page-a", "convert {in} -compress lzw {out}", Source("rgb", 30, 20));
    const std::string b = Make("page-b", "convert {in} -density 200x100 -units PixelsPerInch -compress none {out}",
                               Source("gray", 25, 14));
    const std::string c = Make("page-c", "convert {in} -monochrome -compress Group4 {out}", Source("bw", 70, 9));
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    const std::string tif = Path("three-pages.tif");
    std::remove(tif.c_str());
    ASSERT_TRUE(tifffix::Run("tiffcp '" + a + "' '" + b + "' '" + c + "' '" + tif + "'"));

    TIFFDecoder dec(Open(tif));
    ASSERT_EQ(dec.init(), StatusOk);
    EXPECT_EQ(dec.getNumberOfPages(), 3);
    ASSERT_EQ(dec.setDestImageFormat(ImageFormat(ColorSpaceRGB, 8, 1)), StatusOk);
    ASSERT_EQ(dec.setPageNumber(1), StatusOk);
    EXPECT_EQ(dec.getSourceImageInfo().width, 25u);
    EXPECT_EQ(dec.getSourceImageInfo().height, 14u);
    EXPECT_EQ(dec.getSourceImageInfo().format.colorSpace, ColorSpaceGray);
    EXPECT_EQ(dec.getSourceImageInfo().xResolution, 200u);
    EXPECT_EQ(dec.getSourceImageInfo().yResolution, 100u);
    ASSERT_EQ(dec.setPageNumber(2), StatusOk);
    EXPECT_EQ(dec.getSourceImageInfo().format, ImageFormat(ColorSpaceBW, 1, 1));
    EXPECT_EQ(dec.getDestImageInfo().format, ImageFormat(ColorSpaceRGB, 8, 1));  // kept

    for (uint16_t page = 0; page < 3; ++page) {
        const Decoded d = Decode(tif, ColorSpaceRGB, page);
        ASSERT_EQ(d.status, StatusOk) << page;
        EXPECT_EQ(d.pixels, Reference(tif, "rgb", page)) << page;
    }
}

TEST(TIFFDecoder, ReachedThroughTheImageReaderProbe)
{
    const std::string tif = Make("probe", "convert {in} -compress lzw {out}", Source("rgb", 16, 8));
    ASSERT_FALSE(tif.empty());
    ImageReader reader(Open(tif));
    ASSERT_EQ(reader.init(), StatusOk);
    EXPECT_EQ(reader.getMimeType(), "image/tiff");
    ASSERT_EQ(reader.setDestImageFormat(ImageFormat(ColorSpaceRGB, 8, 1)), StatusOk);
    ASSERT_EQ(reader.startReadScanlines(), StatusOk);
    std::vector<uint8_t> rows(16 * 8 * 3);
    uint32_t done = 0;
    ASSERT_EQ(reader.readScanlines(rows.data(), 8, done), StatusOk);
    EXPECT_EQ(rows, Reference(tif, "rgb"));
}

TEST(TIFFDecoder, Refusals)
{
    const std::string plain = Make("plain", "convert {in} -compress none {out}", Source("rgb", 20, 10));
    const std::string tiled = Make("tiled", "tiffcp -t -w 16 -l 16 {in} {out}", plain);
    ASSERT_FALSE(plain.empty() || tiled.empty());
    EXPECT_EQ(TIFFDecoder(Open(tiled)).init(), StatusIOError);

    std::vector<uint8_t> ojpeg = ReadFile(plain);
    ASSERT_TRUE(PatchTag(ojpeg, 259, 6));  // old-style JPEG
    EXPECT_EQ(TIFFDecoder(InMemory(ojpeg)).init(), StatusNotSupported);

    std::vector<uint8_t> twoBits = ReadFile(plain);
    ASSERT_TRUE(PatchTag(twoBits, 262, 9));  // unknown photometric
    EXPECT_EQ(TIFFDecoder(InMemory(twoBits)).init(), StatusNotSupported);

    std::vector<uint8_t> farStrip = ReadFile(plain);
    ASSERT_TRUE(PatchTag(farStrip, 273, 7602184));  // strip offset beyond the end
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Init("", true));
    EXPECT_EQ(TIFFDecoder(InMemory(farStrip)).init(), StatusBadFormat);
    Deinit();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("strip 0 of the page starts at byte 7602184, beyond the file's " +
                       std::to_string(farStrip.size()) + " bytes\n"),
              std::string::npos)
        << log;

    EXPECT_EQ(TIFFDecoder(InMemory({})).init(), StatusBadFormat);
    EXPECT_EQ(TIFFDecoder(InMemory({0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6})).init(), StatusBadFormat);
    EXPECT_EQ(TIFFDecoder(SharedPtr<IOStream>()).init(), StatusIOError);
    const std::vector<uint8_t> bytes = ReadFile(plain);
    SharedPtr<IOStream> unseekable(new MemoryIOStream(bytes.data(), bytes.size(), false));
    EXPECT_EQ(TIFFDecoder(unseekable).init(), StatusIOError);

    // BW output only for a BW page; Indexed never.
    TIFFDecoder dec(Open(plain));
    ASSERT_EQ(dec.init(), StatusOk);
    EXPECT_EQ(dec.setDestImageFormat(ImageFormat(ColorSpaceBW, 1, 1)), StatusNotSupported);
    EXPECT_EQ(dec.setDestImageFormat(ImageFormat(ColorSpaceIndexed, 8, 1)), StatusNotSupported);
    EXPECT_FALSE(dec.canGetInterleavedImage());
}

TEST(TIFFDecoder, TruncatedFilesFail)
{
    const struct {
        const char* name;
        const char* command;
        const char* source;
        ColorSpace out;
    } files[] = {
        {"cut-lzw", "convert {in} -compress lzw {out}", "rgb", ColorSpaceRGB},
        {"cut-none", "convert {in} -compress none {out}", "rgb", ColorSpaceRGB},
        {"cut-g4", "convert {in} -monochrome -compress Group4 {out}", "bw", ColorSpaceBW},
        {"cut-jpeg", "convert {in} -compress JPEG {out}", "smooth", ColorSpaceGray},
    };
    for (const auto& f : files) {
        const std::string made = Make(f.name, f.command, Source(f.source, 120, 90));
        ASSERT_FALSE(made.empty());
        const std::string tif = Make(std::string(f.name) + "-1strip", "tiffcp -r 90 {in} {out}", made);
        ASSERT_FALSE(tif.empty());
        const std::vector<uint8_t> bytes = ReadFile(tif);
        // The directory follows the image data: a cut file has lost it.
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::streamoff(bytes.size() / 2));
        EXPECT_EQ(Decode(InMemory(cut), f.out).status, StatusBadFormat) << f.name;
        // A page that claims three times its rows, in a strip that runs past the end of the file.
        std::vector<uint8_t> longStrip = bytes;
        ASSERT_TRUE(PatchTag(longStrip, 257, 270)) << f.name;
        ASSERT_TRUE(PatchTag(longStrip, 278, 270)) << f.name;
        ASSERT_TRUE(PatchTag(longStrip, 279, uint32_t(bytes.size() * 3))) << f.name;
        const Decoded d = Decode(InMemory(longStrip), f.out);
        EXPECT_NE(d.status, StatusOk) << f.name;
    }
}

TEST(TIFFDecoder, CorruptFilesNeverCrash)
{
    const int kRounds = std::getenv("TPC_FUZZ_ROUNDS") ? std::atoi(std::getenv("TPC_FUZZ_ROUNDS")) : 150;
    const std::string sources[] = {
        Make("fuzz-lzw", "convert {in} -compress lzw {out}", Source("rgb", 24, 16)),
        Make("fuzz-g4", "convert {in} -monochrome -compress Group4 {out}", Source("bw", 40, 16)),
        Make("fuzz-palette", "convert {in} -colors 12 -type Palette -compress RLE {out}", Source("rgb", 24, 16)),
        Make("fuzz-jpeg", "convert {in} -compress JPEG {out}", Source("smooth", 24, 16)),
    };
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int failures = 0, runs = 0;
    for (const std::string& path : sources) {
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> original = ReadFile(path);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<uint8_t> bytes = original;
            const int flips = 1 + int(next() % 6);
            for (int i = 0; i < flips; ++i) {
                // Mostly the directory and header, where sizes and offsets live.
                const size_t at = (round & 1) ? next() % bytes.size() : bytes.size() - 1 - next() % std::min<size_t>(bytes.size(), 200);
                bytes[at] = uint8_t(next());
            }
            if (round % 10 == 9)
                bytes.resize(next() % bytes.size());
            const Decoded d = Decode(InMemory(bytes), ColorSpaceRGB);
            failures += d.status != StatusOk;
            ++runs;
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(runs, 4 * kRounds);
}

} // namespace
