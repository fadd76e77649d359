// The scale that fits an image into an area, for layout and the page sources.
#pragma once

#include <algorithm>

namespace TervanePDLComposer::PageDataController {

// min(areaWidth / imageWidth, areaHeight / imageHeight); 0 for an image without size.
inline double getScaleRate(unsigned int areaWidth, unsigned int areaHeight, unsigned int imageWidth,
                           unsigned int imageHeight)
{
    if (imageWidth == 0 || imageHeight == 0)
        return 0.0;
    const double sx = static_cast<double>(areaWidth) / imageWidth;
    const double sy = static_cast<double>(areaHeight) / imageHeight;
    return std::min(sx, sy);
}

} // namespace TervanePDLComposer::PageDataController
