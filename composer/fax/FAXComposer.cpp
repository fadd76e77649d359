// Fax composer.
#include "composer/fax/FAXComposer.h"

#include "composer/base/ComposerSteps.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/source/ImageController.h"
#include "imglib/BandedMemoryIOStream.h"
#include "imglib/FileIOStream.h"
#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/RawDecoder.h"
#include "imglib/fax/FAXEncoder.h"
#include "imglib/reader/ImageReader.h"
#include "model/common/NativeLog.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/Page.h"
#include "model/job/ImageMemoryBudget.h"
#include "model/option/AllAttributes.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace TervanePDLComposer::PDLComposer::FAXComposer {

using namespace PrintOptionAttribute;
using PageData::IDocument;
using ZephImgLib::SharedPtr;
using ZephImgLib::Status;
using ZephImgLib::StatusOk;

namespace {

// Fax line width and line counts (standard, fine) by paper size id 1 to 12.
struct FaxPaper {
    uint32_t width;
    uint32_t standardRows;
    uint32_t fineRows;
};
constexpr FaxPaper kOtherPaper{0, 1179, 2383};
constexpr FaxPaper kFaxPapers[12] = {
    {1728, 1079, 2181}, kOtherPaper, kOtherPaper, kOtherPaper,
    {1728, 1373, 2776}, kOtherPaper, kOtherPaper, {2432, 1660, 3354},
    {1728, 1179, 2383}, kOtherPaper, kOtherPaper, {2048, 1402, 2834},
};

const FaxPaper& PaperOf(int paperId)
{
    return paperId >= 1 && paperId <= 12 ? kFaxPapers[paperId - 1] : kOtherPaper;
}

// 24-bit rows padded to 4 bytes.
uint64_t RowStride24(uint64_t width)
{
    return (width * 24 + 31) / 32 * 4;
}

// A prefix names a file in the folder, never a path.
bool IsSafePrefix(const std::string& prefix)
{
    return prefix.find('/') == std::string::npos && prefix.find("..") == std::string::npos;
}

} // namespace

FAXComposer::FAXComposer(PrintOptionSet& options, DataStream::IOutputStream& stream, const std::atomic<int>& running,
                         IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamBigEndian(stream), running, monitor)
{
}

FAXComposer::~FAXComposer()
{
    abortPage();
    // A job that did not end leaves none of its page files behind.
    if (!m_fJobComplete) {
        for (const std::string& path : m_vecPageFiles)
            ::unlink(path.c_str());
    }
    delete m_pOutput;
}

unsigned int FAXComposer::getFaxWidth(int paperId)
{
    return PaperOf(paperId).width;
}

unsigned int FAXComposer::getFaxRealHeight(int paperId, int quality)
{
    const FaxPaper& paper = PaperOf(paperId);
    return quality == 1 ? paper.standardRows : paper.fineRows;
}

void FAXComposer::getBandBaseInfo(uint32_t height, uint32_t width, uint32_t bandRows, uint32_t& bands,
                                  uint32_t& oneBitRowBytes)
{
    bands = bandRows == 0 ? 0 : uint32_t((uint64_t(height) + bandRows - 1) / bandRows);
    oneBitRowBytes = uint32_t((uint64_t(width) + 255) / 256 * 32);
}

int FAXComposer::prepareToPrint()
{
    if (!IPDLComposer::prepareToPrint())
        return 0;
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("ERROR - pMedia is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const auto* pdl = m_rPrintOptionSet.GetAs<PDLType>(IPrintOptionAttribute::ATTR_PDLTYPE);
    const auto* fax = pdl != nullptr ? dynamic_cast<const FAXTypeInfo*>(pdl->GetPDLTypeInfo()) : nullptr;
    if (fax == nullptr) {
        LogError("ERROR - fax settings are missing\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    m_strFolder = fax->GetFolderPath().GetString();
    m_strPrefix = fax->GetPrefix().GetString();
    if (m_strFolder.empty() || !IsSafePrefix(m_strPrefix)) {
        LogError("ERROR - fax folder is empty or the file prefix is not a plain name\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (m_strFolder.back() != '/')
        m_strFolder.push_back('/');

    const int paper = media->GetPaperSizeID();
    const int mediaWidth = media->GetMediaWidth(), mediaHeight = media->GetMediaHeight();
    m_nFaxWidth = getFaxWidth(paper);
    const double faxHeight = mediaWidth > 0 ? double(m_nFaxWidth) * mediaHeight / mediaWidth : 0.0;
    // Letter, Legal, A3, A4 and B4 only: any other paper has no fax line width.
    if (m_nFaxWidth == 0 || mediaHeight <= 0 || faxHeight < 1.0 || faxHeight > double(INT32_MAX)) {
        LogErrorf("ERROR - paper size %d (%d x %d) is not a fax paper size (Letter, Legal, A3, A4, B4)\n", paper,
                  mediaWidth, mediaHeight);
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    m_nFaxHeight = uint32_t(faxHeight);
    m_dScaleRateX = double(m_nFaxWidth) / mediaWidth;
    m_dScaleRateY = double(m_nFaxHeight) / mediaHeight;
    const int quality = fax->GetQualityType();
    m_nRealHeight = getFaxRealHeight(paper, quality);
    m_nDPIY = getDPIY(quality);
    m_nRowBytes = uint32_t(RowStride24(m_nFaxWidth));

    const Common::Types::NPX_POSITION base = getStartPosBaseOnPDL();
    const Common::Types::NPX_POSITION start{int32_t(base.x * m_dScaleRateX), int32_t(base.y * m_dScaleRateY)};
    // RGB rows: the raw decoder and the encoder's gray conversion read them as RGB.
    m_pFrameBuffer.reset(new (std::nothrow) FrameBuffer(*this, m_rPrintOptionSet, int(m_nFaxWidth),
                                                        int(m_nFaxHeight), int(m_nBandRows), m_rfContinue, start,
                                                        1, 0, 0));
    if (!m_pFrameBuffer || m_pFrameBuffer->getWidthByte() != int(m_nRowBytes)) {
        LogError("ERROR - m_pFrameBuffer is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        m_pFrameBuffer.reset();
        return 0;
    }
    getBandBaseInfo(m_nFaxHeight, m_nFaxWidth, m_nBandRows, m_nBandNum, m_nOneBitRowBytes);

    m_pScaledRows.reset();
    m_nScaledCapacity = uint32_t(double(m_nBandRows) * m_nRealHeight / m_nFaxHeight) + 10;
    m_pScaledRows.reset(new (std::nothrow) unsigned char[size_t(m_nScaledCapacity) * m_nRowBytes]);
    if (!m_pScaledRows) {
        LogError("ERROR - scaled row buffer is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    return 1;
}

int FAXComposer::beginJob(unsigned int totalSheets)
{
    m_fJobComplete = false;
    return IPDLComposer::beginJob(totalSheets);
}

int FAXComposer::endJob(unsigned int totalSheets)
{
    return EndJobStep(*this, totalSheets, [this] {
        // Every sheet has its complete file once the job reaches its end.
        m_fJobComplete = true;
        return true;
    });
}

int FAXComposer::beginPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::beginPage(page, sheet, uncollatedCopies);
    abortPage();
    m_nDeliveredRows = 0;

    // The sheet counter names the file; a name that exists already fails the page, since the
    // host reads the pages back by these names.
    const std::string path = m_strFolder + m_strPrefix + std::to_string(page);
    auto* file = new ZephImgLib::FileIOStream(path, ZephImgLib::FileIOStream::ModeReadWrite, true,
                                              ZephImgLib::FileIOStream::CreateExclusive);
    m_pPageFile = SharedPtr<ZephImgLib::IOStream>(SharedPtr<ZephImgLib::FileIOStream>(file));
    if (!file->isOpen()) {
        const int cause = errno;
        m_pPageFile = SharedPtr<ZephImgLib::IOStream>();
        LogErrorf("ERROR - fax page file %s cannot be created: %s\n", path.c_str(), std::strerror(cause));
        notifyError(IPrintingStatusMonitor::ERROR_OUTPUT_STREAM);
        return 0;
    }
    m_strPagePath = path;

    m_pEncoder.reset(new ZephImgLib::FAXEncoder(m_pPageFile));
    m_pEncoder->setCodingBudget(m_nCodingBudget < 0 ? uint64_t(GetAvailableImageMemory() / 4)
                                                    : uint64_t(m_nCodingBudget));
    ZephImgLib::ImageInfo info;
    info.format = ZephImgLib::ImageFormat(ZephImgLib::ColorSpaceRGB, 8, 4);
    info.width = m_nFaxWidth;
    info.height = m_nRealHeight;
    info.xResolution = getDPIX();
    info.yResolution = m_nDPIY;
    if (m_pEncoder->setCompression(ZephImgLib::FAXEncoder::CompressionTypeG4) != StatusOk ||
        m_pEncoder->setSourceImageInfo(info) != StatusOk || m_pEncoder->start() != StatusOk) {
        LogError("ERROR - fax page encoder cannot start\n");
        abortPage();
        notifyError(IPrintingStatusMonitor::ERROR_OUTPUT_STREAM);
        return 0;
    }
    if (!initFaxScallerForFAX()) {
        LogError("ERROR - initFaxScallerForFAX\n");
        abortPage();
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    m_nBandedRows = 0;
    m_nScaledRowsRead = 0;
    return 1;
}

int FAXComposer::initFaxScallerForFAX()
{
    m_fLibraryStarted = ZephImgLib::Init(std::string(), false);
    const uint64_t total = uint64_t(m_nFaxHeight) * m_nRowBytes;
    m_pBandedStream = SharedPtr<ZephImgLib::BandedMemoryIOStream>(
        new ZephImgLib::BandedMemoryIOStream(nullptr, total, true, true, true));
    ZephImgLib::ImageInfo info;
    info.format = ZephImgLib::ImageFormat(ZephImgLib::ColorSpaceRGB, 8, 4);
    info.width = m_nFaxWidth;
    info.height = m_nFaxHeight;
    SharedPtr<ZephImgLib::ImageDecoder> decoder{SharedPtr<ZephImgLib::RawDecoder>(
        new ZephImgLib::RawDecoder(SharedPtr<ZephImgLib::IOStream>(m_pBandedStream), info))};
    m_pReader.reset(new ZephImgLib::ImageReader(decoder));
    ZephImgLib::ImageReader& reader = *m_pReader;
    if (reader.init() != StatusOk)
        return 0;
    if (reader.setScaler(PageDataController::ImageController::ChooseScaler(&m_rPrintOptionSet)) != StatusOk ||
        reader.setDestImageFormat(ZephImgLib::ImageFormat(ZephImgLib::ColorSpaceRGB, 8, 4)) != StatusOk ||
        reader.setDecoderBufferMaxSize(GetAvailableImageMemory() / 2) != StatusOk ||
        reader.setWorkingBudget(GetReaderImageMemory()) != StatusOk)
        return 0;
    if (reader.isInterleaved() &&
        reader.setInterleavedTmpStream(SharedPtr<ZephImgLib::IOStream>(SharedPtr<ZephImgLib::MemoryIOStream>(
            new ZephImgLib::MemoryIOStream(true, true, true)))) != StatusOk)
        return 0;
    return reader.setImageTransformationPolicy(ZephImgLib::ImageReader::RereadInput,
                                               SharedPtr<ZephImgLib::IOStream>()) == StatusOk &&
           reader.setScale(m_nFaxWidth, m_nRealHeight) == StatusOk && reader.startReadScanlines() == StatusOk;
}

int FAXComposer::printPage(const IDocument* sheet)
{
    IPDLComposer::printPage(sheet);
    if (sheet == nullptr || sheet->GetDocumentType() != IDocument::DOCUMENT_PAGE) {
        LogError("Error - Document this is not Page\n");
        abortPage();
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!m_pReader || !m_pFrameBuffer->draw(static_cast<const PageData::Page*>(sheet))) {
        LogError("ERROR - m_pFrameBuffer->draw\n");
        abortPage();
        return 0;
    }
    return 1;
}

int FAXComposer::readScaledFaxImageData(uint32_t rows, uint32_t& got)
{
    got = 0;
    const Status status = m_pReader->readScanlines(m_pScaledRows.get(), rows, got);
    if (status != StatusOk) {
        LogErrorf("IMAGECONTROLLER_ERROR %d ", int(status));
        return 0;
    }
    return 1;
}

int FAXComposer::transferScaledRows(uint32_t rows)
{
    while (rows > 0) {
        uint32_t got = 0;
        if (!readScaledFaxImageData(std::min(rows, m_nScaledCapacity), got)) {
            notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
            return 0;
        }
        if (got == 0)
            return 1;
        if (m_pEncoder->writeScanlines(m_pScaledRows.get(), got) != StatusOk) {
            LogError("ERROR - fax page encoder cannot write rows\n");
            notifyOutputStreamERRORorCanceled();
            return 0;
        }
        m_nScaledRowsRead += got;
        rows -= got;
    }
    return 1;
}

int FAXComposer::completedToMakeBandDataFB(int band, unsigned char* buffer, int, int height, int widthBytes, int)
{
    if (!m_pReader || height < 0 || uint32_t(widthBytes) != m_nRowBytes) {
        abortPage();
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // The frame buffer's last band is cut to the page.
    const uint32_t rows = std::min(uint32_t(height), m_nFaxHeight - m_nDeliveredRows);
    const uint64_t w = m_nRowBytes;
    m_pBandedStream->SetBuffer(buffer, w * m_nBandedRows, w * (uint64_t(m_nBandedRows) + rows));
    m_nDeliveredRows += rows;
    m_nBandedRows += rows;

    // Two source rows stay in reserve for the scaler until the next band arrives.
    const uint32_t target =
        m_nDeliveredRows < 2 ? 0 : uint32_t(double(m_nDeliveredRows - 2) * m_nRealHeight / m_nFaxHeight);
    if (target > m_nScaledRowsRead && !transferScaledRows(target - m_nScaledRowsRead)) {
        abortPage();
        return 0;
    }
    m_pBandedStream->CopyPreBuffer(uint64_t(kSavedRows) * w);

    const double progress = m_nBandNum == 0 ? 100.0 : double(band) * 100.0 / m_nBandNum;
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_PROGRESS, int(unsigned(progress)));
    return 1;
}

int FAXComposer::endPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    if (!m_pReader || !m_pEncoder)
        return 0;
    if (!transferScaledRows(m_nRealHeight - std::min(m_nScaledRowsRead, m_nRealHeight))) {
        abortPage();
        return 0;
    }
    if (m_nScaledRowsRead != m_nRealHeight) {
        LogError("ERROR - fax page is missing rows\n");
        abortPage();
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const Status finished = m_pEncoder->finish();
    if (finished != StatusOk) {
        LogError("ERROR - fax page file cannot be completed\n");
        abortPage();
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    m_vecPageFiles.push_back(m_strPagePath);
    m_strPagePath.clear();
    releasePage();
    return IPDLComposer::endPage(page, sheet, uncollatedCopies);
}

void FAXComposer::releasePage()
{
    m_pEncoder.reset();
    if (m_pReader) {
        m_pReader->finish();
        m_pReader.reset();
    }
    m_pBandedStream = SharedPtr<ZephImgLib::BandedMemoryIOStream>();
    m_pPageFile = SharedPtr<ZephImgLib::IOStream>();
    if (m_fLibraryStarted) {
        ZephImgLib::Deinit();
        m_fLibraryStarted = false;
    }
}

void FAXComposer::abortPage()
{
    releasePage();
    if (!m_strPagePath.empty()) {
        ::unlink(m_strPagePath.c_str());
        m_strPagePath.clear();
    }
}

void FAXComposer::finishPrint()
{
    abortPage();
    m_pFrameBuffer.reset();
    m_pScaledRows.reset();
    m_nScaledCapacity = 0;
}

void FAXComposer::notifyCanceledFB()
{
    notifyCanceled();
}

void FAXComposer::notifyErrorFB(int code)
{
    notifyError(unsigned(code));
}

} // namespace TervanePDLComposer::PDLComposer::FAXComposer
