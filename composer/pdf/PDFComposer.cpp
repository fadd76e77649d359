// PDF composer.
#include "composer/pdf/PDFComposer.h"

#include "composer/base/ComposerSteps.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/pjl/PJLJobHeader.h"
#include "composer/source/ImageController.h"
#include "model/common/NativeLog.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/Page.h"
#include "model/option/AllAttributes.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <new>
#include <vector>

namespace TervanePDLComposer::PDLComposer::PDFComposer {

using namespace PrintOptionAttribute;
using PageData::IDocument;
using ZephImgLib::ImageEncoder;
using ZephImgLib::ImageFormat;
using ZephImgLib::ImageInfo;
using ZephImgLib::MemoryIOStream;
using ZephImgLib::PDFEncoder;
using ZephImgLib::SharedPtr;
using ZephImgLib::StatusOk;
using PageDataController::ImageController;

namespace {

} // namespace

PDFComposer::PDFComposer(PrintOptionSet& options, DataStream::IOutputStream& stream, const std::atomic<int>& running,
                         IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamBigEndian(stream), running, monitor),
      m_rStream(stream), m_commandUtil(*m_pOutput)
{
    m_pStream = SharedPtr<MemoryIOStream>(new MemoryIOStream(true, true, true));
    m_pRawStream = m_pStream.get();
    m_pEncoder.reset(new PDFEncoder(SharedPtr<ZephImgLib::IOStream>(m_pStream), true));
}

PDFComposer::~PDFComposer()
{
    m_pFrameBuffer.reset();
    m_pEncoder.reset();
    delete m_pOutput;
}

bool PDFComposer::isColor() const
{
    const auto* chromaticity = m_rPrintOptionSet.GetAs<Chromaticity>(IPrintOptionAttribute::ATTR_CHROMATICITY);
    return chromaticity != nullptr && chromaticity->GetValue() == Chromaticity::CHROMATICITY_COLOR;
}

int PDFComposer::prepareToPrint()
{
    IPDLComposer::prepareToPrint();
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    m_nPageWidth = media != nullptr ? static_cast<unsigned int>(std::max(media->GetMediaWidth(), 0)) : 0;
    m_nPageHeight = media != nullptr ? static_cast<unsigned int>(std::max(media->GetMediaHeight(), 0)) : 0;
    m_nBandCount = (m_nPageHeight + m_nBandRows - 1) / m_nBandRows;
    m_pFrameBuffer.reset(new FrameBuffer(*this, m_rPrintOptionSet, static_cast<int>(m_nPageWidth),
                                         static_cast<int>(m_nPageHeight), static_cast<int>(m_nBandRows),
                                         m_rfContinue, Common::Types::NPX_POSITION{0, 0}, 1, 0, isColor() ? 0 : 1));
    return 1;
}

int PDFComposer::beginJob(unsigned int totalSheets)
{
    IPDLComposer::beginJob(totalSheets);
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("Error - Media is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!useScratchFile()) {
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    m_pEncoder->setResolution(300);
    // A paper without an entry in the table gives 0 x 0, which the encoder refuses: its
    // default page size stays.
    const Common::Types::NPX_SIZE points = Media::GetPaperSize_72(media->GetPaperSizeID());
    m_pEncoder->setPageSize(static_cast<float>(points.width), static_cast<float>(points.height), 0.0f);
    ImageInfo source;
    source.format = ImageFormat(isColor() ? ZephImgLib::ColorSpaceRGB : ZephImgLib::ColorSpaceGray, 8, 4);
    source.width = m_nPageWidth;
    source.height = m_nPageHeight;
    if (m_pEncoder->setSourceImageInfo(source) != StatusOk || m_pEncoder->start() != StatusOk) {
        LogError("Error - PDF encoder refused the page settings\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    return 1;
}

void PDFComposer::initPageCntInfo(unsigned int sheets)
{
    // A PDF carries no copy count for the printer: copies it would make are pages of the file,
    // uncollated ones repeated sheet by sheet, a quantity as passes over the whole document.
    IPDLComposer::initPageCntInfo(sheets);
    const auto* collate = m_rPrintOptionSet.GetAs<Collate>(IPrintOptionAttribute::ATTR_COLLATE);
    if (collate != nullptr && collate->GetValue() == Collate::COLLATE_AS_QUANTITY) {
        m_nCollateCopies = CopiesOf(m_rPrintOptionSet);
        m_nUnCollateCopies = 1;
        m_nTotalSheetCount = m_nCollateCopies * sheets;
    }
}

int PDFComposer::beginPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::beginPage(page, sheet, uncollatedCopies);
    m_nCopiesOfSheet = uncollatedCopies > 0 ? uncollatedCopies : 1;
    if (m_pEncoder->startPage() != StatusOk) {
        LogError("Error - PDF page cannot be started\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    return 1;
}

int PDFComposer::printPage(const IDocument* sheet)
{
    IPDLComposer::printPage(sheet);
    if (!RequirePage(*this, sheet))
        return 0;
    if (m_pFrameBuffer == nullptr)
        return 0;
    for (unsigned int copy = 0; copy < m_nCopiesOfSheet; ++copy) {
        // Each further copy is a page of its own, begun once the previous one is complete.
        if (copy > 0 && (m_pEncoder->finishPage() != StatusOk || m_pEncoder->startPage() != StatusOk)) {
            LogError("Error - PDF page cannot be completed\n");
            notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
            return 0;
        }
        if (m_pFrameBuffer->draw(static_cast<const PageData::Page*>(sheet)) == 0) {
            LogError("ERROR - m_pFrameBuffer->draw");
            return 0;
        }
    }
    return 1;
}

int PDFComposer::writePDF(const unsigned char* rows, unsigned int count)
{
    return m_pEncoder->writeScanlines(rows, count) == StatusOk ? 1 : 0;
}

int PDFComposer::completedToMakeBandDataFB(int band, unsigned char* buffer, int, int height, int, int)
{
    const int result = height > 0 ? writePDF(buffer, static_cast<unsigned int>(height)) : 0;
    if (result == 0) {
        LogError("Can't write scanlines\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
    }
    const double share = m_nBandCount > 0 ? static_cast<double>(band) / m_nBandCount : 0.0;
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_PROGRESS, static_cast<int>(static_cast<unsigned>(share * 100.0)));
    return result;
}

int PDFComposer::endPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::endPage(page, sheet, uncollatedCopies);
    if (m_pEncoder->finishPage() != StatusOk) {
        LogError("Error - PDF page cannot be completed\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    return 1;
}

int PDFComposer::printBlankPage()
{
    if (m_pEncoder->startPage() != StatusOk)
        return 0;
    // The rows of one band, white, written until the page height is reached.
    const uint64_t stride = ImageFormat(isColor() ? ZephImgLib::ColorSpaceRGB : ZephImgLib::ColorSpaceGray, 8, 4)
                                .rowStride(m_nPageWidth);
    std::vector<unsigned char> rows;
    try {
        rows.assign(static_cast<size_t>(stride * m_nBandRows), 0xFF);
    } catch (const std::bad_alloc&) {
        LogError("Error - blank page cannot be made\n");
        return 0;
    }
    for (unsigned int done = 0; done < m_nPageHeight; done += m_nBandRows) {
        if (m_pEncoder->writeScanlines(rows.data(), std::min(m_nBandRows, m_nPageHeight - done)) != StatusOk) {
            LogError("Can't write scanlines\n");
            return 0;
        }
    }
    if (m_pEncoder->finishPage() != StatusOk) {
        LogError("Error - PDF page cannot be completed\n");
        return 0;
    }
    return 1;
}

int PDFComposer::endJob(unsigned int totalSheets)
{
    // A cancel after the last band: the job ends as cancelled, without its file.
    if (m_rfContinue.load() == 0) {
        notifyCanceled();
        return 0;
    }
    // An encoder that was aborted by a failed write has already ended; its file is incomplete.
    const bool running = m_pEncoder->getState() == ImageEncoder::StateStarted ||
                         m_pEncoder->getState() == ImageEncoder::StateInPage;
    if (!running || m_pEncoder->finish() != StatusOk) {
        LogError("Error - PDF file cannot be completed\n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    // A cancel while the file is sent stops it; the base reports the end of the job once the
    // host has taken the last byte, or the cancel that came meanwhile.
    if (!CheckWritten(*this, sendFile() && m_rStream.Flush()))
        return 0;
    IPDLComposer::endJob(totalSheets);
    return 1;
}

int PDFComposer::useScratchFile()
{
    bool failed = false;
    SharedPtr<ZephImgLib::IOStream> file = ImageController::CreateScratchFile(&m_rPrintOptionSet, m_nScratchCounter,
                                                                              failed);
    if (failed) {
        LogError("Error - PDF scratch file cannot be created\n");
        return 0;
    }
    if (file) {
        m_pEncoder.reset(new PDFEncoder(file, true));
        m_pScratch = file;
    }
    return 1;
}

int PDFComposer::sendFile()
{
    if (!m_pScratch)
        return m_commandUtil.WriteDataStream(m_pRawStream->getData(), m_pRawStream->getSize());
    constexpr uint32_t kRun = 1u << 20;
    std::vector<unsigned char> run;
    try {
        run.resize(kRun);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint64_t size = 0;
    if (!m_pScratch->size(size) || !m_pScratch->seek(ZephImgLib::SeekBegin, 0))
        return 0;
    while (size > 0) {
        if (m_rfContinue.load() == 0)
            return 0;
        uint32_t got = 0;
        const auto want = static_cast<uint32_t>(std::min<uint64_t>(size, kRun));
        if (!m_pScratch->read(run.data(), want, got) || got != want || !m_commandUtil.WriteDataStream(run.data(), got))
            return 0;
        size -= got;
    }
    return 1;
}

void PDFComposer::finishPrint()
{
    m_pFrameBuffer.reset();
    // The job has ended: its scratch file goes now, with the encoder that writes into it.
    if (m_pScratch) {
        m_pEncoder.reset(new PDFEncoder(SharedPtr<ZephImgLib::IOStream>(m_pStream), true));
        m_pScratch = SharedPtr<ZephImgLib::IOStream>();
    }
}

Common::Types::NPX_POSITION PDFComposer::getStartPosBaseOnPDL()
{
    return Common::Types::NPX_POSITION{0, 0};
}

void PDFComposer::notifyCanceledFB()
{
    notifyCanceled();
}

void PDFComposer::notifyErrorFB(int code)
{
    notifyError(static_cast<unsigned int>(code));
}

} // namespace TervanePDLComposer::PDLComposer::PDFComposer
