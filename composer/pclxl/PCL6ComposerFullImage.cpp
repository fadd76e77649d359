// PCL XL composer: the whole image as one JPEG, counted first for its length and then sent
// straight into the output; a JPEG file passes through unchanged.
#include "composer/pclxl/PCL6Composer.h"

#include "composer/source/ImageController.h"
#include "composer/source/PrintDataController.h"
#include "imglib/CalcTotalSize_IOStream.h"
#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/SendToBuffer_IOStream.h"
#include "imglib/jpeg/JPEGEncoder.h"
#include "imglib/jpeg/JpegCompleteness.h"
#include "imglib/reader/ImageReader.h"
#include "model/common/NativeLog.h"
#include "model/common/PlatformDependent.h"
#include "model/datastream/IDataOutput.h"
#include "model/document/FileImageData.h"
#include "model/document/ImageData.h"
#include "model/job/ImageMemoryBudget.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace TervanePDLComposer::PDLComposer::PCL6Composer {

using PageData::FileImageData;
using PageData::ImageData;
using PageData::PrintDataController;
using namespace ZephImgLib;

namespace {

// Results of one encoding pass.
enum EncodeResult { ENCODE_OK = 1, ENCODE_FAILED = 0, ENCODE_NO_INPUT = -1 };

// Starts the image library for one pass and stops it on every way out.
class LibrarySession {
public:
    LibrarySession() : m_fStarted(ZephImgLib::Init(std::string(), false)) {}
    ~LibrarySession()
    {
        if (m_fStarted)
            ZephImgLib::Deinit();
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
    bool started() const { return m_fStarted; }

private:
    bool m_fStarted;
};

// A JPEG file is sent on without being decoded, so data that ends before its last row is
// found here or reaches the printer.
bool DataEndsEarly(const FileImageData& image)
{
    auto* file = new FileIOStream(std::string(image.GetFileFullPath().GetString()), FileIOStream::ModeRead, true);
    SharedPtr<IOStream> input{SharedPtr<FileIOStream>(file)};
    if (!file->isOpen())
        return false;  // reported when the image is drawn
    LibrarySession library;
    const SharedPtr<IOStream> scratch{SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true))};
    return CheckJPEGDataComplete(input, scratch, GetAvailableImageMemory() / 2) == StatusIOError;
}

} // namespace

bool PCL6Composer::JPGFileEndsEarly(const ImageData& image)
{
    return image.GetImageDataType() == ImageData::IMAGEDATA_TYPE_FILE &&
           DataEndsEarly(static_cast<const FileImageData&>(image));
}

int PCL6Composer::writeFullImage(const ImageData& image, const ImagePlacement& placement)
{
    if (placement.clipped) {
        if (!m_commandUtil.CmdSetPageOrigin1(placement.shiftX, placement.shiftY) ||
            !m_commandUtil.CmdSetClipMode1(PCL_CLIPMODE_NONZEROWINDING) ||
            !m_commandUtil.CmdSetClipRectangle(placement.clipX1, placement.clipY1, placement.clipX2,
                                               placement.clipY2)) {
            notifyOutputStreamERRORorCanceled();
            return 0;
        }
    } else if (!m_commandUtil.CmdSetClipToPage()) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    // A clip command starts a new path, which leaves the cursor undefined.
    if (!m_commandUtil.CmdSetCursor1(0, 0) ||
        !m_commandUtil.CmdBeginImage1(PCL_COLORMAPPING_DIRECTPIXEL, PCL_COLORDEPTH_8BIT, placement.sourceWidth,
                                      placement.sourceHeight, placement.destWidth, placement.destHeight)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    if (!writeFullImageJPG(image, placement.sourceHeight))
        return 0;
    if (!m_commandUtil.CmdEndImage1()) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

int PCL6Composer::writeFullImageJPG(const ImageData& image, uint32_t sourceHeight)
{
    if (image.GetImageDataType() == ImageData::IMAGEDATA_TYPE_LUMOM || image.getNumberOfPages() > 1) {
        LogError("ERROR a viewer page or a multi-page image cannot be sent as one JPEG\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    const bool passThrough = image.GetImageDataType() == ImageData::IMAGEDATA_TYPE_FILE &&
                             PrintDataController().IsJPGFile(image) == 1;
    uint64_t length = 0;
    if (!getJPGFileSize(image, passThrough, length))
        return 0;
    m_nJPGTotalSize = static_cast<uint32_t>(length);
    m_nJPGSentSize = 0;
    m_nNextProgress = 0;
    if (!m_commandUtil.CmdReadImage1(0, static_cast<uint16_t>(sourceHeight), PCL_COMPRESS_JPEG) ||
        !m_commandUtil.WriteEmbeddedDataLength(m_nJPGTotalSize)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return sendJPGData(image, passThrough);
}

int PCL6Composer::getJPGFileSize(const ImageData& image, bool passThrough, uint64_t& length)
{
    length = 0;
    if (passThrough) {
        length = PlatformDependent::GetFileSize_NPX(static_cast<const FileImageData&>(image).GetFileFullPath());
        if (length == 0) {
            LogError("ERROR the JPEG file cannot be read\n");
            notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
            return 0;
        }
        return 1;
    }
    auto* counter = new CalcTotalSize_IOStream;
    SharedPtr<IOStream> sink{SharedPtr<CalcTotalSize_IOStream>(counter)};
    const int result = saveJPGFile(image, sink, false);
    if (result != ENCODE_OK) {
        if (stopIfCanceled())
            return 0;
        notifyError(result == ENCODE_NO_INPUT ? IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE
                                              : IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    counter->flush();
    length = counter->GetTotalSize();
    if (length == 0 || length > std::numeric_limits<uint32_t>::max()) {
        LogErrorf("ERROR the JPEG length %llu does not fit a PCL XL data length (1 to %u)\n",
                  static_cast<unsigned long long>(length), std::numeric_limits<uint32_t>::max());
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    return 1;
}

int PCL6Composer::sendJPGData(const ImageData& image, bool passThrough)
{
    int sent = 0;
    if (passThrough) {
        sent = PlatformDependent::WriteFileToStream_Use_Notifier_NPX(
            *m_pOutput, static_cast<const FileImageData&>(image).GetFileFullPath(), *this);
    } else {
        SharedPtr<IOStream> sink{SharedPtr<SendToBuffer_IOStream>(new SendToBuffer_IOStream(*m_pOutput, *this))};
        // The counting pass made this JPEG already: a failure now is the output's.
        sent = saveJPGFile(image, sink, true) == ENCODE_OK ? 1 : 0;
    }
    if (!sent) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    if (stopIfCanceled())
        return 0;
    // The announced length must be what went out, or the printer misreads the rest.
    if (m_nJPGSentSize != m_nJPGTotalSize) {
        LogError("ERROR the JPEG sent differs in length from the one announced\n");
        notifyError(passThrough ? IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE
                                : IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    return 1;
}

int PCL6Composer::saveJPGFile(const ImageData& image, const SharedPtr<IOStream>& sink, bool withScaler)
{
    LibrarySession library;
    if (!library.started())
        return ENCODE_FAILED;
    SharedPtr<ImageReader> reader = PageDataController::ImageController::CreateReader(image);
    if (!reader) {
        LogError("\np_image_reader == NPX_NULL\n");
        return ENCODE_NO_INPUT;
    }
    struct Finish {
        ImageReader& r;
        ~Finish() { r.finish(); }
    } finishReader{*reader};
    const uint32_t budget = GetAvailableImageMemory() / 2;
    if (reader->init() != StatusOk || reader->setDestImageFormat(ImageFormat(ColorSpaceRGB, 8, 4)) != StatusOk ||
        reader->setDecoderBufferMaxSize(budget) != StatusOk ||
        reader->setWorkingBudget(GetReaderImageMemory()) != StatusOk) {
        LogError("\n saveJPGFile :  p_image_reader->init() != ZephImgLib::StatusOk\n");
        return ENCODE_FAILED;
    }
    if (reader->isInterleaved())
        reader->setInterleavedTmpStream(
            SharedPtr<IOStream>(SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true))));
    if (reader->setImageTransformationPolicy(ImageReader::RereadInput, SharedPtr<IOStream>()) != StatusOk)
        return ENCODE_FAILED;
    if (withScaler && reader->setScaler(PageDataController::ImageController::ChooseScaler(&m_rPrintOptionSet)) != StatusOk)
        return ENCODE_FAILED;
    if (!reader->canReadScanlines()) {
        LogError("\n saveJPGFile :  p_image_reader->canReadScanlines() != true \n");
        return ENCODE_FAILED;
    }
    if (reader->startReadScanlines() != StatusOk) {
        LogError("\n saveJPGFile :  p_image_reader->startReadScanlines() != ZephImgLib::StatusOk\n");
        return ENCODE_FAILED;
    }
    const ImageInfo dest = reader->getDestImageInfo();
    JPEGEncoder encoder(sink);
    ImageInfo info;
    info.format = ImageFormat(ColorSpaceRGB, 8, 4);
    info.width = dest.width;
    info.height = dest.height;
    if (encoder.setQuantizationTable(kLuminanceTable, kChrominanceTable) != StatusOk ||
        encoder.setSamplingRatio(JPEGEncoder::Sampling1x1) != StatusOk || encoder.setSourceImageInfo(info) != StatusOk) {
        LogError("\n saveJPGFile :  image_encoder->setSourceImageInfo(imageInfo)  != ZephImgLib::StatusOk\n");
        return ENCODE_FAILED;
    }
    if (encoder.start() != StatusOk) {
        LogError("\n saveJPGFile :  image_encoder->start()  != ZephImgLib::StatusOk\n");
        return ENCODE_FAILED;
    }
    const uint64_t stride = info.rowStride();
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[stride * m_nBaseBandRows]);
    if (!rows)
        return ENCODE_FAILED;
    uint32_t done = 0;
    while (done < dest.height) {
        if (m_rfContinue.load() == 0)
            return ENCODE_FAILED;
        uint32_t got = 0;
        const uint32_t want = std::min(m_nBaseBandRows, dest.height - done);
        if (reader->readScanlines(rows.get(), want, got) != StatusOk || got == 0 || got > want) {
            LogError("\n saveJPGFile :  p_image_reader->readScanlines != ZephImgLib::StatusOk\n");
            return ENCODE_FAILED;
        }
        // A failed row write ends the encoder; the JPEG would be cut short.
        if (encoder.writeScanlines(rows.get(), got) != StatusOk) {
            LogError("\n saveJPGFile :  image_encoder->writeScanlines != ZephImgLib::StatusOk\n");
            return ENCODE_FAILED;
        }
        done += got;
    }
    if (encoder.finish() != StatusOk) {
        LogError("\n saveJPGFile : image_encoder->finish() != ZephImgLib::StatusOk\n");
        return ENCODE_FAILED;
    }
    return sink->flush() ? ENCODE_OK : ENCODE_FAILED;
}

void PCL6Composer::NotifyWriteStatus(unsigned int bytes)
{
    m_nJPGSentSize += bytes;
    if (m_nJPGSentSize < m_nNextProgress)
        return;
    m_nNextProgress += m_nProgressStep;
    notifyImageProgress(static_cast<double>(m_nJPGSentSize), static_cast<double>(m_nJPGTotalSize));
}

} // namespace TervanePDLComposer::PDLComposer::PCL6Composer
