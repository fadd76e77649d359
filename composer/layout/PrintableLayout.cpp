// Printable layout: the job's pages become sheets, each image with its frame, turn, scale,
// crop and draw area, in the layout units of the job's printer language.
#include "composer/layout/PrintableLayout.h"

#include "composer/base/IPDLComposer.h"
#include "composer/layout/LayoutCalculator.h"
#include "composer/source/ImageController.h"
#include "composer/source/PrintDataController.h"
#include "model/common/NativeLog.h"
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

double PrintableLayout::getScaleRate(unsigned int areaWidth, unsigned int areaHeight, unsigned int imageWidth,
                                     unsigned int imageHeight)
{
    if (imageWidth == 0 || imageHeight == 0)
        return 0.0;
    const double sx = static_cast<double>(areaWidth) / imageWidth;
    const double sy = static_cast<double>(areaHeight) / imageHeight;
    return std::min(sx, sy);
}

int PrintableLayout::setImageInfo(const NPX_POSITION& start, const NPX_AREA& area, ImageData& image,
                                  int integerScale)
{
    PrintLayoutInfo info;
    unsigned int w = 0, h = 0;
    if (!StartLayoutInfo(image, info, w, h))
        return 0;
    WorkingSize(image, w, h);
    double s = getScaleRate(AreaExtent(area.width), AreaExtent(area.height), w, h);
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
    const double s = getScaleRate(AreaExtent(area.width), AreaExtent(area.height), w, h);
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

// One job's layout state while composePrintableLayout walks the pages.
struct LayoutRun {
    LayoutCalculator sheet;  // layout A
    LayoutCalculator single; // layout B, for real-size tiles
    NPX_POSITION start{0, 0};
    double sx = 1.0;
    double sy = 1.0;
    int pdl = 0;
    bool landscape = false;
    bool fixedFrames = false;
    int frameCount = 0;
    bool qualityDecided = false;
    int integerScale = 0;
};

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

void TurnForFrame(const LayoutRun& run, ImageData& image, int rotated)
{
    if (!run.fixedFrames && (rotated != 0) != run.landscape)
        image.RotatePlus90();
}

enum class TileResult { kPlaced, kNoSize, kFailed, kRefused, kCancelled };

// Cuts a real-size image into the tiles that the frame holds at 1:1, each a sheet of its own
// at one scale. kNoSize: the image cannot report its size; kFailed: a tile cannot be placed;
// kRefused (logged): no tile fits or there are more tiles than a layout may have.
TileResult PlaceRealSizeTiles(const LayoutRun& run, const NPX_AREA& area, ImageData& image,
                              const std::atomic<int>& running, PageData::DocumentSet& sheets)
{
    unsigned int w = 0, h = 0, bits = 0;
    if (image.GetImageInfo(w, h, bits) == 0 || w == 0 || h == 0)
        return TileResult::kNoSize;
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
        return TileResult::kPlaced;
    // The image at its real size in layout dots, cut into what one frame holds at that scale.
    LayoutCalculator::RealSizeTiles tiles;
    const LayoutCalculator::TileFit fit = LayoutCalculator::TileRealSize(
        AreaExtent(area.width), AreaExtent(area.height), LayoutCalculator::RealSizeLength(run.sx, rw),
        LayoutCalculator::RealSizeLength(run.sy, rh), w, h, tiles);
    if (fit == LayoutCalculator::TileFit::kNoTile) {
        LogErrorf("ERROR composePrintableLayout : real size %u x %u mm has no tile\n", rw, rh);
        return TileResult::kRefused;
    }
    if (fit == LayoutCalculator::TileFit::kTooManyTiles) {
        LogErrorf("ERROR composePrintableLayout : real size %u x %u mm needs %lld x %lld sheets\n", rw, rh,
                  static_cast<long long>(tiles.across), static_cast<long long>(tiles.down));
        return TileResult::kRefused;
    }
    const double scaleX = tiles.scaleX, scaleY = tiles.scaleY;
    const int64_t tw = tiles.tileWidth, th = tiles.tileHeight;
    const int64_t tx = tiles.across, ty = tiles.down;
    for (int64_t r = 0; r < ty; ++r) {
        for (int64_t c = 0; c < tx; ++c) {
            if (running.load() == 0)
                return TileResult::kCancelled;
            const int64_t x0 = c * tw, y0 = r * th;
            image.SetCropArea(NPX_AREA{Trunc32(double(cx + x0)), Trunc32(double(cy + y0)),
                                       Trunc32(double(std::min(tw, int64_t{w} - x0))),
                                       Trunc32(double(std::min(th, int64_t{h} - y0)))});
            if (PrintableLayout::setImageInfo_RSP(run.start, area, image, scaleX, scaleY) == 0)
                return TileResult::kFailed;
            Page tile;
            tile.Add(image);
            sheets.Add(tile);
        }
    }
    return TileResult::kPlaced;
}

} // namespace

int IPDLComposer::composePrintableLayout(const PageData::DocumentSet& documents)
{
    m_composedDocumentSet.RemoveAll();
    PageDataController::ImageController::InstallFileImageProbe();
    const PrintOptionSet& options = m_rPrintOptionSet;
    LayoutRun run;
    run.pdl = PdlValue(options);

    const auto* resolution =
        static_cast<const PrintOptionAttribute::Resolution*>(options.Get(IPrintOptionAttribute::ATTR_RESOLUTION));
    if (resolution == nullptr) {
        run.sx = run.sy = 2.0;
    } else {
        run.sx = resolution->GetXResolution() != 0 ? resolution->GetXResolution() / 300.0 : 1.0;
        run.sy = resolution->GetYResolution() != 0 ? resolution->GetYResolution() / 300.0 : 1.0;
    }
    if (run.pdl == PDLType::PDL_QVX || run.pdl == PDLType::PDL_PDF)
        run.sx = run.sy = 1.0;

    const NPX_POSITION origin = getStartPosBaseOnPDL();
    run.start = NPX_POSITION{Trunc32(origin.x * run.sx), Trunc32(origin.y * run.sy)};

    const auto* media = static_cast<const Media*>(options.Get(IPrintOptionAttribute::ATTR_MEDIA));
    const auto* fax = run.pdl == PDLType::PDL_FAX ? dynamic_cast<const IFaxPageGeometry*>(this) : nullptr;
    if (fax != nullptr) {
        // The fax page is in fax dots already; its scale serves gaps and real sizes.
        run.sx = fax->getScaleRateX();
        run.sy = fax->getScaleRateY();
    }
    int sheetOk = 0;
    if (fax != nullptr) {
        sheetOk = run.sheet.SetMediaSize(fax->getFaxWidth(), fax->getFaxHeight(), 0, 0, 0, 0) &&
                  run.single.SetMediaSize(fax->getFaxWidth(), fax->getFaxHeight(), 0, 0, 0, 0);
    } else if (media != nullptr) {
        const double w = media->GetMediaWidth() * run.sx, h = media->GetMediaHeight() * run.sy;
        const double l = media->GetMarginLeft() * run.sx, t = media->GetMarginTop() * run.sy;
        const double r = media->GetMarginRight() * run.sx, b = media->GetMarginBottom() * run.sy;
        sheetOk = run.sheet.SetMediaSize(w, h, l, t, r, b) && run.single.SetMediaSize(w, h, l, t, r, b);
    }
    if (!sheetOk) {
        LogError("ERROR composePrintableLayout : no printable media\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }

    const auto* layout = static_cast<const PrintOptionAttribute::Layout*>(options.Get(IPrintOptionAttribute::ATTR_LAYOUT));
    int layoutOk = 0;
    if (layout == nullptr) {
        layoutOk = run.sheet.SetNup(1, 50 * run.sy, 0);
    } else if (layout->GetLayoutType() == PrintOptionAttribute::Layout::LAYOUT_NUP) {
        const auto* nup = static_cast<const PrintOptionAttribute::NUP*>(layout);
        layoutOk = run.sheet.SetNup(nup->GetNUPIntegerValue(), nup->GetNUPMargin() * run.sy,
                                    nup->IsDirectionUpAndRight());
    } else {
        const auto* size = static_cast<const PrintOptionAttribute::ImageSize*>(layout);
        run.fixedFrames = true;
        layoutOk = run.sheet.SetFrameSize(size->GetFrameWidth() * run.sx, size->GetFrameHeight() * run.sy,
                                          size->GetFrameMargin() * run.sy);
    }
    run.frameCount = layoutOk ? run.sheet.GetFrameCntInMedia() : 0;
    if (run.frameCount <= 0) {
        LogError("ERROR composePrintableLayout : the layout holds no frame\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!run.single.SetNup(1, LayoutCalculator::kRealSizeGap * run.sy, 0)) {
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    const auto* orientation =
        static_cast<const PrintOptionAttribute::Orientation*>(options.Get(IPrintOptionAttribute::ATTR_ORIENTATION));
    run.landscape = orientation != nullptr && orientation->GetValue() == 2;
    run.sheet.SetLandscape(run.landscape ? 1 : 0);

    unsigned int frameCounter = 0;
    Page* current = nullptr;
    // Hands the sheet being filled to the composed set.
    auto flush = [&]() {
        if (current != nullptr) {
            m_composedDocumentSet.Add(*current);
            delete current;
            current = nullptr;
        }
    };
    auto addToSheet = [&](const ImageData& image) {
        if (current == nullptr)
            current = new Page();
        current->Add(image);
    };
    // A failed placement: the copy goes, the sheet being filled goes, the job gets (7, 7).
    auto failPlacement = [&](ImageData* copy, bool notify, bool keepSheet) {
        copy->ReleaseAlloc();
        if (keepSheet)
            flush();
        delete current;
        current = nullptr;
        if (notify)
            notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
        return 0;
    };

    PageData::DocumentSetIterator* pages = documents.CreateIterator();
    while (pages != nullptr && pages->HasNext()) {
        if (m_rfContinue.load() == 0) {
            PageData::DeleteIterator(pages);
            delete current;
            notifyCanceled();
            return 0;
        }
        const PageData::IDocument* document = pages->Next();
        if (document->GetDocumentType() != PageData::IDocument::DOCUMENT_PAGE)
            continue;
        const auto* page = static_cast<const Page*>(document);
        bool ownSheets = false;  // a label or real-size image made sheets of its own
        PageData::PageIterator* items = page->CreateIterator();
        while (items != nullptr && items->HasNext()) {
            const IPageData* item = items->Next();
            if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
                continue;
            auto* copy = static_cast<ImageData*>(item->CopyAlloc());
            const bool viewerPage = copy->GetImageDataType() == ImageData::IMAGEDATA_TYPE_LUMOM;
            int rotated = 0;
            NPX_AREA area{};
            if (viewerPage || (!copy->IsLabel() && !copy->IsRealSize())) {
                if (!FrameArea(run.sheet, frameCounter, area, rotated)) {
                    PageData::DeleteIterator(items);
                    PageData::DeleteIterator(pages);
                    return failPlacement(copy, true, false);
                }
                TurnForFrame(run, *copy, rotated);
                if (!run.qualityDecided) {
                    run.qualityDecided = true;
                    int quality = 0;
                    const auto* dq = static_cast<const PrintOptionAttribute::DocumentQuality*>(
                        options.Get(IPrintOptionAttribute::ATTR_DOCUMENTQUALITY));
                    if (dq != nullptr) {
                        quality = dq->GetValue() == 1 ? 1 : 0;
                        run.integerScale = 0;
                    } else if (run.pdl == 0 || run.pdl == PDLType::PDL_PCL6) {
                        run.integerScale = 0;
                    } else {
                        quality = 1;
                        run.integerScale = 1;
                    }
                    unsigned int sw = static_cast<unsigned int>(std::max(0.0, std::trunc(run.sheet.GetFrameWidth())));
                    unsigned int sh = static_cast<unsigned int>(std::max(0.0, std::trunc(run.sheet.GetFrameHeight())));
                    const int id = media != nullptr ? media->GetPaperSizeID() : 0;
                    const bool largePaper = id == 8 || id == 14 || id == 12 || id == 3;
                    const bool rasterLanguage = run.pdl == PDLType::PDL_FAX || IsRasterAt300(run.pdl);
                    if (largePaper && !rasterLanguage && media != nullptr) {
                        sw = AreaExtent(media->GetMediaWidth());
                        sh = AreaExtent(media->GetMediaHeight());
                    }
                    if (run.landscape)
                        std::swap(sw, sh);
                    int flag = 0;
                    PageData::PrintDataController::SetDocumentQuality(*copy, quality, sw, sh, flag, &options);
                    if (flag == 0)
                        run.integerScale = 0;
                }
                if (PrintableLayout::setImageInfo(run.start, area, *copy, run.integerScale) == 0) {
                    PageData::DeleteIterator(items);
                    PageData::DeleteIterator(pages);
                    return failPlacement(copy, true, false);
                }
                addToSheet(*copy);
            } else if (copy->IsLabel()) {
                // A label fills a sheet of its own: the sheet being filled goes first.
                flush();
                frameCounter = 0;
                ownSheets = true;
                if (!FrameArea(run.sheet, 0, area, rotated)) {
                    PageData::DeleteIterator(items);
                    PageData::DeleteIterator(pages);
                    return failPlacement(copy, true, false);
                }
                TurnForFrame(run, *copy, rotated);
                for (int i = 0; i < run.frameCount; ++i) {
                    if (!FrameArea(run.sheet, static_cast<unsigned int>(i), area, rotated) ||
                        PrintableLayout::setImageInfo_LP(run.start, area, *copy) == 0) {
                        PageData::DeleteIterator(items);
                        PageData::DeleteIterator(pages);
                        return failPlacement(copy, true, true);
                    }
                    addToSheet(*copy);
                }
                flush();
            } else {
                // Real-size tiles are sheets of their own: the sheet being filled goes first.
                flush();
                frameCounter = 0;
                ownSheets = true;
                if (!FrameArea(run.single, 0, area, rotated)) {
                    PageData::DeleteIterator(items);
                    PageData::DeleteIterator(pages);
                    return failPlacement(copy, true, false);
                }
                TurnForFrame(run, *copy, rotated);
                const TileResult tiled = PlaceRealSizeTiles(run, area, *copy, m_rfContinue, m_composedDocumentSet);
                if (tiled != TileResult::kPlaced) {
                    PageData::DeleteIterator(items);
                    PageData::DeleteIterator(pages);
                    if (tiled == TileResult::kRefused)
                        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
                    else if (tiled == TileResult::kCancelled)
                        notifyCanceled();
                    return failPlacement(copy, tiled == TileResult::kFailed, false);
                }
            }
            copy->ReleaseAlloc();
        }
        PageData::DeleteIterator(items);

        ++frameCounter;
        if (ownSheets && current == nullptr)
            frameCounter = 0;
        // A full sheet is done; frames used up by pages without images wrap round as well.
        if (frameCounter >= static_cast<unsigned int>(run.frameCount)) {
            flush();
            frameCounter = 0;
        }
    }
    PageData::DeleteIterator(pages);
    flush();
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer
