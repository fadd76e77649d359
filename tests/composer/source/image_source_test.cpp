// Page-image sources over real JPEG files made at test time with cjpeg: opening, the yes/no
// and size probes, scaled, turned and cropped rows in each pixel order, raw rows, the
// scratch files of the job's temporary folder and the sources a sheet's bands hold at once.
#include "composer/base/IPDLComposer.h"
#include "composer/framebuffer/BandSinks.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/source/ImageController.h"
#include "composer/source/PrintDataController.h"
#include "imglib/FileIOStream.h"
#include "imglib/TmpFileIOStream.h"
#include "imglib/reader/ImageReader.h"
#include "model/job/ImageMemoryBudget.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/LumoMImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "model/option/Layout.h"
#include "model/option/Media.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/TempFolder.h"

#include "support/RecordingSinks.h"

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace TervanePDLComposer;
using Common::Types::NPX_AREA;
using Common::Types::NPX_SIZE;
using Common::Util::NPX_String;
using PageData::FileImageData;
using PageData::ImageData;
using PageData::PrintDataController;
using PageData::PrintLayoutInfo;
using PrintOptionAttribute::PrintOptionSet;

// Smooth test picture: red runs across, green runs down, blue is flat.
int Pattern(int x, int y, int w, int h, int c)
{
    switch (c) {
    case 0: return x * 255 / (w - 1);
    case 1: return y * 255 / (h - 1);
    default: return 128;
    }
}

class JpegFixtures : public ::testing::Test {
protected:
    // Made once; a folder that could not be made fails every test.
    static void SetUpTestSuite()
    {
        char folder[] = "/tmp/tpc_source_XXXXXX";
        if (mkdtemp(folder) != nullptr)
            s_dir = folder;
    }
    void SetUp() override { ASSERT_FALSE(s_dir.empty()); }
    static void TearDownTestSuite()
    {
        const std::string command = "rm -rf '" + s_dir + "'";
        ASSERT_EQ(0, std::system(command.c_str()));
    }

    // A w x h JPEG of the pattern; gray or colour, baseline or progressive, no chroma subsampling.
    static std::string Jpeg(int w, int h, bool gray, bool progressive)
    {
        const std::string base = s_dir + "/p" + std::to_string(w) + "x" + std::to_string(h) + (gray ? "g" : "c") +
                                 (progressive ? "p" : "b");
        {
            std::ofstream ppm(base + ".ppm", std::ios::binary);
            ppm << (gray ? "P5" : "P6") << "\n" << w << " " << h << "\n255\n";
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < (gray ? 1 : 3); ++c)
                        ppm.put(static_cast<char>(gray ? Pattern(x, y, w, h, 0) : Pattern(x, y, w, h, c)));
        }
        const std::string command = std::string("cjpeg -quality 100 -sample 1x1 ") + (progressive ? "-progressive " : "") +
                                    "-outfile '" + base + ".jpg' '" + base + ".ppm'";
        EXPECT_EQ(0, std::system(command.c_str()));
        return base + ".jpg";
    }

    static FileImageData Laid(const std::string& path, int srcW, int srcH, int destW, int destH,
                              ImageData::Enum_ImageRotateMode rotation = ImageData::ROTATE_0)
    {
        FileImageData image(NPX_String(path.c_str()), rotation);
        SetLayout(image, srcW, srcH, destW, destH);
        return image;
    }
    static void SetLayout(ImageData& image, int srcW, int srcH, int destW, int destH)
    {
        PrintLayoutInfo info;
        info.SetSizeSrcImage(NPX_SIZE{srcW, srcH});
        info.SetSizeDestImage(NPX_SIZE{destW, destH});
        info.SetDrawArea(NPX_AREA{0, 0, destW, destH});
        image.SetPrintLayoutInfo(info);
    }

    // Every scaled row of the image: destH rows of destW pixels at a 4-byte stride.
    static std::vector<unsigned char> ScaledRows(const ImageData& image, const PrintOptionSet* options, int b, int c,
                                                 int destW, int destH)
    {
        PrintDataController source;
        EXPECT_EQ(0, source.OpenData(image, options));
        EXPECT_EQ(0, source.InitData(image, 1, b, c));
        const size_t stride = ((8 * c * destW + 31) / 32) * 4;
        std::vector<unsigned char> rows(stride * destH);
        unsigned int got = 0;
        for (int y = 0; y < destH; y += 7) {
            const unsigned int n = std::min(7, destH - y);
            EXPECT_EQ(0, source.GetScaledBandRaw24BitData(image, y, n, 7, rows.data() + y * stride,
                                                          rows.size() - y * stride, got));
            EXPECT_EQ(n, got);
        }
        return rows;
    }

    static std::string s_dir;
};

std::string JpegFixtures::s_dir;

TEST_F(JpegFixtures, OpeningAndProbes)
{
    const std::string colour = Jpeg(64, 48, false, false);
    const std::string gray = Jpeg(40, 30, true, false);
    const std::string progressive = Jpeg(64, 48, false, true);
    const std::string text = s_dir + "/not-an-image.jpg";
    std::ofstream(text) << "plain text, not an image\n";
    const std::string truncated = s_dir + "/truncated.jpg";
    {
        std::ifstream in(colour, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 200);
    }

    // A header that claims 65000 x 65000 pixels is refused as too large.
    const std::string huge = s_dir + "/huge.jpg";
    {
        std::ifstream in(colour, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t sof = bytes.find("\xFF\xC0");
        ASSERT_NE(std::string::npos, sof);
        bytes.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8");
        std::ofstream(huge, std::ios::binary) << bytes;
    }

    struct Case {
        std::string path;
        int open;
        int isJpeg;
        int info;
        unsigned int width, height, bits;
    } cases[] = {
        {colour, 0, 1, 1, 64, 48, 24},     {gray, 0, 1, 1, 40, 30, 8},  {progressive, 0, 1, 1, 64, 48, 24},
        {s_dir + "/missing.jpg", 1, 0, 0, 0, 0, 0}, {text, 1, 0, 0, 0, 0, 0}, {truncated, 1, 0, 0, 0, 0, 0},
        {huge, 1, 0, 0, 0, 0, 0},
    };
    PrintOptionSet options;
    PageDataController::ImageController::InstallFileImageProbe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileImageData image(NPX_String(c.path.c_str()), ImageData::ROTATE_0);
        PrintDataController source;
        EXPECT_EQ(c.open, source.OpenData(image, &options));
        EXPECT_EQ(c.isJpeg, source.IsJPGFile(image));
        unsigned int w = 0, h = 0, bits = 0;
        EXPECT_EQ(c.info, image.GetImageInfo(w, h, bits));
        if (c.info) {
            EXPECT_EQ(c.width, w);
            EXPECT_EQ(c.height, h);
            EXPECT_EQ(c.bits, bits);
            EXPECT_EQ(1u, image.getNumberOfPages());
        }
    }
    // A viewer-engine page is never a JPEG file.
    const PageData::LumoMImageData page(nullptr, 1);
    PrintDataController source;
    EXPECT_EQ(0, source.IsJPGFile(page));
}

// Scaled rows against the pattern, for each turn, pixel order and crop.
TEST_F(JpegFixtures, ScaledRowsAreTurnedCroppedAndOrdered)
{
    const std::string baseline = Jpeg(64, 48, false, false);
    const std::string progressive = Jpeg(64, 48, false, true);
    struct Case {
        const std::string* path;
        ImageData::Enum_ImageRotateMode rotation;
        bool crop;  // crop (8, 4, 32, 24) of the turned image
        int destW, destH;
        int b, c;
        int tolerance;
    } cases[] = {
        {&baseline, ImageData::ROTATE_0, false, 64, 48, 1, 3, 5},
        {&baseline, ImageData::ROTATE_0, false, 64, 48, 0, 3, 5},
        {&baseline, ImageData::ROTATE_0, false, 64, 48, 1, 1, 5},
        {&baseline, ImageData::ROTATE_90, false, 48, 64, 1, 3, 5},
        {&baseline, ImageData::ROTATE_180, false, 64, 48, 0, 3, 5},
        {&progressive, ImageData::ROTATE_270, false, 48, 64, 1, 3, 5},
        {&baseline, ImageData::ROTATE_0, false, 32, 24, 1, 3, 12},
        {&progressive, ImageData::ROTATE_90, false, 24, 32, 1, 3, 12},
        {&baseline, ImageData::ROTATE_0, true, 32, 24, 1, 3, 5},
        {&baseline, ImageData::ROTATE_90, true, 32, 24, 1, 3, 5},
    };
    PrintOptionSet options;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.rotation) + (k.crop ? " crop " : " ") + std::to_string(k.destW) + " b" +
                     std::to_string(k.b) + " c" + std::to_string(k.c));
        const NPX_AREA crop{8, 4, 32, 24};
        FileImageData image = k.crop ? FileImageData(NPX_String(k.path->c_str()), crop, k.rotation)
                                     : FileImageData(NPX_String(k.path->c_str()), k.rotation);
        SetLayout(image, 64, 48, k.destW, k.destH);
        const auto rows = ScaledRows(image, &options, k.b, k.c, k.destW, k.destH);
        const bool turned = k.rotation == 90 || k.rotation == 270;
        // The turned image, or its crop.
        const int cw = k.crop ? crop.width : (turned ? 48 : 64), ch = k.crop ? crop.height : (turned ? 64 : 48);
        const size_t stride = ((8 * k.c * k.destW + 31) / 32) * 4;
        int worst = 0;
        for (int y = 0; y < k.destH; ++y)
            for (int x = 0; x < k.destW; ++x) {
                // Destination pixel centre in the turned, cropped image, then in the source.
                const int ux = (k.crop ? crop.x : 0) + (x * cw + cw / 2) / k.destW;
                const int uy = (k.crop ? crop.y : 0) + (y * ch + ch / 2) / k.destH;
                int sx = ux, sy = uy;
                if (k.rotation == 90) {
                    sx = uy;
                    sy = 47 - ux;
                } else if (k.rotation == 180) {
                    sx = 63 - ux;
                    sy = 47 - uy;
                } else if (k.rotation == 270) {
                    sx = 63 - uy;
                    sy = ux;
                }
                for (int c = 0; c < k.c; ++c) {
                    const int channel = k.c == 1 ? -1 : (k.b == 1 ? c : 2 - c);
                    const int expected =
                        channel < 0 ? (Pattern(sx, sy, 64, 48, 0) * 77 + Pattern(sx, sy, 64, 48, 1) * 150 +
                                       128 * 29) / 256
                                    : Pattern(sx, sy, 64, 48, channel);
                    worst = std::max(worst, std::abs(expected - int(rows[y * stride + x * k.c + c])));
                }
            }
        EXPECT_LE(worst, k.tolerance);
    }
}

TEST_F(JpegFixtures, RawRowsOnlyShrink)
{
    const std::string path = Jpeg(200, 150, false, false);
    struct Case {
        int destW, destH;
        unsigned int rows;
    } cases[] = {{100, 75, 75}, {200, 75, 150}, {300, 225, 150}};
    PrintOptionSet options;
    for (const Case& c : cases) {
        const FileImageData image = Laid(path, 200, 150, c.destW, c.destH);
        PrintDataController source;
        ASSERT_EQ(0, source.OpenData(image, &options));
        ASSERT_EQ(0, source.InitData(image, 0, 1, 3));
        std::vector<unsigned char> rows(600 * 16);
        unsigned int total = 0, got = 0;
        do {
            ASSERT_EQ(0, source.ExtractImageToRGBRawData(image, total, 16, rows.data(), rows.size(), got));
            total += got;
        } while (got == 16);
        EXPECT_EQ(c.rows, total) << c.destW << "x" << c.destH;
    }
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    if (dir)
        closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Scratch files are numbered inside the job's temporary folder, exist while the image is
// read and go with its source; a prefix that could leave the folder is refused.
TEST_F(JpegFixtures, ScratchFilesLiveInTheTemporaryFolder)
{
    const std::string path = Jpeg(64, 48, false, true);
    const std::string folder = s_dir + "/job";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    PrintOptionSet options;
    options.Add(PrintOptionAttribute::TempFolder(folder.c_str(), "scr"));  // no trailing '/'
    const FileImageData first = Laid(path, 64, 48, 24, 32, ImageData::ROTATE_90);
    const FileImageData second = Laid(path, 64, 48, 24, 32, ImageData::ROTATE_90);
    {
        PrintDataController a, b;
        ASSERT_EQ(0, a.OpenData(first, &options));
        ASSERT_EQ(0, a.InitData(first, 1, 1, 3));
        ASSERT_EQ(0, b.OpenData(second, &options));
        ASSERT_EQ(0, b.InitData(second, 1, 1, 3));
        // Each progressive image also pages its coefficients to a file of its own.
        std::vector<std::string> names, coefficients;
        for (const std::string& name : FilesIn(folder))
            (name.rfind("scrcoef", 0) == 0 ? coefficients : names).push_back(name);
        EXPECT_EQ(2u, coefficients.size());
        ASSERT_EQ(2u, names.size());
        ASSERT_EQ(0u, names[0].rfind("scr", 0));
        const unsigned long n = std::stoul(names[0].substr(3));
        EXPECT_EQ("scr" + std::to_string(n + 1), names[1]);
        std::vector<unsigned char> rows(((24 * 3 + 3) / 4) * 4 * 32);
        unsigned int got = 0;
        EXPECT_EQ(0, a.GetScaledBandRaw24BitData(first, 0, 32, 32, rows.data(), rows.size(), got));
        EXPECT_EQ(32u, got);
    }
    EXPECT_TRUE(FilesIn(folder).empty());

    // A name that exists already moves on to the next counter.
    {
        PrintDataController a;
        ASSERT_EQ(0, a.OpenData(first, &options));
        ASSERT_EQ(0, a.InitData(first, 1, 1, 3));
        const std::string taken = FilesIn(folder).at(0);
        const unsigned long n = std::stoul(taken.substr(3));
        std::ofstream(folder + "/scr" + std::to_string(n + 1)) << "someone else's";
        PrintDataController b;
        ASSERT_EQ(0, b.OpenData(second, &options));
        ASSERT_EQ(0, b.InitData(second, 1, 1, 3));
        const auto names = FilesIn(folder);
        EXPECT_EQ(5u, names.size());  // with the two images' coefficient files
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "scr" + std::to_string(n + 2)));
    }
    const auto left = FilesIn(folder);
    ASSERT_EQ(1u, left.size());  // only the file the sources did not make
    std::remove((folder + "/" + left[0]).c_str());

    PrintOptionSet escaping;
    escaping.Add(PrintOptionAttribute::TempFolder(folder.c_str(), "../scr"));
    PrintDataController refused;
    ASSERT_EQ(0, refused.OpenData(first, &escaping));
    EXPECT_EQ(1, refused.InitData(first, 1, 1, 3));
    EXPECT_TRUE(FilesIn(s_dir + "/").size() > 0);
    EXPECT_TRUE(FilesIn(folder).empty());
}

// At each band, the scaled-row scratch files (one a source open) and the bytes its
// progressive images paged to their coefficient files.
class FolderBandSink : public TpcTest::RecordingBandSink {
public:
    explicit FolderBandSink(const std::string& folder) : m_folder(folder) {}
    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override
    {
        int open = 0;
        std::vector<long> paged;
        for (const std::string& name : FilesIn(m_folder)) {
            struct stat info {};
            if (name.rfind("shrcoef", 0) == 0 && stat((m_folder + "/" + name).c_str(), &info) == 0)
                paged.push_back(long(info.st_size));
            else
                ++open;
        }
        sources.push_back(open);
        coefficientBytes.push_back(paged);
        return RecordingBandSink::completedToMakeBandDataFB(band, buffer, width, height, widthBytes, hasImage);
    }
    std::vector<int> sources;
    std::vector<std::vector<long>> coefficientBytes;

private:
    std::string m_folder;
};

// Only the images a band reaches hold a source, each closed in the band of its last row;
// the sources a band holds at once split the image memory, so four progressive images side
// by side page coefficients that one alone keeps in memory. The bands stay the same.
TEST_F(JpegFixtures, SourcesOpenTogetherShareTheImageMemory)
{
    const std::string path = Jpeg(320, 240, false, true);
    const std::string folder = s_dir + "/shares";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    PrintOptionSet options;
    options.Add(PrintOptionAttribute::TempFolder(folder.c_str(), "shr"));
    std::atomic<int> running{1};
    const auto placed = [&](const NPX_AREA& area) {
        FileImageData image = Laid(path, 320, 240, area.width, area.height);
        PrintLayoutInfo info = *image.GetPrintLayoutInfo();
        info.SetDrawArea(area);
        image.SetPrintLayoutInfo(info);
        return image;
    };
    // Three short images and a tall one across bands 0-1, one more in bands 3-4 below them.
    PageData::Page four;
    for (int x : {0, 250, 500})
        four.Add(placed(NPX_AREA{x, 0, 240, 180}));
    four.Add(placed(NPX_AREA{750, 0, 240, 480}));
    four.Add(placed(NPX_AREA{0, 300, 240, 180}));
    PageData::Page alone;
    alone.Add(placed(NPX_AREA{0, 0, 240, 180}));

    const unsigned int memory = GetAvailableImageMemory();
    SetAvailableImageMemory(2000000);  // a decoder's half holds one image's coefficients
    FolderBandSink sink(folder), single(folder);
    PDLComposer::FrameBuffer fb(sink, options, 1000, 600, 100, running, Common::Types::NPX_POSITION{0, 0}, 1, 0, 0);
    EXPECT_EQ(4u, fb.getImagesPerBand(&four));
    ASSERT_EQ(1, fb.draw(&four));
    EXPECT_EQ(1u, fb.getImagesPerBand(&alone));
    PDLComposer::FrameBuffer fbAlone(single, options, 1000, 600, 100, running, Common::Types::NPX_POSITION{0, 0},
                                     1, 0, 0);
    ASSERT_EQ(1, fbAlone.draw(&alone));
    SetAvailableImageMemory(200000000);  // room for every image's coefficients
    TpcTest::RecordingBandSink roomy;
    PDLComposer::FrameBuffer fbRoomy(roomy, options, 1000, 600, 100, running, Common::Types::NPX_POSITION{0, 0},
                                     1, 0, 0);
    ASSERT_EQ(1, fbRoomy.draw(&four));
    SetAvailableImageMemory(memory);

    EXPECT_EQ((std::vector<int>{4, 1, 1, 2, 0, 0}), sink.sources);
    ASSERT_EQ(4u, sink.coefficientBytes[0].size());
    for (long bytes : sink.coefficientBytes[0])
        EXPECT_GT(bytes, 0);
    ASSERT_EQ(1u, single.coefficientBytes[0].size());
    EXPECT_EQ(0, single.coefficientBytes[0][0]);
    EXPECT_EQ((std::vector<int>{1, 0, 0, 0, 0, 0}), single.sources);
    ASSERT_EQ(sink.bands.size(), roomy.bands.size());
    for (size_t b = 0; b < sink.bands.size(); ++b)
        EXPECT_TRUE(sink.bands[b].bytes == roomy.bands[b].bytes) << "band " << b;
    EXPECT_TRUE(FilesIn(folder).empty());
}

// The rows a source hands over, read in requests of `request` rows until one fails or the
// image ends; `failed` tells whether a request failed. With `ahead`, every other request is
// started on the producer thread and finished after the next one is started.
std::vector<unsigned char> RowsInRequests(const ImageData& image, const PrintOptionSet* options, int c, size_t stride,
                                          unsigned int height, unsigned int request, bool& failed, bool ahead = false)
{
    PrintDataController source;
    EXPECT_EQ(0, source.OpenData(image, options));
    EXPECT_EQ(0, source.InitData(image, 1, 1, c));
    std::vector<unsigned char> rows(stride * height);
    failed = false;
    for (unsigned int y = 0, i = 0; y < height; ++i) {
        const unsigned int n = std::min(request, height - y);
        unsigned int got = 0;
        int result = 0;
        if (ahead && i % 2 == 1) {
            EXPECT_TRUE(source.StartScaledAhead(image, n, rows.data() + y * stride, rows.size() - y * stride));
            result = source.FinishScaledAhead(n, got);
        } else {
            result = source.GetScaledBandRaw24BitData(image, y, n, n, rows.data() + y * stride,
                                                      rows.size() - y * stride, got);
        }
        if (result != 0) {
            failed = true;
            rows.resize(y * stride);
            break;
        }
        y += got;
    }
    return rows;
}

// The same rows from a reader set up as the source sets it up and read on this thread in
// one call; `rows` tells how many came before a failure.
std::vector<unsigned char> ReaderRows(const std::string& path, const std::string& folder, uint32_t rotation,
                                      uint32_t destW, uint32_t destH, int c, unsigned int& rows)
{
    using namespace ZephImgLib;
    SharedPtr<IOStream> input{SharedPtr<FileIOStream>(new FileIOStream(path, FileIOStream::ModeRead, true))};
    ImageReader reader(input);
    EXPECT_EQ(StatusOk, reader.init());
    EXPECT_EQ(StatusOk, reader.setDestImageFormat(ImageFormat(c == 1 ? ColorSpaceGray : ColorSpaceRGB, 8, 4)));
    EXPECT_EQ(StatusOk, reader.setDecoderBufferMaxSize(GetAvailableImageMemory() / 2));
    uint32_t counter = 0;
    SharedPtr<IOStream> scratch;
    if (!folder.empty())
        scratch = SharedPtr<IOStream>(SharedPtr<TmpFileIOStream>(
            new TmpFileIOStream(folder + "/", "ref", counter, FileIOStream::ModeReadWrite, true)));
    EXPECT_EQ(StatusOk, reader.setImageTransformationPolicy(folder.empty() ? 2 : 1, scratch));
    EXPECT_EQ(StatusOk, reader.setScale(destW, destH));
    EXPECT_EQ(StatusOk, reader.setRotation(rotation));
    std::vector<unsigned char> out;
    rows = 0;
    if (reader.startReadScanlines() != StatusOk)
        return out;
    const ImageInfo info = reader.getDestImageInfo();
    out.resize(size_t(info.format.rowStride(info.width)) * destH);
    uint32_t done = 0;
    reader.readScanlines(out.data(), destH, done);
    rows = done;
    return out;
}

// Rows come from the producer thread in whatever requests the composer makes, with and
// without a temporary folder, upright and turned, small and large shares of memory: they
// are the rows of one synchronous read.
TEST_F(JpegFixtures, ThreadedRowsAreTheReadersRows)
{
    const std::string path = Jpeg(640, 360, false, false);
    const std::string folder = s_dir + "/threads";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const unsigned int memory = GetAvailableImageMemory();
    struct Case { ImageData::Enum_ImageRotateMode rotation; int destW, destH, c; };
    const Case cases[] = {
        {ImageData::ROTATE_0, 500, 281, 3},    // shrunk, upright
        {ImageData::ROTATE_0, 900, 506, 1},    // enlarged, gray
        {ImageData::ROTATE_90, 300, 533, 3},   // turned and shrunk: scaled first
        {ImageData::ROTATE_270, 400, 711, 3},  // turned and enlarged: turned first
        {ImageData::ROTATE_180, 640, 360, 3},
    };
    for (unsigned int share : {0x20000u, 2700000u}) {
        SetAvailableImageMemory(share);
        for (bool temp : {true, false})
            for (const Case& k : cases) {
                SCOPED_TRACE(std::to_string(k.rotation) + " " + std::to_string(k.destW) + " temp " +
                             std::to_string(temp) + " memory " + std::to_string(share));
                PrintOptionSet options;
                if (temp)
                    options.Add(PrintOptionAttribute::TempFolder(folder.c_str(), "thr"));
                const FileImageData image = Laid(path, 640, 360, k.destW, k.destH, k.rotation);
                unsigned int refRows = 0;
                const auto want = ReaderRows(path, temp ? folder : std::string(), k.rotation, k.destW, k.destH, k.c,
                                             refRows);
                ASSERT_EQ(unsigned(k.destH), refRows);
                const size_t stride = want.size() / k.destH;
                for (unsigned int request : {1u, 7u, 128u, 5000u}) {
                    for (bool ahead : {false, true}) {
                        bool failed = true;
                        EXPECT_TRUE(RowsInRequests(image, &options, k.c, stride, k.destH, request, failed, ahead) ==
                                    want)
                            << "request " << request << " ahead " << ahead;
                        EXPECT_FALSE(failed);
                    }
                }
            }
    }
    SetAvailableImageMemory(memory);
    EXPECT_TRUE(FilesIn(folder).empty());
}

// A file that breaks off midway: the rows before the break are handed over, then the
// source fails and keeps failing; a source closed midway ends its thread at once.
TEST_F(JpegFixtures, ThreadedRowsStopAtAFailureAndAtClose)
{
    const std::string good = Jpeg(640, 360, false, false);
    // A PNG of the same picture whose compressed data is damaged past its first third.
    const std::string broken = s_dir + "/broken.png";
    const std::string ppm = good.substr(0, good.size() - 4) + ".ppm";
    ASSERT_EQ(0, std::system(("convert '" + ppm + "' -define png:compression-level=1 '" + broken + "'").c_str()));
    {
        std::fstream file(broken, std::ios::binary | std::ios::in | std::ios::out);
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekp(size / 2);
        file << std::string(64, '\x5a');
    }
    const unsigned int memory = GetAvailableImageMemory();
    SetAvailableImageMemory(0x20000);
    PrintOptionSet options;
    for (const std::string* path : {&good, &broken}) {
        const FileImageData image = Laid(*path, 640, 360, 500, 281, ImageData::ROTATE_0);
        unsigned int refRows = 0;
        const auto want = ReaderRows(*path, std::string(), 0, 500, 281, 3, refRows);
        const size_t stride = want.size() / 281;
        std::vector<unsigned char> inOrder;
        for (bool ahead : {false, true}) {
            bool failed = false;
            const auto got = RowsInRequests(image, &options, 3, stride, 281, 16, failed, ahead);
            EXPECT_EQ(path == &broken, refRows < 281) << refRows;
            EXPECT_EQ(refRows < 281, failed) << *path;
            // The requests before the failure hold the reader's rows; its bands may end elsewhere.
            ASSERT_LE(got.size(), size_t(refRows) * stride + 16 * stride) << *path;
            const size_t common = std::min(got.size(), size_t(refRows) * stride);
            EXPECT_GE(common, size_t(refRows > 32 ? refRows - 32 : 0) * stride) << *path;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + common, want.begin())) << *path;
            // Reads started ahead fail at the same request as reads made in turn.
            if (!ahead)
                inOrder = got;
            else
                EXPECT_EQ(inOrder.size(), got.size()) << *path;
        }
    }
    // Closed after one request, with the producer waiting on a full queue.
    for (int i = 0; i < 20; ++i) {
        const FileImageData image = Laid(good, 640, 360, 1280, 720, ImageData::ROTATE_0);
        PrintDataController source;
        ASSERT_EQ(0, source.OpenData(image, &options));
        ASSERT_EQ(0, source.InitData(image, 1, 1, 3));
        std::vector<unsigned char> rows(1280 * 3 * 2);
        unsigned int got = 0;
        ASSERT_EQ(0, source.GetScaledBandRaw24BitData(image, 0, 2, 2, rows.data(), rows.size(), got));
        EXPECT_EQ(2u, got);
    }
    // Closed with a read started ahead and not finished: the thread ends after it.
    for (int i = 0; i < 10; ++i) {
        const FileImageData image = Laid(good, 640, 360, 1280, 720, ImageData::ROTATE_0);
        std::vector<unsigned char> rows(1280 * 3 * 64);
        PrintDataController source;
        ASSERT_EQ(0, source.OpenData(image, &options));
        ASSERT_EQ(0, source.InitData(image, 1, 1, 3));
        // The first asks more rows than its buffer holds: nothing is started.
        const bool started = source.StartScaledAhead(image, i == 0 ? 720 : 64, rows.data(), rows.size());
        ASSERT_EQ(i != 0, started);
    }
    SetAvailableImageMemory(memory);
}

class SheetComposer : public PDLComposer::IPDLComposer {
public:
    using IPDLComposer::IPDLComposer;
    const PageData::DocumentSet& Sheets() const { return m_composedDocumentSet; }
};

// Two JPEG pages laid out 2-up for QVX and drawn band by band: each image turned into its
// frame, scaled to its draw area, white around it; the sheet is also written as a picture.
TEST_F(JpegFixtures, JpegPagesThroughLayoutAndFrameBuffer)
{
    using Common::Types::NPX_MARGIN;
    const std::string path = Jpeg(64, 48, false, false);
    PrintOptionSet options;
    options.Add(PrintOptionAttribute::Media(PrintOptionAttribute::Media::MEDIA_SIZE_A4, NPX_SIZE{620, 877},
                                            NPX_MARGIN{50, 50, 50, 50}, 0));
    options.Add(PrintOptionAttribute::PDLType(PrintOptionAttribute::PDLType::PDL_QVX));
    options.Add(PrintOptionAttribute::NUP(2, 20, 0));
    std::atomic<int> running{1};
    TpcTest::RecordingMonitor monitor;
    PageData::DocumentSet documents;
    for (int i = 0; i < 2; ++i) {
        PageData::Page page;
        page.Add(FileImageData(NPX_String(path.c_str()), ImageData::ROTATE_0));
        documents.Add(page);
    }
    SheetComposer composer(options, nullptr, running, monitor);
    ASSERT_EQ(1, composer.composePrintableLayout(documents));
    auto* it = composer.Sheets().CreateIterator();
    ASSERT_TRUE(it->HasNext());
    const auto* sheet = static_cast<const PageData::Page*>(it->Next());
    EXPECT_FALSE(it->HasNext());
    PageData::DeleteIterator(it);

    TpcTest::RecordingBandSink sink;
    PDLComposer::FrameBuffer fb(sink, options, 620, 877, 64, running, Common::Types::NPX_POSITION{0, 0}, 0, 0, 0);
    ASSERT_EQ(1, fb.draw(sheet));
    {
        TpcTest::PictureBandSink picture("jpeg_pages_sheet.ppm", 877, 0, 0);
        PDLComposer::FrameBuffer dump(picture, options, 620, 877, 64, running, Common::Types::NPX_POSITION{0, 0}, 0,
                                      0, 0);
        ASSERT_EQ(1, dump.draw(sheet));
        EXPECT_TRUE(picture.close());
    }
    std::vector<NPX_AREA> areas;
    auto* items = sheet->CreateIterator();
    while (items->HasNext()) {
        const auto* image = static_cast<const ImageData*>(items->Next());
        EXPECT_EQ(90, image->GetRotateMode());
        areas.push_back(image->GetPrintLayoutInfo()->GetDrawArea());
    }
    PageData::DeleteIterator(items);
    ASSERT_EQ(2u, areas.size());
    int worst = 0;
    for (int y = 0; y < 877; y += 5)
        for (int x = 0; x < 620; x += 5) {
            const auto& band = sink.bands[size_t(y / 64)];
            const unsigned char* px = &band.bytes[size_t(y % 64) * band.widthBytes + x * 3];
            bool inside = false;
            for (const NPX_AREA& a : areas) {
                if (x < a.x || x >= a.x + a.width || y < a.y || y >= a.y + a.height)
                    continue;
                inside = true;
                // Turned by 90: across the draw area runs up the source, down it runs right.
                const double s = double(a.width) / 48;
                const int sx = std::min(63, int((y - a.y) / s));
                const int sy = std::max(0, 47 - int((x - a.x) / s));
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(Pattern(sx, sy, 64, 48, 2 - c) - int(px[c])));
            }
            if (!inside) {
                ASSERT_TRUE(px[0] == 0xFF && px[1] == 0xFF && px[2] == 0xFF) << x << "," << y;
            }
        }
    EXPECT_LE(worst, 24);
}

} // namespace
