// Printable layout: the job's pages become sheets, each image with its frame, turn, scale,
// crop and draw area. Three placements fill an image's PrintLayoutInfo: fit, label and
// real-size tile. The composer hands in its options, cancel flag and hooks; layout knows no
// composer.
#pragma once

#include "composer/layout/LayoutCalculator.h"
#include "model/common/NPX_Types.h"

#include <atomic>
#include <memory>

namespace TervanePDLComposer {
namespace PageData {
class DocumentSet;
class ImageData;
class Page;
} // namespace PageData
namespace PrintOptionAttribute {
class Media;
class PrintOptionSet;
} // namespace PrintOptionAttribute
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PDLComposer {

// The fax composer's page: its size in dots and the scale from 300-dpi units. A composer
// that implements it lays fax pages out on that page.
class IFaxPageGeometry {
public:
    virtual unsigned int getFaxWidth() const = 0;
    virtual unsigned int getFaxHeight() const = 0;
    virtual double getScaleRateX() const = 0;
    virtual double getScaleRateY() const = 0;

protected:
    ~IFaxPageGeometry() = default;
};

// What layout asks of the composer it lays sheets out for.
class ILayoutHooks {
public:
    // The printer-language origin that layout subtracts from every draw area.
    virtual Common::Types::NPX_POSITION StartPosition() = 0;
    // A failed layout, with an IPrintingStatusMonitor error code.
    virtual void Failed(unsigned int code) = 0;
    virtual void Canceled() = 0;

protected:
    ~ILayoutHooks() = default;
};

class PrintableLayout {
public:
    using NPX_POSITION = Common::Types::NPX_POSITION;
    using NPX_AREA = Common::Types::NPX_AREA;
    using PrintOptionSet = PrintOptionAttribute::PrintOptionSet;

    // fax is the fax composer's page, used when the job's language is fax (may be null).
    PrintableLayout(const PrintOptionSet& options, const std::atomic<int>& running, ILayoutHooks& hooks,
                    const IFaxPageGeometry* fax);
    ~PrintableLayout();
    PrintableLayout(const PrintableLayout&) = delete;
    PrintableLayout& operator=(const PrintableLayout&) = delete;

    // Lays documents out into new sheets appended to sheets. 1, or 0 with the failure or the
    // cancel reported through the hooks; sheets finished before a failure stay.
    int Compose(const PageData::DocumentSet& documents, PageData::DocumentSet& sheets);

    // Fits the image centred into the frame area; integerScale 1 rounds the scale down to a
    // whole number of at least 1. 1, or 0 when the image cannot report its size.
    static int setImageInfo(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image,
                            int integerScale);
    // Fits the image centred into the frame area, without integer scaling or margin shift.
    static int setImageInfo_LP(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image);
    // Places the image's crop (one tile) at the top left of the area at the given scales.
    static int setImageInfo_RSP(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image,
                                double scaleX, double scaleY);

private:
    // How a step ended; every failure has its status.
    enum class Result { kDone, kNoContent, kInvalidJob, kCanceled };

    // Setup: scales and origin, the media of both layouts, the sheet's frames, orientation.
    Result SetUp();
    void SetScales();
    bool SetMedia();
    bool SetFrames();
    void SetOrientation();

    // The page loop: each page fills the next frame; each image is placed by its kind.
    Result PlacePages(const PageData::DocumentSet& documents);
    Result PlacePage(const PageData::Page& page);
    Result PlaceFitted(PageData::ImageData& image);
    Result PlaceLabel(PageData::ImageData& image);
    Result PlaceRealSize(PageData::ImageData& image);
    Result PlaceRealSizeTiles(const NPX_AREA& area, PageData::ImageData& image);
    void DecideQuality(const PageData::ImageData& image);
    bool TurnToFrame(LayoutCalculator& layout, unsigned int n, PageData::ImageData& image, NPX_AREA& area) const;
    void NextFrame(bool ownSheets);
    void AddToSheet(const PageData::ImageData& image);
    // Hands the sheet being filled to the sheets.
    void Flush();
    int Report(Result result);

    const PrintOptionSet& m_rOptions;
    const std::atomic<int>& m_rRunning;
    ILayoutHooks& m_rHooks;
    const IFaxPageGeometry* m_pFax; // null once the job's language is known not to be fax
    const PrintOptionAttribute::Media* m_pMedia = nullptr;
    PageData::DocumentSet* m_pSheets = nullptr;

    LayoutCalculator m_sheet;  // layout A
    LayoutCalculator m_single; // layout B, for real-size tiles
    NPX_POSITION m_start{0, 0};
    double m_sx = 1.0;
    double m_sy = 1.0;
    int m_nPdl = 0;
    bool m_fLandscape = false;
    bool m_fFixedFrames = false;
    int m_nFrameCount = 0;
    bool m_fQualityDecided = false;
    int m_nIntegerScale = 0;
    unsigned int m_nFrame = 0;                 // the frame of layout A the next page fills
    std::unique_ptr<PageData::Page> m_pCurrent; // the sheet being filled
};

} // namespace TervanePDLComposer::PDLComposer
