// Whole PCL3GUI and QVX jobs on odd sizes: paper, margins, resolution, bits, colour and the
// picture (a host pixel buffer of any size and colour space, turned) all come from the input,
// so the frame buffer, the colour engine and the band writers meet bands they rarely see.
//
// Set-up bytes: 0-1 paper width, 2-3 paper height (300-dpi units, little-endian, reduced; FFFF
// is a paper of 2^31-1 dots, which the composers must refuse at once);
// 4 margins, two bits a side; 5 resolution (bit 0: 300 dpi, bit 1: no option), 2 bits (bit 2),
// colour (bit 3), rotation (bits 4-5), colour space (bits 6-7); 6-7 picture width and height;
// 8 QVX version (bits 0-1), compression (bits 2-3), width alignment (bit 4), black
// optimisation (bit 5), two copies (bit 6), a second picture (bit 7); 9 paper type. The rest
// is the pixels, repeated.
#include "FuzzTargets.h"

#include "composer/pcl3gui/PCL3GUIComposer.h"
#include "composer/qvx/QVXComposer.h"
#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/Page.h"
#include "model/option/AllAttributes.h"
#include "support/RecordingSinks.h"

#include <atomic>
#include <vector>

namespace tpcfuzz {

namespace {

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using Common::Types::NPX_MARGIN;
using Common::Types::NPX_SIZE;
using PageData::BufferImageData;

constexpr std::size_t kSetupBytes = 10;

struct Setup {
    explicit Setup(const std::uint8_t* s)
        : paper{Side(s[0] | s[1] << 8, 500), Side(s[2] | s[3] << 8, 700)},
          margins{kMargin[s[4] & 3], kMargin[s[4] >> 2 & 3], kMargin[s[4] >> 4 & 3], kMargin[s[4] >> 6]},
          dpi(s[5] & 2 ? 0 : s[5] & 1 ? 300u : 600u), twoBits((s[5] & 4) != 0), colour((s[5] & 8) != 0),
          rotation(PageData::ImageData::Enum_ImageRotateMode(90 * (s[5] >> 4 & 3))),
          space(kSpaces[s[5] >> 6]), width(1u + s[6] * 3u), height(1u + s[7] * 3u),
          version(kVersions[s[8] & 3]), compression(1 + (s[8] >> 2 & 3)), widthAlign(s[8] & 16 ? 2 : 0),
          blackOptimisation((s[8] & 32) != 0), copies(s[8] & 64 ? 2 : 1), secondPicture((s[8] & 128) != 0),
          paperType(1 + s[9] % 8)
    {
    }
    static int Side(int raw, int reduce) { return raw == 0xFFFF ? INT32_MAX : raw % reduce; }
    static constexpr int kMargin[4] = {0, 1, 50, 123};
    static constexpr BufferImageData::ColorSpace kSpaces[4] = {
        BufferImageData::COLORSPACE_GRAY, BufferImageData::COLORSPACE_RGB, BufferImageData::COLORSPACE_BGR,
        BufferImageData::COLORSPACE_RGBA};
    static constexpr int kVersions[4] = {1, 2, 3, 5};

    NPX_SIZE paper;
    NPX_MARGIN margins;
    unsigned int dpi;
    bool twoBits, colour;
    PageData::ImageData::Enum_ImageRotateMode rotation;
    BufferImageData::ColorSpace space;
    unsigned int width, height;
    int version, compression, widthAlign;
    bool blackOptimisation;
    int copies;
    bool secondPicture;
    int paperType;
};

void AddCommonOptions(PrintOptionSet& options, const Setup& s)
{
    options.Add(Media(9, s.paperType, s.paper, s.margins, 0));
    options.Add(Chromaticity(s.colour ? 1 : 0));
    if (s.dpi != 0)
        options.Add(Resolution(s.dpi, s.dpi, s.twoBits ? Resolution::BITS_PER_PIXEL_2 : Resolution::BITS_PER_PIXEL_1));
    if (s.copies > 1)
        options.Add(Copies(s.copies));
}

// The host's pixel buffer: rows padded to four bytes, filled from the input.
std::vector<unsigned char> Pixels(const Setup& s, const std::uint8_t* data, std::size_t size)
{
    const std::size_t channels = s.space == BufferImageData::COLORSPACE_GRAY   ? 1
                                 : s.space == BufferImageData::COLORSPACE_RGBA ? 4
                                                                               : 3;
    const std::size_t stride = (s.width * channels + 3) / 4 * 4;
    std::vector<unsigned char> pixels(stride * s.height, 0xFF);
    for (std::size_t i = 0; size != 0 && i < pixels.size(); ++i)
        pixels[i] = data[i % size];
    return pixels;
}

template <class Composer>
int RunJob(const std::uint8_t* data, std::size_t size, void (*addLanguage)(PrintOptionSet&, const Setup&))
{
    if (size < kSetupBytes)
        return 0;
    const Setup setup(data);
    std::vector<unsigned char> pixels = Pixels(setup, data + kSetupBytes, size - kSetupBytes);
    PrintOptionSet options;
    addLanguage(options, setup);
    AddCommonOptions(options, setup);

    PageData::DocumentSet documents;
    PageData::Page page;
    page.Add(BufferImageData(pixels.data(), unsigned(pixels.size()), setup.width, setup.height, setup.space,
                             setup.rotation));
    if (setup.secondPicture)
        page.Add(BufferImageData(pixels.data(), unsigned(pixels.size()), setup.width, setup.height, setup.space,
                                 PageData::ImageData::ROTATE_90));
    documents.Add(page);

    TpcTest::RecordingStream stream;
    TpcTest::RecordingMonitor monitor;
    std::atomic<int> running{1};
    Composer composer(options, stream, running, monitor);
    (void)composer.generate(documents);
    return 0;
}

void AddPcl3gui(PrintOptionSet& options, const Setup&) { options.Add(PDLType(PDLType::PDL_PCL3GUI)); }

void AddQvx(PrintOptionSet& options, const Setup& s)
{
    options.Add(PDLType(PDLType::PDL_QVX, QVXTypeInfo("", s.version, s.compression, s.widthAlign)));
    if (s.blackOptimisation)
        options.Add(BlackOptimizer(1));
}

}  // namespace

int Pcl3guiBands(const std::uint8_t* data, std::size_t size)
{
    return RunJob<PDLComposer::PCL3GUIComposer::PCL3GUIComposer>(data, size, &AddPcl3gui);
}

int QvxBands(const std::uint8_t* data, std::size_t size)
{
    return RunJob<PDLComposer::QVXComposer::QVXComposer>(data, size, &AddQvx);
}

}  // namespace tpcfuzz
