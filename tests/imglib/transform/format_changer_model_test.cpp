// Every format pair against a plain reference model of the conversion rules.
#include "imglib/transform/ImageFormatChanger.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ZephImgLib;

namespace {

typedef std::vector<uint8_t> Bytes;

const ColorSpace kColourSpaces[] = {ColorSpaceGray, ColorSpaceGrayAlpha, ColorSpaceRGB,
                                    ColorSpaceBGR,  ColorSpaceRGBA,      ColorSpaceBGRA};

bool HasAlpha(ColorSpace cs) { return cs == ColorSpaceGrayAlpha || cs == ColorSpaceRGBA || cs == ColorSpaceBGRA; }
bool IsGrayKind(ColorSpace cs) { return cs == ColorSpaceGray || cs == ColorSpaceGrayAlpha || cs == ColorSpaceIndexed; }

// Which pairs the changer must support.
bool Supported(ColorSpace s, ColorSpace d, uint32_t sb, uint32_t db)
{
    const bool deep = (sb == 8 || sb == 16) && (db == 8 || db == 16);
    const bool sixS = s >= ColorSpaceGray && s <= ColorSpaceBGRA;
    const bool sixD = d >= ColorSpaceGray && d <= ColorSpaceBGRA;
    if (s == ColorSpaceIndexed)
        return d == ColorSpaceIndexed && deep;
    if (sixS)
        return sixD && deep;
    if (s == ColorSpaceBW && sb == 1)
        return (sixD && (db == 8 || db == 16)) || (d == ColorSpaceBW && db == 1);
    return false;
}

// One pixel as read: gray (or palette index) or R, G, B; alpha when present; sample depth.
struct Pixel {
    bool gray;
    uint32_t v[3];
    bool hasAlpha;
    uint32_t a;
    uint32_t bits;
};

uint32_t Sample(const uint8_t* row, uint32_t bits, uint32_t index)
{
    return bits == 8 ? row[index] : uint32_t(row[2 * index]) + 256u * row[2 * index + 1];
}

Pixel Read(const ImageFormat& f, const uint8_t* row, uint32_t x)
{
    Pixel p{};
    if (f.colorSpace == ColorSpaceBW) {
        // A BW pixel reads as 8-bit gray 255 (set) or 0.
        p.gray = true;
        p.v[0] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        p.bits = 8;
        return p;
    }
    const uint32_t n = f.channels();
    const uint32_t base = x * n;
    p.bits = f.bitsPerChannel;
    p.gray = IsGrayKind(f.colorSpace);
    p.hasAlpha = HasAlpha(f.colorSpace);
    if (p.gray) {
        p.v[0] = Sample(row, p.bits, base);
    } else {
        const bool bgr = f.colorSpace == ColorSpaceBGR || f.colorSpace == ColorSpaceBGRA;
        p.v[0] = Sample(row, p.bits, base + (bgr ? 2 : 0));
        p.v[1] = Sample(row, p.bits, base + 1);
        p.v[2] = Sample(row, p.bits, base + (bgr ? 0 : 2));
    }
    if (p.hasAlpha)
        p.a = Sample(row, p.bits, base + n - 1);
    return p;
}

uint32_t Depth(uint32_t v, uint32_t from, uint32_t to)
{
    if (from == to)
        return v;
    return from == 8 ? v << 8 : v >> 8;
}

uint32_t Flatten(uint32_t v, uint32_t a, uint32_t bits)
{
    const uint32_t max = bits == 8 ? 255 : 65535;
    return (v * a + max * (max - a) + max / 2) / max;
}

void Put(uint8_t* row, uint32_t bits, uint32_t index, uint32_t v)
{
    if (bits == 8) {
        row[index] = uint8_t(v);
    } else {
        row[2 * index] = uint8_t(v & 0xFF);
        row[2 * index + 1] = uint8_t(v >> 8);
    }
}

void Write(const ImageFormat& f, uint8_t* row, uint32_t x, const Pixel& p)
{
    const uint32_t bits = f.bitsPerChannel;
    const uint32_t n = f.channels();
    const uint32_t base = x * n;
    const uint32_t alpha = p.hasAlpha ? Depth(p.a, p.bits, bits) : 0;
    const bool flatten = p.hasAlpha && !HasAlpha(f.colorSpace);
    auto out = [&](uint32_t v) { return flatten ? Flatten(v, alpha, bits) : v; };
    if (IsGrayKind(f.colorSpace)) {
        uint32_t g;
        if (p.gray) {
            g = Depth(p.v[0], p.bits, bits);
        } else {
            const uint32_t sum = 77 * p.v[0] + 150 * p.v[1] + 29 * p.v[2] + 128;
            if (p.bits == 8)
                g = bits == 8 ? sum >> 8 : (sum >> 8) << 8;
            else
                g = bits == 8 ? sum >> 16 : sum >> 8;
        }
        Put(row, bits, base, out(g));
    } else {
        const bool bgr = f.colorSpace == ColorSpaceBGR || f.colorSpace == ColorSpaceBGRA;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = Depth(p.gray ? p.v[0] : p.v[c], p.bits, bits);
            Put(row, bits, base + (bgr ? 2 - c : c), out(v));
        }
    }
    if (HasAlpha(f.colorSpace))
        Put(row, bits, base + n - 1, alpha);
}

} // namespace

TEST(ImageFormatChangerModel, RoutineExistsExactlyForTheSupportedPairs)
{
    const uint32_t depths[] = {0, 1, 2, 8, 16, 32};
    int routines = 0;
    for (int s = 0; s <= 9; ++s)
        for (int d = 0; d <= 9; ++d)
            for (uint32_t sb : depths)
                for (uint32_t db : depths) {
                    const ImageFormatChanger changer({ColorSpace(s), sb}, {ColorSpace(d), db});
                    const bool expect = Supported(ColorSpace(s), ColorSpace(d), sb, db);
                    EXPECT_EQ(expect, changer.hasConversion()) << s << "->" << d << " " << sb << "/" << db;
                    routines += changer.hasConversion();
                }
    EXPECT_EQ(161, routines);
}

TEST(ImageFormatChangerModel, EveryRoutineMatchesTheModelAndKeepsPadding)
{
    std::mt19937 rng(20261225);
    const uint32_t width = 19, rows = 3;
    std::vector<std::pair<ImageFormat, ImageFormat>> pairs;
    const uint32_t deep[] = {8, 16};
    for (uint32_t sb : deep)
        for (uint32_t db : deep) {
            pairs.push_back({{ColorSpaceIndexed, sb, 4}, {ColorSpaceIndexed, db, 8}});
            for (ColorSpace s : kColourSpaces)
                for (ColorSpace d : kColourSpaces)
                    pairs.push_back({{s, sb, 4}, {d, db, 8}});
        }
    for (uint32_t db : deep)
        for (ColorSpace d : kColourSpaces)
            pairs.push_back({{ColorSpaceBW, 1, 4}, {d, db, 8}});
    ASSERT_EQ(160u, pairs.size());

    for (const auto& [from, to] : pairs) {
        const ImageFormatChanger changer(from, to);
        ASSERT_TRUE(changer.hasConversion());
        const size_t srcStride = size_t(from.rowStride(width)), dstStride = size_t(to.rowStride(width));
        Bytes src(srcStride * rows);
        for (uint8_t& b : src)
            b = uint8_t(rng());
        // Edge values appear in every row: fully clear, fully opaque, black and white.
        for (uint32_t y = 0; y < rows && from.bitsPerChannel >= 8; ++y) {
            std::fill_n(src.begin() + y * srcStride, from.bytesPerPixel(), 0x00);
            std::fill_n(src.begin() + y * srcStride + from.bytesPerPixel(), from.bytesPerPixel(), 0xFF);
        }
        Bytes expect(dstStride * rows, 0xCD);
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < width; ++x)
                Write(to, &expect[y * dstStride], x, Read(from, &src[y * srcStride], x));
        Bytes got(dstStride * rows, 0xCD);
        changer.convert(src.data(), got.data(), width, rows);
        EXPECT_EQ(expect, got) << from.colorSpace << "/" << from.bitsPerChannel << " -> " << to.colorSpace
                               << "/" << to.bitsPerChannel;
    }
}

TEST(ImageFormatChangerModel, ZeroWidthOrRowsWriteNothing)
{
    const ImageFormatChanger changer({ColorSpaceRGB, 8}, {ColorSpaceGray, 16});
    Bytes dst(16, 0xCD);
    const Bytes src(16, 0x42);
    changer.convert(src.data(), dst.data(), 0, 4);
    changer.convert(src.data(), dst.data(), 4, 0);
    EXPECT_EQ(Bytes(16, 0xCD), dst);
}
