#include "imglib/reader/ImageReader.h"

#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/RawDecoder.h"
#include "imglib/jpeg/JpegFixtures.h"
#include "imglib/reader/RowFeed.h"
#include "imglib/TmpFileIOStream.h"
#include "imglib/transform/AdaptiveScaler.h"
#include "imglib/transform/BilinearScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace ZephImgLib;

namespace {

SharedPtr<IOStream> Scratch()
{
    return SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true)));
}

struct Image {
    ImageFormat format;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // at the format's stride
    size_t stride() const { return size_t(format.rowStride(width)); }
};

// Every pixel carries its coordinates, so a misplaced pixel shows.
Image Coordinates(const ImageFormat& format, uint32_t w, uint32_t h)
{
    Image img{format, w, h, {}};
    img.pixels.assign(img.stride() * h, 0);
    const uint32_t p = format.bytesPerPixel();
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t b = 0; b < p; ++b)
                img.pixels[y * img.stride() + x * p + b] = uint8_t(x * (7 + 2 * b) + y * (13 + 5 * b) + (x >> 8));
    return img;
}

Image Crop(const Image& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    Image out{src.format, w, h, {}};
    out.pixels.assign(out.stride() * h, 0);
    const uint32_t p = src.format.bytesPerPixel();
    for (uint32_t r = 0; r < h; ++r)
        std::memcpy(&out.pixels[r * out.stride()], &src.pixels[(y + r) * src.stride() + x * p], size_t(w) * p);
    return out;
}

Image Rotate(const Image& src, uint32_t rot)
{
    Image out{src.format, src.width, src.height, {}};
    RotateDimensions(out.width, out.height, Rotation(rot));
    out.pixels.assign(out.stride() * out.height, 0);
    const uint32_t p = src.format.bytesPerPixel(), w = src.width, h = src.height;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t dx = x, dy = y;
            if (rot == 90) { dx = h - 1 - y; dy = x; }
            if (rot == 180) { dx = w - 1 - x; dy = h - 1 - y; }
            if (rot == 270) { dx = y; dy = w - 1 - x; }
            std::memcpy(&out.pixels[dy * out.stride() + dx * p], &src.pixels[y * src.stride() + x * p], p);
        }
    return out;
}

// Whole-image scaling in one band.
Image Scale(const Image& src, uint32_t w, uint32_t h, Scaler&& s = BilinearScaler())
{
    Image out{src.format, w, h, {}};
    out.pixels.assign(out.stride() * h, 0);
    EXPECT_EQ(s.reset(src.format, src.width, src.height, w, h), StatusOk);
    uint32_t produced = 0;
    EXPECT_TRUE(s.scaleScanlines(src.pixels.data(), s.getSourceScanlinesNeeded(h), h, out.pixels.data(), produced));
    EXPECT_EQ(produced, h);
    return out;
}

// A raw decoder over an image held in memory; it notes the largest read it was asked for.
class WatchedRawDecoder : public RawDecoder {
public:
    WatchedRawDecoder(const SharedPtr<IOStream>& stream, const ImageInfo& info) : RawDecoder(stream, info) {}
    uint64_t largestRead = 0;
    int starts = 0;  // row delivery started or restarted

protected:
    Status doStartReadScanlines() override
    {
        ++starts;
        return RawDecoder::doStartReadScanlines();
    }
    Status doReset() override
    {
        ++starts;
        return RawDecoder::doReset();
    }
    Status doReadScanlines(uint8_t* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done) override
    {
        largestRead = std::max(largestRead, uint64_t(rows) * destStride(width));
        return RawDecoder::doReadScanlines(dst, rows, x, width, done);
    }
};

struct Source {
    Image image;
    SharedPtr<WatchedRawDecoder> decoder;
};

std::unique_ptr<Source> RawSource(const Image& img)
{
    std::unique_ptr<Source> s(new Source{img, {}});
    ImageInfo info;
    info.format = img.format;
    info.width = img.width;
    info.height = img.height;
    info.xResolution = 300;
    info.yResolution = 150;
    SharedPtr<IOStream> stream(SharedPtr<MemoryIOStream>(
        new MemoryIOStream(s->image.pixels.data(), s->image.pixels.size(), true)));
    s->decoder = SharedPtr<WatchedRawDecoder>(new WatchedRawDecoder(stream, info));
    return s;
}

// Reads every output row in requests of band rows; the rows' bytes only (no padding).
std::vector<uint8_t> ReadAll(ImageReader& reader, uint32_t band, Status& status)
{
    const ImageInfo out = reader.getDestImageInfo();
    const size_t stride = size_t(out.format.rowStride(out.width)), bytes = size_t(out.format.rowBytes(out.width));
    std::vector<uint8_t> all(stride * (out.height + 1), 0);
    uint32_t rows = 0;
    status = StatusOk;
    while (rows < out.height) {
        uint32_t done = 0;
        status = reader.readScanlines(all.data() + rows * stride, std::min(band, out.height - rows), done);
        if (status != StatusOk || done == 0)
            break;
        rows += done;
    }
    std::vector<uint8_t> packed;
    for (uint32_t r = 0; r < rows; ++r)
        packed.insert(packed.end(), all.begin() + r * stride, all.begin() + r * stride + bytes);
    return packed;
}

std::vector<uint8_t> Packed(const Image& img)
{
    std::vector<uint8_t> packed;
    const size_t bytes = size_t(img.format.rowBytes(img.width));
    for (uint32_t r = 0; r < img.height; ++r)
        packed.insert(packed.end(), img.pixels.begin() + r * img.stride(), img.pixels.begin() + r * img.stride() + bytes);
    return packed;
}

struct Setup {
    uint32_t policy;
    Window crop;
    uint32_t rotation;
    uint32_t scaleW = 0, scaleH = 0;  // 0 x 0: no scaling
};

// Sets the reader up and starts it; the status of the first failing step.
Status Start(ImageReader& reader, const Setup& s)
{
    Status st = reader.init();
    if (st != StatusOk)
        return st;
    if ((st = reader.setImageTransformationPolicy(s.policy, s.policy == 1 ? Scratch() : SharedPtr<IOStream>())))
        return st;
    if ((st = reader.setImageCrop(s.crop)) || (st = reader.setRotation(s.rotation)))
        return st;
    if (s.scaleW && (st = reader.setScale(s.scaleW, s.scaleH)))
        return st;
    return reader.startReadScanlines();
}

} // namespace

TEST(ImageReader, EveryRotationAndCropMatchesWholeImageReference)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 53, 37);
    const Window crops[] = {{0, 0, 53, 37}, {5, 3, 20, 30}, {40, 30, 100, 100}, {0, 36, 53, 1}};
    for (uint32_t policy : {1u, 2u})
        for (uint32_t rot : {0u, 90u, 180u, 270u})
            for (const Window& crop : crops) {
                const uint32_t cw = std::min(crop.width, 53 - crop.x), ch = std::min(crop.height, 37 - crop.y);
                const std::vector<uint8_t> want = Packed(Rotate(Crop(src, crop.x, crop.y, cw, ch), rot));
                for (uint32_t band : {1u, 7u, 64u, 10000u}) {
                    std::unique_ptr<Source> s = RawSource(src);
                    ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
                    ASSERT_EQ(Start(reader, {policy, crop, rot}), StatusOk);
                    Status st;
                    EXPECT_TRUE(ReadAll(reader, band, st) == want)
                        << "policy " << policy << " rotation " << rot << " crop " << crop.x << "," << crop.y
                        << " band " << band;
                    EXPECT_EQ(st, StatusOk);
                }
            }
}

TEST(ImageReader, ScaledOutputInBothOperationOrders)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), 90, 64);
    struct Case { uint32_t policy, rot, w, h; uint32_t order; };
    const Case cases[] = {
        {1, 90, 20, 30, ImageReader::ScaleThenRotate},   // smaller: scale, then rotate
        {1, 0, 10, 130, ImageReader::ScaleThenRotate},   // smaller in area, taller: the scaler owes rows
        {1, 270, 100, 140, ImageReader::RotateThenScale},// larger: rotate, then scale
        {2, 90, 20, 30, ImageReader::RotateThenScale},   // reread input always rotates first
        {2, 180, 150, 70, ImageReader::RotateThenScale},
        {1, 180, 40, 30, ImageReader::ScaleThenRotate},
    };
    for (const Case& c : cases) {
        const Image cropped = Crop(src, 3, 2, 80, 60);
        Image want;
        if (c.order == ImageReader::ScaleThenRotate) {
            uint32_t tw = c.w, th = c.h;
            RotateDimensions(tw, th, Rotation(c.rot));
            want = Rotate(Scale(cropped, tw, th), c.rot);
        } else {
            want = Scale(Rotate(cropped, c.rot), c.w, c.h);
        }
        for (uint32_t band : {1u, 7u, 64u, 10000u}) {
            std::unique_ptr<Source> s = RawSource(src);
            ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
            ASSERT_EQ(Start(reader, {c.policy, {3, 2, 80, 60}, c.rot, c.w, c.h}), StatusOk);
            EXPECT_EQ(reader.getPipelineOpOrder(), c.order);
            EXPECT_EQ(reader.getDestImageInfo().width, c.w);
            Status st;
            EXPECT_TRUE(ReadAll(reader, band, st) == Packed(want))
                << "policy " << c.policy << " rotation " << c.rot << " " << c.w << "x" << c.h << " band " << band;
            EXPECT_EQ(st, StatusOk);
        }
    }
}

TEST(ImageReader, ScaleThenRotateBands)
{
    struct Case { uint32_t w, h, rot, scaleW, scaleH; };
    const Case cases[] = {
        // A wide photo scaled down and turned: each band's source rows stay near the budget.
        {4000, 400, 90, 100, 1000},
        // Bands of two rows: the last bands need no new source rows, yet the scaler owes rows.
        {100000, 64, 0, 100, 200},
    };
    for (const Case& c : cases) {
        const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), c.w, c.h);
        uint32_t tw = c.scaleW, th = c.scaleH;
        RotateDimensions(tw, th, Rotation(c.rot));
        std::unique_ptr<Source> s = RawSource(src);
        ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
        ASSERT_EQ(Start(reader, {1, {0, 0, c.w, c.h}, c.rot, c.scaleW, c.scaleH}), StatusOk);
        EXPECT_EQ(reader.getPipelineOpOrder(), uint32_t(ImageReader::ScaleThenRotate));
        EXPECT_LT(s->decoder->largestRead, 2u * ImageReader::kBufferBudget + 3u * c.w) << c.w;  // plus a few rows
        Status st;
        EXPECT_TRUE(ReadAll(reader, 64, st) == Packed(Rotate(Scale(src, tw, th), c.rot))) << c.w;
        EXPECT_EQ(st, StatusOk);
    }
}

TEST(ImageReader, RereadingStartsOverAndEndsShort)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), 20, 10);
    std::unique_ptr<Source> s = RawSource(src);
    ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
    ASSERT_EQ(Start(reader, {1, {0, 0, 20, 10}, 90}), StatusOk);
    std::vector<uint8_t> first(20 * 10), again(20 * 10), extra(10);
    uint32_t done = 0;
    ASSERT_EQ(reader.readScanlines(first.data(), 20, done), StatusOk);
    EXPECT_EQ(done, 20u);
    EXPECT_EQ(reader.readScanlines(extra.data(), 1, done), StatusOk);  // past the last row
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(reader.startReadScanlines(), StatusOk);
    ASSERT_EQ(reader.readScanlines(again.data(), 25, done), StatusOk);
    EXPECT_EQ(done, 20u);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, Packed(Rotate(src, 90)));
}

TEST(ImageReader, SettersRefuseWhatCannotWork)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), 80, 20);
    std::unique_ptr<Source> s = RawSource(src);
    ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
    EXPECT_EQ(reader.setRotation(90), StatusLibraryMisuse);  // before init
    ASSERT_EQ(reader.init(), StatusOk);
    EXPECT_EQ(reader.init(), StatusLibraryMisuse);
    EXPECT_EQ(reader.setImageTransformationPolicy(1, SharedPtr<IOStream>()), StatusLibraryMisuse);
    EXPECT_EQ(reader.setImageTransformationPolicy(2, Scratch()), StatusLibraryMisuse);
    EXPECT_EQ(reader.setImageTransformationPolicy(7, SharedPtr<IOStream>()), StatusLibraryMisuse);
    for (uint32_t bad : {45u, 360u, 91u})
        EXPECT_EQ(reader.setRotation(bad), StatusLibraryMisuse) << bad;
    // Policy 0 keeps rows unturned only.
    ASSERT_EQ(reader.setRotation(90), StatusOk);
    EXPECT_FALSE(reader.canReadScanlines());
    EXPECT_EQ(reader.startReadScanlines(), StatusLibraryMisuse);
    ASSERT_EQ(reader.setRotation(0), StatusOk);
    EXPECT_TRUE(reader.canReadScanlines());
    // Crops clamp: x past the width leaves no width, a height past the bottom is cut.
    ASSERT_EQ(reader.setImageCrop({100, 5, 10, 100}), StatusOk);
    EXPECT_EQ(reader.getDestImageInfo().width, 0u);
    EXPECT_EQ(reader.getDestImageInfo().height, 15u);
    ASSERT_EQ(reader.setRotation(270), StatusOk);
    EXPECT_EQ(reader.getDestImageInfo().width, 15u);
    EXPECT_EQ(reader.getDestImageInfo().xResolution, 150u);
}

TEST(ImageReader, PackedRowsCannotTurn)
{
    ImageInfo info;
    info.format = ImageFormat(ColorSpaceBW, 1);
    info.width = 16;
    info.height = 4;
    std::vector<uint8_t> bits(8, 0xA5);
    SharedPtr<IOStream> stream(SharedPtr<MemoryIOStream>(new MemoryIOStream(bits.data(), bits.size(), true)));
    ImageReader reader{SharedPtr<ImageDecoder>(SharedPtr<RawDecoder>(new RawDecoder(stream, info)))};
    EXPECT_EQ(Start(reader, {2, {0, 0, 16, 4}, 90}), StatusNotSupported);
}

TEST(ImageReader, ProbesTheStream)
{
    // A JPEG file is found, a PNG after the JPEG decoder refused it; an empty stream is not.
    const std::string jpg = jpegfix::MakeJpeg("probe", 40, 30, 3, "-progressive");
    const std::string png = jpegfix::TempDir() + "/probe.png";
    ASSERT_TRUE(jpegfix::Run("convert -size 8x8 xc:red '" + png + "'"));
    {
        ImageReader reader{SharedPtr<IOStream>(SharedPtr<FileIOStream>(new FileIOStream(jpg, FileIOStream::ModeRead, true)))};
        ASSERT_EQ(reader.init(), StatusOk);
        EXPECT_EQ(reader.getMimeType(), "image/jpeg");
        EXPECT_TRUE(reader.isInterleaved());
        EXPECT_EQ(reader.getNumberOfPages(), 1u);
    }
    {
        ImageReader reader{SharedPtr<IOStream>(SharedPtr<FileIOStream>(new FileIOStream(png, FileIOStream::ModeRead, true)))};
        EXPECT_EQ(reader.init(), StatusOk);
        EXPECT_EQ(reader.getMimeType(), "image/png");
    }
    {
        ImageReader reader{Scratch()};
        EXPECT_EQ(reader.init(), StatusIOError);
    }
}

TEST(ImageReader, ProgressiveJpegRotatedMatchesDjpeg)
{
    const std::string jpg = jpegfix::MakeJpeg("reader", 70, 45, 3, "-progressive");
    const jpegfix::Pnm ref = jpegfix::Djpeg(jpg);
    Image decoded{ImageFormat(ColorSpaceRGB, 8), ref.width, ref.height, ref.pixels};
    for (uint32_t policy : {1u, 2u}) {
        ImageReader reader{SharedPtr<IOStream>(SharedPtr<FileIOStream>(new FileIOStream(jpg, FileIOStream::ModeRead, true)))};
        ASSERT_EQ(reader.init(), StatusOk);
        ASSERT_EQ(reader.setInterleavedTmpStream(Scratch()), StatusOk);
        ASSERT_EQ(reader.setDecoderBufferMaxSize(4096), StatusOk);
        ASSERT_EQ(reader.setImageTransformationPolicy(policy, policy == 1 ? Scratch() : SharedPtr<IOStream>()),
                  StatusOk);
        ASSERT_EQ(reader.setImageCrop({4, 6, 50, 30}), StatusOk);
        ASSERT_EQ(reader.setRotation(270), StatusOk);
        ASSERT_EQ(reader.startReadScanlines(), StatusOk);
        Status st;
        EXPECT_TRUE(ReadAll(reader, 9, st) == Packed(Rotate(Crop(decoded, 4, 6, 50, 30), 270))) << policy;
        EXPECT_EQ(st, StatusOk);
    }
}

// A baseline JPEG turned without a scratch stream decodes a strip per pass, cut from the file
// through its index; the rows are those of the scratch path and of djpeg's image turned, for
// every turn, with and without scaling, over the many passes of the smallest working budget.
// A turned baseline JPEG comes the same three ways: column windows decoded on several threads
// although a scratch stream is there (the first band then needs one window, not every row), the
// scratch stream (a decoder buffer too small for windows), and windows read again without one.
TEST(ImageReader, BaselineJpegTurnedWithoutScratchMatchesTheScratchPathAndDjpeg)
{
    struct Coding { const char* name; uint32_t channels; const char* options; };
    const Coding codings[] = {
        {"turn420", 3, "-quality 90"},
        {"turn444", 3, "-quality 95 -sample 1x1 -optimize"},
        {"turngray", 1, "-quality 90"},
    };
    struct Way { uint32_t policy, decoderBuffer; bool windows; const char* name; };
    const Way ways[] = {{1, 1 << 20, true, "windows beside a scratch stream"},
                        {1, 4096, false, "scratch stream"},
                        {2, 1 << 20, true, "windows read again"}};
    for (const Coding& c : codings) {
        const std::string jpg = jpegfix::MakeJpeg(c.name, 640, 400, c.channels, c.options);
        ASSERT_FALSE(jpg.empty()) << c.name;
        const jpegfix::Pnm ref = jpegfix::Djpeg(jpg);
        const ImageFormat format(c.channels == 1 ? ColorSpaceGray : ColorSpaceRGB, 8);
        Image decoded{format, ref.width, ref.height, ref.pixels};
        for (uint32_t rotation : {90u, 180u, 270u}) {
            for (bool scaled : {false, true}) {
                std::vector<uint8_t> rows[3];
                for (size_t i = 0; i < 3; ++i) {
                    const Way& way = ways[i];
                    ImageReader reader{SharedPtr<IOStream>(
                        SharedPtr<FileIOStream>(new FileIOStream(jpg, FileIOStream::ModeRead, true)))};
                    ASSERT_EQ(reader.init(), StatusOk);
                    ASSERT_EQ(reader.setDecoderBufferMaxSize(way.decoderBuffer), StatusOk);
                    ASSERT_EQ(reader.setImageTransformationPolicy(way.policy, way.policy == 1 ? Scratch()
                                                                                            : SharedPtr<IOStream>()),
                              StatusOk);
                    ASSERT_EQ(reader.setImageCrop({5, 3, 620, 390}), StatusOk);
                    ASSERT_EQ(reader.setRotation(rotation), StatusOk);
                    // Turned first on every path, so that the scaler sees the same rows.
                    ASSERT_EQ(reader.setPipelineOpOrder(ImageReader::RotateThenScale), StatusOk);
                    if (scaled) {
                        ASSERT_EQ(reader.setScale(rotation == 180 ? 300 : 200, rotation == 180 ? 200 : 300), StatusOk);
                    }
                    ASSERT_EQ(reader.startReadScanlines(), StatusOk);
                    // Upside down, every source row is in every strip: only rereading takes windows.
                    EXPECT_EQ(reader.turnsFromWindows(), rotation == 180 ? way.policy == 2 : way.windows)
                        << c.name << " " << rotation << " " << way.name;
                    Status st;
                    rows[i] = ReadAll(reader, 7, st);
                    EXPECT_EQ(st, StatusOk) << c.name << " " << rotation << " " << way.name;
                }
                EXPECT_TRUE(rows[0] == rows[1]) << c.name << " " << rotation << (scaled ? " scaled" : "");
                EXPECT_TRUE(rows[2] == rows[1]) << c.name << " " << rotation << (scaled ? " scaled" : "");
                if (!scaled) {
                    EXPECT_TRUE(rows[1] == Packed(Rotate(Crop(decoded, 5, 3, 620, 390), rotation)))
                        << c.name << " " << rotation;
                }
            }
        }
    }
}

namespace {

// A raw decoder that also serves column windows in parts, on the calling thread, a few rows
// at a time and last rows first; it notes the limit each window was asked under and the width
// of each window it served. Windows wider than refuseWider are refused.
class WindowingRawDecoder : public WatchedRawDecoder {
public:
    WindowingRawDecoder(const SharedPtr<IOStream>& stream, const ImageInfo& info, const Image& image)
        : WatchedRawDecoder(stream, info), m_image(image)
    {
    }
    uint32_t refuseWider = UINT32_MAX;
    std::vector<uint32_t> limits;
    std::vector<uint32_t> widths;

protected:
    Status doReadWindowInParts(uint32_t firstRow, uint32_t rowCount, uint32_t x, uint32_t width,
                               const RowsTaken& take) override
    {
        limits.push_back(getBufferMaxSize());
        if (width > refuseWider)
            return StatusNotSupported;
        widths.push_back(width);
        const size_t p = m_image.format.bytesPerPixel(), stride = size_t(destStride(width));
        std::vector<uint8_t> rows(stride * 5);
        for (uint32_t end = rowCount; end > 0;) {
            const uint32_t first = end > 5 ? end - 5 : 0;
            for (uint32_t r = first; r < end; ++r)
                std::memcpy(&rows[(r - first) * stride], &m_image.pixels[(firstRow + r) * m_image.stride() + x * p],
                            width * p);
            take(rows.data(), first, end - first);
            end = first;
        }
        return StatusOk;
    }

private:
    const Image& m_image;
};

} // namespace

// Turned rows from column windows, served in parts by the decoder or decoded pass by pass
// when it refuses them: the strip of turned rows is all the reader holds, within its working
// budget, and the scaler reads the rows where they are, a row's source rows that reach past
// the strip staying for the next one. Only a row that needs more source rows than the budget
// holds goes through a band buffer.
TEST(ImageReader, TurnedRowsFromWindowsScaleInTheStripWithinTheBudget)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 311, 203);
    const Window crop{6, 2, 300, 200};  // turned rows of 200 pixels: 600 bytes
    const Image cropped = Crop(src, crop.x, crop.y, crop.width, crop.height);
    const uint32_t budget = 64000, stripRows = budget / 600;
    struct Size { uint32_t w, h; bool fitsTheStrip; };
    const Size sizes[] = {{0, 0, true}, {260, 390, true}, {50, 75, true}, {20, 2, false}};  // the last: 150 rows a row
    for (uint32_t policy : {1u, 2u})
        for (uint32_t rot : {90u, 270u})
            for (const Size& size : sizes)
                for (bool refused : {false, true})
                    for (uint32_t band : {1u, 64u}) {
                        const Image turned = Rotate(cropped, rot);
                        const Image want = size.w ? Scale(turned, size.w, size.h) : turned;
                        Image held = src;
                        ImageInfo info;
                        info.format = held.format;
                        info.width = held.width;
                        info.height = held.height;
                        SharedPtr<IOStream> stream(SharedPtr<MemoryIOStream>(
                            new MemoryIOStream(held.pixels.data(), held.pixels.size(), true)));
                        SharedPtr<WindowingRawDecoder> decoder(new WindowingRawDecoder(stream, info, held));
                        if (refused)
                            decoder->refuseWider = 0;
                        ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
                        ASSERT_EQ(reader.init(), StatusOk);
                        ASSERT_EQ(reader.setWorkingBudget(budget), StatusOk);
                        ASSERT_EQ(reader.setImageTransformationPolicy(policy, policy == 1 ? Scratch()
                                                                                        : SharedPtr<IOStream>()),
                                  StatusOk);
                        ASSERT_EQ(reader.setImageCrop(crop), StatusOk);
                        ASSERT_EQ(reader.setRotation(rot), StatusOk);
                        ASSERT_EQ(reader.setPipelineOpOrder(ImageReader::RotateThenScale), StatusOk);
                        if (size.w != 0) {
                            ASSERT_EQ(reader.setScale(size.w, size.h), StatusOk);
                        }
                        ASSERT_EQ(reader.startReadScanlines(), StatusOk);
                        const std::string what = std::string(refused ? "refused" : "served") + " policy " +
                                                 std::to_string(policy) + " rotation " + std::to_string(rot) +
                                                 " size " + std::to_string(size.w) + " band " + std::to_string(band);
                        // A refused window goes to the scratch stream where there is one.
                        const bool windows = policy == 2 || !refused;
                        EXPECT_EQ(reader.turnsFromWindows(), windows) << what;
                        Status st;
                        const ImageInfo out = reader.getDestImageInfo();
                        const size_t stride = size_t(out.format.rowStride(out.width));
                        std::vector<uint8_t> all(stride * (out.height + 1), 0), packed;
                        uint64_t most = reader.heldBytes();
                        for (uint32_t rows = 0; rows < out.height;) {
                            uint32_t done = 0;
                            st = reader.readScanlines(all.data() + rows * stride, std::min(band, out.height - rows),
                                                      done);
                            most = std::max(most, reader.heldBytes());
                            if (st != StatusOk || done == 0)
                                break;
                            rows += done;
                        }
                        for (uint32_t r = 0; r < out.height; ++r)
                            packed.insert(packed.end(), all.begin() + r * stride,
                                          all.begin() + r * stride + out.format.rowBytes(out.width));
                        EXPECT_EQ(st, StatusOk) << what;
                        EXPECT_TRUE(packed == Packed(want)) << what;
                        if (windows && size.fitsTheStrip) {
                            // The strip, and the one-row chunks of a pass on this thread.
                            EXPECT_LE(most, uint64_t(budget) + src.stride()) << what;
                        }
                        if (!refused) {
                            ASSERT_FALSE(decoder->widths.empty()) << what;
                            EXPECT_EQ(*std::max_element(decoder->widths.begin(), decoder->widths.end()), stripRows)
                                << what;
                        } else {
                            // Refused once, then never asked again.
                            EXPECT_EQ(decoder->limits.size(), 1u) << what;
                        }
                    }
}

namespace {

// A scaler that cannot take the format it is reset with.
class RefusingScaler : public BilinearScaler {
protected:
    Status doReset(const ImageFormat&, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return StatusNotSupported;
    }
};

} // namespace

TEST(ImageReader, RefusedScalerResetFailsTheStartInBothOrders)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8), 40, 30);
    // 20 x 10 is smaller than the crop: scale then rotate; 80 x 60 is larger: rotate then scale.
    for (uint32_t scaleW : {20u, 80u}) {
        std::unique_ptr<Source> s = RawSource(src);
        ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
        ASSERT_EQ(reader.init(), StatusOk);
        ASSERT_EQ(reader.setScaler(SharedPtr<Scaler>(SharedPtr<RefusingScaler>(new RefusingScaler))), StatusOk);
        ASSERT_EQ(reader.setImageTransformationPolicy(1, Scratch()), StatusOk);
        ASSERT_EQ(reader.setRotation(90), StatusOk);
        ASSERT_EQ(reader.setScale(scaleW, scaleW * 3 / 4), StatusOk);
        EXPECT_EQ(reader.startReadScanlines(), StatusNotSupported) << scaleW;
        EXPECT_EQ(reader.getPipelineOpOrder(), scaleW == 20 ? 1u : 0u);
        std::vector<uint8_t> out(80 * 60 * 3);
        uint32_t done = 0;
        EXPECT_EQ(reader.readScanlines(out.data(), 1, done), StatusLibraryMisuse) << "the reader is finished";
    }
}

namespace {

// Same-size scaler that hands a row out only once the row two below it is in (or the image is
// complete), so a band's first call takes rows and produces none.
class LaggingScaler : public Scaler {
public:
    uint32_t getDestScanlinesForSourceMemoryLimit(uint32_t) const override { return 2; }
    uint32_t getDestScanlinesForSourceAndDestMemoryLimit(uint32_t) const override { return 2; }
    uint32_t getSourceScanlinesNeeded(uint32_t n) const override
    {
        return n == 0 || m_out >= getDestHeight() ? 0 : std::min(n, getSourceHeight() - m_fed);
    }
    bool scaleScanlines(const uint8_t* source, uint32_t k, uint32_t n, uint8_t* dest, uint32_t& produced) override
    {
        produced = 0;
        if (n == 0)
            return true;
        if (k != getSourceScanlinesNeeded(n))
            return false;
        std::memcpy(m_rows.data() + m_fed * m_stride, source, k * m_stride);
        m_fed += k;
        while (produced < n && m_out < m_fed && (m_out + 2 < m_fed || m_fed == getSourceHeight())) {
            std::memcpy(dest + produced * m_stride, m_rows.data() + m_out * m_stride, m_stride);
            ++m_out;
            ++produced;
        }
        return true;
    }

protected:
    Status doReset(const ImageFormat& format, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) override
    {
        if (sw != dw || sh != dh)
            return StatusNotSupported;
        m_stride = size_t(format.rowStride(sw));
        m_rows.assign(m_stride * sh, 0);
        m_fed = m_out = 0;
        return StatusOk;
    }

private:
    size_t m_stride = 0;
    std::vector<uint8_t> m_rows;
    uint32_t m_fed = 0, m_out = 0;
};

} // namespace

TEST(ImageReader, ScaleThenRotateWaitsForAScalerThatLags)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8), 30, 20);
    std::unique_ptr<Source> s = RawSource(src);
    ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
    ASSERT_EQ(reader.init(), StatusOk);
    ASSERT_EQ(reader.setScaler(SharedPtr<Scaler>(SharedPtr<LaggingScaler>(new LaggingScaler))), StatusOk);
    ASSERT_EQ(reader.setImageTransformationPolicy(1, Scratch()), StatusOk);
    ASSERT_EQ(reader.setRotation(90), StatusOk);
    ASSERT_EQ(reader.setScale(20, 30), StatusOk);
    ASSERT_EQ(reader.setPipelineOpOrder(1), StatusOk);
    ASSERT_EQ(reader.startReadScanlines(), StatusOk);
    Status st = StatusOk;
    EXPECT_TRUE(ReadAll(reader, 7, st) == Packed(Rotate(src, 90)));
    EXPECT_EQ(st, StatusOk);
}

// Rereading with a first buffer that already fills the budget feeds the rotater one row at a time.
TEST(ImageReader, RereadChunksAreSingleRowsOnceTheBudgetIsSpent)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), 1, ImageReader::kBufferBudget + 1);
    std::unique_ptr<Source> s = RawSource(src);
    ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
    ASSERT_EQ(Start(reader, {2, {0, 0, 1, src.height}, 90, src.height, 1}), StatusOk);
    Status st = StatusOk;
    EXPECT_TRUE(ReadAll(reader, 1, st) == Packed(Rotate(src, 90)));
    EXPECT_EQ(st, StatusOk);
    EXPECT_EQ(s->decoder->largestRead, 1u) << "chunks of one 1-byte column row";
}

// Images wider than the working budget: the scratch strips, the reread passes and the bands
// of several budgets give the whole-image result in both operation orders and with both
// scalers, whatever the requests.
TEST(ImageReader, ImagesOfManyStripsMatchTheWholeImageModel)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 2401, 97);
    const Window crop{7, 3, 2390, 90};
    const Image cropped = Crop(src, crop.x, crop.y, crop.width, crop.height);
    struct Size { uint32_t w, h; };
    const Size sizes[] = {{0, 0}, {600, 45}, {3000, 130}};  // none, smaller, larger (before turning)
    for (bool adaptive : {false, true})
        for (uint32_t policy : {1u, 2u})
            for (uint32_t rot : {0u, 90u, 180u, 270u})
                for (const Size& size : sizes) {
                    uint32_t w = size.w, h = size.h;
                    RotateDimensions(w, h, Rotation(rot));
                    const bool scaleFirst = policy == 1 && uint64_t(w) * h < uint64_t(crop.width) * crop.height;
                    auto scaler = [adaptive]() -> SharedPtr<Scaler> {
                        if (adaptive)
                            return SharedPtr<Scaler>(SharedPtr<AdaptiveScaler>(new AdaptiveScaler));
                        return SharedPtr<Scaler>(SharedPtr<BilinearScaler>(new BilinearScaler));
                    };
                    // Scaling first without a size passes the scaler at the crop's own size.
                    const uint32_t tw = size.w ? size.w : crop.width, th = size.w ? size.h : crop.height;
                    Image want;
                    if (scaleFirst && adaptive)
                        want = Rotate(Scale(cropped, tw, th, AdaptiveScaler()), rot);
                    else if (scaleFirst)
                        want = Rotate(Scale(cropped, tw, th), rot);
                    else if (size.w == 0)
                        want = Rotate(cropped, rot);
                    else if (adaptive)
                        want = Scale(Rotate(cropped, rot), w, h, AdaptiveScaler());
                    else
                        want = Scale(Rotate(cropped, rot), w, h);
                    for (uint32_t budget : {64000u, 500000u})
                        for (uint32_t band : {1u, 64u, 5000u}) {
                            std::unique_ptr<Source> s = RawSource(src);
                            ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
                            ASSERT_EQ(reader.init(), StatusOk);
                            ASSERT_EQ(reader.setScaler(scaler()), StatusOk);
                            ASSERT_EQ(reader.setWorkingBudget(budget), StatusOk);
                            ASSERT_EQ(reader.setImageTransformationPolicy(
                                          policy, policy == 1 ? Scratch() : SharedPtr<IOStream>()),
                                      StatusOk);
                            ASSERT_EQ(reader.setImageCrop(crop), StatusOk);
                            ASSERT_EQ(reader.setRotation(rot), StatusOk);
                            if (size.w != 0) {
                                ASSERT_EQ(reader.setScale(w, h), StatusOk);
                            }
                            ASSERT_EQ(reader.startReadScanlines(), StatusOk);
                            EXPECT_EQ(reader.getPipelineOpOrder(),
                                      uint32_t(scaleFirst ? ImageReader::ScaleThenRotate : ImageReader::RotateThenScale));
                            Status st;
                            EXPECT_TRUE(ReadAll(reader, band, st) == Packed(want))
                                << (adaptive ? "adaptive" : "bilinear") << " policy " << policy << " rotation "
                                << rot << " size " << w << "x" << h << " budget " << budget << " band " << band;
                            EXPECT_EQ(st, StatusOk);
                        }
                }
}

// Upright rows never pass the scratch stream, scaled or not; turned ones go through a
// scratch file in the working budget's strips.
TEST(ImageReader, ScratchFileOnlyWhenTurned)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 1500, 80);
    char folder[] = "/tmp/reader-scratch-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    uint32_t counter = 0;
    for (uint32_t rot : {0u, 90u, 270u})
        for (uint32_t w : {0u, 500u}) {
            uint32_t sw = w, sh = w ? 40 : 0;
            RotateDimensions(sw, sh, Rotation(rot));
            auto* file = new TmpFileIOStream(std::string(folder) + "/", "s", counter, FileIOStream::ModeReadWrite, true);
            SharedPtr<IOStream> scratch{SharedPtr<TmpFileIOStream>(file)};
            std::unique_ptr<Source> s = RawSource(src);
            ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
            ASSERT_EQ(reader.init(), StatusOk);
            ASSERT_EQ(reader.setWorkingBudget(100000), StatusOk);
            ASSERT_EQ(reader.setImageTransformationPolicy(1, scratch), StatusOk);
            ASSERT_EQ(reader.setRotation(rot), StatusOk);
            if (w) {
                ASSERT_EQ(reader.setScale(sw, sh), StatusOk);
            }
            ASSERT_EQ(reader.startReadScanlines(), StatusOk);
            Status st;
            const Image want = w ? Rotate(Scale(src, 500, 40), rot) : Rotate(src, rot);
            EXPECT_TRUE(ReadAll(reader, 16, st) == Packed(want)) << rot << " " << w;
            EXPECT_EQ(st, StatusOk);
            uint64_t size = 0;
            ASSERT_TRUE(scratch->size(size));
            EXPECT_EQ(size, rot == 0 ? 0u : uint64_t(want.width) * want.height * 3) << rot << " " << w;
        }
    rmdir(folder);
}

// Without a scratch stream, each decoding pass fills a strip of turned rows as large as the
// working budget, however small the requests: the passes follow the budget, not the bands.
TEST(ImageReader, RereadPassesFollowTheBudgetNotTheRequests)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 300, 200);  // turned rows of 600 bytes
    struct Case { uint32_t budget, passes; };
    const Case cases[] = {{64000, 3}, {200000, 1}};  // strips of 106 and of all 300 rows
    for (const Case& c : cases)
        for (uint32_t band : {1u, 64u}) {
            std::unique_ptr<Source> s = RawSource(src);
            ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
            ASSERT_EQ(reader.init(), StatusOk);
            ASSERT_EQ(reader.setWorkingBudget(c.budget), StatusOk);
            ASSERT_EQ(reader.setImageTransformationPolicy(2, SharedPtr<IOStream>()), StatusOk);
            ASSERT_EQ(reader.setRotation(90), StatusOk);
            ASSERT_EQ(reader.startReadScanlines(), StatusOk);
            const int before = s->decoder->starts;
            Status st;
            EXPECT_TRUE(ReadAll(reader, band, st) == Packed(Rotate(src, 90))) << c.budget << " " << band;
            EXPECT_EQ(st, StatusOk);
            EXPECT_EQ(s->decoder->starts - before, int(c.passes)) << c.budget << " " << band;
        }
}

namespace {

// A raw decoder that notes the threads that call it, whether two ever call it at once and the
// span of memory its rows go to; from a given source row on it fails, with a status or by
// throwing.
class ProbeDecoder : public RawDecoder {
public:
    ProbeDecoder(const SharedPtr<IOStream>& stream, const ImageInfo& info) : RawDecoder(stream, info) {}
    uint32_t failRow = UINT32_MAX;
    Status failStatus = StatusBadFormat;
    bool throws = false;
    std::set<std::thread::id> threads;
    bool overlapped = false;
    uint32_t rowsReached = 0;  // the furthest source row read, plus one
    const uint8_t* lowest = nullptr;
    const uint8_t* highest = nullptr;
    uint64_t span() const { return lowest ? uint64_t(highest - lowest) : 0; }

protected:
    Status doStartReadScanlines() override
    {
        m_row = 0;
        return RawDecoder::doStartReadScanlines();
    }
    Status doReset() override
    {
        m_row = 0;
        return RawDecoder::doReset();
    }
    Status doPassScanlines(uint32_t rows, uint32_t& done) override
    {
        const Status status = RawDecoder::doPassScanlines(rows, done);
        m_row += done;
        return status;
    }
    Status doReadScanlines(uint8_t* dst, uint32_t rows, uint32_t x, uint32_t width, uint32_t& done) override
    {
        if (m_inside.fetch_add(1) != 0)
            overlapped = true;
        threads.insert(std::this_thread::get_id());
        const uint32_t before = failRow > m_row ? std::min(rows, failRow - m_row) : 0;
        Status status = before ? RawDecoder::doReadScanlines(dst, before, x, width, done) : StatusOk;
        if (done > 0) {
            const uint8_t* end = dst + size_t(done) * destStride(width);
            lowest = lowest ? std::min<const uint8_t*>(lowest, dst) : dst;
            highest = std::max<const uint8_t*>(highest, end);
        }
        m_row += done;
        rowsReached = std::max(rowsReached, m_row);
        m_inside.fetch_sub(1);
        if (status == StatusOk && before < rows && m_row >= failRow) {
            if (throws)
                throw std::runtime_error("decoder");
            return failStatus;
        }
        return status;
    }

private:
    uint32_t m_row = 0;
    std::atomic<int> m_inside{0};
};

SharedPtr<ProbeDecoder> Probe(const Image& img)
{
    ImageInfo info;
    info.format = img.format;
    info.width = img.width;
    info.height = img.height;
    SharedPtr<IOStream> stream(SharedPtr<MemoryIOStream>(
        new MemoryIOStream(const_cast<uint8_t*>(img.pixels.data()), img.pixels.size(), true)));
    return SharedPtr<ProbeDecoder>(new ProbeDecoder(stream, info));
}

// A bilinear scaler that notes the most source rows one band gave it.
class BandWatchingScaler : public BilinearScaler {
public:
    uint32_t mostRows = 0;
    bool scaleScanlines(const uint8_t* source, uint32_t sourceRows, uint32_t n, uint8_t* destination,
                        uint32_t& produced) override
    {
        mostRows = std::max(mostRows, sourceRows);
        return BilinearScaler::scaleScanlines(source, sourceRows, n, destination, produced);
    }
};

struct Job {
    uint32_t policy;
    uint32_t rotation;
    uint32_t scaleW, scaleH;  // 0 x 0: no scaling
    Window crop{0, 0, UINT32_MAX, UINT32_MAX};
    uint32_t budget = 64000;
    bool adaptive = false;
};

// Sets a job up; ahead lets the reader decode on a thread of its own (it does not by default).
Status StartJob(ImageReader& reader, const Job& j, bool ahead, const SharedPtr<Scaler>& scaler = SharedPtr<Scaler>())
{
    Status st = reader.init();
    if (st == StatusOk && ahead)
        st = reader.setDecodeAhead(true);
    if (st == StatusOk && scaler)
        st = reader.setScaler(scaler);
    else if (st == StatusOk && j.adaptive)
        st = reader.setScaler(SharedPtr<Scaler>(SharedPtr<AdaptiveScaler>(new AdaptiveScaler)));
    if (st == StatusOk)
        st = reader.setWorkingBudget(j.budget);
    if (st == StatusOk)
        st = reader.setImageTransformationPolicy(j.policy, j.policy == 1 ? Scratch() : SharedPtr<IOStream>());
    if (st == StatusOk)
        st = reader.setImageCrop(j.crop);
    if (st == StatusOk)
        st = reader.setRotation(j.rotation);
    if (st == StatusOk && j.scaleW)
        st = reader.setScale(j.scaleW, j.scaleH);
    return st == StatusOk ? reader.startReadScanlines() : st;
}

// What a caller sees reading every row in requests of band rows: each call's status and
// rows, the rows' bytes, and the start's status or an exception.
struct Transcript {
    std::string calls;
    std::vector<uint8_t> bytes;
    bool operator==(const Transcript&) const = default;
};

Transcript Record(ImageReader& reader, const Job& j, bool ahead, uint32_t band)
{
    Transcript t;
    std::ostringstream calls;
    try {
        const Status start = StartJob(reader, j, ahead);
        calls << "start " << start;
        if (start != StatusOk) {
            t.calls = calls.str();
            return t;
        }
        const ImageInfo out = reader.getDestImageInfo();
        const size_t stride = size_t(out.format.rowStride(out.width)), bytes = size_t(out.format.rowBytes(out.width));
        std::vector<uint8_t> rows(stride * band);
        for (;;) {
            uint32_t done = 0;
            const Status st = reader.readScanlines(rows.data(), band, done);
            calls << " " << st << ":" << done;
            for (uint32_t r = 0; r < done; ++r)
                t.bytes.insert(t.bytes.end(), rows.begin() + r * stride, rows.begin() + r * stride + bytes);
            if (st != StatusOk || done < band)
                break;
        }
    } catch (const std::runtime_error& e) {
        calls << " threw " << e.what();
    }
    t.calls = calls.str();
    return t;
}

} // namespace

// Rows decoded on a thread of their own come out as those decoded on the calling thread, and
// as the whole-image model (one band), whatever the bands: the scaler streams. The decoder
// leaves the calling thread only when the caller lets it, where there is scaling to do beside
// it and the budget holds a few rows.
TEST(ImageReaderFeed, ThreadedRowsEqualTheCallingThreadsAndTheWholeImageModel)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 301, 419);
    struct Case {
        const char* name;
        Job job;
        bool threaded;
    };
    const Case cases[] = {
        {"upright, smaller", {2, 0, 250, 300}, true},
        {"upright, larger", {2, 0, 640, 900}, true},
        {"upright through a scratch stream", {1, 0, 120, 400}, true},
        {"upright, cropped", {1, 0, 200, 150, {13, 21, 250, 333}}, true},
        {"upright, adaptive scaler", {2, 0, 200, 280, {0, 0, UINT32_MAX, UINT32_MAX}, 64000, true}, true},
        {"upright, large budget", {2, 0, 250, 410, {0, 0, UINT32_MAX, UINT32_MAX}, 900000}, true},
        {"scaled, then turned", {1, 90, 300, 200}, true},
        {"scaled, then turned, cropped", {1, 270, 100, 90, {5, 40, 290, 300}}, true},
        {"unscaled upright rows go straight to the caller", {2, 0, 0, 0}, false},
        {"scaled far down: a band holds one row's sources", {2, 0, 10, 8}, false},
        {"turned, then scaled", {1, 90, 500, 400}, false},
    };
    for (const Case& c : cases) {
        const Window crop{std::min(c.job.crop.x, src.width), std::min(c.job.crop.y, src.height),
                          std::min(c.job.crop.width, src.width - std::min(c.job.crop.x, src.width)),
                          std::min(c.job.crop.height, src.height - std::min(c.job.crop.y, src.height))};
        const Image cropped = Crop(src, crop.x, crop.y, crop.width, crop.height);
        Image model = cropped;
        if (c.job.scaleW) {
            uint32_t w = c.job.scaleW, h = c.job.scaleH;
            const bool scaleFirst = c.job.rotation != 0 && uint64_t(w) * h < uint64_t(crop.width) * crop.height;
            if (scaleFirst)
                RotateDimensions(w, h, Rotation(c.job.rotation));
            const Image turned = scaleFirst ? cropped : Rotate(cropped, c.job.rotation);
            model = c.job.adaptive ? Scale(turned, w, h, AdaptiveScaler()) : Scale(turned, w, h);
            if (scaleFirst)
                model = Rotate(model, c.job.rotation);
        }
        for (uint32_t band : {1u, 5u, 64u, 5000u}) {
            Transcript alone, fed;
            {
                SharedPtr<ProbeDecoder> decoder = Probe(src);
                ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
                alone = Record(reader, c.job, false, band);
                reader.finish();
                EXPECT_EQ(decoder->threads, std::set<std::thread::id>{std::this_thread::get_id()}) << c.name;
            }
            SharedPtr<ProbeDecoder> decoder = Probe(src);
            {
                ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
                fed = Record(reader, c.job, true, band);
            }
            EXPECT_TRUE(alone.bytes == Packed(model)) << c.name << " band " << band;
            EXPECT_TRUE(fed == alone) << c.name << " band " << band << ": " << fed.calls;
            EXPECT_FALSE(decoder->overlapped) << c.name;
            const bool offThread = decoder->threads.count(std::this_thread::get_id()) == 0;
            EXPECT_EQ(offThread, c.threaded && RowFeed::IsWorthAThread()) << c.name << " band " << band;
        }
    }
}

// The feed's ring and the band it leaves hold no more than the band of the whole budget that
// the calling thread alone fills.
TEST(ImageReaderFeed, TheRingAndTheBandStayWithinTheBandOfTheWholeBudget)
{
    if (!RowFeed::IsWorthAThread())
        GTEST_SKIP() << "one core: no feed";
    struct Case {
        uint32_t w, h;
        Job job;
    };
    const Case cases[] = {
        {600, 400, {2, 0, 450, 300}},
        {600, 400, {2, 0, 900, 1000}},
        {601, 997, {1, 0, 300, 500, {0, 0, UINT32_MAX, UINT32_MAX}, 200000}},
        {1000, 300, {1, 90, 200, 700}},
        {1000, 300, {1, 90, 200, 700, {0, 0, UINT32_MAX, UINT32_MAX}, 300000}},
    };
    for (const Case& c : cases) {
        const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), c.w, c.h);
        const uint64_t stride = src.stride();
        uint64_t alone = 0;
        {
            SharedPtr<BandWatchingScaler> scaler(new BandWatchingScaler);
            ImageReader reader{SharedPtr<ImageDecoder>(Probe(src))};
            ASSERT_EQ(StartJob(reader, c.job, false, SharedPtr<Scaler>(scaler)), StatusOk);
            Status st;
            ReadAll(reader, 100000, st);
            alone = scaler->mostRows * stride;
        }
        for (uint32_t band : {1u, 5u, 100000u}) {
            SharedPtr<ProbeDecoder> decoder = Probe(src);
            SharedPtr<BandWatchingScaler> scaler(new BandWatchingScaler);
            ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
            ASSERT_EQ(StartJob(reader, c.job, true, SharedPtr<Scaler>(scaler)), StatusOk);
            Status st;
            ReadAll(reader, band, st);
            reader.finish();
            ASSERT_EQ(decoder->threads.count(std::this_thread::get_id()), 0u) << c.w << " band " << band;
            // The decoder writes only into the ring.
            EXPECT_LE(decoder->span() + scaler->mostRows * stride, alone) << c.w << "x" << c.h << " band " << band;
            EXPECT_GT(decoder->span(), 0u);
        }
    }
}

// A decoder failure reaches the caller with the same status, at the same call and after the
// same rows as when the calling thread decodes; an exception is thrown on the calling thread.
// The same source rows are decoded, no more: a band that asks past the image's end reads the
// last source rows, one that stops at its end does not.
TEST(ImageReaderFeed, DecoderFailuresSurfaceAsOnTheCallingThread)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 240, 400);
    const Job jobs[] = {
        {2, 0, 200, 300},    // upright, rereading policy
        {1, 0, 300, 500},    // upright, scratch policy
        {2, 0, 90, 150},     // far down: the last source row is read only by a band that asks past the end
        {1, 90, 150, 200},   // scaled into the scratch image, then turned: the start fails
    };
    struct Failure { uint32_t row; Status status; bool throws; };
    const Failure failures[] = {
        {0, StatusBadFormat, false}, {1, StatusIOError, false}, {157, StatusBadFormat, false},
        {399, StatusUnknownError, false}, {200, StatusOk, true}, {UINT32_MAX, StatusOk, false},
    };
    for (const Job& job : jobs)
        for (const Failure& f : failures)
            for (uint32_t band : {1u, 7u, 64u}) {
                Transcript t[2];
                uint32_t reached[2] = {0, 0};
                for (int fed = 0; fed < 2; ++fed) {
                    SharedPtr<ProbeDecoder> decoder = Probe(src);
                    decoder->failRow = f.row;
                    decoder->failStatus = f.status;
                    decoder->throws = f.throws;
                    ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
                    t[fed] = Record(reader, job, fed == 1, band);
                    reader.finish();
                    reached[fed] = decoder->rowsReached;
                }
                EXPECT_TRUE(t[1] == t[0]) << "policy " << job.policy << " rotation " << job.rotation << " fail at "
                                          << f.row << " band " << band << ":\n" << t[0].calls << "\n" << t[1].calls;
                EXPECT_EQ(reached[1], reached[0]) << "the same source rows decoded: policy " << job.policy
                                                  << " rotation " << job.rotation << " fail at " << f.row
                                                  << " band " << band;
            }
}

// Stopping an image midway ends the decoding thread: the reader's end, its destruction (the
// decoder going with it) and a new start; a call that needs the decoder on the calling thread
// takes it back, and the rows go on where they were.
TEST(ImageReaderFeed, StoppingMidImageEndsTheThreadAndRowsGoOn)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceGray, 8), 700, 500);
    const Job job{1, 0, 500, 400};
    std::vector<uint8_t> whole;
    {
        ImageReader reader{SharedPtr<ImageDecoder>(Probe(src))};
        ASSERT_EQ(StartJob(reader, job, true), StatusOk);
        Status st;
        whole = ReadAll(reader, 16, st);
        ASSERT_EQ(whole, Packed(Scale(src, 500, 400)));
    }
    const size_t rowBytes = 500;
    for (uint32_t stopAt : {0u, 1u, 37u, 399u}) {
        std::vector<uint8_t> head(rowBytes * 400);
        uint32_t done = 0;
        {
            // The reader owns the decoder: the thread must be gone before both are.
            ImageReader reader{SharedPtr<ImageDecoder>(Probe(src))};
            ASSERT_EQ(StartJob(reader, job, true), StatusOk);
            ASSERT_EQ(reader.readScanlines(head.data(), stopAt, done), StatusOk);
        }
        {
            ImageReader reader{SharedPtr<ImageDecoder>(Probe(src))};
            ASSERT_EQ(StartJob(reader, job, true), StatusOk);
            ASSERT_EQ(reader.readScanlines(head.data(), stopAt, done), StatusOk);
            reader.finish();
            EXPECT_EQ(reader.readScanlines(head.data(), 1, done), StatusLibraryMisuse);
        }
        {
            ImageReader reader{SharedPtr<ImageDecoder>(Probe(src))};
            ASSERT_EQ(StartJob(reader, job, true), StatusOk);
            ASSERT_EQ(reader.readScanlines(head.data(), stopAt, done), StatusOk);
            ASSERT_EQ(reader.startReadScanlines(), StatusOk);
            Status st;
            EXPECT_EQ(ReadAll(reader, 16, st), whole) << "started again after " << stopAt;
        }
        {
            SharedPtr<ProbeDecoder> decoder = Probe(src);
            ImageReader reader{SharedPtr<ImageDecoder>(decoder)};
            ASSERT_EQ(StartJob(reader, job, true), StatusOk);
            ASSERT_EQ(reader.readScanlines(head.data(), stopAt, done), StatusOk);
            EXPECT_EQ(reader.getNumberOfPages(), 1u);
            std::vector<uint8_t> rest(rowBytes * 400);
            ASSERT_EQ(reader.readScanlines(rest.data(), 400 - stopAt, done), StatusOk);
            EXPECT_EQ(done, 400 - stopAt);
            head.resize(rowBytes * stopAt);
            head.insert(head.end(), rest.begin(), rest.begin() + rowBytes * done);
            EXPECT_EQ(head, whole) << "taken back after " << stopAt;
            reader.finish();
            EXPECT_FALSE(decoder->overlapped);
            if (stopAt < 399) {
                EXPECT_EQ(decoder->threads.count(std::this_thread::get_id()), 1u) << "the rest on this thread";
            }
        }
    }
}

// A crop that starts past the image's right edge has no columns: rereading the input in every
// rotation, its rows (of no bytes, into a caller's buffer of none) are read touching no memory.
TEST(ImageReader, ACropWithoutColumnsReadsRowsOfNoBytes)
{
    const Image src = Coordinates(ImageFormat(ColorSpaceRGB, 8, 4), 35, 23);
    for (uint32_t rot : {0u, 90u, 180u, 270u}) {
        std::unique_ptr<Source> s = RawSource(src);
        ImageReader reader{SharedPtr<ImageDecoder>(s->decoder)};
        ASSERT_EQ(Start(reader, {2, {109, 1, 35, 23}, rot}), StatusOk);
        const ImageInfo out = reader.getDestImageInfo();
        ASSERT_EQ(out.rowStride() * out.height, 0u);
        uint32_t done = 0;
        EXPECT_EQ(reader.readScanlines(nullptr, 5, done), StatusOk) << "rotation " << rot;
    }
}
