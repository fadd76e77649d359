#include "imglib/jpeg/JPEGStripIndex.h"

#include "imglib/FileIOStream.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JPEGGlue.h"
#include "imglib/jpeg/JpegFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <string>

using namespace ZephImgLib;
using jpegfix::Pnm;

namespace {

struct Header {
    jpeg_decompress_struct cinfo{};
    JPEGErrorMgr err;
    uint64_t entropyStart = 0;
    bool ok = false;
};

// Reads a file's header up to its first scan, as the decoder does before it asks for an index.
void ReadHeader(IOStream& in, Header& h)
{
    SetJPEGErrorMgr(reinterpret_cast<j_common_ptr>(&h.cinfo), h.err);
    if (setjmp(h.err.jump))
        return;
    jpeg_create_decompress(&h.cinfo);
    SetJPEGSource(&h.cinfo, &in);
    jpeg_read_header(&h.cinfo, TRUE);
    uint64_t at = 0;
    in.tell(at);
    h.entropyStart = at - h.cinfo.src->bytes_in_buffer;
    h.ok = true;
}

std::unique_ptr<JPEGStripIndex> Index(IOStream& in, uint64_t limit = 1 << 20)
{
    Header h;
    ReadHeader(in, h);
    std::unique_ptr<JPEGStripIndex> index;
    if (h.ok)
        index = JPEGStripIndex::build(in, h.cinfo, h.entropyStart, limit);
    jpeg_destroy_decompress(&h.cinfo);
    return index;
}

// A noisy picture, so that the coded data is long and irregular.
std::string MakeNoisyJpeg(const std::string& name, uint32_t w, uint32_t h, uint32_t channels, const std::string& options)
{
    Pnm p = jpegfix::Pattern(w, h, channels);
    uint32_t seed = 12345;
    for (uint8_t& v : p.pixels) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(v / 2 + (seed >> 24) / 2);
    }
    const std::string pnm = jpegfix::TempDir() + "/" + name + (channels == 1 ? ".pgm" : ".ppm");
    const std::string jpg = jpegfix::TempDir() + "/" + name + ".jpg";
    jpegfix::WritePnm(pnm, p);
    return jpegfix::Run("cjpeg " + options + " -outfile '" + jpg + "' '" + pnm + "'") ? jpg : std::string();
}

std::unique_ptr<JPEGStripIndex> IndexOfBytes(const std::vector<uint8_t>& bytes, unsigned threads)
{
    MemoryIOStream in(bytes.data(), bytes.size(), true);
    Header h;
    ReadHeader(in, h);
    std::unique_ptr<JPEGStripIndex> index;
    if (h.ok)
        index = JPEGStripIndex::build(in, h.cinfo, h.entropyStart, 1 << 20, threads);
    jpeg_destroy_decompress(&h.cinfo);
    return index;
}

// Two indexes of one file cut the same strip files for windows of `width` columns every
// `stride` columns across it.
void ExpectSameStrips(JPEGStripIndex& one, JPEGStripIndex& other, IOStream& in, uint32_t imageWidth, uint32_t width,
                      uint32_t stride, const std::string& what)
{
    for (uint32_t x = 0; x + width <= imageWidth; x += stride) {
        std::vector<uint8_t> a, b;
        uint32_t firstA = 0, firstB = 0;
        ASSERT_TRUE(one.makeStrip(in, x, width, a, firstA)) << what << " " << x;
        ASSERT_TRUE(other.makeStrip(in, x, width, b, firstB)) << what << " " << x;
        EXPECT_EQ(firstA, firstB);
        ASSERT_EQ(a, b) << what << ", window at " << x;
    }
}

} // namespace

// The pass over the coded data made in parts on several threads notes what one pass notes: the
// strip files of every window are the same bytes. Parts that start inside the data of another
// image appended to the file, or past the end of the data, leave the index as it is.
TEST(JPEGStripIndex, APassInPartsNotesWhatOnePassNotes)
{
    struct Coding { const char* name; uint32_t width, height, channels; const char* options; };
    const Coding codings[] = {
        {"parts420", 900, 700, 3, "-quality 92"},
        {"parts444opt", 640, 480, 3, "-quality 97 -sample 1x1 -optimize"},
        {"parts422", 333, 901, 3, "-quality 85 -sample 2x1"},
        {"partsgray", 1000, 500, 1, "-quality 95"},
    };
    for (const Coding& c : codings) {
        const std::string jpg = MakeNoisyJpeg(c.name, c.width, c.height, c.channels, c.options);
        ASSERT_FALSE(jpg.empty()) << c.name;
        std::vector<uint8_t> file = jpegfix::ReadFile(jpg);
        // The same image appended after its end, and ten thousand zeros.
        std::vector<uint8_t> twice = file;
        twice.insert(twice.end(), file.begin(), file.end());
        std::vector<uint8_t> zeros = file;
        zeros.resize(file.size() + 10000, 0);
        for (const std::vector<uint8_t>* bytes : {&file, &twice, &zeros}) {
            const std::unique_ptr<JPEGStripIndex> one = IndexOfBytes(*bytes, 1);
            ASSERT_TRUE(one) << c.name;
            ASSERT_EQ(one->scanParts(), 1u);
            for (unsigned threads : {2u, 3u, 5u, 8u}) {
                const std::unique_ptr<JPEGStripIndex> parts = IndexOfBytes(*bytes, threads);
                ASSERT_TRUE(parts) << c.name << " " << threads;
                // Parts wholly past the image's data take no part.
                if (bytes == &file)
                    EXPECT_EQ(parts->scanParts(), threads) << c.name;
                else
                    EXPECT_GE(parts->scanParts(), bytes == &twice ? threads / 2 : 2u) << c.name << " " << threads;
                MemoryIOStream in(bytes->data(), bytes->size(), true);
                ExpectSameStrips(*one, *parts, in, c.width, 40, 97, c.name + std::string(" ") + std::to_string(threads));
            }
        }
        // Damage in one part fails the index either way.
        std::vector<uint8_t> ones = file;
        for (size_t i = file.size() * 2 / 3; i < file.size() * 2 / 3 + 64; ++i)
            ones[i] = i % 2 ? 0xFF : 0x00;
        std::vector<uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(file.size() * 3 / 4));
        cut.push_back(0xFF);
        cut.push_back(0xD9);
        for (const std::vector<uint8_t>* bytes : {&ones, &cut})
            for (unsigned threads : {1u, 4u})
                EXPECT_FALSE(IndexOfBytes(*bytes, threads)) << c.name << " " << threads;
    }
}

// A strip file is a JPEG file of its own: djpeg decodes it without a warning, and its columns
// are djpeg's whole-image columns exactly, for every chroma subsampling, for optimized tables
// (whose DC tables lack the categories a row's first block needs), at both edges and for one
// pixel. Windows come in both directions, so the cached region is refilled either way, and the
// region the walk needs next is read ahead on a thread of its own between strips. The strip of
// every column is the file's own coded data, byte for byte, its stuffed zeros included.
TEST(JPEGStripIndex, StripFilesDecodeToTheWholeImagesColumns)
{
    struct Coding { const char* name; uint32_t channels; const char* options; };
    const Coding codings[] = {
        {"s420", 3, "-quality 90"},
        {"s422", 3, "-quality 90 -sample 2x1"},
        {"s444", 3, "-quality 90 -sample 1x1"},
        {"s411", 3, "-quality 75 -sample 4x1"},
        {"s440", 3, "-quality 90 -sample 1x2"},
        {"opt420", 3, "-quality 95 -optimize"},
        {"opt444", 3, "-quality 100 -sample 1x1 -optimize"},
        {"gray", 1, "-quality 90"},
        {"grayopt", 1, "-quality 100 -optimize"},
    };
    struct Window { uint32_t x, width; };
    const Window windows[] = {{0, 1},   {0, 40},  {17, 33}, {100, 1}, {130, 70}, {251, 31}, {310, 93},
                              {402, 1}, {1, 401}, {395, 8}, {200, 9}, {60, 20},  {0, 403}};
    for (const Coding& c : codings) {
        const std::string jpg = jpegfix::MakeJpeg(std::string("strip-") + c.name, 403, 37, c.channels, c.options);
        ASSERT_FALSE(jpg.empty()) << c.name;
        const Pnm whole = jpegfix::Djpeg(jpg);
        ASSERT_EQ(whole.width, 403u) << c.name;
        FileIOStream in(jpg, FileIOStream::ModeRead, true);
        std::unique_ptr<JPEGStripIndex> index = Index(in);
        ASSERT_TRUE(index) << c.name;
        {
            const std::vector<uint8_t> bytes = jpegfix::ReadFile(jpg);
            MemoryIOStream memory(bytes.data(), bytes.size(), true);
            Header h;
            ReadHeader(memory, h);
            jpeg_destroy_decompress(&h.cinfo);
            ASSERT_TRUE(h.ok && h.entropyStart < bytes.size()) << c.name;
            const size_t coded = bytes.size() - size_t(h.entropyStart);
            std::vector<uint8_t> file;
            uint32_t first = 1;
            ASSERT_TRUE(index->makeStrip(in, 0, 403, file, first)) << c.name;
            EXPECT_EQ(first, 0u);
            ASSERT_GT(file.size(), coded) << c.name;
            EXPECT_TRUE(std::equal(bytes.end() - std::ptrdiff_t(coded), bytes.end(), file.end() - std::ptrdiff_t(coded)))
                << c.name;
        }
        for (const Window& w : windows) {
            std::vector<uint8_t> file;
            uint32_t first = 0;
            ASSERT_TRUE(index->makeStrip(in, w.x, w.width, file, first)) << c.name << " " << w.x;
            index->prefetch(in);
            ASSERT_LE(first, w.x);
            const std::string path = jpg + ".strip.jpg";
            jpegfix::WriteFile(path, file);
            const std::string out = path + ".pnm";
            ASSERT_TRUE(jpegfix::Run("djpeg -pnm -outfile '" + out + "' '" + path + "'"))
                << c.name << " window " << w.x << "+" << w.width;
            const Pnm strip = jpegfix::ParsePnm(jpegfix::ReadFile(out));
            ASSERT_EQ(strip.height, whole.height);
            ASSERT_GE(uint64_t(strip.width) + first, uint64_t(w.x) + w.width) << c.name;
            const uint32_t p = whole.channels;
            for (uint32_t y = 0; y < whole.height; ++y)
                ASSERT_EQ(0, std::memcmp(&strip.pixels[(size_t(y) * strip.width + (w.x - first)) * p],
                                         &whole.pixels[(size_t(y) * whole.width + w.x) * p], size_t(w.width) * p))
                    << c.name << " window " << w.x << "+" << w.width << " row " << y;
        }
        EXPECT_LE(index->heldBytes(), uint64_t(1) << 20) << c.name;
        // Columns past the image are refused.
        std::vector<uint8_t> file;
        uint32_t first = 0;
        EXPECT_FALSE(index->makeStrip(in, 400, 4, file, first)) << c.name;
    }
}

// Strips that walk across a wide image one after the other, as the turned passes of an image
// reader do: every strip is the whole image's columns whether its region was read ahead or
// not, and whether the region was read whole or moved on from the last one, keeping the columns
// they share (noisy data, whose stuffed bytes fall at the regions' edges).
TEST(JPEGStripIndex, StripsWalkingEitherWayMatchTheWholeImage)
{
    // A wide image, and a tall one whose region rows are read on several threads.
    struct Size { uint32_t width, height; bool noisy; };
    for (const Size size : {Size{1500, 24, false}, Size{400, 600, false}, Size{1500, 40, true}, Size{400, 300, true}}) {
        const std::string jpg =
            size.noisy ? MakeNoisyJpeg("strip-walk-noisy", size.width, size.height, 3, "-quality 97")
                       : jpegfix::MakeJpeg("strip-walk", size.width, size.height, 3, "-quality 92 -sample 1x1 -optimize");
        ASSERT_FALSE(jpg.empty());
        const Pnm whole = jpegfix::Djpeg(jpg);
        ASSERT_EQ(whole.width, size.width);
        for (bool ahead : {false, true}) {
            for (int way : {1, -1}) {
                FileIOStream in(jpg, FileIOStream::ModeRead, true);
                std::unique_ptr<JPEGStripIndex> index = Index(in, 300000);
                ASSERT_TRUE(index);
                for (uint32_t k = 0; k < size.width / 23; ++k) {
                    // Windows of 23 columns overlapping by 2, from either edge.
                    const uint32_t x = way > 0 ? k * 21 : size.width - 23 - k * 21;
                    std::vector<uint8_t> file;
                    uint32_t first = 0;
                    ASSERT_TRUE(index->makeStrip(in, x, 23, file, first)) << x;
                    if (ahead)
                        index->prefetch(in);
                    const std::string path = jpg + ".walk.jpg";
                    jpegfix::WriteFile(path, file);
                    const Pnm strip = jpegfix::Djpeg(path);
                    ASSERT_EQ(strip.height, whole.height) << x;
                    for (uint32_t y = 0; y < whole.height; ++y)
                        ASSERT_EQ(0, std::memcmp(&strip.pixels[(size_t(y) * strip.width + (x - first)) * 3],
                                                 &whole.pixels[(size_t(y) * whole.width + x) * 3], 23 * 3))
                            << size.width << "x" << size.height << (size.noisy ? " noisy" : "") << " way " << way
                            << " ahead " << ahead
                            << " window " << x << " row " << y;
                }
                EXPECT_LE(index->heldBytes(), 300000u);
            }
        }
    }
}

namespace {

// A read-only memory stream that counts the bytes read from it.
class CountingStream : public MemoryIOStream {
public:
    CountingStream(const std::vector<uint8_t>& bytes) : MemoryIOStream(bytes.data(), bytes.size(), true) {}
    std::atomic<uint64_t> bytesRead{0};

protected:
    bool doRead(void* buffer, uint32_t length, uint32_t& got) override
    {
        const bool ok = MemoryIOStream::doRead(buffer, length, got);
        bytesRead += got;
        return ok;
    }
    bool doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got) override
    {
        const bool ok = MemoryIOStream::doReadAt(offset, buffer, length, got);
        bytesRead += got;
        return ok;
    }
};

} // namespace

// An index with room for the AC tables' steps, which take several codes at a time, notes what
// one without them notes, code by code: the same strip files for every window, for blocks that
// end early and blocks filled to their last coefficient, on noisy data.
TEST(JPEGStripIndex, AWalkByStepsNotesWhatAWalkByCodesNotes)
{
    // without: a limit whose eighth has no room for the steps beside the tables.
    struct Coding { const char* name; uint32_t width, height, channels; const char* options; uint64_t without; };
    const Coding codings[] = {
        {"steps420", 400, 300, 3, "-quality 92", 400000},
        {"steps444full", 320, 240, 3, "-quality 100 -sample 1x1", 400000},
        {"stepsgrayopt", 480, 200, 1, "-quality 98 -optimize", 200000},
    };
    for (const Coding& c : codings) {
        const std::string jpg = MakeNoisyJpeg(c.name, c.width, c.height, c.channels, c.options);
        ASSERT_FALSE(jpg.empty()) << c.name;
        const std::vector<uint8_t> bytes = jpegfix::ReadFile(jpg);
        MemoryIOStream in(bytes.data(), bytes.size(), true), again(bytes.data(), bytes.size(), true);
        const std::unique_ptr<JPEGStripIndex> codes = Index(in, c.without);
        const std::unique_ptr<JPEGStripIndex> steps = Index(again, 1 << 20);
        ASSERT_TRUE(codes && steps) << c.name;
        ASSERT_EQ(codes->checkpointsPerRow(), steps->checkpointsPerRow()) << c.name;
        // The steps are 16 KB a table.
        ASSERT_GE(steps->heldBytes(), codes->heldBytes() + (16u << 10)) << c.name;
        ExpectSameStrips(*codes, *steps, in, c.width, 24, 37, c.name);
    }
}

// Windows walking across the columns read each column's coded data about once, whatever
// room the limit leaves: a region that would reach a step further than the room allows is
// not taken, and the region held then moves on by a step as it would have.
TEST(JPEGStripIndex, WindowsWalkingAcrossReadEachColumnOnce)
{
    const std::string jpg = MakeNoisyJpeg("walk-once", 1600, 64, 3, "-quality 95 -sample 1x1");
    ASSERT_FALSE(jpg.empty());
    const std::vector<uint8_t> bytes = jpegfix::ReadFile(jpg);
    for (uint64_t limit = 20000; limit <= 200000; limit += 4000) {
        CountingStream in(bytes);
        std::unique_ptr<JPEGStripIndex> index = Index(in, limit);
        if (!index)
            continue;
        const uint64_t before = in.bytesRead;
        bool all = true;
        for (uint32_t x = 0; x + 30 <= 1600 && all; x += 27) {
            uint32_t column = 0, width = 0;
            all = index->prepareWindow(in, x, 30, column, width);
        }
        if (!all)
            continue;
        const uint64_t read = in.bytesRead - before;
        EXPECT_LT(read, bytes.size() * 3 / 2) << "limit " << limit;
    }
}

// Files the index cannot serve get none, and the decoder goes on decoding them itself: several
// scans, arithmetic coding, restart intervals, data cut inside the scan, a code outside the
// tables, and an index over the memory limit. The stream's position is kept either way.
TEST(JPEGStripIndex, FilesWithoutAnIndex)
{
    const std::string base = jpegfix::MakeJpeg("noindex", 96, 64, 3, "-quality 90");
    ASSERT_FALSE(base.empty());
    const std::vector<uint8_t> good = jpegfix::ReadFile(base);
    struct Case { std::string name; std::vector<uint8_t> bytes; uint64_t limit; };
    std::vector<Case> cases;
    for (const char* options : {"-progressive", "-arithmetic", "-restart 1"}) {
        const std::string jpg = jpegfix::MakeJpeg("noindex", 96, 64, 3, options);
        ASSERT_FALSE(jpg.empty()) << options;
        cases.push_back({options, jpegfix::ReadFile(jpg), 1 << 20});
    }
    // The data cut after a third of it, with the end marker kept.
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    cases.push_back({"cut", cut, 1 << 20});
    // Ones from the middle of the data on: a run of ones is no code in any table.
    std::vector<uint8_t> ones = good;
    for (size_t i = good.size() / 2; i + 2 < good.size(); ++i)
        ones[i] = i % 2 ? 0xFF : 0x00;
    cases.push_back({"ones", ones, 1 << 20});
    cases.push_back({"limit", good, 100});
    for (const Case& c : cases) {
        MemoryIOStream in(c.bytes.data(), c.bytes.size(), true);
        Header h;
        ReadHeader(in, h);
        ASSERT_TRUE(h.ok) << c.name;
        uint64_t before = 0, after = 0;
        ASSERT_TRUE(in.tell(before));
        EXPECT_FALSE(JPEGStripIndex::build(in, h.cinfo, h.entropyStart, c.limit)) << c.name;
        ASSERT_TRUE(in.tell(after));
        EXPECT_EQ(before, after) << c.name;
        jpeg_destroy_decompress(&h.cinfo);
    }
    MemoryIOStream in(good.data(), good.size(), true);
    EXPECT_TRUE(Index(in)) << "the file the cases were made from";
}
