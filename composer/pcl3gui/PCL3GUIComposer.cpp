// PCL3GUI composer.
#include "composer/pcl3gui/PCL3GUIComposer.h"

#include "composer/base/ComposerSteps.h"
#include "model/common/NativeLog.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/Page.h"
#include "model/option/Media.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "model/status/IPrintingStatusMonitor.h"
#include "imglib/ImageFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer {

using PageData::IDocument;
using PrintOptionAttribute::IPrintOptionAttribute;
using PrintOptionAttribute::Media;
using PrintOptionAttribute::PrintOptionSet;
using PrintOptionAttribute::Resolution;

namespace {

// Rows of a run of a band compressed on one worker, at most.
constexpr size_t kMaxRun = 1u << 16;

// The type tag is tested before the cast, which itself checks nothing; null and other kinds of
// document both give null.
const PageData::Page* asPage(const IDocument* document)
{
    return document != nullptr && document->GetDocumentType() == IDocument::DOCUMENT_PAGE
               ? static_cast<const PageData::Page*>(document)
               : nullptr;
}

} // namespace

// The little-endian stream is allocated here and owned by the composer. The base class is
// constructed before the members, so m_pOutput is already set when the command writer binds its
// reference to it.
PCL3GUIComposer::PCL3GUIComposer(PrintOptionSet& options, DataStream::IOutputStream& stream,
                                 const std::atomic<int>& running, IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamLittleEndian(stream), running, monitor),
      m_commandUtil(*m_pOutput), m_nBandRows(kBandRows), m_fBorderless(0), m_nBandCount(0), m_nPageRows(0)
{
}

// The frame buffer, which refers back to this composer, goes first, while the output still exists;
// the output is deleted after it.
PCL3GUIComposer::~PCL3GUIComposer()
{
    m_pFrameBuffer.reset();
    delete m_pOutput;
}

// The position is in 1/300 inch, so 25 is 1/12 inch; prepareToPrint scales it to the page's
// resolution. It depends on m_fBorderless, which has to be set before the call.
Common::Types::NPX_POSITION PCL3GUIComposer::getStartPosBaseOnPDL()
{
    return m_fBorderless ? Common::Types::NPX_POSITION{0, 0} : Common::Types::NPX_POSITION{25, 25};
}

// Checks the options, sizes the raster and makes the buffers before the job writes anything, so a
// job that cannot print fails without output. The band count and page height set here are what the
// page methods work from.
int PCL3GUIComposer::prepareToPrint()
{
    if (!IPDLComposer::prepareToPrint()) {
        return 0;
    }
    const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    if (media == nullptr) {
        LogError("ERROR - pMedia is null");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // A page set-up that the options cannot make fails the job before its first byte.
    if (!PCL3GUICommandUtil::CheckPageSetup(m_rPrintOptionSet)) {
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (media->GetMediaWidth() <= 0 || media->GetMediaHeight() <= 0) {
        LogErrorf("ERROR - paper size %d x %d is empty (each side at least 1)\n", media->GetMediaWidth(),
                  media->GetMediaHeight());
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION);
    // CheckPageSetup has let through only 300 and 600 dpi, so the division gives exactly 1 or 2.
    const int fx = resolution != nullptr ? static_cast<int>(resolution->GetXResolution() / 300) : 2;
    const int fy = resolution != nullptr ? static_cast<int>(resolution->GetYResolution() / 300) : 2;

    // Borderless means that both the left and the top margin are zero; the other two are not
    // looked at.
    m_fBorderless = media->GetMarginLeft() == 0 && media->GetMarginTop() == 0 ? 1 : 0;
    if (m_fBorderless) {
        // The enlarged size goes back into the option set, so the raster width that the command
        // writer takes from the same set agrees with the frame buffer's.
        Media enlarged(*media);
        enlarged.SetPaperSize(Common::Types::NPX_SIZE{media->GetMediaWidth() + kBorderlessGrowth,
                                                      media->GetMediaHeight() + kBorderlessGrowth});
        m_rPrintOptionSet.Add(enlarged);
        // Fetched again so that the sizes below come from the enlarged entry and not from the one
        // before Add.
        media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA);
    }
    m_commandUtil.setBoarderless(m_fBorderless);

    const Common::Types::NPX_POSITION origin = getStartPosBaseOnPDL();
    const Common::Types::NPX_POSITION start{origin.x * fx, origin.y * fy};
    m_nBandRows = kBandRows * fx;
    // Both products are 64-bit, and the width limit of INT32_MAX / 3 keeps a row's 3 bytes per
    // pixel within an int. The separate limits are tested first, so the pixel product cannot
    // overflow.
    const int64_t width = int64_t{fx} * media->GetMediaWidth();
    const int64_t height = int64_t{fy} * media->GetMediaHeight();
    // The cap of the image library and of the PDF page: a larger raster is no paper.
    if (width > INT32_MAX / 3 || height > INT32_MAX ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > ZephImgLib::MaxImagePixels) {
        LogErrorf("ERROR - page of %lld x %lld pixels is too large (at most %d wide, %d high, %llu pixels)\n",
                  static_cast<long long>(width), static_cast<long long>(height), INT32_MAX / 3, INT32_MAX,
                  static_cast<unsigned long long>(ZephImgLib::MaxImagePixels));
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    m_nPageRows = static_cast<int32_t>(height);
    m_pFrameBuffer.reset(new (std::nothrow) FrameBuffer(*this, m_rPrintOptionSet, static_cast<int>(width),
                                                        static_cast<int>(height), m_nBandRows, m_rfContinue, start,
                                                        1, 0, 0));
    // The encoder takes the pixels of a row; the frame buffer's pad bytes are not sent.
    if (!m_pFrameBuffer || m_pFrameBuffer->getWidthByte() == 0 ||
        !m_commandUtil.setWidthByte(static_cast<size_t>(width) * Mode10::kBytesPerPixel)) {
        LogError("ERROR - band buffers could not be made\n");
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    // Rounds up so that a partial last band counts: 6600 rows in bands of 256 give (6600 + 255) /
    // 256 = 26.
    m_nBandCount = static_cast<uint32_t>((height + m_nBandRows - 1) / m_nBandRows);
    const unsigned int workers = BandWorkers::DefaultCount();
    // With a single worker, or when the pool cannot be allocated, m_pWorkers stays null and each
    // band is compressed and written on the calling thread.
    if (workers > 1) {
        m_pWorkers.reset(new (std::nothrow) BandWorkers(workers, BandWorkers::ImageMemoryShare()));
    }
    return 1;
}

int PCL3GUIComposer::beginJob(unsigned int totalSheets)
{
    IPDLComposer::beginJob(totalSheets);
    // The first step sends the padding, then ESC E and UEL; the second sends the PJL lines, which
    // the printer understands only after UEL has put it into PJL.
    return PJLJobStart(
        *this, [this] { return m_commandUtil.WriteNullPadding() && m_commandUtil.WriteEscUEL(); },
        [this] { return m_commandUtil.WritePJL(m_rPrintOptionSet) && m_commandUtil.CmdStartTRVPrinter(); });
}

int PCL3GUIComposer::endJob(unsigned int totalSheets)
{
    return EndJobStep(*this, totalSheets, [this] {
        // The first UEL leaves the page language so that the EOJ line is read as PJL; the second
        // one ends the PJL again.
        return m_commandUtil.WriteEscUEL() && m_commandUtil.WriteEOJ() && m_commandUtil.WriteEscUEL();
    });
}

int PCL3GUIComposer::beginPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    // The page is set up from the job's option set, the same one prepareToPrint checked and may
    // have enlarged.
    return PageStep(*this, PageEdge::Begin, page, sheet, uncollatedCopies,
                    [this] { return m_commandUtil.CmdBeginPage(m_rPrintOptionSet); });
}

int PCL3GUIComposer::endPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    return PageStep(*this, PageEdge::End, page, sheet, uncollatedCopies,
                    [&] { return m_commandUtil.CmdEndPage(uncollatedCopies); });
}

// Writes a whole page by itself, begin and end included, without the frame buffer or the workers.
// prepareToPrint must have run, since the band count and page height come from it.
int PCL3GUIComposer::printBlankPage()
{
    if (!m_commandUtil.CmdBeginPage(m_rPrintOptionSet)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    // The skipped rows add up to the page height: 6600 rows in bands of 256 give 25 skips of 256
    // and one of 200.
    for (uint32_t band = 0; band < m_nBandCount; ++band) {
        if (!m_commandUtil.skipBand(bandRowsOnPage(static_cast<int>(band), m_nBandRows))) {
            notifyOutputStreamERRORorCanceled();
            return 0;
        }
    }
    if (!m_commandUtil.CmdEndPage(1)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

// Draws the page through the frame buffer, which hands finished bands to
// completedToMakeBandDataFB. beginPage and endPage write the set-up and the form feed, not this
// method.
int PCL3GUIComposer::printPage(const IDocument* sheet)
{
    IPDLComposer::printPage(sheet);
    const PageData::Page* page = asPage(sheet);
    if (page == nullptr || !m_pFrameBuffer) {
        LogError("Error - Document this is not Page\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // Each page starts from a white seed row.
    m_seedRow.clear();
    const int drawn = m_pFrameBuffer->draw(page);
    // The drain stands first so that it runs even when drawing failed; the page succeeds only if
    // both did.
    return drainBands() && drawn ? 1 : 0;
}

void PCL3GUIComposer::finishPrint()
{
    IPDLComposer::finishPrint();
    if (m_pWorkers) {
        // Queued work holds plain pointers into the frame buffer and m_seedRow, so it is discarded
        // before either is released.
        m_pWorkers->discard();
    }
    m_seedRow.clear();
    m_pFrameBuffer.reset();
}

int PCL3GUIComposer::bandRowsOnPage(int band, int height) const
{
    // In a page of 6600 rows with bands of 256, band 25 starts at 6400 and keeps 200 rows; band 26
    // would start at 6656, and the negative remainder becomes 0. The max keeps clamp's upper bound
    // from falling below its lower one.
    const int64_t top = int64_t{band} * m_nBandRows;
    return static_cast<int>(std::clamp<int64_t>(int64_t{m_nPageRows} - top, 0, std::max(height, 0)));
}

// With workers, blank bands and bands the encoder can take go to queueBand. The rest are written
// directly after the queue is drained, so the stream keeps its order.
int PCL3GUIComposer::completedToMakeBandDataFB(int band, unsigned char* buffer, int, int height, int widthBytes,
                                               int hasImage)
{
    // Rows of the last band beyond the page are not sent.
    const int rows = bandRowsOnPage(band, height);
    const Mode10* encoder = m_commandUtil.getEncoder();
    if (m_pWorkers && (!hasImage || (buffer != nullptr && encoder != nullptr && !encoder->isAllocFailed() &&
                                     static_cast<size_t>(std::max(widthBytes, 0)) >= encoder->getRowBytes()))) {
        // A null buffer is how queueBand is told that the band is blank.
        return queueBand(band, hasImage ? buffer : nullptr, rows, widthBytes);
    }
    // A band that the encoder cannot take fails here, after the bands before it.
    if (!drainBands()) {
        return 0;
    }
    // Cleared only after the drain, because queued work may still be reading it.
    m_seedRow.clear();
    if (!hasImage) {
        if (!m_commandUtil.skipBand(rows)) {
            notifyOutputStreamERRORorCanceled();
            return 0;
        }
        return 1;
    }
    if (!m_commandUtil.sendRGBBand(buffer, static_cast<size_t>(std::max(widthBytes, 0)), rows)) {
        LogError("ERROR - sendRGBBand");
        // Tells rows that could not be compressed from a failed or cancelled output, which are
        // reported differently.
        if (m_commandUtil.isEncoderFailure()) {
            notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        } else {
            notifyOutputStreamERRORorCanceled();
        }
        return 0;
    }
    if (m_pWorkers && rows > 0) {
        // Bands compressed in runs after this one start from its last row.
        const unsigned char* last = buffer + size_t(rows - 1) * static_cast<size_t>(widthBytes);
        m_seedRow.assign(last, last + widthBytes);
    }
    notifyBandProgress(band);
    return 1;
}

// Reports the share of bands before this one: band 25 of 26 gives 2500 / 26 = 96, so the last band
// does not reach 100. The 64-bit product avoids overflow, and a band count of 0 gives 0.
void PCL3GUIComposer::notifyBandProgress(int band)
{
    const unsigned int percent =
        m_nBandCount != 0 ? static_cast<unsigned int>(uint64_t(std::max(band, 0)) * 100 / m_nBandCount) : 0;
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_PROGRESS, static_cast<int>(percent));
}

// Splits one band into runs, compresses them on the workers and returns only after the drain,
// since the runs read straight from the frame buffer's memory. Nothing therefore stays queued from
// one band to the next, and a blank band can be written at once.
int PCL3GUIComposer::queueBand(int band, const unsigned char* buffer, int rows, int widthBytes)
{
    const size_t rowBytes = static_cast<size_t>(std::max(widthBytes, 0));
    if (buffer == nullptr) {
        if (!m_commandUtil.skipBand(rows)) {
            notifyOutputStreamERRORorCanceled();
            return 0;
        }
        // Blank rows: the seed row becomes white once any row is skipped.
        if (rows > 0) {
            m_seedRow.clear();
        }
        return 1;
    }
    // The band's rows in runs, one for each worker (shorter when the codes of one run a worker
    // would not fit the pool's memory), each compressed after the row before it; the runs are
    // written in order before the frame buffer takes its buffer back.
    const size_t encoderRowBytes = m_commandUtil.getEncoder()->getRowBytes();
    const size_t workers = m_pWorkers->count();
    // Rounded up so that the runs cover all rows: 200 rows on 3 workers give 67, 67 and 66.
    const size_t even = (static_cast<size_t>(std::max(rows, 0)) + workers - 1) / workers;
    const size_t limit = m_pWorkers->byteLimit();
    // Divides the limit by the worst-case codes of one row on every worker. With 4 workers,
    // 15300-byte rows and a limit of 4194304, that is 4194304 / 91800 = 45 rows, which wins over
    // an even share of 64. A limit of 0 means no cap, and the inner max prevents a division by
    // zero.
    const size_t fitting = limit != 0 ? limit / std::max<size_t>(1, workers * rowBytes * 3 / 2) : even;
    // At least 1, or the loop below would never advance.
    const int run = static_cast<int>(std::clamp<size_t>(std::min(even, fitting), 1, kMaxRun));
    bool sent = true;
    for (int first = 0; first < rows && sent; first += run) {
        const int count = std::min(run, rows - first);
        const unsigned char* rowsAt = buffer + size_t(first) * rowBytes;
        // Later runs take the row just above them in the buffer, so they need not wait for the run
        // before. The first run takes the last row of the previous band, or null for white; as
        // that points into m_seedRow, the vector must not change before the drain.
        const unsigned char* seedRow =
            first > 0 ? rowsAt - rowBytes : (m_seedRow.empty() ? nullptr : m_seedRow.data());
        // Each run has its own result, shared by the two lambdas so that it lives until both are
        // gone.
        auto encoded = std::make_shared<PCL3GUICommandUtil::EncodedBand>();
        // Captures no composer, only values and pointers to rows that are read, so runs can be
        // compressed side by side.
        auto work = [encoded, encoderRowBytes, seedRow, rowsAt, rowBytes, count](unsigned int) {
            return PCL3GUICommandUtil::EncodeBand(encoderRowBytes, seedRow, rowsAt, rowBytes, count, *encoded) != 0;
        };
        // Writes to the output and moves the command writer's seed row on, so it has to follow row
        // order, unlike the compression. isEncoderFailure is asked only after sendEncodedBand has
        // run, because otherwise it would describe an earlier call.
        auto deliver = [this, encoded, rowsAt, rowBytes, count](bool worked) {
            if (!worked || !m_commandUtil.sendEncodedBand(*encoded, rowsAt + size_t(count - 1) * rowBytes, rowBytes)) {
                LogError("ERROR - sendRGBBand");
                if (!worked || m_commandUtil.isEncoderFailure()) {
                    notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
                } else {
                    notifyOutputStreamERRORorCanceled();
                }
                return false;
            }
            return true;
        };
        // The codes of a row take at most half as much again as the row.
        sent = m_pWorkers->push(std::move(work), std::move(deliver), size_t(count) * rowBytes * 3 / 2);
    }
    // Drained even after a failed push, because runs queued earlier still point into the buffer.
    if (!drainBands() || !sent) {
        return 0;
    }
    if (rows > 0) {
        const unsigned char* last = buffer + size_t(rows - 1) * rowBytes;
        // A copy is kept because the frame buffer takes its memory back after this call. The full
        // step is copied, as the next band passes rowBytes as the seed row's length.
        m_seedRow.assign(last, last + rowBytes);
    }
    notifyBandProgress(band);
    return 1;
}

// Without workers nothing is ever queued, so this counts as success.
bool PCL3GUIComposer::drainBands()
{
    return !m_pWorkers || m_pWorkers->drain();
}

void PCL3GUIComposer::notifyCanceledFB()
{
    // The bands drawn before the cancel go out first, as they would have on one thread.
    drainBands();
    notifyCanceled();
}

void PCL3GUIComposer::notifyErrorFB(int code)
{
    // Bands finished before the error are written before it is reported. The drain's result is not
    // needed, as a failing delivery sends its own notification.
    drainBands();
    notifyError(static_cast<unsigned int>(code));
}

} // namespace TervanePDLComposer::PDLComposer::PCL3GUIComposer
