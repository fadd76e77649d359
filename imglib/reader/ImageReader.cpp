// The image reader: probes the decoder, then crops, scales, rotates and converts band by band.
#include "imglib/reader/ImageReader.h"

#include "imglib/Log.h"
#include "imglib/reader/DecoderProbe.h"
#include "imglib/transform/BilinearScaler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace ZephImgLib {

namespace {

constexpr uint32_t kStateNew = 0;
constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStateReading = 2;
constexpr uint32_t kStateFinished = 4;

bool IsRotation(uint32_t r) { return r == 0 || r == 90 || r == 180 || r == 270; }

bool IsTurned(uint32_t r) { return r == 90 || r == 270; }

uint32_t Stride(const ImageFormat& format, uint32_t width)
{
    const uint64_t stride = format.rowStride(width);
    return stride > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(stride);
}

} // namespace

const char* ImageTransformationPolicyToString(uint32_t policy)
{
    switch (policy) {
    case ImageReader::Disabled: return "Disabled";
    case ImageReader::TemporaryStream: return "Temporary stream";
    case ImageReader::RereadInput: return "Reread input";
    default: return "Undefined";
    }
}

ImageReader::ImageReader(const SharedPtr<ImageDecoder>& decoder)
    : m_decoder(decoder), m_scaler(SharedPtr<Scaler>(SharedPtr<BilinearScaler>(new BilinearScaler)))
{
}

ImageReader::ImageReader(const SharedPtr<IOStream>& input)
    : m_input(input), m_scaler(SharedPtr<Scaler>(SharedPtr<BilinearScaler>(new BilinearScaler)))
{
}

ImageReader::~ImageReader() { finish(); }

Status ImageReader::init()
{
    if (m_state != kStateNew)
        return StatusLibraryMisuse;
    Status status = StatusUnknownError;
    if (m_decoder) {
        status = m_decoder->init();
    } else if (m_input) {
        size_t count = 0;
        const DecoderProbeEntry* table = GetDecoderProbeTable(count);
        for (size_t i = 0; i < count; ++i) {
            SharedPtr<ImageDecoder> decoder = table[i].make(m_input);
            status = decoder->init();
            if (status == StatusOk) {
                m_decoder = decoder;
                break;
            }
            decoder->finish();
            if (status == StatusLibraryMisuse || status == StatusNotSupported || status == StatusIOError)
                break;
            // Unknown error or bad format: not this format; rewind for the next one.
            if (!m_input->seek(SeekBegin, 0)) {
                status = StatusIOError;
                break;
            }
        }
    } else {
        status = StatusLibraryMisuse;
    }
    if (status != StatusOk) {
        finish();
        return status;
    }
    const ImageInfo& out = m_decoder->getDestImageInfo();
    m_crop = Window{0, 0, out.width, out.height};
    m_opOrder = Automatic;
    m_state = kStateInit;
    return StatusOk;
}

uint16_t ImageReader::getPageNumber() const { return m_decoder ? m_decoder->getPageNumber() : 0; }

Status ImageReader::setPageNumber(uint16_t page)
{
    reclaimDecoder();
    return m_decoder ? m_decoder->setPageNumber(page) : StatusLibraryMisuse;
}

uint16_t ImageReader::getNumberOfPages() const
{
    reclaimDecoder();
    return m_decoder ? m_decoder->getNumberOfPages() : 0;
}

ImageInfo ImageReader::getSourceImageInfo() const
{
    return m_decoder ? m_decoder->getSourceImageInfo() : ImageInfo();
}

Status ImageReader::setImageTransformationPolicy(uint32_t policy, const SharedPtr<IOStream>& stream)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    if (policy == TemporaryStream && !stream) {
        LogErrorLine("setImageTransformationPolicy", "TmpStream transformation policy requires a stream");
        return StatusLibraryMisuse;
    }
    if (policy != TemporaryStream && stream) {
        LogErrorLine("setImageTransformationPolicy",
                     "Transformation policies other than TmpStream do not need a stream");
        return StatusLibraryMisuse;
    }
    if (policy != Disabled && policy != TemporaryStream && policy != RereadInput)
        return StatusLibraryMisuse;
    m_policy = policy;
    m_tmpStream = stream;
    return StatusOk;
}

bool ImageReader::isInterleaved() const { return m_decoder && m_decoder->isInterlaced(); }

SharedPtr<IOStream> ImageReader::getInterleavedTmpStream() const
{
    reclaimDecoder();
    return m_decoder ? m_decoder->getInterleavedTmpStream() : SharedPtr<IOStream>();
}

Status ImageReader::setInterleavedTmpStream(const SharedPtr<IOStream>& stream)
{
    reclaimDecoder();
    return m_decoder ? m_decoder->setInterleavedTmpStream(stream) : StatusLibraryMisuse;
}

Status ImageReader::setDestImageFormat(const ImageFormat& format)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    return m_decoder->setDestImageFormat(format);
}

Status ImageReader::setImageCrop(const Window& crop)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_crop = crop;
    return StatusOk;
}

Status ImageReader::setRotation(uint32_t rotation)
{
    if (m_state != kStateInit || !IsRotation(rotation))
        return StatusLibraryMisuse;
    m_rotation = rotation;
    return StatusOk;
}

Status ImageReader::setScale(uint32_t width, uint32_t height)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_scaling = true;
    m_scaleWidth = width;
    m_scaleHeight = height;
    return StatusOk;
}

Status ImageReader::resetScale()
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_scaling = false;
    m_scaleWidth = m_scaleHeight = 0;
    return StatusOk;
}

Status ImageReader::setPipelineOpOrder(uint32_t order)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_opOrder = order;
    return StatusOk;
}

uint32_t ImageReader::getDecoderBufferMaxSize() const { return m_decoder ? m_decoder->getBufferMaxSize() : 0; }

Status ImageReader::setDecoderBufferMaxSize(uint32_t bytes)
{
    reclaimDecoder();
    if (!m_decoder)
        return StatusLibraryMisuse;
    m_decoder->setBufferMaxSize(bytes);
    return StatusOk;
}

Status ImageReader::setScaler(const SharedPtr<Scaler>& scaler)
{
    if (m_state != kStateInit || !scaler)
        return StatusLibraryMisuse;
    m_scaler = scaler;
    return StatusOk;
}

Status ImageReader::setDecodeAhead(bool allowed)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_decodeAhead = allowed;
    return StatusOk;
}

Status ImageReader::setWorkingBudget(uint32_t bytes)
{
    if (m_state != kStateInit)
        return StatusLibraryMisuse;
    m_budget = std::max(bytes, kBufferBudget);
    return StatusOk;
}

std::string ImageReader::getMimeType() const
{
    return m_state == kStateInit ? m_decoder->getMimeType() : std::string();
}

Window ImageReader::clampedCrop() const
{
    Window c;
    if (!m_decoder)
        return c;
    const ImageInfo& out = m_decoder->getDestImageInfo();
    c.x = std::min(m_crop.x, out.width);
    c.y = std::min(m_crop.y, out.height);
    c.width = uint64_t(c.x) + m_crop.width < out.width ? m_crop.width : out.width - c.x;
    c.height = uint64_t(c.y) + m_crop.height < out.height ? m_crop.height : out.height - c.y;
    return c;
}

ImageInfo ImageReader::getDestImageInfo() const
{
    if (!m_decoder)
        return ImageInfo();
    const ImageInfo& out = m_decoder->getDestImageInfo();
    const Window crop = clampedCrop();
    ImageInfo info;
    info.format = out.format;
    info.width = crop.width;
    info.height = crop.height;
    info.xResolution = out.xResolution;
    info.yResolution = out.yResolution;
    if (IsTurned(m_rotation)) {
        std::swap(info.width, info.height);
        std::swap(info.xResolution, info.yResolution);
    }
    if (m_scaling) {
        info.width = m_scaleWidth;
        info.height = m_scaleHeight;
    }
    return info;
}

bool ImageReader::canReadScanlines() const
{
    if (!m_decoder || !m_decoder->canReadScanlines())
        return false;
    return !(m_policy == Disabled && m_rotation != 0);
}

bool ImageReader::canGetWholeImage() const
{
    if (!m_decoder)
        return false;
    if (m_decoder->canReadScanlines())
        return true;
    const ImageInfo& out = m_decoder->getDestImageInfo();
    const Window crop = clampedCrop();
    const bool untouched = crop.x == 0 && crop.y == 0 && crop.width == out.width && crop.height == out.height &&
                           m_rotation == 0 && !m_scaling;
    return untouched && m_decoder->canGetInterleavedImage();
}

Status ImageReader::fail(Status status)
{
    finish();
    return status;
}

void ImageReader::freeBuffers()
{
    std::vector<uint8_t>().swap(m_buffer);
    std::vector<uint8_t>().swap(m_buffer2);
}

void ImageReader::reclaimDecoder() const
{
    if (m_feed)
        m_feed->stop();
}

void ImageReader::finish()
{
    m_feed.reset();
    if (m_decoder)
        m_decoder->finish();
    freeBuffers();
    m_scratchRotater = SharedPtr<ScratchRotater>();
    std::vector<uint8_t>().swap(m_strip);
    m_state = kStateFinished;
}

Status ImageReader::prepareDecoder(const Window& crop)
{
    if (m_state < kStateInit || m_state > 3)
        return StatusLibraryMisuse;
    m_decoder->setColumnWindow(0, 0);  // every column, until a reread pass names its window
    Status status = m_decoder->startReadScanlines();
    if (status != StatusOk)
        return fail(status);
    uint32_t skipped = 0;
    status = m_decoder->passScanlines(crop.y, skipped);
    if (status != StatusOk)
        return fail(status);
    if (skipped != crop.y)
        return fail(StatusUnknownError);
    return StatusOk;
}

Status ImageReader::startReadScanlines()
{
    if (!canReadScanlines())
        return StatusLibraryMisuse;
    m_feed.reset();
    const Window crop = clampedCrop();
    if (m_opOrder == Automatic) {
        const uint64_t scaled = uint64_t(m_scaleWidth) * m_scaleHeight;
        const uint64_t cropped = uint64_t(crop.width) * crop.height;
        m_opOrder = m_policy == TemporaryStream && scaled < cropped ? ScaleThenRotate : RotateThenScale;
    }
    // Turned rows scaled after the turn come from column windows first, where the decoder
    // decodes them on several threads: the first band then needs one window, where the scratch
    // image would need every row. Otherwise a turned image goes whole into the scratch stream
    // before its first band.
    m_windowReread = m_policy == RereadInput;
    if (IsTurned(m_rotation) && m_policy == TemporaryStream && m_opOrder == RotateThenScale && !m_scratchDone &&
        m_decoder->getDestImageInfo().format.bytesPerPixel() > 0)
        return m_state < kStateInit || m_state > 3 ? StatusLibraryMisuse : startRotateScale(crop, true);
    m_decoder->setRowsOnSeveralThreads(m_rotation != 0 && m_policy == TemporaryStream && !m_scratchDone);
    Status status = prepareDecoder(crop);
    if (status != StatusOk)
        return status;

    // Rotaters move whole pixels; packed rows can only pass unturned.
    if (m_rotation != 0 && m_decoder->getDestImageInfo().format.bytesPerPixel() == 0)
        return fail(StatusNotSupported);
    switch (m_opOrder) {
    case ScaleThenRotate:
        // Unturned rows scale the same streaming straight from the decoder. Without a scale
        // size they still pass the scaler at their own size, as the scratch pass passed them.
        if (m_rotation == 0 && m_policy == TemporaryStream) {
            if (!m_scaling) {
                m_scaling = true;
                m_scaleWidth = crop.width;
                m_scaleHeight = crop.height;
            }
            return startRotateScale(crop);
        }
        return startScaleRotate(crop);
    case RotateThenScale: return startRotateScale(crop);
    default: return fail(StatusNotSupported);
    }
}

Status ImageReader::scaleIntoScratch(const Window& crop, uint32_t targetWidth, uint32_t targetHeight)
{
    const ImageFormat& format = m_decoder->getDestImageInfo().format;
    if (format.rowStride(targetWidth) * targetHeight > MaxBufferBytes)
        return fail(StatusNotSupported);
    Status status = m_scaler->reset(format, crop.width, crop.height, targetWidth, targetHeight);
    if (status != StatusOk)
        return fail(status);

    const uint32_t scaledStride = Stride(format, targetWidth);
    // The band is bounded by the scaled rows and by the source rows it needs.
    uint32_t bandRows = GetBufferNumScanlines(m_budget, scaledStride, crop.height);
    bandRows = std::min(bandRows, std::max<uint32_t>(m_scaler->getDestScanlinesForSourceMemoryLimit(m_budget), 1));
    bandRows = std::max<uint32_t>(bandRows, 1);

    // Scaled rows go straight into the rotater's block, which is placed while the next fills.
    ScratchRotater& rotater = *m_scratchRotater;
    rotater.placeInBackground();
    uint32_t produced = 0, rowsRead = 0;
    // A scaler that needs no more source rows may still owe destination rows.
    while (produced < targetHeight) {
        uint32_t room = 0;
        uint8_t* space = rotater.fillSpace(room);
        if (space == nullptr) {
            LogErrorLine("doStartScanlinesScaleRotate", "Cannot store buffer to temp stream");
            return fail(StatusIOError);
        }
        const uint32_t want = std::min(bandRows, room);
        if (produced == 0 && rowsRead == 0)
            startFeed(crop, want);
        uint32_t out = 0;
        status = scaleBandInto(crop, space, scaledStride, want, produced, rowsRead, out);
        if (status != StatusOk)
            return fail(status);
        if (!rotater.commitRows(out)) {
            LogErrorLine("doStartScanlinesScaleRotate", "Cannot store buffer to temp stream");
            return fail(StatusIOError);
        }
        produced += out;
    }
    m_feed.reset();
    if (!m_scratchRotater->finishWriting()) {
        LogErrorLine("doStartScanlinesScaleRotate", "Cannot store buffer to temp stream");
        return fail(StatusIOError);
    }
    return StatusOk;
}

Status ImageReader::scaleBandInto(const Window& crop, uint8_t* space, uint32_t scaledStride, uint32_t want,
                                  uint32_t produced, uint32_t& rowsRead, uint32_t& out)
{
    const uint32_t cropStride = Stride(m_decoder->getDestImageInfo().format, crop.width);
    out = 0;
    for (;;) {
        const uint32_t part = m_feed ? feedPart(want - out, produced + out) : want - out;
        const uint32_t need = m_scaler->getSourceScanlinesNeeded(part);
        const uint32_t take = std::min(need, crop.height - rowsRead);
        m_buffer.resize(size_t(take) * cropStride);
        uint32_t got = 0;
        if (take > 0) {
            const Status status = readCropRows(crop, m_buffer.data(), take, got);
            if (status != StatusOk || got != take) {
                LogErrorLine("doStartScanlinesScaleRotate", "readScanlines cannot read path of requested image");
                return StatusIOError;
            }
        }
        rowsRead += got;
        uint32_t made = 0;
        // A band may take rows and produce none yet; one that does neither would never end.
        if (!m_scaler->scaleScanlines(m_buffer.data(), got, part, space + size_t(out) * scaledStride, made) ||
            (made == 0 && got == 0)) {
            LogErrorLine("doStartScanlinesScaleRotate", "scaleScanlines cannot scale path of requested image");
            return StatusIOError;
        }
        out += made;
        if (out == want || made < part)
            return StatusOk;
    }
}

SharedPtr<ScratchRotater> ImageReader::makeScratchRotater(uint32_t width, uint32_t height) const
{
    // Blocks of source rows and strips of destination rows each fill the working budget.
    const ImageFormat& format = m_decoder->getDestImageInfo().format;
    uint32_t destWidth = width, destHeight = height;
    RotateDimensions(destWidth, destHeight, Rotation(m_rotation));
    const uint64_t sourceRow = std::max<uint64_t>(format.rowBytes(width), 1);
    const uint64_t destRow = std::max<uint64_t>(format.rowBytes(destWidth), 1);
    const uint32_t blockRows = uint32_t(std::clamp<uint64_t>(m_budget / sourceRow, 1, std::max(height, 1u)));
    const uint32_t stripRows = uint32_t(std::clamp<uint64_t>(m_budget / destRow, 1, std::max(destHeight, 1u)));
    // Two blocks (one filling while the other is placed) and the placing buffer share two
    // budgets; the buffer keeps at least a sixteenth of one.
    const uint64_t blocks = 2 * uint64_t(blockRows) * format.rowStride(width);
    const uint64_t placing = std::max<uint64_t>(2 * uint64_t(m_budget) - std::min(blocks, 2 * uint64_t(m_budget)),
                                                m_budget / 16);
    return SharedPtr<ScratchRotater>(new ScratchRotater(format, width, height, Rotation(m_rotation), m_tmpStream,
                                                        blockRows, stripRows, size_t(placing)));
}

Status ImageReader::startScaleRotate(const Window& crop)
{
    if (m_policy != TemporaryStream)
        return fail(StatusLibraryMisuse);
    uint32_t targetWidth = crop.width, targetHeight = crop.height;
    if (m_scaling) {
        targetWidth = m_scaleWidth;
        targetHeight = m_scaleHeight;
        RotateDimensions(targetWidth, targetHeight, Rotation(m_rotation));
    }
    if (!m_scratchDone) {
        // The scaled image goes into the scratch stream already turned, in strips that the
        // output bands read back whole.
        m_scratchRotater = makeScratchRotater(targetWidth, targetHeight);
        const Status status = scaleIntoScratch(crop, targetWidth, targetHeight);
        if (status != StatusOk)
            return status;
    } else {
        m_scratchRotater->rewind();
    }
    m_scratchDone = true;
    m_state = kStateReading;
    freeBuffers();
    return StatusOk;
}

Status ImageReader::startRotateScale(const Window& crop, bool windowsFirst)
{
    uint32_t rotatedWidth = crop.width, rotatedHeight = crop.height;
    RotateDimensions(rotatedWidth, rotatedHeight, Rotation(m_rotation));
    if (m_scaling) {
        const Status status =
            m_scaler->reset(m_decoder->getDestImageInfo().format, rotatedWidth, rotatedHeight, m_scaleWidth,
                            m_scaleHeight);
        if (status != StatusOk)
            return fail(status);
    }
    m_cropRowsDelivered = 0;
    m_scaledRows = 0;
    if (m_rotation == 0) {
        // The first band of the whole budget, as readScanlines sizes it.
        if (m_scaling)
            startFeed(crop, std::max<uint32_t>(m_scaler->getDestScanlinesForSourceMemoryLimit(m_budget), 1));
        m_state = kStateReading;
        return StatusOk;
    }
    const ImageFormat& format = m_decoder->getDestImageInfo().format;
    if (m_policy == RereadInput || windowsFirst) {
        m_memRotater = SharedPtr<InMemoryRotater>(new InMemoryRotater(format, crop.width, crop.height,
                                                                      Rotation(m_rotation)));
        // Each decoding pass keeps as many turned rows as the budget holds; the scaler reads
        // them where they are.
        std::vector<uint8_t>().swap(m_strip);
        m_stripCapacity = stripCapacityFor(m_budget);
        m_stripRows = 0;
        m_stripPos = 0;
        m_windowParts = true;
        m_stripScaled = m_scaling;
    }
    if (windowsFirst) {
        // The first window decides: its rows on several threads, or the scratch stream.
        uint32_t made = 0;
        m_strip.resize(size_t(std::max<uint64_t>(format.rowStride(rotatedWidth) * m_stripCapacity, 1)));
        if (rotateBandInParts(crop, m_strip.data(), m_stripCapacity, made) == StatusOk && made > 0) {
            m_windowReread = true;
            m_stripRows = made;
            m_stripPos = 0;
            m_state = kStateReading;
            return StatusOk;
        }
        m_stripScaled = false;
        m_memRotater = SharedPtr<InMemoryRotater>();
        std::vector<uint8_t>().swap(m_strip);
        m_decoder->setRowsOnSeveralThreads(true);
        const Status status = prepareDecoder(crop);
        if (status != StatusOk)
            return status;
    }
    if (m_policy == TemporaryStream && !m_scratchDone) {
        if (format.rowStride(rotatedWidth) * rotatedHeight > MaxBufferBytes)
            return fail(StatusNotSupported);
        m_scratchRotater = makeScratchRotater(crop.width, crop.height);
        // Rows are decoded straight into the rotater's block, which is placed while the next
        // fills.
        ScratchRotater& rotater = *m_scratchRotater;
        rotater.placeInBackground();
        uint32_t rowsDone = 0;
        while (rowsDone < crop.height) {
            uint32_t want = 0;
            uint8_t* space = rotater.fillSpace(want);
            if (space == nullptr)
                return fail(StatusIOError);
            uint32_t got = 0;
            Status status = m_decoder->readScanlines(space, want, crop.x, crop.width, got);
            if (status != StatusOk)
                return fail(status);
            if (got != want)
                return fail(StatusUnknownError);
            if (!rotater.commitRows(got))
                return fail(StatusIOError);
            rowsDone += got;
        }
        if (!rotater.finishWriting())
            return fail(StatusIOError);
    } else if (m_policy == TemporaryStream) {
        m_scratchRotater->rewind();
    }
    if (m_policy == TemporaryStream)
        m_scratchDone = true;
    m_state = kStateReading;
    freeBuffers();
    return StatusOk;
}

Status ImageReader::readScanlines(uint8_t* destination, uint32_t n, uint32_t& done)
{
    if (m_state != kStateReading)
        return StatusLibraryMisuse;
    done = 0;
    uint32_t band = n;
    if (m_scaling) {
        const uint32_t limit = (m_rotation == 0 || !m_windowReread) ? m_budget : 2 * m_budget / 3 + 1;
        band = m_windowReread && m_stripScaled
                   ? n
                   : std::max<uint32_t>(m_scaler->getDestScanlinesForSourceMemoryLimit(limit), 1);
    }
    const uint64_t outStride = getDestImageInfo().format.rowStride(getDestImageInfo().width);
    while (done < n) {
        const uint32_t want = std::min(band, n - done);
        uint32_t got = 0;
        Status status;
        if (m_opOrder == ScaleThenRotate && m_rotation != 0)
            status = readBandScaleRotate(destination, want, got);
        else if (m_feed)
            status = readBandInParts(destination, want, got);
        else
            status = readBandRotateScale(destination, want, got);
        if (status != StatusOk)
            return fail(status);
        done += got;
        if (got < want)
            return StatusOk;
        destination += got * outStride;
    }
    return StatusOk;
}

Status ImageReader::feedRotater(ImageDecoder& decoder, uint32_t firstColumn, uint32_t columns, uint32_t rows,
                                uint32_t budget)
{
    const ImageFormat& format = m_decoder->getDestImageInfo().format;
    const uint32_t columnStride = Stride(format, columns);
    // No budget left: one row at a time.
    const uint32_t chunk = budget ? std::max<uint32_t>(GetBufferNumScanlines(budget, columnStride, rows), 1) : 1;
    m_buffer2.resize(size_t(std::min(chunk, rows)) * columnStride);
    for (uint32_t left = rows; left > 0;) {
        const uint32_t want = std::min(chunk, left);
        uint32_t got = 0;
        const Status status = decoder.readScanlines(m_buffer2.data(), want, firstColumn, columns, got);
        if (status != StatusOk)
            return status;
        if (got != want || !m_memRotater->rotateScanlines(m_buffer2.data(), got))
            return StatusUnknownError;
        left -= got;
    }
    return StatusOk;
}

Status ImageReader::rotateBandInMemory(ImageDecoder& decoder, uint8_t* target, uint32_t k, uint32_t columnOffset,
                                       uint32_t budget, uint32_t& rows)
{
    rows = 0;
    if (m_memRotater->getDestRowsDone() >= m_memRotater->getDestHeight())
        return StatusOk;
    uint32_t firstRow = 0, rowCount = 0, firstColumn = 0, columns = 0;
    m_memRotater->getSourceInputs(k, firstRow, rowCount, firstColumn, columns);
    uint32_t skipped = 0;
    Status status = decoder.passScanlines(firstRow, skipped);
    if (status != StatusOk)
        return status;
    if (skipped != firstRow || !m_memRotater->startRotateScanlines(target, k))
        return StatusUnknownError;
    status = feedRotater(decoder, firstColumn + columnOffset, columns, rowCount, budget);
    if (status != StatusOk)
        return status;
    return m_memRotater->finishRotateScanlines(rows) ? StatusOk : StatusUnknownError;
}

Status ImageReader::rotateBandInParts(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows)
{
    rows = 0;
    uint32_t firstRow = 0, rowCount = 0, firstColumn = 0, columns = 0;
    m_memRotater->getSourceInputs(k, firstRow, rowCount, firstColumn, columns);
    InMemoryRotater& rotater = *m_memRotater;
    if (!rotater.startRotateScanlines(target, k))
        return StatusUnknownError;
    std::atomic<bool> placed{true};
    const Status status = m_decoder->readWindowInParts(
        crop.y + firstRow, rowCount, crop.x + firstColumn, columns,
        [&rotater, &placed](const uint8_t* source, uint32_t first, uint32_t count) {
            if (!rotater.rotateScanlinesAt(source, first, count))
                placed.store(false, std::memory_order_relaxed);
        });
    if (status != StatusOk || !placed.load() || !rotater.placedScanlines()) {
        rotater.abandonRotateScanlines();
        return status != StatusOk ? status : StatusUnknownError;
    }
    return rotater.finishRotateScanlines(rows) ? StatusOk : StatusUnknownError;
}

Status ImageReader::readBandScaleRotate(uint8_t* destination, uint32_t n, uint32_t& got)
{
    got = 0;
    if (m_policy != TemporaryStream)
        return StatusLibraryMisuse;
    return m_scratchRotater->readScanlines(destination, n, got) ? StatusOk : StatusIOError;
}

Status ImageReader::readSourceRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows)
{
    rows = 0;
    if (k == 0)
        return StatusOk;
    if (m_rotation == 0) {
        if (m_cropRowsDelivered >= crop.height)
            return StatusOk;
        const uint32_t want = std::min(k, crop.height - m_cropRowsDelivered);
        const Status status = readCropRows(crop, target, want, rows);
        m_cropRowsDelivered += rows;
        return status;
    }
    if (!m_windowReread)
        return readScratchRows(target, k, rows);
    return readRereadRows(crop, target, k, rows);
}

Status ImageReader::readCropRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows)
{
    if (m_feed)
        return m_feed->read(target, k, rows);
    return m_decoder->readScanlines(target, k, crop.x, crop.width, rows);
}

void ImageReader::startFeed(const Window& crop, uint32_t firstBand)
{
    m_feed.reset();
    if (!m_decodeAhead || !RowFeed::IsWorthAThread())
        return;
    // The source rows of the first band on this thread alone: two thirds of them make the
    // feed's ring, the rest the band, so the reader holds no more than it would without it.
    const uint32_t whole = m_scaler->getSourceScanlinesNeeded(firstBand);
    const uint32_t ringRows = uint32_t(uint64_t(whole) * 2 / 3);
    const uint32_t band = whole - ringRows;
    // That band must still hold the source rows of a few destination rows.
    const uint64_t bandBytes = uint64_t(band) * m_decoder->getDestImageInfo().format.rowStride(crop.width);
    if (ringRows < 2 ||
        m_scaler->getDestScanlinesForSourceMemoryLimit(uint32_t(std::min<uint64_t>(bandBytes, UINT32_MAX))) < 3)
        return;
    const uint32_t ahead = m_scaler->getSourceScanlinesNeeded(m_scaler->getDestHeight());
    m_feed.reset(new RowFeed(*m_decoder, crop.x, crop.width, crop.height - m_cropRowsDelivered, ahead, ringRows));
    if (!m_feed->isRunning()) {
        m_feed.reset();
        return;
    }
    m_feedBandRows = band;
}

uint32_t ImageReader::feedPart(uint32_t n, uint32_t produced) const
{
    // The part that reaches the image's last row takes the rest of the band, which then asks
    // for the source rows that the band alone asks for.
    const uint32_t destHeight = m_scaler->getDestHeight();
    const uint32_t left = produced < destHeight ? destHeight - produced : 0;
    if (n < left)
        return bandWithinFeedShare(n);
    return left > 1 ? bandWithinFeedShare(left - 1) : n;
}

Status ImageReader::readBandInParts(uint8_t* destination, uint32_t n, uint32_t& got)
{
    got = 0;
    const uint64_t stride = getDestImageInfo().format.rowStride(getDestImageInfo().width);
    while (got < n) {
        const uint32_t part = feedPart(n - got, m_scaledRows);
        uint32_t out = 0;
        const Status status = readBandRotateScale(destination + got * stride, part, out);
        if (status != StatusOk)
            return status;
        got += out;
        m_scaledRows += out;
        if (out < part)
            break;
    }
    return StatusOk;
}

uint32_t ImageReader::rowsWithin(uint32_t n, uint32_t sourceRows) const
{
    if (m_scaler->getSourceScanlinesNeeded(n) <= sourceRows)
        return n;
    // The rows needed grow with the rows made.
    uint32_t fits = 0;
    for (uint32_t over = n; over - fits > 1;) {
        const uint32_t mid = fits + (over - fits) / 2;
        (m_scaler->getSourceScanlinesNeeded(mid) <= sourceRows ? fits : over) = mid;
    }
    return fits;
}

uint32_t ImageReader::bandWithinFeedShare(uint32_t n) const
{
    // The largest band that fits, or a single row.
    return n <= 1 ? n : std::max(rowsWithin(n, m_feedBandRows), 1u);
}

Status ImageReader::readRereadRows(const Window& crop, uint8_t* target, uint32_t k, uint32_t& rows)
{
    const uint64_t stride = stripStride();
    while (rows < k) {
        if (m_stripPos == m_stripRows) {
            const Status status = refillStrip(crop);
            if (status != StatusOk || m_stripPos == m_stripRows)
                return status;
        }
        const uint32_t take = std::min(k - rows, m_stripRows - m_stripPos);
        // Rows of an empty crop have no bytes (and the band no buffer).
        if (stride > 0)
            std::memcpy(target + size_t(rows) * stride, m_strip.data() + size_t(m_stripPos) * stride,
                        size_t(take) * stride);
        rows += take;
        m_stripPos += take;
    }
    return StatusOk;
}

Status ImageReader::refillStrip(const Window& crop)
{
    if (m_memRotater->getDestRowsDone() >= m_memRotater->getDestHeight())
        return StatusOk;
    const size_t stride = size_t(stripStride());
    // The rows not taken move to the top; the window fills the room behind them.
    const uint32_t keep = m_stripRows - m_stripPos;
    if (keep > 0 && m_stripPos > 0)
        std::memmove(m_strip.data(), m_strip.data() + size_t(m_stripPos) * stride, size_t(keep) * stride);
    m_stripPos = 0;
    m_stripRows = keep;
    if (m_strip.empty())
        m_strip.resize(std::max<size_t>(stride * m_stripCapacity, 1));
    if (keep >= m_stripCapacity)
        return StatusUnknownError;
    const uint32_t room = m_stripCapacity - keep;
    uint8_t* target = m_strip.data() + size_t(keep) * stride;
    uint32_t made = 0;
    // The window's rows on several threads where the decoder can; a pass that fails there is
    // made again on this thread, which tells what the file holds.
    if (m_windowParts) {
        const Status status = rotateBandInParts(crop, target, room, made);
        m_windowParts = status == StatusOk && made > 0;
    }
    if (!m_windowParts) {
        // The pass decodes from the top, and only the columns of its window.
        uint32_t firstRow = 0, rowCount = 0, firstColumn = 0, columns = 0;
        m_memRotater->getSourceInputs(room, firstRow, rowCount, firstColumn, columns);
        m_decoder->setColumnWindow(crop.x + firstColumn, columns);
        Status status = m_decoder->startReadScanlines();
        if (status != StatusOk)
            return status;
        uint32_t skipped = 0;
        status = m_decoder->passScanlines(crop.y, skipped);
        if (status != StatusOk)
            return status;
        if (skipped != crop.y)
            return StatusUnknownError;
        // Its column chunks get what the first buffer and the strip leave of the budget.
        const uint64_t used = std::min<uint64_t>(uint64_t(m_buffer.size()) + m_strip.size(), m_budget);
        const uint32_t budget = used < m_budget ? uint32_t(m_budget - used) : 0;
        status = rotateBandInMemory(*m_decoder, target, room, crop.x, budget, made);
        if (status != StatusOk)
            return status;
    }
    m_stripRows = keep + made;
    return StatusOk;
}

Status ImageReader::scaleFromStrip(const Window& crop, uint8_t* destination, uint32_t n, uint32_t& got)
{
    got = 0;
    const size_t stride = size_t(stripStride());
    const uint64_t outStride = getDestImageInfo().format.rowStride(getDestImageInfo().width);
    while (got < n) {
        // The most rows the strip's rest makes.
        const uint32_t left = m_stripRows - m_stripPos;
        const uint32_t m = rowsWithin(n - got, left);
        if (m == 0) {
            // The next row's source rows reach past the strip.
            if (left >= m_stripCapacity) {
                // More than the strip holds: through the band buffer from here on, in the bands
                // readScanlines makes for it.
                m_stripScaled = false;
                const uint32_t band =
                    std::max<uint32_t>(m_scaler->getDestScanlinesForSourceMemoryLimit(2 * m_budget / 3 + 1), 1);
                while (got < n) {
                    const uint32_t want = std::min(band, n - got);
                    uint32_t rest = 0;
                    const Status status = readBandRotateScale(destination + size_t(got) * outStride, want, rest);
                    got += rest;
                    if (status != StatusOk || rest < want)
                        return status;
                }
                return StatusOk;
            }
            const Status status = refillStrip(crop);
            if (status != StatusOk)
                return status;
            if (m_stripRows - m_stripPos == left)
                return StatusUnknownError;
            continue;
        }
        const uint32_t k = m_scaler->getSourceScanlinesNeeded(m);
        uint32_t made = 0;
        if (!m_scaler->scaleScanlines(m_strip.data() + size_t(m_stripPos) * stride, k, m,
                                      destination + size_t(got) * outStride, made))
            return StatusUnknownError;
        m_stripPos += k;
        got += made;
        if (made < m)
            break;
    }
    return StatusOk;
}

uint64_t ImageReader::stripStride() const
{
    return getDestImageInfo().format.rowStride(IsTurned(m_rotation) ? clampedCrop().height : clampedCrop().width);
}

uint32_t ImageReader::stripCapacityFor(uint64_t bytes) const
{
    const uint32_t turnedRows = IsTurned(m_rotation) ? clampedCrop().width : clampedCrop().height;
    return uint32_t(std::clamp<uint64_t>(bytes / std::max<uint64_t>(stripStride(), 1), 1, std::max(turnedRows, 1u)));
}

Status ImageReader::readScratchRows(uint8_t* target, uint32_t k, uint32_t& rows)
{
    rows = 0;
    const ImageInfo rotated = [this] {
        ImageInfo info = getDestImageInfo();
        const Window crop = clampedCrop();
        info.width = crop.width;
        info.height = crop.height;
        RotateDimensions(info.width, info.height, Rotation(m_rotation));
        return info;
    }();
    const uint64_t stride = rotated.format.rowStride(rotated.width);
    if (stride == 0) {
        rows = m_scaling ? k : 0;
        return StatusOk;
    }
    if (!m_scratchRotater->readScanlines(target, k, rows))
        return StatusIOError;
    // Turned rows come with zero padding, as whole rows of the scratch image came before.
    const uint64_t rowBytes = rotated.format.rowBytes(rotated.width);
    for (uint32_t r = 0; r < rows && rowBytes < stride; ++r)
        std::memset(target + r * stride + rowBytes, 0, size_t(stride - rowBytes));
    return StatusOk;
}

Status ImageReader::readBandRotateScale(uint8_t* destination, uint32_t n, uint32_t& got)
{
    got = 0;
    const Window crop = clampedCrop();
    if (m_scaling && m_windowReread && m_stripScaled)
        return scaleFromStrip(crop, destination, n, got);
    uint32_t k = n;
    uint8_t* target = destination;
    if (m_scaling) {
        uint32_t rotatedWidth = crop.width, rotatedHeight = crop.height;
        RotateDimensions(rotatedWidth, rotatedHeight, Rotation(m_rotation));
        k = m_scaler->getSourceScanlinesNeeded(n);
        m_buffer.resize(size_t(k) * Stride(m_decoder->getDestImageInfo().format, rotatedWidth));
        target = m_buffer.data();
    }
    uint32_t rows = 0;
    const Status status = readSourceRows(crop, target, k, rows);
    if (status != StatusOk)
        return status;
    if (!m_scaling) {
        got = rows;
        return StatusOk;
    }
    if (rows != k || !m_scaler->scaleScanlines(m_buffer.data(), k, n, destination, got))
        return StatusUnknownError;
    return StatusOk;
}

} // namespace ZephImgLib
