// Mode-10 encoder: exact bytes of small rows, and a round trip through an independent
// decoder over rows at the format's limits and over random row sequences.
#include "composer/pcl3gui/Mode10.h"
#include "mode10_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using TervanePDLComposer::PDLComposer::PCL3GUIComposer::Mode10;
using mode10_test::Pixel;
using Bytes = std::vector<unsigned char>;

namespace {

struct RGB {
    unsigned char r, g, b;
};

Bytes Row(const std::vector<RGB>& pixels)
{
    Bytes out;
    for (const RGB& p : pixels) {
        out.insert(out.end(), {p.r, p.g, p.b});
    }
    return out;
}

std::vector<RGB> Repeat(RGB p, size_t n)
{
    return std::vector<RGB>(n, p);
}

std::vector<RGB> Join(std::initializer_list<std::vector<RGB>> parts)
{
    std::vector<RGB> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

const RGB W{255, 255, 255};

Bytes Compressed(const Mode10& encoder)
{
    return Bytes(encoder.getCompressedBuffer(), encoder.getCompressedBuffer() + encoder.getCompressedSize());
}

// Compresses the row after an optional seed row and returns its bytes.
Bytes Encode(const Bytes& row, const Bytes* seed = nullptr)
{
    Mode10 encoder(row.size());
    if (seed != nullptr) {
        EXPECT_EQ(1, encoder.Process(seed->data(), seed->size()));
    }
    EXPECT_EQ(1, encoder.Process(row.data(), row.size()));
    return Compressed(encoder);
}

TEST(Mode10, ExactBytesOfSmallRows)
{
    const Bytes seedDelta = Row({{190, 110, 40}, {0, 0, 0}, {0, 0, 0}});
    const Bytes seedOf4 = Row(Repeat({10, 10, 10}, 4));
    struct Case {
        const char* name;
        Bytes row;
        const Bytes* seed;
        Bytes expected;
    } cases[] = {
        {"white row against the white seed", Row(Repeat(W, 6)), nullptr, {}},
        {"row equal to its seed", seedOf4, &seedOf4, {}},
        // The last pixel equals its neighbour; the run covers all four, the colour is too far
        // from white for a delta.
        {"run of four", Row(Repeat({10, 10, 10}, 4)), nullptr, {0x82, 0x05, 0x05, 0x05}},
        {"small delta", Row({{200, 100, 50}, {0, 0, 0}, {0, 0, 0}}), &seedDelta, {0x00, 0xAA, 0xC5}},
        // Seed copy of 300 (field 3, extension 297 = FF 2A), literal of two new colours.
        {"long seed copy then literal", Row(Join({Repeat(W, 300), {{10, 20, 30}, {40, 50, 60}}})), nullptr,
         {0x19, 0xFF, 0x2A, 0x05, 0x0A, 0x0F, 0x14, 0x19, 0x1E}},
        // Seed copy of 258: extension 255 is FF 00; of 257: FE.
        {"seed extension 255", Row(Join({Repeat(W, 258), {{0, 0, 0}}})), nullptr,
         {0x18, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"seed extension 254", Row(Join({Repeat(W, 257), {{0, 0, 0}}})), nullptr, {0x18, 0xFE, 0x00, 0x00, 0x00}},
        // A run of 300 black: count field 7, extension 291 = FF 24.
        {"long run", Row(Repeat({0, 0, 0}, 300)), nullptr, {0x87, 0x00, 0x00, 0x00, 0xFF, 0x24}},
        // Blue's low bit is ignored: the row equals the white seed.
        {"low bit of blue", Row(Repeat({255, 255, 254}, 5)), nullptr, {}},
        {"one pixel", Row({{0, 0, 0}}), nullptr, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Encode(c.row, c.seed));
    }
}

TEST(Mode10, ProcessLeavesTheCallersRowAndRefusesShortRows)
{
    Bytes row = Row(Repeat({10, 10, 11}, 4));
    const Bytes copy = row;
    Mode10 encoder(row.size());
    ASSERT_EQ(1, encoder.Process(row.data(), row.size()));
    EXPECT_EQ(copy, row);
    EXPECT_EQ(0, encoder.Process(row.data(), row.size() - 1));
    EXPECT_EQ(0, encoder.Process(nullptr, row.size()));

    Mode10 empty(0);
    EXPECT_EQ(1, empty.isAllocFailed());
    EXPECT_EQ(0, empty.Process(row.data(), row.size()));
    Mode10 huge(Mode10::kMaxRowBytes + 3);
    EXPECT_EQ(1, huge.isAllocFailed());
}

TEST(Mode10, SeedRowResetsToWhiteOnlyAfterARow)
{
    const Bytes black = Row(Repeat({0, 0, 0}, 4));
    Mode10 encoder(black.size());
    ASSERT_EQ(1, encoder.Process(black.data(), black.size()));
    ASSERT_EQ(1, encoder.Process(black.data(), black.size()));
    EXPECT_EQ(0u, encoder.getCompressedSize());
    encoder.initSeedRowBuffer();
    ASSERT_EQ(1, encoder.Process(black.data(), black.size()));
    EXPECT_EQ((Bytes{0x82, 0x00, 0x00, 0x00}), Compressed(encoder));
    const Bytes white = Row(Repeat(W, 4));
    encoder.initSeedRowBuffer();
    encoder.initSeedRowBuffer();
    ASSERT_EQ(1, encoder.Process(white.data(), white.size()));
    EXPECT_EQ(0u, encoder.getCompressedSize());
}

// A row given as the seed row leaves the encoder as compressing it would: the rows after it
// code the same, a reset makes the seed white again, and a short row is refused.
TEST(Mode10, GivenSeedRowActsAsACompressedOne)
{
    std::mt19937 rng(16);
    for (int sequence = 0; sequence < 30; ++sequence) {
        const size_t pixels = 1 + rng() % 400;
        std::vector<Bytes> rows(5, Bytes(pixels * 3));
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t i = 0; i < rows[r].size(); ++i) {
                // Copies of the row above (some differing in blue's low bit only), runs and noise.
                const unsigned kind = rng() % 4;
                rows[r][i] = kind == 0 ? static_cast<unsigned char>(rng())
                             : kind == 1 && i >= 3 ? rows[r][i - 3]
                             : r > 0 ? static_cast<unsigned char>(rows[r - 1][i] ^ (i % 3 == 2 ? rng() % 2 : 0))
                                     : 40;
            }
        }
        for (size_t given = 0; given + 1 < rows.size(); ++given) {
            SCOPED_TRACE("sequence " + std::to_string(sequence) + ", seed row " + std::to_string(given));
            Mode10 compressing(rows[0].size()), seeded(rows[0].size());
            for (size_t r = 0; r <= given; ++r) {
                ASSERT_EQ(1, compressing.Process(rows[r].data(), rows[r].size()));
            }
            ASSERT_EQ(1, seeded.setSeedRow(rows[given].data(), rows[given].size()));
            for (size_t r = given + 1; r < rows.size(); ++r) {
                if (r == 3) {
                    compressing.initSeedRowBuffer();
                    seeded.initSeedRowBuffer();
                }
                ASSERT_EQ(1, compressing.Process(rows[r].data(), rows[r].size()));
                ASSERT_EQ(1, seeded.Process(rows[r].data(), rows[r].size()));
                ASSERT_EQ(Compressed(compressing), Compressed(seeded)) << "row " << r;
            }
        }
    }
    const Bytes black = Row(Repeat({0, 0, 0}, 4));
    Mode10 encoder(black.size());
    ASSERT_EQ(1, encoder.setSeedRow(black.data(), black.size()));
    encoder.initSeedRowBuffer();
    ASSERT_EQ(1, encoder.Process(black.data(), black.size()));
    EXPECT_EQ((Bytes{0x82, 0x00, 0x00, 0x00}), Compressed(encoder));
    EXPECT_EQ(0, encoder.setSeedRow(black.data(), black.size() - 1));
    EXPECT_EQ(0, encoder.setSeedRow(nullptr, black.size()));
    Mode10 empty(0);
    EXPECT_EQ(0, empty.setSeedRow(black.data(), black.size()));
}

// Encodes the rows in order and decodes each against the decoder's own seed row.
void RoundTrip(const std::vector<Bytes>& rows, const std::string& name, mode10_test::Stats* stats = nullptr)
{
    ASSERT_FALSE(rows.empty());
    const size_t rowBytes = rows.front().size();
    const size_t pixels = rowBytes / 3;
    Mode10 encoder(rowBytes);
    std::vector<Pixel> seed(pixels, mode10_test::kWhite);
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(name + ", row " + std::to_string(r));
        ASSERT_EQ(rowBytes, rows[r].size());
        ASSERT_EQ(1, encoder.Process(rows[r].data(), rowBytes));
        ASSERT_LE(encoder.getCompressedSize(), Mode10::OutputCapacity(rowBytes));
        std::vector<Pixel> decoded;
        std::string error;
        ASSERT_TRUE(mode10_test::DecodeRow(encoder.getCompressedBuffer(), encoder.getCompressedSize(), seed, decoded, &error, stats))
            << error;
        const std::vector<Pixel> expected = mode10_test::Pixels(rows[r].data(), pixels);
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(expected[i], decoded[i]) << "pixel " << i;
        }
        seed = decoded;
    }
}

TEST(Mode10, RoundTripAtTheFormatsLimits)
{
    const RGB A{10, 200, 30}, B{12, 198, 34}, C{250, 0, 128}, K{0, 0, 0};
    auto literal = [](size_t n, unsigned seed) {
        std::vector<RGB> out;
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n; ++i)
            out.push_back({static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                           static_cast<unsigned char>(rng() | 1)});
        return out;
    };
    // Colours one small delta apart, alternating so that no two neighbours are equal.
    auto deltas = [](size_t n) {
        std::vector<RGB> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back({static_cast<unsigned char>(100 + (i % 2) * 15), static_cast<unsigned char>(100 - (i % 2) * 16),
                           static_cast<unsigned char>(100 + (i % 2) * 30)});
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<RGB>> rows;
    } cases[] = {
        {"two pixels", {{A, C}, {C, A}, {C, C}, {W, W}}},
        {"runs of 2, 8, 9, 10, 264, 265, 520",
         {Join({Repeat(A, 2), Repeat(C, 8), Repeat(A, 9), Repeat(K, 10), Repeat(C, 264), Repeat(A, 265),
                Repeat(K, 520), {W}})}},
        {"literals of 7, 8, 9, 262, 263, 264, 600",
         {Join({literal(7, 1), Repeat(W, 2), literal(8, 2), Repeat(W, 2), literal(9, 3), Repeat(W, 2),
                literal(262, 4), Repeat(W, 2), literal(263, 5), Repeat(W, 2), literal(264, 6), Repeat(W, 2),
                literal(600, 7)})}},
        {"seed copies of 2, 3, 257, 258, 259, 600 between changes",
         {Join({Repeat(A, 2000)}),
          Join({Repeat(A, 2), {C}, Repeat(A, 3), {C}, Repeat(A, 257), {C}, Repeat(A, 258), {C}, Repeat(A, 259), {C},
                Repeat(A, 600), {C}, Repeat(A, 615)})}},
        {"cached, west and north-east sources",
         {Join({Repeat(W, 3), Repeat(B, 5), Repeat(W, 3), Repeat(A, 4), Repeat(W, 2), Repeat(A, 4), {C}, Repeat(A, 3)}),
          Join({Repeat(W, 3), Repeat(B, 6), Repeat(A, 3), Repeat(W, 4), Repeat(A, 2), Repeat(C, 4), {A}, Repeat(A, 3)}),
          Join({Repeat(W, 2), Repeat(B, 7), Repeat(W, 6), Repeat(A, 5), Repeat(C, 3), {W}, {A}, {C}})}},
        // A run whose colour ends the seed copy before it comes from the west.
        {"run from the west", {{W, W, B, W, W, W, W}, {W, W, B, B, B, W, C}}},
        {"small deltas against the seed", {deltas(40), Join({deltas(20), Repeat(A, 20)}), deltas(40)}},
        {"delta limits",
         {Repeat({100, 100, 100}, 6),
          {{84, 115, 68}, {115, 84, 130}, {83, 100, 100}, {116, 100, 100}, {100, 100, 67}, {100, 100, 131}}}},
        // The end guard moves the last pixel through white's wrap to a value equal to the
        // seed pixel above it; the scans must still stop at the row's end.
        {"end guard past white", {Join({Repeat(W, 3), {{0, 0, 254}}}), Repeat(W, 4), Join({{A}, Repeat(W, 3)})}},
        {"last pixel equals its seed", {Join({Repeat(A, 4), {C}}), Join({Repeat(K, 4), {C}}), Join({{K}, {A}, {A}, {A}, {C}})}},
        {"row ends with a run that takes the last pixel", {Join({{C}, Repeat(A, 9)}), Join({Repeat(K, 2), Repeat(C, 8)})}},
    };
    mode10_test::Stats stats;
    for (const Case& c : cases) {
        std::vector<Bytes> rows;
        for (auto r : c.rows) {
            r.resize(c.rows.front().size(), W);
            rows.push_back(Row(r));
        }
        RoundTrip(rows, c.name, &stats);
    }
    for (int source = 0; source < 4; ++source) {
        EXPECT_GT(stats.runSources[source], 0u) << "run source " << source;
        EXPECT_GT(stats.literalSources[source], 0u) << "literal source " << source;
    }
    EXPECT_GT(stats.seedExtensions, 0u);
    EXPECT_GT(stats.runExtensions, 0u);
    EXPECT_GT(stats.literalExtensions, 0u);
    EXPECT_GT(stats.longExtensions, 0u);
    EXPECT_GT(stats.deltas, 0u);
    EXPECT_GT(stats.colours, 0u);
}

// Rows of random segments (seed copies, runs, literals, near colours) over a small palette,
// each row drawn partly from the one before, so that every source and count kind occurs.
TEST(Mode10, RoundTripOfRandomRowSequences)
{
    std::mt19937 rng(20261226);
    for (int sequence = 0; sequence < 40; ++sequence) {
        const size_t pixels = 1 + rng() % 700;
        std::vector<RGB> palette;
        for (int i = 0; i < 4; ++i)
            palette.push_back({static_cast<unsigned char>(rng()), static_cast<unsigned char>(rng()),
                               static_cast<unsigned char>(rng())});
        palette.push_back(W);
        std::vector<Bytes> rows;
        std::vector<RGB> previous(pixels, W);
        for (int r = 0; r < 12; ++r) {
            std::vector<RGB> row;
            while (row.size() < pixels) {
                const size_t len = std::min(pixels - row.size(), size_t(1 + rng() % (rng() % 4 == 0 ? 300 : 12)));
                const unsigned kind = rng() % 4;
                for (size_t i = 0; i < len; ++i) {
                    const size_t x = row.size();
                    RGB p = previous[x];
                    if (kind == 1) {
                        p = palette[(rng() % 2 == 0) ? 0 : (r % 5)];
                    } else if (kind == 2) {
                        p = palette[rng() % palette.size()];
                    } else if (kind == 3) {
                        p = {static_cast<unsigned char>(p.r + int(rng() % 9) - 4), static_cast<unsigned char>(p.g + 3),
                             static_cast<unsigned char>(rng())};
                    }
                    row.push_back(p);
                }
            }
            rows.push_back(Row(row));
            previous = row;
        }
        RoundTrip(rows, "sequence " + std::to_string(sequence) + " of " + std::to_string(pixels) + " pixels");
    }
}

} // namespace
