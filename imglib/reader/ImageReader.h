// Decode pipeline: format probing, page choice, crop, scale, rotation and output format,
// delivered band by band within a fixed working budget.
#pragma once

#include "imglib/ImageDecoder.h"
#include "imglib/IOStream.h"
#include "imglib/ImageFormat.h"
#include "imglib/Noncopyable.h"
#include "imglib/SharedPtr.h"
#include "imglib/Status.h"
#include "imglib/reader/RowFeed.h"
#include "imglib/transform/InMemoryRotater.h"
#include "imglib/transform/ScratchRotater.h"
#include "imglib/transform/Scaler.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZephImgLib {

struct Window {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class ImageReader : private Noncopyable {
public:
    enum ImageTransformationPolicy {
        Disabled = 0,         // no rotation while reading rows
        TemporaryStream = 1,  // the caller's scratch stream receives the rotated or scaled image
        RereadInput = 2,      // every output band decodes the source again, rotating in memory
    };
    enum PipelineOpOrder { RotateThenScale = 0, ScaleThenRotate = 1, Automatic = 2 };

    // Working budget of the reader's own bands, in bytes.
    static constexpr uint32_t kBufferBudget = 64000;

    explicit ImageReader(const SharedPtr<ImageDecoder>& decoder);
    explicit ImageReader(const SharedPtr<IOStream>& input);
    ~ImageReader();

    Status init();

    uint16_t getPageNumber() const;
    Status setPageNumber(uint16_t page);
    uint16_t getNumberOfPages() const;
    ImageInfo getSourceImageInfo() const;

    // Policy 1 needs a stream, the others none; unknown policies are refused (2).
    Status setImageTransformationPolicy(uint32_t policy, const SharedPtr<IOStream>& stream);
    bool isInterleaved() const;
    SharedPtr<IOStream> getInterleavedTmpStream() const;
    Status setInterleavedTmpStream(const SharedPtr<IOStream>& stream);

    Status setDestImageFormat(const ImageFormat& format);
    Status setImageCrop(const Window& crop);
    // 0, 90, 180 or 270 degrees clockwise; anything else is refused (2).
    Status setRotation(uint32_t rotation);
    // Final output size, after rotation.
    Status setScale(uint32_t width, uint32_t height);
    Status resetScale();
    Status setPipelineOpOrder(uint32_t order);
    uint32_t getDecoderBufferMaxSize() const;
    Status setDecoderBufferMaxSize(uint32_t bytes);
    Status setScaler(const SharedPtr<Scaler>& scaler);
    // For an input that stays as it is while it is read (a file, a finished buffer): source
    // rows may then be decoded ahead of the scaler on a thread of their own. Off by default,
    // for an input that is still being written as it is read.
    Status setDecodeAhead(bool allowed);
    // Bytes the reader's own bands and scratch strips may use (never below kBufferBudget).
    Status setWorkingBudget(uint32_t bytes);
    uint32_t getWorkingBudget() const { return m_budget; }
    std::string getMimeType() const;
    ImageInfo getDestImageInfo() const;

    bool canReadScanlines() const;
    bool canGetWholeImage() const;
    Status startReadScanlines();
    // Reads up to n output rows at the output stride; fewer only at the end of the image.
    Status readScanlines(uint8_t* destination, uint32_t n, uint32_t& done);
    void finish();

    uint32_t getPipelineOpOrder() const { return m_opOrder; }
    // After startReadScanlines: turned rows come from column windows decoded pass by pass
    // (rereading the input, or windows the decoder decodes on several threads), not from the
    // scratch stream.
    bool turnsFromWindows() const { return m_windowReread && m_rotation != 0; }
    // Bytes the reader holds for its strips and bands.
    uint64_t heldBytes() const { return m_strip.capacity() + m_buffer.capacity() + m_buffer2.capacity(); }

private:
    Window clampedCrop() const;
    Status fail(Status status);
    Status prepareDecoder(const Window& crop);
    Status startScaleRotate(const Window& crop);
    // windowsFirst: with a scratch stream, the turned rows come from column windows decoded on
    // several threads if the first window does, the scratch stream serving otherwise.
    Status startRotateScale(const Window& crop, bool windowsFirst = false);
    Status scaleIntoScratch(const Window& crop, uint32_t targetWidth, uint32_t targetHeight);
    Status readBandScaleRotate(uint8_t* destination, uint32_t n, uint32_t& got);
    Status readBandRotateScale(uint8_t* destination, uint32_t n, uint32_t& got);
    Status readSourceRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows);
    Status readScratchRows(uint8_t* target, uint32_t k, uint32_t& rows);
    Status readRereadRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows);
    // Scales the band straight from the strip of turned rows, which is refilled as it runs out.
    Status scaleFromStrip(const Window& crop, uint8_t* destination, uint32_t n, uint32_t& got);
    // Decodes the next window into the strip behind the rows not yet taken, which move to its
    // top; the strip ends as it was at the image's end.
    Status refillStrip(const Window& crop);
    // Bytes of a turned row in the strip, and its capacity in turned rows for bytes.
    uint64_t stripStride() const;
    uint32_t stripCapacityFor(uint64_t bytes) const;
    SharedPtr<ScratchRotater> makeScratchRotater(uint32_t width, uint32_t height) const;
    Status rotateBandInMemory(ImageDecoder& decoder, uint8_t* target, uint32_t k, uint32_t columnOffset,
                              uint32_t budget, uint32_t& rows);
    // The same band from a window the decoder decodes on several threads at once.
    Status rotateBandInParts(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows);
    Status feedRotater(ImageDecoder& decoder, uint32_t firstColumn, uint32_t columns, uint32_t rows,
                       uint32_t budget);
    void freeBuffers();
    // Starts decoding the crop's rows on a thread of their own when there is a core for it; the
    // feed's ring and the source band then share the rows that firstBand alone needs.
    void startFeed(const Window& crop, uint32_t firstBand);
    // Stops the feed's thread so that this thread may call the decoder again.
    void reclaimDecoder() const;
    // The most destination rows, at most n, whose source rows number at most sourceRows (0 when
    // not even one row's do).
    uint32_t rowsWithin(uint32_t n, uint32_t sourceRows) const;
    // Destination rows, at most n, whose source rows fit in the band the feed leaves.
    uint32_t bandWithinFeedShare(uint32_t n) const;
    // The next part of a band of n rows, produced rows into the image: the parts of a band
    // read the source rows the band would, so a failure comes in the same band.
    uint32_t feedPart(uint32_t n, uint32_t produced) const;
    // A band of readScanlines in parts that fit beside the feed; fails whole, as one part would.
    Status readBandInParts(uint8_t* destination, uint32_t n, uint32_t& got);
    // Scales a band of the scratch pass into space (in parts while the feed runs).
    Status scaleBandInto(const Window& crop, uint8_t* space, uint32_t scaledStride, uint32_t want,
                         uint32_t produced, uint32_t& rowsRead, uint32_t& out);
    // The crop's next source rows, from the feed or the decoder.
    Status readCropRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows);

    uint32_t m_state = 0;
    uint32_t m_policy = Disabled;
    SharedPtr<IOStream> m_tmpStream;
    Window m_crop;
    uint32_t m_rotation = 0;
    bool m_scaling = false;
    uint32_t m_scaleWidth = 0;
    uint32_t m_scaleHeight = 0;
    uint32_t m_budget = kBufferBudget;
    bool m_decodeAhead = false;
    bool m_scratchDone = false;
    uint32_t m_opOrder = Automatic;
    SharedPtr<ImageDecoder> m_decoder;
    SharedPtr<IOStream> m_input;
    SharedPtr<Scaler> m_scaler;
    SharedPtr<InMemoryRotater> m_memRotater;
    uint32_t m_cropRowsDelivered = 0;
    uint32_t m_scaledRows = 0;        // destination rows scaled, upright
    std::vector<uint8_t> m_buffer;   // source band
    std::vector<uint8_t> m_buffer2;  // scaled rows, or source column windows
    SharedPtr<ScratchRotater> m_scratchRotater;
    std::vector<uint8_t> m_strip;    // turned rows of one decoding pass (reread input)
    uint32_t m_stripRows = 0;        // rows the strip holds
    uint32_t m_stripPos = 0;         // rows of it taken
    uint32_t m_stripCapacity = 0;    // rows it has room for
    bool m_stripScaled = false;      // the scaler reads the strip in place
    bool m_windowParts = false;      // the passes' windows come from the decoder's threads
    bool m_windowReread = false;     // turned rows come from decoding passes, not the scratch stream
    std::unique_ptr<RowFeed> m_feed;  // decodes the source rows ahead of the scaler
    uint32_t m_feedBandRows = 0;      // source rows a band may hold beside the feed's ring
};

const char* ImageTransformationPolicyToString(uint32_t policy);

} // namespace ZephImgLib
