// Band compressors: the mode table with every output decoded, automatic mode, properties,
// refused sizes, JBIG buffers that grow, and the stream compressor's page lifecycle.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compress/BufferedCompressor.h"
#include "compress/CompressorFactory.h"
#include "compress/XORFBB.h"
#include "compress/common/Bands.h"
#include "compress/common/BlockDecoders.h"
#include "compress/common/RowDecoders.h"

using namespace TervanePDLComposer::Compress;
using compress_test::BandKind;
using Bytes = std::vector<unsigned char>;

namespace {

std::unique_ptr<ICompressor> Make(int mode, bool fStream, int bpp = 1)
{
    return std::unique_ptr<ICompressor>(CompressorFactory::create(static_cast<CompMode>(mode), fStream, bpp));
}

Bytes Output(ICompressor& c)
{
    const auto n = static_cast<std::size_t>(c.getCompressedSize());
    return n ? Bytes(c.getCompressedBuf(), c.getCompressedBuf() + n) : Bytes{};
}

}  // namespace

TEST(BufferedCompressor, EveryModeDecodesToTheBand)
{
    const std::size_t rowBytes = 76;
    const std::size_t rows = 64;
    const int width = static_cast<int>(rowBytes * 8);
    const auto band = compress_test::MakeBand(BandKind::Text, rowBytes, rows, 2);
    struct Case {
        int mode;
        int result;
    };
    const Case cases[] = {{14, 14}, {71, 71}, {80, 80}, {81, 81}, {17, 17}, {18, 18}, {5, 10}, {10, 10}};
    for (const auto& c : cases) {
        auto comp = Make(c.mode, false);
        ASSERT_TRUE(comp);
        ASSERT_EQ(comp->init(width, static_cast<int>(rows), 0), 1);
        ASSERT_EQ(comp->compress(band.data(), width, static_cast<int>(rows)), c.result) << c.mode;
        const Bytes out = Output(*comp);
        std::optional<Bytes> decoded;
        switch (c.mode) {
        case 14: decoded = compress_test::DecodeFrameTiff(out, rows, rowBytes, false); break;
        case 71: decoded = compress_test::DecodeFrameTiff(out, rows, rowBytes, true); break;
        case 80: decoded = compress_test::DecodePackBits(out); break;
        case 81: decoded = compress_test::DecodeDeltaRow(out, rowBytes, Bytes(rowBytes, 0)); break;
        case 17: decoded = compress_test::DecodeFbbBlock(out, rowBytes, rows); break;
        case 18: decoded = compress_test::DecodeLzw77Block(out, rowBytes, rows); break;
        default: decoded = out; break;
        }
        ASSERT_TRUE(decoded) << c.mode;
        EXPECT_EQ(*decoded, band) << c.mode;
        EXPECT_EQ(comp->finalize(), 1);
        EXPECT_EQ(comp->getCompressedSize(), 0);
    }
}

TEST(BufferedCompressor, AutomaticAndReservedModes)
{
    const auto band = compress_test::MakeBand(BandKind::Dither, 76, 32, 1);
    auto comp = Make(100, false);
    EXPECT_EQ(comp->compress(band.data(), 608, 32), 17);
    ASSERT_EQ(comp->setProperty(COMP_PROP_ALLOW_LZW77, 1), 1);
    EXPECT_EQ(comp->compress(band.data(), 608, 32), 18);
    ASSERT_EQ(comp->setProperty(COMP_PROP_RESOLUTION, 601), 1);
    EXPECT_EQ(comp->compress(band.data(), 608, 32), 17);

    for (int mode : {0, 101, 102, 103}) {
        auto none = Make(mode, false);
        EXPECT_EQ(none->compress(band.data(), 608, 32), 0) << mode;
        EXPECT_EQ(none->getCompressedSize(), 0) << mode;
    }
    for (int mode : {14, 17, 19, 80, 100}) {
        auto empty = Make(mode, false);
        EXPECT_EQ(empty->compress(nullptr, 0, 0), 0) << mode;
        EXPECT_EQ(empty->getCompressedSize(), 0) << mode;
    }
}

TEST(BufferedCompressor, ResolutionAbove1199SelectsTheFullSearch)
{
    const auto first = compress_test::MakeBand(BandKind::Dither, 76, 64, 5);
    const auto band = compress_test::MakeBand(BandKind::Text, 76, 64, 6);
    auto comp = Make(17, false);
    comp->setProperty(COMP_PROP_FBB_SCHEDULE_A, 5);  // with B = 3: parameter 0, keep the table
    comp->setProperty(COMP_PROP_FBB_SCHEDULE_B, 3);
    comp->setProperty(COMP_PROP_RESOLUTION, 1200);
    ASSERT_EQ(comp->compress(first.data(), 608, 64), 17);
    ASSERT_EQ(comp->compress(band.data(), 608, 64), 17);
    const Bytes fromCompressor = Output(*comp);

    Bytes out(XORFBB_BMP_MaxBlockSize(76, 64)), work(76 * 64);
    const auto size = XORFBB_BMP_Data_En(out.data(), band.data(), 76, 64, work.data(), 100);
    out.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(fromCompressor, out);
}

// A compressor with tables of its own keeps what it learned, whatever the process-wide table
// learns meanwhile.
TEST(BufferedCompressor, OwnTablesAreKeptApartFromTheProcessWideOnes)
{
    const auto first = compress_test::MakeBand(BandKind::Dither, 76, 64, 5);
    const auto other = compress_test::MakeBand(BandKind::Noise, 76, 64, 7);
    const auto band = compress_test::MakeBand(BandKind::Text, 76, 64, 6);
    BufferedCompressor comp(COMP_XORFBB, 1);
    ASSERT_TRUE(comp.keepOwnTables());
    ASSERT_EQ(comp.compress(first.data(), 608, 64), 17);
    Bytes out(XORFBB_BMP_MaxBlockSize(76, 64)), work(76 * 64);
    ASSERT_GT(XORFBB_BMP_Data_En(out.data(), other.data(), 76, 64, work.data(), 10), 0);
    comp.setProperty(COMP_PROP_FBB_SCHEDULE_A, 5);  // with B = 3: parameter 0, keep the table
    comp.setProperty(COMP_PROP_FBB_SCHEDULE_B, 3);
    ASSERT_EQ(comp.compress(band.data(), 608, 64), 17);

    XORFBB_Table table;
    ASSERT_GT(XORFBB_BMP_Data_En(out.data(), first.data(), 76, 64, work.data(), 10, table), 0);
    const auto size = XORFBB_BMP_Data_En(out.data(), band.data(), 76, 64, work.data(), 0, table);
    ASSERT_GT(size, 0);
    out.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(Output(comp), out);
    EXPECT_EQ(compress_test::DecodeFbbBlock(out, 76, 64), band);
}

TEST(Compressors, PropertiesEachClassKeeps)
{
    auto buffered = Make(17, false, 2);
    auto stream = Make(19, true, 1);
    EXPECT_EQ(buffered->getBitsPerPixel(), 2);
    EXPECT_EQ(stream->getBitsPerPixel(), 1);
    for (int id = 0; id <= 8; ++id) {
        const bool fBuffered = id >= 3 && id <= 7;
        const bool fStream = id <= 2 || id == 7;
        EXPECT_EQ(buffered->setProperty(static_cast<enumCompProperty>(id), 1), fBuffered ? 1 : 0) << id;
        EXPECT_EQ(stream->setProperty(static_cast<enumCompProperty>(id), 1), fStream ? 1 : 0) << id;
    }
}

TEST(Compressors, RefuseSizesThatDoNotFit)
{
    EXPECT_EQ(CompressorFactory::create(COMP_RLE, false, 0), nullptr);
    EXPECT_EQ(CompressorFactory::create(COMP_RLE, true, -1), nullptr);
    // Row bytes near 2^58 times 2^31 rows would wrap 64 bits.
    auto wide = Make(COMP_RAW, false, 0x7FFFFFFF);
    EXPECT_EQ(wide->compress(Bytes(8).data(), 0x7FFFFFFF, 0x7FFFFFFF), kCompFailed);

    const Bytes band(64, 0);
    for (int mode : {10, 14, 17, 18, 19, 71, 80, 81}) {
        auto comp = Make(mode, false);
        struct Size {
            int width;
            int rows;
        };
        for (const Size s : {Size{-8, 1}, Size{8, -1}, Size{0, 4}, Size{8, 0}, Size{0x7FFFFFFF, 0x7FFFFFFF}}) {
            EXPECT_EQ(comp->compress(band.data(), s.width, s.rows), kCompFailed) << mode;
            EXPECT_EQ(comp->getCompressedSize(), 0) << mode;
        }
        EXPECT_EQ(comp->compress(nullptr, 8, 4), kCompFailed) << mode;
    }

    auto stream = Make(81, true);
    EXPECT_EQ(stream->init(0, 10, 0), 0);
    EXPECT_EQ(stream->init(16, -1, 0), 0);
    EXPECT_EQ(stream->compress(band.data(), 16, 2), kCompFailed);  // no page yet
    ASSERT_EQ(stream->init(16, 10, 0), 1);
    EXPECT_EQ(stream->compress(band.data(), 24, 2), kCompFailed);  // wider than the page
    EXPECT_EQ(stream->compress(band.data(), 8, 2), 81);            // narrower is fine

    auto jbig = Make(19, true);
    ASSERT_EQ(jbig->init(16, 10, 0), 1);
    EXPECT_EQ(jbig->compress(band.data(), 8, 2), kCompFailed);     // rows at the page's stride only
}

TEST(Compressors, CodecFailureFailsTheBand)
{
    // A delta row of 60000 changed bytes codes to more than its 16-bit row size holds.
    const Bytes row(60000, 0x01);
    const int width = 60000 * 8;
    auto buffered = Make(81, false);
    EXPECT_EQ(buffered->compress(row.data(), width, 1), kCompFailed);
    EXPECT_EQ(buffered->getCompressedSize(), 0);
    auto stream = Make(81, true);
    ASSERT_EQ(stream->init(width, 2, 0), 1);
    EXPECT_EQ(stream->compress(row.data(), width, 1), kCompFailed);
    EXPECT_EQ(stream->getCompressedSize(), 0);
}

TEST(BufferedCompressor, JBIGBandStartsWithItsHeader)
{
    const auto band = compress_test::MakeBand(BandKind::Text, 216, 16, 3);
    for (int noTp : {0, 1}) {
        auto comp = Make(19, false);
        comp->setProperty(COMP_PROP_JBIG_NO_TPBON, noTp);
        ASSERT_EQ(comp->compress(band.data(), 1727, 16), 19);
        const Bytes out = Output(*comp);
        ASSERT_GT(out.size(), 22u);
        const Bytes header{0, 0, 1, 0, 0, 0, 0x06, 0xC0, 0, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0,
                           static_cast<unsigned char>(noTp ? 0x40 : 0x48)};
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), header);
        EXPECT_EQ(Bytes(out.end() - 2, out.end()), (Bytes{0xFF, 0x02}));
    }
}

TEST(Compressors, JBIGOutputGrowsPastItsFirstCapacity)
{
    // One row of 8 pixels: 1.5 bytes of first capacity against a 20-byte header.
    const Bytes tiny{0x5A};
    auto buffered = Make(19, false);
    ASSERT_EQ(buffered->compress(tiny.data(), 8, 1), 19);
    EXPECT_GE(buffered->getCompressedSize(), 22);

    // A page whose first capacity is smaller than its header.
    const auto noise = compress_test::MakeBand(BandKind::Noise, 100, 50, 8);
    auto stream = Make(19, true);
    ASSERT_EQ(stream->init(800, 50, 4), 1);
    EXPECT_EQ(stream->getCompressedSize(), 20);
    ASSERT_EQ(stream->compress(noise.data(), 800, 50), 19);
    EXPECT_GT(stream->getCompressedSize(), 100 * 50 * 9 / 10);
}

TEST(StreamCompressor, JBIGPageLifecycle)
{
    auto comp = Make(19, true);
    EXPECT_EQ(Make(19, true, 2)->init(4961, 100, 0), 0);
    for (int mode : {0, 10, 14, 17, 18, 71, 100})
        EXPECT_EQ(Make(mode, true)->init(4961, 100, 0), 0) << mode;

    ASSERT_EQ(comp->init(4961, 100, 0), 1);
    const Bytes header = Output(*comp);
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 8), (Bytes{0, 0, 0x13, 0x68}));  // 4968
    EXPECT_EQ(Bytes(header.begin() + 8, header.begin() + 16), (Bytes{0, 0, 0, 100, 0, 0, 0, 100}));

    const auto band = compress_test::MakeBand(BandKind::Text, 621, 40, 4);
    EXPECT_EQ(comp->compress(band.data(), 4961, 40), 19);
    EXPECT_EQ(comp->compress(band.data(), 4961, 40), 19);
    EXPECT_EQ(comp->compress(band.data(), 4961, 0), kCompFailed);
    ASSERT_EQ(comp->finalize(), 1);
    const Bytes end = Output(*comp);
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(Bytes(end.end() - 2, end.end()), (Bytes{0xFF, 0x02}));
    EXPECT_EQ(comp->finalize(), 1);
    EXPECT_EQ(comp->getCompressedSize(), 0);
    EXPECT_EQ(comp->compress(band.data(), 4961, 40), kCompFailed);

    // A page left unfinished is released by the destructor.
    auto unfinished = Make(19, true);
    ASSERT_EQ(unfinished->init(800, 100, 0), 1);
    EXPECT_EQ(unfinished->compress(band.data(), 800, 10), 19);
}

TEST(StreamCompressor, DeltaRowSeedRunsOnAcrossBands)
{
    auto comp = Make(81, true);
    ASSERT_EQ(comp->init(32, 6, 0), 1);
    const Bytes first{1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8};
    ASSERT_EQ(comp->compress(first.data(), 32, 3), 81);
    EXPECT_EQ(compress_test::DecodeDeltaRow(Output(*comp), 4, Bytes(4, 0)), first);
    const Bytes second{5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8};
    ASSERT_EQ(comp->compress(second.data(), 32, 3), 81);
    EXPECT_EQ(Output(*comp), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(comp->finalize(), 1);

    auto rle = Make(80, true);
    ASSERT_EQ(rle->init(32, 6, 0), 1);
    ASSERT_EQ(rle->compress(second.data(), 32, 3), 80);
    EXPECT_EQ(compress_test::DecodePackBits(Output(*rle)), second);
}
