// The one entry point from an image on a page to its page-image source: image files and
// pixel buffers go to ImageController, viewer-engine pages to LumoMobileController, custom
// images to their own controller. Results: 0 success, 1 unreadable or unsupported
// content, 2 out of memory or missing source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer {
class IImageDataController;
class LumoMobileController;
namespace PageDataController {
class ImageController;
}
namespace PrintOptionAttribute {
class PrintOptionSet;
}
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PageData {

class ImageData;

class PrintDataController {
public:
    using PrintOptionSet = PrintOptionAttribute::PrintOptionSet;

    // RESULT_DATA_ENDED: the image's data could not be read to its last row.
    enum Result { RESULT_OK = 0, RESULT_FAILED = 1, RESULT_NO_SOURCE = 2, RESULT_DATA_ENDED = 3 };

    PrintDataController();
    ~PrintDataController();
    PrintDataController(const PrintDataController&) = delete;
    PrintDataController& operator=(const PrintDataController&) = delete;

    // Picks the page source by the image's kind; the calls below go to it, for the same image.
    int OpenData(const ImageData& image, const PrintOptionSet* options);
    // mode 1: scaled and turned rows (b RGB order, c gray); any other mode: raw rows (c gray).
    // sharers: the sources open at the same time, which split the image memory evenly.
    int InitData(const ImageData& image, int mode, int b, int c, unsigned int sharers = 1);
    // The drawn rows [firstRow, firstRow + rows) into buffer, each at the 4-byte stride of the
    // drawn width; rowsGot tells how many came. A buffer too small for them fails with 1.
    int GetScaledBandRaw24BitData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                  unsigned int bandHeight, unsigned char* buffer, size_t bufferSize,
                                  unsigned int& rowsGot);
    // The unscaled rows [firstRow, firstRow + rows) into buffer, each at the 4-byte stride of
    // the row width the source delivers; a buffer too small for them fails with 1.
    int ExtractImageToRGBRawData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                 unsigned char* buffer, size_t bufferSize, unsigned int& rowsGot);
    // Starts the next ExtractImageToRGBRawData of a file or buffer image on the image's producer
    // thread, which fills the buffer meanwhile; false when nothing was started (the call is then
    // made as usual). FinishExtractAhead answers as that call would have.
    bool StartExtractAhead(const ImageData& image, unsigned int rows, unsigned char* buffer, size_t bufferSize);
    int FinishExtractAhead(unsigned int& rowsGot);
    // The same for the next GetScaledBandRaw24BitData of rows rows.
    bool StartScaledAhead(const ImageData& image, unsigned int rows, unsigned char* buffer, size_t bufferSize)
    {
        return StartExtractAhead(image, rows, buffer, bufferSize);
    }
    int FinishScaledAhead(unsigned int rows, unsigned int& rowsGot);
    int IsJPGFile(const ImageData& image);

    static void SetDocumentQuality(const ImageData& image, int quality, unsigned int width, unsigned int height,
                                   int& integerScale, const PrintOptionSet* options);

private:
    // The answer of a row call when OpenData made no source: imageResult with imageLine for
    // an image file or pixel buffer, the viewer-engine and custom answers for those kinds,
    // 1 for any other kind or before OpenData.
    int missingSource(const char* imageLine, int imageResult) const;

    int32_t m_nKind = 0;
    int m_nGray = 0;  // rows asked for by InitData: 1 gray, 0 24-bit
    unsigned int m_nPage = 0;  // the image's page in the viewer-engine or custom source
    // The source OpenData picked: the image controller, or a viewer-engine or custom source.
    std::unique_ptr<PageDataController::ImageController> m_pImageController;
    std::unique_ptr<LumoMobileController> m_pLumoController;
    IImageDataController* m_pSource = nullptr;  // the viewer-engine controller above or the image data's own
};

} // namespace TervanePDLComposer::PageData
