// Band renderer of the raster composers.
#include "composer/framebuffer/FrameBuffer.h"

#include "composer/base/IFrameBufferNotifier.h"
#include "composer/source/PrintDataController.h"
#include "model/common/NativeLog.h"
#include "model/document/ImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace TervanePDLComposer::PDLComposer {

using PageData::ImageData;
using PageData::IPageData;
using PageData::PrintDataController;
using PageData::PrintLayoutInfo;

namespace {

// Largest band or row buffer the frame buffer allocates.
constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 30;
constexpr const char* kOutOfMemory = "ERROR pTempBuffer == Out of memory \n";
constexpr const char* kNotAvailable = "ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n";

uint64_t RowStride(uint64_t width, int channels)
{
    return ((8 * uint64_t(channels) * width + 31) / 32) * 4;
}

// A walk over the items of a sheet; the iterator goes when the walk ends, on any exit.
struct IteratorRelease {
    void operator()(PageData::PageIterator* items) const { PageData::DeleteIterator(items); }
};
using ItemWalk = std::unique_ptr<PageData::PageIterator, IteratorRelease>;

ItemWalk WalkItems(const PageData::Page* sheet)
{
    return ItemWalk(sheet != nullptr ? sheet->CreateIterator() : nullptr);
}

} // namespace

// The page-image source of one item, opened on the first band the item reaches and closed
// once its last drawn row is taken.
struct FrameBuffer::Slot {
    std::unique_ptr<PrintDataController> source;
    unsigned int nextRow = 0;  // first image row not yet taken from the source
};

// One drawing of a sheet: the sources of its items, the row buffer they share and the band
// being drawn.
struct FrameBuffer::Pass {
    // The next band's rows of a sheet's only image, read into the row buffer on the image's
    // producer thread while a band is handed over. Declared last, it ends the read before the
    // buffer and the sources go.
    struct Ahead {
        PrintDataController* source = nullptr;
        unsigned int firstImageRow = 0;
        unsigned int rows = 0;
        ~Ahead()
        {
            unsigned int got = 0;
            if (source != nullptr)
                source->FinishExtractAhead(got);
        }
    };

    const PageData::Page* sheet = nullptr;
    std::vector<Slot> slots;
    std::unique_ptr<unsigned char[]> rows;
    size_t rowsSize = 0;
    int band = 0;
    int top = 0;     // first sheet row of the band
    int bottom = 0;  // sheet row after the band
    int hasImage = 0;
    unsigned int sharers = 1;  // sources open at the same time at most
    Ahead ahead;
};

FrameBuffer::FrameBuffer(IFrameBufferNotifier& notifier, PrintOptionAttribute::PrintOptionSet& options, int width,
                         int height, int bandHeight, const std::atomic<int>& running, const NPX_POSITION& /*start*/,
                         int rgbOrder, int /*secondFlag*/, int gray)
    : m_rNotifier(notifier), m_nWidth(width), m_nHeight(height), m_nBandHeight(bandHeight), m_nWidthBytes(0),
      m_rfContinue(running), m_nBandBufferSize(0), m_fAllocBuffer(0), m_fRGBOrder(rgbOrder), m_fGray(gray),
      m_nBandCount(0), m_rOptions(options)
{
    if (width <= 0 || height <= 0 || bandHeight <= 0)
        return;
    const uint64_t widthBytes = RowStride(uint64_t(width), gray == 1 ? 1 : 3);
    const uint64_t size = widthBytes * uint64_t(bandHeight);
    if (widthBytes > uint64_t(INT32_MAX) || size > kMaxBufferBytes)
        return;
    m_nWidthBytes = static_cast<int32_t>(widthBytes);
    m_nBandCount = static_cast<int32_t>((int64_t{height} + bandHeight - 1) / bandHeight);
    m_pBandBuffer.reset(new (std::nothrow) unsigned char[size_t(size)]);
    if (m_pBandBuffer) {
        m_nBandBufferSize = size_t(size);
        m_fAllocBuffer = 1;
    }
}

FrameBuffer::~FrameBuffer() = default;

int FrameBuffer::isEmptyBand(int, const PrintLayoutInfo& info, int bandTop, int bandBottom) const
{
    const int64_t y = int64_t{info.GetDrawArea().y} + info.GetStartPosOnArea().y;
    const int64_t h = info.GetSizeDestImage().height;
    if (h <= 0)
        return 1;
    return (y >= bandBottom || y + h - 1 < bandTop) ? 1 : 0;
}

void FrameBuffer::getImagePos(int, const PrintLayoutInfo& info, int bandTop, int bandBottom,
                              unsigned int& firstBandRow, unsigned int& rows, unsigned int& firstImageRow) const
{
    const int64_t y = int64_t{info.GetDrawArea().y} + info.GetStartPosOnArea().y;
    const int64_t h = std::max<int64_t>(0, info.GetSizeDestImage().height);
    // Rows below the sheet stay white, as do rows above it.
    const int64_t bottom = std::min<int64_t>(bandBottom, m_nHeight);
    const int64_t first = std::max<int64_t>(y, bandTop);
    const int64_t end = std::min<int64_t>(y + h, bottom);
    if (end <= first) {
        firstBandRow = rows = firstImageRow = 0;
        return;
    }
    firstBandRow = static_cast<unsigned int>(first - bandTop);
    rows = static_cast<unsigned int>(end - first);
    firstImageRow = static_cast<unsigned int>(first - y);
}

unsigned int FrameBuffer::getImagesPerBand(const PageData::Page* sheet) const
{
    // +1 at the first band an image reaches, -1 at the band after its last.
    std::vector<std::pair<int64_t, int>> edges;
    for (ItemWalk items = WalkItems(sheet); items && items->HasNext();) {
        const IPageData* item = items->Next();
        if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        const PrintLayoutInfo* info = static_cast<const ImageData*>(item)->GetPrintLayoutInfo();
        if (info == nullptr || m_nBandHeight <= 0)
            continue;
        const int64_t y = int64_t{info->GetDrawArea().y} + info->GetStartPosOnArea().y;
        const int64_t first = std::max<int64_t>(y, 0);
        const int64_t end = std::min<int64_t>(y + info->GetSizeDestImage().height, m_nHeight);
        if (end <= first)
            continue;
        edges.emplace_back(first / m_nBandHeight, 1);
        edges.emplace_back((end - 1) / m_nBandHeight + 1, -1);
    }
    std::sort(edges.begin(), edges.end());
    int open = 0, most = 1;
    for (const auto& edge : edges) {
        open += edge.second;
        most = std::max(most, open);
    }
    return static_cast<unsigned int>(most);
}

void FrameBuffer::copyRows(const PrintLayoutInfo& info, const unsigned char* rows, unsigned int count,
                           unsigned int firstBandRow) const
{
    const int channels = m_fGray == 1 ? 1 : 3;
    const int64_t width = std::max<int64_t>(0, info.GetSizeDestImage().width);
    const uint64_t sourceStride = RowStride(uint64_t(width), channels);
    const int64_t x = int64_t{info.GetDrawArea().x} + info.GetStartPosOnArea().x;
    // Columns left of the sheet or right of it are read and dropped.
    const int64_t skip = x < 0 ? -x : 0;
    const int64_t destX = std::max<int64_t>(x, 0);
    const int64_t pixels = std::min<int64_t>(width - skip, int64_t{m_nWidth} - destX);
    if (pixels <= 0)
        return;
    const size_t bytes = size_t(pixels) * channels;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char* target =
            m_pBandBuffer.get() + size_t(firstBandRow + i) * size_t(m_nWidthBytes) + size_t(destX) * channels;
        std::memcpy(target, rows + size_t(i) * sourceStride + size_t(skip) * channels, bytes);
    }
}

void FrameBuffer::startAhead(Pass& pass, int band) const
{
    // Only the read that the band's drawing would make first, and only when it reads on.
    ItemWalk items = WalkItems(pass.sheet);
    const IPageData* item = items && items->HasNext() ? items->Next() : nullptr;
    Slot& slot = pass.slots[0];
    if (item == nullptr || item->GetPageDataType() != IPageData::PAGEDATA_IMAGE || !slot.source)
        return;
    const auto& image = static_cast<const ImageData&>(*item);
    const PrintLayoutInfo* info = image.GetPrintLayoutInfo();
    const int bandTop = band * m_nBandHeight;
    const int bandBottom = static_cast<int>(std::min<int64_t>(int64_t{bandTop} + m_nBandHeight, INT32_MAX));
    if (info == nullptr || isEmptyBand(band, *info, bandTop, bandBottom))
        return;
    unsigned int firstBandRow = 0, count = 0, first = 0;
    getImagePos(band, *info, bandTop, bandBottom, firstBandRow, count, first);
    if (count == 0 || slot.nextRow != first ||
        !slot.source->StartScaledAhead(image, count, pass.rows.get(), pass.rowsSize))
        return;
    pass.ahead.source = slot.source.get();
    pass.ahead.firstImageRow = first;
    pass.ahead.rows = count;
}

int FrameBuffer::draw(const PageData::Page* sheet)
{
    if (!m_fAllocBuffer) {
        failPage(1, "ERROR m_fAllocBuffer == NPX_TRUE => Out of memory \n");
        return 0;
    }
    Pass pass;
    pass.sheet = sheet;
    pass.slots.resize(sheet != nullptr ? sheet->GetPageDataCount() : 0);
    pass.sharers = getImagesPerBand(sheet);
    if (!allocateRows(pass)) {
        failPage(1, kOutOfMemory);
        return 0;
    }
    for (pass.band = 0; pass.band < m_nBandCount; ++pass.band) {
        if (!drawBand(pass))
            return 0;
        if (pass.slots.size() == 1 && pass.band + 1 < m_nBandCount)
            startAhead(pass, pass.band + 1);
        if (m_rNotifier.completedToMakeBandDataFB(pass.band, m_pBandBuffer.get(), m_nWidth, m_nBandHeight,
                                                  m_nWidthBytes, pass.hasImage) == 0)
            return 0;
    }
    return 1;
}

bool FrameBuffer::allocateRows(Pass& pass) const
{
    const int channels = m_fGray == 1 ? 1 : 3;
    uint64_t rowStride = uint64_t(m_nWidthBytes);
    for (ItemWalk items = WalkItems(pass.sheet); items && items->HasNext();) {
        const IPageData* item = items->Next();
        if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        const PrintLayoutInfo* info = static_cast<const ImageData*>(item)->GetPrintLayoutInfo();
        if (info != nullptr && info->GetSizeDestImage().width > 0)
            rowStride = std::max(rowStride, RowStride(uint64_t(info->GetSizeDestImage().width), channels));
    }
    const uint64_t size = rowStride * uint64_t(m_nBandHeight);
    if (size <= kMaxBufferBytes)
        pass.rows.reset(new (std::nothrow) unsigned char[size_t(size)]);
    pass.rowsSize = size_t(size);
    return pass.rows != nullptr;
}

bool FrameBuffer::drawBand(Pass& pass)
{
    pass.top = pass.band * m_nBandHeight;
    pass.bottom = static_cast<int>(std::min<int64_t>(int64_t{pass.top} + m_nBandHeight, INT32_MAX));
    pass.hasImage = 0;
    std::memset(m_pBandBuffer.get(), 0xFF, m_nBandBufferSize);
    if (m_rfContinue.load() == 0)
        return cancelPage();
    ItemWalk items = WalkItems(pass.sheet);
    for (unsigned int k = 0; items && items->HasNext(); ++k) {
        const IPageData* item = items->Next();
        if (m_rfContinue.load() == 0)
            return cancelPage();
        if (item->GetPageDataType() == IPageData::PAGEDATA_IMAGE &&
            !drawImage(pass, k, static_cast<const ImageData&>(*item)))
            return false;
    }
    return true;
}

bool FrameBuffer::drawImage(Pass& pass, unsigned int item, const ImageData& image)
{
    const PrintLayoutInfo* info = image.GetPrintLayoutInfo();
    if (info == nullptr)
        return failPage(99, "ERROR pPrintLayoutInfo == error \n");
    if (isEmptyBand(pass.band, *info, pass.top, pass.bottom))
        return true;
    unsigned int firstBandRow = 0, rows = 0, firstImageRow = 0;
    getImagePos(pass.band, *info, pass.top, pass.bottom, firstBandRow, rows, firstImageRow);
    if (rows == 0)
        return true;
    Slot& slot = pass.slots[item];
    if (!slot.source && !openSource(pass, slot, image))
        return false;
    if (!skipRows(pass, slot, image, firstImageRow))
        return false;
    unsigned int got = 0;
    int result = 0;
    Pass::Ahead& ahead = pass.ahead;
    if (ahead.source == slot.source.get() && ahead.firstImageRow == firstImageRow && ahead.rows == rows) {
        ahead.source = nullptr;
        result = slot.source->FinishScaledAhead(rows, got);
    } else {
        result = slot.source->GetScaledBandRaw24BitData(image, firstImageRow, rows, unsigned(m_nBandHeight),
                                                        pass.rows.get(), pass.rowsSize, got);
    }
    if (result != 0)
        return failRead(result);
    slot.nextRow = firstImageRow + got;
    copyRows(*info, pass.rows.get(), std::min(got, rows), firstBandRow);
    pass.hasImage = 1;
    // The band holds the image's last drawn row: its source has nothing more to give.
    const int64_t imageBottom = int64_t{info->GetDrawArea().y} + info->GetStartPosOnArea().y +
                                info->GetSizeDestImage().height;
    if (got >= rows && std::min<int64_t>(imageBottom, m_nHeight) <= pass.bottom) {
        if (pass.ahead.source == slot.source.get()) {
            unsigned int pending = 0;
            pass.ahead.source->FinishExtractAhead(pending);
            pass.ahead.source = nullptr;
        }
        slot.source.reset();
    }
    return true;
}

bool FrameBuffer::openSource(Pass& pass, Slot& slot, const ImageData& image)
{
    slot.source.reset(new (std::nothrow) PrintDataController());
    if (!slot.source)
        return failPage(1, kOutOfMemory);
    if (slot.source->OpenData(image, &m_rOptions) != 0)
        return failPage(7, kNotAvailable);
    const int init = slot.source->InitData(image, 1, m_fRGBOrder, m_fGray, pass.sharers);
    if (init == 2)
        return failPage(1, kOutOfMemory);
    if (init == PrintDataController::RESULT_DATA_ENDED)
        return failPage(7, kNotAvailable);
    if (init == 1)
        return failPage(3, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_NOT_SUPPORTED_CONTENTS \n");
    return true;
}

bool FrameBuffer::skipRows(Pass& pass, Slot& slot, const ImageData& image, unsigned int firstImageRow)
{
    // Image rows above the sheet (a draw area that starts above it) are read and dropped.
    while (slot.nextRow < firstImageRow) {
        const unsigned int n = std::min<unsigned int>(firstImageRow - slot.nextRow, unsigned(m_nBandHeight));
        unsigned int got = 0;
        const int result = slot.source->GetScaledBandRaw24BitData(image, slot.nextRow, n, unsigned(m_nBandHeight),
                                                                  pass.rows.get(), pass.rowsSize, got);
        if (result != 0 || got == 0)
            return failRead(result);
        slot.nextRow += got;
    }
    return true;
}

bool FrameBuffer::failRead(int result) const
{
    if (result == 2)
        return failPage(1, kOutOfMemory);
    if (result == PrintDataController::RESULT_DATA_ENDED)
        return failPage(7, kNotAvailable);
    return failPage(3, "ERROR pTempBuffer == error \n");
}

bool FrameBuffer::failPage(int code, const char* line) const
{
    m_rNotifier.notifyErrorFB(code);
    LogError(line);
    return false;
}

bool FrameBuffer::cancelPage() const
{
    m_rNotifier.notifyCanceledFB();
    LogError(kCanceledLog);
    return false;
}

} // namespace TervanePDLComposer::PDLComposer
