// Frame grids on a sheet and the real-size tiling of an image.
#include "composer/layout/LayoutCalculator.h"

#include "model/option/Media.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace TervanePDLComposer::PDLComposer {

namespace {

constexpr int kDefaultPaperSizeId = 9; // A4
// The real margin converges slowly only for one frame between very wide margins; the
// bound keeps such input from spinning.
constexpr int kMaxMarginIterations = 1000000;
constexpr double kMarginPrecision = 0.01;

bool IsLength(double v)
{
    return std::isfinite(v) && v > 0.0;
}

bool IsMargin(double v)
{
    return std::isfinite(v) && v >= 0.0;
}

} // namespace

LayoutCalculator::LayoutCalculator()
    : m_nFrameOrder(0), m_nLandscape(0)
{
    Reset();
}

LayoutCalculator::~LayoutCalculator() = default;

void LayoutCalculator::Reset()
{
    m_nPaperRealWidth = 0;
    m_nPaperRealHeight = 0;
    m_nPaperSizeId = kDefaultPaperSizeId;
    m_nImageWidth = 0;
    m_nImageHeight = 0;
    storeSheet(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    applyGrid(Grid{});
    m_pFrames.reset();
    m_nNup = 0;
    m_nState = kNothing;
}

void LayoutCalculator::storeSheet(double width, double height, double left, double top,
                                  double right, double bottom)
{
    m_dMediaWidth = width;
    m_dMediaHeight = height;
    m_dMarginLeft = left;
    m_dMarginTop = top;
    m_dMarginRight = right;
    m_dMarginBottom = bottom;
}

int LayoutCalculator::SetMediaSize(double width, double height, double left, double top,
                                   double right, double bottom)
{
    Reset();
    if (!IsLength(width) || !IsLength(height) || !IsMargin(left) || !IsMargin(top) ||
        !IsMargin(right) || !IsMargin(bottom) || !IsLength(width - left - right) ||
        !IsLength(height - top - bottom)) {
        return 0;
    }
    storeSheet(width, height, left, top, right, bottom);
    m_nState = kMediaSet;
    return 1;
}

double LayoutCalculator::usableWidth(double gap) const
{
    // A margin narrower than the gap is used up by the gap.
    return (m_dMediaWidth - m_dMarginLeft - m_dMarginRight) + std::min(m_dMarginLeft, gap) +
           std::min(m_dMarginRight, gap);
}

double LayoutCalculator::usableHeight(double gap) const
{
    return (m_dMediaHeight - m_dMarginTop - m_dMarginBottom) + std::min(m_dMarginTop, gap) +
           std::min(m_dMarginBottom, gap);
}

bool LayoutCalculator::calculateNupInfo(int count, double gap, Grid& grid) const
{
    int longSide = 0;
    int shortSide = 0;
    switch (count) {
    case 1: longSide = 1; shortSide = 1; break;
    case 2: longSide = 2; shortSide = 1; break;
    case 4: longSide = 2; shortSide = 2; break;
    case 6: longSide = 3; shortSide = 2; break;
    case 9: longSide = 3; shortSide = 3; break;
    case 16: longSide = 4; shortSide = 4; break;
    default: return false;
    }
    if (!IsMargin(gap)) {
        return false;
    }
    const double printableWidth = m_dMediaWidth - m_dMarginLeft - m_dMarginRight;
    const double printableHeight = m_dMediaHeight - m_dMarginTop - m_dMarginBottom;
    if (printableWidth > printableHeight) {
        grid.columns = longSide;
        grid.rows = shortSide;
    } else {
        grid.columns = shortSide;
        grid.rows = longSide;
    }
    grid.frameCount = count;

    const double uw = usableWidth(gap);
    const double uh = usableHeight(gap);
    if (grid.columns == grid.rows) {
        grid.rotated = 0;
        grid.frameWidth = (uw - 2 * gap * grid.columns) / grid.columns;
        grid.frameHeight = (uh - 2 * gap * grid.columns) / grid.columns;
    } else {
        // Two and six frames are turned: their width runs down the sheet.
        grid.rotated = 1;
        grid.frameWidth = (uh - 2 * gap * grid.rows) / grid.rows;
        grid.frameHeight = (uw - 2 * gap * grid.columns) / grid.columns;
    }
    grid.gapX = gap;
    grid.gapY = gap;
    grid.startX = m_dMarginLeft >= gap ? m_dMarginLeft - gap : 0.0;
    grid.startY = m_dMarginTop >= gap ? m_dMarginTop - gap : 0.0;
    return IsLength(grid.frameWidth) && IsLength(grid.frameHeight);
}

double LayoutCalculator::getRealMargin(double length, double leading, double trailing, int count,
                                       double used, double& offset)
{
    // The free length shared as one gap on each side of every frame, where the parts of
    // the margins wider than that gap stay margins.
    const double free = length - leading - trailing - used;
    const double sides = 2.0 * count;
    double previous = free / sides;
    double gap = previous;
    for (int i = 0; i < kMaxMarginIterations; ++i) {
        gap = (free + std::min(leading, previous) + std::min(trailing, previous)) / sides;
        if (leading <= previous && trailing <= previous) {
            break;
        }
        if (!(gap - previous > kMarginPrecision)) {
            break;
        }
        previous = gap;
    }
    offset = leading >= gap ? leading - gap : 0.0;
    return gap;
}

bool LayoutCalculator::calculateTemplateInfo(double width, double height, double gap,
                                             Grid& grid) const
{
    if (!IsLength(width) || !IsLength(height) || !IsMargin(gap)) {
        return false;
    }
    const double uw = usableWidth(gap);
    const double uh = usableHeight(gap);
    // Cells are counted in whole units.
    const double cellWidth = std::trunc(width + 2 * gap);
    const double cellHeight = std::trunc(height + 2 * gap);
    if (!(cellWidth >= 1.0) || !(cellHeight >= 1.0)) {
        return false;
    }
    const double columnsUpright = std::trunc(uw / cellWidth);
    const double rowsUpright = std::trunc(uh / cellHeight);
    const double columnsTurned = std::trunc(uw / cellHeight);
    const double rowsTurned = std::trunc(uh / cellWidth);
    const double upright = columnsUpright * rowsUpright;
    const double turned = columnsTurned * rowsTurned;
    if (!(upright <= kMaxFrameCount) || !(turned <= kMaxFrameCount)) {
        return false;
    }

    grid.frameWidth = width;
    grid.frameHeight = height;
    if (turned > upright) {
        grid.rotated = 1;
        grid.frameCount = static_cast<int>(turned);
        grid.columns = static_cast<int>(columnsTurned);
        grid.rows = static_cast<int>(rowsTurned);
    } else {
        grid.rotated = 0;
        grid.frameCount = static_cast<int>(upright);
        grid.columns = static_cast<int>(columnsUpright);
        grid.rows = static_cast<int>(rowsUpright);
    }
    if (grid.frameCount == 0) {
        // Nothing fits; a column count without rows means nothing either.
        grid.columns = 0;
        grid.rows = 0;
        return true;
    }
    const double across = grid.rotated ? height : width;
    const double down = grid.rotated ? width : height;
    grid.gapX = getRealMargin(m_dMediaWidth, m_dMarginLeft, m_dMarginRight, grid.columns,
                              grid.columns * across, grid.startX);
    grid.gapY = getRealMargin(m_dMediaHeight, m_dMarginTop, m_dMarginBottom, grid.rows,
                              grid.rows * down, grid.startY);
    return std::isfinite(grid.gapX) && std::isfinite(grid.gapY) && std::isfinite(grid.startX) &&
           std::isfinite(grid.startY);
}

void LayoutCalculator::applyGrid(const Grid& grid)
{
    m_dFrameWidth = grid.frameWidth;
    m_dFrameHeight = grid.frameHeight;
    m_nFrameCount = grid.frameCount;
    m_nColumns = grid.columns;
    m_nRows = grid.rows;
    m_nRotated = grid.rotated;
    m_dGapX = grid.gapX;
    m_dGapY = grid.gapY;
    m_dStartX = grid.startX;
    m_dStartY = grid.startY;
}

int LayoutCalculator::SetNup(int count, double gap, int frameOrder)
{
    Grid grid;
    if (m_nState == kNothing || !calculateNupInfo(count, gap, grid)) {
        return 0;
    }
    applyGrid(grid);
    m_nState = kLayoutSet;
    m_nFrameOrder = frameOrder;
    m_nNup = 1;
    return 1;
}

int LayoutCalculator::SetFrameSize(double width, double height, double gap)
{
    Grid grid;
    if (m_nState == kNothing || !calculateTemplateInfo(width, height, gap, grid)) {
        return 0;
    }
    applyGrid(grid);
    m_nState = kLayoutSet;
    m_nNup = 0;
    return 1;
}

int LayoutCalculator::SetRSPSize(int paperSizeId, unsigned int imageWidth, unsigned int imageHeight)
{
    if (m_nState == kNothing) {
        return 0;
    }
    using PrintOptionAttribute::Media;
    const auto realSize = Media::ComputePaperRealSize(static_cast<Media::Enum_MediaSize>(paperSizeId));
    m_nPaperSizeId = paperSizeId;
    m_nPaperRealWidth = realSize.width;
    m_nPaperRealHeight = realSize.height;
    m_nImageWidth = imageWidth;
    m_nImageHeight = imageHeight;
    return 1;
}

int LayoutCalculator::GetFrameCntInMedia() const
{
    return m_nState >= kLayoutSet ? m_nFrameCount : -1;
}

double LayoutCalculator::GetFrameWidth() const
{
    return m_nState >= kLayoutSet ? m_dFrameWidth : -1.0;
}

double LayoutCalculator::GetFrameHeight() const
{
    return m_nState >= kLayoutSet ? m_dFrameHeight : -1.0;
}

bool LayoutCalculator::generateFramesInfo()
{
    const int count = m_nColumns * m_nRows;
    Frame* frames = nullptr;
    if (count > 0) {
        frames = new (std::nothrow) Frame[static_cast<size_t>(count)];
        if (frames == nullptr) {
            return false;
        }
    }
    m_pFrames.reset(frames);
    const double across = m_nRotated ? m_dFrameHeight : m_dFrameWidth;
    const double down = m_nRotated ? m_dFrameWidth : m_dFrameHeight;
    Frame* frame = m_pFrames.get();
    for (int r = 0; r < m_nRows; ++r) {
        const double y = m_dStartY + m_dGapY + r * (down + 2 * m_dGapY);
        for (int k = 0; k < m_nColumns; ++k, ++frame) {
            frame->x = m_dStartX + m_dGapX + k * (across + 2 * m_dGapX);
            frame->y = y;
            frame->rotated = m_nRotated;
        }
    }
    m_nState = kFramesBuilt;
    return true;
}

int LayoutCalculator::GetFrameInfo(unsigned int n, double& x, double& y, int& rotated)
{
    if (m_nState < kLayoutSet) {
        return 0;
    }
    if (m_nState == kLayoutSet && !generateFramesInfo()) {
        return 0;
    }
    if (n >= static_cast<unsigned int>(m_nFrameCount)) {
        return 0;
    }
    const Frame& frame = m_pFrames[tableIndex(n)];
    x = frame.x;
    y = frame.y;
    rotated = frame.rotated;
    return 1;
}

unsigned int LayoutCalculator::tableIndex(unsigned int n) const
{
    const unsigned int columns = static_cast<unsigned int>(m_nColumns);
    const unsigned int rows = static_cast<unsigned int>(m_nRows);
    // Pictures turned clockwise are read with the sheet turned anticlockwise: the sheet's
    // rows become the reader's columns, its last column the reader's first row.
    const bool turned = m_nNup == 1 && (m_nRotated != 0) != (m_nLandscape != 0);
    const unsigned int across = turned ? rows : columns;
    const unsigned int down = turned ? columns : rows;
    unsigned int column = n % across;
    unsigned int row = n / across;
    if (m_nFrameOrder == 1 && (m_nFrameCount == 4 || m_nFrameCount == 9 || m_nFrameCount == 16)) {
        // Up each column from the bottom, columns from left to right.
        column = n / down;
        row = down - 1 - n % down;
    }
    return turned ? column * columns + (columns - 1 - row) : row * columns + column;
}

int LayoutCalculator::GetFrameInfo(unsigned int n, double& x, double& y, double& width,
                                   double& height, int& rotated)
{
    if (!GetFrameInfo(n, x, y, rotated)) {
        return 0;
    }
    width = m_dFrameWidth;
    height = m_dFrameHeight;
    return 1;
}

double LayoutCalculator::RealSizeLength(double dotsPer300, unsigned int millimetres)
{
    return dotsPer300 * 300.0 * millimetres * 10.0 / 254.0;
}

LayoutCalculator::TileFit LayoutCalculator::TileRealSize(double frameWidth, double frameHeight, double lengthX,
                                                         double lengthY, uint64_t pixelsWide, uint64_t pixelsHigh,
                                                         RealSizeTiles& tiles)
{
    tiles = RealSizeTiles{};
    if (pixelsWide == 0 || pixelsHigh == 0) {
        return TileFit::kNoTile;
    }
    tiles.scaleX = lengthX / static_cast<double>(pixelsWide);
    tiles.scaleY = lengthY / static_cast<double>(pixelsHigh);
    // A tile is cut at whole pixels, so it never reaches past its frame.
    const double tileWidth = std::floor(frameWidth / tiles.scaleX);
    const double tileHeight = std::floor(frameHeight / tiles.scaleY);
    if (!(tileWidth >= 1.0) || !(tileHeight >= 1.0)) {
        return TileFit::kNoTile;
    }
    tiles.tileWidth = static_cast<int64_t>(std::min(tileWidth, static_cast<double>(pixelsWide)));
    tiles.tileHeight = static_cast<int64_t>(std::min(tileHeight, static_cast<double>(pixelsHigh)));
    const auto wide = static_cast<int64_t>(pixelsWide);
    const auto high = static_cast<int64_t>(pixelsHigh);
    tiles.across = (wide - 1) / tiles.tileWidth + 1;
    tiles.down = (high - 1) / tiles.tileHeight + 1;
    if (tiles.across > kMaxFrameCount || tiles.down > kMaxFrameCount ||
        tiles.across * tiles.down > kMaxFrameCount) {
        return TileFit::kTooManyTiles;
    }
    return TileFit::kTiled;
}

bool LayoutCalculator::previewTiles(RealSizeTiles& tiles) const
{
    // The frame that printing fills with each tile, on this sheet in 300-dpi units.
    Grid single;
    if (m_nState == kNothing || m_nImageWidth == 0 || m_nImageHeight == 0 ||
        !calculateNupInfo(1, kRealSizeGap, single)) {
        return false;
    }
    const double lengthX = RealSizeLength(1.0, m_nImageWidth);
    const double lengthY = RealSizeLength(1.0, m_nImageHeight);
    // An image of one pixel per unit: the picture printed at its real size at 300 dpi.
    return TileRealSize(std::trunc(single.frameWidth), std::trunc(single.frameHeight), lengthX, lengthY,
                        static_cast<uint64_t>(std::llround(lengthX)), static_cast<uint64_t>(std::llround(lengthY)),
                        tiles) == TileFit::kTiled;
}

bool LayoutCalculator::previewSizes(PreviewSizes& sizes) const
{
    RealSizeTiles tiles;
    if (!previewTiles(tiles)) {
        return false;
    }
    const auto across = static_cast<double>(tiles.across);
    const auto down = static_cast<double>(tiles.down);
    const double most = std::max(across, down);
    sizes.mediaWidth = m_dMediaWidth / most * across;
    sizes.mediaHeight = m_dMediaHeight / most * down;
    // The paper's size lying as the sheet does, or the sheet's own without one.
    double paperWidth = m_nPaperRealWidth;
    double paperHeight = m_nPaperRealHeight;
    if (!(paperWidth > 0.0) || !(paperHeight > 0.0)) {
        paperWidth = m_dMediaWidth * 254.0 / 3000.0;
        paperHeight = m_dMediaHeight * 254.0 / 3000.0;
    } else if ((paperWidth > paperHeight) != (m_dMediaWidth > m_dMediaHeight)) {
        std::swap(paperWidth, paperHeight);
    }
    sizes.imageWidth = sizes.mediaWidth * m_nImageWidth / (across * paperWidth);
    sizes.imageHeight = sizes.mediaHeight * m_nImageHeight / (down * paperHeight);
    return true;
}

int LayoutCalculator::GetRSPFrameCntX() const
{
    RealSizeTiles tiles;
    return previewTiles(tiles) ? static_cast<int>(tiles.across) : 0;
}

int LayoutCalculator::GetRSPFrameCntY() const
{
    RealSizeTiles tiles;
    return previewTiles(tiles) ? static_cast<int>(tiles.down) : 0;
}

double LayoutCalculator::GetRSPMediaWidth() const
{
    PreviewSizes sizes;
    return previewSizes(sizes) ? sizes.mediaWidth : 0.0;
}

double LayoutCalculator::GetRSPMediaHeight() const
{
    PreviewSizes sizes;
    return previewSizes(sizes) ? sizes.mediaHeight : 0.0;
}

double LayoutCalculator::GetRSPFrameWidth() const
{
    PreviewSizes sizes;
    return previewSizes(sizes) ? sizes.imageWidth : 0.0;
}

double LayoutCalculator::GetRSPFrameHeight() const
{
    PreviewSizes sizes;
    return previewSizes(sizes) ? sizes.imageHeight : 0.0;
}

int LayoutCalculator::GetImageBoxInfo(const uint8_t* pixels, size_t length, int width, int height,
                                      int channels, int colorMode, NPX_TDPoint& start,
                                      NPX_TDPoint& end) const
{
    return ImageSizeDetecter().fnImageSizeDetection(pixels, length, width, height, channels,
                                                    colorMode, start, end);
}

} // namespace TervanePDLComposer::PDLComposer
