// Scaling throughput: the upscaling engine's three modes and the two scalers over one photo-sized
// RGB image, fed in bands as the image reader feeds them.
#include "imglib/transform/AdaptiveScaler.h"
#include "imglib/transform/BilinearScaler.h"
#include "imglib/upscale/Upscale.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace ZephImgLib;

namespace {

constexpr uint32_t kWidth = 1200, kHeight = 900;

const std::vector<uint8_t>& Photo()
{
    static const std::vector<uint8_t> pixels = [] {
        // Smooth gradients with a few hard edges, so every direction code occurs.
        std::vector<uint8_t> p(size_t(kWidth) * kHeight * 3);
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t* px = &p[(size_t(y) * kWidth + x) * 3];
                const bool edge = ((x / 64 + y / 48) & 1) != 0;
                px[0] = uint8_t(x * 255 / kWidth);
                px[1] = uint8_t(edge ? 220 : 30 + (rng() & 15));
                px[2] = uint8_t((x + y) & 255);
            }
        return p;
    }();
    return pixels;
}

void Engine(benchmark::State& state)
{
    const unsigned mode = unsigned(state.range(0));
    const int factor = int(state.range(1));
    const int dw = int(kWidth) * factor, dh = int(kHeight) * factor, band = 32;
    const std::vector<uint8_t>& src = Photo();
    std::vector<uint8_t> out(size_t(dw) * 3 * band);
    for (auto _ : state) {
        UpscaleHandle h = nullptr;
        InitUpscale(int(kWidth), int(kHeight), kWidth * 3, dw, dh, uint64_t(dw) * 3, 24, mode, &h);
        int fed = 0, written = 0;
        while (written < dh) {
            const int need = GetRequiredInBufScanlinesNum(band, h);
            const int got = NextChunkUpscale(&src[size_t(fed) * kWidth * 3], need, out.data(), band, h);
            if (got < 0 || (got == 0 && need == 0))
                break;
            fed += need;
            written += got;
        }
        FreeUpscale(h);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

template <class S>
void ThroughScaler(benchmark::State& state)
{
    const uint32_t factor = uint32_t(state.range(0));
    const uint32_t dw = kWidth * factor, dh = kHeight * factor, band = 32;
    const ImageFormat format(ColorSpaceRGB, 8, 4);
    const std::vector<uint8_t>& src = Photo();
    std::vector<uint8_t> in, out(format.rowStride(dw) * band);
    for (auto _ : state) {
        S scaler;
        scaler.reset(format, kWidth, kHeight, dw, dh);
        uint32_t fed = 0, produced = 0;
        while (produced < dh) {
            const uint32_t need = scaler.getSourceScanlinesNeeded(band);
            in.assign(src.begin() + size_t(fed) * kWidth * 3, src.begin() + size_t(fed + need) * kWidth * 3);
            uint32_t got = 0;
            if (!scaler.scaleScanlines(in.data(), need, std::min(band, dh - produced), out.data(), got) ||
                (got == 0 && need == 0))
                break;
            fed += need;
            produced += got;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(dw) * dh);
}

// The bilinear scaler alone over strips of the shapes the print paths scale: a photo enlarged
// to a page (RGB), a page rescaled vertically only (grey), a photo halved (RGBA); team 0 on one
// thread, 1 with the helpers, more: with the helpers from that many samples a call on.
void BilinearStrips(benchmark::State& state)
{
    struct Shape { ColorSpace cs; uint32_t sw, sh, dw, dh; };
    static const Shape shapes[] = {
        {ColorSpaceRGB, 4000, 600, 4960, 702},
        {ColorSpaceGray, 1728, 1100, 1728, 2200},
        {ColorSpaceRGBA, 4000, 600, 2000, 300},
    };
    const Shape& sh = shapes[state.range(0)];
    const uint32_t band = uint32_t(state.range(1));
    const unsigned int helpers = state.range(2) != 0 ? BilinearScaler::DefaultHelpers() : 0;
    const size_t teamWork = state.range(2) > 1 ? size_t(state.range(2)) : BilinearScaler::kTeamWork;
    const ImageFormat format(sh.cs, 8, 4);
    std::vector<uint8_t> src(format.rowStride(sh.sw) * sh.sh);
    std::mt19937 rng(2);
    for (uint8_t& b : src)
        b = uint8_t(rng() >> 5);
    std::vector<uint8_t> out(format.rowStride(sh.dw) * band);
    for (auto _ : state) {
        BilinearScaler scaler(helpers, teamWork);
        scaler.reset(format, sh.sw, sh.sh, sh.dw, sh.dh);
        uint32_t fed = 0, produced = 0;
        while (produced < sh.dh) {
            const uint32_t need = scaler.getSourceScanlinesNeeded(band);
            uint32_t got = 0;
            if (!scaler.scaleScanlines(&src[format.rowStride(sh.sw) * fed], need, band, out.data(), got) ||
                (got == 0 && need == 0))
                break;
            fed += need;
            produced += got;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(sh.dw) * sh.dh);
}

} // namespace

BENCHMARK(Engine)->ArgsProduct({{0, 1, 2}, {2, 3}})->ArgNames({"mode", "factor"})->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughScaler<AdaptiveScaler>)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughScaler<BilinearScaler>)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BilinearStrips)->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8, 16, 64}, {0, 1, 2}})->ArgNames({"shape", "band", "team"})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
