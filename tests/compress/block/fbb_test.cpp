// XOR-FBB blocks: the documented vectors, the learned table and stored blocks, read back by
// the test decoder; the product's decoder refuses every distance, length and code that does
// not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compress/XORFBB.h"
#include "compress/common/Bands.h"
#include "compress/common/BlockDecoders.h"

using namespace TervanePDLComposer::Compress;
using compress_test::BandKind;
using compress_test::DecodeFbbBlock;
using Bytes = std::vector<unsigned char>;

namespace {

struct Block {
    std::int64_t size;
    Bytes bytes;
};

Block Encode(const Bytes& band, std::size_t W, std::size_t H, int parameter, bool fWork = true)
{
    Bytes out(XORFBB_BMP_MaxBlockSize(W, H), 0xEE);
    Bytes work(XORFBB_BMP_NeedPoolSize(W, H) + 1);
    const auto size = XORFBB_BMP_Data_En(out.data(), band.data(), W, H, fWork ? work.data() : nullptr, parameter);
    EXPECT_GT(size, 0);
    out.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    return {size, out};
}

std::int64_t Decode(const Bytes& block, Bytes& band, std::size_t W, std::size_t H)
{
    band.assign(W * H, 0xEE);
    Bytes work(W * H + 1);
    return XORFBB_BMP_Data_De(block.data(), block.size(), band.data(), W, H, work.data());
}

std::int32_t LengthField(const Bytes& block)
{
    std::int32_t v;
    std::memcpy(&v, block.data() + 4, 4);
    return v;
}

}  // namespace

// Runs first in its own process, so the tables start empty.
TEST(XORFBB, ZeroBandVectorOnAFreshProcess)
{
    const Block b = Encode(Bytes(64 * 100, 0), 100, 64, 10);
    ASSERT_EQ(b.size, 226);
    EXPECT_EQ((Bytes(b.bytes.begin(), b.bytes.begin() + 4)), (Bytes{0xEF, 0xCD, 0xAB, 0x09}));
    EXPECT_EQ(LengthField(b.bytes), 64);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(b.bytes[8 + 2 * k] | (b.bytes[9 + 2 * k] << 8), k + 1);
    Bytes codes;
    for (int i = 0; i < 12; ++i)
        codes.insert(codes.end(), {0xFF, 0xC0});
    codes.insert(codes.end(), {0xA5, 0x40});
    EXPECT_EQ(Bytes(b.bytes.begin() + 200, b.bytes.end()), codes);
    EXPECT_EQ(DecodeFbbBlock(b.bytes, 100, 64), Bytes(64 * 100, 0));
}

// The coded sequence runs down the band's columns, and a match names its distance by its
// index with bits 7 and 8 of its length in the second byte.
TEST(XORFBB, CodedSequenceAndMatchFields)
{
    // Six bytes lie inside the raw prefix, so the block shows the sequence as it is.
    const Block t = Encode({1, 2, 3, 4, 5, 6}, 3, 2, 10);
    ASSERT_EQ(t.size, 8 + 128 + 6);
    EXPECT_EQ(LengthField(t.bytes), 6);
    EXPECT_EQ(Bytes(t.bytes.begin() + 136, t.bytes.end()), (Bytes{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(DecodeFbbBlock(t.bytes, 3, 2), (Bytes{1, 2, 3, 4, 5, 6}));

    // Period 5 after a prefix of 64: one match of 136 at distance 5 (index 4).
    Bytes periodic(200);
    for (std::size_t i = 0; i < periodic.size(); ++i)
        periodic[i] = static_cast<unsigned char>(i % 5 + 1);
    const Block m = Encode(periodic, 200, 1, 10);
    ASSERT_EQ(m.size, 8 + 128 + 64 + 2);
    EXPECT_EQ(LengthField(m.bytes), 64);
    EXPECT_EQ(Bytes(m.bytes.begin() + 136, m.bytes.begin() + 200), Bytes(periodic.begin(), periodic.begin() + 64));
    EXPECT_EQ(Bytes(m.bytes.end() - 2, m.bytes.end()), (Bytes{0x85, 0x44}));
    EXPECT_EQ(DecodeFbbBlock(m.bytes, 200, 1), periodic);
    Bytes decoded;
    EXPECT_EQ(Decode(m.bytes, decoded, 200, 1), m.size);
    EXPECT_EQ(decoded, periodic);
}

TEST(XORFBB, RoundTripsEveryBandKindAndShape)
{
    struct Case {
        BandKind kind;
        std::size_t W;
        std::size_t H;
        int parameter;
    };
    const Case cases[] = {
        {BandKind::Text, 608, 128, 10},  {BandKind::Dither, 608, 128, 50},
        {BandKind::White, 216, 64, 100}, {BandKind::Text, 608, 1, 10},
        {BandKind::Text, 1, 700, 10},    {BandKind::Noise, 300, 20, 10},
        {BandKind::Text, 37, 9, 10},     {BandKind::Dither, 5, 3, 0},
        {BandKind::Noise, 7, 1, 10},     {BandKind::Text, 2000, 2, 10},
    };
    for (const auto& c : cases) {
        const auto band = compress_test::MakeBand(c.kind, c.W, c.H, 9);
        const Block b = Encode(band, c.W, c.H, c.parameter);
        EXPECT_EQ(DecodeFbbBlock(b.bytes, c.W, c.H), band) << c.W << " x " << c.H;
        // The product's decoder reads the same blocks.
        Bytes decoded;
        EXPECT_EQ(Decode(b.bytes, decoded, c.W, c.H), b.size) << c.W << " x " << c.H;
        EXPECT_EQ(decoded, band) << c.W << " x " << c.H;
    }
}

TEST(XORFBB, IncompressibleBandIsStoredWithEveryByte)
{
    for (std::size_t n : {4096, 4097, 4098, 4099}) {
        const auto band = compress_test::MakeBand(BandKind::Noise, n, 1, 3);
        const Block b = Encode(band, n, 1, 10);
        ASSERT_EQ(b.size, static_cast<std::int64_t>(n + 8));
        EXPECT_EQ(LengthField(b.bytes), -1);
        EXPECT_EQ(Bytes(b.bytes.begin() + 8, b.bytes.end()), band);
        EXPECT_EQ(DecodeFbbBlock(b.bytes, n, 1), band);
    }
}

TEST(XORFBB, SmallBlocksFinishAndKeepThePrefixInsideTheBand)
{
    // Blocks of 1024 bytes or less have no sample, single rows of 1025 and 1030 bytes a
    // sampling step that rounds to 0; bands shorter than the prefix.
    for (std::size_t n : {1, 2, 3, 64, 100, 1024, 1025, 1030}) {
        const Bytes band(n, 0x5A);
        const Block b = Encode(band, n, 1, 10);
        if (LengthField(b.bytes) >= 0) {
            EXPECT_LE(static_cast<std::size_t>(LengthField(b.bytes)), n);
        }
        EXPECT_EQ(DecodeFbbBlock(b.bytes, n, 1), band) << n;
        Bytes decoded;
        EXPECT_EQ(Decode(b.bytes, decoded, n, 1), b.size);
        EXPECT_EQ(decoded, band);
    }
    // Two columns of 1025 rows, transposed.
    const auto band = compress_test::MakeBand(BandKind::Text, 2, 1025, 4);
    const Block b = Encode(band, 2, 1025, 10);
    EXPECT_EQ(DecodeFbbBlock(b.bytes, 2, 1025), band);
    Bytes decoded;
    EXPECT_EQ(Decode(b.bytes, decoded, 2, 1025), b.size);
    EXPECT_EQ(decoded, band);
}

TEST(XORFBB, ParameterZeroReusesTheLearnedTable)
{
    const auto first = compress_test::MakeBand(BandKind::Dither, 300, 64, 1);
    const auto second = compress_test::MakeBand(BandKind::Text, 300, 64, 2);
    const Block a = Encode(first, 300, 64, 10);
    const Block b = Encode(second, 300, 64, 0);
    ASSERT_GE(LengthField(b.bytes), 0);
    EXPECT_EQ(Bytes(a.bytes.begin() + 8, a.bytes.begin() + 136), Bytes(b.bytes.begin() + 8, b.bytes.begin() + 136));
    EXPECT_EQ(DecodeFbbBlock(b.bytes, 300, 64), second);
    const Block relearned = Encode(second, 300, 64, 10);
    EXPECT_NE(Bytes(a.bytes.begin() + 8, a.bytes.begin() + 136),
              Bytes(relearned.bytes.begin() + 8, relearned.bytes.begin() + 136));
}

TEST(XORFBB, UntransposedWithoutWorkBuffer)
{
    const auto band = compress_test::MakeBand(BandKind::Text, 100, 20, 6);
    const Block b = Encode(band, 100, 20, 10, false);
    EXPECT_EQ(DecodeFbbBlock(b.bytes, 100, 20, false), band);
    Bytes decoded(band.size());
    EXPECT_EQ(XORFBB_BMP_Data_De(b.bytes.data(), b.bytes.size(), decoded.data(), 100, 20, nullptr), b.size);
    EXPECT_EQ(decoded, band);
}

TEST(XORFBB, DecoderRefusesDamagedBlocks)
{
    const auto band = compress_test::MakeBand(BandKind::Text, 200, 32, 8);
    const Block good = Encode(band, 200, 32, 10);
    ASSERT_GE(LengthField(good.bytes), 0);
    Bytes out;

    Bytes magic = good.bytes;
    magic[0] ^= 1;
    EXPECT_EQ(Decode(magic, out, 200, 32), kXORFBB_BadMagic);

    struct Damage {
        const char* what;
        std::size_t at;
        unsigned char value;
    };
    const Damage damages[] = {
        {"distance 0", 8, 0},      {"distance beyond 1024", 9, 0x40}, {"prefix beyond 128", 4, 200},
        {"negative prefix", 7, 0x80},
    };
    for (const auto& d : damages) {
        Bytes bad = good.bytes;
        bad[d.at] = d.value;
        if (d.at == 8)
            bad[9] = 0;
        EXPECT_EQ(Decode(bad, out, 200, 32), kXORFBB_BadBlock) << d.what;
    }
    for (std::size_t cut : {std::size_t{4}, std::size_t{100}, good.bytes.size() - 1}) {
        const Bytes shortBlock(good.bytes.begin(), good.bytes.begin() + static_cast<long>(cut));
        EXPECT_LT(Decode(shortBlock, out, 200, 32), 0) << cut;
    }
    // Codes that reach before the start or past the end of the band.
    Bytes farBack(136, 0);
    std::memcpy(farBack.data(), good.bytes.data(), 8);
    for (int k = 0; k < 64; ++k)
        farBack[8 + 2 * k] = 100;
    farBack[4] = 0;
    farBack.insert(farBack.end(), {0x80, 0x00});
    EXPECT_EQ(Decode(farBack, out, 10, 10), kXORFBB_BadBlock);
    Bytes tooLong = farBack;
    tooLong.resize(136);
    tooLong.insert(tooLong.end(), {0x01, 0x11, 0x22, 0xFF, 0xC0});
    for (int k = 0; k < 64; ++k)
        tooLong[8 + 2 * k] = 1;
    EXPECT_EQ(Decode(tooLong, out, 10, 10), kXORFBB_BadBlock);
    Bytes literalPastEnd = tooLong;
    literalPastEnd.resize(136);
    literalPastEnd.push_back(0x7F);
    literalPastEnd.insert(literalPastEnd.end(), 128, 0x33);
    EXPECT_EQ(Decode(literalPastEnd, out, 10, 10), kXORFBB_BadBlock);
    Bytes stored(8 + 50, 0);
    std::memcpy(stored.data(), good.bytes.data(), 4);
    std::memset(stored.data() + 4, 0xFF, 4);
    EXPECT_EQ(Decode(stored, out, 10, 10), kXORFBB_BadBlock);
}
