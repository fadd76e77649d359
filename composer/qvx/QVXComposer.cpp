// QVX composer.
#include "composer/qvx/QVXComposer.h"

#include "colour/ZOLTCTS.h"
#include "colour/ZOLTTypes.h"
#include "composer/base/ComposerSteps.h"
#include "composer/pjl/PJLPaperWords.h"
#include "composer/qvx/QVXTypeFilterFactory.h"
#include "imglib/ImageFormat.h"
#include "model/common/NativeLog.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/Page.h"
#include "model/option/AllAttributes.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace TervanePDLComposer::PDLComposer::QVXComposer {

using PageData::IDocument;
using namespace PrintOptionAttribute;
using Monitor = IPrintingStatusMonitor;

namespace {

const PageData::Page* asPage(const IDocument* document)
{
    return document != nullptr && document->GetDocumentType() == IDocument::DOCUMENT_PAGE
               ? static_cast<const PageData::Page*>(document)
               : nullptr;
}

const QVXTypeInfo* qvxSettings(const PrintOptionSet& options)
{
    const auto* pdlType = options.GetAs<PDLType>(IPrintOptionAttribute::ATTR_PDLTYPE);
    return pdlType != nullptr ? dynamic_cast<const QVXTypeInfo*>(pdlType->GetPDLTypeInfo()) : nullptr;
}

} // namespace

QVXComposer::QVXComposer(PrintOptionSet& options, DataStream::IOutputStream& stream, const std::atomic<int>& running,
                         IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamBigEndian(stream), running, monitor),
      m_commandUtil(*m_pOutput)
{
}

QVXComposer::~QVXComposer()
{
    ReleaseZOLT();
    m_pFrameBuffer.reset();
    deleteFilter();
    deallocBandBuffer();
    delete m_pOutput;
}

void QVXComposer::setSrcColorType(int bits)
{
    if (bits == 8 || bits == 24 || bits == 32) {
        m_nSrcColorType = bits;
    }
}

int QVXComposer::bitsPerPixel() const
{
    const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    return resolution != nullptr ? static_cast<int>(resolution->GetBitsPerPixel()) : 1;
}

int QVXComposer::scaleFactor() const
{
    const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    return resolution != nullptr && resolution->GetXResolution() == 300 ? 1 : 2;
}

int QVXComposer::getColorMode() const
{
    const auto* chroma = m_rPrintOptionSet.GetAs<Chromaticity>(IPrintOptionAttribute::ATTR_CHROMATICITY);
    return chroma != nullptr ? (chroma->GetValue() != 0 ? 1 : 0) : -1;
}

Common::Types::NPX_POSITION QVXComposer::getStartPosBaseOnPDL()
{
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("Error - Media is null\n");
    }
    // The band raster is the printable area inside margins of 50 (Media::GetPrintableAreaWidth)
    // whatever margins the job asks for: its first pixel is the sheet's (50, 50).
    return Common::Types::NPX_POSITION{50, 50};
}

int QVXComposer::createFilter()
{
    deleteFilter();
    unsigned int code = Monitor::ERROR_INVALID_JOB_DATA;
    m_pFilter.reset(CreateQVXTypeFilter(m_rPrintOptionSet, m_commandUtil, &code));
    if (!m_pFilter) {
        notifyError(code);
        return 0;
    }
    return 1;
}

void QVXComposer::deleteFilter()
{
    m_pFilter.reset();
}

int QVXComposer::checkColourTable()
{
    const QVXTypeInfo* info = qvxSettings(m_rPrintOptionSet);
    const char* path = info != nullptr ? info->GetCTSFilePath().GetString() : nullptr;
    if (path == nullptr || path[0] == '\0') {
        // No file named: the engine's own tables.
        return 1;
    }
    // The engine keeps the path in a field of kZOLTPathSize bytes and drops a longer one.
    if (!CZOLTInterface::CanCarryPath(path) || std::strlen(path) >= static_cast<size_t>(ZOLT::kZOLTPathSize)) {
        LogErrorf("Error - colour table path cannot be used: %s\n", path);
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    void* reader = ZOLT_CreateCTSHandle(path, "", nullptr);
    if (reader == nullptr) {
        LogErrorf("Error - colour table file cannot be read: %s\n", path);
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    ZOLT_ReleaseCTSHandle(reader);
    return 1;
}

int QVXComposer::prepareToPrint()
{
    if (!IPDLComposer::prepareToPrint() || !createFilter()) {
        return 0;
    }
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("ERROR - pMedia is null");
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // The QVX PJL lines need a word for the media type; checked before the first byte.
    const int typeId = media->GetPaperTypeID();
    if (typeId != Media::MEDIA_TYPE_NORMAL && GetPaperTypePJLString(typeId) == nullptr) {
        LogErrorf("Error - media type %d has no PJL word\n", typeId);
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // The colour engine is asked for 600 x 600 dpi screening (twice the frame buffer) or for
    // the frame buffer's own 300 dpi, in 1 or 2 bits.
    const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    if (resolution != nullptr && (resolution->GetXResolution() != resolution->GetYResolution() ||
                                  (resolution->GetXResolution() != 300 && resolution->GetXResolution() != 600))) {
        LogErrorf("Error - Resolution %u x %u dpi is not 300 x 300 or 600 x 600 dpi\n", resolution->GetXResolution(),
                  resolution->GetYResolution());
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const int bits = bitsPerPixel();
    if (bits != 1 && bits != 2) {
        LogErrorf("Error - bits per pixel %d is not 1 or 2\n", bits);
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!checkColourTable()) {
        return 0;
    }
    const int width = media->GetPrintableAreaWidth();
    const int height = media->GetPrintableAreaHeight();
    if (width <= 0 || height <= 0) {
        LogErrorf("ERROR - printable area %d x %d is empty (each side at least 1)\n", width, height);
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const int bandRows = static_cast<int>(kBandRows) / scaleFactor();
    m_pFrameBuffer.reset(new (std::nothrow) FrameBuffer(*this, m_rPrintOptionSet, width, height, bandRows,
                                                        m_rfContinue, getStartPosBaseOnPDL(), 0, 0, 0));
    if (!m_pFrameBuffer || m_pFrameBuffer->getWidthByte() == 0) {
        LogError("ERROR - band buffers could not be made\n");
        notifyError(Monitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    if (!getPrintableArea()) {
        return 0;
    }
    getBandBaseInfo(m_nDeviceHeight, m_nDeviceWidth);
    // Only JBIG carries the colour planes; with another compression the printer gets the K
    // plane alone, so the job is converted and announced as a mono one.
    const QVXTypeInfo* info = qvxSettings(m_rPrintOptionSet);
    if (info != nullptr && getColorMode() != 0 &&
        ChooseQVXTypeFilter(info->GetQVXVersion(), info->GetCompType()).mode != Compress::COMP_JBIG) {
        m_rPrintOptionSet.Add(Chromaticity(Chromaticity::CHROMATICITY_MONO));
    }
    const int colour = getColorMode();
    m_fColor = colour < 0 ? 1 : colour;
    m_nPlaneSize = kBandRows * m_nWidthBytes;
    if (!allocBandBuffer()) {
        LogError("ERROR - band buffers could not be made\n");
        notifyError(Monitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    return 1;
}

int QVXComposer::getPrintableArea()
{
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    const int64_t x = resolution != nullptr ? resolution->GetXResolution() : 600;
    const int64_t y = resolution != nullptr ? resolution->GetYResolution() : 600;
    const int64_t width = int64_t{media->GetPrintableAreaWidth()} * x / 300;
    const int64_t height = int64_t{media->GetPrintableAreaHeight()} * y / 300;
    // The band records hold widths and rows in 16 bits; the filters refuse what does not fit.
    // A raster beyond the image library's pixel cap is no paper and is refused before any byte.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > ZephImgLib::MaxImagePixels) {
        LogErrorf("ERROR - page of %lld x %lld pixels is out of range (sides 1 to %d, at most %llu pixels)\n",
                  static_cast<long long>(width), static_cast<long long>(height), INT32_MAX,
                  static_cast<unsigned long long>(ZephImgLib::MaxImagePixels));
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    m_nDeviceWidth = static_cast<unsigned int>(width);
    m_nDeviceHeight = static_cast<unsigned int>(height);
    return 1;
}

void QVXComposer::getBandBaseInfo(unsigned int deviceHeight, unsigned int deviceWidth)
{
    m_nBandCount = (deviceHeight + kBandRows - 1) / kBandRows;
    const uint64_t bits = static_cast<uint64_t>(bitsPerPixel());
    const uint64_t widthBytes = (uint64_t{deviceWidth} * bits + 255) / 256 * 32;
    m_nWidthBytes = static_cast<unsigned int>(std::min<uint64_t>(widthBytes, UINT32_MAX / kBandRows));
    const QVXTypeInfo* info = qvxSettings(m_rPrintOptionSet);
    if (info != nullptr && info->GetWidthAlignType() == QVXTypeInfo::WIDTH_ALIGN_2) {
        m_nWidthBytes = kAlignedWidthBytes;
    }
}

int QVXComposer::allocBandBuffer()
{
    deallocBandBuffer();
    const unsigned int planes = m_fColor ? 4 : 1;
    m_pPlanes.reset(new (std::nothrow) std::unique_ptr<unsigned char[]>[planes]);
    if (!m_pPlanes) {
        return 0;
    }
    m_nPlanes = planes;
    for (unsigned int p = 0; p < planes; ++p) {
        m_pPlanes[p].reset(new (std::nothrow) unsigned char[m_nPlaneSize]);
        if (!m_pPlanes[p]) {
            deallocBandBuffer();
            return 0;
        }
    }
    resetBandBuffer();
    return 1;
}

void QVXComposer::resetBandBuffer()
{
    for (unsigned int p = 0; p < m_nPlanes; ++p) {
        std::memset(m_pPlanes[p].get(), 0xFF, m_nPlaneSize);
    }
}

void QVXComposer::deallocBandBuffer()
{
    m_pPlanes.reset();
    m_nPlanes = 0;
}

int QVXComposer::beginJob(unsigned int totalSheets)
{
    IPDLComposer::beginJob(totalSheets);
    return PJLJobStart(
        *this, [this] { return m_commandUtil.WriteUEL(); },
        [this] { return m_commandUtil.WritePJL(m_rPrintOptionSet, getUnCollateCopies()); });
}

int QVXComposer::endJob(unsigned int totalSheets)
{
    return EndJobStep(*this, totalSheets, [this] { return m_commandUtil.WriteExit() && m_commandUtil.WriteUEL(); });
}

void QVXComposer::reportFilterFailure()
{
    const unsigned int code = m_pFilter ? m_pFilter->getErrorCode() : 0;
    if (code == Monitor::ERROR_OUTPUT_STREAM) {
        notifyOutputStreamERRORorCanceled();
    } else {
        notifyError(code != 0 ? code : static_cast<unsigned int>(Monitor::ERROR_INVALID_JOB_DATA));
    }
}

int QVXComposer::beginPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::beginPage(page, sheet, uncollatedCopies);
    if (!m_pFilter ||
        !m_pFilter->beginPage(m_rPrintOptionSet, m_fColor, m_nWidthBytes, m_nDeviceHeight, kBandRows, uncollatedCopies)) {
        reportFilterFailure();
        return 0;
    }
    initializeZOLT(m_nDeviceHeight, m_nSrcColorType, m_fColor, IsDocumentForBlackOptimizer());
    return 1;
}

int QVXComposer::printPage(const IDocument* sheet)
{
    IPDLComposer::printPage(sheet);
    const PageData::Page* page = asPage(sheet);
    if (page == nullptr || !m_pFrameBuffer) {
        LogError("Error - Document this is not Page\n");
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!m_pFrameBuffer->draw(page)) {
        LogError("ERROR - m_pFrameBuffer->draw");
        return 0;
    }
    // The bands still being coded go before the sheet ends.
    if (!handOverCodedBands()) {
        stopCoding();
        LogError("ERROR - m_pFrameBuffer->draw");
        return 0;
    }
    return 1;
}

int QVXComposer::endPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    ReleaseZOLT();
    IPDLComposer::endPage(page, sheet, uncollatedCopies);
    if (!m_pFilter || !m_pFilter->endPage(m_rPrintOptionSet, m_fColor, uncollatedCopies)) {
        reportFilterFailure();
        return 0;
    }
    return 1;
}

int QVXComposer::printBlankPage()
{
    if (!m_pFilter || !m_pFilter->beginPage(m_rPrintOptionSet, m_fColor, m_nWidthBytes, m_nDeviceHeight, kBandRows, 1) ||
        !m_pFilter->endPage(m_rPrintOptionSet, m_fColor, 1)) {
        reportFilterFailure();
        return 0;
    }
    return 1;
}

void QVXComposer::finishPrint()
{
    IPDLComposer::finishPrint();
    m_pFrameBuffer.reset();
    ReleaseZOLT();
}

int QVXComposer::completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                           int hasImage)
{
    resetBandBuffer();
    const bool inRuns =
        !m_workerEngines.empty() && m_pZOLT && buffer != nullptr && width > 0 && height > 0 && widthBytes > 0;
    // What this thread reports of the band comes after the bands before it.
    if (hasImage && !inRuns && !handOverCodedBands()) {
        return stopCoding();
    }
    if (hasImage && !(inRuns ? convertInRuns(buffer, width, height, widthBytes)
                             : doZOLT(buffer, width, height, widthBytes, m_fColor))) {
        // A band that could not be converted is not sent as a white one.
        return 0;
    }
    if (codesApart()) {
        return queueCodedBand(band, hasImage) ? 1 : stopCoding();
    }
    const int written = writeBandData(static_cast<unsigned int>(std::max(band, 0)), hasImage);
    if (!written) {
        reportFilterFailure();
    }
    notifyProgress(band);
    return written;
}

void QVXComposer::notifyProgress(int band)
{
    const double percent = m_nBandCount != 0 ? static_cast<double>(band) / m_nBandCount * 100.0 : 0.0;
    m_rStatusMonitor.Notify(Monitor::STATUS_PROGRESS, static_cast<int>(percent));
}

QVXComposer::CodedBand* QVXComposer::takeCodedBand()
{
    try {
        if (m_freeCodedBands.empty()) {
            auto coded = std::make_unique<CodedBand>();
            coded->plane.reset(new unsigned char[m_nPlaneSize]);
            m_freeCodedBands.reserve(m_codedBands.size() + 1);
            m_codedBands.push_back(std::move(coded));
            m_freeCodedBands.push_back(m_codedBands.back().get());
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CodedBand* coded = m_freeCodedBands.back();
    m_freeCodedBands.pop_back();
    return coded;
}

bool QVXComposer::queueCodedBand(int band, int hasImage)
{
    CodedBand* coded = takeCodedBand();
    if (coded == nullptr) {
        // No room for another band in flight: this one is coded and written here.
        if (!handOverCodedBands()) {
            return false;
        }
        const int written = writeBandData(static_cast<unsigned int>(std::max(band, 0)), hasImage);
        if (!written) {
            reportFilterFailure();
        }
        notifyProgress(band);
        return written != 0;
    }
    if (hasImage) {
        std::memcpy(coded->plane.get(), m_pPlanes[0].get(), m_nPlaneSize);
    }
    auto work = [this, coded, hasImage](unsigned int worker) {
        if (hasImage) {
            coded->ok =
                m_pFilter->codeBand(*m_bandCoders[worker], coded->plane.get(), m_nWidthBytes, kBandRows, coded->coded);
        }
        return true;
    };
    auto deliver = [this, coded, band, hasImage](bool) { return handOverCodedBand(*coded, band, hasImage); };
    // The band holds its plane and its coded bytes, which are at most about as many.
    const size_t bytes = hasImage ? 2 * size_t{m_nPlaneSize} : 0;
    return m_pCoders->push(std::move(work), std::move(deliver), bytes);
}

bool QVXComposer::handOverCodedBand(CodedBand& coded, int band, int hasImage)
{
    const bool running = m_rfContinue.load() != 0;
    int written = 1;
    if (hasImage) {
        written = m_pFilter->sendCodedBand(static_cast<unsigned int>(std::max(band, 0)), coded.plane.get(),
                                           m_nPlaneSize, m_nWidthBytes, kBandRows, coded.ok ? &coded.coded : nullptr);
        if (!written) {
            reportFilterFailure();
        }
    }
    notifyProgress(band);
    m_freeCodedBands.push_back(&coded);
    if (!written) {
        return false;
    }
    // A cancel that came with this hand-over (a host that cancels at a progress status) stops
    // the sheet before its next band, as on one thread, although that band was drawn already.
    const int bands = m_pFrameBuffer ? m_pFrameBuffer->getBandCount() : 0;
    if (running && m_rfContinue.load() == 0 && band + 1 < bands) {
        m_fCancelWithHandOver = true;
        return false;
    }
    return true;
}

bool QVXComposer::handOverCodedBands()
{
    return !m_pCoders || m_pCoders->drain();
}

int QVXComposer::stopCoding()
{
    if (m_fCancelWithHandOver) {
        m_fCancelWithHandOver = false;
        notifyCanceled();
        LogError(FrameBuffer::kCanceledLog);
    }
    return 0;
}

int QVXComposer::writeBandData(unsigned int band, int hasImage)
{
    const unsigned char* planes[4] = {};
    for (unsigned int p = 0; p < m_nPlanes && p < 4; ++p) {
        planes[p] = m_pPlanes[p].get();
    }
    return m_pFilter && m_pFilter->sendBandData(band, m_fColor, planes, m_nPlaneSize, m_nWidthBytes, kBandRows,
                                                hasImage);
}

int QVXComposer::doZOLT(unsigned char* buffer, int width, int height, int widthBytes, int colour)
{
    if (!m_pZOLT || buffer == nullptr || width <= 0 || height <= 0 || widthBytes <= 0) {
        LogError("ERROR - colour engine is not ready\n");
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const unsigned long k = static_cast<unsigned long>(scaleFactor());
    SImageBufferDesc input;
    input.width = static_cast<unsigned long>(width);
    input.height = static_cast<unsigned long>(height);
    input.size = input.height * static_cast<unsigned long>(widthBytes);
    input.data = buffer;
    SImageBufferDesc output;
    output.width = input.width * k;
    output.height = input.height * k;
    if (!m_pZOLT->process(input, output)) {
        LogError("ERROR - colour conversion of a band failed\n");
        notifyError(Monitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const unsigned long rowBytes = static_cast<unsigned long>(bitsPerPixel()) * ((output.width + 7) / 8);
    gatherBandData(output.data, output.size, colour ? 4 : 1, static_cast<unsigned int>(output.height),
                   static_cast<unsigned int>(rowBytes));
    return 1;
}

void QVXComposer::gatherBandData(const unsigned char* engineOutput, unsigned long outputSize, unsigned int planes,
                                 unsigned int rows, unsigned int rowBytes, unsigned int firstRow) const
{
    if (engineOutput == nullptr || planes == 0 || rowBytes == 0) {
        return;
    }
    const unsigned long planeBytes = outputSize / planes;
    const unsigned int copy = std::min(m_nWidthBytes, rowBytes);
    // Rows past the plane's band, or past the engine's plane, are not copied.
    if (firstRow >= kBandRows) {
        return;
    }
    const unsigned int count =
        static_cast<unsigned int>(std::min<unsigned long>({rows, kBandRows - firstRow, planeBytes / rowBytes}));
    for (unsigned int p = 0; p < std::min(planes, m_nPlanes); ++p) {
        const unsigned char* source = engineOutput + p * planeBytes;
        unsigned char* plane = m_pPlanes[p].get() + size_t{firstRow} * m_nWidthBytes;
        for (unsigned int r = 0; r < count; ++r) {
            std::memcpy(plane + size_t{r} * m_nWidthBytes, source + size_t{r} * rowBytes, copy);
        }
    }
}

int QVXComposer::convertInRuns(unsigned char* buffer, int width, int height, int widthBytes)
{
    // The band's rows in runs, one for each worker: each worker's engine converts its run
    // from the run's first row on and puts the planes' rows in place in the band planes.
    const long bandRow = m_pZOLT->bandRow();
    m_pZOLT->skipBand(static_cast<unsigned long>(height));
    const unsigned long k = static_cast<unsigned long>(scaleFactor());
    const unsigned long bits = static_cast<unsigned long>(bitsPerPixel());
    const int workers = static_cast<int>(m_pWorkers->count());
    const int run = std::max(1, (height + workers - 1) / workers);
    bool queued = true;
    for (int first = 0; first < height && queued; first += run) {
        const int rows = std::min(run, height - first);
        auto work = [this, buffer, width, widthBytes, bandRow, k, bits, first, rows](unsigned int worker) {
            CZOLTInterface& engine = *m_workerEngines[worker];
            engine.setBandRow(bandRow + first);
            SImageBufferDesc input;
            input.width = static_cast<unsigned long>(width);
            input.height = static_cast<unsigned long>(rows);
            input.size = input.height * static_cast<unsigned long>(widthBytes);
            input.data = buffer + size_t(first) * size_t(widthBytes);
            SImageBufferDesc output;
            output.width = input.width * k;
            output.height = input.height * k;
            if (!engine.process(input, output))
                return false;
            const unsigned long rowBytes = bits * ((output.width + 7) / 8);
            gatherBandData(output.data, output.size, m_fColor ? 4 : 1, static_cast<unsigned int>(output.height),
                           static_cast<unsigned int>(rowBytes), static_cast<unsigned int>(k * first));
            return true;
        };
        queued = m_pWorkers->push(std::move(work), [](bool worked) { return worked; });
    }
    // Meanwhile the bands coded already are written.
    const bool handedOver = !m_pCoders || m_pCoders->handOverDone();
    // The runs are done before the frame buffer takes its buffer back.
    if (m_pWorkers->drain() && queued && handedOver) {
        return 1;
    }
    // Reported after the bands before this one.
    if (!handedOver || !handOverCodedBands()) {
        return stopCoding();
    }
    LogError("ERROR - colour conversion of a band failed\n");
    notifyError(Monitor::ERROR_INVALID_JOB_DATA);
    return 0;
}

void QVXComposer::initializeZOLT(unsigned int deviceHeight, int srcColorType, int colour, int blackOptimisation)
{
    ReleaseZOLT();
    const QVXTypeInfo* info = qvxSettings(m_rPrintOptionSet);
    if (info == nullptr) {
        return;
    }
    const int bits = bitsPerPixel();
    SDeviceColorMode output;
    if (bits == 1) {
        output = colour ? DEVICE_KCMY1x4 : DEVICE_BLACK1;
    } else if (bits == 2) {
        output = colour ? DEVICE_KCMY2x4 : DEVICE_BLACK2;
    } else {
        return;
    }
    const SAppColorMode input = srcColorType == 8 ? APP_GRAY8 : srcColorType == 24 ? APP_BGR24 : APP_BGRA32;
    m_pZOLT.reset(new (std::nothrow) CZOLTInterface());
    if (m_pZOLT &&
        !m_pZOLT->init(info->GetCTSFilePath().GetString(), input, deviceHeight, output, bits, blackOptimisation)) {
        m_pZOLT.reset();
    }
    if (!m_pZOLT) {
        LogError("ERROR - colour engine could not be set up\n");
        return;
    }
    // One engine a worker; without all of them the page is converted on this thread.
    const unsigned int workers = BandWorkers::DefaultCount();
    if (workers < 2)
        return;
    if (!m_pWorkers || m_pWorkers->count() != workers)
        m_pWorkers.reset(new (std::nothrow) BandWorkers(workers, BandWorkers::ImageMemoryShare()));
    for (unsigned int i = 0; m_pWorkers && i < m_pWorkers->count(); ++i) {
        std::unique_ptr<CZOLTInterface> engine(new (std::nothrow) CZOLTInterface());
        if (!engine ||
            !engine->init(info->GetCTSFilePath().GetString(), input, deviceHeight, output, bits, blackOptimisation)) {
            m_workerEngines.clear();
            return;
        }
        m_workerEngines.push_back(std::move(engine));
    }
    setUpBandCoders();
}

void QVXComposer::setUpBandCoders()
{
    if (!m_pFilter || !m_pWorkers || m_workerEngines.empty()) {
        return;
    }
    // Half as many coders as converting workers: coding a band takes about half the time of
    // converting it.
    const unsigned int count = std::max(1u, m_pWorkers->count() / 2);
    if (!m_pCoders || m_pCoders->count() != count || m_bandCoders.size() != count) {
        releaseBandCoders();
        for (unsigned int i = 0; i < count; ++i) {
            std::unique_ptr<Compress::ICompressor> coder = m_pFilter->makeBandCoder();
            if (!coder) {
                m_bandCoders.clear();
                return;
            }
            m_bandCoders.push_back(std::move(coder));
        }
        m_pCoders.reset(new (std::nothrow) BandWorkers(count, BandWorkers::ImageMemoryShare()));
        if (!m_pCoders) {
            m_bandCoders.clear();
        }
    }
}

void QVXComposer::releaseBandCoders()
{
    // The coders' threads have ended, and so has their work, before the coders go.
    m_pCoders.reset();
    m_bandCoders.clear();
}

void QVXComposer::ReleaseZOLT()
{
    // No band may still be converting with an engine that goes, nor coding.
    if (m_pWorkers)
        m_pWorkers->discard();
    if (m_pCoders)
        m_pCoders->discard();
    m_freeCodedBands.clear();
    for (auto& coded : m_codedBands)
        m_freeCodedBands.push_back(coded.get());
    m_fCancelWithHandOver = false;
    for (auto& engine : m_workerEngines)
        engine->deinit();
    m_workerEngines.clear();
    if (m_pZOLT) {
        m_pZOLT->deinit();
        m_pZOLT.reset();
    }
}

void QVXComposer::notifyCanceledFB()
{
    // The bands before the one the frame buffer stopped at are handed over first.
    if (handOverCodedBands() || m_fCancelWithHandOver) {
        m_fCancelWithHandOver = false;
        notifyCanceled();
    }
}

void QVXComposer::notifyErrorFB(int code)
{
    if (handOverCodedBands()) {
        notifyError(static_cast<unsigned int>(code));
    } else {
        stopCoding();
    }
}

} // namespace TervanePDLComposer::PDLComposer::QVXComposer
