// Placement of one image in one frame: fit, label and real-size tile, each filling the
// image's PrintLayoutInfo. IPDLComposer::composePrintableLayout drives them.
#pragma once

#include "model/common/NPX_Types.h"

namespace TervanePDLComposer {
namespace PageData {
class ImageData;
}
namespace PrintOptionAttribute {
class PrintOptionSet;
}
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

class PrintableLayout {
public:
    using NPX_POSITION = Common::Types::NPX_POSITION;
    using NPX_AREA = Common::Types::NPX_AREA;
    using PrintOptionSet = PrintOptionAttribute::PrintOptionSet;

    // min(areaWidth / imageWidth, areaHeight / imageHeight); 0 for an image without size.
    static double getScaleRate(unsigned int areaWidth, unsigned int areaHeight, unsigned int imageWidth,
                               unsigned int imageHeight);

    // Fits the image centred into the frame area; integerScale 1 rounds the scale down to a
    // whole number of at least 1. 1, or 0 when the image cannot report its size.
    static int setImageInfo(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image,
                            int integerScale);
    // Fits the image centred into the frame area, without integer scaling or margin shift.
    static int setImageInfo_LP(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image);
    // Places the image's crop (one tile) at the top left of the area at the given scales.
    static int setImageInfo_RSP(const NPX_POSITION& start, const NPX_AREA& area, PageData::ImageData& image,
                                double scaleX, double scaleY);
};

} // namespace TervanePDLComposer::PDLComposer
