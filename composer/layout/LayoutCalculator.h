// Places frames on a sheet: N-up grids, fixed-size frames and real-size tiling.
#pragma once

#include "composer/layout/ImageSizeDetecter.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer::PDLComposer {

// All lengths are in the caller's unit of the media size. Sizes, margins and gaps that
// are negative, not finite or that leave no frame of positive size are refused.
class LayoutCalculator {
public:
    // Largest frame table a layout may need, and most sheets one real-size image may tile.
    static constexpr int kMaxFrameCount = 10000;
    // Gap around the one frame that holds a real-size tile, in 300-dpi units.
    static constexpr double kRealSizeGap = 50.0;

    // How an image printed at its real size is cut: tiles of what one frame holds at 1:1,
    // whole pixels each, the last ones across and down shorter.
    struct RealSizeTiles {
        double scaleX = 0.0; // layout units per pixel
        double scaleY = 0.0;
        int64_t tileWidth = 0; // pixels of a full tile
        int64_t tileHeight = 0;
        int64_t across = 0;
        int64_t down = 0;
    };
    enum class TileFit { kTiled, kNoTile, kTooManyTiles };
    // The real-size length of `millimetres` in layout units of `dotsPer300` dots per
    // 300-dpi unit.
    static double RealSizeLength(double dotsPer300, unsigned int millimetres);
    // Tiles of a frameWidth x frameHeight frame (whole layout units) for an image of
    // pixelsWide x pixelsHigh pixels that measures lengthX x lengthY layout units at its real
    // size. kNoTile when a frame holds no pixel, kTooManyTiles beyond kMaxFrameCount tiles.
    static TileFit TileRealSize(double frameWidth, double frameHeight, double lengthX, double lengthY,
                                uint64_t pixelsWide, uint64_t pixelsHigh, RealSizeTiles& tiles);

    LayoutCalculator();
    ~LayoutCalculator();
    LayoutCalculator(const LayoutCalculator&) = delete;
    LayoutCalculator& operator=(const LayoutCalculator&) = delete;

    // Back to the constructed values; the frame-order flag stays.
    void Reset();

    // Resets, then takes the sheet. 1, or 0 (and nothing set) for a size that is not
    // positive and finite, a margin that is negative or not finite, or margins that leave
    // no printable area.
    int SetMediaSize(double width, double height, double left, double top, double right,
                     double bottom);
    // N-up grid of 1, 2, 4, 6, 9 or 16 frames with `gap` around every frame. N-up frames
    // are numbered as a reader sees them who holds the sheet with its pictures upright:
    // row by row, or with frameOrder 1 (2 x 2, 3 x 3 and 4 x 4 grids) up each column from
    // the bottom, columns from the left. 1, or 0 with nothing changed.
    int SetNup(int count, double gap, int frameOrder);
    // 1 when the pages are landscape: their pictures turn a quarter clockwise in upright
    // N-up frames and stay upright in turned ones, which decides how the reader holds the
    // sheet. 0 at construction; a reset keeps it.
    void SetLandscape(int landscape) { m_nLandscape = landscape != 0 ? 1 : 0; }
    // As many frames of width x height as fit, upright or turned. 1, or 0 with nothing
    // changed. A sheet that holds no such frame gives 1 with a frame count of 0.
    int SetFrameSize(double width, double height, double gap);
    // Real-size tiling of an image of imageWidth x imageHeight millimetres on this sheet;
    // the paper of the paper size id scales the tiled sheets. 0 before a media size.
    int SetRSPSize(int paperSizeId, unsigned int imageWidth, unsigned int imageHeight);

    // -1 / -1.0 before a layout.
    int GetFrameCntInMedia() const;
    double GetFrameWidth() const;
    double GetFrameHeight() const;

    // Top-left corner and rotated flag of frame n (builds the frame table on first use).
    // 0 before a layout, when n is not below the frame count or the table cannot be made.
    int GetFrameInfo(unsigned int n, double& x, double& y, int& rotated);
    int GetFrameInfo(unsigned int n, double& x, double& y, double& width, double& height,
                     int& rotated);

    // The sheets that printing the image at its real size makes across and down: the media
    // in 300-dpi units, each tile what the one frame inside the margins holds, for an image
    // of one pixel per unit. 0 when nothing would print.
    int GetRSPFrameCntX() const;
    int GetRSPFrameCntY() const;
    // The tiled sheets scaled so that the longer run fits the media; 0.0 without tiles.
    double GetRSPMediaWidth() const;
    double GetRSPMediaHeight() const;
    // The image at the scale of GetRSPMediaWidth / Height; 0.0 without tiles.
    double GetRSPFrameWidth() const;
    double GetRSPFrameHeight() const;

    // Content box of a photo (see ImageSizeDetecter::fnImageSizeDetection).
    int GetImageBoxInfo(const uint8_t* pixels, size_t length, int width, int height,
                        int channels, int colorMode, NPX_TDPoint& start, NPX_TDPoint& end) const;

private:
    enum State { kNothing = 0, kMediaSet = 1, kLayoutSet = 2, kFramesBuilt = 3 };

    struct Frame {
        double x;
        double y;
        int32_t rotated;
    };

    // The grid a layout computes before it is taken.
    struct Grid {
        double frameWidth = 0.0;
        double frameHeight = 0.0;
        int frameCount = 0;
        int columns = 0;
        int rows = 0;
        int rotated = 0;
        double gapX = 0.0;
        double gapY = 0.0;
        double startX = 0.0;
        double startY = 0.0;
    };

    bool calculateNupInfo(int count, double gap, Grid& grid) const;
    bool calculateTemplateInfo(double width, double height, double gap, Grid& grid) const;
    void storeSheet(double width, double height, double left, double top, double right,
                    double bottom);
    // Takes the grid's values; the caller sets the state.
    void applyGrid(const Grid& grid);
    // Builds the frame table; false when its memory is missing.
    bool generateFramesInfo();
    static double getRealMargin(double length, double leading, double trailing, int count,
                                double used, double& offset);
    // The preview's real-size tiles; false when nothing would print.
    bool previewTiles(RealSizeTiles& tiles) const;
    // The tiled sheets and the image at their scale, in the media's unit.
    struct PreviewSizes {
        double mediaWidth = 0.0;
        double mediaHeight = 0.0;
        double imageWidth = 0.0;
        double imageHeight = 0.0;
    };
    // False when nothing would print.
    bool previewSizes(PreviewSizes& sizes) const;
    // The frame-table index of frame n in the reader's order.
    unsigned int tableIndex(unsigned int n) const;
    double usableWidth(double gap) const;
    double usableHeight(double gap) const;

    int32_t m_nPaperRealWidth;
    int32_t m_nPaperRealHeight;
    int32_t m_nPaperSizeId;
    uint32_t m_nImageWidth;
    uint32_t m_nImageHeight;

    double m_dMediaWidth;
    double m_dMediaHeight;
    double m_dMarginLeft;
    double m_dMarginTop;
    double m_dMarginRight;
    double m_dMarginBottom;

    double m_dFrameWidth;
    double m_dFrameHeight;
    int32_t m_nState;
    int32_t m_nFrameCount;
    std::unique_ptr<Frame[]> m_pFrames;
    double m_dStartX;
    double m_dStartY;
    int32_t m_nColumns;
    int32_t m_nRows;
    int32_t m_nRotated;
    double m_dGapX;
    double m_dGapY;
    int32_t m_nFrameOrder;
    int32_t m_nLandscape;
    // 1 for an N-up grid, 0 for fixed-size frames (their pictures never turn).
    int32_t m_nNup;
};

} // namespace TervanePDLComposer::PDLComposer
