/*
 * Exercises three image rotaters with small images and compares their output with a plain
 * pixel-by-pixel reference. The streaming rotater takes source rows and writes into a stream, the
 * in-memory one fills caller memory band by band, and the scratch one writes blocks to a stream
 * and reads finished rows back. Helper functions drive each rotater through its required call
 * order and return the whole destination, so tests can sweep band, chunk and block sizes.
 * In-memory streams stand behind the first and last kind, counting calls and failing on demand, so
 * tests can also check layout, call counts and error latching.
 */
#include "imglib/transform/InMemoryRotater.h"
#include "imglib/transform/ScratchRotater.h"
#include "imglib/transform/StreamingRotater.h"

#include "imglib/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ZephImgLib;

namespace {

// Growable in-memory stream whose seeks can be made to fail.
class VectorStream : public IOStream {
public:
    // The three flags go to the IOStream base, and the hooks below supply the actual write, seek
    // and tell behaviour. Reading is added by the derived class further down.
    VectorStream() : IOStream(true, true, true) {}
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    // While set, seeks fail but are still counted. Tests clear it again to show that a rotater
    // remembers a failure after its stream has recovered.
    bool failSeek = false;
    int failWrite = -1;  // the write, counted from 0, that fails
    int writes = 0;
    // Counts attempts, including failed ones, so a test can prove how many separate runs of writes
    // a rotater made.
    int seeks = 0;
    size_t largestWrite = 0;

protected:
    bool doWrite(const void* data, uint32_t length) override
    {
        // The counter advances whether or not the write fails, so only one write fails: with
        // failWrite 1, the second returns false and the third succeeds. The failed one stores no
        // bytes and leaves pos alone.
        if (writes++ == failWrite)
            return false;
        largestWrite = std::max<size_t>(largestWrite, length);
        // Writing past the end after a forward seek fills the gap with zeros. A one-byte write at
        // position 1 of an empty stream gives {0, value}, which lets tests see destination pixels
        // that have not been written yet.
        if (bytes.size() < pos + length)
            bytes.resize(pos + length, 0);
        std::memcpy(bytes.data() + pos, data, length);
        pos += length;
        return true;
    }
    bool doSeek(SeekPivot pivot, int64_t offset) override
    {
        ++seeks;
        if (failSeek)
            return false;
        uint64_t target = 0;
        // The comma expression moves pos only when SeekTarget accepts the request; a rejected seek
        // leaves the position where it was.
        return SeekTarget(pivot, offset, pos, bytes.size(), target) && (pos = target, true);
    }
    bool doTell(uint64_t& position) override { position = pos; return true; }
};

// Every pixel holds its own coordinates so a misplaced pixel shows.
std::vector<uint8_t> CoordinateImage(const ImageFormat& fmt, uint32_t w, uint32_t h)
{
    const size_t stride = fmt.rowStride(w), p = fmt.bytesPerPixel();
    // Row padding starts as 0xEE, unlike the 0 and 0xAB used for output buffers, so source padding
    // that leaks into a result can be told apart.
    std::vector<uint8_t> img(stride * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (size_t b = 0; b < p; ++b)
                img[y * stride + x * p + b] = uint8_t(b % 2 ? y * 7 + b : x * 3 + b + (y >> 5));
    return img;
}

// Whole-image reference by the pixel mapping; padding left 0.
std::vector<uint8_t> RotateReference(const std::vector<uint8_t>& src, const ImageFormat& fmt, uint32_t w,
                                     uint32_t h, Rotation rot)
{
    // RotateDimensions changes its arguments in place, so it works on copies; w and h are still
    // needed below as the source size.
    uint32_t dw = w, dh = h;
    RotateDimensions(dw, dh, rot);
    const size_t ss = fmt.rowStride(w), ds = fmt.rowStride(dw), p = fmt.bytesPerPixel();
    std::vector<uint8_t> out(ds * dh, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t dx = x, dy = y;
            // Column h - 1 - y makes the first source row the last destination column. In a 3 x 2
            // image, source pixel (0, 0) lands at (1, 0) and (2, 1) lands at (0, 2).
            if (rot == Rotation90) { dx = h - 1 - y; dy = x; }
            if (rot == Rotation180) { dx = w - 1 - x; dy = h - 1 - y; }
            if (rot == Rotation270) { dx = y; dy = w - 1 - x; }
            // Moves whole bytes, so the reference holds only for formats whose pixels fill at
            // least one byte each.
            std::memcpy(&out[dy * ds + dx * p], &src[y * ss + x * p], p);
        }
    return out;
}

// Compares the pixel bytes of h rows and skips the padding, which the rotaters may fill
// differently. For a 29-pixel RGB row padded to 88 bytes, 87 are compared. The size check comes
// first because the row iterators would otherwise run past a short buffer.
bool SameRowBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const ImageFormat& fmt,
                  uint32_t w, uint32_t h)
{
    const size_t stride = fmt.rowStride(w), rb = fmt.rowBytes(w);
    if (a.size() < stride * h || b.size() < stride * h)
        return false;
    for (uint32_t r = 0; r < h; ++r)
        if (!std::equal(a.begin() + r * stride, a.begin() + r * stride + rb, b.begin() + r * stride))
            return false;
    return true;
}

// Feeds the source from the top, at most `band` rows per call, and advances by the number the
// rotater says it took, since a call may take fewer than offered.
std::vector<uint8_t> StreamRotate(const std::vector<uint8_t>& src, const ImageFormat& fmt, uint32_t w,
                                  uint32_t h, Rotation rot, uint32_t band)
{
    SharedPtr<VectorStream> stream(new VectorStream);
    StreamingRotater r(fmt, w, h, rot, stream);
    const size_t ss = fmt.rowStride(w);
    uint32_t done = 0;
    while (done < h) {
        uint32_t taken = 0;
        EXPECT_TRUE(r.rotateScanlines(src.data() + done * ss, std::min(band, h - done), taken));
        EXPECT_GT(taken, 0u);
        done += taken;
    }
    // Once all rows are in, a further call must succeed and take none. The starting value 9 shows
    // that the rotater really sets the count to 0.
    uint32_t taken = 9;
    EXPECT_TRUE(r.rotateScanlines(src.data(), 1, taken));
    EXPECT_EQ(taken, 0u);
    return stream->bytes;
}

// Builds the destination band by band, feeding each band's source window in chunks.
// Bands of the in-memory rotater, their window rows given chunk by chunk in order, or (placed)
// by position, last chunk first.
std::vector<uint8_t> MemoryRotate(const std::vector<uint8_t>& src, const ImageFormat& fmt, uint32_t w,
                                  uint32_t h, Rotation rot, uint32_t band, uint32_t chunk, bool placed = false)
{
    InMemoryRotater r(fmt, w, h, rot);
    const uint32_t dh = r.getDestHeight();
    const size_t ds = fmt.rowStride(r.getDestWidth()), ss = fmt.rowStride(w), p = fmt.bytesPerPixel();
    std::vector<uint8_t> out(ds * dh, 0);
    uint32_t rows = 0;
    while (rows < dh) {
        uint32_t fr = 0, rc = 0, fc = 0, cc = 0;
        // The window must be asked for anew before each band, because it depends on how many
        // destination rows are already finished. It comes back as first row, row count, first
        // column and column count.
        r.getSourceInputs(band, fr, rc, fc, cc);
        EXPECT_TRUE(r.startRotateScanlines(out.data() + rows * ds, band));
        // The window is a compact image of its own: its stride comes from its column count, not
        // from the source width, and its first pixel is source column fc.
        const size_t ws = fmt.rowStride(cc);
        std::vector<uint8_t> window(ws * rc, 0);
        for (uint32_t i = 0; i < rc; ++i)
            std::memcpy(&window[i * ws], &src[(fr + i) * ss + fc * p], cc * p);
        if (placed) {
            // Rounds the row count up to a whole number of chunks and walks down, so the short
            // chunk comes first. With rc = 23 and chunk = 5, i starts at 25; the calls cover 3
            // rows at 20, then 5 rows each at 15, 10, 5 and 0.
            for (uint32_t i = (rc + chunk - 1) / chunk * chunk; i > 0;) {
                i -= chunk;
                EXPECT_TRUE(r.rotateScanlinesAt(&window[i * ws], i, std::min(chunk, rc - i)));
            }
            // Row rc is one past the window, so placing there must be refused without spoiling the
            // band. placedScanlines then declares the placed rows complete before the band is
            // finished.
            EXPECT_FALSE(r.rotateScanlinesAt(window.data(), rc, 1));
            EXPECT_TRUE(r.placedScanlines());
        } else {
            for (uint32_t i = 0; i < rc; i += chunk)
                EXPECT_TRUE(r.rotateScanlines(&window[i * ws], std::min(chunk, rc - i)));
        }
        uint32_t got = 0;
        EXPECT_TRUE(r.finishRotateScanlines(got));
        // The last band may be shorter than asked for: with 23 destination rows and a band of 7,
        // the fourth band yields 2.
        EXPECT_EQ(got, std::min(band, dh - rows));
        rows += got;
    }
    return out;
}

const Rotation kRotations[] = {Rotation0, Rotation90, Rotation180, Rotation270};

// A VectorStream that can be read back and counts its calls.
class ReadableVectorStream : public VectorStream {
public:
    int reads = 0;

protected:
    bool doRead(void* buffer, uint32_t length, uint32_t& got) override
    {
        ++reads;
        // A read near the end comes back short, and one at or past the end gives 0 bytes. Both
        // still return true, so callers learn about the end from `got`, not from the result.
        got = pos >= bytes.size() ? 0 : uint32_t(std::min<uint64_t>(length, bytes.size() - pos));
        std::memcpy(buffer, bytes.data() + pos, got);
        pos += got;
        return true;
    }
};

// How a scratch rotater places its blocks: through a placing buffer of `placing` bytes (0: a
// whole block), on the placing thread or not.
struct Placing { size_t bytes; bool background; };
// A size of 1 is smaller than any stored row, which forces pieces of one row; 40 and 100 can hold
// several short rows. The mix covers whole blocks and pieces, with and without the thread.
const Placing kPlacings[] = {{0, false}, {0, true}, {1, false}, {1, true}, {40, true}, {100, false}};

// Source rows into a scratch rotater in chunks of `chunk`, destination rows read back in
// requests of `request`.
std::vector<uint8_t> ScratchRotate(const std::vector<uint8_t>& src, const ImageFormat& fmt, uint32_t w,
                                   uint32_t h, Rotation rot, uint32_t blockRows, uint32_t stripRows,
                                   uint32_t chunk, uint32_t request, SharedPtr<ReadableVectorStream> stream,
                                   Placing placing = {0, false})
{
    ScratchRotater r(fmt, w, h, rot, stream, blockRows, stripRows, placing.bytes);
    // Background placing is chosen before the first row is written, and finishWriting must succeed
    // before rows are read back.
    if (placing.background)
        r.placeInBackground();
    const size_t ss = fmt.rowStride(w);  // (padding of the output rows starts as 0xAB)
    for (uint32_t done = 0; done < h; done += std::min(chunk, h - done))
        EXPECT_TRUE(r.writeScanlines(src.data() + done * ss, std::min(chunk, h - done)));
    EXPECT_TRUE(r.finishWriting());
    const size_t ds = fmt.rowStride(r.getDestWidth());
    // The fill value lets callers check that reading leaves the padding of the output rows
    // untouched.
    std::vector<uint8_t> out(ds * r.getDestHeight(), 0xAB);
    uint32_t rows = 0;
    while (rows < r.getDestHeight()) {
        uint32_t got = 0;
        EXPECT_TRUE(r.readScanlines(out.data() + rows * ds, request, got));
        EXPECT_EQ(got, std::min(request, r.getDestHeight() - rows));
        // A failed or empty read would leave `rows` unchanged and repeat this loop forever, so it
        // stops after the expectation has recorded the failure.
        if (got == 0)
            break;
        rows += got;
    }
    uint32_t got = 9;
    EXPECT_TRUE(r.readScanlines(out.data(), 1, got));
    EXPECT_EQ(got, 0u);
    return out;
}

} // namespace

TEST(Rotaters, SmallGrayImage)
{
    const ImageFormat gray(ColorSpaceGray, 8);
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    struct Case { Rotation rot; std::vector<uint8_t> want; };
    // The wanted bytes are written by hand, independent of RotateReference. At 90 degrees the 3 x
    // 2 source becomes three rows of two: 4 1, 5 2, 6 3.
    const Case cases[] = {
        {Rotation90, {4, 1, 5, 2, 6, 3}},
        {Rotation180, {6, 5, 4, 3, 2, 1}},
        {Rotation270, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamRotate(src, gray, 3, 2, c.rot, 1), c.want) << c.rot;
        EXPECT_EQ(MemoryRotate(src, gray, 3, 2, c.rot, 1, 1), c.want) << c.rot;
    }
}

// At 90 degrees a destination row is a source column, so a band of two rows needs source columns 0
// and 1 over the full height.
TEST(Rotaters, SourceWindowsPerBand)
{
    InMemoryRotater r(ImageFormat(ColorSpaceGray, 8), 3, 2, Rotation90);
    uint32_t fr = 9, rc = 9, fc = 9, cc = 9;
    r.getSourceInputs(2, fr, rc, fc, cc);
    EXPECT_EQ((std::vector<uint32_t>{fr, rc, fc, cc}), (std::vector<uint32_t>{0, 2, 0, 2}));
    std::vector<uint8_t> out(2 * 3);
    // Columns 0 and 1 of the source rows 1 2 3 and 4 5 6, packed without the third column.
    const uint8_t window[] = {1, 2, 4, 5};
    ASSERT_TRUE(r.startRotateScanlines(out.data(), 2));
    ASSERT_TRUE(r.rotateScanlines(window, 2));
    uint32_t got = 0;
    ASSERT_TRUE(r.finishRotateScanlines(got));
    EXPECT_EQ(got, 2u);
    // Finishing the band is what moves the window on. One destination row remains, so although two
    // are requested, the answer is a single column starting at 2.
    r.getSourceInputs(2, fr, rc, fc, cc);
    EXPECT_EQ((std::vector<uint32_t>{fr, rc, fc, cc}), (std::vector<uint32_t>{0, 2, 2, 1}));
}

TEST(Rotaters, EveryRotationMatchesWholeImageReference)
{
    struct Case { ImageFormat fmt; uint32_t w, h; };
    const Case cases[] = {
        {ImageFormat(ColorSpaceGray, 8), 37, 23},
        {ImageFormat(ColorSpaceRGB, 8, 4), 29, 41},     // padded rows on both sides
        {ImageFormat(ColorSpaceRGBA, 16, 8), 13, 9},
        {ImageFormat(ColorSpaceGrayAlpha, 8, 4), 1, 17},
        {ImageFormat(ColorSpaceRGB, 8), 70, 131},      // bands wider and taller than a transposing pass
    };
    for (const Case& c : cases)
        for (Rotation rot : kRotations) {
            const std::vector<uint8_t> src = CoordinateImage(c.fmt, c.w, c.h);
            const std::vector<uint8_t> ref = RotateReference(src, c.fmt, c.w, c.h, rot);
            uint32_t dw = c.w, dh = c.h;
            RotateDimensions(dw, dh, rot);
            // Covers single rows, a size that does not divide the image evenly, and one larger
            // than several of the images, where the band has to be cut to what is left.
            for (uint32_t band : {1u, 7u, 64u}) {
                EXPECT_TRUE(SameRowBytes(StreamRotate(src, c.fmt, c.w, c.h, rot, band), ref, c.fmt, dw, dh))
                    << "streaming " << rot << " band " << band << " w " << c.w;
                for (uint32_t chunk : {1u, 5u, 1000u})
                    for (bool placed : {false, true})
                        EXPECT_TRUE(SameRowBytes(MemoryRotate(src, c.fmt, c.w, c.h, rot, band, chunk, placed), ref,
                                                 c.fmt, dw, dh))
                            << "in memory " << rot << " band " << band << " chunk " << chunk << " w " << c.w
                            << (placed ? " placed last first" : "");
            }
            for (uint32_t block : {1u, 4u, 100u})
                for (uint32_t strip : {1u, 5u, 100u})
                    for (uint32_t chunk : {1u, 3u, 1000u}) {
                        // Chunk 3 is paired with requests of 7 rows so that reads line up neither
                        // with the written chunks nor with strips of 5; the first request already
                        // crosses a strip edge.
                        const uint32_t request = chunk == 3 ? 7 : chunk;
                        SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
                        const std::vector<uint8_t> out =
                            ScratchRotate(src, c.fmt, c.w, c.h, rot, block, strip, chunk, request, stream);
                        // Padding bytes are the caller's: left as they were.
                        const size_t ds = c.fmt.rowStride(dw), rb = c.fmt.rowBytes(dw);
                        // Applies only where rows have padding, and samples the last byte of the
                        // first destination row.
                        EXPECT_TRUE(ds == rb || out[ds - 1] == 0xAB);
                        EXPECT_TRUE(SameRowBytes(out, ref, c.fmt, dw, dh))
                            << "rotation " << rot << " w " << c.w << " block " << block << " strip " << strip
                            << " chunk " << chunk;
                    }
            // Blocks placed in pieces and on the placing thread store the same image.
            for (const Placing& placing : kPlacings)
                for (uint32_t block : {1u, 4u, 100u})
                    for (uint32_t chunk : {1u, 3u, 1000u}) {
                        SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
                        const std::vector<uint8_t> out =
                            ScratchRotate(src, c.fmt, c.w, c.h, rot, block, 5, chunk, chunk, stream, placing);
                        EXPECT_TRUE(SameRowBytes(out, ref, c.fmt, dw, dh))
                            << "rotation " << rot << " w " << c.w << " block " << block << " chunk " << chunk
                            << " placing " << placing.bytes << (placing.background ? " background" : "");
                    }
        }
}

TEST(Rotaters, StreamingAt90WritesPiecesInPlace)
{
    // Two bands of one row: the first fills column 1 of each destination row, the second column 0.
    SharedPtr<VectorStream> stream(new VectorStream);
    StreamingRotater r(ImageFormat(ColorSpaceGray, 8), 3, 2, Rotation90, stream);
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6};
    uint32_t taken = 0;
    ASSERT_TRUE(r.rotateScanlines(rows, 1, taken));
    // Source row 0 belongs in destination column 1, so its pixels go to bytes 1, 3 and 5. The
    // zeros are gaps that the second band fills.
    EXPECT_EQ(stream->bytes, (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}));
    ASSERT_TRUE(r.rotateScanlines(rows + 3, 1, taken));
    EXPECT_EQ(stream->bytes, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    // The second band's last pixel goes to byte 4, which would leave the position at 5, so
    // reaching 6 takes a further step by the rotater.
    EXPECT_EQ(stream->pos, 6u) << "each band ends at the end of the last destination row";

    // At 270 the first band writes column 0; its band still ends past the last row's padding.
    SharedPtr<VectorStream> padded(new VectorStream);
    StreamingRotater r270(ImageFormat(ColorSpaceGray, 8, 4), 3, 2, Rotation270, padded);
    const uint8_t paddedRows[] = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(r270.rotateScanlines(paddedRows, 1, taken));
    // Three destination rows of 4 bytes make 12, while the pixel this band puts in the last row is
    // at byte 8.
    EXPECT_EQ(padded->pos, 12u);
    ASSERT_TRUE(r270.rotateScanlines(paddedRows + 4, 1, taken));
    EXPECT_EQ(padded->pos, 12u);
    EXPECT_EQ(padded->bytes, (std::vector<uint8_t>{3, 6, 0, 0, 2, 5, 0, 0, 1, 4, 0, 0}));
}

// After one failed seek the rotater keeps refusing rows even though the stream works again. The
// write count of 0 shows that neither call put anything into the stream.
TEST(Rotaters, StreamingFailureLatches)
{
    SharedPtr<VectorStream> stream(new VectorStream);
    stream->failSeek = true;
    StreamingRotater r(ImageFormat(ColorSpaceGray, 8), 3, 2, Rotation90, stream);
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6};
    uint32_t taken = 0;
    EXPECT_FALSE(r.rotateScanlines(rows, 1, taken));
    stream->failSeek = false;
    EXPECT_FALSE(r.rotateScanlines(rows, 1, taken));
    EXPECT_EQ(stream->writes, 0);
}

// Several pixels share a byte at one bit each, so moving whole bytes cannot turn them. Refusal
// shows at the first call that would do work, as construction reports no result.
TEST(Rotaters, PackedPixelsAreRefusedWhenTurning)
{
    const ImageFormat bw(ColorSpaceBW, 1);
    const uint8_t rows[] = {0xA0, 0x40};
    for (Rotation rot : {Rotation90, Rotation180, Rotation270}) {
        SharedPtr<VectorStream> stream(new VectorStream);
        StreamingRotater s(bw, 3, 2, rot, stream);
        uint32_t taken = 0;
        EXPECT_FALSE(s.rotateScanlines(rows, 2, taken));
        InMemoryRotater m(bw, 3, 2, rot);
        uint8_t out[3] = {};
        EXPECT_FALSE(m.startRotateScanlines(out, 3));
    }
    // Unturned rows are copied whole.
    SharedPtr<VectorStream> stream(new VectorStream);
    // With Rotation0 bytes can pass through unchanged: each 3-pixel row occupies one byte, and the
    // stream must hold those two bytes exactly.
    StreamingRotater s(bw, 3, 2, Rotation0, stream);
    uint32_t taken = 0;
    EXPECT_TRUE(s.rotateScanlines(rows, 2, taken));
    EXPECT_EQ(stream->bytes, (std::vector<uint8_t>{0xA0, 0x40}));
}

TEST(Rotaters, InMemoryMisuseIsRefusedAndLogged)
{
    // The library logs only to its file or standard error; capture standard error.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ZephImgLib::Init("", true));
    InMemoryRotater r(ImageFormat(ColorSpaceGray, 8), 3, 2, Rotation180);
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(6);
    uint32_t got = 0;
    EXPECT_FALSE(r.rotateScanlines(rows, 1));
    EXPECT_FALSE(r.finishRotateScanlines(got));
    // Five rows are requested but the image has two, so the band is cut to two, as the later count
    // confirms.
    ASSERT_TRUE(r.startRotateScanlines(out.data(), 5));
    EXPECT_FALSE(r.startRotateScanlines(out.data(), 5));
    // Passing zero rows is accepted and does not advance the band.
    EXPECT_TRUE(r.rotateScanlines(rows, 0));
    // Three rows exceed the window of two, and the call is refused as a whole: none are consumed,
    // which is why the next finish reports 1 out of 2.
    EXPECT_FALSE(r.rotateScanlines(rows, 3));
    ASSERT_TRUE(r.rotateScanlines(rows, 1));
    EXPECT_FALSE(r.finishRotateScanlines(got));   // band stays open
    ASSERT_TRUE(r.rotateScanlines(rows + 3, 1));
    EXPECT_FALSE(r.rotateScanlines(rows, 1));
    ASSERT_TRUE(r.finishRotateScanlines(got));
    EXPECT_EQ(got, 2u);
    // The refused calls in between must not have disturbed the pixels already placed.
    EXPECT_EQ(out, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
    // Nothing is left: windows and bands are empty.
    uint32_t fr = 0, rc = 9, fc = 0, cc = 0;
    r.getSourceInputs(4, fr, rc, fc, cc);
    EXPECT_EQ(rc, 0u);
    ZephImgLib::Deinit();
    // Collected after Deinit, so messages from all the calls above are in the text. The search is
    // for exact wording, so rewording a log message in the library means changing it here too.
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* want : {"[ERROR] rotateScanlines: Rotation not started, ignoring\n",
                             "[ERROR] finishRotateScanlines: Rotation not started, ignoring\n",
                             "[ERROR] startRotateScanlines: Rotation already started or not finished, ignoring\n",
                             "[ERROR] rotateScanlines: Extra source scanlines passed, ignoring\n",
                             "[ERROR] finishRotateScanlines: Rotation step finished with only 1 out of 2 source "
                             "scanlines passed\n",
                             "[ERROR] rotateScanlines: All source scanlines processed, ignoring\n"})
        EXPECT_NE(err.find(want), std::string::npos) << want;
}

// Unturned, the scratch holds the destination rows in order. Turned, it holds one band of
// destination columns per block of source rows, left to right, each band row after row over
// the whole height. Each block goes out in one run of writes (one write without a placing
// size, else pieces no larger than it or one stored row); a strip comes back in one read, or
// one read per band when turned.
TEST(Rotaters, ScratchLayoutIsBandsWrittenInOneRunEach)
{
    const ImageFormat rgb(ColorSpaceRGB, 8, 4);
    const uint32_t w = 23, h = 10, block = 4, strip = 6;  // blocks of 4, 4, 2 rows
    const std::vector<uint8_t> src = CoordinateImage(rgb, w, h);
    for (const Placing& placing :
         {Placing{0, false}, Placing{0, true}, Placing{13, false}, Placing{13, true}, Placing{40, true}})
        for (Rotation rot : kRotations) {
            const std::vector<uint8_t> ref = RotateReference(src, rgb, w, h, rot);
            uint32_t dw = w, dh = h;
            RotateDimensions(dw, dh, rot);
            const size_t ds = rgb.rowStride(dw);
            SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
            ScratchRotater r(rgb, w, h, rot, stream, block, strip, placing.bytes);
            if (placing.background)
                r.placeInBackground();
            ASSERT_TRUE(r.writeScanlines(src.data(), h));
            ASSERT_TRUE(r.finishWriting());
            const bool turned = rot == Rotation90 || rot == Rotation270;
            const uint32_t strips = (dh + strip - 1) / strip;
            // One seek per block, whatever the placing size, shows that the pieces of a block
            // follow one another without repositioning.
            EXPECT_EQ(stream->seeks, 3) << rot;
            if (placing.bytes == 0) {
                EXPECT_EQ(stream->writes, 3) << rot;
            } else {
                // Turned, a stored row is at most one block wide, 4 * 3 = 12 bytes; unturned it is
                // a full row, 23 * 3 = 69. A placing size of 13 therefore allows 13 and 69 bytes,
                // since a row is not split.
                const size_t storedRow = turned ? block * 3 : w * 3;
                EXPECT_GT(stream->writes, 3) << rot;
                EXPECT_LE(stream->largestWrite, std::max(placing.bytes, storedRow)) << rot;
            }
            // Stored pixels are packed: source rows take 72 bytes with padding, but the scratch
            // holds 69 for each.
            ASSERT_EQ(stream->bytes.size(), size_t(dw) * dh * 3) << rot;

            // Model of the layout: band edges are where the blocks' columns start.
            std::vector<uint32_t> edges;
            for (uint32_t y = 0; y < h; y += block)
                edges.push_back(rot == Rotation90 ? h - y - std::min(block, h - y) : y);
            std::sort(edges.begin(), edges.end());
            edges.push_back(dw);
            for (uint32_t y = 0; y < dh; ++y)
                for (uint32_t x = 0; x < dw; ++x) {
                    size_t at = (size_t(y) * dw + x) * 3;
                    if (turned) {
                        // The first edge greater than x ends its band, so the one before starts
                        // it. At 90 degrees, x = 7 and y = 1 fall in the band from 6 to 10, at
                        // pixel 6 * 23 + 1 * 4 + 1 = 143, byte 429.
                        const size_t t = size_t(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin()) - 1;
                        const uint32_t bw = edges[t + 1] - edges[t];
                        at = (size_t(edges[t]) * dh + size_t(y) * bw + (x - edges[t])) * 3;
                    }
                    ASSERT_TRUE(std::equal(&stream->bytes[at], &stream->bytes[at] + 3, &ref[y * ds + x * 3]))
                        << "rotation " << rot << " row " << y << " x " << x;
                }
            std::vector<uint8_t> out(ds * dh);
            uint32_t got = 0;
            stream->reads = 0;
            ASSERT_TRUE(r.readScanlines(out.data(), dh, got));
            EXPECT_EQ(got, dh);
            // Turned, 23 rows make 4 strips, each gathered from 3 bands: 12 reads. Unturned, 10
            // rows make 2 strips and 2 reads.
            EXPECT_EQ(stream->reads, int(turned ? 3 * strips : strips)) << rot;
            EXPECT_TRUE(SameRowBytes(out, ref, rgb, dw, dh)) << rot;
            // A rewound rotater gives the same rows again.
            r.rewind();
            std::vector<uint8_t> again(ds * dh);
            ASSERT_TRUE(r.readScanlines(again.data(), dh, got));
            EXPECT_TRUE(SameRowBytes(again, ref, rgb, dw, dh)) << rot;
        }
}

TEST(Rotaters, ScratchRotaterRefusesMisuseAndLatchesStreamFailures)
{
    const ImageFormat gray(ColorSpaceGray, 8);
    const std::vector<uint8_t> src = CoordinateImage(gray, 5, 4);
    SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
    ScratchRotater r(gray, 5, 4, Rotation90, stream, 2, 2);
    uint8_t out[20];
    uint32_t got = 7;
    EXPECT_FALSE(r.readScanlines(out, 1, got));  // nothing written yet
    // A refused read also clears the count, so a caller cannot mistake the old 7 for rows.
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(r.writeScanlines(src.data(), 5));  // more rows than the image has
    ASSERT_TRUE(r.writeScanlines(src.data(), 3));
    EXPECT_FALSE(r.finishWriting());  // a row is missing
    stream->failSeek = true;
    ScratchRotater failing(gray, 5, 4, Rotation270, stream, 2, 2);
    // Two rows complete a block, so it is placed during this very call and the seek failure shows
    // at once. The later calls fail although seeking works again.
    EXPECT_FALSE(failing.writeScanlines(src.data(), 2));
    stream->failSeek = false;
    EXPECT_FALSE(failing.writeScanlines(src.data() + 10, 2));
    EXPECT_FALSE(failing.finishWriting());

    // Rows filled in place: no more than the block has room for.
    ScratchRotater filled(gray, 5, 4, Rotation90, stream, 3, 2);
    uint32_t room = 0;
    uint8_t* space = filled.fillSpace(room);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(room, 3u);
    // Committing more rows than fillSpace offered is refused, since they could not all have been
    // written into the space.
    EXPECT_FALSE(filled.commitRows(4));
    // A block written on the placing thread reports its failure by the end of writing at the latest.
    stream->failSeek = true;
    ScratchRotater background(gray, 5, 4, Rotation90, stream, 2, 2);
    background.placeInBackground();
    (void)background.writeScanlines(src.data(), 4);
    EXPECT_FALSE(background.finishWriting());
    EXPECT_FALSE(background.readScanlines(out, 1, got));
    stream->failSeek = false;
}

// A piece that fails to go out fails its block: placed by the caller, at once; on the placing
// thread, at the next hand-over, or at the end of writing for the last block. Later calls fail
// too, and a rotater left midway stops its thread when destroyed.
TEST(Rotaters, ScratchRotaterReportsAFailedPieceAtTheNextHandOver)
{
    const ImageFormat gray(ColorSpaceGray, 8);
    // Turned, a block is 4 pixels wide and 5 rows high. The placing size of 5 bytes holds one
    // 4-byte row but not two, hence five writes per block.
    const uint32_t w = 5, h = 12, block = 4;  // three blocks of five one-row pieces
    const std::vector<uint8_t> src = CoordinateImage(gray, w, h);
    struct Case { int failWrite; uint32_t callerFailsAt, backgroundFailsAt; };  // block index; 3: finishing
    // Dividing the write number by 5 gives the failing block: 1 is in block 0, 7 in block 1, 14 in
    // block 2. In the background the report comes one step later, so block 2 fails only at
    // finishing.
    const Case cases[] = {{1, 0, 1}, {7, 1, 2}, {14, 2, 3}};
    for (const Case& c : cases)
        for (const bool background : {false, true}) {
            SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
            stream->failWrite = c.failWrite;
            ScratchRotater r(gray, w, h, Rotation90, stream, block, 2, w);
            if (background)
                r.placeInBackground();
            const uint32_t failsAt = background ? c.backgroundFailsAt : c.callerFailsAt;
            for (uint32_t b = 0; b < 3; ++b)
                EXPECT_EQ(r.writeScanlines(src.data() + b * block * w, block), b < failsAt)
                    << "write " << c.failWrite << " block " << b << (background ? " background" : "");
            EXPECT_FALSE(r.finishWriting());
            uint8_t out[w * h];
            uint32_t got = 9;
            EXPECT_FALSE(r.readScanlines(out, 1, got));
        }
    // Nine rows are two full blocks and one row of a third, and finishWriting is not called. The
    // test passes if destroying the rotater returns, both with a working stream and with one whose
    // third write fails.
    for (const int failWrite : {-1, 2}) {
        SharedPtr<ReadableVectorStream> stream(new ReadableVectorStream);
        stream->failWrite = failWrite;
        ScratchRotater r(gray, w, h, Rotation270, stream, block, 2, w);
        r.placeInBackground();
        (void)r.writeScanlines(src.data(), 2 * block + 1);
    }
}

