// Band renderer of the raster composers.
#include "composer/framebuffer/FrameBuffer.h"

#include "composer/base/IFrameBufferNotifier.h"
#include "composer/source/PrintDataController.h"
#include "model/document/ImageData.h"
#include "model/document/Page.h"
#include "model/document/PrintLayoutInfo.h"
#include "platform/log/AndroidLog.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace TervanePDLComposer::PDLComposer {

using PageData::ImageData;
using PageData::IPageData;
using PageData::PrintDataController;
using PageData::PrintLayoutInfo;

namespace {

constexpr const char* kTag = "PDLComposer_native";
// Largest band or row buffer the frame buffer allocates.
constexpr uint64_t kMaxBufferBytes = uint64_t(1) << 30;

void LogError(const char* text)
{
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text);
}

uint64_t RowStride(uint64_t width, int channels)
{
    return ((8 * uint64_t(channels) * width + 31) / 32) * 4;
}

} // namespace

// The page-image source of one item, opened on the first band the item reaches.
struct FrameBuffer::Slot {
    std::unique_ptr<PrintDataController> source;
    unsigned int nextRow = 0;  // first image row not yet taken from the source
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

void FrameBuffer::startAhead(const PageData::Page* sheet, Slot& slot, int band, unsigned char* rowBuffer,
                             size_t rowBufferSize, PrintDataController*& source, unsigned int& firstImageRow,
                             unsigned int& rows) const
{
    // Only the read that the band's drawing would make first, and only when it reads on.
    PageData::PageIterator* items = sheet->CreateIterator();
    const IPageData* item = items != nullptr && items->HasNext() ? items->Next() : nullptr;
    PageData::DeleteIterator(items);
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
    if (count == 0 || slot.nextRow != first || !slot.source->StartScaledAhead(image, count, rowBuffer, rowBufferSize))
        return;
    source = slot.source.get();
    firstImageRow = first;
    rows = count;
}

int FrameBuffer::draw(const PageData::Page* sheet)
{
    if (!m_fAllocBuffer) {
        m_rNotifier.notifyErrorFB(1);
        LogError("ERROR m_fAllocBuffer == NPX_TRUE => Out of memory \n");
        return 0;
    }
    const int channels = m_fGray == 1 ? 1 : 3;
    const unsigned int itemCount = sheet != nullptr ? sheet->GetPageDataCount() : 0;
    std::vector<Slot> slots(itemCount);

    // One row buffer for the band rows of any image of the sheet.
    uint64_t rowStride = uint64_t(m_nWidthBytes);
    PageData::PageIterator* items = sheet != nullptr ? sheet->CreateIterator() : nullptr;
    while (items != nullptr && items->HasNext()) {
        const IPageData* item = items->Next();
        if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
            continue;
        const PrintLayoutInfo* info = static_cast<const ImageData*>(item)->GetPrintLayoutInfo();
        if (info != nullptr && info->GetSizeDestImage().width > 0)
            rowStride = std::max(rowStride, RowStride(uint64_t(info->GetSizeDestImage().width), channels));
    }
    PageData::DeleteIterator(items);
    const uint64_t rowBufferSize = rowStride * uint64_t(m_nBandHeight);
    std::unique_ptr<unsigned char[]> rowBuffer;
    if (rowBufferSize <= kMaxBufferBytes)
        rowBuffer.reset(new (std::nothrow) unsigned char[size_t(rowBufferSize)]);
    if (!rowBuffer) {
        m_rNotifier.notifyErrorFB(1);
        LogError("ERROR pTempBuffer == Out of memory \n");
        return 0;
    }
    // The next band's rows of a sheet's only image, read into the row buffer on the image's
    // producer thread while a band is handed over; the read ends before the buffer goes.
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
    } ahead;

    for (int band = 0; band < m_nBandCount; ++band) {
        const int bandTop = band * m_nBandHeight;
        const int bandBottom = static_cast<int>(std::min<int64_t>(int64_t{bandTop} + m_nBandHeight, INT32_MAX));
        std::memset(m_pBandBuffer.get(), 0xFF, m_nBandBufferSize);
        int hasImage = 0;
        if (m_rfContinue.load() == 0) {
            m_rNotifier.notifyCanceledFB();
            LogError("ERROR if( m_rfContinue == NPX_FALSE ) \n");
            return 0;
        }
        items = sheet != nullptr ? sheet->CreateIterator() : nullptr;
        for (unsigned int k = 0; items != nullptr && items->HasNext(); ++k) {
            const IPageData* item = items->Next();
            if (m_rfContinue.load() == 0) {
                PageData::DeleteIterator(items);
                m_rNotifier.notifyCanceledFB();
                LogError("ERROR if( m_rfContinue == NPX_FALSE ) \n");
                return 0;
            }
            if (item->GetPageDataType() != IPageData::PAGEDATA_IMAGE)
                continue;
            const auto& image = static_cast<const ImageData&>(*item);
            const PrintLayoutInfo* info = image.GetPrintLayoutInfo();
            // Fails the page: every other exit below does the same with its own status.
            auto fail = [&](int code, const char* line) {
                PageData::DeleteIterator(items);
                m_rNotifier.notifyErrorFB(code);
                LogError(line);
                return 0;
            };
            if (info == nullptr)
                return fail(99, "ERROR pPrintLayoutInfo == error \n");
            if (isEmptyBand(band, *info, bandTop, bandBottom))
                continue;
            unsigned int firstBandRow = 0, rows = 0, firstImageRow = 0;
            getImagePos(band, *info, bandTop, bandBottom, firstBandRow, rows, firstImageRow);
            if (rows == 0)
                continue;
            Slot& slot = slots[k];
            if (!slot.source) {
                slot.source.reset(new (std::nothrow) PrintDataController());
                if (!slot.source)
                    return fail(1, "ERROR pTempBuffer == Out of memory \n");
                if (slot.source->OpenData(image, &m_rOptions) != 0)
                    return fail(7, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
                const int init = slot.source->InitData(image, 1, m_fRGBOrder, m_fGray);
                if (init == 2)
                    return fail(1, "ERROR pTempBuffer == Out of memory \n");
                if (init == PrintDataController::RESULT_DATA_ENDED)
                    return fail(7, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
                if (init == 1)
                    return fail(3, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_NOT_SUPPORTED_CONTENTS \n");
            }
            // Image rows above the sheet (a draw area that starts above it) are read and dropped.
            unsigned int got = 0;
            while (slot.nextRow < firstImageRow) {
                const unsigned int n = std::min<unsigned int>(firstImageRow - slot.nextRow, unsigned(m_nBandHeight));
                const int result = slot.source->GetScaledBandRaw24BitData(
                    image, slot.nextRow, n, unsigned(m_nBandHeight), rowBuffer.get(), size_t(rowBufferSize), got);
                if (result == PrintDataController::RESULT_DATA_ENDED)
                    return fail(7, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
                if (result != 0 || got == 0)
                    return result == 2 ? fail(1, "ERROR pTempBuffer == Out of memory \n")
                                       : fail(3, "ERROR pTempBuffer == error \n");
                slot.nextRow += got;
            }
            int result = 0;
            if (ahead.source == slot.source.get() && ahead.firstImageRow == firstImageRow && ahead.rows == rows) {
                ahead.source = nullptr;
                result = slot.source->FinishScaledAhead(rows, got);
            } else {
                result = slot.source->GetScaledBandRaw24BitData(
                    image, firstImageRow, rows, unsigned(m_nBandHeight), rowBuffer.get(), size_t(rowBufferSize), got);
            }
            if (result == 2)
                return fail(1, "ERROR pTempBuffer == Out of memory \n");
            if (result == PrintDataController::RESULT_DATA_ENDED)
                return fail(7, "ERROR pTempBuffer == error PRINTING_ERRORTYPE_CONTENTS_NOT_AVAILABLE \n");
            if (result != 0)
                return fail(3, "ERROR pTempBuffer == error \n");
            slot.nextRow = firstImageRow + got;
            copyRows(*info, rowBuffer.get(), std::min(got, rows), firstBandRow);
            hasImage = 1;
        }
        PageData::DeleteIterator(items);
        if (itemCount == 1 && band + 1 < m_nBandCount)
            startAhead(sheet, slots[0], band + 1, rowBuffer.get(), size_t(rowBufferSize), ahead.source,
                       ahead.firstImageRow, ahead.rows);
        if (m_rNotifier.completedToMakeBandDataFB(band, m_pBandBuffer.get(), m_nWidth, m_nBandHeight, m_nWidthBytes,
                                                  hasImage) == 0)
            return 0;
    }
    return 1;
}

} // namespace TervanePDLComposer::PDLComposer
