// A PCL XL job for the composer tests: options, pages of placed images, the memory output
// stream and the recording monitor, and the rows and pages that a job must give, from the
// tests' own models of the picture.
#pragma once

#include "composer/direct/direct_fixtures.h"
#include "composer/pclxl/PCL6Composer.h"
#include "model/document/BufferImageData.h"
#include "model/document/DocumentSet.h"
#include "model/document/FileImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "model/option/AllAttributes.h"
#include "imglib/scale/BilinearReference.h"
#include "pclxl_render.h"
#include "pclxl_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pclxl_test {

using namespace TervanePDLComposer;
using namespace TervanePDLComposer::PrintOptionAttribute;
using namespace TervanePDLComposer::PageData;
using Common::Types::NPX_AREA;
using Common::Types::NPX_SIZE;
using Bytes = std::vector<unsigned char>;

// Operator bytes.
enum : int {
    OP_BEGINSESSION = 0x41, OP_ENDSESSION = 0x42, OP_BEGINPAGE = 0x43, OP_ENDPAGE = 0x44, OP_OPENDATASOURCE = 0x48,
    OP_CLOSEDATASOURCE = 0x49, OP_SETCLIPRECTANGLE = 0x68, OP_SETCLIPTOPAGE = 0x69, OP_SETCOLORSPACE = 0x6A,
    OP_SETCURSOR = 0x6B, OP_SETPAGEDEFAULTCTM = 0x74, OP_SETPAGEORIGIN = 0x75, OP_SETPAGEROTATION = 0x76,
    OP_SETROP = 0x7B, OP_SETCLIPMODE = 0x7F, OP_BEGINIMAGE = 0xB0, OP_READIMAGE = 0xB1, OP_ENDIMAGE = 0xB2,
};
// Attribute bytes.
enum : uint8_t {
    A_COLORSPACE = 0x03, A_PAGEANGLE = 0x29, A_PAGEORIGIN = 0x2A, A_PAGECOPIES = 0x31, A_BOUNDINGBOX = 0x42,
    A_CLIPMODE = 0x54, A_BLOCKHEIGHT = 0x63, A_COMPRESSMODE = 0x65, A_DESTINATIONSIZE = 0x67, A_SOURCEHEIGHT = 0x6B,
    A_SOURCEWIDTH = 0x6C, A_STARTLINE = 0x6D,
};

// Takes the composed pages as they are, with the layout records the test gave them.
class PlacedComposer : public PDLComposer::PCL6Composer::PCL6Composer {
public:
    using PCL6Composer::PCL6Composer;
    int composePrintableLayout(const DocumentSet& documents) override
    {
        DocumentSetIterator* it = documents.CreateIterator();
        while (it->HasNext())
            m_composedDocumentSet.Add(*it->Next());
        DeleteIterator(it);
        return 1;
    }
};

// Clears the running flag at the first progress report.
class CancellingMonitor : public direct_test::RecordingMonitor {
public:
    std::atomic<int>* running = nullptr;
    void Notify(const Enum_PrintingStatusType& type, int value) override
    {
        direct_test::RecordingMonitor::Notify(type, value);
        if (type == STATUS_PROGRESS && running != nullptr)
            running->store(0);
    }
};

inline uint32_t Stride(uint32_t width, uint32_t bytesPerPixel)
{
    return (width * bytesPerPixel + 3) / 4 * 4;
}

// Test picture: red across, green down, blue a checker of 3-pixel cells, noise in the low bits
// when noisy.
inline Bytes Picture(uint32_t w, uint32_t h, bool noisy = false)
{
    Bytes px(size_t(Stride(w, 3)) * h, 0);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char* p = &px[size_t(y) * Stride(w, 3) + x * 3];
            seed = seed * 1103515245u + 12345u;
            const int n = noisy ? int(seed >> 27) : 0;
            p[0] = static_cast<unsigned char>(x * 255 / (w > 1 ? w - 1 : 1) ^ n);
            p[1] = static_cast<unsigned char>(y * 255 / (h > 1 ? h - 1 : 1) ^ n);
            p[2] = ((x / 3 + y / 3) % 2) ? 200 : 40;
        }
    }
    return px;
}

// A photo with dark areas: a third of the pixels black, the others noise; the rows of its
// bands start with bytes of 0 that differ from the rows above them.
inline Bytes DarkPicture(uint32_t w, uint32_t h)
{
    Bytes px(size_t(Stride(w, 3)) * h, 0);
    uint32_t seed = 987654321u;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char* p = &px[size_t(y) * Stride(w, 3) + x * 3];
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) % 3 == 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245u + 12345u;
                p[c] = static_cast<unsigned char>(seed >> 23);
            }
        }
    return px;
}

inline PrintLayoutInfo Placed(NPX_SIZE src, NPX_SIZE dest, NPX_AREA draw)
{
    PrintLayoutInfo layout;
    layout.SetSizeSrcImage(src);
    layout.SetSizeDestImage(dest);
    layout.SetDrawArea(draw);
    layout.SetSrcBitCount(24);
    const double sx = double(dest.width) / src.width;
    const double sy = double(dest.height) / src.height;
    layout.SetScaleRate(sx);
    layout.SetScaleRateX(sx);
    layout.SetScaleRateY(sy);
    return layout;
}

struct Job {
    PrintOptionSet options;
    DocumentSet documents;
    direct_test::MemoryOutputStream stream;
    CancellingMonitor monitor;
    std::atomic<int> running{1};
    std::deque<Bytes> pixels;  // the pixel buffers the images point into

    explicit Job(int compression, int chroma = 0)
    {
        options.Add(Chromaticity(chroma));
        options.Add(Media(9, 1, {4960, 7014}, {100, 100, 100, 100}, 0));
        options.Add(Resolution(600, 600, Resolution::BITS_PER_PIXEL_1));
        options.Add(PDLType(PDLType::PDL_PCL6, PCL6TypeInfo(compression)));
    }

    // A pixel-buffer image of a w x h picture placed with the given layout.
    BufferImageData Buffer(uint32_t w, uint32_t h, ImageData::Enum_ImageRotateMode rotation, bool noisy = false)
    {
        pixels.push_back(Picture(w, h, noisy));
        Bytes& px = pixels.back();
        return BufferImageData(px.data(), static_cast<unsigned>(px.size()), w, h, BufferImageData::COLORSPACE_RGB,
                               rotation);
    }
    // A pixel-buffer image of the given w x h RGB pixels.
    BufferImageData Buffer(Bytes picture, uint32_t w, uint32_t h, ImageData::Enum_ImageRotateMode rotation)
    {
        pixels.push_back(std::move(picture));
        Bytes& px = pixels.back();
        return BufferImageData(px.data(), static_cast<unsigned>(px.size()), w, h, BufferImageData::COLORSPACE_RGB,
                               rotation);
    }
    BufferImageData Buffer(uint32_t w, uint32_t h, const NPX_AREA& crop, ImageData::Enum_ImageRotateMode rotation)
    {
        pixels.push_back(Picture(w, h));
        Bytes& px = pixels.back();
        return BufferImageData(px.data(), static_cast<unsigned>(px.size()), w, h, BufferImageData::COLORSPACE_RGB,
                               crop, rotation);
    }

    int run()
    {
        PlacedComposer composer(options, stream, running, monitor);
        return composer.generate(documents);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
};

inline Page OnePage(ImageData& image, const PrintLayoutInfo& layout)
{
    image.SetPrintLayoutInfo(layout);
    Page page;
    page.Add(image);
    return page;
}

// The rows the composer must send for a picture of w x h packed-in-rows RGB (or gray) pixels,
// worked out by the tests' own models: gray by the weights 77, 150, 29, the crop window, and
// the reference bilinear scaler when the rows shrink to outW x outH on the host.
inline Bytes ExpectedRows(const Bytes& picture, uint32_t channels, uint32_t w, uint32_t h, int gray,
                          const NPX_AREA& window, uint32_t outW, uint32_t outH)
{
    const uint32_t out = gray ? 1 : 3;
    Bytes converted(size_t(Stride(w, out)) * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const unsigned char* p = &picture[size_t(y) * Stride(w, channels) + size_t(x) * channels];
            unsigned char* q = &converted[size_t(y) * Stride(w, out) + size_t(x) * out];
            if (out == 1 && channels == 1)
                q[0] = p[0];
            else if (out == 1)
                q[0] = static_cast<unsigned char>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
            else
                for (uint32_t c = 0; c < 3; ++c)
                    q[c] = p[channels == 1 ? 0 : c];
        }
    const uint32_t cw = uint32_t(window.width), ch = uint32_t(window.height);
    Bytes cropped(size_t(Stride(cw, out)) * ch, 0);
    for (uint32_t y = 0; y < ch; ++y)
        std::copy_n(&converted[size_t(window.y + y) * Stride(w, out) + size_t(window.x) * out], size_t(cw) * out,
                    &cropped[size_t(y) * Stride(cw, out)]);
    if (outW == cw && outH == ch)
        return cropped;
    using namespace ZephImgLib;
    return scale_test::Reference(cropped, ImageFormat(out == 1 ? ColorSpaceGray : ColorSpaceRGB, 8, 4), cw, ch, outW,
                                 outH);
}

inline Bytes ExpectedRows(const Bytes& picture, uint32_t w, uint32_t h, int gray)
{
    return ExpectedRows(picture, 3, w, h, gray, NPX_AREA{0, 0, int(w), int(h)}, w, h);
}

// A white page with the image's rows turned clockwise by the rotation and drawn into the area,
// each pixel of the area taking the nearest pixel of the turned image.
inline Raster ExpectedPage(uint32_t pageW, uint32_t pageH, const Bytes& rows, uint32_t channels, uint32_t w,
                           uint32_t h, int rotation, const NPX_AREA& area)
{
    const bool turned = rotation == 90 || rotation == 270;
    const uint32_t tw = turned ? h : w, th = turned ? w : h;
    Raster page(pageW, pageH);
    for (uint32_t y = 0; y < uint32_t(area.height); ++y)
        for (uint32_t x = 0; x < uint32_t(area.width); ++x) {
            const uint32_t X = uint32_t(uint64_t(x) * tw / uint32_t(area.width));
            const uint32_t Y = uint32_t(uint64_t(y) * th / uint32_t(area.height));
            uint32_t sx = X, sy = Y;  // the source pixel that turns onto (X, Y)
            if (rotation == 90) {
                sx = Y;
                sy = h - 1 - X;
            } else if (rotation == 180) {
                sx = w - 1 - X;
                sy = h - 1 - Y;
            } else if (rotation == 270) {
                sx = w - 1 - Y;
                sy = X;
            }
            const unsigned char* p = &rows[size_t(sy) * Stride(w, channels) + size_t(sx) * channels];
            const uint32_t px = uint32_t(area.x) + x, py = uint32_t(area.y) + y;
            if (px < pageW && py < pageH)
                for (int c = 0; c < 3; ++c)
                    page.at(px, py)[c] = p[channels == 3 ? c : 0];
        }
    return page;
}

// The one page of a job as the reader draws it; an empty raster (and a failure) when the
// stream is refused.
inline Raster OnlyPage(const std::string& bytes, uint32_t pageW, uint32_t pageH, bool freshSeed = false)
{
    std::string error;
    RenderOptions options;
    options.pageWidth = pageW;
    options.pageHeight = pageH;
    options.freshSeedPerBlock = freshSeed;
    const auto pages = RenderJob(bytes, options, error);
    EXPECT_TRUE(pages.has_value()) << error;
    if (!pages)
        return Raster();
    EXPECT_EQ(1u, pages->size());
    return pages->empty() ? Raster() : pages->front();
}

inline std::vector<const Op*> Find(const std::vector<Op>& ops, int code)
{
    std::vector<const Op*> out;
    for (const auto& o : ops)
        if (o.op == code)
            out.push_back(&o);
    return out;
}

inline Bytes ToBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace pclxl_test
