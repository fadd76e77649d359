// Fax page files read back with tiffinfo and decoded with tiffcp and libtiff, against the
// sheet rendered by the frame buffer, scaled as one image and binarised.
#include "composer/base/IFrameBufferNotifier.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "fax_fixtures.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/RawDecoder.h"
#include "imglib/reader/ImageReader.h"
#include "imglib/tiff/TiffCheck.h"
#include "composer/source/ImageController.h"
#include "imglib/transform/BilinearScaler.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace faxtest;
using namespace ZephImgLib;
using TervanePDLComposer::PDLComposer::FrameBuffer;
using TervanePDLComposer::PDLComposer::IFrameBufferNotifier;

namespace {

// Output of a command run on a file, kept out of the fax folder ("" when it fails).
std::string ToolText(const std::string& tool, const std::string& path)
{
    // One folder serves all calls and goes when the process ends. Each call overwrites tool.txt,
    // so the text is read before returning.
    static Folder scratch;
    const std::string out = scratch.path() + "/tool.txt";
    // The quotes keep a path in one piece for the shell. Standard error is sent on after standard
    // output has been redirected, so the tool's warnings land in the same file.
    if (std::system((tool + " '" + path + "' > '" + out + "' 2>&1").c_str()) != 0)
        return std::string();
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page decoded by tiffcp into an uncompressed copy, read with libtiff: one byte per
// pixel, 1 black. Empty when a step fails.
std::vector<uint8_t> DecodedBlack(const std::string& path, uint32_t w, uint32_t h)
{
    static Folder scratch;
    const std::string copy = scratch.path() + "/plain.tif";
    // The copy has the same name for each page, so the previous one is removed first and can't be
    // taken for this page's.
    std::remove(copy.c_str());
    if (std::system(("tiffcp -c none '" + path + "' '" + copy + "'").c_str()) != 0)
        return {};
    TIFF* tif = TIFFOpen(copy.c_str(), "r");
    if (tif == nullptr)
        return {};
    // A size tag that can't be read leaves its 0 here, which then fails the comparison with w and
    // h.
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0, compression = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    std::vector<uint8_t> out;
    // The unpacking below relies on one bit per pixel with 1 as black. A file that differs in any
    // of these leaves the result empty, which callers take as failure.
    if (width == w && height == h && bits == 1 && photometric == PHOTOMETRIC_MINISWHITE &&
        compression == COMPRESSION_NONE) {
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        out.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            // Rows already unpacked are dropped, so a page that decodes only in part is never
            // compared. The break still reaches TIFFClose.
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                out.clear();
                break;
            }
            // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down
            // by 7 - 2 = 5.
            for (uint32_t x = 0; x < w; ++x)
                out[size_t(y) * w + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    TIFFClose(tif);
    return out;
}

// Collects the frame buffer's bands into one page.
struct PageSink : IFrameBufferNotifier {
    std::vector<uint8_t> page;
    // The caller sets height and stride and sizes page before drawing; rows counts what has
    // arrived so far.
    uint32_t rows = 0, height = 0, stride = 0;
    // Appends a band below the earlier ones, so bands must come from top to bottom. Rows are
    // copied as one block, which needs widthBytes to equal stride, or the picture would shear.
    int completedToMakeBandDataFB(int, unsigned char* buffer, int, int h, int widthBytes, int) override
    {
        // Caps the last band: of 2236 rows, 17 bands of 128 fill 2176, and only 60 are taken from
        // the next even if it reports 128. The cap also keeps rows from passing height, so the
        // subtraction can't wrap.
        const uint32_t take = std::min(uint32_t(h), height - rows);
        std::copy(buffer, buffer + size_t(take) * uint32_t(widthBytes), page.begin() + size_t(rows) * stride);
        rows += take;
        return 1;
    }
    // Cancels and errors aren't recorded here; the caller notices missing bands because rows falls
    // short of height.
    void notifyCanceledFB() override {}
    void notifyErrorFB(int) override {}
};

// The sheet as the page file should show it: rendered in RGB at the fax width, scaled as a
// whole to the page file's rows, and binarised.
std::vector<uint8_t> ExpectedBlack(const PageData::Page& sheet, PrintOptionAttribute::PrintOptionSet& options,
                                   uint32_t width, uint32_t height, uint32_t realHeight)
{
    // The sink's stride, the decoder's input and the scaled rows are all derived from this one
    // format, so they must change together.
    const ImageFormat rgb(ColorSpaceRGB, 8, 4);
    PageSink sink;
    sink.height = height;
    sink.stride = uint32_t(rgb.rowStride(width));
    sink.page.assign(size_t(sink.stride) * height, 0);
    std::atomic<int> running{1};
    // Bands are 128 rows high, which splits the 2236 rows of a Letter sheet into the 18 bands that
    // its progress test counts.
    FrameBuffer fb(sink, options, int(width), int(height), 128, running, {0, 0}, 1, 0, 0);
    EXPECT_EQ(1, fb.draw(&sheet));
    EXPECT_EQ(height, sink.rows);

    // Raw pixels have no header, so the decoder learns size and format from this description
    // alone.
    ImageInfo source;
    source.format = rgb;
    source.width = width;
    source.height = height;
    // The stream is built on the sink's buffer. The sink is declared before the reader and so
    // outlives it.
    SharedPtr<IOStream> input{SharedPtr<MemoryIOStream>(
        new MemoryIOStream(sink.page.data(), sink.page.size(), true, false, true))};
    ImageReader reader(SharedPtr<ImageDecoder>(SharedPtr<RawDecoder>(new RawDecoder(input, source))));
    EXPECT_EQ(StatusOk, reader.init());
    // The scaler follows the job's own options, so a test that adds a colour scaling mode changes
    // the expected page too. The settings from here on are made before startReadScanlines.
    EXPECT_EQ(StatusOk, reader.setScaler(PageDataController::ImageController::ChooseScaler(&options)));
    EXPECT_EQ(StatusOk, reader.setDestImageFormat(rgb));
    EXPECT_EQ(StatusOk, reader.setImageTransformationPolicy(ImageReader::RereadInput, SharedPtr<IOStream>()));
    // Only the height changes: 1728 x 2236 becomes 1728 x 1079. The whole sheet is scaled in one
    // pass, so band edges can't influence the expected rows.
    EXPECT_EQ(StatusOk, reader.setScale(width, realHeight));
    EXPECT_EQ(StatusOk, reader.startReadScanlines());
    std::vector<uint8_t> scaled(size_t(rgb.rowStride(width)) * realHeight);
    uint32_t got = 0;
    // One call asks for all the rows, and got shows whether it came back short.
    EXPECT_EQ(StatusOk, reader.readScanlines(scaled.data(), realHeight, got));
    EXPECT_EQ(realHeight, got);
    reader.finish();
    // Binarised needs the size of the scaled picture; width and format are still those of the
    // source.
    ImageInfo page = source;
    page.height = realHeight;
    return tifffix::Binarised(page, scaled);
}

// height is the number of rows rendered, realHeight the number in the file after scaling, and dpiY
// the vertical resolution tag. A4 fine renders 2443 rows and stores 2383 at 196.
struct Geometry {
    uint32_t width, height, realHeight, dpiY;
};

// Checks one page file: tags, mode and pixels against the sheet.
void CheckPageFile(const std::string& path, const PageData::Page& sheet, PrintOptionAttribute::PrintOptionSet& options,
                   const Geometry& g)
{
    // The ASSERTs below leave only this function, so a caller's loop goes on to its next file; the
    // trace tells which path failed.
    SCOPED_TRACE(path);
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link in place of the page file fails the regular
    // file check.
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    const std::string info = ToolText("tiffinfo", path);
    EXPECT_TRUE(tifffix::Has(info, "Image Width: " + std::to_string(g.width) +
                                       " Image Length: " + std::to_string(g.realHeight)))
        << info;
    // The newline ends the vertical figure, so 98 can't match the start of a longer number.
    EXPECT_TRUE(tifffix::Has(info, "Resolution: 203, " + std::to_string(g.dpiY) + "\n")) << info;
    EXPECT_TRUE(tifffix::Has(info, "Bits/Sample: 1")) << info;
    EXPECT_TRUE(tifffix::Has(info, "Compression Scheme: CCITT Group 4")) << info;
    EXPECT_TRUE(tifffix::Has(info, "Photometric Interpretation: min-is-white")) << info;
    // The second search starts one character on, so that it can't find the first heading again.
    // Another heading would mean a second page in the file.
    const size_t first = info.find("TIFF Directory at offset");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, info.find("TIFF Directory at offset", first + 1)) << "one page per file";
    const std::vector<uint8_t> decoded = DecodedBlack(path, g.width, g.realHeight);
    // Separates a file that couldn't be decoded from one with wrong pixels.
    ASSERT_FALSE(decoded.empty());
    const std::vector<uint8_t> expected = ExpectedBlack(sheet, options, g.width, g.height, g.realHeight);
    ASSERT_EQ(expected.size(), decoded.size());
    // Differences are counted and reported once, as a check per pixel could print over a million
    // failures. No pixel may differ.
    size_t differ = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differ += expected[i] != decoded[i];
    EXPECT_EQ(0u, differ) << "pixels that differ";
}

size_t BlackCount(const std::vector<uint8_t>& bits)
{
    return size_t(std::count(bits.begin(), bits.end(), uint8_t(1)));
}

} // namespace

// Letter, standard: 1728 x 2236 rendered in 18 bands, a file of 1728 x 1079 at 203 x 98.
TEST(FaxPages, LetterStandardPageIsTheSheetScaledAndBinarised)
{
    Folder folder;
    Job job = Job::Letter(folder.path());
    job.AddPage();
    // The checks that need the composer run inside Run, before the result is asserted below. An
    // ASSERT in the lambda ends just the lambda.
    const int result = job.Run([&](ShowingFaxComposer& composer) {
        EXPECT_EQ(1728u, composer.getFaxWidth());
        EXPECT_EQ(2236u, composer.getFaxHeight());
        EXPECT_EQ(1079u, composer.getFaxRealHeight());
        // The two rates differ slightly because the fax height is a whole number: 3300 * 1728 /
        // 2550 is 2236.2, cut to 2236.
        EXPECT_DOUBLE_EQ(1728.0 / 2550, composer.getScaleRateX());
        EXPECT_DOUBLE_EQ(2236.0 / 3300, composer.getScaleRateY());
        const auto sheets = composer.Sheets();
        ASSERT_EQ(1u, sheets.size());
        CheckPageFile(folder.path() + "/p1", *sheets[0], job.options, {1728, 2236, 1079, 98});
    });
    ASSERT_EQ(1, result);
    EXPECT_EQ(std::vector<std::string>{"p1"}, folder.Names());
    EXPECT_EQ(std::vector<std::string>{folder.path() + "/p1"}, job.pageFiles);
    EXPECT_EQ("(1,1) (2,1) (4,1) (5,1)", job.Steps());
    // Progress is reported per band as the share done before it, rounded down: 0, 5, 11 and so on
    // up to 94 for the last, never 100.
    std::vector<int> progress;
    for (int band = 0; band < 18; ++band)
        progress.push_back(int(band * 100.0 / 18));
    EXPECT_EQ(progress, job.Progress());
    // The host stream is opened and closed, and carries nothing.
    EXPECT_TRUE(job.stream.bytes.empty());
    EXPECT_EQ(0u, job.log.text.rfind("open (1,1) (2,1)", 0)) << job.log.text;
    // The stream closes after the page is finished and before the job's last status.
    EXPECT_NE(std::string::npos, job.log.text.find("(4,1) close (5,1)")) << job.log.text;
}

// Colour scaling mode 1 scales the sheet to the fax page through the adaptive scaler.
TEST(FaxPages, AdaptiveScalingModeUsesTheAdaptiveScaler)
{
    Folder folder;
    Job job = Job::Letter(folder.path());
    // The options must be complete before Run, and CheckPageFile gets the same set to choose the
    // scaler for its expected page.
    job.options.Add(PrintOptionAttribute::ColorScaleMode(1));
    job.AddPage();
    ASSERT_EQ(1, job.Run([&](ShowingFaxComposer& composer) {
        CheckPageFile(folder.path() + "/p1", *composer.Sheets()[0], job.options, {1728, 2236, 1079, 98});
    }));
    EXPECT_EQ(std::vector<std::string>{"p1"}, folder.Names());
}

// Every fax paper in both qualities: page size and resolution tags, pixels against the sheet.
TEST(FaxPages, PapersAndQualities)
{
    struct Case {
        int paper;
        Common::Types::NPX_SIZE size;
        FAXTypeInfo::Enum_QualityType quality;
        Geometry g;
    };
    // Each rendered height is the paper's height times fax width over paper width, rounded down:
    // for A4, 3507 * 1728 / 2480 = 2443.6 gives 2443. Quality leaves it alone and changes only the
    // file's rows and resolution.
    const Case cases[] = {
        {Media::MEDIA_SIZE_A4, {2480, 3507}, FAXTypeInfo::QUALITY_FINE, {1728, 2443, 2383, 196}},
        {Media::MEDIA_SIZE_A4, {2480, 3507}, FAXTypeInfo::QUALITY_STANDARD, {1728, 2443, 1179, 98}},
        {Media::MEDIA_SIZE_LETTER, {2550, 3300}, FAXTypeInfo::QUALITY_FINE, {1728, 2236, 2181, 196}},
        {Media::MEDIA_SIZE_LEGAL, {2550, 4200}, FAXTypeInfo::QUALITY_STANDARD, {1728, 2846, 1373, 98}},
        {Media::MEDIA_SIZE_A3, {3507, 4960}, FAXTypeInfo::QUALITY_FINE, {2432, 3439, 3354, 196}},
        {Media::MEDIA_SIZE_JIS_B4, {3035, 4299}, FAXTypeInfo::QUALITY_STANDARD, {2048, 2900, 1402, 98}},
    };
    for (const Case& c : cases) {
        // Puts paper and quality into one number for the failure message, with the quality in the
        // last digit.
        SCOPED_TRACE(c.paper * 10 + c.quality);
        Folder folder;
        Job job(c.paper, c.size, folder.path(), "fax-", c.quality);
        job.AddPage(500, 700);
        ASSERT_EQ(1, job.Run([&](ShowingFaxComposer& composer) {
            EXPECT_EQ(c.g.height, composer.getFaxHeight());
            CheckPageFile(folder.path() + "/fax-1", *composer.Sheets()[0], job.options, c.g);
        }));
        EXPECT_EQ(std::vector<std::string>{"fax-1"}, folder.Names());
    }
}

// A page that draws nothing still gives a whole page file, all white.
TEST(FaxPages, BlankPageIsAWhitePageFile)
{
    Folder folder;
    // The folder is given with a trailing slash here, and the page file must still turn up as p1
    // inside it.
    Job job = Job::Letter(folder.path() + "/");
    job.AddPage(600, 800, true);
    ASSERT_EQ(1, job.Run());
    EXPECT_EQ(std::vector<std::string>{"p1"}, folder.Names());
    EXPECT_TRUE(tifffix::Has(ToolText("tiffinfo", folder.path() + "/p1"), "Image Width: 1728 Image Length: 1079"));
    const std::vector<uint8_t> bits = DecodedBlack(folder.path() + "/p1", 1728, 1079);
    // A failed decode gives an empty vector, which would also hold no black pixels, so the size is
    // checked first.
    ASSERT_EQ(size_t(1728) * 1079, bits.size());
    EXPECT_EQ(0u, BlackCount(bits));
}

// Pages, copies and N-up: one file per printed sheet, named by the sheet counter, each
// showing its own sheet.
TEST(FaxPages, OneFilePerPrintedSheet)
{
    struct Case {
        const char* what;
        int pages;
        int copies;
        int collate;  // 0: no option (the composer repeats the pages)
        int nup;      // 0: no layout option
        std::vector<std::string> names;
        // Last and defaulted, so that the cases without duplex can leave it out.
        bool duplex = false;
    };
    // Names follow from sheets times copies: five pages 2-up need 3 sheets, and three pages 4-up
    // fit on 1, so two copies make 2 files. Copies left to the printer add no files.
    const Case cases[] = {
        {"three pages", 3, 1, 0, 0, {"s1", "s2", "s3"}},
        {"two pages, three collated copies", 2, 3, 0, 0, {"s1", "s2", "s3", "s4", "s5", "s6"}},
        {"copies made by the printer", 2, 3, 1, 0, {"s1", "s2"}},
        {"five pages 2-up", 5, 1, 0, 2, {"s1", "s2", "s3"}},
        {"three pages 4-up, two copies", 3, 2, 0, 4, {"s1", "s2"}},
        // No blank sheet between copies: the second copy starts at s4.
        {"three pages duplex, two copies", 3, 2, 0, 0, {"s1", "s2", "s3", "s4", "s5", "s6"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        Job job = Job::Letter(folder.path(), "s");
        // Each page has a picture of another size, 400 x 600, then 440 x 570, then 480 x 540, so a
        // sheet written to the wrong file shows up as differing pixels.
        for (int i = 0; i < c.pages; ++i)
            job.AddPage(400 + 40 * i, 600 - 30 * i);
        if (c.copies > 1)
            job.options.Add(PrintOptionAttribute::Copies(c.copies));
        if (c.collate != 0)
            job.options.Add(PrintOptionAttribute::Collate(c.collate));
        if (c.nup != 0)
            job.options.Add(PrintOptionAttribute::NUP(c.nup, 50, 0));
        if (c.duplex)
            job.options.Add(PrintOptionAttribute::Duplex(1));
        ASSERT_EQ(1, job.Run([&](ShowingFaxComposer& composer) {
            const auto sheets = composer.Sheets();
            ASSERT_FALSE(sheets.empty());
            const size_t files = c.names.size();
            // The index wraps round when there are more files than composed sheets: with 2 sheets
            // and 6 files, s4 is compared with the second sheet.
            for (size_t i = 0; i < files; ++i)
                CheckPageFile(folder.path() + "/" + c.names[i], *sheets[i % sheets.size()], job.options,
                              {1728, 2236, 1079, 98});
        }));
        // The folder listing is sorted, while pageFiles is checked below in the order of c.names,
        // which is the order of printing.
        std::vector<std::string> sorted = c.names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, folder.Names());
        ASSERT_EQ(c.names.size(), job.pageFiles.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(folder.path() + "/" + c.names[i], job.pageFiles[i]);
    }
}

// The page files are byte for byte the same whether libtiff codes the rows on a thread of its
// own or on the job thread: upright and turned pictures, several pages, both qualities.
TEST(FaxPages, CodingThreadMakesTheSameFiles)
{
    using PageData::ImageData;
    struct Case {
        const char* what;
        int paper;
        Common::Types::NPX_SIZE size;
        FAXTypeInfo::Enum_QualityType quality;
        std::vector<ImageData::Enum_ImageRotateMode> pages;
    };
    const Case cases[] = {
        {"Letter standard upright", Media::MEDIA_SIZE_LETTER, {2550, 3300}, FAXTypeInfo::QUALITY_STANDARD,
         {ImageData::ROTATE_0}},
        {"A4 fine turned", Media::MEDIA_SIZE_A4, {2480, 3507}, FAXTypeInfo::QUALITY_FINE, {ImageData::ROTATE_90}},
        {"A4 standard, three pages", Media::MEDIA_SIZE_A4, {2480, 3507}, FAXTypeInfo::QUALITY_STANDARD,
         {ImageData::ROTATE_0, ImageData::ROTATE_270, ImageData::ROTATE_180}},
        {"A3 fine, two pages", Media::MEDIA_SIZE_A3, {3507, 4960}, FAXTypeInfo::QUALITY_FINE,
         {ImageData::ROTATE_90, ImageData::ROTATE_0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Indexed by threaded: 0 holds the files coded on the job thread, 1 those made with the
        // composer's default budget.
        std::vector<std::vector<uint8_t>> files[2];
        std::string steps[2];
        for (const bool threaded : {false, true}) {
            // The folder goes at the end of each round, so the files are read into memory before
            // then.
            Folder folder;
            Job job(c.paper, c.size, folder.path(), "t", c.quality);
            if (!threaded)
                job.codingBudget = 0;
            // Sizes change with the page, 700 x 500, 760 x 460, 820 x 420, so swapped pages would
            // give different bytes.
            for (size_t i = 0; i < c.pages.size(); ++i)
                job.AddPage(unsigned(700 + 60 * i), unsigned(500 - 40 * i), false, c.pages[i]);
            ASSERT_EQ(1, job.Run());
            ASSERT_EQ(c.pages.size(), job.pageFiles.size());
            for (const std::string& path : job.pageFiles) {
                std::ifstream in(path, std::ios::binary);
                files[threaded].emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            steps[threaded] = job.Steps();
        }
        EXPECT_EQ(steps[0], steps[1]);
        ASSERT_EQ(files[0].size(), files[1].size());
        for (size_t i = 0; i < files[0].size(); ++i) {
            // A file that couldn't be read gives no bytes, and two empty results would compare
            // equal.
            EXPECT_GT(files[0][i].size(), 100u) << i;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both files' bytes.
            EXPECT_TRUE(files[0][i] == files[1][i]) << "page " << i + 1;
        }
    }
}
