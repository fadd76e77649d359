// XOR-FBB blocks: the documented vectors, the learned table and stored blocks, read back by
// the test decoder; the product's decoder refuses every distance, length and code that does
// not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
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

namespace {

// The plain coder, a byte at a time: learn the 64 distances whose bytes most often equal a
// sampled byte, then code each position's first longest match over them.
class PlainFbbCoder {
public:
    Bytes Encode(const Bytes& band, std::size_t W, std::size_t H, int parameter)
    {
        const std::size_t n = W * H;
        const bool fTransposed = W != 1 && H != 1;
        Bytes seq(n);
        for (std::size_t y = 0; y < H; ++y)
            for (std::size_t x = 0; x < W; ++x)
                seq[fTransposed ? x * H + y : y * W + x] = band[y * W + x];
        if (parameter != 0 || m_distance[0] == 0)
            Learn(seq, fTransposed ? H : W, fTransposed ? W : H, static_cast<unsigned>(parameter));

        Bytes out{0xEF, 0xCD, 0xAB, 0x09, 0, 0, 0, 0};
        std::size_t largest = 0;
        for (std::size_t d : m_distance) {
            out.insert(out.end(), {static_cast<unsigned char>(d), static_cast<unsigned char>(d >> 8)});
            largest = std::max(largest, d);
        }
        const std::size_t prefix = std::min({largest, std::size_t{128}, n});
        out[4] = static_cast<unsigned char>(prefix);
        out.insert(out.end(), seq.begin(), seq.begin() + static_cast<long>(prefix));
        const std::size_t dataStart = 8;
        std::size_t literalAt = 0;
        std::size_t literals = 0;
        for (std::size_t pos = prefix; pos < n;) {
            std::size_t best = 0;
            std::size_t bestIndex = 0;
            const std::size_t maxLen = std::min<std::size_t>(n - pos, 514);
            for (std::size_t k = 0; k < 64 && n - pos >= 3; ++k) {
                const std::size_t d = m_distance[k];
                if (d > pos)
                    continue;
                std::size_t len = 0;
                while (len < maxLen && seq[pos + len - d] == seq[pos + len])
                    ++len;
                if (len > best) {
                    best = len;
                    bestIndex = k;
                    if (len >= m_maxMatch[k])
                        break;
                }
            }
            if (best >= 3) {
                if (literals)
                    out[literalAt] = static_cast<unsigned char>(literals - 1);
                literals = 0;
                const std::size_t code = best - 3;
                out.push_back(static_cast<unsigned char>(0x80 | (code & 0x7F)));
                out.push_back(static_cast<unsigned char>(((code >> 7) << 6) | bestIndex));
                pos += best;
                continue;
            }
            if (!literals) {
                literalAt = out.size();
                out.push_back(0);
            }
            out.push_back(seq[pos++]);
            if (++literals == 128) {
                out[literalAt] = 0x7F;
                literals = 0;
            }
            if (out.size() - dataStart > 3 * n / 4) {
                Bytes stored{0xEF, 0xCD, 0xAB, 0x09, 0xFF, 0xFF, 0xFF, 0xFF};
                stored.insert(stored.end(), band.begin(), band.end());
                return stored;
            }
        }
        if (literals)
            out[literalAt] = static_cast<unsigned char>(literals - 1);
        return out;
    }

private:
    void Learn(const Bytes& seq, std::size_t rowLength, std::size_t rowCount, unsigned parameter)
    {
        std::vector<std::pair<std::int64_t, std::size_t>> list;
        for (std::size_t d = 1; d <= 1024; ++d)
            list.push_back({0, d});
        const std::size_t n = rowLength * rowCount;
        if (n > 1024) {
            const std::size_t divisor = (rowCount >= 2 && rowCount <= 1025) ? rowCount - 1 : 1024;
            const std::size_t step = std::max<std::size_t>((n - 1024) / divisor, 1);
            for (std::size_t s = 1024; s < n; s += step)
                for (std::size_t d = 1; d <= 1024; ++d)
                    if (seq[s - d] == seq[s])
                        ++list[d - 1].first;
        }
        for (std::size_t i = 0; i < 64; ++i) {
            for (std::size_t j = i + 1; j < 1024; ++j)
                if (list[j].first > list[i].first)
                    std::swap(list[i], list[j]);
            m_distance[i] = list[i].second;
        }
        const std::size_t f = parameter >= 1 && parameter <= 99 ? (25700 / (64 * parameter)) & 0xFF : 0;
        for (std::size_t k = 0; k < 64; ++k)
            m_maxMatch[k] = static_cast<std::size_t>(std::max<std::int64_t>(514 - static_cast<std::int64_t>(f * k), 3));
    }

    std::size_t m_distance[64] = {};
    std::size_t m_maxMatch[64] = {};
};

}  // namespace

// The coder's blocks are the plain coder's, byte for byte: rows whose widths are not a
// multiple of 8, runs that end at every offset and at the match cap, all-equal and
// all-different bands, and sampled windows that count past 255.
TEST(XORFBB, BlocksMatchThePlainCoder)
{
    struct Case {
        const char* what;
        std::size_t W;
        std::size_t H;
        int parameter;
    };
    const Case cases[] = {
        {"few symbols", 613, 97, 10},   {"few symbols", 5, 3, 10},      {"few symbols", 9, 1500, 50},
        {"few symbols", 1031, 1, 99},   {"all equal", 611, 64, 10},     {"all equal", 3, 700, 1},
        {"all different", 255, 33, 10}, {"all different", 4099, 1, 10}, {"runs", 1500, 17, 20},
        {"runs", 7, 999, 10},           {"text", 608, 128, 10},         {"dither", 608, 128, 0},
        {"noise", 300, 20, 10},         {"runs", 2001, 2, 0},
    };
    PlainFbbCoder plain;
    // A caller's table goes through the same sequence as the process-wide one.
    XORFBB_Table table;
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        compress_test::Lcg rng(seed++);
        Bytes band(c.W * c.H);
        const std::string what = c.what;
        if (what == "few symbols") {
            for (auto& b : band)
                b = static_cast<unsigned char>(rng.Next() % 3);
        } else if (what == "all equal") {
            std::fill(band.begin(), band.end(), 0x5A);
        } else if (what == "all different") {
            for (std::size_t i = 0; i < band.size(); ++i)
                band[i] = static_cast<unsigned char>(i);
        } else if (what == "runs") {
            // Runs of every length up to past the match cap.
            for (std::size_t i = 0; i < band.size();) {
                const std::size_t run = rng.Next() % 600 + 1;
                const unsigned char v = rng.Byte();
                for (std::size_t r = 0; r < run && i < band.size(); ++r)
                    band[i++] = v;
            }
        } else {
            const BandKind kind = what == "text" ? BandKind::Text : what == "dither" ? BandKind::Dither : BandKind::Noise;
            band = compress_test::MakeBand(kind, c.W, c.H, seed);
        }
        const Bytes expected = plain.Encode(band, c.W, c.H, c.parameter);
        const Block b = Encode(band, c.W, c.H, c.parameter);
        EXPECT_EQ(b.bytes, expected) << c.what << " " << c.W << " x " << c.H;
        EXPECT_EQ(DecodeFbbBlock(b.bytes, c.W, c.H), band) << c.what << " " << c.W << " x " << c.H;
        Bytes own(XORFBB_BMP_MaxBlockSize(c.W, c.H));
        Bytes work(XORFBB_BMP_NeedPoolSize(c.W, c.H) + 1);
        const auto size = XORFBB_BMP_Data_En(own.data(), band.data(), c.W, c.H, work.data(), c.parameter, table);
        own.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
        EXPECT_EQ(own, expected) << "own table: " << c.what << " " << c.W << " x " << c.H;
    }
}
