// Pixel layouts, image descriptions and the size limits of the image library.
#pragma once

#include <cstdint>

namespace ZephImgLib {

enum ColorSpace : int32_t {
    ColorSpaceUnknown = 0,
    ColorSpaceIndexed = 1,
    ColorSpaceGray = 2,
    ColorSpaceGrayAlpha = 3,
    ColorSpaceRGB = 4,
    ColorSpaceBGR = 5,
    ColorSpaceRGBA = 6,
    ColorSpaceBGRA = 7,
    ColorSpaceBW = 8,  // 1 bit per pixel, a set bit is white
};

enum BitsPerChannel : uint32_t {
    bitsPerChannel1 = 1,
    bitsPerChannel8 = 8,
    bitsPerChannel16 = 16,
};

enum BPC : uint32_t { BPC0 = 0, BPC1 = 1, BPC2 = 2 };

enum Rotation : uint32_t { Rotation0 = 0, Rotation90 = 90, Rotation180 = 180, Rotation270 = 270 };

// TIFF codecs.
enum Compression : int32_t {
    CompressionNone = 0,
    CompressionNotSupported = 1,
    CompressionFAXG3 = 2,
    CompressionFAXG4 = 3,
    CompressionJPEG = 4,
    CompressionLZW = 5,
    CompressionPackbits = 6,
    CompressionSGILog = 7,
    CompressionSGILog24 = 8,
    CompressionAdobeDeflate = 9,
};

// One cap for every decoder: larger images and scratch buffers are refused as unsupported.
constexpr uint64_t MaxImagePixels = uint64_t(1) << 28;
constexpr uint64_t MaxBufferBytes = uint64_t(1) << 30;

// Channels of a colour space; values outside the enumeration have none. Inline: row strides
// ask for it on every row.
inline uint32_t ChannelCount(ColorSpace cs)
{
    switch (cs) {
    case ColorSpaceIndexed: return 1;
    case ColorSpaceGray: return 1;
    case ColorSpaceGrayAlpha: return 2;
    case ColorSpaceRGB: return 3;
    case ColorSpaceBGR: return 3;
    case ColorSpaceRGBA: return 4;
    case ColorSpaceBGRA: return 4;
    case ColorSpaceBW: return 1;
    case ColorSpaceUnknown: break;
    }
    return 0;
}

// Row alignment in bytes: 0 counts as 1; anything else must be a power of two.
inline bool IsValidRowAlignment(uint32_t alignment) { return (alignment & (alignment - 1)) == 0; }

struct ImageFormat {
    ColorSpace colorSpace = ColorSpaceUnknown;
    uint32_t bitsPerChannel = 8;
    uint32_t rowAlignment = 1;

    ImageFormat() = default;
    ImageFormat(ColorSpace cs, uint32_t bits, uint32_t alignment = 1)
        : colorSpace(cs), bitsPerChannel(bits), rowAlignment(alignment) {}

    uint32_t channels() const { return ChannelCount(colorSpace); }
    uint64_t bitsPerPixel() const { return uint64_t(bitsPerChannel) * channels(); }
    // Bytes of one pixel when pixels are whole bytes, otherwise 0.
    uint32_t bytesPerPixel() const
    {
        return bitsPerPixel() % 8 == 0 ? uint32_t(bitsPerPixel() / 8) : 0;
    }
    uint32_t alignment() const { return rowAlignment ? rowAlignment : 1; }
    bool hasValidAlignment() const { return IsValidRowAlignment(rowAlignment); }
    // (width x bits x channels + 7) / 8.
    uint64_t rowBytes(uint64_t width) const { return (width * bitsPerPixel() + 7) / 8; }
    // Row bytes rounded up to the row alignment (meaningful for a valid alignment).
    uint64_t rowStride(uint64_t width) const
    {
        const uint64_t a = alignment();
        return (rowBytes(width) + a - 1) & ~(a - 1);
    }
};

inline bool operator==(const ImageFormat& a, const ImageFormat& b)
{
    return a.colorSpace == b.colorSpace && a.bitsPerChannel == b.bitsPerChannel &&
           a.rowAlignment == b.rowAlignment;
}

struct ImageInfo {
    ImageFormat format;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t xResolution = 0;  // dots per inch, 0 when unknown
    uint32_t yResolution = 0;

    uint64_t pixelCount() const { return uint64_t(width) * height; }
    uint64_t rowStride() const { return format.rowStride(width); }
    // Whole image at the row stride; no wrap for any 32-bit width and height.
    uint64_t imageBytes() const { return rowStride() * height; }
};

// True when an image of this size must be refused (more than MaxImagePixels pixels).
inline bool ExceedsImageLimit(const ImageInfo& info) { return info.pixelCount() > MaxImagePixels; }

const char* CompressionToString(Compression compression);
const char* ColorSpaceToString(ColorSpace cs);
const char* BPCToString(BPC bpc);
const char* BitsPerChannelToString(BitsPerChannel bits);

// Swaps width and height for 90 and 270 degrees.
void RotateDimensions(uint32_t& width, uint32_t& height, Rotation rotation);

// Rows of a band within a byte budget: budget / rowBytes + 1, or defaultRows when either is 0.
uint32_t GetBufferNumScanlines(uint32_t budget, uint32_t rowBytes, uint32_t defaultRows);

} // namespace ZephImgLib
