// Writes seed colour-table files for the cts target into the folder given: a matching 3D
// table, a gray curve and threshold matrices, in both byte orders and in the old and new
// entry layouts.
#include <gtest/gtest.h>  // the table fixtures' temp folder

#include "colour/StageFixture.h"
#include "colour/ZOLTStageTables.h"
#include "colour/cts/CTSFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using ctsfix::Entry;
using ctsfix::Payload;

// A table for one channel (signature byte 3).
Entry Table(std::uint32_t id, Payload payload, std::uint8_t channel = 0)
{
    return Entry{.id = id, .signature = {0, 0, 0, channel, 0, 0, 0, 0}, .payload = std::move(payload)};
}

// Seven header words announcing n16 u16 values and n8 bytes.
Payload Header(std::uint32_t n16, std::uint32_t n8)
{
    Payload p;
    p.U32(0).U32(0).U32(0).U32(n16).U32(0).U32(n8).U32(0);
    return p;
}

Payload Linear3D()
{
    Payload p = Header(3, ZOLT::kZOLT3DTableBytes);
    p.U16(17).U16(4).U16(1);
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                p.U8(std::uint8_t(std::min(255, 16 * r))).U8(std::uint8_t(std::min(255, 16 * g)))
                    .U8(std::uint8_t(std::min(255, 16 * b))).U8(255);
    return p;
}

Payload Curve()
{
    Payload p = Header(0, 256);
    for (int i = 0; i < 256; ++i) p.U8(std::uint8_t(i == 255 ? 255 : i / 2));
    return p;
}

// A width x height matrix of `levels` thresholds a cell (1, or 3 in four bytes).
Payload Matrix(int width, int height, int levels)
{
    const int cellBytes = levels == 1 ? 1 : 4;
    Payload p = Header(6, std::uint32_t(width * height * cellBytes));
    p.U16(std::uint16_t(width)).U16(std::uint16_t(height)).U16(std::uint16_t(width)).U16(std::uint16_t(height))
        .U16(std::uint16_t(levels)).U16(1);
    for (int i = 0; i < width * height; ++i) {
        for (int t = 0; t < levels; ++t) p.U8(std::uint8_t((i * 37 + t * 80 + 8) % 256));
        if (levels == 3) p.U8(0);
    }
    return p;
}

bool Write(const std::string& path, const ctsfix::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (bool bigEndian : {false, true}) {
        const std::string order = bigEndian ? "be" : "le";
        ctsfix::File colour;
        colour.entries = {Table(5, Linear3D()), Table(7, Matrix(4, 4, 1))};
        ok &= Write(dir + "/colour-" + order + ".cts", ctsfix::Build(colour, bigEndian));
        ctsfix::File gray;
        gray.entries = {Table(7, Matrix(3, 4, 3)), Table(6, Curve(), 5)};
        ok &= Write(dir + "/gray-" + order + ".cts", ctsfix::Build(gray, bigEndian));
        ctsfix::File wide = stagefix::File3({Table(7, Matrix(5, 3, 1), 1), Table(6, Curve(), 5)});
        ok &= Write(dir + "/v3-" + order + ".cts", ctsfix::Build(wide, bigEndian));
    }
    ctsfix::File old;
    old.version = "0001";
    old.entries = {Table(2, Matrix(2, 2, 1)), Table(1, Curve())};
    ok &= Write(dir + "/v1.cts", ctsfix::Build(old, false));
    return ok ? 0 : 1;
}
