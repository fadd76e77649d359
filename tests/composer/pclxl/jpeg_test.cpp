// PCL XL JPEG paths: a JPEG file passed through byte for byte, whole images and bands
// encoded as JPEG, decoded by djpeg and drawn by the test reader against the tests' own model
// of the picture, the crop window of a whole image, progress over the JPEG bytes, and the
// failures of the whole-image path.
#include "job/PDLComposerFactory.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JPEGEncoder.h"
#include "imglib/jpeg/JpegFixtures.h"
#include "imglib/tiff/TIFFEncoder.h"
#include "model/common/PlatformDependent.h"
#include "model/document/LumoMImageData.h"
#include "pclxl_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace pclxl_test;
using Statuses = std::vector<std::pair<int, int>>;

namespace {

// A w x h JPEG file of the test picture, written by the library's encoder.
std::string JpegFile(const std::string& name, uint32_t w, uint32_t h, bool noisy = false)
{
    using namespace ZephImgLib;
    const Bytes px = Picture(w, h, noisy);
    SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
    {
        // The encoder shares ownership of the stream with this function. Closing the inner block
        // destroys the encoder before the bytes are read, so whatever its teardown still writes
        // ends up in the file.
        JPEGEncoder encoder{SharedPtr<IOStream>(out)};
        ImageInfo info;
        info.format = ImageFormat(ColorSpaceRGB, 8, 4);
        info.width = w;
        info.height = h;
        // These checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a
        // value, which a function returning a string cannot do. After a failed step the function
        // runs on and still writes a file.
        EXPECT_EQ(StatusOk, encoder.setQuality(90, true));
        EXPECT_EQ(StatusOk, encoder.setSourceImageInfo(info));
        EXPECT_EQ(StatusOk, encoder.start());
        EXPECT_EQ(StatusOk, encoder.writeScanlines(px.data(), h));
        EXPECT_EQ(StatusOk, encoder.finish());
    }
    // The name is the only part of the path that varies here, and Decode builds its paths in the
    // same way. Tests must therefore use distinct names, or one picture overwrites another.
    const std::string path = jpegfix::TempDir() + "/" + name + ".jpg";
    jpegfix::WriteFile(path, std::vector<uint8_t>(out->getData(), out->getData() + out->getSize()));
    return path;
}

// A TIFF file of two RGB pages.
std::string TwoPageTiff(const std::string& name)
{
    using namespace ZephImgLib;
    SharedPtr<MemoryIOStream> out(new MemoryIOStream(true, true, true));
    {
        TIFFEncoder encoder(SharedPtr<IOStream>(out), true);
        ImageInfo info;
        info.format = ImageFormat(ColorSpaceRGB, 8, 4);
        info.width = 10;
        info.height = 10;
        // Both pages carry the same pixels, since the test that uses this file depends on the
        // number of pages and not on what they show.
        const Bytes px = Picture(10, 10);
        // start and finish bracket the whole file once, while the image description, startPage,
        // the rows and finishPage are repeated for each page.
        EXPECT_EQ(StatusOk, encoder.start());
        for (int page = 0; page < 2; ++page) {
            EXPECT_EQ(StatusOk, encoder.setSourceImageInfo(info));
            EXPECT_EQ(StatusOk, encoder.startPage());
            EXPECT_EQ(StatusOk, encoder.writeScanlines(px.data(), 10));
            EXPECT_EQ(StatusOk, encoder.finishPage());
        }
        EXPECT_EQ(StatusOk, encoder.finish());
    }
    const std::string path = jpegfix::TempDir() + "/" + name + ".tif";
    jpegfix::WriteFile(path, std::vector<uint8_t>(out->getData(), out->getData() + out->getSize()));
    return path;
}

// Takes the JPEG bytes cut out of a job, writes them to a temporary file because djpeg is given a
// path, and returns the decoded pixels. An existing file of the same name is replaced.
jpegfix::Pnm Decode(const std::string& data, const std::string& name)
{
    const std::string path = jpegfix::TempDir() + "/" + name + ".jpg";
    jpegfix::WriteFile(path, std::vector<uint8_t>(data.begin(), data.end()));
    return jpegfix::Djpeg(path);
}

// Mean absolute difference between packed RGB pixels and padded source rows.
double MeanDiff(const jpegfix::Pnm& pnm, const Bytes& rows, uint32_t stride)
{
    double sum = 0;
    // The two sides step differently: decoded rows lie width * 3 bytes apart, source rows lie
    // stride bytes apart. The inner loop stops at width * 3, so padding bytes never count. The
    // decoding must have three channels, and rows must hold at least pnm.height rows.
    for (uint32_t y = 0; y < pnm.height; ++y)
        for (uint32_t i = 0; i < pnm.width * 3; ++i)
            sum += std::abs(int(pnm.pixels[size_t(y) * pnm.width * 3 + i]) - int(rows[size_t(y) * stride + i]));
    // An empty decoding gives 0 / 0, which is NaN. NaN is not less than any limit, so the callers'
    // EXPECT_LT fails instead of passing on a picture without pixels.
    return sum / (double(pnm.width) * pnm.height * 3);
}

// Rows of a djpeg decoding, padded as the composer's rows are.
Bytes Padded(const jpegfix::Pnm& pnm)
{
    // The buffer starts as zeros, so the padding at the end of each row has a fixed value. The
    // channel count comes from the decoding, which lets the same code serve grey and RGB pictures.
    Bytes rows(size_t(Stride(pnm.width, pnm.channels)) * pnm.height, 0);
    for (uint32_t y = 0; y < pnm.height; ++y)
        std::copy_n(&pnm.pixels[size_t(y) * pnm.width * pnm.channels], size_t(pnm.width) * pnm.channels,
                    &rows[size_t(y) * Stride(pnm.width, pnm.channels)]);
    return rows;
}

// How far a drawn page is from the expected one: the mean difference of the samples and the
// number of pixels off by more than a JPEG would put them.
struct PageDiff {
    // Averaged over all samples, so 0 means identical and 255 is the largest value possible.
    double mean = 0;
    // Counted per pixel and not per sample. It catches a small misplaced patch that the mean over
    // a large page would hide.
    size_t far = 0;
};

// Walks both rasters sample by sample, three to a pixel, and gathers the two measures in one pass.
// Callers set a limit on the mean and require far to be zero.
PageDiff Compare(const Raster& drawn, const Raster& expected)
{
    PageDiff d;
    // Pages of different sizes get the worst mean and every expected pixel counted as far, so both
    // of the callers' checks fail. Returning here also keeps the loop, which is bounded by the
    // drawn page, from reading past the end of a smaller expected one.
    if (drawn.width != expected.width || drawn.height != expected.height) {
        d.mean = 255;
        d.far = size_t(expected.width) * expected.height;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < drawn.rgb.size(); i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int diff = std::abs(int(drawn.rgb[i + c]) - int(expected.rgb[i + c]));
            sum += diff;
            worst = std::max(worst, diff);
        }
        // A pixel is judged by its worst channel. Differences of 10, 60 and 5 add 75 to the sum
        // and count as one far pixel, while a worst difference of exactly 48 is still accepted.
        if (worst > 48)
            ++d.far;
    }
    d.mean = sum / double(drawn.rgb.size());
    return d;
}

// For jobs that must hold exactly one ReadImage block. The result refers to an operator of the
// parsed job, so the job has to stay alive while the result is used; the local list holds only
// pointers and may go.
const Op& ReadImageOf(const Stream& job)
{
    const auto reads = Find(job.ops, OP_READIMAGE);
    EXPECT_EQ(1u, reads.size());
    // With no block at all, at() throws and gtest reports the test as failed, where an index would
    // read outside the list.
    return *reads.at(0);
}

TEST(PCL6ComposerJpeg, JpegFilePassesThroughUnchanged)
{
    const std::string file = JpegFile("passthrough", 64, 48);
    Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG);
    FileImageData image(file.c_str(), ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({64, 48}, {128, 96}, {10, 20, 128, 96})));
    ASSERT_EQ(1, job.run());
    std::string error;
    const auto parsed = ParseJob(job.stream.bytes, &error);
    ASSERT_TRUE(parsed.has_value()) << error;
    const std::vector<int> ops = {OP_BEGINSESSION, OP_OPENDATASOURCE, OP_BEGINPAGE, OP_SETPAGEDEFAULTCTM,
                                  OP_SETPAGEORIGIN, OP_SETPAGEROTATION, OP_SETROP, OP_SETCOLORSPACE,
                                  OP_SETCLIPTOPAGE, OP_SETCURSOR, OP_BEGINIMAGE, OP_READIMAGE, OP_ENDIMAGE,
                                  OP_ENDPAGE, OP_CLOSEDATASOURCE, OP_ENDSESSION};
    // The whole sequence is compared, so an added, missing or moved operator fails. The clip has
    // to precede the cursor: the reader rejects an image when a clip command follows the last
    // cursor.
    EXPECT_EQ(ops, OpCodes(parsed->ops));
    EXPECT_EQ(2, Find(parsed->ops, OP_SETCOLORSPACE)[0]->num(A_COLORSPACE));  // RGB even in a mono job
    const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE)[0];
    EXPECT_EQ(64, begin.num(A_SOURCEWIDTH));
    EXPECT_EQ(48, begin.num(A_SOURCEHEIGHT));
    EXPECT_EQ(128, begin.num(A_DESTINATIONSIZE, 0));
    EXPECT_EQ(96, begin.num(A_DESTINATIONSIZE, 1));
    const Op& read = ReadImageOf(*parsed);
    EXPECT_EQ(0, read.num(A_STARTLINE));
    EXPECT_EQ(48, read.num(A_BLOCKHEIGHT));
    EXPECT_EQ(2, read.num(A_COMPRESSMODE));
    const std::string sent = jpegfix::TempDir() + "/passthrough.sent";
    jpegfix::WriteFile(sent, std::vector<uint8_t>(read.data.begin(), read.data.end()));
    // cmp compares the files to their ends, so a re-encoded picture or a single extra byte is
    // noticed. The quotes keep a path containing spaces in one piece for the shell.
    EXPECT_TRUE(jpegfix::Run("cmp -s '" + file + "' '" + sent + "'"));
    // A file this small stays within one reporting step of 100000 bytes, so there is one report
    // and it already stands at 100.
    EXPECT_EQ((std::vector<int>{100}), job.monitor.progress());
    // The reader draws the file's picture, as djpeg decodes it, twice as large at (10, 20).
    const jpegfix::Pnm pnm = jpegfix::Djpeg(file);
    ASSERT_EQ(64u, pnm.width);
    EXPECT_TRUE(OnlyPage(job.stream.bytes, 160, 130) == ExpectedPage(160, 130, Padded(pnm), 3, 64, 48, 0,
                                                                      NPX_AREA{10, 20, 128, 96}));
}

// Through the composer factory and the real page layout: a JPEG file on a sheet of A4.
TEST(PCL6ComposerJpeg, FactoryJobWithRealLayout)
{
    const std::string file = JpegFile("factory", 320, 240);
    Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, 1);
    Page page;
    page.Add(FileImageData(file.c_str(), ImageData::ROTATE_0));
    job.documents.Add(page);
    std::unique_ptr<PDLComposer::IPDLComposer> composer(
        PDLComposer::CreatePDLComposer(1, job.options, job.stream, job.running, job.monitor));
    // The cast yields null if the factory returned nothing or built another kind of composer, and
    // the test then stops before generate is called.
    ASSERT_NE(nullptr, dynamic_cast<PDLComposer::PCL6Composer::PCL6Composer*>(composer.get()));
    ASSERT_EQ(1, composer->generate(job.documents));
    // The composer is destroyed before the stream is parsed, so the bytes examined are final and
    // include anything written by its destruction.
    composer.reset();
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE).at(0);
    EXPECT_EQ(320, begin.num(A_SOURCEWIDTH));
    EXPECT_EQ(240, begin.num(A_SOURCEHEIGHT));
    const Op& read = ReadImageOf(*parsed);
    EXPECT_EQ(std::vector<uint8_t>(read.data.begin(), read.data.end()), jpegfix::ReadFile(file));
    // What the parser leaves after the last operator must be exactly the closing kUEL, with no
    // stray bytes before or after it.
    EXPECT_EQ(kUEL, parsed->tail);
    // A successful job ends with this status pair; the failing jobs further down end with a pair
    // that starts with 7.
    EXPECT_EQ(std::make_pair(5, 1), job.monitor.statuses.back());
}

// An image that is not a JPEG file is encoded twice; the announced length is what follows.
TEST(PCL6ComposerJpeg, WholeImageIsEncodedAndDecodes)
{
    for (int chroma : {0, 1}) {
        SCOPED_TRACE(chroma);
        Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, chroma);
        BufferImageData image = job.Buffer(120, 90, ImageData::ROTATE_90);
        job.documents.Add(OnePage(image, Placed({120, 90}, {180, 240}, {0, 0, 180, 240})));
        ASSERT_EQ(1, job.run());
        const auto parsed = ParseJob(job.stream.bytes);
        ASSERT_TRUE(parsed.has_value());
        const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE)[0];
        // The destination size is given along the image's own axes, before the turn. The area on
        // the page is 180 wide and 240 high, so the 120 pixel side is drawn 240 long and the 90
        // pixel side 180, twice the size in both directions.
        EXPECT_EQ(240, begin.num(A_DESTINATIONSIZE, 0));
        EXPECT_EQ(180, begin.num(A_DESTINATIONSIZE, 1));
        const Op& read = ReadImageOf(*parsed);
        // The block has 90 rows, the height of the unturned picture: the pixels are sent as they
        // are and the page rotation does the turning.
        EXPECT_EQ(90, read.num(A_BLOCKHEIGHT));
        const jpegfix::Pnm pnm = Decode(read.data, "whole" + std::to_string(chroma));
        ASSERT_EQ(120u, pnm.width);
        ASSERT_EQ(90u, pnm.height);
        ASSERT_EQ(3u, pnm.channels);
        // JPEG loses detail, so the decoded picture is held to a small mean error and not to
        // equality. The sizes and channels are asserted first because MeanDiff relies on them.
        EXPECT_LT(MeanDiff(pnm, job.pixels.front(), Stride(120, 3)), 4.0);
        const PageDiff diff = Compare(OnlyPage(job.stream.bytes, 200, 260),
                                      ExpectedPage(200, 260, ExpectedRows(job.pixels.front(), 120, 90, 0), 3, 120, 90,
                                                   90, NPX_AREA{0, 0, 180, 240}));
        EXPECT_LT(diff.mean, 3.0);
        EXPECT_EQ(0u, diff.far);
    }
}

// A cropped whole image: drawn whole at full scale, shifted so the window lands on the
// image's place, and clipped to the window.
TEST(PCL6ComposerJpeg, CroppedWholeImageIsClippedToTheWindow)
{
    Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, 1);
    BufferImageData image = job.Buffer(200, 100, NPX_AREA{20, 10, 100, 50}, ImageData::ROTATE_0);
    // The window of 100 x 50 pixels at a scale of 2 fills the 200 x 100 area at (300, 400).
    PrintLayoutInfo layout = Placed({200, 100}, {200, 100}, {300, 400, 200, 100});
    layout.SetScaleRateX(2.0);
    layout.SetScaleRateY(2.0);
    job.documents.Add(OnePage(image, layout));
    ASSERT_EQ(1, job.run());
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const auto origins = Find(parsed->ops, OP_SETPAGEORIGIN);
    ASSERT_EQ(2u, origins.size());
    EXPECT_EQ(300, origins[0]->num(A_PAGEORIGIN, 0));
    EXPECT_EQ(400, origins[0]->num(A_PAGEORIGIN, 1));
    // The second origin is relative to the first. The window starts at pixel (20, 10), which at a
    // scale of 2 is (40, 20), so the picture moves back by that much and its corner lies at (260,
    // 380) on the page.
    EXPECT_EQ(-40, origins[1]->num(A_PAGEORIGIN, 0));
    EXPECT_EQ(-20, origins[1]->num(A_PAGEORIGIN, 1));
    EXPECT_EQ(0, Find(parsed->ops, OP_SETCLIPMODE).at(0)->num(A_CLIPMODE));
    const Op& clip = *Find(parsed->ops, OP_SETCLIPRECTANGLE).at(0);
    // The rectangle holds left, top, right and bottom, measured from the shifted origin: 40 + 200
    // = 240 and 20 + 100 = 120. On the page that is 300 to 500 across and 400 to 500 down, just
    // the image's area.
    EXPECT_EQ((std::vector<double>{40, 20, 240, 120}), clip.attrs.at(A_BOUNDINGBOX).numbers);
    const Op& begin = *Find(parsed->ops, OP_BEGINIMAGE)[0];
    EXPECT_EQ(200, begin.num(A_SOURCEWIDTH));
    EXPECT_EQ(100, begin.num(A_SOURCEHEIGHT));
    EXPECT_EQ(400, begin.num(A_DESTINATIONSIZE, 0));
    EXPECT_EQ(200, begin.num(A_DESTINATIONSIZE, 1));
    // The JPEG still holds all 200 x 100 pixels; the cropping is done only by the clip rectangle.
    const jpegfix::Pnm pnm = Decode(ReadImageOf(*parsed).data, "cropped");
    EXPECT_EQ(200u, pnm.width);
    EXPECT_EQ(100u, pnm.height);
    // The window clip stands in for the page clip of an uncropped image. Both in one page would
    // leave the result to their order.
    EXPECT_EQ(0u, Find(parsed->ops, OP_SETCLIPTOPAGE).size());
    // The page holds the window of the picture, twice as large, at the image's place only.
    const Bytes window = ExpectedRows(job.pixels.front(), 3, 200, 100, 0, NPX_AREA{20, 10, 100, 50}, 100, 50);
    const PageDiff diff = Compare(OnlyPage(job.stream.bytes, 600, 600),
                                  ExpectedPage(600, 600, window, 3, 100, 50, 0, {300, 400, 200, 100}));
    EXPECT_LT(diff.mean, 1.0);
    EXPECT_EQ(0u, diff.far);
}

// Every band is an image of its own, placed by the cursor at its share of the drawn height,
// whose one block is the band's JPEG; the page is the picture, in a mono job too.
TEST(PCL6ComposerJpeg, BandsAreImagesOfTheirOwn)
{
    struct Case {
        int chroma;
        uint32_t width, height, bands;
    } cases[] = {{0, 500, 400, 3}, {1, 300, 100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Job job(PCL6TypeInfo::COMPRESSION_BANDED_JPEG, c.chroma);
        BufferImageData image = job.Buffer(c.width, c.height, ImageData::ROTATE_0);
        // Drawing at exactly twice the size gives every band a whole number of units in height, so
        // the check of count * 2 below needs no allowance for rounding.
        const int drawW = int(c.width) * 2, drawH = int(c.height) * 2;
        job.documents.Add(OnePage(image, Placed({int(c.width), int(c.height)}, {drawW, drawH}, {0, 0, drawW, drawH})));
        ASSERT_EQ(1, job.run());
        const auto parsed = ParseJob(job.stream.bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(2, Find(parsed->ops, OP_SETCOLORSPACE)[0]->num(A_COLORSPACE));
        const Bytes rows = ExpectedRows(job.pixels.front(), c.width, c.height, 0);
        const auto begins = Find(parsed->ops, OP_BEGINIMAGE);
        const auto reads = Find(parsed->ops, OP_READIMAGE);
        // Asserted and not merely expected, because the loop indexes both lists up to this count.
        ASSERT_EQ(c.bands, begins.size());
        ASSERT_EQ(c.bands, reads.size());
        EXPECT_EQ(c.bands, Find(parsed->ops, OP_ENDIMAGE).size());
        EXPECT_EQ(c.bands, Find(parsed->ops, OP_SETCURSOR).size());
        // The source row at which the coming band must start. It grows by each band's height and
        // has to end at the image height, so together with the pixel checks a gap, an overlap or a
        // lost last row is noticed.
        uint32_t next = 0;
        for (size_t i = 0; i < c.bands; ++i) {
            const uint32_t count = uint32_t(reads[i]->num(A_BLOCKHEIGHT));
            // Lines are counted within each band's own image, so the start line is 0 again for
            // every band and not the row in the whole picture.
            EXPECT_EQ(0, reads[i]->num(A_STARTLINE));
            EXPECT_EQ(2, reads[i]->num(A_COMPRESSMODE));
            EXPECT_EQ(c.width, begins[i]->num(A_SOURCEWIDTH));
            EXPECT_EQ(count, begins[i]->num(A_SOURCEHEIGHT));
            EXPECT_EQ(drawW, begins[i]->num(A_DESTINATIONSIZE, 0));
            EXPECT_EQ(count * 2, begins[i]->num(A_DESTINATIONSIZE, 1));
            const jpegfix::Pnm pnm = Decode(reads[i]->data, "band" + std::to_string(next));
            ASSERT_EQ(c.width, pnm.width);
            ASSERT_EQ(count, pnm.height);
            const uint32_t stride = Stride(c.width, 3);
            // The copy begins at the band's first row, so row 0 of the decoding meets row next of
            // the picture. It runs to the end of the picture, but MeanDiff reads only as many rows
            // as the band has.
            EXPECT_LT(MeanDiff(pnm, Bytes(rows.begin() + long(size_t(next) * stride), rows.end()), stride), 4.0);
            next += count;
        }
        EXPECT_EQ(c.height, next);
        // The page is 20 units larger than the drawing each way, so anything drawn past the right
        // or bottom edge shows up as a difference.
        const PageDiff diff = Compare(OnlyPage(job.stream.bytes, uint32_t(drawW) + 20, uint32_t(drawH) + 20),
                                      ExpectedPage(uint32_t(drawW) + 20, uint32_t(drawH) + 20, rows, 3, c.width,
                                                   c.height, 0, NPX_AREA{0, 0, drawW, drawH}));
        EXPECT_LT(diff.mean, 3.0);
        EXPECT_EQ(0u, diff.far);
    }
}

// Banded rows of a JPEG file: the page equals the file's picture as djpeg decodes it, cropped
// and, when both sides shrink, scaled by the reference bilinear model, pixel for pixel.
TEST(PCL6ComposerJpeg, JpegFileRowsAreTheFilesPicture)
{
    const std::string file = JpegFile("rows", 320, 240, true);
    // Run length and delta row coding lose nothing, so once the file is decoded the page can be
    // compared for equality, even with a noisy picture.
    struct Case {
        const char* name;
        int compression, chroma;
        bool cropped;
        NPX_SIZE dest;
    } cases[] = {
        {"colour, enlarged", PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 1, false, {640, 480}},
        {"mono, shrunk", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 0, false, {160, 120}},
        {"colour, shrunk", PCL6TypeInfo::COMPRESSION_DELTA_ROW, 1, false, {200, 150}},
        {"mono, cropped", PCL6TypeInfo::COMPRESSION_RUN_LENGTH, 0, true, {200, 120}},
    };
    const NPX_AREA crop{16, 8, 200, 120};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(c.compression, c.chroma);
        FileImageData image = c.cropped ? FileImageData(file.c_str(), crop, ImageData::ROTATE_0)
                                        : FileImageData(file.c_str(), ImageData::ROTATE_0);
        const NPX_AREA area{10, 10, c.dest.width, c.dest.height};
        job.documents.Add(OnePage(image, Placed({320, 240}, c.dest, area)));
        ASSERT_EQ(1, job.run());
        // For a mono job djpeg decodes to grey, giving one channel in place of three. Padded and
        // ExpectedRows take the channel count from this result.
        const jpegfix::Pnm pnm = jpegfix::Djpeg(file, !c.chroma);
        ASSERT_EQ(320u, pnm.width);
        const NPX_AREA window = c.cropped ? crop : NPX_AREA{0, 0, 320, 240};
        // Only when both sides are smaller than the file are the rows expected at the destination
        // size, such as 160 x 120. At 640 x 480 they stay 320 x 240 and the printer enlarges them.
        // The cropped case also counts as shrunk, but its destination and its window are both 200
        // x 120, so either choice gives the same size.
        const bool shrunk = c.dest.width < 320 && c.dest.height < 240;
        const uint32_t w = uint32_t(shrunk ? c.dest.width : window.width);
        const uint32_t h = uint32_t(shrunk ? c.dest.height : window.height);
        const Bytes rows = ExpectedRows(Padded(pnm), pnm.channels, 320, 240, !c.chroma, window, w, h);
        const uint32_t pageW = uint32_t(c.dest.width) + 20, pageH = uint32_t(c.dest.height) + 20;
        EXPECT_TRUE(OnlyPage(job.stream.bytes, pageW, pageH) ==
                    ExpectedPage(pageW, pageH, rows, c.chroma ? 3 : 1, w, h, 0, area));
    }
}

// The reader refuses what interpreters refuse: an image read after a clip command without a
// new cursor, and a block after a JPEG block of the same image.
TEST(PCL6ComposerJpeg, ReaderRefusesWhatInterpretersRefuse)
{
    const std::string jpeg = [] {
        const auto bytes = jpegfix::ReadFile(JpegFile("reader", 16, 8));
        return std::string(bytes.begin(), bytes.end());
    }();
    // Builds an operator directly from a code, its attributes and its data, without going through
    // the parser, so a sequence can be put together that the composer would not write. If an
    // attribute is listed twice, the later value stays.
    auto op = [](int code, std::vector<std::pair<uint8_t, std::vector<double>>> attrs, std::string data = "") {
        Op o;
        o.op = uint8_t(code);
        for (auto& a : attrs)
            o.attrs[a.first].numbers = a.second;
        o.data = std::move(data);
        return o;
    };
    const Op begin = op(OP_BEGINIMAGE, {{0x64, {0}}, {0x62, {2}}, {A_SOURCEWIDTH, {16}}, {A_SOURCEHEIGHT, {8}},
                                        {A_DESTINATIONSIZE, {16, 8}}});
    const Op read = op(OP_READIMAGE, {{A_STARTLINE, {0}}, {A_BLOCKHEIGHT, {8}}, {A_COMPRESSMODE, {2}}}, jpeg);
    const Op rgb = op(OP_SETCOLORSPACE, {{A_COLORSPACE, {2}}});
    const Op cursor = op(OP_SETCURSOR, {{0x4C, {0, 0}}});
    // The error is a piece of text that the reader's message must contain; null marks a sequence
    // that must render. The accepted case uses the same operators as the first one with clip and
    // cursor exchanged, which shows that the order alone causes the refusal.
    struct Case {
        const char* name;
        std::vector<Op> ops;
        const char* error;
    } cases[] = {
        {"cursor before the clip", {op(OP_BEGINPAGE, {}), rgb, cursor, op(OP_SETCLIPTOPAGE, {}), begin, read,
                                    op(OP_ENDIMAGE, {}), op(OP_ENDPAGE, {})}, "CurrentCursorUndefined"},
        {"two JPEG blocks", {op(OP_BEGINPAGE, {}), rgb, cursor, begin, read, read, op(OP_ENDIMAGE, {}),
                             op(OP_ENDPAGE, {})}, "ExtraData"},
        {"cursor after the clip", {op(OP_BEGINPAGE, {}), rgb, op(OP_SETCLIPTOPAGE, {}), cursor, begin, read,
                                   op(OP_ENDIMAGE, {}), op(OP_ENDPAGE, {})}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        RenderOptions options;
        options.pageWidth = 20;
        options.pageHeight = 10;
        const auto pages = RenderPages(c.ops, options, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(pages.has_value()) << error;
        } else {
            EXPECT_FALSE(pages.has_value());
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        }
    }
}

// Progress over the JPEG bytes: a report at the start and one per 100000 bytes, the last at
// most 100.
TEST(PCL6ComposerJpeg, ProgressFollowsTheJpegBytes)
{
    Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, 1);
    // Noise compresses badly, which is what makes the JPEG long enough to pass several reporting
    // steps.
    BufferImageData image = job.Buffer(640, 480, ImageData::ROTATE_0, true);
    job.documents.Add(OnePage(image, Placed({640, 480}, {640, 480}, {0, 0, 640, 480})));
    ASSERT_EQ(1, job.run());
    const auto parsed = ParseJob(job.stream.bytes);
    ASSERT_TRUE(parsed.has_value());
    const size_t length = ReadImageOf(*parsed).data.size();
    // Above 200000 bytes the count expected below is at least three, so the order of the reports
    // is really put to the test.
    ASSERT_GT(length, 200000u);
    const std::vector<int> progress = job.monitor.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.front(), 5);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);
    // The last report may come up to one step of 100000 bytes before the end. For 250000 bytes a
    // step is 40 percent, so the limit is 100 - 40 - 1 = 59; the extra 1 allows for integer
    // division.
    EXPECT_GE(progress.back(), 100 - int(100 * 100000 / length) - 1);
    // Rounds the number of steps up: 300000 bytes give 3 reports and 300001 give 4.
    EXPECT_EQ((length - 1) / 100000 + 1, progress.size());
}

// Runs four sources that cannot be sent as a single JPEG and expects each job to fail before any
// image data goes out. The second number of the last status tells the causes apart: 7 for a
// missing file, 3 for a source that exists but does not fit.
TEST(PCL6ComposerJpeg, ImagesThatCannotBeOneJpegFailTheJob)
{
    struct Case {
        const char* name;
        Statuses tail;
    } cases[] = {{"viewer page", {{7, 3}}},
                 {"missing file", {{7, 7}}},
                 {"not an image", {{7, 3}}},
                 {"multi-page TIFF", {{7, 3}}}};
    // The name ends in .jpg while the content is plain text, so a composer that trusted the
    // extension would pass it through.
    const std::string text = jpegfix::TempDir() + "/notimage.jpg";
    jpegfix::WriteFile(text, std::vector<uint8_t>(100, 'x'));
    const std::string tiff = TwoPageTiff("twopages");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG);
        static int handle = 0;
        LumoMImageData viewer(&handle, 1);
        FileImageData missing("/nonexistent/a.jpg", ImageData::ROTATE_0);
        FileImageData notImage(text.c_str(), ImageData::ROTATE_0);
        FileImageData multiPage(tiff.c_str(), ImageData::ROTATE_0);
        // Made a std::string so that the comparisons below look at the text; comparing two char
        // pointers would compare addresses.
        const std::string name = c.name;
        ImageData* image = name == "viewer page"    ? static_cast<ImageData*>(&viewer)
                           : name == "missing file" ? static_cast<ImageData*>(&missing)
                           : name == "not an image" ? static_cast<ImageData*>(&notImage)
                                                    : static_cast<ImageData*>(&multiPage);
        // Confirms the premise of the case: if the file did not read as two pages, the job could
        // fail for some other reason and the test would prove nothing.
        if (name == "multi-page TIFF") {
            EXPECT_EQ(2u, multiPage.getNumberOfPages());
        }
        job.documents.Add(OnePage(*image, Placed({10, 10}, {10, 10}, {0, 0, 10, 10})));
        EXPECT_EQ(0, job.run());
        ASSERT_FALSE(job.monitor.statuses.empty());
        EXPECT_EQ(c.tail.back(), job.monitor.statuses.back());
        // The raw bytes are searched because a failed job may break off partway and need not
        // parse.
        EXPECT_EQ(std::string::npos, job.stream.bytes.find("\xB1\xFA"));  // no ReadImage data
    }
}

// The host refuses bytes while the JPEG goes out: error 4, never success.
TEST(PCL6ComposerJpeg, RefusedStreamDuringTheJpeg)
{
    const std::string file = JpegFile("refused", 300, 200, true);
    // The two rounds cover both ways a whole JPEG reaches the stream: copied from a file and
    // encoded from pixels.
    for (bool passThrough : {true, false}) {
        SCOPED_TRACE(passThrough ? "file" : "encoded");
        Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, 1);
        // The limit has to lie below the size of the JPEG, or the job would end before the stream
        // refuses anything. The noisy 300 x 200 picture keeps the data well above it.
        job.stream.acceptBytes = 4096;
        FileImageData fileImage(file.c_str(), ImageData::ROTATE_0);
        BufferImageData buffer = job.Buffer(300, 200, ImageData::ROTATE_0, true);
        ImageData& image = passThrough ? static_cast<ImageData&>(fileImage) : static_cast<ImageData&>(buffer);
        job.documents.Add(OnePage(image, Placed({300, 200}, {300, 200}, {0, 0, 300, 200})));
        EXPECT_EQ(0, job.run());
        ASSERT_FALSE(job.monitor.statuses.empty());
        EXPECT_EQ(std::make_pair(7, 4), job.monitor.statuses.back());
    }
}

} // namespace

namespace {

// Appends to a file at the first flush that reaches a given size: the file grows while it is
// being sent.
class GrowingFileStream : public direct_test::MemoryOutputStream {
public:
    std::string path;
    // Compared with the bytes already delivered plus those still buffered, so it is a position in
    // the whole job and not in the file.
    size_t growAt = 0;
    // Set at the first append, so later flushes leave the file alone and it grows only once.
    bool grown = false;
    int Flush() override
    {
        if (!grown && bytes.size() + m_nBufferedSize >= growAt) {
            grown = true;
            // Append mode keeps the existing content, so the part already read stays valid and
            // only the length changes.
            FILE* file = std::fopen(path.c_str(), "ab");
            if (file != nullptr) {
                const char tail[100] = {};
                std::fwrite(tail, 1, sizeof(tail), file);
                std::fclose(file);
            }
        }
        // The file has grown before the base class delivers the buffer, so the change is in place
        // when the composer goes on to read its next chunk.
        return direct_test::MemoryOutputStream::Flush();
    }
};

} // namespace

// A file that grows between the length pass and the sending pass: the bytes sent no longer
// match the announced length, and the job fails (error 7) instead of ending in success.
TEST(PCL6ComposerJpeg, FileThatChangesSizeWhileSentFailsTheJob)
{
    const std::string file = JpegFile("growing", 600, 400, true);
    // Taken before the job runs, so it is the length without the 100 bytes added later.
    const auto size = TervanePDLComposer::PlatformDependent::GetFileSize_NPX(file.c_str());
    ASSERT_GT(size, 3u * 10240u);  // read in several chunks
    Job job(PCL6TypeInfo::COMPRESSION_WHOLE_JPEG, 1);
    FileImageData image(file.c_str(), ImageData::ROTATE_0);
    job.documents.Add(OnePage(image, Placed({600, 400}, {600, 400}, {0, 0, 600, 400})));
    GrowingFileStream stream;
    stream.path = file;
    stream.growAt = 4096;  // within the first chunk of the file
    // The composer is built here and not through job.run() because its output must go to the
    // growing stream. Options, running flag and monitor still come from the job.
    PlacedComposer composer(job.options, stream, job.running, job.monitor);
    EXPECT_EQ(0, composer.generate(job.documents));
    // Shows that the job got far enough to trigger the append; without this check an earlier
    // failure could pass for the one being tested.
    EXPECT_TRUE(stream.grown);
    ASSERT_FALSE(job.monitor.statuses.empty());
    EXPECT_EQ(std::make_pair(7, 7), job.monitor.statuses.back());
}
