// Printable layout: the job's pages become sheets, each image with its frame, turn, scale,
// crop and draw area, in the layout units of the job's printer language.
#include "composer/layout/PrintableLayout.h"

#include "composer/source/ImageController.h"
#include "composer/source/PrintDataController.h"
#include "composer/source/ScaleRate.h"
#include "model/common/NativeLog.h"
#include "model/document/DocumentSet.h"
#include "model/document/ImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "model/option/DocumentQuality.h"
#include "model/option/Layout.h"
#include "model/option/Media.h"
#include "model/option/Orientation.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace TervanePDLComposer::PDLComposer {

using Common::Types::NPX_AREA;
using Common::Types::NPX_POSITION;
using Common::Types::NPX_SIZE;
using PageData::ImageData;
using PageData::IPageData;
using PageData::Page;
using PageData::PrintLayoutInfo;
using PrintOptionAttribute::IPrintOptionAttribute;
using PrintOptionAttribute::Media;
using PrintOptionAttribute::PDLType;
using PrintOptionAttribute::PrintOptionSet;

namespace {

// A double truncated toward zero and held inside the 32-bit range.
int32_t Trunc32(double v)
{
    if (!(v == v))
        return 0;
    v = std::trunc(v);
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int PdlValue(const PrintOptionSet& options)
{
    const auto* pdl = static_cast<const PDLType*>(options.Get(IPrintOptionAttribute::ATTR_PDLTYPE));
    return pdl != nullptr ? pdl->GetValue() : 0;
}

bool IsRasterAt300(int pdl)
{
    return pdl == PDLType::PDL_QVX || pdl == PDLType::PDL_PWG || pdl == PDLType::PDL_PDF;
}

bool IsTurned(const ImageData& image)
{
    return image.GetRotateValue() == 90 || image.GetRotateValue() == 270;
}

// Asks the image for its size and starts its layout record; false when it cannot answer.
bool StartLayoutInfo(const ImageData& image, PrintLayoutInfo& info, unsigned int& width, unsigned int& height)
{
    unsigned int bits = 0;
    if (image.GetImageInfo(width, height, bits) == 0 || width == 0 || height == 0)
        return false;
    info.SetSizeSrcImage(NPX_SIZE{Trunc32(width), Trunc32(height)});
    info.SetSrcBitCount(static_cast<int>(bits));
    info.SetStartPosOnArea(NPX_POSITION{0, 0});
    return true;
}

// The image size that placement works with: turned for 90 and 270, the crop when cropped.
void WorkingSize(const ImageData& image, unsigned int& width, unsigned int& height)
{
    if (IsTurned(image))
        std::swap(width, height);
    if (image.IsCropping()) {
        const NPX_AREA& crop = image.GetRotatedCropArea();
        width = crop.width > 0 ? static_cast<unsigned int>(crop.width) : 0;
        height = crop.height > 0 ? static_cast<unsigned int>(crop.height) : 0;
    }
}

unsigned int AreaExtent(int32_t v)
{
    return v > 0 ? static_cast<unsigned int>(v) : 0;
}

// Centred placement shared by fit and label: the draw area and the three scale rates. The
// frame lies inside the printable area whatever the margins, so the picture does too.
void StoreCentred(const NPX_POSITION& start, const NPX_AREA& area, double scale, unsigned int width,
                  unsigned int height, PrintLayoutInfo& info)
{
    const int64_t dw = std::min<int64_t>(area.width, Trunc32(width * scale));
    const int64_t dh = std::min<int64_t>(area.height, Trunc32(height * scale));
    const int64_t ox = (area.width - dw) / 2;
    const int64_t oy = (area.height - dh) / 2;
    info.SetDrawArea(NPX_AREA{Trunc32(double(area.x + ox - start.x)), Trunc32(double(area.y + oy - start.y)),
                              Trunc32(double(dw)), Trunc32(double(dh))});
    info.SetSizeDestImage(NPX_SIZE{Trunc32(double(dw)), Trunc32(double(dh))});
    info.SetScaleRate(scale);
    info.SetScaleRateX(scale);
    info.SetScaleRateY(scale);
}

} // namespace

int PrintableLayout::setImageInfo(const NPX_POSITION& start, const NPX_AREA& area, ImageData& image,
                                  int integerScale)
{
    PrintLayoutInfo info;
    unsigned int w = 0, h = 0;
    if (!StartLayoutInfo(image, info, w, h))
        return 0;
    WorkingSize(image, w, h);
    double s = PageDataController::getScaleRate(AreaExtent(area.width), AreaExtent(area.height), w, h);
    if (integerScale == 1)
        s = std::max(1.0, std::trunc(s));
    StoreCentred(start, area, s, w, h, info);
    image.SetPrintLayoutInfo(info);
    return 1;
}

int PrintableLayout::setImageInfo_LP(const NPX_POSITION& start, const NPX_AREA& area, ImageData& image)
{
    PrintLayoutInfo info;
    unsigned int w = 0, h = 0;
    if (!StartLayoutInfo(image, info, w, h))
        return 0;
    WorkingSize(image, w, h);
    const double s = PageDataController::getScaleRate(AreaExtent(area.width), AreaExtent(area.height), w, h);
    StoreCentred(start, area, s, w, h, info);
    image.SetPrintLayoutInfo(info);
    return 1;
}

int PrintableLayout::setImageInfo_RSP(const NPX_POSITION& start, const NPX_AREA& area, ImageData& image,
                                      double scaleX, double scaleY)
{
    PrintLayoutInfo info;
    unsigned int w = 0, h = 0;
    if (!StartLayoutInfo(image, info, w, h))
        return 0;
    WorkingSize(image, w, h);
    const int32_t dw = std::min<int32_t>(area.width, Trunc32(scaleX * w));
    const int32_t dh = std::min<int32_t>(area.height, Trunc32(scaleY * h));
    info.SetDrawArea(NPX_AREA{Trunc32(double(int64_t{area.x} - start.x)), Trunc32(double(int64_t{area.y} - start.y)),
                              dw, dh});
    info.SetSizeDestImage(NPX_SIZE{dw, dh});
    info.SetScaleRate(scaleX);
    info.SetScaleRateX(scaleX);
    info.SetScaleRateY(scaleY);
    image.SetPrintLayoutInfo(info);
    return 1;
}

namespace {

// Holders of what the model hands out: its iterators and the copies of its images.
struct IteratorRelease {
    void operator()(PageData::DocumentSetIterator* iterator) const { PageData::DeleteIterator(iterator); }
    void operator()(PageData::PageIterator* iterator) const { PageData::DeleteIterator(iterator); }
};
struct CopyRelease {
    void operator()(ImageData* image) const { image->ReleaseAlloc(); }
};
using DocumentIterator = std::unique_ptr<PageData::DocumentSetIterator, IteratorRelease>;
using ItemIterator = std::unique_ptr<PageData::PageIterator, IteratorRelease>;
using ImageCopy = std::unique_ptr<ImageData, CopyRelease>;

// The frame area of frame n and whether the image must turn to fit it.
bool FrameArea(LayoutCalculator& layout, unsigned int n, NPX_AREA& area, int& rotated)
{
    double x = 0.0, y = 0.0, fw = 0.0, fh = 0.0;
    if (layout.GetFrameInfo(n, x, y, fw, fh, rotated) == 0) {
        LogErrorf("ERROR GetFrameInfo(%u) has no frame\n", n);
        return false;
    }
    if (rotated == 1)
        std::swap(fw, fh);
    area = NPX_AREA{Trunc32(x), Trunc32(y), Trunc32(fw), Trunc32(fh)};
    return true;
}

} // namespace

PrintableLayout::PrintableLayout(const PrintOptionSet& options, const std::atomic<int>& running, ILayoutHooks& hooks,
                                 const IFaxPageGeometry* fax)
    : m_rOptions(options), m_rRunning(running), m_rHooks(hooks), m_pFax(fax)
{
}

PrintableLayout::~PrintableLayout() = default;

int PrintableLayout::Compose(const PageData::DocumentSet& documents, PageData::DocumentSet& sheets)
{
    PageDataController::ImageController::InstallFileImageProbe();
    m_pSheets = &sheets;
    Result result = SetUp();
    if (result == Result::kDone)
        result = PlacePages(documents);
    if (result != Result::kDone)
        return Report(result);
    Flush();
    return 1;
}

int PrintableLayout::Report(Result result)
{
    if (result == Result::kNoContent)
        m_rHooks.Failed(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
    else if (result == Result::kInvalidJob)
        m_rHooks.Failed(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
    else if (result == Result::kCanceled)
        m_rHooks.Canceled();
    return 0;
}

PrintableLayout::Result PrintableLayout::SetUp()
{
    m_nPdl = PdlValue(m_rOptions);
    SetScales();
    if (!SetMedia()) {
        LogError("ERROR composePrintableLayout : no printable media\n");
        return Result::kInvalidJob;
    }
    if (!SetFrames()) {
        LogError("ERROR composePrintableLayout : the layout holds no frame\n");
        return Result::kInvalidJob;
    }
    if (!m_single.SetNup(1, LayoutCalculator::kRealSizeGap * m_sy, 0))
        return Result::kInvalidJob;
    SetOrientation();
    return Result::kDone;
}

void PrintableLayout::SetScales()
{
    const auto* resolution =
        static_cast<const PrintOptionAttribute::Resolution*>(m_rOptions.Get(IPrintOptionAttribute::ATTR_RESOLUTION));
    if (resolution == nullptr) {
        m_sx = m_sy = 2.0;
    } else {
        m_sx = resolution->GetXResolution() != 0 ? resolution->GetXResolution() / 300.0 : 1.0;
        m_sy = resolution->GetYResolution() != 0 ? resolution->GetYResolution() / 300.0 : 1.0;
    }
    if (m_nPdl == PDLType::PDL_QVX || m_nPdl == PDLType::PDL_PDF)
        m_sx = m_sy = 1.0;

    const NPX_POSITION origin = m_rHooks.StartPosition();
    m_start = NPX_POSITION{Trunc32(origin.x * m_sx), Trunc32(origin.y * m_sy)};

    if (m_nPdl != PDLType::PDL_FAX)
        m_pFax = nullptr;
    if (m_pFax != nullptr) {
        // The fax page is in fax dots already; its scale serves gaps and real sizes.
        m_sx = m_pFax->getScaleRateX();
        m_sy = m_pFax->getScaleRateY();
    }
}

bool PrintableLayout::SetMedia()
{
    m_pMedia = static_cast<const Media*>(m_rOptions.Get(IPrintOptionAttribute::ATTR_MEDIA));
    if (m_pFax != nullptr) {
        return m_sheet.SetMediaSize(m_pFax->getFaxWidth(), m_pFax->getFaxHeight(), 0, 0, 0, 0) &&
               m_single.SetMediaSize(m_pFax->getFaxWidth(), m_pFax->getFaxHeight(), 0, 0, 0, 0);
    }
    if (m_pMedia == nullptr)
        return false;
    const double w = m_pMedia->GetMediaWidth() * m_sx, h = m_pMedia->GetMediaHeight() * m_sy;
    const double l = m_pMedia->GetMarginLeft() * m_sx, t = m_pMedia->GetMarginTop() * m_sy;
    const double r = m_pMedia->GetMarginRight() * m_sx, b = m_pMedia->GetMarginBottom() * m_sy;
    return m_sheet.SetMediaSize(w, h, l, t, r, b) && m_single.SetMediaSize(w, h, l, t, r, b);
}

bool PrintableLayout::SetFrames()
{
    const auto* layout =
        static_cast<const PrintOptionAttribute::Layout*>(m_rOptions.Get(IPrintOptionAttribute::ATTR_LAYOUT));
    int layoutOk = 0;
    if (layout == nullptr) {
        layoutOk = m_sheet.SetNup(1, 50 * m_sy, 0);
    } else if (layout->GetLayoutType() == PrintOptionAttribute::Layout::LAYOUT_NUP) {
        const auto* nup = static_cast<const PrintOptionAttribute::NUP*>(layout);
        layoutOk = m_sheet.SetNup(nup->GetNUPIntegerValue(), nup->GetNUPMargin() * m_sy, nup->IsDirectionUpAndRight());
    } else {
        const auto* size = static_cast<const PrintOptionAttribute::ImageSize*>(layout);
        m_fFixedFrames = true;
        layoutOk = m_sheet.SetFrameSize(size->GetFrameWidth() * m_sx, size->GetFrameHeight() * m_sy,
                                        size->GetFrameMargin() * m_sy);
    }
    m_nFrameCount = layoutOk ? m_sheet.GetFrameCntInMedia() : 0;
    return m_nFrameCount > 0;
}

void PrintableLayout::SetOrientation()
{
    const auto* orientation =
        static_cast<const PrintOptionAttribute::Orientation*>(m_rOptions.Get(IPrintOptionAttribute::ATTR_ORIENTATION));
    m_fLandscape = orientation != nullptr && orientation->GetValue() == 2;
    m_sheet.SetLandscape(m_fLandscape ? 1 : 0);
}

PrintableLayout::Result PrintableLayout::PlacePages(const PageData::DocumentSet& documents)
{
    const DocumentIterator pages(documents.CreateIterator());
    while (pages != nullptr && pages->HasNext()) {
        if (m_rRunning.load() == 0)
            return Result::kCanceled;
        const PageData::IDocument* document = pages->Next();
        if (document->GetDocumentType() != PageData::IDocument::DOCUMENT_PAGE)
            continue;
        const Result placed = PlacePage(*static_cast<const Page*>(document));
        if (placed != Result::kDone)
            return placed;
    }
    return Result::kDone;
}

PrintableLayout::Result PrintableLayout::PlacePage(const Page& page)
{
    bool ownSheets = false; // a label or real-size image made sheets of its own
    const ItemIterator items(page.CreateIterator());
    while (items != nullptr && items->HasNext()) {
        const IPageData* item = items->Next();
        if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        const ImageCopy copy(static_cast<ImageData*>(item->CopyAlloc()));
        const bool viewerPage = copy->GetImageDataType() == ImageData::IMAGEDATA_TYPE_LUMOM;
        Result placed = Result::kDone;
        if (viewerPage || (!copy->IsLabel() && !copy->IsRealSize())) {
            placed = PlaceFitted(*copy);
        } else {
            // Labels and real-size tiles are sheets of their own: the sheet being filled goes first.
            Flush();
            m_nFrame = 0;
            ownSheets = true;
            placed = copy->IsLabel() ? PlaceLabel(*copy) : PlaceRealSize(*copy);
        }
        if (placed != Result::kDone)
            return placed;
    }
    NextFrame(ownSheets);
    return Result::kDone;
}

// After each page: the next frame. A full sheet is done; frames used up by pages without
// images wrap round as well.
void PrintableLayout::NextFrame(bool ownSheets)
{
    ++m_nFrame;
    if (ownSheets && m_pCurrent == nullptr)
        m_nFrame = 0;
    if (m_nFrame >= static_cast<unsigned int>(m_nFrameCount)) {
        Flush();
        m_nFrame = 0;
    }
}

PrintableLayout::Result PrintableLayout::PlaceFitted(ImageData& image)
{
    NPX_AREA area{};
    if (!TurnToFrame(m_sheet, m_nFrame, image, area))
        return Result::kNoContent;
    if (!m_fQualityDecided)
        DecideQuality(image);
    if (setImageInfo(m_start, area, image, m_nIntegerScale) == 0)
        return Result::kNoContent;
    AddToSheet(image);
    return Result::kDone;
}

// The document quality and the integer-scale flag, decided once, at the job's first fitted image.
void PrintableLayout::DecideQuality(const ImageData& image)
{
    m_fQualityDecided = true;
    int quality = 0;
    const auto* dq = static_cast<const PrintOptionAttribute::DocumentQuality*>(
        m_rOptions.Get(IPrintOptionAttribute::ATTR_DOCUMENTQUALITY));
    if (dq != nullptr) {
        quality = dq->GetValue() == 1 ? 1 : 0;
        m_nIntegerScale = 0;
    } else if (m_nPdl == 0 || m_nPdl == PDLType::PDL_PCL6) {
        m_nIntegerScale = 0;
    } else {
        quality = 1;
        m_nIntegerScale = 1;
    }
    unsigned int sw = static_cast<unsigned int>(std::max(0.0, std::trunc(m_sheet.GetFrameWidth())));
    unsigned int sh = static_cast<unsigned int>(std::max(0.0, std::trunc(m_sheet.GetFrameHeight())));
    const int id = m_pMedia != nullptr ? m_pMedia->GetPaperSizeID() : 0;
    const bool largePaper = id == 8 || id == 14 || id == 12 || id == 3;
    const bool rasterLanguage = m_nPdl == PDLType::PDL_FAX || IsRasterAt300(m_nPdl);
    if (largePaper && !rasterLanguage && m_pMedia != nullptr) {
        sw = AreaExtent(m_pMedia->GetMediaWidth());
        sh = AreaExtent(m_pMedia->GetMediaHeight());
    }
    if (m_fLandscape)
        std::swap(sw, sh);
    int flag = 0;
    PageData::PrintDataController::SetDocumentQuality(image, quality, sw, sh, flag, &m_rOptions);
    if (flag == 0)
        m_nIntegerScale = 0;
}

// One image in every frame of a sheet of its own.
PrintableLayout::Result PrintableLayout::PlaceLabel(ImageData& image)
{
    NPX_AREA area{};
    if (!TurnToFrame(m_sheet, 0, image, area))
        return Result::kNoContent;
    int rotated = 0;
    for (int i = 0; i < m_nFrameCount; ++i) {
        if (!FrameArea(m_sheet, static_cast<unsigned int>(i), area, rotated) ||
            setImageInfo_LP(m_start, area, image) == 0) {
            Flush(); // the frames filled so far stay a sheet
            return Result::kNoContent;
        }
        AddToSheet(image);
    }
    Flush();
    return Result::kDone;
}

PrintableLayout::Result PrintableLayout::PlaceRealSize(ImageData& image)
{
    NPX_AREA area{};
    if (!TurnToFrame(m_single, 0, image, area))
        return Result::kNoContent;
    return PlaceRealSizeTiles(area, image);
}

// Cuts a real-size image into the tiles that the frame holds at 1:1, each a sheet of its own
// at one scale. kNoContent: the image cannot report its size or a tile cannot be placed;
// kInvalidJob (logged): no tile fits or there are more tiles than a layout may have.
PrintableLayout::Result PrintableLayout::PlaceRealSizeTiles(const NPX_AREA& area, ImageData& image)
{
    unsigned int w = 0, h = 0, bits = 0;
    if (image.GetImageInfo(w, h, bits) == 0 || w == 0 || h == 0)
        return Result::kNoContent;
    const NPX_SIZE real = image.GetRealSize();
    unsigned int rw = AreaExtent(real.width), rh = AreaExtent(real.height);
    int64_t cx = 0, cy = 0;
    if (image.IsCropping()) {
        const NPX_AREA crop = image.GetRotatedCropArea();
        cx = crop.x;
        cy = crop.y;
        w = AreaExtent(crop.width);
        h = AreaExtent(crop.height);
    } else if (IsTurned(image)) {
        // The real size belongs to the unturned image, as its pixel size does.
        std::swap(w, h);
        std::swap(rw, rh);
    }
    if (w == 0 || h == 0 || rw == 0 || rh == 0)
        return Result::kDone;
    // The image at its real size in layout dots, cut into what one frame holds at that scale.
    LayoutCalculator::RealSizeTiles tiles;
    const LayoutCalculator::TileFit fit = LayoutCalculator::TileRealSize(
        AreaExtent(area.width), AreaExtent(area.height), LayoutCalculator::RealSizeLength(m_sx, rw),
        LayoutCalculator::RealSizeLength(m_sy, rh), w, h, tiles);
    if (fit == LayoutCalculator::TileFit::kNoTile) {
        LogErrorf("ERROR composePrintableLayout : real size %u x %u mm has no tile\n", rw, rh);
        return Result::kInvalidJob;
    }
    if (fit == LayoutCalculator::TileFit::kTooManyTiles) {
        LogErrorf("ERROR composePrintableLayout : real size %u x %u mm needs %lld x %lld sheets\n", rw, rh,
                  static_cast<long long>(tiles.across), static_cast<long long>(tiles.down));
        return Result::kInvalidJob;
    }
    const double scaleX = tiles.scaleX, scaleY = tiles.scaleY;
    const int64_t tw = tiles.tileWidth, th = tiles.tileHeight;
    const int64_t tx = tiles.across, ty = tiles.down;
    for (int64_t r = 0; r < ty; ++r) {
        for (int64_t c = 0; c < tx; ++c) {
            if (m_rRunning.load() == 0)
                return Result::kCanceled;
            const int64_t x0 = c * tw, y0 = r * th;
            image.SetCropArea(NPX_AREA{Trunc32(double(cx + x0)), Trunc32(double(cy + y0)),
                                       Trunc32(double(std::min(tw, int64_t{w} - x0))),
                                       Trunc32(double(std::min(th, int64_t{h} - y0)))});
            if (setImageInfo_RSP(m_start, area, image, scaleX, scaleY) == 0)
                return Result::kNoContent;
            Page tile;
            tile.Add(image);
            m_pSheets->Add(tile);
        }
    }
    return Result::kDone;
}

// The area of frame n of layout, with the image turned when the frame asks for it; false
// (logged) when the layout has no such frame.
bool PrintableLayout::TurnToFrame(LayoutCalculator& layout, unsigned int n, ImageData& image, NPX_AREA& area) const
{
    int rotated = 0;
    if (!FrameArea(layout, n, area, rotated))
        return false;
    if (!m_fFixedFrames && (rotated != 0) != m_fLandscape)
        image.RotatePlus90();
    return true;
}

void PrintableLayout::AddToSheet(const ImageData& image)
{
    if (m_pCurrent == nullptr)
        m_pCurrent = std::make_unique<Page>();
    m_pCurrent->Add(image);
}

void PrintableLayout::Flush()
{
    if (m_pCurrent != nullptr) {
        m_pSheets->Add(*m_pCurrent);
        m_pCurrent.reset();
    }
}

} // namespace TervanePDLComposer::PDLComposer
