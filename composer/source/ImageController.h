// Page-image source of image files and pixel buffers: the image library reader crops,
// scales, turns and converts the image into the rows a composer asks for.
#pragma once

#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/SharedPtr.h"
#include "imglib/reader/ImageReader.h"
#include "imglib/transform/Scaler.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer {
namespace PageData {
class ImageData;
}
namespace PrintOptionAttribute {
class PrintOptionSet;
}
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PageDataController {

class RowProducer;

class ImageController {
public:
    using ImageData = PageData::ImageData;
    using PrintOptionSet = PrintOptionAttribute::PrintOptionSet;

    // Results of the row operations; RESULT_DATA_ENDED when the image's data could not be read
    // to its last row.
    enum Result { RESULT_OK = 0, RESULT_FAILED = 1, RESULT_NO_MEMORY = 2, RESULT_DATA_ENDED = 3 };

    explicit ImageController(const PrintOptionSet* options);
    ~ImageController();
    ImageController(const ImageController&) = delete;
    ImageController& operator=(const ImageController&) = delete;

    // Opens the image's reader; 0, or 1 for a file that cannot be opened or read.
    int OpenImage(const ImageData& image);
    // mode 1: scaled and turned rows for the frame buffer (c 1 gray, else RGB when b is 1,
    // BGR otherwise); any other mode: raw rows for the PCL XL composer (c 1 gray, else RGB).
    // sharers: the sources open at the same time, which split the image memory evenly.
    int InitData(const ImageData& image, int mode, int b, int c, unsigned int sharers = 1);
    // The next rows of the scaled image into buffer (bufferSize bytes); rowsGot tells how
    // many came. A source that ends early or a buffer too small for the rows fails with 1.
    int GetScaledBandRaw24BitData(const ImageData& image, unsigned int firstRow, unsigned int rows,
                                  unsigned int bandHeight, unsigned char* buffer, size_t bufferSize,
                                  unsigned int& rowsGot);
    // The next raw rows into buffer (bufferSize bytes); rowsGot tells how many came. A
    // buffer too small for the rows fails with 1.
    int ExtractImageToRGBRawData(unsigned int firstRow, unsigned int rows, unsigned char* buffer,
                                 size_t bufferSize, unsigned int& rowsGot);
    // Starts the next ExtractImageToRGBRawData on the producer thread, which fills the buffer
    // while the caller does other work; false (nothing started) without a producer or when the
    // call would fail at once. FinishExtractAhead answers as that call would have.
    bool StartExtractAhead(unsigned int rows, unsigned char* buffer, size_t bufferSize);
    int FinishExtractAhead(unsigned int& rowsGot);
    // The same for GetScaledBandRaw24BitData: the rows asked, its answer.
    int FinishScaledAhead(unsigned int rows, unsigned int& rowsGot);
    void CloseImage();

    // Stand-alone probes on a reader of their own.
    static int IsJPGFile(const ImageData& image);
    // 1 with the decoded size and 8 x channels bits per pixel, 0 when the image cannot be read.
    static int GetImageInfo(const ImageData& image, unsigned int& width, unsigned int& height,
                            unsigned int& bitsPerPixel);
    static uint16_t getNumberOfPages(const ImageData& image);

    // A reader on the image's file or pixel buffer, before init; empty for other kinds or a
    // file that cannot be opened.
    static ZephImgLib::SharedPtr<ZephImgLib::ImageReader> CreateReader(const ImageData& image);
    // Lets FileImageData answer its size and page count through the probes above.
    static void InstallFileImageProbe();
    // The adaptive scaler when the ColorScaleMode option is 1, else the bilinear one.
    static ZephImgLib::SharedPtr<ZephImgLib::Scaler> ChooseScaler(const PrintOptionSet* options);
    // The scratch file of a reader, in the job's temporary folder, or none without one; kind
    // follows the prefix in the file's name.
    static ZephImgLib::SharedPtr<ZephImgLib::IOStream> CreateScratchFile(const PrintOptionSet* options,
                                                                         uint32_t& counter, bool& failed,
                                                                         const char* kind = "");

private:
    int initDataToGetScaled24BitData(const ImageData& image, int b, int c);
    int initDataToGetRAWRGB24Data(const ImageData& image, int c);
    int applyScratchPolicy(uint32_t& counter);
    int startRows(const char* failure, const char* cannotRead, const char* wholeImage);
    // The next rows from the producer thread, or from the reader when there is none.
    ZephImgLib::Status readRows(unsigned char* buffer, unsigned int rows, uint32_t& done);

    ZephImgLib::SharedPtr<ZephImgLib::ImageReader> m_pReader;
    bool m_fLibraryStarted = false;
    const PrintOptionSet* m_pOptions;
    uint64_t m_nRowStride = 0;
    unsigned int m_nSharers = 1;
    std::unique_ptr<RowProducer> m_pProducer;
};

} // namespace TervanePDLComposer::PageDataController
