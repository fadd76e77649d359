// PCL XL composer: job, page and image framing, and the banded row paths.
#include "composer/pclxl/PCL6Composer.h"

#include "composer/base/ComposerSteps.h"
#include "composer/source/ImageController.h"
#include "composer/source/PrintDataController.h"
#include "compress/RowCompression.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JPEGEncoder.h"
#include "model/common/NativeLog.h"
#include "model/common/PlatformDependent.h"
#include "model/datastream/OutputDataStream.h"
#include "model/document/ImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "model/option/AllAttributes.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace TervanePDLComposer::PDLComposer::PCL6Composer {

using namespace PrintOptionAttribute;
using Common::Types::NPX_POSITION;
using Common::Types::NPX_SIZE;
using PageData::ImageData;
using PageData::IDocument;
using PageData::IPageData;
using PageData::Page;
using PageData::PageIterator;
using PageData::PrintDataController;
using PageData::PrintLayoutInfo;

namespace {

// Gives null for a null document or one of another type, so callers need a single test. The
// static_cast is valid only because GetDocumentType is compared first.
const Page* asPage(const IDocument* document)
{
    return document != nullptr && document->GetDocumentType() == IDocument::DOCUMENT_PAGE
               ? static_cast<const Page*>(document)
               : nullptr;
}

// Bytes in one row, padded up to a multiple of four. A width of 10 at 24 bits is 240 bits: (240 +
// 31) / 32 gives 8 words, so 32 bytes, of which 30 hold pixels. The 64-bit width keeps the product
// from overflowing before the division.
uint32_t RowSize(uint64_t width, uint32_t bitsPerPixel)
{
    return static_cast<uint32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// Takes 64 bits so that a sum or product can be tested at its full value, before the cast to
// uint16_t would cut it down.
bool FitsUInt16(int64_t v)
{
    return v >= 0 && v <= 0xFFFF;
}

// The signed counterpart of FitsUInt16, for origins, cursors and clip corners, which may also be
// negative.
bool FitsSInt16(int64_t v)
{
    return v >= INT16_MIN && v <= INT16_MAX;
}

void LogMisfit(const char* what)
{
    LogErrorf("Error - %s does not fit its PCL XL field\n", what);
}

// True for the quarter turns, where the drawn width runs along the image's height. planImage swaps
// the destination sides for these.
bool IsTurned(const ImageData& image)
{
    return image.GetRotateMode() == ImageData::ROTATE_90 || image.GetRotateMode() == ImageData::ROTATE_270;
}

} // namespace

const uint32_t PCL6Composer::kLuminanceTable[64] = {
    1, 1, 1, 2, 2, 4,  5,  6,  1, 1, 1, 2, 3, 6,  6,  6,  1, 1, 2, 2,  4,  6,  7,  6,  1, 2, 2,  3,  5,  9,  8,  6,
    2, 2, 4, 6, 7, 11, 10, 8, 2, 4, 6, 6, 8, 10, 11, 9, 5, 6, 8, 9, 10, 12, 12, 10, 7, 9, 10, 10, 11, 10, 10, 10,
};

const uint32_t PCL6Composer::kChrominanceTable[64] = {
    1,  1,  2,  5,  10, 10, 10, 10, 1,  1,  3,  7,  10, 10, 10, 10, 2,  3,  6,  10, 10, 10,
    10, 10, 5,  7,  10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
};

// The base class is built first and receives the stream wrapper, which is why m_commandUtil can
// bind to m_pOutput here. The little-endian wrapper has to agree with the low-byte-first data
// source that beginJob opens.
PCL6Composer::PCL6Composer(PrintOptionSet& options, DataStream::IOutputStream& stream, const std::atomic<int>& running,
                           IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamLittleEndian(stream), running, monitor),
      m_commandUtil(*m_pOutput)
{
    // File images answer their page count through the image library (the multi-page test).
    PageDataController::ImageController::InstallFileImageProbe();
}

// Frees the wrapper allocated in the constructor, then deletes each file on disk that m_fileTable
// names. Those files therefore last as long as the composer, and no path in the table may be
// needed after it.
PCL6Composer::~PCL6Composer()
{
    delete m_pOutput;
    m_pOutput = nullptr;
    FilePathMappingTableIterator* it = m_fileTable.CreateIterator();
    while (it->HasNext())
        PlatformDependent::DeleteFile_NPX(it->Next()->filePath);
    FilePathMappingTable::DeleteIterator(it);
}

// Refuses a job whose settings cannot be expressed, before beginJob writes anything. Later steps
// lean on these checks: beginJob narrows the resolution without testing it again, and the image
// code expects one of the four compressions.
int PCL6Composer::prepareToPrint()
{
    if (!IPDLComposer::prepareToPrint())
        return 0;
    // Any other value would send images without rows.
    const int compression = compressionOf(m_rPrintOptionSet);
    if (compression < PCL6TypeInfo::COMPRESSION_DELTA_ROW || compression > PCL6TypeInfo::COMPRESSION_RUN_LENGTH) {
        LogErrorf("Error - PCL XL compression %d is not 1 to 4\n", compression);
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // A job without a Resolution option runs at 600 x 600. beginJob repeats the same default, and
    // the two must stay equal or the page size would be checked against a different session than
    // the one opened.
    int64_t xResolution = 600;
    int64_t yResolution = 600;
    if (const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION)) {
        xResolution = resolution->GetXResolution();
        yResolution = resolution->GetYResolution();
    }
    // Zero is tested apart from the range because FitsUInt16 accepts it.
    if (xResolution == 0 || yResolution == 0 || !FitsUInt16(xResolution) || !FitsUInt16(yResolution)) {
        LogErrorf("Error - Resolution %lld x %lld does not fit a PCL XL session (1 to 65535 dpi)\n",
                  static_cast<long long>(xResolution), static_cast<long long>(yResolution));
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // Page coordinates are signed 16-bit values in dots of the session's resolution.
    if (const auto* media = m_rPrintOptionSet.GetAs<Media>(IPrintOptionAttribute::ATTR_MEDIA)) {
        // Media sizes count in 1/300 inch, so a width of 2550 at 600 dpi becomes 2550 * 600 / 300
        // = 5100 dots. The product is taken in 64 bits, and the multiplication comes before the
        // division to keep the fraction.
        const int64_t width = int64_t{media->GetMediaWidth()} * xResolution / 300;
        const int64_t height = int64_t{media->GetMediaHeight()} * yResolution / 300;
        if (width > INT16_MAX || height > INT16_MAX) {
            LogErrorf("ERROR - page of %lld x %lld dots is too large (at most %d per side)\n",
                      static_cast<long long>(width), static_cast<long long>(height), INT16_MAX);
            notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
            return 0;
        }
    }
    return 1;
}

// A job without a Chromaticity option counts as gray, as does any value but 1. The row size, the
// colour space and the source's gray flag all follow from this answer, so it must not change
// within an image.
int PCL6Composer::isColour() const
{
    const auto* chroma = m_rPrintOptionSet.GetAs<Chromaticity>(IPrintOptionAttribute::ATTR_CHROMATICITY);
    return chroma != nullptr && chroma->GetValue() == 1 ? 1 : 0;
}

// Opens the job in nesting order: UEL, then the PJL lines, the switch to the printer language, the
// session and last the data source. The && chain stops at the first failed write, so no later
// command follows a broken one. endJob closes the same levels in reverse.
int PCL6Composer::beginJob(unsigned int totalSheets)
{
    IPDLComposer::beginJob(totalSheets);
    // The PCL XL lines need the colour mode and a PJL word for the media type.
    if (!PCL6CommandUtil::HasPJLData(m_rPrintOptionSet)) {
        LogError("Error - Chromaticity or Media is missing or has no PJL word\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // prepareToPrint checked that the resolution fits.
    uint16_t xResolution = 600;
    uint16_t yResolution = 600;
    if (const auto* resolution = m_rPrintOptionSet.GetAs<Resolution>(IPrintOptionAttribute::ATTR_RESOLUTION)) {
        xResolution = static_cast<uint16_t>(resolution->GetXResolution());
        yResolution = static_cast<uint16_t>(resolution->GetYResolution());
    }
    return PJLJobStart(
        *this, [this] { return m_commandUtil.WriteUEL(); },
        [&] {
            return m_commandUtil.WritePJL(m_rPrintOptionSet, getUnCollateCopies(), IsDocumentForBlackOptimizer()) &&
                   m_commandUtil.CmdStartTRVPrinter() &&
                   m_commandUtil.CmdBeginSession2(xResolution, yResolution, PCL_MEASURE_INCH,
                                                  PCL_ERRORREPORT_ERRORPAGE) &&
                   m_commandUtil.CmdOpenDataSource1(PCL_SOURCE_DEFAULT, PCL_DATAORG_BINARY_LOWBYTEFIRST);
        });
}

// Closes what beginJob opened, innermost first: data source, session, then the UEL that leaves the
// printer language.
int PCL6Composer::endJob(unsigned int totalSheets)
{
    return EndJobStep(*this, totalSheets, [this] {
        return m_commandUtil.CmdCloseDataSource1() && m_commandUtil.CmdEndSession1() && m_commandUtil.WriteUEL();
    });
}

// Every test comes before CmdBeginPage, so a page that is refused leaves no opened page behind in
// the stream. checkPageFields casts the sheet to Page and must stay after RequirePage.
int PCL6Composer::beginPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::beginPage(page, sheet, uncollatedCopies);
    if (!RequirePage(*this, sheet))
        return 0;
    if (!PCL6CommandUtil::HasPageForm(m_rPrintOptionSet)) {
        LogError("Error - the paper size or duplex value has no PCL XL form\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!checkPageFields(sheet))
        return 0;
    return CheckWritten(*this, m_commandUtil.CmdBeginPage(m_rPrintOptionSet));
}

// The copy count goes out with the end of the page, not with its beginning.
int PCL6Composer::endPage(unsigned int page, const IDocument* sheet, unsigned short uncollatedCopies)
{
    return PageStep(*this, PageEdge::End, page, sheet, uncollatedCopies, [&] {
        if (m_commandUtil.CmdEndPage(uncollatedCopies))
            return true;
        LogError("Error - CmdEndPage\n");
        return false;
    });
}

// Writes an empty page of one copy. It makes its own form check because it does not go through
// beginPage.
int PCL6Composer::printBlankPage()
{
    if (!PCL6CommandUtil::HasPageForm(m_rPrintOptionSet)) {
        LogError("Error - the paper size or duplex value has no PCL XL form\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!m_commandUtil.CmdBeginPage(m_rPrintOptionSet) || !m_commandUtil.CmdEndPage(1)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

// Draws the page's images in iterator order and stops at the first failure, which the code that
// met it has already notified. A page with no items, or with a null iterator, counts as printed.
int PCL6Composer::printPage(const IDocument* sheet)
{
    const Page* page = asPage(sheet);
    if (page == nullptr) {
        LogError("Error - Document this is not Page\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (m_rPrintOptionSet.Get(IPrintOptionAttribute::ATTR_MEDIA) == nullptr) {
        LogError("Error - Media is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (m_rPrintOptionSet.Get(IPrintOptionAttribute::ATTR_CHROMATICITY) == nullptr) {
        LogError("Error - Chromaticity is null\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // The index counts every item, including null ones and those that are not images, because
    // m_nPageDataCount counts items too. notifyImageProgress divides one by the other, so both
    // must count the same things.
    m_nImageIndex = 0;
    m_nPageDataCount = page->GetPageDataCount();
    PageIterator* it = page->CreateIterator();
    int result = 1;
    while (it != nullptr && it->HasNext()) {
        const IPageData* item = it->Next();
        ++m_nImageIndex;
        // Cancel is looked at before each item, so a long page stops at the next image at the
        // latest; the band loop makes the same test between bands.
        if (m_rfContinue.load() == 0) {
            notifyCanceled();
            result = 0;
            break;
        }
        if (item == nullptr || item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        if (!writeImageData(*static_cast<const ImageData*>(item))) {
            result = 0;
            break;
        }
    }
    // The loop leaves by break, not by return, so that the iterator is released on failure and
    // cancel as well.
    PageData::DeleteIterator(it);
    return result;
}

// Picks the rows per band so that a band holds about 256 KiB of 24-bit rows, but no fewer than
// kBaseBandRows. A 100 pixel wide source has 300-byte rows and 262144 / 300 allows 873 of them; at
// 1000 pixels it is 87, if the base is not larger. Gray images use the same row count, so their
// bands take fewer bytes.
uint32_t PCL6Composer::BandRowsFor(uint32_t sourceWidth)
{
    const uint32_t rowSize = RowSize(sourceWidth, 24);
    // A zero row size would divide by zero below.
    if (rowSize == 0)
        return kBaseBandRows;
    return std::max<uint32_t>(kBaseBandRows, 262144 / rowSize);
}

// Falls back to delta rows when the job has no PDLType or when its info is of another kind, which
// the dynamic_cast shows by returning null.
int PCL6Composer::compressionOf(const PrintOptionSet& options)
{
    if (const auto* type = options.GetAs<PDLType>(IPrintOptionAttribute::ATTR_PDLTYPE)) {
        if (const auto* info = dynamic_cast<const PCL6TypeInfo*>(type->GetPDLTypeInfo()))
            return info->GetCompType();
    }
    return PCL6TypeInfo::COMPRESSION_DELTA_ROW;
}

// Plans each image of the page without writing, so that a misfit is found before the page is
// begun. It stops at the first problem, and the placements are thrown away: writeImageData plans
// again when it draws.
int PCL6Composer::checkPageFields(const IDocument* sheet)
{
    const int compression = compressionOf(m_rPrintOptionSet);
    // The cast is unchecked; beginPage has already made sure that the sheet is a Page.
    PageIterator* it = static_cast<const Page*>(sheet)->CreateIterator();
    const char* misfit = nullptr;
    bool dataEnded = false;
    while (misfit == nullptr && !dataEnded && it != nullptr && it->HasNext()) {
        const IPageData* item = it->Next();
        if (item == nullptr || item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        const auto& image = *static_cast<const ImageData*>(item);
        if (image.GetPrintLayoutInfo() == nullptr)
            continue;  // refused when it is drawn
        ImagePlacement placement;
        misfit = planImage(image, compression, placement);
        // The JPEG file is examined only if the image fits and is to be sent whole. A misfit is
        // therefore the error reported when both would apply.
        dataEnded = misfit == nullptr && compression == PCL6TypeInfo::COMPRESSION_WHOLE_JPEG && JPGFileEndsEarly(image);
    }
    PageData::DeleteIterator(it);
    if (dataEnded) {
        LogError("ERROR the JPEG file's data ends before its last row\n");
        notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
        return 0;
    }
    if (misfit != nullptr) {
        LogMisfit(misfit);
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    return 1;
}

// Works in a fixed order: plan the fields, write the graphics state, then the pixel data. Nothing
// is written for an image that fails its plan.
int PCL6Composer::writeImageData(const ImageData& image)
{
    const int compression = compressionOf(m_rPrintOptionSet);
    const PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout == nullptr) {
        LogError("ERROR pPrintLayoutInfo == NPX_NULL\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    ImagePlacement placement;
    if (const char* misfit = planImage(image, compression, placement)) {
        LogMisfit(misfit);
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    // Sized from the uncropped source width, even if planImage chose a smaller size to send. The
    // value stays in m_nBandRows, where writeDataUsingBanded picks it up.
    m_nBandRows = layout->GetSizeSrcImage().width > 0
                      ? BandRowsFor(static_cast<uint32_t>(layout->GetSizeSrcImage().width))
                      : m_nBaseBandRows;
    if (!writeInitImageInfo(image, placement, compression))
        return 0;
    return writeCompressedImageData(image, placement, compression);
}

// Works out every number the image's commands need and checks that each fits its field. Returns
// null on success, or the name of what does not fit, ready for LogMisfit. The placement is only
// complete on success. The caller must have checked that the image has layout info, since it is
// dereferenced at once.
const char* PCL6Composer::planImage(const ImageData& image, int compression, ImagePlacement& placement)
{
    placement = ImagePlacement();
    const PrintLayoutInfo& layout = *image.GetPrintLayoutInfo();
    const NPX_POSITION origin = getPosition(image);
    if (!FitsSInt16(origin.x) || !FitsSInt16(origin.y))
        return "the image's page origin";
    placement.originX = static_cast<int16_t>(origin.x);
    placement.originY = static_cast<int16_t>(origin.y);
    const NPX_SIZE src = layout.GetSizeSrcImage();
    const NPX_SIZE dst = layout.GetSizeDestImage();
    const bool turned = IsTurned(image);
    NPX_SIZE size = src;
    // The page is rotated before the image is drawn, so the command takes the sides in the image's
    // own axes. A drawn area of 300 x 200 on a quarter turn gives destWidth 200 and destHeight
    // 300.
    int64_t destWidth = turned ? dst.height : dst.width;
    int64_t destHeight = turned ? dst.width : dst.height;
    if (compression == PCL6TypeInfo::COMPRESSION_WHOLE_JPEG && image.IsCropping()) {
        // The whole image at full scale, moved so that the crop window lands on the image's
        // place, and clipped to that window.
        const double sx = layout.GetScaleRateX();
        const double sy = layout.GetScaleRateY();
        const auto crop = image.GetPreRotateCropArea();
        const double ox = sx * crop.x;
        const double oy = sy * crop.y;
        // Written as a negated range test so that a NaN offset, for which each comparison is
        // false, is refused too. Only after this is the cast to an integer defined.
        if (!FitsUInt16(destWidth) || !FitsUInt16(destHeight) || !(ox >= 0.0 && ox <= INT16_MAX) ||
            !(oy >= 0.0 && oy <= INT16_MAX))
            return "the crop window";
        // The fraction is cut off once and the same x and y serve both the shift and the clip, so
        // the two cannot drift apart. With a scale of 0.5 and a crop at 101, ox is 50.5: the shift
        // is -50 and the clip starts at 50.
        const auto x = static_cast<int64_t>(ox);
        const auto y = static_cast<int64_t>(oy);
        if (!FitsSInt16(x + destWidth) || !FitsSInt16(y + destHeight))
            return "the crop window";
        placement.clipped = true;
        placement.shiftX = static_cast<int16_t>(-x);
        placement.shiftY = static_cast<int16_t>(-y);
        placement.clipX1 = static_cast<int16_t>(x);
        placement.clipY1 = static_cast<int16_t>(y);
        // Uses destWidth and destHeight while they still mean the drawn window. They are replaced
        // by the full image's size further down, so the clip has to be filled in first.
        placement.clipX2 = static_cast<int16_t>(x + destWidth);
        placement.clipY2 = static_cast<int16_t>(y + destHeight);
        const double fullWidth = sx * src.width;
        const double fullHeight = sy * src.height;
        // The bound is 65536, not 65535, because the cast below cuts off the fraction: 65535.7
        // becomes 65535 and still fits.
        if (!(fullWidth >= 0.0 && fullWidth < 65536.0) || !(fullHeight >= 0.0 && fullHeight < 65536.0))
            return "the image's destination size";
        destWidth = static_cast<int64_t>(fullWidth);
        destHeight = static_cast<int64_t>(fullHeight);
    } else if (compression != PCL6TypeInfo::COMPRESSION_WHOLE_JPEG) {
        // Image files and pixel buffers arrive cropped and, when both sides shrink, at the drawn
        // size; the other sources deliver their pages unscaled and uncropped.
        const int kind = image.GetImageDataType();
        if (kind == ImageData::IMAGEDATA_TYPE_FILE || kind == ImageData::IMAGEDATA_TYPE_BUFFER) {
            const bool cropped = image.IsCropping();
            const Common::Types::NPX_AREA crop = image.GetPreRotateCropArea();
            if (cropped)
                size = NPX_SIZE{crop.width, crop.height};
            bool shrink = dst.width > 0 && dst.height > 0 && dst.height < src.height && dst.width < src.width;
            if (cropped)
                shrink = shrink && dst.height < crop.width && dst.width < crop.height;
            if (shrink)
                size = dst;
        }
    }
    // Zero is refused here since later code divides by these values: the band's row size comes
    // from the width, and writeCodedBand divides by sourceHeight. A destination of zero is let
    // through.
    if (!FitsUInt16(size.width) || !FitsUInt16(size.height) || size.width == 0 || size.height == 0)
        return "the image's source size";
    if (!FitsUInt16(destWidth) || !FitsUInt16(destHeight))
        return "the image's destination size";
    // Each band of a banded JPEG is an image of its own, placed by a cursor below the first.
    if (compression == PCL6TypeInfo::COMPRESSION_BANDED_JPEG && destHeight - 1 > INT16_MAX)
        return "the band cursor";
    placement.sourceWidth = static_cast<uint16_t>(size.width);
    placement.sourceHeight = static_cast<uint16_t>(size.height);
    placement.destWidth = static_cast<uint16_t>(destWidth);
    placement.destHeight = static_cast<uint16_t>(destHeight);
    return nullptr;
}

// Finds the corner of the drawn area where the turned image has its own top left, as the page is
// rotated about that point. For an area at (100, 50) of 400 x 300, ROTATE_90 gives (500, 50) and
// ROTATE_270 gives (100, 350).
NPX_POSITION PCL6Composer::getPosition(const ImageData& image)
{
    const PrintLayoutInfo* layout = image.GetPrintLayoutInfo();
    if (layout == nullptr) {
        LogError("ERROR pPrintLayoutInfo == NPX_NULL in getPosition\n");
        return NPX_POSITION{0, 0};
    }
    const auto& area = layout->GetDrawArea();
    switch (image.GetRotateMode()) {
    case ImageData::ROTATE_0: return NPX_POSITION{area.x, area.y};
    case ImageData::ROTATE_90: return NPX_POSITION{area.x + area.width, area.y};
    case ImageData::ROTATE_180: return NPX_POSITION{area.x + area.width, area.y + area.height};
    case ImageData::ROTATE_270: return NPX_POSITION{area.x, area.y + area.height};
    default: return NPX_POSITION{0, 0};
    }
}

int PCL6Composer::writeInitImageInfo(const ImageData& image, const ImagePlacement& placement, int compression)
{
    // Both JPEG modes use RGB even in a gray job. For the banded modes this must match the choice
    // of gray in writeBandedImage and of rgb in writeDataUsingBanded, or the rows would not have
    // the layout that the printer expects.
    const bool rgb = isColour() || compression == PCL6TypeInfo::COMPRESSION_BANDED_JPEG ||
                     compression == PCL6TypeInfo::COMPRESSION_WHOLE_JPEG;
    // The whole-image path clips first, which leaves the cursor undefined: it sets its own.
    const bool cursor = compression != PCL6TypeInfo::COMPRESSION_WHOLE_JPEG;
    // The default matrix comes first to undo the origin and rotation left by the image before, as
    // these commands add to the current matrix. The origin is set before the rotation so that the
    // turn goes around the image's corner from getPosition.
    if (!m_commandUtil.CmdSetDefaultCTM() || !m_commandUtil.CmdSetPageOrigin1(placement.originX, placement.originY) ||
        !m_commandUtil.CmdSetPageRotation(static_cast<int16_t>(-image.GetRotateValue())) ||
        !m_commandUtil.CmdSetROP1(204) || (cursor && !m_commandUtil.CmdSetCursor1(0, 0)) ||
        !m_commandUtil.CmdSetColorSpace1(rgb ? PCL_COLORSPACE_RGB : PCL_COLORSPACE_GRAY)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

int PCL6Composer::writeCompressedImageData(const ImageData& image, const ImagePlacement& placement, int compression)
{
    return compression == PCL6TypeInfo::COMPRESSION_WHOLE_JPEG ? writeFullImage(image, placement)
                                                               : writeBandedImage(image, placement, compression);
}

// Turns progress within one image into progress of the page. Halfway through the second of four
// items: 50 * 1/4 + 1/4 * 100 = 37.5, reported as 37. The index counts from 1, hence the
// subtraction. An empty total or page is ignored, which also keeps out a division by zero.
void PCL6Composer::notifyImageProgress(double done, double total)
{
    if (total <= 0.0 || m_nPageDataCount == 0)
        return;
    const auto percent = static_cast<unsigned int>(done / total * 100.0);
    const double n = m_nPageDataCount;
    const double value = percent * (1.0 / n) + ((m_nImageIndex - 1) / n) * 100.0;
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_PROGRESS, static_cast<int>(value));
}

// Opens and prepares the source before CmdBeginImage1, so content that cannot be opened is
// reported without leaving an image begun. The source lives on this stack frame and must outlast
// every read that the band loop starts.
int PCL6Composer::writeBandedImage(const ImageData& image, const ImagePlacement& placement, int compression)
{
    PrintDataController source;
    if (source.OpenData(image, &m_rPrintOptionSet) != PrintDataController::RESULT_OK) {
        LogError("ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
        notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
        return 0;
    }
    // The exact opposite of rgb in writeDataUsingBanded. The source fills rows by this flag while
    // the buffer is sized by the other one, so they have to change together.
    const int gray = compression != PCL6TypeInfo::COMPRESSION_BANDED_JPEG && !isColour() ? 1 : 0;
    const int init = source.InitData(image, 0, 1, gray);
    if (init == PrintDataController::RESULT_NO_SOURCE) {
        LogError("ERROR pTempBuffer == Out of memory \n");
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    if (init == PrintDataController::RESULT_DATA_ENDED) {
        LogError("ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
        notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
        return 0;
    }
    if (init != PrintDataController::RESULT_OK) {
        LogError("ERROR pTempBuffer == error PRINTING_ERRORTYPE_NOT_SUPPORTED_CONTENTS \n");
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    // Interpreters take a JPEG image's size from its first block: every JPEG band is an image
    // of its own.
    const bool oneImage = compression != PCL6TypeInfo::COMPRESSION_BANDED_JPEG;
    if (oneImage && !m_commandUtil.CmdBeginImage1(PCL_COLORMAPPING_DIRECTPIXEL, PCL_COLORDEPTH_8BIT,
                                                  placement.sourceWidth, placement.sourceHeight,
                                                  placement.destWidth, placement.destHeight)) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    if (!writeDataUsingBanded(image, source, placement, compression))
        return 0;
    if (oneImage && !m_commandUtil.CmdEndImage1()) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

// Reads the image band by band, then either codes and sends each band at once or hands it to the
// worker pool. With the pool, up to three things overlap: coding of earlier bands, delivery, and
// reading of the next band. Returns 1 only after all queued bands have been delivered.
int PCL6Composer::writeDataUsingBanded(const ImageData& image, PrintDataController& source,
                                       const ImagePlacement& placement, int compression)
{
    const uint32_t width = placement.sourceWidth;
    const uint32_t height = placement.sourceHeight;
    const bool rgb = isColour() || compression == PCL6TypeInfo::COMPRESSION_BANDED_JPEG;
    const uint32_t rowSize = RowSize(width, rgb ? 24 : 8);
    // The row size is already a multiple of four, so the rounding leaves the product as it is and
    // bandRows comes out equal to m_nBandRows. The division there relies on planImage having
    // refused a width of zero.
    const uint64_t bufferBytes = uint64_t(rowSize) * m_nBandRows / 4 * 4;
    // Zeroed once: the source leaves the padding at the end of each row as it finds it.
    std::unique_ptr<unsigned char[]> band(new (std::nothrow) unsigned char[bufferBytes]());
    if (!band) {
        LogError("ERROR pSrcBandData == Out of memory \n");
        notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
        return 0;
    }
    const uint32_t bandRows = static_cast<uint32_t>(bufferBytes / rowSize);
    const bool coded = compression == PCL6TypeInfo::COMPRESSION_DELTA_ROW ||
                       compression == PCL6TypeInfo::COMPRESSION_RUN_LENGTH ||
                       compression == PCL6TypeInfo::COMPRESSION_BANDED_JPEG;
    // The pool starts with the job's first coded band image.
    const unsigned int workers = BandWorkers::DefaultCount();
    // The pool is kept in a member and serves later images as well. With one worker, or if the
    // allocation gives null, queued stays false and the bands are coded on this thread through
    // writeBand.
    if (coded && workers > 1 && !m_pWorkers)
        m_pWorkers.reset(new (std::nothrow) BandWorkers(workers, BandWorkers::ImageMemoryShare()));
    const bool queued = coded && m_pWorkers;
    // A spare band buffer lives no longer than the image.
    struct SpareRelease {
        std::shared_ptr<std::vector<unsigned char>>& spare;
        ~SpareRelease() { spare.reset(); }
    } spareRelease{m_spareBand};
    // The next band's rows, read on the image's producer thread while this band is queued and
    // the bands before it are handed over; the read ends before its buffer goes.
    struct Ahead {
        PrintDataController& source;
        std::shared_ptr<std::vector<unsigned char>> rows;
        bool active = false;
        // Waits for a read that is still running when the function leaves early. The destructor
        // body runs before the rows member is released, so the reader cannot write into freed
        // memory.
        ~Ahead()
        {
            unsigned int got = 0;
            if (active)
                source.FinishExtractAhead(got);
        }
    } ahead{source, nullptr};
    // Moves on by the rows actually read, not by those asked for, so a short read just makes the
    // next band start earlier.
    uint32_t first = 0;
    while (first < height) {
        if (m_rfContinue.load() == 0) {
            // Bands coded before the cancel was seen are dropped, unsent.
            if (queued)
                m_pWorkers->discard();
            notifyCanceled();
            return 0;
        }
        const uint32_t want = std::min(bandRows, height - first);
        unsigned int got = 0;
        // Bands in flight keep their rows: each queued band is read into a buffer of its own.
        std::shared_ptr<std::vector<unsigned char>> own;
        if (queued && !ahead.active) {
            try {
                own = takeBandBuffer(bufferBytes);
            } catch (const std::bad_alloc&) {
                // Bands already queued are sent before the failure is reported, to keep errors in
                // page order. If the drain fails, deliver has already notified the reason, and a
                // second error here would hide it.
                if (!m_pWorkers->drain())
                    return 0;
                LogError("ERROR pSrcBandData == Out of memory \n");
                notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
                return 0;
            }
        }
        int result = PrintDataController::RESULT_OK;
        if (ahead.active) {
            // Started for this band: the same first row and row count.
            own = std::move(ahead.rows);
            ahead.active = false;
            // Collects the read that was started while the previous band was handled. Its buffer
            // was moved into own, so this band is queued just like one read directly.
            result = source.FinishExtractAhead(got);
        } else {
            // Without the pool, own is empty and the single band buffer is used again for each
            // band, since writeBand is done with it before the next read.
            unsigned char* rows = own ? own->data() : band.get();
            result = source.ExtractImageToRGBRawData(image, first, want, rows, size_t(want) * rowSize, got);
        }
        // A band that cannot be read fails the image after the bands before it.
        const bool readFailed = result != PrintDataController::RESULT_OK || got == 0 || got > want;
        if (readFailed && queued && !m_pWorkers->drain())
            return 0;
        if (result == PrintDataController::RESULT_OK && (got == 0 || got > want)) {
            // A read that gives no rows would never finish the image.
            LogError("ERROR pSrcBandData == error \n");
            notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
            return 0;
        }
        if (result != PrintDataController::RESULT_OK) {
            if (result == PrintDataController::RESULT_FAILED) {
                LogError("ERROR pSrcBandData == error \n");
                notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
            } else if (result == PrintDataController::RESULT_DATA_ENDED) {
                LogError("ERROR pSrcBandData == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
                notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
            } else if (result == PrintDataController::RESULT_NO_SOURCE) {
                LogError("ERROR pSrcBandData == Out of memory \n");
                notifyError(IPrintingStatusMonitor::ERROR_OUT_OF_MEMORY);
            } else {
                LogError("ERROR pSrcBandData == error - default - else \n");
                notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
            }
            return 0;
        }
        if (queued) {
            const uint32_t next = first + got;
            // Nothing is read ahead after the last band. The row count is computed from next just
            // as want will be on the following pass, so the read matches the band it is meant for.
            if (next < height) {
                const uint32_t nextWant = std::min(bandRows, height - next);
                try {
                    ahead.rows = takeBandBuffer(bufferBytes);
                    ahead.active = source.StartExtractAhead(image, nextWant, ahead.rows->data(),
                                                            size_t(nextWant) * rowSize);
                } catch (const std::bad_alloc&) {
                    // Read when its turn comes, as without a producer.
                }
                if (!ahead.active)
                    ahead.rows.reset();
            }
            // The buffer is shared, not copied: the coding jobs and the delivery each hold a
            // reference, and own may go out of scope while they are pending.
            if (!queueBand(own, compression, first, got, rowSize, placement))
                return 0;
        } else if (!writeBand(compression, first, got, band.get(), rowSize, placement)) {
            return 0;
        }
        first += got;
    }
    // Waiting here puts the last band into the stream before writeBandedImage ends the image. A
    // delivery that fails this late still fails the image.
    return queued ? (m_pWorkers->drain() ? 1 : 0) : 1;
}

// Hands out the spare buffer if it has exactly the wanted size, otherwise a new one. The move
// empties m_spareBand, so one buffer cannot be given to two bands. Throws std::bad_alloc when
// there is no memory, which both callers catch.
std::shared_ptr<std::vector<unsigned char>> PCL6Composer::takeBandBuffer(uint64_t bytes)
{
    std::shared_ptr<std::vector<unsigned char>> buffer = std::move(m_spareBand);
    if (buffer && buffer->size() == bytes) {
        // Zeroed as a new one would be: the source leaves row padding as it finds it.
        std::fill(buffer->begin(), buffer->end(), 0);
        return buffer;
    }
    return std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(bytes), 0);
}

// Sends a band that is in one piece, through the version below that takes parts.
int PCL6Composer::writeBandData(uint32_t firstRow, uint32_t rows, enumCompressMode mode, const unsigned char* data,
                                uint64_t length)
{
    const DataPart whole{data, length};
    return writeBandData(firstRow, rows, mode, &whole, 1);
}

// Writes one block: the read command, the length, then the bytes. The parts form a single run of
// data for the printer, so the length before them has to be the sum of all parts.
int PCL6Composer::writeBandData(uint32_t firstRow, uint32_t rows, enumCompressMode mode, const DataPart* parts,
                                size_t count)
{
    uint64_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length += parts[i].length;
    // The length field has 32 bits. The sum is kept in 64 so that a larger total is noticed here
    // instead of wrapping round.
    if (length > std::numeric_limits<uint32_t>::max()) {
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    // The casts lose nothing, because planImage limits the source height to 65535 and both values
    // lie within it.
    bool written = m_commandUtil.CmdReadImage1(static_cast<uint16_t>(firstRow), static_cast<uint16_t>(rows), mode) &&
                   m_commandUtil.WriteEmbeddedDataLength(static_cast<uint32_t>(length));
    // Stops at the first failed write; empty parts are passed over without a call.
    for (size_t i = 0; written && i < count; ++i)
        written = parts[i].length == 0 ||
                  m_commandUtil.WriteDataStream(parts[i].data, static_cast<uint32_t>(parts[i].length));
    if (!written) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

// Codes one band into out and sets the matching mode. It runs on worker threads as well as on the
// caller's, so it must not touch the composer's state or notify; it only returns false, and
// writeBand or deliver reports the error.
bool PCL6Composer::CodeBand(int compression, const unsigned char* band, uint32_t firstRow, uint32_t rows,
                            uint32_t rowSize, uint32_t width, std::vector<unsigned char>& out, enumCompressMode& mode)
{
    const size_t bytes = size_t(rows) * rowSize;
    size_t length = 0;
    switch (compression) {
    case PCL6TypeInfo::COMPRESSION_DELTA_ROW: {
        mode = PCL_COMPRESS_DELTAROW;
        // The seed row starts at zero with the image. Interpreters keep it across the blocks of
        // an image while others start each block afresh: a seed that differs from every byte of
        // the band's first row codes that row whole, which reads the same either way.
        std::vector<unsigned char> seed(rowSize, 0);
        // Inverting the first row makes every byte differ: a row starting 0x00 0x41 gets the seed
        // 0xFF 0xBE. The image's first band keeps the zero seed.
        if (firstRow != 0 && rows != 0)
            std::transform(band, band + rowSize, seed.begin(),
                           [](unsigned char b) { return static_cast<unsigned char>(~b); });
        // The coder writes straight into out, so it is first given the largest size the result can
        // have. The resize after the switch cuts it to the length reported.
        out.assign(Compress::DeltaRowCompression_MaxOutput(bytes, rowSize), 0);
        if (!Compress::DeltaRowCompression(band, bytes, rowSize, out.data(), &length, seed.data()))
            return false;
        break;
    }
    case PCL6TypeInfo::COMPRESSION_RUN_LENGTH:
        mode = PCL_COMPRESS_RLE;
        out.assign(Compress::RLEConvert_MaxOutput(bytes), 0);
        if (!Compress::RLEConvert(band, bytes, &length, out.data()))
            return false;
        break;
    case PCL6TypeInfo::COMPRESSION_BANDED_JPEG: {
        using namespace ZephImgLib;
        mode = PCL_COMPRESS_JPEG;
        // The sink owns the stream; the plain pointer is only kept to read the bytes afterwards
        // and must not be deleted or used once sink is gone.
        auto* memory = new MemoryIOStream(true, true, true);
        SharedPtr<IOStream> sink{SharedPtr<MemoryIOStream>(memory)};
        JPEGEncoder encoder(sink);
        ImageInfo info;
        info.format = ImageFormat(ColorSpaceRGB, 8, 4);
        info.width = width;
        // The height is that of the band, so each band becomes a complete JPEG of its own, with
        // its own headers.
        info.height = rows;
        // The tables, sampling and format must be set before start, and the data is complete only
        // after finish. The || chain keeps this order and stops at the first step that fails.
        if (encoder.setQuantizationTable(kLuminanceTable, kChrominanceTable) != StatusOk ||
            encoder.setSamplingRatio(JPEGEncoder::Sampling1x1) != StatusOk ||
            encoder.setSourceImageInfo(info) != StatusOk || encoder.start() != StatusOk ||
            encoder.writeScanlines(band, rows) != StatusOk || encoder.finish() != StatusOk)
            return false;
        out.assign(memory->getData(), memory->getData() + memory->getSize());
        // Returns here because out already has its final size. Going on to the resize would empty
        // it, as length is still zero in this case.
        return true;
    }
    default:
        return false;
    }
    out.resize(length);
    return true;
}

// Gives the log text for a failed CodeBand, so that the direct and the queued path report the same
// failure in the same words.
const char* PCL6Composer::CodeFailure(int compression)
{
    switch (compression) {
    case PCL6TypeInfo::COMPRESSION_DELTA_ROW: return "ERROR DeltaRowCompression failed\n";
    case PCL6TypeInfo::COMPRESSION_RUN_LENGTH: return "ERROR RLEConvert failed\n";
    default: return "ERROR banded JPEG encoding failed\n";
    }
}

// The path without workers: codes the band, sends it and reports progress on the calling thread,
// so the caller may reuse the rows afterwards.
int PCL6Composer::writeBand(int compression, uint32_t firstRow, uint32_t rows, const unsigned char* band,
                            uint32_t rowSize, const ImagePlacement& placement)
{
    std::vector<unsigned char> out;
    enumCompressMode mode = PCL_COMPRESS_NONE;
    if (!CodeBand(compression, band, firstRow, rows, rowSize, placement.sourceWidth, out, mode)) {
        LogError(CodeFailure(compression));
        notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
        return 0;
    }
    if (!writeCodedBand(compression, firstRow, rows, placement, out, mode))
        return 0;
    // Progress is given by the band's first row, so it counts the rows before this band and the
    // first band reports 0.
    notifyImageProgress(firstRow, placement.sourceHeight);
    return 1;
}

// Sends a band that is already coded. Delta rows and run lengths become one block inside the image
// that writeBandedImage began; a JPEG band gets its own begin and end.
int PCL6Composer::writeCodedBand(int compression, uint32_t firstRow, uint32_t rows, const ImagePlacement& placement,
                                 const std::vector<unsigned char>& out, enumCompressMode mode)
{
    if (compression != PCL6TypeInfo::COMPRESSION_BANDED_JPEG)
        return writeBandData(firstRow, rows, mode, out.data(), out.size());
    // Each JPEG band is an image of its own, at the band's share of the drawn height; a band
    // that covers no drawn row is not sent.
    const uint64_t top = uint64_t(firstRow) * placement.destHeight / placement.sourceHeight;
    const uint64_t bottom = uint64_t(firstRow + rows) * placement.destHeight / placement.sourceHeight;
    if (bottom == top)
        return 1;
    // The first band uses the cursor of the image's graphics state; planImage checked that
    // every band's top fits.
    if ((firstRow != 0 && !m_commandUtil.CmdSetCursor1(0, static_cast<int16_t>(top))) ||
        !m_commandUtil.CmdBeginImage1(PCL_COLORMAPPING_DIRECTPIXEL, PCL_COLORDEPTH_8BIT, placement.sourceWidth,
                                      static_cast<uint16_t>(rows), placement.destWidth,
                                      static_cast<uint16_t>(bottom - top))) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    // The first row is 0 because rows count within the band's own image, not within the whole
    // picture.
    if (!writeBandData(0, rows, mode, out.data(), out.size()))
        return 0;
    if (!m_commandUtil.CmdEndImage1()) {
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

// Splits the coding of one band into jobs for the pool and adds a delivery that sends the result.
// It returns 0 when the pool refuses or an earlier delivery has failed, and the band loop then
// stops.
int PCL6Composer::queueBand(std::shared_ptr<std::vector<unsigned char>> band, int compression, uint32_t first,
                            uint32_t got, uint32_t rowSize, const ImagePlacement& placement)
{
    struct Coded {
        std::vector<unsigned char> out;
        enumCompressMode mode = PCL_COMPRESS_NONE;
        // Delta rows coded in parts: each part's rows after the first part's.
        std::vector<std::vector<unsigned char>> more;
    };
    // Shared by the jobs and the delivery, so the coded bytes live until the last of them is done,
    // after this function has returned.
    auto coded = std::make_shared<Coded>();
    const uint32_t width = placement.sourceWidth;
    // Delta rows carry only the row before them: the band's rows are coded in runs at once,
    // each run from the last row of the run before it, as one run would code them.
    const uint32_t runs = compression == PCL6TypeInfo::COMPRESSION_DELTA_ROW
                              ? std::clamp<uint32_t>(got / kMinRowsPerRun, 1, m_pWorkers->count())
                              : 1;
    std::vector<BandWorkers::Work> parts;
    // Must have its final size before the loop below takes pointers to its elements, since a later
    // growth would move them. With a single run it stays empty, and deliver uses that to tell the
    // two cases apart.
    coded->more.resize(runs - 1);
    const uint32_t firstRun = got / runs;
    parts.push_back([band, coded, compression, first, firstRun, rowSize, width](unsigned int) {
        return CodeBand(compression, band->data(), first, firstRun, rowSize, width, coded->out, coded->mode);
    });
    for (uint32_t r = 1; r < runs; ++r) {
        // The runs are cut by proportion so that they cover the band without gaps. 100 rows in 3
        // runs give 0 to 32, 33 to 65 and 66 to 99; the first ends at got / runs, which is where
        // run 1 starts.
        const uint32_t start = uint32_t(uint64_t(got) * r / runs);
        const uint32_t rows = uint32_t(uint64_t(got) * (r + 1) / runs) - start;
        std::vector<unsigned char>* out = &coded->more[r - 1];
        parts.push_back([band, coded, out, start, rows, rowSize](unsigned int) {
            const unsigned char* at = band->data() + size_t(start) * rowSize;
            // Seeds the run with the raw row just before it, which is already in the band, so no
            // run waits for another. Start is at least 1 here, so the row lies inside the buffer.
            // No inverted seed is needed, as these rows continue the same block.
            std::vector<unsigned char> seed(at - rowSize, at);
            out->assign(Compress::DeltaRowCompression_MaxOutput(size_t(rows) * rowSize, rowSize), 0);
            size_t length = 0;
            if (!Compress::DeltaRowCompression(at, size_t(rows) * rowSize, rowSize, out->data(), &length, seed.data()))
                return false;
            out->resize(length);
            return true;
        });
    }
    // Sends the coded band and reports progress. The placement is captured by value because the
    // caller's reference need not last until this runs. Each way of returning false has notified
    // its cause first, so code that sees a failed push or drain adds no error of its own.
    auto deliver = [this, band, coded, compression, first, got, placement](bool worked) {
        // A cancel is taken before the next band is sent; nothing is handed over after it.
        if (m_rfContinue.load() == 0) {
            notifyCanceled();
            return false;
        }
        if (!worked) {
            LogError(CodeFailure(compression));
            notifyError(IPrintingStatusMonitor::ERROR_UNSUPPORTED_CONTENT);
            return false;
        }
        if (coded->more.empty()) {
            if (!writeCodedBand(compression, first, got, placement, coded->out, coded->mode))
                return false;
        } else {
            // Only delta rows come in parts; they go out one after another, uncopied.
            std::vector<DataPart> parts{{coded->out.data(), coded->out.size()}};
            for (const std::vector<unsigned char>& more : coded->more)
                parts.push_back({more.data(), more.size()});
            // The mode was set by CodeBand for part 0; the other runs are delta rows as well and
            // share this one block.
            if (!writeBandData(first, got, coded->mode, parts.data(), parts.size()))
                return false;
        }
        notifyImageProgress(first, placement.sourceHeight);
        // Every part is done with the rows: the buffer takes a later band's.
        m_spareBand = band;
        return true;
    };
    // The rows and, about as large at most, their codes.
    return m_pWorkers->push(std::move(parts), std::move(deliver), 2 * band->size()) ? 1 : 0;
}

} // namespace TervanePDLComposer::PDLComposer::PCL6Composer
