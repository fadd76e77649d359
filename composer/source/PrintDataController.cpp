// Dispatch from an image's kind to its page-image source.
#include "composer/source/PrintDataController.h"

#include "composer/source/ImageController.h"
#include "composer/source/LumoMobileController.h"
#include "model/common/NativeLog.h"
#include "model/document/CustomImageData.h"
#include "model/document/ImageData.h"
#include "model/document/LumoMImageData.h"
#include "model/document/PrintLayoutInfo.h"

#include <new>

namespace TervanePDLComposer::PageData {

namespace {

bool IsImageKind(int kind)
{
    return kind == ImageData::IMAGEDATA_TYPE_FILE || kind == ImageData::IMAGEDATA_TYPE_BUFFER;
}

unsigned int PageNumberOf(const ImageData& image)
{
    switch (image.GetImageDataType()) {
    case ImageData::IMAGEDATA_TYPE_LUMOM: return static_cast<const LumoMImageData&>(image).GetPageNum();
    case ImageData::IMAGEDATA_TYPE_CUSTOM: return static_cast<const CustomImageData&>(image).GetPageNum();
    default: return image.getPageNumber();
    }
}

uint64_t RowStride(uint64_t width, int gray)
{
    return ((8 * (gray == 1 ? 1 : 3) * width + 31) / 32) * 4;
}

} // namespace

PrintDataController::PrintDataController() = default;
PrintDataController::~PrintDataController() = default;

int PrintDataController::OpenData(const ImageData& image, const PrintOptionSet* options)
{
    m_nKind = image.GetImageDataType();
    m_pSource = nullptr;
    if (IsImageKind(m_nKind)) {
        m_pImageController.reset(new (std::nothrow) PageDataController::ImageController(options));
        if (!m_pImageController)
            return RESULT_NO_SOURCE;
        return m_pImageController->OpenImage(image);
    }
    m_pImageController.reset();
    m_nPage = PageNumberOf(image);
    if (m_nKind == ImageData::IMAGEDATA_TYPE_LUMOM) {
        m_pLumoController.reset(new (std::nothrow)
                                    LumoMobileController(static_cast<const LumoMImageData&>(image).GetHandle(), options));
        m_pSource = m_pLumoController.get();
        return m_pSource ? RESULT_OK : RESULT_NO_SOURCE;
    }
    if (m_nKind == ImageData::IMAGEDATA_TYPE_CUSTOM) {
        m_pSource = static_cast<const CustomImageData&>(image).GetImageDataController();
        if (m_pSource == nullptr) {
            LogError("ERROR - LumoMobileController * pLumoMobileController = new "
                     "LumoMobileController(rLumoImageData.GetHandle()\n");
            return RESULT_NO_SOURCE;
        }
        return RESULT_OK;
    }
    return RESULT_FAILED;
}

int PrintDataController::missingSource(const char* imageLine, int imageResult) const
{
    if (IsImageKind(m_nKind)) {
        LogError(imageLine);
        return imageResult;
    }
    if (m_nKind == ImageData::IMAGEDATA_TYPE_LUMOM) {
        LogError("ERROR - m_pPrintController is not LumoMobileController \n");
        return RESULT_FAILED;
    }
    if (m_nKind == ImageData::IMAGEDATA_TYPE_CUSTOM) {
        LogError("ERROR - IImageDataController * pCustomImageController == NPX_NULL\n");
        return RESULT_NO_SOURCE;
    }
    return RESULT_FAILED;
}

int PrintDataController::InitData(const ImageData& image, int mode, int b, int c, unsigned int sharers)
{
    m_nGray = c == 1 ? 1 : 0;
    if (m_pImageController)
        return m_pImageController->InitData(image, mode, b, c, sharers);
    if (m_pSource == nullptr)
        return missingSource("ERROR - ImageController * pImageController = new ImageController\n", RESULT_NO_SOURCE);
    if (mode != 1)
        return m_pSource->InitData(m_nPage, c);
    const PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout == nullptr)
        return RESULT_FAILED;
    return m_pSource->InitDataToScaledRawData(m_nPage, static_cast<unsigned int>(image.GetRotateValue()),
                                              layout->GetScaleRate(), b, layout->GetScaleRateX(),
                                              layout->GetScaleRateY(), c);
}

int PrintDataController::GetScaledBandRaw24BitData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                                   unsigned int bandHeight, unsigned char* buffer, size_t bufferSize,
                                                   unsigned int& rowsGot)
{
    rowsGot = 0;
    if (m_pImageController)
        return m_pImageController->GetScaledBandRaw24BitData(image, firstRow, rows, bandHeight, buffer, bufferSize,
                                                             rowsGot);
    if (m_pSource == nullptr)
        return missingSource("ERROR - m_pPrintController is not ImageController \n", RESULT_FAILED);
    const PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout == nullptr)
        return RESULT_FAILED;
    const auto& dest = layout->GetSizeDestImage();
    if (dest.width <= 0 || dest.height <= 0)
        return RESULT_FAILED;
    // The interface has no buffer size: the rows must fit before the source writes them.
    if (buffer == nullptr || RowStride(uint64_t(dest.width), m_nGray) * rows > bufferSize)
        return RESULT_FAILED;
    unsigned int got = 0;
    const int result = m_pSource->GetScaledPixels(m_nPage, static_cast<unsigned int>(dest.width),
                                                  static_cast<unsigned int>(dest.height), firstRow, rows, buffer, got);
    rowsGot = got > rows ? rows : got;
    return result;
}

int PrintDataController::ExtractImageToRGBRawData(const ImageData&, unsigned int firstRow, unsigned int rows,
                                                  unsigned char* buffer, size_t bufferSize, unsigned int& rowsGot)
{
    rowsGot = 0;
    if (m_pImageController)
        return m_pImageController->ExtractImageToRGBRawData(firstRow, rows, buffer, bufferSize, rowsGot);
    if (m_pSource == nullptr)
        return missingSource("ERROR - ImageController * pImageController = new ImageController\n", RESULT_NO_SOURCE);
    // The interface has no buffer size: the page's rows must fit before the source writes them.
    unsigned int width = 0, height = 0, bits = 0;
    if (buffer == nullptr || m_pSource->GetImageInfo(m_nPage, width, height, bits) == 0 ||
        RowStride(width, m_nGray) * rows > bufferSize)
        return RESULT_FAILED;
    unsigned int got = 0;
    const int result = m_pSource->GetPixels(m_nPage, 0, firstRow, rows, buffer, got);
    rowsGot = got > rows ? rows : got;
    return result;
}

bool PrintDataController::StartExtractAhead(const ImageData&, unsigned int rows, unsigned char* buffer,
                                            size_t bufferSize)
{
    // Only an opened image file or pixel buffer has an image controller to read ahead.
    return m_pImageController && m_pImageController->StartExtractAhead(rows, buffer, bufferSize);
}

int PrintDataController::FinishExtractAhead(unsigned int& rowsGot)
{
    return m_pImageController->FinishExtractAhead(rowsGot);
}

int PrintDataController::FinishScaledAhead(unsigned int rows, unsigned int& rowsGot)
{
    return m_pImageController->FinishScaledAhead(rows, rowsGot);
}

int PrintDataController::IsJPGFile(const ImageData& image)
{
    if (!IsImageKind(image.GetImageDataType()))
        return 0;
    return PageDataController::ImageController::IsJPGFile(image);
}

void PrintDataController::SetDocumentQuality(const ImageData& image, int quality, unsigned int width,
                                             unsigned int height, int& integerScale, const PrintOptionSet* options)
{
    const int kind = image.GetImageDataType();
    if (kind == ImageData::IMAGEDATA_TYPE_LUMOM) {
        LumoMobileController source(static_cast<const LumoMImageData&>(image).GetHandle(), options);
        source.SetDocumentQuality(quality, width, height, integerScale);
    } else if (kind == ImageData::IMAGEDATA_TYPE_CUSTOM) {
        IImageDataController* source = static_cast<const CustomImageData&>(image).GetImageDataController();
        if (source != nullptr)
            source->SetDocumentQuality(quality, width, height, integerScale);
        else
            LogError("ERROR - IMAGEDATA_TYPE_CUSTOMIMAGE * pLumoMobileController = new "
                     "LumoMobileController(rLumoImageData.GetHandle()\n");
    }
}

} // namespace TervanePDLComposer::PageData
