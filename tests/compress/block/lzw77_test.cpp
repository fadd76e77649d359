// XOR-LZW77 blocks: the documented codes, stored blocks and the frozen dictionary, read back
// by the test decoder; the product's decoder refuses undefined codes and blocks cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress/XORLZW77.h"
#include "compress/common/Bands.h"
#include "compress/common/BlockDecoders.h"

using namespace TervanePDLComposer::Compress;
using compress_test::BandKind;
using compress_test::DecodeLzw77Block;
using Bytes = std::vector<unsigned char>;

namespace {

struct Block {
    std::int64_t size;
    Bytes bytes;
};

Block Encode(const Bytes& band, std::size_t W, std::size_t H, int transpose = 1)
{
    Bytes out(W * H + 1024, 0xEE);
    Bytes pool(XORLZW77_BMP_NeedPoolSize(W, H));
    const auto size = XORLZW77_BMP_Data_En(out.data(), band.data(), W, H, pool.data(), transpose);
    EXPECT_GT(size, 0);
    out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    return {size, out};
}

std::int64_t Decode(const Bytes& block, Bytes& band, std::size_t W, std::size_t H)
{
    band.assign(W * H, 0xEE);
    Bytes pool(XORLZW77_BMP_NeedPoolSize(W, H));
    return XORLZW77_BMP_Data_De(block.data(), block.size(), band.data(), W, H, pool.data());
}

}  // namespace

TEST(XORLZW77, DocumentedVectors)
{
    EXPECT_EQ(Encode(Bytes(8, 0x41), 8, 1).bytes,
              (Bytes{0xEF, 0xCD, 0xAB, 0x19, 6, 0, 0, 0, 0x04, 0x11, 0x00, 0x10, 0x11, 0x00}));
    EXPECT_EQ(Encode(Bytes{0xB7}, 1, 1).bytes, (Bytes{0xEF, 0xCD, 0xAB, 0x19, 3, 0, 0, 0, 0x0B, 0x70, 0x00}));

    const auto noise = compress_test::MakeBand(BandKind::Noise, 64, 8, 2);
    const Block stored = Encode(noise, 64, 8);
    ASSERT_EQ(stored.size, 64 * 8 + 8);
    EXPECT_EQ((Bytes(stored.bytes.begin(), stored.bytes.begin() + 8)),
              (Bytes{0xEF, 0xCD, 0xAB, 0x29, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(stored.bytes.begin() + 8, stored.bytes.end()), noise);
    EXPECT_EQ(DecodeLzw77Block(stored.bytes, 64, 8), noise);

    // The test decoder reads the documented codes back.
    EXPECT_EQ(DecodeLzw77Block({0xEF, 0xCD, 0xAB, 0x19, 6, 0, 0, 0, 0x04, 0x11, 0x00, 0x10, 0x11, 0x00}, 8, 1),
              Bytes(8, 0x41));
    EXPECT_EQ(DecodeLzw77Block({0xEF, 0xCD, 0xAB, 0x19, 3, 0, 0, 0, 0x0B, 0x70, 0x00}, 1, 1), Bytes{0xB7});
}

TEST(XORLZW77, CodesTheBandColumnByColumn)
{
    // Eight rows of 01 02: the columns give 01 x 8 then 02 x 8, codes 001 100 101 100
    // 002 104 105 104.
    Bytes band;
    for (int y = 0; y < 8; ++y)
        band.insert(band.end(), {1, 2});
    EXPECT_EQ(Encode(band, 2, 8).bytes,
              (Bytes{0xEF, 0xCD, 0xAB, 0x29, 12, 0, 0, 0, 0x00, 0x11, 0x00, 0x10, 0x11, 0x00, 0x00, 0x21,
                     0x04, 0x10, 0x51, 0x04}));
    EXPECT_EQ(DecodeLzw77Block(Encode(band, 2, 8).bytes, 2, 8), band);
    const Block plain = Encode(band, 2, 8, 0);
    EXPECT_EQ(plain.bytes[3], 0x19);
    EXPECT_EQ(DecodeLzw77Block(plain.bytes, 2, 8), band);
    Bytes decoded;
    EXPECT_EQ(Decode(plain.bytes, decoded, 2, 8), plain.size);
    EXPECT_EQ(decoded, band);
}

TEST(XORLZW77, RoundTripsEveryBandKindAndShape)
{
    struct Case {
        BandKind kind;
        std::size_t W;
        std::size_t H;
        int transpose;
    };
    const Case cases[] = {
        {BandKind::Text, 608, 128, 1}, {BandKind::Dither, 608, 128, 1}, {BandKind::White, 216, 64, 1},
        {BandKind::Text, 608, 1, 1},   {BandKind::Text, 1, 700, 1},     {BandKind::Text, 300, 20, 0},
        {BandKind::Noise, 300, 20, 1}, {BandKind::Text, 37, 9, 1},      {BandKind::Noise, 3, 1, 1},
    };
    for (const auto& c : cases) {
        const auto band = compress_test::MakeBand(c.kind, c.W, c.H, 4);
        const Block b = Encode(band, c.W, c.H, c.transpose);
        const bool fTransposed = c.W > 1 && c.H > 1 && c.transpose;
        EXPECT_EQ(b.bytes[3], fTransposed ? 0x29 : 0x19);
        EXPECT_EQ(DecodeLzw77Block(b.bytes, c.W, c.H), band) << c.W << " x " << c.H;
        // The product's decoder reads the same blocks.
        Bytes decoded;
        EXPECT_EQ(Decode(b.bytes, decoded, c.W, c.H), b.size) << c.W << " x " << c.H;
        EXPECT_EQ(decoded, band) << c.W << " x " << c.H;
    }
}

TEST(XORLZW77, DictionaryFreezesAt4095AndCodingGoesOn)
{
    // Text-like rows give far more than 3840 new strings and still compress.
    const auto band = compress_test::MakeBand(BandKind::Text, 2000, 40, 12);
    const Block b = Encode(band, 2000, 40);
    std::int32_t codeBytes;
    std::memcpy(&codeBytes, b.bytes.data() + 4, 4);
    ASSERT_GT(codeBytes, 0);
    EXPECT_GT(codeBytes / 3 * 2, 3840);
    EXPECT_EQ(DecodeLzw77Block(b.bytes, 2000, 40), band);
    Bytes decoded;
    EXPECT_EQ(Decode(b.bytes, decoded, 2000, 40), b.size);
    EXPECT_EQ(decoded, band);
}

TEST(XORLZW77, EmptyBandIsAnEmptyCodedBlock)
{
    const Block b = Encode({}, 0, 0);
    EXPECT_EQ(b.size, 8);
    EXPECT_EQ(DecodeLzw77Block(b.bytes, 0, 0), Bytes{});
    Bytes decoded;
    EXPECT_EQ(Decode(b.bytes, decoded, 0, 0), 8);
}

TEST(XORLZW77, DecoderRefusesDamagedBlocks)
{
    const auto band = compress_test::MakeBand(BandKind::Text, 100, 10, 3);
    const Block good = Encode(band, 100, 10);
    Bytes out;
    Bytes magic = good.bytes;
    magic[3] = 0x39;
    EXPECT_EQ(Decode(magic, out, 100, 10), kXORLZW77_BadMagic);

    // A first code that is not a byte, and a code beyond the next free one.
    const Bytes undefinedFirst{0xEF, 0xCD, 0xAB, 0x19, 3, 0, 0, 0, 0x10, 0x00, 0x00};
    EXPECT_EQ(Decode(undefinedFirst, out, 2, 1), kXORLZW77_BadBlock);
    const Bytes beyondNext{0xEF, 0xCD, 0xAB, 0x19, 3, 0, 0, 0, 0x04, 0x11, 0x01};
    EXPECT_EQ(Decode(beyondNext, out, 4, 1), kXORLZW77_BadBlock);

    // Length field past the block, codes that end before the band is full, short stored block.
    Bytes lengthPast = good.bytes;
    lengthPast[4] = 0xFF;
    lengthPast[5] = 0x7F;
    EXPECT_EQ(Decode(lengthPast, out, 100, 10), kXORLZW77_BadBlock);
    Bytes cut = good.bytes;
    cut.resize(cut.size() - 6);
    const std::int32_t shorter = static_cast<std::int32_t>(cut.size() - 8);
    std::memcpy(cut.data() + 4, &shorter, 4);
    EXPECT_EQ(Decode(cut, out, 100, 10), kXORLZW77_BadBlock);
    const Bytes storedShort{0xEF, 0xCD, 0xAB, 0x19, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    EXPECT_EQ(Decode(storedShort, out, 4, 1), kXORLZW77_BadBlock);
}
