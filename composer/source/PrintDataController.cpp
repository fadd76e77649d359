// Dispatch from an image's kind to its page-image source.
#include "composer/source/PrintDataController.h"

#include "composer/source/ImageController.h"
#include "composer/source/LumoMobileController.h"
#include "model/document/CustomImageData.h"
#include "model/document/ImageData.h"
#include "model/document/LumoMImageData.h"
#include "model/document/PrintLayoutInfo.h"
#include "platform/log/AndroidLog.h"

#include <new>

namespace TervanePDLComposer::PageData {

namespace {

constexpr const char* kTag = "PDLComposer_native";

void LogError(const char* text)
{
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text);
}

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
    if (IsImageKind(m_nKind)) {
        m_pImageController.reset(new (std::nothrow) PageDataController::ImageController(options));
        if (!m_pImageController)
            return RESULT_NO_SOURCE;
        return m_pImageController->OpenImage(image);
    }
    if (m_nKind == ImageData::IMAGEDATA_TYPE_LUMOM) {
        m_pLumoController.reset(new (std::nothrow)
                                    LumoMobileController(static_cast<const LumoMImageData&>(image).GetHandle(), options));
        return m_pLumoController ? RESULT_OK : RESULT_NO_SOURCE;
    }
    if (m_nKind == ImageData::IMAGEDATA_TYPE_CUSTOM) {
        m_pCustomController = static_cast<const CustomImageData&>(image).GetImageDataController();
        if (m_pCustomController == nullptr) {
            LogError("ERROR - LumoMobileController * pLumoMobileController = new "
                     "LumoMobileController(rLumoImageData.GetHandle()\n");
            return RESULT_NO_SOURCE;
        }
        return RESULT_OK;
    }
    return RESULT_FAILED;
}

IImageDataController* PrintDataController::pageSource(const ImageData& image) const
{
    if (image.GetImageDataType() == ImageData::IMAGEDATA_TYPE_LUMOM) {
        if (!m_pLumoController)
            LogError("ERROR - m_pPrintController is not LumoMobileController \n");
        return m_pLumoController.get();
    }
    if (m_pCustomController == nullptr)
        LogError("ERROR - IImageDataController * pCustomImageController == NPX_NULL\n");
    return m_pCustomController;
}

int PrintDataController::InitData(const ImageData& image, int mode, int b, int c)
{
    const int kind = image.GetImageDataType();
    m_nGray = c == 1 ? 1 : 0;
    if (IsImageKind(kind)) {
        if (!m_pImageController) {
            LogError("ERROR - ImageController * pImageController = new ImageController\n");
            return RESULT_NO_SOURCE;
        }
        return m_pImageController->InitData(image, mode, b, c);
    }
    if (kind != ImageData::IMAGEDATA_TYPE_LUMOM && kind != ImageData::IMAGEDATA_TYPE_CUSTOM)
        return RESULT_FAILED;
    IImageDataController* source = pageSource(image);
    if (source == nullptr)
        return kind == ImageData::IMAGEDATA_TYPE_LUMOM ? RESULT_FAILED : RESULT_NO_SOURCE;
    if (mode != 1)
        return source->InitData(PageNumberOf(image), c);
    const PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout == nullptr)
        return RESULT_FAILED;
    return source->InitDataToScaledRawData(PageNumberOf(image), static_cast<unsigned int>(image.GetRotateValue()),
                                           layout->GetScaleRate(), b, layout->GetScaleRateX(),
                                           layout->GetScaleRateY(), c);
}

int PrintDataController::GetScaledBandRaw24BitData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                                   unsigned int bandHeight, unsigned char* buffer, size_t bufferSize,
                                                   unsigned int& rowsGot)
{
    rowsGot = 0;
    const int kind = image.GetImageDataType();
    if (IsImageKind(kind)) {
        if (!m_pImageController) {
            LogError("ERROR - m_pPrintController is not ImageController \n");
            return RESULT_FAILED;
        }
        return m_pImageController->GetScaledBandRaw24BitData(image, firstRow, rows, bandHeight, buffer, bufferSize,
                                                             rowsGot);
    }
    if (kind != ImageData::IMAGEDATA_TYPE_LUMOM && kind != ImageData::IMAGEDATA_TYPE_CUSTOM)
        return RESULT_FAILED;
    IImageDataController* source = pageSource(image);
    if (source == nullptr)
        return kind == ImageData::IMAGEDATA_TYPE_LUMOM ? RESULT_FAILED : RESULT_NO_SOURCE;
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
    const int result = source->GetScaledPixels(PageNumberOf(image), static_cast<unsigned int>(dest.width),
                                               static_cast<unsigned int>(dest.height), firstRow, rows, buffer, got);
    rowsGot = got > rows ? rows : got;
    return result;
}

int PrintDataController::ExtractImageToRGBRawData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                                  unsigned char* buffer, size_t bufferSize, unsigned int& rowsGot)
{
    rowsGot = 0;
    const int kind = image.GetImageDataType();
    if (IsImageKind(kind)) {
        if (!m_pImageController) {
            LogError("ERROR - ImageController * pImageController = new ImageController\n");
            return RESULT_NO_SOURCE;
        }
        return m_pImageController->ExtractImageToRGBRawData(firstRow, rows, buffer, bufferSize, rowsGot);
    }
    if (kind != ImageData::IMAGEDATA_TYPE_LUMOM && kind != ImageData::IMAGEDATA_TYPE_CUSTOM)
        return RESULT_FAILED;
    IImageDataController* source = pageSource(image);
    if (source == nullptr)
        return kind == ImageData::IMAGEDATA_TYPE_LUMOM ? RESULT_FAILED : RESULT_NO_SOURCE;
    // The interface has no buffer size: the page's rows must fit before the source writes them.
    unsigned int width = 0, height = 0, bits = 0;
    if (buffer == nullptr || source->GetImageInfo(PageNumberOf(image), width, height, bits) == 0 ||
        RowStride(width, m_nGray) * rows > bufferSize)
        return RESULT_FAILED;
    unsigned int got = 0;
    const int result = source->GetPixels(PageNumberOf(image), 0, firstRow, rows, buffer, got);
    rowsGot = got > rows ? rows : got;
    return result;
}

bool PrintDataController::StartExtractAhead(const ImageData& image, unsigned int rows, unsigned char* buffer,
                                            size_t bufferSize)
{
    return IsImageKind(image.GetImageDataType()) && m_pImageController &&
           m_pImageController->StartExtractAhead(rows, buffer, bufferSize);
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
