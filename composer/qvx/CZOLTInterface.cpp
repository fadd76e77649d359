// Colour-engine adapter of the QVX composer.
#include "composer/qvx/CZOLTInterface.h"

#include "colour/ZOLTInterface.h"
#include "colour/ZOLTTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

namespace {

constexpr const char* kLibraryEntries = "s_LibFullPath=\"\", s_LibPrefixName=\"\"";

struct InputLayout {
    int32_t format;
    int32_t bits;
};

InputLayout InputLayoutOf(SAppColorMode mode)
{
    switch (mode) {
    case APP_GRAY8:
        return {ZOLT::GRAY8, 8};
    case APP_RGB24:
        return {ZOLT::RGB24, 24};
    case APP_BGR24:
        return {ZOLT::BGR24, 24};
    case APP_CMYK32:
        return {ZOLT::CMYK32, 32};
    case APP_BGRA32:
        return {ZOLT::BGRA32, 32};
    case APP_RGBA32:
        return {ZOLT::RGBA32, 32};
    case APP_RGBO32:
        return {ZOLT::RGBO32, 32};
    case APP_ARGB32:
        return {ZOLT::ARGB32, 32};
    }
    return {ZOLT::GRAY8, 8};
}

struct OutputLayout {
    int32_t format;
    int32_t bits;
    int32_t planes;
};

OutputLayout OutputLayoutOf(SDeviceColorMode mode)
{
    switch (mode) {
    case DEVICE_BLACK1:
        return {ZOLT::BLACK1, 1, 1};
    case DEVICE_BLACK2:
        return {ZOLT::BLACK2, 2, 1};
    case DEVICE_BLACK4:
        return {ZOLT::BLACK4, 4, 1};
    case DEVICE_KCMY1x4:
        return {ZOLT::KCMY1X4, 1, 4};
    case DEVICE_KCMY2x4:
        return {ZOLT::KCMY2X4, 2, 4};
    case DEVICE_KCMY4x4:
        return {ZOLT::KCMY4X4, 4, 4};
    }
    return {ZOLT::BLACK1, 1, 1};
}

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

} // namespace

CZOLTInterface::~CZOLTInterface()
{
    deinit();
}

const char* CZOLTInterface::AppColorModeName(int mode)
{
    switch (mode) {
    case APP_GRAY8:
        return "Gray8";
    case APP_RGB24:
        return "RGB24";
    case APP_BGR24:
        return "BGR24";
    case APP_CMYK32:
        return "CMYK32";
    case APP_BGRA32:
        return "BGRA32";
    case APP_RGBA32:
        return "RGBA32";
    case APP_RGBO32:
        return "RGBO32";
    case APP_ARGB32:
        return "ARGB32";
    default:
        return "";
    }
}

const char* CZOLTInterface::DeviceColorModeName(int mode)
{
    switch (mode) {
    case DEVICE_BLACK1:
        return "BLACK1";
    case DEVICE_BLACK2:
        return "BLACK2";
    case DEVICE_BLACK4:
        return "BLACK4";
    case DEVICE_KCMY1x4:
        return "KCMY1x4";
    case DEVICE_KCMY2x4:
        return "KCMY2x4";
    case DEVICE_KCMY4x4:
        return "KCMY4x4";
    default:
        return "";
    }
}

bool CZOLTInterface::CanCarryPath(const char* ctsPath)
{
    // A quote would end the quoted value and a comma end the segment, so either would let the
    // path's remainder be read as further keys.
    return ctsPath != nullptr && ctsPath[0] != '\0' && std::strlen(ctsPath) <= kMaxCTSPathLength &&
           std::strpbrk(ctsPath, "\",") == nullptr;
}

void CZOLTInterface::MakeCreationString(const char* ctsPath, char (&buffer)[kCreationStringSize])
{
    if (CanCarryPath(ctsPath)) {
        std::snprintf(buffer, sizeof buffer, "%s,S_CTSFULLNAME=\"%s\"", kLibraryEntries, ctsPath);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s", kLibraryEntries);
    }
}

bool CZOLTInterface::MakeConversionString(int blackOptimisation, SAppColorMode input, SDeviceColorMode output,
                                          int bitsPerPixel, unsigned long sourceHeight,
                                          char (&buffer)[kConversionStringSize])
{
    const unsigned long height = sourceHeight > static_cast<unsigned long>(kInt32Max)
                                     ? static_cast<unsigned long>(kInt32Max)
                                     : sourceHeight;
    const int n = std::snprintf(buffer, sizeof buffer,
                                "N_BLACKOPT=%d,id_InputFormat=%s,id_OutputFormat=%s,id_Resolution=6x6x%d,"
                                "n_SourceHeight=%lu",
                                blackOptimisation, AppColorModeName(input), DeviceColorModeName(output),
                                bitsPerPixel, height);
    return n > 0 && static_cast<size_t>(n) < sizeof buffer;
}

bool CZOLTInterface::init(const char* ctsPath, SAppColorMode input, unsigned long sourceHeight,
                          SDeviceColorMode output, int bitsPerPixel, int blackOptimisation)
{
    if (m_hHandle != nullptr) {
        return false;
    }
    char creation[kCreationStringSize];
    MakeCreationString(ctsPath, creation);
    ZOLT::TZOLTReturnFlag flag{};
    m_hHandle = IPFW_CreateHandle(creation, &flag);
    if (m_hHandle == nullptr) {
        return false;
    }
    m_eInput = input;
    m_eOutput = output;
    m_nSourceHeight = sourceHeight;

    char conversion[kConversionStringSize];
    ZOLT::TZOLTReturnInfo info{};
    if (!MakeConversionString(blackOptimisation, input, output, bitsPerPixel, sourceHeight, conversion) ||
        IPFW_InitializeConversion(m_hHandle, conversion, &info) == 0) {
        deinit();
    }
    return m_hHandle != nullptr;
}

bool CZOLTInterface::process(const SImageBufferDesc& input, SImageBufferDesc& output)
{
    if (m_hHandle == nullptr || input.data == nullptr) {
        return false;
    }
    const InputLayout in = InputLayoutOf(m_eInput);
    const OutputLayout out = OutputLayoutOf(m_eOutput);
    // The records hold 32-bit figures; a band they cannot describe is refused.
    const uint64_t inWidth = input.width, inHeight = input.height;
    const uint64_t outWidth = output.width, outHeight = output.height;
    if (inWidth > uint64_t{kInt32Max} || inHeight > uint64_t{kInt32Max} || outWidth > uint64_t{kInt32Max} ||
        outHeight > uint64_t{kInt32Max}) {
        return false;
    }
    const uint64_t inRowBytes = (uint64_t(in.bits) * inWidth + 31) / 32 * 4;
    const uint64_t inSize = inHeight * inRowBytes;
    const uint64_t outRowBytes = (outWidth + 7) / 8 * uint64_t(out.bits);
    const uint64_t outSize = outHeight * outRowBytes * uint64_t(out.planes);
    if (inSize > uint64_t{kInt32Max} || outSize > uint64_t{kInt32Max} || (input.size != 0 && input.size < inSize)) {
        return false;
    }

    ZOLT::TZOLTImageDataInfo source{};
    source.nType = in.format;
    source.nWidth = static_cast<int32_t>(inWidth);
    source.nHeight = static_cast<int32_t>(inHeight);
    source.nBytesPerRow = static_cast<int32_t>(inRowBytes);
    source.nBufferSize = static_cast<int32_t>(inSize);
    source.pData = input.data;

    ZOLT::TZOLTImageDataInfo device{};
    device.nType = out.format;
    device.nWidth = static_cast<int32_t>(outWidth);
    device.nHeight = static_cast<int32_t>(outHeight);
    device.nBytesPerRow = static_cast<int32_t>(outRowBytes);
    device.nBufferSize = static_cast<int32_t>(outSize);
    device.pData = nullptr;

    // 0 also means a band that stays white; only a missing buffer is a failure.
    (void)IPFW_Process(m_hHandle, ZOLT::kZOLTProcessBand, &source, &device);
    if (device.pData == nullptr) {
        return false;
    }
    output.data = device.pData;
    output.size = static_cast<unsigned long>(device.nBufferSize);
    return true;
}

long CZOLTInterface::bandRow() const
{
    return ZOLT::GetBandRow(m_hHandle);
}

void CZOLTInterface::setBandRow(long row)
{
    ZOLT::SetBandRow(m_hHandle, static_cast<int32_t>(row));
}

void CZOLTInterface::skipBand(unsigned long rows)
{
    const auto n = static_cast<int32_t>(std::min<unsigned long>(rows, static_cast<unsigned long>(kInt32Max)));
    ZOLT::SetBandRow(m_hHandle, ZOLT::BandRowAfter(m_hHandle, ZOLT::GetBandRow(m_hHandle), n));
}

int CZOLTInterface::deinit()
{
    if (m_hHandle == nullptr) {
        return 1;
    }
    if (IPFW_ReleaseHandle(m_hHandle) <= 0) {
        return 0;
    }
    m_hHandle = nullptr;
    m_eInput = APP_GRAY8;
    m_eOutput = DEVICE_BLACK1;
    m_nSourceHeight = 0;
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
