// Test-only PCL XL page reader: draws the raster images of a tokenized stream onto white
// pages as the common interpreters read them. The delta-row seed row starts at zero with
// BeginImage and lasts for the whole image (or, on request, starts afresh with each block);
// a JPEG block's header gives the image's rows, so it must hold them all; clip commands
// leave the cursor undefined; an image is drawn at the cursor along the user axes of the
// current page transform, each destination pixel taking the nearest source pixel.
#pragma once

#include "compress/common/RowDecoders.h"
#include "imglib/jpeg/JpegFixtures.h"
#include "pclxl_stream.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pclxl_test {

// An RGB page raster, rows packed.
struct Raster {
    // Rows are packed at width * 3 bytes, unlike the image rows below, which are padded to 4
    // bytes. A default raster is 0 x 0 with no pixels.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Raster() = default;
    Raster(uint32_t w, uint32_t h) : width(w), height(h), rgb(size_t(w) * h * 3, 255) {}
    // Neither overload checks bounds: x must be below width and y below height, so callers test
    // the position first.
    uint8_t* at(uint32_t x, uint32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
    bool operator==(const Raster& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

struct RenderOptions {
    uint32_t pageWidth = 0, pageHeight = 0;
    // When true, the seed row is cleared before each delta-row block. A stream that draws the same
    // page with both settings does not depend on which reading an interpreter takes.
    bool freshSeedPerBlock = false;  // the other reading of delta row
};

namespace render_detail {

enum : uint8_t {
    kColorSpace = 0x03, kPageAngle = 0x29, kPageOrigin = 0x2A, kRop = 0x2C, kBoundingBox = 0x42, kPoint = 0x4C,
    kClipRegion = 0x53, kColorDepth = 0x62, kBlockHeight = 0x63, kColorMapping = 0x64, kCompressMode = 0x65,
    kDestinationSize = 0x67, kSourceHeight = 0x6B, kSourceWidth = 0x6C, kStartLine = 0x6D,
};

struct Point {
    double x = 0, y = 0;
};

// Page transform: the origin in device dots and the user axes turned by multiples of 90.
struct Transform {
    Point origin;
    // Grows by each SetPageRotation and may be negative or pass 360; axes() brings it into range.
    int angle = 0;  // degrees, as the stream gives them
    // PageAngle turns the user axes counter-clockwise on the page.
    void axes(int& c, int& s) const
    {
        // Negated because device y grows downwards. Angle 90 gives a = 270, so c = 0 and s = -1:
        // the user x axis points up the page. The added 360 keeps the remainder from being
        // negative.
        const int a = ((-angle % 360) + 360) % 360;
        c = a == 0 ? 1 : a == 180 ? -1 : 0;
        s = a == 90 ? 1 : a == 270 ? -1 : 0;
    }
    Point device(double u, double v) const
    {
        int c, s;
        axes(c, s);
        // With origin (100, 200) and angle 90, the user point (10, 20) lands on x = 100 + 20 = 120
        // and y = 200 - 10 = 190.
        return Point{origin.x + u * c - v * s, origin.y + u * s + v * c};
    }
};

struct Box {
    // In device dots; x1 and y1 are inside, x2 and y2 are outside. Clips that do not overlap leave
    // x2 <= x1 or y2 <= y1, and then no pixel passes.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// State held from BeginImage to EndImage. The transform and cursor are copies, so later operators
// cannot move an image that has begun. rowsIn counts the rows received and is also the start line
// the next block must give.
struct Image {
    Transform ctm;
    Point cursor;
    uint32_t channels = 1, width = 0, height = 0, destWidth = 0, destHeight = 0, rowsIn = 0;
    size_t stride = 0;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> seed;
};

inline double Num(const Op& op, uint8_t id, size_t i = 0)
{
    // Both lookups throw std::out_of_range, for a missing attribute or too few numbers;
    // RenderPages turns that into a refusal of the stream.
    return op.attrs.at(id).numbers.at(i);
}

// The JPEG block's rows, by djpeg.
inline std::optional<std::vector<uint8_t>> DecodeJpeg(const std::string& data, uint32_t channels, uint32_t& w,
                                                      uint32_t& h)
{
    // Numbers the temporary files, so that each block decoded in this process gets its own name.
    static int counter = 0;
    const std::string path = jpegfix::TempDir() + "/block" + std::to_string(++counter) + ".jpg";
    jpegfix::WriteFile(path, std::vector<uint8_t>(data.begin(), data.end()));
    const jpegfix::Pnm pnm = jpegfix::Djpeg(path);
    // A width of 0 counts as a failed decode. The channels must match the current colour space,
    // since the caller sizes its rows by them.
    if (pnm.width == 0 || pnm.channels != channels)
        return std::nullopt;
    w = pnm.width;
    h = pnm.height;
    return pnm.pixels;
}

} // namespace render_detail

// The pages of a stream; nullopt with the interpreter's complaint in error.
inline std::optional<std::vector<Raster>> RenderPages(const std::vector<Op>& ops, const RenderOptions& options,
                                                      std::string& error)
{
    using namespace render_detail;
    std::vector<Raster> pages;
    std::optional<Raster> page;
    Transform ctm;
    bool hasCursor = false;  // clip commands and a new page leave it undefined
    Point cursor;
    bool hasClip = false;
    Box clip;
    uint32_t channels = 0;
    std::optional<Image> image;
    // Lets each check refuse the stream in one return; pages finished earlier are dropped with it.
    auto fail = [&](const std::string& what) -> std::optional<std::vector<Raster>> {
        error = what;
        return std::nullopt;
    };
    try {
        for (const Op& op : ops) {
            switch (op.op) {
            case 0x43:  // BeginPage
                // The size comes from the caller's options, not from the operator. Transform,
                // cursor, clip and colour space do not carry over from the page before, so each
                // page must set its colour space before an image.
                page = Raster(options.pageWidth, options.pageHeight);
                ctm = Transform();
                hasCursor = false;
                hasClip = false;
                channels = 0;
                break;
            case 0x44:  // EndPage
                if (!page || image)
                    return fail("EndPage outside a page or inside an image");
                pages.push_back(*page);
                page.reset();
                break;
            case 0x74: ctm = Transform(); break;  // SetPageDefaultCTM
            case 0x75: {                           // SetPageOrigin
                // The new origin is read through the current transform, so moves add up and follow
                // axes already turned. Swapping an origin and a rotation therefore gives a
                // different page.
                const Point p = ctm.device(Num(op, kPageOrigin, 0), Num(op, kPageOrigin, 1));
                ctm.origin = p;
                break;
            }
            case 0x76: {  // SetPageRotation
                const int a = int(Num(op, kPageAngle));
                if (a % 90 != 0)
                    return fail("page angle not a multiple of 90");
                ctm.angle += a;
                break;
            }
            case 0x7B:  // SetROP
                // EndImage simply overwrites page pixels, which matches source copy and no other
                // raster operation.
                if (Num(op, kRop) != 204)
                    return fail("ROP other than source copy");
                break;
            case 0x6B:  // SetCursor
                // Turned into device dots at once: a later origin or rotation changes the image's
                // axes but not this point.
                cursor = ctm.device(Num(op, kPoint, 0), Num(op, kPoint, 1));
                hasCursor = true;
                break;
            case 0x6A:                                                                      // SetColorSpace
                channels = Num(op, kColorSpace) == 1 ? 1 : Num(op, kColorSpace) == 2 ? 3 : 0;
                if (channels == 0)
                    return fail("colour space");
                break;
            case 0x7F: break;  // SetClipMode: one rectangle winds the same either way
            case 0x69:         // SetClipToPage
                hasClip = false;
                hasCursor = false;
                break;
            case 0x68: {  // SetClipRectangle
                if (Num(op, kClipRegion) != 0)
                    return fail("exterior clip");
                const Point a = ctm.device(Num(op, kBoundingBox, 0), Num(op, kBoundingBox, 1));
                const Point b = ctm.device(Num(op, kBoundingBox, 2), Num(op, kBoundingBox, 3));
                // A rotation can swap the corners, so they are sorted again. With origin (0, 100)
                // and angle 90, the box (0, 0)-(30, 20) gives corners (0, 100) and (20, 70), hence
                // x 0 to 20 and y 70 to 100.
                Box box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
                // A second rectangle can only narrow the clip; within a page, SetClipToPage is
                // what widens it again.
                if (hasClip)
                    box = Box{std::max(box.x1, clip.x1), std::max(box.y1, clip.y1), std::min(box.x2, clip.x2),
                              std::min(box.y2, clip.y2)};
                clip = box;
                hasClip = true;
                hasCursor = false;
                break;
            }
            case 0xB0: {  // BeginImage
                if (!page || image || channels == 0)
                    return fail("BeginImage outside a page, inside an image or without a colour space");
                if (Num(op, kColorMapping) != 0 || Num(op, kColorDepth) != 2)
                    return fail("not direct 8-bit pixels");
                Image im;
                im.ctm = ctm;
                // Copied even when undefined; the refusal comes at ReadImage.
                im.cursor = cursor;
                im.channels = channels;
                im.width = uint32_t(Num(op, kSourceWidth));
                im.height = uint32_t(Num(op, kSourceHeight));
                im.destWidth = uint32_t(Num(op, kDestinationSize, 0));
                im.destHeight = uint32_t(Num(op, kDestinationSize, 1));
                if (im.width == 0 || im.height == 0)
                    return fail("empty image");
                // Rows are padded to a multiple of 4 bytes: 5 RGB pixels take 15 bytes and a
                // stride of 16.
                im.stride = (size_t(im.width) * channels + 3) / 4 * 4;
                im.rows.assign(im.stride * im.height, 0);
                im.seed.assign(im.stride, 0);
                image = im;
                break;
            }
            case 0xB1: {  // ReadImage
                if (!image)
                    return fail("ReadImage outside an image");
                if (!hasCursor)
                    return fail("CurrentCursorUndefined, ReadImage");
                Image& im = *image;
                const uint32_t first = uint32_t(Num(op, kStartLine));
                const uint32_t count = uint32_t(Num(op, kBlockHeight));
                const int mode = int(Num(op, kCompressMode));
                // Tested before the order check so that a block after the last row gets its own
                // message, as happens with any block following a JPEG.
                if (im.rowsIn >= im.height)
                    return fail("ExtraData, ReadImage");
                // Blocks must follow on without gaps or overlap: with 64 of 100 rows in, the next
                // must start at 64 and hold 1 to 36 rows.
                if (first != im.rowsIn || count == 0 || first + count > im.height)
                    return fail("block rows out of order");
                const compress_test::Bytes data(op.data.begin(), op.data.end());
                std::optional<compress_test::Bytes> rows;
                if (mode == 1) {
                    rows = compress_test::DecodePackBits(data);
                } else if (mode == 3) {
                    if (options.freshSeedPerBlock)
                        std::fill(im.seed.begin(), im.seed.end(), 0);
                    rows = compress_test::DecodeDeltaRow(data, im.stride, im.seed);
                } else if (mode == 2) {
                    // The JPEG's header gives the image its rows: this block must hold them all.
                    uint32_t w = 0, h = 0;
                    const auto pixels = DecodeJpeg(op.data, im.channels, w, h);
                    if (!pixels || first != 0 || w != im.width || h != im.height)
                        return fail("JPEG block does not match its image");
                    // The decoded JPEG rows are packed, so each is copied to a padded row; the
                    // padding stays 0.
                    rows = compress_test::Bytes(im.stride * h, 0);
                    for (uint32_t y = 0; y < h; ++y)
                        std::copy_n(&(*pixels)[size_t(y) * w * im.channels], size_t(w) * im.channels,
                                    &(*rows)[y * im.stride]);
                } else {
                    return fail("compression mode " + std::to_string(mode));
                }
                // The exact size keeps the copy below inside im.rows. A JPEG is measured against
                // the whole image, whatever block height the operator gave.
                if (!rows || rows->size() != (mode == 2 ? im.stride * im.height : im.stride * count))
                    return fail("block data does not decode to its rows");
                std::copy(rows->begin(), rows->end(), im.rows.begin() + long(im.stride * first));
                im.rowsIn = mode == 2 ? im.height : first + count;
                // The last row seeds the next delta-row block. Since count is at least 1, there is
                // always a full row to take.
                if (mode == 3)
                    std::copy(rows->end() - long(im.stride), rows->end(), im.seed.begin());
                break;
            }
            case 0xB2: {  // EndImage
                if (!image || image->rowsIn != image->height)
                    return fail("EndImage before every row");
                const Image& im = *image;
                int c, s;
                im.ctm.axes(c, s);
                for (uint32_t dy = 0; dy < im.destHeight; ++dy) {
                    // Rounds down, so 3 rows drawn 6 high give source rows 0, 0, 1, 1, 2, 2. The
                    // 64-bit product cannot overflow, and a destination height of 0 skips the loop
                    // before any division.
                    const uint32_t sy = uint32_t(uint64_t(dy) * im.height / im.destHeight);
                    for (uint32_t dx = 0; dx < im.destWidth; ++dx) {
                        const uint32_t sx = uint32_t(uint64_t(dx) * im.width / im.destWidth);
                        // The device pixel under the centre of the destination pixel.
                        const double u = dx + 0.5, v = dy + 0.5;
                        // The half dot matters when an axis runs backwards: with c = -1, s = 0 and
                        // the cursor at x = 100, the first pixel is at 99.5 and fills column 99,
                        // where its corner would pick column 100.
                        const double px = im.cursor.x + u * c - v * s;
                        const double py = im.cursor.y + u * s + v * c;
                        // Parts off the page are dropped, not refused. This must precede the casts
                        // to uint32_t, which are undefined for values of -1 and below.
                        if (px < 0 || py < 0 || px >= page->width || py >= page->height)
                            continue;
                        if (hasClip && (px < clip.x1 || px >= clip.x2 || py < clip.y1 || py >= clip.y2))
                            continue;
                        const uint8_t* from = &im.rows[sy * im.stride + size_t(sx) * im.channels];
                        uint8_t* to = page->at(uint32_t(px), uint32_t(py));
                        // A gray value is repeated into red, green and blue.
                        for (int k = 0; k < 3; ++k)
                            to[k] = from[im.channels == 3 ? k : 0];
                    }
                }
                // Until this is cleared, both EndPage and another BeginImage are refused.
                image.reset();
                break;
            }
            default: break;  // session, data source and page framing draw nothing
            }
        }
    } catch (const std::out_of_range&) {
        return fail("an operator lacks an attribute");
    }
    // A page counts only once EndPage has stored it, so a truncated stream yields no pages at all.
    if (page || image)
        return fail("stream ends inside a page");
    return pages;
}

// The pages of a whole job.
inline std::optional<std::vector<Raster>> RenderJob(const std::string& bytes, const RenderOptions& options,
                                                    std::string& error)
{
    // A stream that does not parse is refused here, before anything is drawn.
    const auto job = ParseJob(bytes, &error);
    if (!job)
        return std::nullopt;
    return RenderPages(job->ops, options, error);
}

} // namespace pclxl_test
