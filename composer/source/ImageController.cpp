// Page-image source of image files and pixel buffers over the image library reader.
#include "composer/source/ImageController.h"

#include "composer/source/RowProducer.h"

#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/RawDecoder.h"
#include "imglib/TmpFileIOStream.h"
#include "imglib/transform/AdaptiveScaler.h"
#include "imglib/transform/BilinearScaler.h"
#include "model/common/NativeLog.h"
#include "model/document/BufferImageData.h"
#include "model/document/FileImageData.h"
#include "model/job/ImageMemoryBudget.h"
#include "model/option/ColorScaleMode.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/TempFolder.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace TervanePDLComposer::PageDataController {

using PageData::BufferImageData;
using PageData::FileImageData;
using PrintOptionAttribute::IPrintOptionAttribute;
using namespace ZephImgLib;

namespace {

// Shares of the job's image memory: the decoder has half, the reader's bands and scratch
// strips an eighth, the rows read ahead by the producer thread an eighth, and the bands in
// flight on the band workers the last quarter. Sources open at the same time split the
// first three evenly.
uint32_t Split(uint32_t bytes, unsigned int sharers)
{
    return sharers <= 1 ? bytes : std::max<uint32_t>(bytes / sharers, 1);
}
uint32_t DecoderBudget(unsigned int sharers) { return Split(GetAvailableImageMemory() / 2, sharers); }
uint32_t ReaderBudget(unsigned int sharers) { return Split(GetReaderImageMemory(), sharers); }
uint64_t ReadAheadBudget(unsigned int sharers) { return Split(GetAvailableImageMemory() / 8, sharers); }

// Process-wide scratch-file counters of the scaled-row and the raw-row preparations.
std::mutex g_counterMutex;
uint32_t g_nScaledScratchCounter = 0;
uint32_t g_nRawScratchCounter = 0;
uint32_t g_nCoefficientScratchCounter = 0;

// A reader on the image's file or pixel buffer; empty for other kinds or a missing file.
SharedPtr<ImageReader> MakeReader(const PageData::ImageData& image)
{
    if (image.GetImageDataType() == PageData::ImageData::IMAGEDATA_TYPE_FILE) {
        const auto& file = static_cast<const FileImageData&>(image);
        auto* stream = new FileIOStream(std::string(file.GetFileFullPath().GetString()), FileIOStream::ModeRead, true);
        SharedPtr<IOStream> input{SharedPtr<FileIOStream>(stream)};
        if (!stream->isOpen())
            return SharedPtr<ImageReader>();
        return SharedPtr<ImageReader>(new ImageReader(input));
    }
    if (image.GetImageDataType() == PageData::ImageData::IMAGEDATA_TYPE_BUFFER) {
        const auto& buffer = static_cast<const BufferImageData&>(image);
        if (buffer.GetPixels() == nullptr)
            return SharedPtr<ImageReader>();
        ImageInfo info;
        info.format = ImageFormat(static_cast<ColorSpace>(buffer.GetColorSpace()), 8, 4);
        info.width = buffer.GetWidth();
        info.height = buffer.GetHeight();
        SharedPtr<IOStream> input{SharedPtr<MemoryIOStream>(
            new MemoryIOStream(buffer.GetPixels(), buffer.GetSize(), true, true, true))};
        SharedPtr<ImageDecoder> decoder{SharedPtr<RawDecoder>(new RawDecoder(input, info))};
        return SharedPtr<ImageReader>(new ImageReader(decoder));
    }
    return SharedPtr<ImageReader>();
}

// An input that failed to deliver its data (a file cut short, a read error) is told apart
// from content that cannot be decoded.
int RowsFailure(Status status)
{
    return status == StatusIOError ? ImageController::RESULT_DATA_ENDED : ImageController::RESULT_FAILED;
}

// A progressive source keeps its scans in memory (the decoder caps what they may take there).
void GiveInterlacedScratch(ImageReader& reader)
{
    if (reader.isInterleaved())
        reader.setInterleavedTmpStream(SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true))));
}

// A reader that has passed init and the page choice, or empty.
SharedPtr<ImageReader> OpenProbe(const PageData::ImageData& image)
{
    SharedPtr<ImageReader> reader = MakeReader(image);
    if (!reader || reader->init() != StatusOk)
        return SharedPtr<ImageReader>();
    if (reader->setPageNumber(static_cast<uint16_t>(image.getPageNumber())) != StatusOk) {
        reader->finish();
        return SharedPtr<ImageReader>();
    }
    return reader;
}

int ProbeImageInfo(const FileImageData& image, unsigned int& width, unsigned int& height, unsigned int& bits)
{
    return ImageController::GetImageInfo(image, width, height, bits);
}

unsigned int ProbePageCount(const FileImageData& image)
{
    return ImageController::getNumberOfPages(image);
}

const PageData::FileImageProbe kFileImageProbe{&ProbeImageInfo, &ProbePageCount};

} // namespace

ImageController::ImageController(const PrintOptionSet* options) : m_pOptions(options)
{
    InstallFileImageProbe();
}

ImageController::~ImageController()
{
    CloseImage();
    if (m_fLibraryStarted)
        ZephImgLib::Deinit();
}

SharedPtr<ImageReader> ImageController::CreateReader(const ImageData& image)
{
    return MakeReader(image);
}

void ImageController::InstallFileImageProbe()
{
    PageData::SetFileImageProbe(&kFileImageProbe);
}

SharedPtr<Scaler> ImageController::ChooseScaler(const PrintOptionSet* options)
{
    const auto* mode = options != nullptr ? options->GetAs<PrintOptionAttribute::ColorScaleMode>(
                                                IPrintOptionAttribute::ATTR_COLORSCALEMODE)
                                          : nullptr;
    if (mode != nullptr && mode->GetValue() == PrintOptionAttribute::ColorScaleMode::COLOR_SCALE_ADAPTIVE)
        return SharedPtr<Scaler>(SharedPtr<AdaptiveScaler>(new AdaptiveScaler));
    return SharedPtr<Scaler>(SharedPtr<BilinearScaler>(new BilinearScaler));
}

int ImageController::OpenImage(const ImageData& image)
{
    if (!m_fLibraryStarted)
        m_fLibraryStarted = ZephImgLib::Init(std::string(), false);
    CloseImage();
    m_pReader = MakeReader(image);
    if (!m_pReader)
        return RESULT_FAILED;
    if (m_pReader->init() != StatusOk ||
        m_pReader->setPageNumber(static_cast<uint16_t>(image.getPageNumber())) != StatusOk ||
        m_pReader->setScaler(ChooseScaler(m_pOptions)) != StatusOk || m_pReader->setDecodeAhead(true) != StatusOk) {
        CloseImage();
        return RESULT_FAILED;
    }
    return RESULT_OK;
}

int ImageController::InitData(const ImageData& image, int mode, int b, int c, unsigned int sharers)
{
    // A thread still reading the reader ends before the reader is set up again.
    m_pProducer.reset();
    m_nSharers = sharers;
    return mode == 1 ? initDataToGetScaled24BitData(image, b, c) : initDataToGetRAWRGB24Data(image, c);
}

SharedPtr<IOStream> ImageController::CreateScratchFile(const PrintOptionSet* options, uint32_t& counter,
                                                       bool& failed, const char* kind)
{
    failed = false;
    const auto* temp = options != nullptr
                           ? static_cast<const PrintOptionAttribute::TempFolder*>(
                                 options->Get(IPrintOptionAttribute::ATTR_TEMPFOLDER))
                           : nullptr;
    if (temp == nullptr || temp->GetTempFolderPath().GetLength() == 0)
        return SharedPtr<IOStream>();
    // The file goes inside the folder, whether or not the host ended the path with '/'.
    std::string folder(temp->GetTempFolderPath().GetString());
    if (folder.back() != '/')
        folder += '/';
    std::lock_guard<std::mutex> lock(g_counterMutex);
    auto* file = new TmpFileIOStream(folder, std::string(temp->GetPrefixString().GetString()) + kind, counter,
                                     FileIOStream::ModeReadWrite, true);
    SharedPtr<IOStream> stream{SharedPtr<TmpFileIOStream>(file)};
    if (!file->isOpen()) {
        LogErrorf("ERROR ImageController : cannot create a scratch file in %s\n", folder.c_str());
        failed = true;
        return SharedPtr<IOStream>();
    }
    return stream;
}

int ImageController::applyScratchPolicy(uint32_t& counter)
{
    bool failed = false;
    SharedPtr<IOStream> scratch = CreateScratchFile(m_pOptions, counter, failed);
    if (failed)
        return RESULT_FAILED;
    if (scratch && m_pReader->isInterleaved()) {
        // A progressive file's coefficients page to a file of their own in the job's folder.
        SharedPtr<IOStream> coefficients =
            CreateScratchFile(m_pOptions, g_nCoefficientScratchCounter, failed, "coef");
        if (failed || m_pReader->setInterleavedTmpStream(coefficients) != StatusOk)
            return RESULT_FAILED;
    } else {
        GiveInterlacedScratch(*m_pReader);
    }
    const Status status = scratch ? m_pReader->setImageTransformationPolicy(ImageReader::TemporaryStream, scratch)
                                  : m_pReader->setImageTransformationPolicy(ImageReader::RereadInput,
                                                                             SharedPtr<IOStream>());
    return status == StatusOk ? RESULT_OK : RESULT_FAILED;
}

int ImageController::startRows(const char* failure, const char* cannotRead, const char* wholeImage)
{
    if (m_pReader->canReadScanlines()) {
        const Status status = m_pReader->startReadScanlines();
        if (status == StatusOk) {
            const ImageInfo out = m_pReader->getDestImageInfo();
            m_nRowStride = out.rowStride();
            // Decoding and scaling go on while the composer codes the rows it has.
            m_pProducer.reset(new RowProducer(*m_pReader, m_nRowStride, ReadAheadBudget(m_nSharers)));
            if (!m_pProducer->isRunning())
                m_pProducer.reset();
            return RESULT_OK;
        }
        LogError(failure);
        return RowsFailure(status);
    }
    if (wholeImage != nullptr && m_pReader->canGetWholeImage())
        LogError(wholeImage);
    else
        LogError(cannotRead);
    return RESULT_FAILED;
}

namespace {

// The crop area in the unturned source as a reader window; false when it has no pixels.
bool SourceCrop(const PageData::ImageData& image, Window& window)
{
    const Common::Types::NPX_AREA area = image.GetPreRotateCropArea();
    if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0)
        return false;
    window = Window{uint32_t(area.x), uint32_t(area.y), uint32_t(area.width), uint32_t(area.height)};
    return true;
}

} // namespace

int ImageController::initDataToGetScaled24BitData(const ImageData& image, int b, int c)
{
    const PageData::PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (!m_pReader || layout == nullptr)
        return RESULT_FAILED;
    const ColorSpace space = c == 1 ? ColorSpaceGray : (b == 1 ? ColorSpaceRGB : ColorSpaceBGR);
    ImageReader& reader = *m_pReader;
    if (reader.setDestImageFormat(ImageFormat(space, 8, 4)) != StatusOk ||
        reader.setDecoderBufferMaxSize(DecoderBudget(m_nSharers)) != StatusOk ||
        reader.setWorkingBudget(ReaderBudget(m_nSharers)) != StatusOk)
        return RESULT_FAILED;
    if (applyScratchPolicy(g_nScaledScratchCounter) != RESULT_OK)
        return RESULT_FAILED;
    const auto& dest = layout->GetSizeDestImage();
    if (dest.width <= 0 || dest.height <= 0)
        return RESULT_FAILED;
    if (reader.setPipelineOpOrder(ImageReader::Automatic) != StatusOk ||
        reader.setScale(uint32_t(dest.width), uint32_t(dest.height)) != StatusOk ||
        reader.setRotation(uint32_t(image.GetRotateValue())) != StatusOk)
        return RESULT_FAILED;
    if (image.IsCropping()) {
        Window crop;
        if (!SourceCrop(image, crop) || reader.setImageCrop(crop) != StatusOk)
            return RESULT_FAILED;
    }
    return startRows("[ImageController] initDataToGetScaled24BitData : startReadScanlines error\n",
                     "[ImageController] initDataToGetScaled24BitData : canReadScanlines false\n",
                     "[ImageController] initDataToGetScaled24BitData : canGetWholeImage true\n");
}

int ImageController::initDataToGetRAWRGB24Data(const ImageData& image, int c)
{
    if (!m_pReader)
        return RESULT_FAILED;
    ImageReader& reader = *m_pReader;
    if (reader.setDestImageFormat(ImageFormat(c == 1 ? ColorSpaceGray : ColorSpaceRGB, 8, 4)) != StatusOk ||
        reader.setDecoderBufferMaxSize(DecoderBudget(m_nSharers)) != StatusOk ||
        reader.setWorkingBudget(ReaderBudget(m_nSharers)) != StatusOk)
        return RESULT_FAILED;
    Window crop;
    const bool cropped = image.IsCropping();
    if (cropped && (!SourceCrop(image, crop) || reader.setImageCrop(crop) != StatusOk))
        return RESULT_FAILED;
    // Only shrinking is left to the reader; the printer enlarges.
    const PageData::PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout != nullptr) {
        const auto& src = layout->GetSizeSrcImage();
        const auto& dest = layout->GetSizeDestImage();
        bool shrink = dest.width > 0 && dest.height > 0 && dest.height < src.height && dest.width < src.width;
        if (cropped)
            shrink = shrink && int64_t{dest.height} < crop.width && int64_t{dest.width} < crop.height;
        if (shrink && reader.setScale(uint32_t(dest.width), uint32_t(dest.height)) != StatusOk)
            return RESULT_FAILED;
    }
    if (applyScratchPolicy(g_nRawScratchCounter) != RESULT_OK)
        return RESULT_FAILED;
    return startRows("[ImageController] initDataToGetRAWRGB24Data : startReadScanlines() eror\n",
                     "[ImageController] initDataToGetRAWRGB24Data : canReadScanlines() false\n", nullptr);
}

int ImageController::GetScaledBandRaw24BitData(const ImageData& image, unsigned int, unsigned int rows,
                                               unsigned int, unsigned char* buffer, size_t bufferSize,
                                               unsigned int& rowsGot)
{
    rowsGot = 0;
    const auto kind = image.GetImageDataType();
    if (kind != ImageData::IMAGEDATA_TYPE_FILE && kind != ImageData::IMAGEDATA_TYPE_BUFFER)
        return RESULT_FAILED;
    if (!m_pReader || buffer == nullptr || m_nRowStride * rows > bufferSize) {
        LogError("IMAGECONTROLLER_ERROR");
        return RESULT_FAILED;
    }
    uint32_t done = 0;
    const Status status = readRows(buffer, rows, done);
    if (status != StatusOk || done != rows) {
        LogError("IMAGECONTROLLER_ERROR");
        return status != StatusOk ? RowsFailure(status) : RESULT_FAILED;
    }
    rowsGot = done;
    return RESULT_OK;
}

int ImageController::ExtractImageToRGBRawData(unsigned int, unsigned int rows, unsigned char* buffer,
                                              size_t bufferSize, unsigned int& rowsGot)
{
    rowsGot = 0;
    if (!m_pReader || buffer == nullptr || m_nRowStride * rows > bufferSize)
        return RESULT_FAILED;
    uint32_t done = 0;
    const Status status = readRows(buffer, rows, done);
    if (status != StatusOk)
        return RowsFailure(status);
    rowsGot = done;
    return RESULT_OK;
}

bool ImageController::StartExtractAhead(unsigned int rows, unsigned char* buffer, size_t bufferSize)
{
    if (!m_pProducer || !m_pReader || buffer == nullptr || m_nRowStride * rows > bufferSize)
        return false;
    m_pProducer->startRead(buffer, rows);
    return true;
}

int ImageController::FinishExtractAhead(unsigned int& rowsGot)
{
    rowsGot = 0;
    uint32_t done = 0;
    const Status status = m_pProducer->finishRead(done);
    if (status != StatusOk)
        return RowsFailure(status);
    rowsGot = done;
    return RESULT_OK;
}

int ImageController::FinishScaledAhead(unsigned int rows, unsigned int& rowsGot)
{
    const int result = FinishExtractAhead(rowsGot);
    if (result == RESULT_OK && rowsGot == rows)
        return RESULT_OK;
    rowsGot = 0;
    LogError("IMAGECONTROLLER_ERROR");
    return result != RESULT_OK ? result : RESULT_FAILED;
}

Status ImageController::readRows(unsigned char* buffer, unsigned int rows, uint32_t& done)
{
    return m_pProducer ? m_pProducer->read(buffer, rows, done) : m_pReader->readScanlines(buffer, rows, done);
}

void ImageController::CloseImage()
{
    // The producer thread ends before the reader it reads goes.
    m_pProducer.reset();
    if (m_pReader) {
        m_pReader->finish();
        m_pReader = SharedPtr<ImageReader>();
    }
    m_nRowStride = 0;
}

int ImageController::IsJPGFile(const ImageData& image)
{
    SharedPtr<ImageReader> reader = OpenProbe(image);
    if (!reader)
        return 0;
    int result = 0;
    if (reader->getMimeType() == "image/jpeg") {
        GiveInterlacedScratch(*reader);
        if (reader->setImageTransformationPolicy(ImageReader::Disabled, SharedPtr<IOStream>()) != StatusOk)
            LogErrorf("IsJPGFile : Try to check this API : p_image_reader->setImageTransformationPolicy("
                      "image_transformation_policy) != ZephImgLib::StatusOk \n");
        if (!reader->canReadScanlines())
            LogError("IsJPGFile : Can not read Scanline or Whole image\n");
        else if (reader->startReadScanlines() == StatusOk)
            result = 1;
        else
            LogError("IsJPGFile : p_image_reader->canReadScanlines()\n");
    }
    reader->finish();
    return result;
}

int ImageController::GetImageInfo(const ImageData& image, unsigned int& width, unsigned int& height,
                                  unsigned int& bitsPerPixel)
{
    SharedPtr<ImageReader> reader = OpenProbe(image);
    if (!reader)
        return 0;
    // An interlaced source tells its size from its header; starting it would decode all of
    // it here, in memory, only to learn that size.
    const bool interlaced = reader->isInterleaved();
    const Status status = interlaced ? StatusOk : reader->startReadScanlines();
    const ImageInfo info = interlaced ? reader->getSourceImageInfo() : reader->getDestImageInfo();
    reader->finish();
    const uint32_t channels = ChannelCount(info.format.colorSpace);
    if (status != StatusOk || info.width == 0 || info.height == 0 || channels == 0)
        return 0;
    width = info.width;
    height = info.height;
    bitsPerPixel = 8 * channels;
    return 1;
}

uint16_t ImageController::getNumberOfPages(const ImageData& image)
{
    SharedPtr<ImageReader> reader = MakeReader(image);
    if (!reader || reader->init() != StatusOk)
        return 0;
    const uint16_t pages = reader->getNumberOfPages();
    reader->finish();
    return pages;
}

} // namespace TervanePDLComposer::PageDataController
