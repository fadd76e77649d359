// Entry functions of the fuzz targets. A fuzzer build wraps one of them as the libFuzzer
// entry; the regression test feeds each the inputs stored under tests/fuzz/regress/<name>/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpcfuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// One decoder from the probe table, every page and every row, whole and windowed.
int JpegDecoder(const std::uint8_t* data, std::size_t size);
int PngDecoder(const std::uint8_t* data, std::size_t size);
int GifDecoder(const std::uint8_t* data, std::size_t size);
int BmpDecoder(const std::uint8_t* data, std::size_t size);
int TiffDecoder(const std::uint8_t* data, std::size_t size);
// Eight set-up bytes (crop, scale, scaler, rotation, policy, budget), then an image file.
int ReaderPipeline(const std::uint8_t* data, std::size_t size);
// A colour-table file, read by the table reader and by the engine's stages.
int ColourTables(const std::uint8_t* data, std::size_t size);
// A creation and a conversion string (split at the first NUL), then one band.
int EngineStrings(const std::uint8_t* data, std::size_t size);
// Eight set-up bytes (paper, margins, resolution, colour, picture size), then picture pixels.
int Pcl3guiBands(const std::uint8_t* data, std::size_t size);
int QvxBands(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;
    Entry entry;
};

inline constexpr Target kTargets[] = {
    {"jpeg", &JpegDecoder},         {"png", &PngDecoder},        {"gif", &GifDecoder},
    {"bmp", &BmpDecoder},           {"tiff", &TiffDecoder},      {"reader", &ReaderPipeline},
    {"cts", &ColourTables},         {"engine", &EngineStrings},  {"pcl3gui", &Pcl3guiBands},
    {"qvx", &QvxBands},
};

}  // namespace tpcfuzz
