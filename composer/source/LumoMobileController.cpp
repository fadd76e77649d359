// Page-image source of document-viewer engine pages.
#include "composer/source/LumoMobileController.h"

#include "composer/source/ImageController.h"
#include "composer/source/ScaleRate.h"
#include "model/common/NativeLog.h"
#include "platform/viewer/LumoViewerEngine.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/RawDecoder.h"
#include "imglib/reader/ImageReader.h"
#include "model/job/ImageMemoryBudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace TervanePDLComposer {

using namespace ZephImgLib;
using Viewer::LUMO_ERR_OK;
using Viewer::LUMO_ZOOM;

namespace {

uint32_t TruncU32(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Starts the image library for one conversion and stops it again.
class LibrarySession {
public:
    LibrarySession() : m_fStarted(ZephImgLib::Init(std::string(), false)) {}
    ~LibrarySession()
    {
        if (m_fStarted)
            ZephImgLib::Deinit();
    }
    bool started() const { return m_fStarted; }

private:
    bool m_fStarted;
};

} // namespace

LumoMobileController::LumoMobileController(void* handle, const PrintOptionAttribute::PrintOptionSet* options)
    : m_pHandle(handle), m_pOptions(options)
{
}

void LumoMobileController::SetDocumentQuality(int quality, unsigned int width, unsigned int height,
                                              int& integerScale)
{
    int error = LUMO_ERR_OK;
    _SetPortrait(m_pHandle, 1, &error);
    int dpi = 600;
    if (quality != 1) {
        dpi = 300;
        width /= 2;
        height /= 2;
    }
    error = LUMO_ERR_OK;
    _SetDisplayDPI(m_pHandle, dpi, &error);
    if (error != LUMO_ERR_OK)
        LogError("_SetDisplayDPI is not _ERR_OK in SetDocumentQuality\n");

    unsigned int shorter = 0, longer = 0;
    getFrequentlySizeInfo(shorter, longer);
    if (shorter == 0 || longer == 0) {
        // No page size to fit: the base resolution stays.
        LogError("ERROR SetDocumentQuality : no page size\n");
    } else {
        const double s = PageDataController::getScaleRate(width, height, shorter, longer);
        const int fitted = std::max(1, static_cast<int>(std::trunc(dpi * s)));
        error = LUMO_ERR_OK;
        _SetDisplayDPI(m_pHandle, fitted, &error);
    }
    integerScale = 1;
    int w = 0, h = 0;
    error = LUMO_ERR_OK;
    _PageImageSize(m_pHandle, 1, LUMO_ZOOM, &w, &h, &error);
}

void LumoMobileController::getFrequentlySizeInfo(unsigned int& shorter, unsigned int& longer)
{
    int count = _PageTotalCount(m_pHandle);
    if (count < 1)
        count = _PageCount(m_pHandle);
    if (count < 1)
        count = 1;
    struct Seen {
        unsigned int a, b, n;
    };
    std::vector<Seen> seen;
    for (int page = 1; page <= count; ++page) {
        int w = 0, h = 0, error = LUMO_ERR_OK;
        _PageImageSize(m_pHandle, page, LUMO_ZOOM, &w, &h, &error);
        if (error != LUMO_ERR_OK || w < 0 || h < 0)
            continue;
        const unsigned int a = static_cast<unsigned int>(std::min(w, h));
        const unsigned int b = static_cast<unsigned int>(std::max(w, h));
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.a == a && s.b == b; });
        if (it != seen.end())
            ++it->n;
        else
            seen.push_back(Seen{a, b, 1});
    }
    shorter = longer = 0;
    unsigned int best = 0;
    for (const Seen& s : seen) {
        if (s.n > best) {
            best = s.n;
            shorter = s.a;
            longer = s.b;
        }
    }
}

int LumoMobileController::InitData(unsigned int, int gray)
{
    int error = LUMO_ERR_OK;
    _SetColorType(m_pHandle, gray == 1 ? Viewer::LUMO_COLOR_GRAY8 : Viewer::LUMO_COLOR_RGB24, &error);
    if (error != LUMO_ERR_OK) {
        LogError("ERROR _SetColorType ======== Lumo\n");
        return 1;
    }
    m_fGray = gray == 1 ? 1 : 0;
    m_nBitsPerPixel = gray == 1 ? 8 : 24;
    return 0;
}

int LumoMobileController::GetPixels(unsigned int page, unsigned int column, unsigned int firstRow, unsigned int rows,
                                    unsigned char* buffer, unsigned int& rowsGot)
{
    unsigned int width = 0, height = 0, bits = 0;
    if (GetImageInfo(page, width, height, bits) == 0) {
        LogError("ERROR GetImageInfo in GetPixels\n");
        return 1;
    }
    // Rows past the page's end are not asked for.
    rowsGot = firstRow >= height ? 0 : std::min(rows, height - firstRow);
    if (rowsGot == 0 || column >= width)
        return 0;
    int error = LUMO_ERR_OK;
    _Create_PageImage2(m_pHandle, static_cast<int>(page), LUMO_ZOOM, static_cast<int>(column),
                       static_cast<int>(firstRow), static_cast<int>(width - column), static_cast<int>(rowsGot),
                       static_cast<int>(rowBytes(width - column)), buffer, &error);
    if (error != LUMO_ERR_OK) {
        LogError("ERROR _Create_PageImage\n");
        rowsGot = 0;
        return 1;
    }
    return 0;
}

int LumoMobileController::InitDataToScaledRawData(unsigned int page, unsigned int rotation, double scale, int rgbOrder,
                                                  double scaleX, double scaleY, int gray)
{
    m_nRotation = rotation;
    m_dScaleRate = scale;
    m_dScaleRateX = scaleX;
    m_dScaleRateY = scaleY;
    int error = LUMO_ERR_OK;
    if (gray == 1) {
        _SetColorType(m_pHandle, Viewer::LUMO_COLOR_GRAY8, &error);
        m_fGray = 1;
        m_nBitsPerPixel = 8;
    } else {
        _SetColorType(m_pHandle, rgbOrder == 1 ? Viewer::LUMO_COLOR_RGB24 : Viewer::LUMO_COLOR_BGR24, &error);
        m_fGray = 0;
        m_fRGBOrder = rgbOrder == 1 ? 1 : 0;
        m_nBitsPerPixel = 24;
    }
    if (error != LUMO_ERR_OK) {
        LogError("ERROR _SetColorType ======== Lumo\n");
        return 1;
    }
    unsigned int bits = 0;
    if (GetImageInfo(page, m_nPageWidth, m_nPageHeight, bits) == 0) {
        LogError("ERROR GetImageInfo in GetPixels\n");
        return 1;
    }
    return 0;
}

bool LumoMobileController::getOriginalSize(uint32_t first, uint32_t rows, Window& window) const
{
    const double s = m_dScaleRate;
    const bool turned = m_nRotation == 90 || m_nRotation == 270;
    const uint32_t limit = turned ? m_nPageWidth : m_nPageHeight;
    const uint64_t end = uint64_t(first) + rows;
    const uint32_t top = (s > 0.0 && first != 0) ? TruncU32(first / s - 1.0) : 0;
    uint32_t bottom = (s > 0.0 && end != 0) ? TruncU32(double(end) / s + 1.0) : 0;
    bottom = std::min(bottom, limit);
    if (top >= bottom)
        return false;
    const uint32_t extent = bottom - top;
    // Destination rows run from the top edge at 0, the bottom at 180, the left at 90 and
    // the right at 270: the window comes from that edge.
    switch (m_nRotation) {
    case 90: window = Window{top, 0, extent, m_nPageHeight, 0}; break;
    case 180: window = Window{0, limit - bottom, m_nPageWidth, extent, 0}; break;
    case 270: window = Window{limit - bottom, 0, extent, m_nPageHeight, 0}; break;
    default: window = Window{0, top, m_nPageWidth, extent, 0}; break;
    }
    window.destOffset = TruncU32(top * s);
    return window.width != 0 && window.height != 0;
}

int LumoMobileController::GetScaledPixels(unsigned int page, unsigned int drawnWidth, unsigned int drawnHeight,
                                          unsigned int firstRow, unsigned int rows, unsigned char* buffer,
                                          unsigned int& rowsGot)
{
    rowsGot = 0;
    if (buffer == nullptr)
        return 1;
    // Rows below the drawn image are not asked for.
    rows = firstRow >= drawnHeight ? 0 : std::min(rows, drawnHeight - firstRow);
    if (rows == 0)
        return 0;
    if (m_nPageWidth == 0 || m_nPageHeight == 0) {
        unsigned int bits = 0;
        if (GetImageInfo(page, m_nPageWidth, m_nPageHeight, bits) == 0)
            return 1;
    }
    int error = LUMO_ERR_OK;
    if (m_dScaleRate == 1.0 && m_dScaleRateX == 1.0 && m_dScaleRateY == 1.0 && m_nRotation == 0) {
        // Scale 1: the engine renders straight into the caller's rows, within the page.
        const unsigned int n = firstRow >= m_nPageHeight ? 0 : std::min(rows, m_nPageHeight - firstRow);
        const unsigned int w = std::min(drawnWidth, m_nPageWidth);
        if (n == 0 || w == 0)
            return 0;
        _Create_PageImage2(m_pHandle, static_cast<int>(page), LUMO_ZOOM, 0, static_cast<int>(firstRow),
                           static_cast<int>(w), static_cast<int>(n), static_cast<int>(rowBytes(drawnWidth)), buffer,
                           &error);
        if (error != LUMO_ERR_OK) {
            LogError("ERROR _Create_PageImage2\n");
            return 1;
        }
        rowsGot = n;
        return 0;
    }
    if (!(m_dScaleRateY > 0.0))
        return 1;
    const double ratio = m_dScaleRateX / m_dScaleRateY;
    const uint32_t first = TruncU32(firstRow * ratio);
    const uint32_t count = TruncU32(rows * ratio);
    Window window{};
    if (count == 0 || !getOriginalSize(first, count, window))
        return 0;
    const uint64_t stride = rowBytes(window.width);
    const uint64_t bytes = stride * window.height;
    if (bytes > MaxBufferBytes)
        return 1;
    std::vector<unsigned char> rendered;
    try {
        rendered.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    _Create_PageImage2(m_pHandle, static_cast<int>(page), LUMO_ZOOM, static_cast<int>(window.x),
                       static_cast<int>(window.y), static_cast<int>(window.width), static_cast<int>(window.height),
                       static_cast<int>(stride), rendered.data(), &error);
    if (error != LUMO_ERR_OK) {
        LogError("ERROR _Create_PageImage2\n");
        return 1;
    }
    return getScaledRotatedRaw24BitData(rendered.data(), window, first, std::min(count, rows), drawnWidth, buffer,
                                        rowsGot);
}

int LumoMobileController::getScaledRotatedRaw24BitData(const unsigned char* rendered, const Window& window,
                                                        uint32_t first, uint32_t rows, uint32_t drawnWidth,
                                                        unsigned char* buffer, unsigned int& rowsGot)
{
    LibrarySession library;
    if (!library.started())
        return 1;
    const ColorSpace space = m_fGray ? ColorSpaceGray : (m_fRGBOrder ? ColorSpaceRGB : ColorSpaceBGR);
    const ImageFormat format(space, 8, 4);
    ImageInfo info;
    info.format = format;
    info.width = window.width;
    info.height = window.height;
    SharedPtr<IOStream> input{
        SharedPtr<MemoryIOStream>(new MemoryIOStream(rendered, info.imageBytes(), true))};
    SharedPtr<ImageDecoder> decoder{SharedPtr<RawDecoder>(new RawDecoder(input, info))};
    ImageReader reader(decoder);
    if (reader.init() != StatusOk)
        return 1;
    if (reader.isInterleaved())
        reader.setInterleavedTmpStream(SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true))));
    const bool turned = m_nRotation == 90 || m_nRotation == 270;
    const uint32_t outWidth = TruncU32((turned ? window.height : window.width) * m_dScaleRate);
    // The window's scaled rows start at destOffset; a window whose scaled height falls a
    // row short of the rows asked for is stretched to them.
    const uint32_t skip = first > window.destOffset ? first - window.destOffset : 0;
    const uint32_t outHeight =
        std::max<uint32_t>(TruncU32((turned ? window.width : window.height) * m_dScaleRate), skip + rows);
    if (outWidth == 0 || outHeight == 0)
        return 1;
    if (reader.setDestImageFormat(format) != StatusOk ||
        reader.setImageTransformationPolicy(ImageReader::RereadInput, SharedPtr<IOStream>()) != StatusOk ||
        reader.setRotation(m_nRotation) != StatusOk || reader.setScale(outWidth, outHeight) != StatusOk ||
        reader.setScaler(PageDataController::ImageController::ChooseScaler(m_pOptions)) != StatusOk ||
        reader.setDecoderBufferMaxSize(GetAvailableImageMemory() / 2) != StatusOk ||
        reader.setWorkingBudget(GetReaderImageMemory()) != StatusOk)
        return 1;
    if (skip >= outHeight)
        return 0;
    const uint32_t keep = std::min(rows, outHeight - skip);
    if (!reader.canReadScanlines()) {
        LogError("Can not read Scanline or Whole image\n");
        return 1;
    }
    if (reader.startReadScanlines() != StatusOk)
        return 1;
    const uint64_t outStride = format.rowStride(outWidth);
    const uint64_t destStride = format.rowStride(drawnWidth);
    const uint64_t copyBytes = format.rowBytes(std::min(outWidth, drawnWidth));
    std::vector<unsigned char> rowsBuffer;
    try {
        rowsBuffer.resize(size_t(outStride * keep));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (uint32_t left = skip; left > 0;) {
        uint32_t done = 0;
        const uint32_t part = std::min(left, keep);
        if (reader.readScanlines(rowsBuffer.data(), part, done) != StatusOk || done != part)
            return 1;
        left -= part;
    }
    uint32_t done = 0;
    if (reader.readScanlines(rowsBuffer.data(), keep, done) != StatusOk)
        return 1;
    for (uint32_t r = 0; r < done; ++r)
        std::memcpy(buffer + r * destStride, rowsBuffer.data() + r * outStride, size_t(copyBytes));
    rowsGot = done;
    reader.finish();
    return 0;
}

int LumoMobileController::GetImageInfo(unsigned int page, unsigned int& width, unsigned int& height,
                                       unsigned int& bitsPerPixel)
{
    int w = 0, h = 0, error = LUMO_ERR_OK;
    _PageImageSize(m_pHandle, static_cast<int>(page), LUMO_ZOOM, &w, &h, &error);
    if (error != LUMO_ERR_OK || w < 0 || h < 0) {
        LogError("ERROR _PageImageSize\n");
        return 0;
    }
    width = static_cast<unsigned int>(w);
    height = static_cast<unsigned int>(h);
    bitsPerPixel = 24;
    return 1;
}

} // namespace TervanePDLComposer
