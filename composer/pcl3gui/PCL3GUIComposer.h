// Composer for PCL3GUI: each page is rendered band by band into 24-bit RGB rows and sent as
// mode-10 raster rows, an empty band as a count of blank rows, behind the PJL job header.
// A page whose media has zero left and top margins is printed borderless.
#pragma once

#include "composer/base/BandWorkers.h"
#include "composer/base/IFrameBufferNotifier.h"
#include "composer/base/IPDLComposer.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/pcl3gui/PCL3GUICommandUtil.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PDLComposer {
namespace PCL3GUIComposer {

class PCL3GUIComposer : public IPDLComposer, public IFrameBufferNotifier {
public:
    // Band rows at 300 dpi; scaled by the horizontal resolution factor.
    static constexpr int kBandRows = 128;
    // Paper growth of a borderless page, in 1/300 inch.
    static constexpr int kBorderlessGrowth = 58;

    PCL3GUIComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                    const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~PCL3GUIComposer() override;

    int prepareToPrint() override;
    int beginJob(unsigned int totalSheets) override;
    int endJob(unsigned int totalSheets) override;
    int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    // A white side: the page set-up, every band as blank rows, the page end.
    int printBlankPage() override;
    void finishPrint() override;
    Common::Types::NPX_POSITION getStartPosBaseOnPDL() override;
    int printPage(const PageData::IDocument* sheet) override;

    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override;
    void notifyCanceledFB() override;
    void notifyErrorFB(int code) override;

    int isBorderless() const { return m_fBorderless; }
    int getBandRows() const { return m_nBandRows; }
    unsigned int getBandCount() const { return m_nBandCount; }
    const FrameBuffer* getFrameBuffer() const { return m_pFrameBuffer.get(); }

private:
    // Rows of a band that lie on the page (the last band is cut to the page).
    int bandRowsOnPage(int band, int height) const;
    // The band's mode-10 rows compressed in runs on the worker pool, written in order.
    int queueBand(int band, const unsigned char* buffer, int rows, int widthBytes);
    // Hands over the bands in flight; false when one failed.
    bool drainBands();
    // The progress status of a band that was sent.
    void notifyBandProgress(int band);

    PCL3GUICommandUtil m_commandUtil;
    int32_t m_nBandRows;
    std::unique_ptr<FrameBuffer> m_pFrameBuffer;
    int32_t m_fBorderless;
    uint32_t m_nBandCount;
    // Rows of a page; the last band is cut to them.
    int32_t m_nPageRows;
    std::unique_ptr<BandWorkers> m_pWorkers;
    // The last row sent while the encoder's seed row comes from it; empty: a white seed row.
    std::vector<unsigned char> m_seedRow;
};

} // namespace PCL3GUIComposer
} // namespace PDLComposer
} // namespace TervanePDLComposer
