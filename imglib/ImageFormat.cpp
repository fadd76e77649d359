// Colour-space vocabulary, text helpers and row-band sizing.
#include "imglib/ImageFormat.h"

#include <utility>

namespace ZephImgLib {

const char* CompressionToString(Compression compression)
{
    switch (compression) {
    case CompressionNone: return "None";
    case CompressionNotSupported: return "Not supported";
    case CompressionFAXG3: return "FAXG3";
    case CompressionFAXG4: return "FAXG4";
    case CompressionJPEG: return "JPEG";
    case CompressionLZW: return "LZW";
    case CompressionPackbits: return "Packbits";
    case CompressionSGILog: return "SGILog";
    case CompressionSGILog24: return "SGILog24";
    case CompressionAdobeDeflate: return "AdobeDeflate";
    }
    return "Undefined";
}

const char* ColorSpaceToString(ColorSpace cs)
{
    switch (cs) {
    case ColorSpaceUnknown: return "ColorSpaceUnknown";
    case ColorSpaceIndexed: return "ColorSpaceIndexed";
    case ColorSpaceGray: return "ColorSpaceGray";
    case ColorSpaceGrayAlpha: return "ColorSpaceGrayAlpha";
    case ColorSpaceRGB: return "ColorSpaceRGB";
    case ColorSpaceBGR: return "ColorSpaceBGR";
    case ColorSpaceRGBA: return "ColorSpaceRGBA";
    case ColorSpaceBGRA: return "ColorSpaceBGRA";
    case ColorSpaceBW: return "ColorSpaceBW";
    }
    return "Undefined";
}

const char* BPCToString(BPC bpc)
{
    switch (bpc) {
    case BPC1: return "BPC1";
    case BPC2: return "BPC2";
    case BPC0: break;
    }
    return "Undefined Or BPC0";
}

const char* BitsPerChannelToString(BitsPerChannel bits)
{
    switch (bits) {
    case bitsPerChannel1: return "bitsPerChannel1";
    case bitsPerChannel8: return "bitsPerChannel8";
    case bitsPerChannel16: return "bitsPerChannel16";
    }
    return "Undefined";
}

void RotateDimensions(uint32_t& width, uint32_t& height, Rotation rotation)
{
    if (rotation == Rotation90 || rotation == Rotation270)
        std::swap(width, height);
}

uint32_t GetBufferNumScanlines(uint32_t budget, uint32_t rowBytes, uint32_t defaultRows)
{
    if (budget == 0 || rowBytes == 0)
        return defaultRows;
    return budget / rowBytes + 1;
}

} // namespace ZephImgLib
