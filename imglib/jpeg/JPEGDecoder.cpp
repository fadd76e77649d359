// JPEG decoding row by row; multi-scan files go through buffered-image mode with the
// coefficients paged through the decoder's scratch stream.
#include "imglib/jpeg/JPEGDecoder.h"

#include "imglib/Log.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/jpeg/JPEGGlue.h"
#include "imglib/jpeg/JPEGParallelRows.h"
#include "imglib/jpeg/JPEGStripIndex.h"
#include "imglib/jpeg/JPEGWindowParts.h"

#include <algorithm>
#include <csetjmp>
#include <mutex>
#include <thread>
#include <vector>

#include <jerror.h>

namespace ZephImgLib {

struct JPEGDecoder::Impl {
    SharedPtr<IOStream> input;
    JPEGBackingStore store;
    JPEGMemoryLayer layer;
    jpeg_decompress_struct cinfo{};
    JPEGErrorMgr err;
    jpeg_progress_mgr progress{};
    bool created = false;
    bool multiScan = false;
    ImageFormat decodeFormat;
    std::vector<uint8_t> row;
    uint32_t firstColumn = 0;  // source column of the row's first pixel
    // Column windows of a baseline file decode a strip file cut from it.
    std::unique_ptr<JPEGStripIndex> strips;
    bool stripsTried = false;
    std::vector<uint8_t> stripFile;
    SharedPtr<IOStream> stripStream;
    bool stripOpen = false;  // the decompressor reads a strip file
    // Every row at once, on threads over strips cut through the same index (whose pass may
    // still be going on beside them); the input is read under inputLock meanwhile.
    std::unique_ptr<JPEGParallelRows> parallel;
    std::mutex inputLock;
    J_COLOR_SPACE parallelSpace = JCS_UNKNOWN;
    // Threads for the rows of column windows, kept from one window to the next.
    std::unique_ptr<JPEGWindowParts> windowParts;
};

namespace {

constexpr uint32_t kDefaultMultiScanBudget = 1000000;
// Threads a whole decode, or the rows of one window, may take.
constexpr unsigned kMaxRowThreads = 8;
// A part of a window's rows is not worth a thread with less room for its strip file.
constexpr uint64_t kMinPartFileBytes = 4096;
// Coefficients paged to a scratch stream in memory may take this much; more needs a file.
constexpr uint64_t kMemoryScratchBytes = uint64_t(32) << 20;

j_common_ptr Common(JPEGDecoder::Impl* d) { return reinterpret_cast<j_common_ptr>(&d->cinfo); }

// Stops a file whose scans never end before it costs a pass over the image per scan.
void CheckScanCount(j_common_ptr cinfo)
{
    const int scan = cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number : 0;
    if (scan > kJPEGMaxScans) {
        LogErrorLine("JPEGDecoder", "Too many scans: scan " + std::to_string(scan) + " over the limit " +
                                        std::to_string(kJPEGMaxScans) + ", giving up");
        JPEGLimitExit(cinfo, JERR_NOTIMPL, "");
    }
}

// A file whose compressed data ran out before its last row fails instead of printing the
// made-up rest; one that lacks only its end marker decodes.
Status DataEndedStatus(const JPEGDecoder::Impl* d)
{
    if (!d->err.dataShort)
        return StatusOk;
    LogErrorLine("JPEGDecoder", "JPEG data ends before the last row of the image");
    return StatusIOError;
}

// The calls into the library below run under their own jump point and hold no object with a
// destructor, so a fatal error's longjmp skips nothing. Each answers 0 or 1 (fatal error).

int CreateAndReadHeader(JPEGDecoder::Impl* d, IOStream* input)
{
    SetJPEGErrorMgr(Common(d), d->err);
    if (setjmp(d->err.jump))
        return 1;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    InstallJPEGMemoryLayer(Common(d), d->layer);
    SetJPEGNullBackingStore(Common(d));
    d->progress.progress_monitor = CheckScanCount;
    d->cinfo.progress = &d->progress;
    SetJPEGSource(&d->cinfo, input);
    jpeg_read_header(&d->cinfo, TRUE);
    return 0;
}

int StartDecompress(JPEGDecoder::Impl* d, J_COLOR_SPACE outSpace, uint64_t memoryLimit)
{
    if (setjmp(d->err.jump))
        return 1;
    d->cinfo.out_color_space = outSpace;
    if (d->multiScan) {
        d->cinfo.buffered_image = TRUE;
        SetJPEGBackingStore(Common(d), d->store, memoryLimit);
    }
    jpeg_start_decompress(&d->cinfo);
    if (d->multiScan) {
        // Absorb every scan, then output the final one.
        while (!jpeg_input_complete(&d->cinfo)) {
            CheckScanCount(Common(d));
            jpeg_start_output(&d->cinfo, d->cinfo.input_scan_number);
            jpeg_finish_output(&d->cinfo);
        }
        jpeg_start_output(&d->cinfo, d->cinfo.input_scan_number);
    }
    return 0;
}

// Decodes only the columns around [x, x + width); the library widens the window to whole
// blocks, and a margin of two blocks on each side keeps the smoothing of subsampled colour at
// the window's edges what it is in a whole-width decode.
int CropColumns(JPEGDecoder::Impl* d, uint32_t x, uint32_t width)
{
    if (setjmp(d->err.jump))
        return 1;
    constexpr uint32_t kMargin = 32;
    const uint32_t imageWidth = d->cinfo.output_width;
    JDIMENSION first = x > kMargin ? x - kMargin : 0;
    const uint64_t end = std::min<uint64_t>(uint64_t(x) + width + kMargin, imageWidth);
    JDIMENSION count = JDIMENSION(end - first);
    jpeg_crop_scanline(&d->cinfo, &first, &count);
    d->firstColumn = first;
    return 0;
}

int ReadRow(JPEGDecoder::Impl* d, JSAMPROW row)
{
    if (setjmp(d->err.jump))
        return 1;
    jpeg_read_scanlines(&d->cinfo, &row, 1);
    return 0;
}

// Up to count rows (at most kStripRows) one after the other from row on.
constexpr uint32_t kStripRows = 16;
int ReadRows(JPEGDecoder::Impl* d, uint8_t* row, size_t stride, uint32_t count, uint32_t& got)
{
    JSAMPROW rows[kStripRows];
    for (uint32_t i = 0; i < count; ++i)
        rows[i] = row + i * stride;
    got = 0;
    if (setjmp(d->err.jump))
        return 1;
    got = jpeg_read_scanlines(&d->cinfo, rows, count);
    return 0;
}

// Up to n rows of a strip file; a strip's rows are narrow, so several come at a time into the
// row buffer, and take gets each one with its index among the n.
template <typename Take> Status ReadStripRows(JPEGDecoder::Impl* d, uint32_t n, uint32_t& done, Take take)
{
    const size_t stride = size_t(d->cinfo.output_width) * d->decodeFormat.channels();
    const uint32_t fit = uint32_t(std::min<size_t>(d->row.size() / std::max<size_t>(stride, 1), kStripRows));
    while (done < n && d->cinfo.output_scanline < d->cinfo.output_height) {
        uint32_t got = 0;
        if (ReadRows(d, d->row.data(), stride, std::max<uint32_t>(std::min(n - done, fit), 1), got) != 0)
            return JPEGErrorStatus(d->err);
        if (const Status ended = DataEndedStatus(d); ended != StatusOk)
            return ended;
        for (uint32_t i = 0; i < got; ++i, ++done)
            take(d->row.data() + i * stride, done);
    }
    return StatusOk;
}

int RestartOutputPass(JPEGDecoder::Impl* d)
{
    if (setjmp(d->err.jump))
        return 1;
    jpeg_finish_output(&d->cinfo);
    jpeg_start_output(&d->cinfo, d->cinfo.input_scan_number);
    return 0;
}

void DestroyDecompressor(JPEGDecoder::Impl* d)
{
    if (!d->created)
        return;
    d->created = false;
    d->stripOpen = false;
    if (setjmp(d->err.jump))
        return;
    jpeg_destroy_decompress(&d->cinfo);
}

// The input is the decoder's again once the strip being cut ahead is done and the threads
// over strips are stopped.
void QuietInput(JPEGDecoder::Impl* d)
{
    d->parallel.reset();
    if (d->strips) {
        d->strips->waitPrefetch();
        if (!d->strips->finishScan())
            d->strips.reset();
    }
}

// Where the file's first scan data starts, for the decompressor that has just read its header
// (what its source holds is not read yet), and where the stream stands; false when the stream
// cannot tell.
bool EntropyStart(JPEGDecoder::Impl* d, uint64_t& start, uint64_t& resume)
{
    IOStream& input = *d->input;
    const uint64_t buffered = d->cinfo.src ? d->cinfo.src->bytes_in_buffer : 0;
    if (!input.isSeekable() || !input.tell(resume) || resume < buffered)
        return false;
    start = resume - buffered;
    return true;
}

// The strip index of the file whose header the decompressor has read, built the first time
// it is asked for; the stream stays where it was.
JPEGStripIndex* StripIndex(JPEGDecoder::Impl* d, uint64_t memoryLimit)
{
    uint64_t start = 0, resume = 0;
    if (d->stripsTried || !EntropyStart(d, start, resume))
        return d->strips.get();
    d->stripsTried = true;
    d->strips = JPEGStripIndex::build(*d->input, d->cinfo, start, memoryLimit);
    return d->strips.get();
}

Status ResumeOnOneThread(JPEGDecoder::Impl* d, uint32_t done);

// Starts decoding every row: on threads over strips of the columns when the file has an index
// (the index and the threads share memoryLimit, and the index's pass goes on beside them),
// else on this thread. The library starts on the file first, so that what it refuses fails
// here as it would on one thread; its whole-width buffers go once the threads run.
Status StartRows(JPEGDecoder::Impl* d, J_COLOR_SPACE space, uint64_t memoryLimit)
{
    QuietInput(d);
    IOStream& input = *d->input;
    uint64_t start = 0, resume = 0;
    const bool seekable = EntropyStart(d, start, resume);
    if (StartDecompress(d, space, 0) != 0)
        return JPEGErrorStatus(d->err);
    if (const Status ended = DataEndedStatus(d); ended != StatusOk)
        return ended;
    // An index made before (a decode from the top again) serves as it is.
    if (!d->strips) {
        if (!seekable || d->stripsTried)
            return StatusOk;
        d->stripsTried = true;
        d->strips = JPEGStripIndex::begin(input, d->inputLock, d->cinfo, start, memoryLimit);
        if (!d->strips)
            return input.seek(SeekBegin, int64_t(resume)) ? StatusOk : StatusIOError;
    }
    const uint64_t held = d->strips->heldBytes();
    const int channels = d->decodeFormat.channels();
    const uint32_t width = d->cinfo.image_width, height = d->cinfo.image_height;
    uint32_t parts = std::min(std::thread::hardware_concurrency(), kMaxRowThreads);
    while (parts >= 2 && held + parts * JPEGParallelRows::ThreadBytes(width / parts + 32, channels) > memoryLimit)
        --parts;
    d->parallelSpace = space;
    DestroyDecompressor(d);
    d->parallel = JPEGParallelRows::start(*d->strips, input, d->inputLock, space, channels, width, height, parts);
    return d->parallel ? StatusOk : ResumeOnOneThread(d, 0);
}

// After the threads over strips failed at their rows' count done: the rest of the rows come
// from the file itself on this thread, the rows before decoded again and passed, so that
// whatever the file holds comes as a decode on one thread gives it.
Status ResumeOnOneThread(JPEGDecoder::Impl* d, uint32_t done)
{
    QuietInput(d);
    d->strips.reset();
    DestroyDecompressor(d);
    if (!d->input->seek(SeekBegin, 0) || CreateAndReadHeader(d, d->input.get()) != 0 ||
        StartDecompress(d, d->parallelSpace, 0) != 0)
        return d->err.msgCode != 0 ? JPEGErrorStatus(d->err) : StatusIOError;
    d->firstColumn = 0;
    while (d->cinfo.output_scanline < done) {
        if (ReadRow(d, d->row.data()) != 0)
            return JPEGErrorStatus(d->err);
        if (const Status ended = DataEndedStatus(d); ended != StatusOk)
            return ended;
    }
    return StatusOk;
}

// Swaps the file's decompressor, whose header is read, for one over the strip file of the
// window [x, x + width). False, with the file's decompressor and stream as they were, when the
// file has no strip index or the strip cannot be made.
bool OpenStrip(JPEGDecoder::Impl* d, uint32_t x, uint32_t width, uint64_t memoryLimit)
{
    // A window of most of the width gains nothing from a strip.
    if (uint64_t(width) * 2 > d->cinfo.image_width)
        return false;
    IOStream& input = *d->input;
    QuietInput(d);
    uint64_t resume = 0;
    if (!input.isSeekable() || !input.tell(resume))
        return false;
    StripIndex(d, memoryLimit);
    uint32_t first = 0;
    const bool made = d->strips && d->strips->makeStrip(input, x, width, d->stripFile, first);
    if (!input.seek(SeekBegin, int64_t(resume)) || !made)
        return false;
    const J_COLOR_SPACE space = d->cinfo.out_color_space;
    DestroyDecompressor(d);
    d->stripStream = SharedPtr<IOStream>(new MemoryIOStream(d->stripFile.data(), d->stripFile.size(), true));
    const bool opened = CreateAndReadHeader(d, d->stripStream.get()) == 0;
    d->stripOpen = opened;
    if (!opened) {
        // Back to the file itself.
        DestroyDecompressor(d);
        d->strips.reset();
        if (!input.seek(SeekBegin, 0) || CreateAndReadHeader(d, &input) != 0)
            return false;
    }
    d->cinfo.out_color_space = space;
    d->firstColumn = opened ? first : 0;
    if (opened)
        d->strips->prefetch(input);
    return opened;
}

// What the library decodes to for an output format, and the format of its rows.
bool DecodeSpace(const ImageFormat& out, uint32_t rowAlignment, J_COLOR_SPACE& space, ImageFormat& decoded)
{
    switch (out.colorSpace) {
    case ColorSpaceGray:
    case ColorSpaceGrayAlpha:
        space = JCS_GRAYSCALE;
        decoded = ImageFormat(ColorSpaceGray, 8, rowAlignment);
        return true;
    case ColorSpaceBGR:
        if (out.bitsPerChannel == 8) {
            // The library orders the samples itself.
            space = JCS_EXT_BGR;
            decoded = ImageFormat(ColorSpaceBGR, 8, rowAlignment);
            return true;
        }
        [[fallthrough]];
    case ColorSpaceRGB:
    case ColorSpaceRGBA:
    case ColorSpaceBGRA:
        space = JCS_RGB;
        decoded = ImageFormat(ColorSpaceRGB, 8, rowAlignment);
        return true;
    default:
        return false;
    }
}

} // namespace

void AdjustColorSpace(J_COLOR_SPACE& space)
{
    if (space == JCS_YCbCr || space == JCS_CMYK || space == JCS_YCCK)
        space = JCS_RGB;
}

ImageFormat ToImageFormat(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return ImageFormat(ColorSpaceGray, 8, 1);
    case JCS_RGB: return ImageFormat(ColorSpaceRGB, 8, 1);
    default: return ImageFormat(ColorSpaceUnknown, 8, 1);
    }
}

uint32_t JPEGDensityToDPI(int unit, unsigned density)
{
    switch (unit) {
    case 1: return density;
    case 2: return uint32_t(254u * density / 100u);
    default: return 0;
    }
}

JPEGDecoder::JPEGDecoder(const SharedPtr<IOStream>& input) : m_impl(new Impl)
{
    m_impl->input = input;
}

JPEGDecoder::~JPEGDecoder()
{
    doFinish();
    m_impl->windowParts.reset();
    m_impl->strips.reset();
    m_impl->store.stream = SharedPtr<IOStream>();
    m_impl->input = SharedPtr<IOStream>();
}

uint64_t JPEGDecoder::getBackingStoreBytesWritten() const { return m_impl->store.bytesWritten; }

uint64_t JPEGDecoder::getStripIndexBytes() const
{
    // While the index's pass still goes on beside the threads, its size is already its last.
    return m_impl->strips ? m_impl->strips->heldBytes() : 0;
}

uint32_t JPEGDecoder::getRowThreads() const { return m_impl->parallel ? m_impl->parallel->threads() : 0; }

Status JPEGDecoder::initInto(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced)
{
    Impl* d = m_impl.get();
    DestroyDecompressor(d);
    QuietInput(d);
    if (!d->input)
        return StatusLibraryMisuse;
    if (CreateAndReadHeader(d, d->input.get()) != 0)
        return JPEGErrorStatus(d->err);
    J_COLOR_SPACE space = d->cinfo.out_color_space;
    AdjustColorSpace(space);
    d->cinfo.out_color_space = space;
    info = ImageInfo();
    info.format = ToImageFormat(space);
    info.width = d->cinfo.image_width;
    info.height = d->cinfo.image_height;
    info.xResolution = JPEGDensityToDPI(d->cinfo.density_unit, d->cinfo.X_density);
    info.yResolution = JPEGDensityToDPI(d->cinfo.density_unit, d->cinfo.Y_density);
    nativeFormat = info.format;
    d->multiScan = jpeg_has_multiple_scans(&d->cinfo) != FALSE;
    interlaced = d->multiScan;
    return StatusOk;
}

Status JPEGDecoder::doInit(ImageInfo& info, ImageFormat& nativeFormat, bool& interlaced, bool& wholeImage,
                           std::string& mimeType)
{
    mimeType = "image/jpeg";
    // A multi-scan file needs a scratch stream from the caller and decodes through it.
    wholeImage = false;
    return initInto(info, nativeFormat, interlaced);
}

bool JPEGDecoder::doSetDestImageFormat(const ImageFormat& format)
{
    return format.colorSpace != ColorSpaceIndexed;
}

void JPEGDecoder::doFinish()
{
    DestroyDecompressor(m_impl.get());
    QuietInput(m_impl.get());
}

Status JPEGDecoder::doGetInterleavedImage(const SharedPtr<IOStream>&) { return StatusNotSupported; }

Status JPEGDecoder::doStartReadScanlines()
{
    Impl* d = m_impl.get();
    const ImageInfo& source = getSourceImageInfo();
    const ImageFormat& out = getDestImageInfo().format;
    J_COLOR_SPACE outSpace;
    if (!DecodeSpace(out, source.format.rowAlignment, outSpace, d->decodeFormat))
        return StatusUnknownError;
    d->row.assign(size_t(d->decodeFormat.rowStride(source.width)), 0);
    setRowConverterSource(d->decodeFormat);
    uint64_t limit = 0;
    if (d->multiScan) {
        d->store.stream = getInterleavedTmpStream();
        d->store.nextOffset = 0;
        d->store.capacity = dynamic_cast<MemoryIOStream*>(d->store.stream.get()) ? kMemoryScratchBytes : 0;
        limit = getBufferMaxSize() ? getBufferMaxSize() : kDefaultMultiScanBudget;
    }
    d->firstColumn = 0;
    const uint32_t windowWidth = columnWindowWidth();
    const bool windowed = !d->multiScan && windowWidth > 0 &&
                          uint64_t(columnWindowX()) + windowWidth <= source.width && windowWidth < source.width;
    // Every row of a baseline file, all to be read at once, on several threads.
    if (!windowed && !d->multiScan && rowsOnSeveralThreads() && out.bytesPerPixel() > 0 &&
        std::thread::hardware_concurrency() >= 2 && d->input)
        return StartRows(d, outSpace, getBufferMaxSize());
    bool strip = false;
    if (windowed) {
        strip = OpenStrip(d, columnWindowX(), windowWidth, getBufferMaxSize());
        if (!strip && d->err.msgCode != 0)
            return JPEGErrorStatus(d->err);
    }
    if (StartDecompress(d, outSpace, limit) != 0)
        return JPEGErrorStatus(d->err);
    const Status ended = DataEndedStatus(d);
    if (ended != StatusOk)
        return ended;
    if (windowed && !strip) {
        if (CropColumns(d, columnWindowX(), windowWidth) != 0)
            return JPEGErrorStatus(d->err);
    }
    return StatusOk;
}

Status JPEGDecoder::doReadScanlines(uint8_t* destination, uint32_t n, uint32_t x, uint32_t width, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    if (d->parallel) {
        if (uint64_t(x) + width > getSourceImageInfo().width)
            return StatusLibraryMisuse;
        const size_t stride = size_t(destStride(width));
        if (d->parallel->read(destination, stride, getDestImageInfo().format.bytesPerPixel(), n, x, width,
                              rowConverter(), done) == StatusOk)
            return StatusOk;
        if (const Status resumed = ResumeOnOneThread(d, d->parallel->rowsDone()); resumed != StatusOk)
            return resumed;
        const uint32_t before = done;
        const Status status = doReadScanlines(destination + size_t(before) * stride, n - before, x, width, done);
        done += before;
        return status;
    }
    // Rows of a cropped decode start at its first column.
    if (x < d->firstColumn || uint64_t(x) + width > uint64_t(d->firstColumn) + d->cinfo.output_width)
        return StatusLibraryMisuse;
    const size_t offset = size_t(x - d->firstColumn) * d->decodeFormat.channels();
    const size_t outStride = size_t(destStride(width));
    if (d->stripOpen)
        return ReadStripRows(d, n, done, [&](const uint8_t* row, uint32_t index) {
            rowConverter().convert(row + offset, destination + size_t(index) * outStride, width, 1);
        });
    while (done < n && d->cinfo.output_scanline < d->cinfo.output_height) {
        if (ReadRow(d, d->row.data()) != 0)
            return JPEGErrorStatus(d->err);
        if (const Status ended = DataEndedStatus(d); ended != StatusOk)
            return ended;
        rowConverter().convert(d->row.data() + offset, destination + size_t(done) * outStride, width, 1);
        ++done;
    }
    return StatusOk;
}

Status JPEGDecoder::doPassScanlines(uint32_t n, uint32_t& done)
{
    Impl* d = m_impl.get();
    done = 0;
    if (d->parallel) {
        if (d->parallel->read(nullptr, 0, 0, n, 0, 0, rowConverter(), done) == StatusOk)
            return StatusOk;
        if (const Status resumed = ResumeOnOneThread(d, d->parallel->rowsDone()); resumed != StatusOk)
            return resumed;
        const uint32_t before = done;
        const Status status = doPassScanlines(n - before, done);
        done += before;
        return status;
    }
    if (d->stripOpen)
        return ReadStripRows(d, n, done, [](const uint8_t*, uint32_t) {});
    while (done < n && d->cinfo.output_scanline < d->cinfo.output_height) {
        if (ReadRow(d, d->row.data()) != 0)
            return JPEGErrorStatus(d->err);
        if (const Status ended = DataEndedStatus(d); ended != StatusOk)
            return ended;
        ++done;
    }
    return StatusOk;
}

Status JPEGDecoder::doReadWindowInParts(uint32_t firstRow, uint32_t rowCount, uint32_t x, uint32_t width,
                                        const RowsTaken& take)
{
    Impl* d = m_impl.get();
    const ImageInfo& source = getSourceImageInfo();
    const unsigned cores = std::min(std::thread::hardware_concurrency(), kMaxRowThreads);
    // As for a strip: a window of most of the width gains nothing.
    if (d->multiScan || !d->input || cores < 2 || uint64_t(width) * 2 > source.width)
        return StatusNotSupported;
    JPEGWindowRows job;
    ImageFormat decoded;
    if (!DecodeSpace(getDestImageInfo().format, source.format.rowAlignment, job.space, decoded))
        return StatusNotSupported;
    const ImageFormatChanger convert(decoded, getDestImageInfo().format);
    if (!convert.hasConversion())
        return StatusNotSupported;
    QuietInput(d);
    IOStream& input = *d->input;
    if (!input.isSeekable())
        return StatusNotSupported;
    // The index is made from a decompressor that has read the file's header and nothing more.
    if (!d->stripsTried) {
        DestroyDecompressor(d);
        if (!input.seek(SeekBegin, 0) || CreateAndReadHeader(d, &input) != 0)
            return StatusNotSupported;
    }
    uint64_t resume = 0;
    if (!input.tell(resume))
        return StatusNotSupported;
    const uint64_t limit = getBufferMaxSize();
    JPEGStripIndex* index = StripIndex(d, limit);
    const bool prepared = index && index->prepareWindow(input, x, width, job.stripColumn, job.stripWidth);
    if (!input.seek(SeekBegin, int64_t(resume)))
        return StatusIOError;
    if (!prepared)
        return StatusNotSupported;
    job.index = index;
    job.channels = decoded.channels();
    job.imageHeight = source.height;
    job.x = x;
    job.width = width;
    job.firstRow = firstRow;
    job.rowCount = rowCount;
    job.convert = &convert;
    job.outStride = size_t(destStride(width));
    // Each part takes its buffers and an even share of what is left for its strip file.
    const uint64_t held = index->heldBytes();
    const uint64_t room = held < limit ? limit - held : 0;
    const uint64_t partBytes = JPEGWindowPartBytes(job);
    unsigned parts = cores;
    while (parts >= 2 && partBytes * parts + kMinPartFileBytes * parts > room)
        --parts;
    if (parts < 2)
        return StatusNotSupported;
    job.fileRoom = (room - partBytes * parts) / parts;
    if (!d->windowParts)
        d->windowParts.reset(new JPEGWindowParts(cores));
    return d->windowParts->decode(job, parts, take);
}

Status JPEGDecoder::doReset()
{
    Impl* d = m_impl.get();
    if (d->multiScan && d->created) {
        // The coefficients are all in: start a new output pass on the final scan.
        return RestartOutputPass(d) != 0 ? JPEGErrorStatus(d->err) : StatusOk;
    }
    DestroyDecompressor(d);
    QuietInput(d);
    if (!d->input || !d->input->isSeekable()) {
        LogTraceLine("doReset", "Cannot reset on a non-seekable stream");
        return StatusNotSupported;
    }
    if (!d->input->seek(SeekBegin, 0)) {
        LogTraceLine("doReset", "Seek failed");
        return StatusIOError;
    }
    ImageInfo info;
    ImageFormat native;
    bool interlaced = false;
    Status status = initInto(info, native, interlaced);
    if (status != StatusOk) {
        LogTraceLine("doReset", "Cannot init decoder");
        return status;
    }
    const ImageInfo& old = getSourceImageInfo();
    const bool knownSpace = info.format.colorSpace != ColorSpaceUnknown;
    if (info.format.colorSpace != old.format.colorSpace ||
        (knownSpace && info.format.bitsPerChannel != old.format.bitsPerChannel) ||
        info.format.rowAlignment != old.format.rowAlignment || info.width != old.width ||
        info.height != old.height || info.xResolution != old.xResolution || info.yResolution != old.yResolution) {
        LogTraceLine("doReset", "Old and new image info do not match, probably stream seek erros!");
        return StatusUnknownError;
    }
    status = doStartReadScanlines();
    if (status != StatusOk)
        LogTraceLine("doReset", "Cannot start decoder");
    return status;
}

} // namespace ZephImgLib
