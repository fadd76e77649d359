// Renders one sheet band by band: each band starts white, the rows of every image that
// reaches into it are drawn where its layout info says, and the band goes to the notifier.
#pragma once

#include "model/common/NPX_Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer {
namespace PageData {
class ImageData;
class Page;
class PrintLayoutInfo;
} // namespace PageData
namespace PrintOptionAttribute {
class PrintOptionSet;
}
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PDLComposer {

class IFrameBufferNotifier;

class FrameBuffer {
public:
    using NPX_POSITION = Common::Types::NPX_POSITION;

    // The log line of a cancel found before a band.
    static constexpr const char* kCanceledLog = "ERROR if( m_rfContinue == NPX_FALSE ) \n";

    // rgbOrder 1 asks the sources for RGB rows, 0 for BGR; gray 1 for 8-bit gray rows.
    FrameBuffer(IFrameBufferNotifier& notifier, PrintOptionAttribute::PrintOptionSet& options, int width,
                int height, int bandHeight, const std::atomic<int>& running, const NPX_POSITION& start,
                int rgbOrder, int secondFlag, int gray);
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // 1 when every band of the sheet was delivered; 0 on cancel, error or a refusal by the
    // notifier (the cause has been notified).
    int draw(const PageData::Page* sheet);
    int getWidthByte() const { return m_nWidthBytes; }
    int getBandCount() const { return m_nBandCount; }

    // 1 when the image's rows miss the band rows [bandTop, bandBottom).
    int isEmptyBand(int band, const PageData::PrintLayoutInfo& info, int bandTop, int bandBottom) const;
    // The band rows the image covers, clipped to the band and to the sheet: first band row,
    // row count (0 when none) and the first image row they show.
    void getImagePos(int band, const PageData::PrintLayoutInfo& info, int bandTop, int bandBottom,
                     unsigned int& firstBandRow, unsigned int& rows, unsigned int& firstImageRow) const;
    // The most images whose drawn rows reach into one band of the sheet (at least 1): the
    // sources open at the same time while it is drawn, which split the image memory.
    unsigned int getImagesPerBand(const PageData::Page* sheet) const;

private:
    struct Slot;
    struct Pass;
    // The steps of draw; false when the page stopped (the cause has been notified).
    bool allocateRows(Pass& pass) const;
    bool drawBand(Pass& pass);
    bool drawImage(Pass& pass, unsigned int item, const PageData::ImageData& image);
    bool openSource(Pass& pass, Slot& slot, const PageData::ImageData& image);
    // Reads and drops the image rows before firstImageRow that the slot's source still holds.
    bool skipRows(Pass& pass, Slot& slot, const PageData::ImageData& image, unsigned int firstImageRow);
    bool failRead(int result) const;
    bool failPage(int code, const char* line) const;
    bool cancelPage() const;
    // Starts reading the first rows that drawing the band will read, when the sheet's only
    // item is an image whose source is open and reads on.
    void startAhead(Pass& pass, int band) const;
    void copyRows(const PageData::PrintLayoutInfo& info, const unsigned char* rows, unsigned int count,
                  unsigned int firstBandRow) const;

    IFrameBufferNotifier& m_rNotifier;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nBandHeight;
    int32_t m_nWidthBytes;
    const std::atomic<int>& m_rfContinue;
    std::unique_ptr<unsigned char[]> m_pBandBuffer;
    size_t m_nBandBufferSize;
    int m_fAllocBuffer;
    int m_fRGBOrder;
    int m_fGray;
    int32_t m_nBandCount;
    PrintOptionAttribute::PrintOptionSet& m_rOptions;
};

} // namespace TervanePDLComposer::PDLComposer
