// Composer for QVX: each sheet is rendered in 300-dpi BGR bands, converted by the colour
// engine into halftoned planes at the printer's resolution and written by the band filter of
// the job's QVX version as ZWKT records, behind UEL and PJL.
#pragma once

#include "composer/base/BandWorkers.h"
#include "composer/base/IFrameBufferNotifier.h"
#include "composer/base/IPDLComposer.h"
#include "composer/framebuffer/FrameBuffer.h"
#include "composer/qvx/CZOLTInterface.h"
#include "composer/qvx/IQVXTypeFilter.h"
#include "composer/qvx/QVXCommandUtil.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PDLComposer::QVXComposer {

class QVXComposer : public IPDLComposer, public IFrameBufferNotifier {
public:
    // Device rows of a band.
    static constexpr unsigned int kBandRows = 128;
    // Width bytes of width alignment type 2.
    static constexpr unsigned int kAlignedWidthBytes = 620;

    QVXComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~QVXComposer() override;

    int prepareToPrint() override;
    int beginJob(unsigned int totalSheets) override;
    int endJob(unsigned int totalSheets) override;
    int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int printBlankPage() override;
    void finishPrint() override;
    Common::Types::NPX_POSITION getStartPosBaseOnPDL() override;
    int printPage(const PageData::IDocument* sheet) override;

    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override;
    void notifyCanceledFB() override;
    void notifyErrorFB(int code) override;

    // Bits per pixel of the frame-buffer rows handed to the colour engine: 8, 24 or 32.
    void setSrcColorType(int bits);

    int getColorFlag() const { return m_fColor; }
    unsigned int getDeviceWidth() const { return m_nDeviceWidth; }
    unsigned int getDeviceHeight() const { return m_nDeviceHeight; }
    unsigned int getBandCount() const { return m_nBandCount; }
    unsigned int getWidthBytes() const { return m_nWidthBytes; }
    unsigned int getPlaneSize() const { return m_nPlaneSize; }
    const FrameBuffer* getFrameBuffer() const { return m_pFrameBuffer.get(); }
    const CZOLTInterface* getColourEngine() const { return m_pZOLT.get(); }

protected:
    int createFilter();
    void deleteFilter();
    int getPrintableArea();
    void getBandBaseInfo(unsigned int deviceHeight, unsigned int deviceWidth);
    int allocBandBuffer();
    void resetBandBuffer();
    void deallocBandBuffer();
    int writeBandData(unsigned int band, int hasImage);
    // Copies the engine's planes (one after the other) row by row into the band planes, from
    // the plane row firstRow on.
    void gatherBandData(const unsigned char* engineOutput, unsigned long outputSize, unsigned int planes,
                        unsigned int rows, unsigned int rowBytes, unsigned int firstRow = 0) const;
    void initializeZOLT(unsigned int deviceHeight, int srcColorType, int colour, int blackOptimisation);
    int doZOLT(unsigned char* buffer, int width, int height, int widthBytes, int colour);
    void ReleaseZOLT();
    // Whether the Chromaticity option asks for colour; -1 without it.
    int getColorMode() const;

private:
    // Refuses a colour-table file that the engine could not use, before any output.
    int checkColourTable();
    // A failed filter step: an output error (or the cancel behind it), else the filter's status.
    void reportFilterFailure();
    // 1 or 2 bits per pixel from the Resolution option (1 without it).
    int bitsPerPixel() const;
    // Output rows and columns per frame-buffer row: 1 at 300 dpi, else 2.
    int scaleFactor() const;
    // doZOLT on the worker pool: the band in runs of rows, each converted by a worker's engine.
    int convertInRuns(unsigned char* buffer, int width, int height, int widthBytes);

    QVXCommandUtil m_commandUtil;
    int m_fColor = 1;
    unsigned int m_nDeviceWidth = 0;
    unsigned int m_nDeviceHeight = 0;
    unsigned int m_nBandCount = 0;
    unsigned int m_nWidthBytes = 0;
    std::unique_ptr<IQVXTypeFilter> m_pFilter;
    std::unique_ptr<FrameBuffer> m_pFrameBuffer;
    unsigned int m_nPlaneSize = 0;
    std::unique_ptr<std::unique_ptr<unsigned char[]>[]> m_pPlanes;
    unsigned int m_nPlanes = 0;
    int m_nSrcColorType = 24;
    std::unique_ptr<CZOLTInterface> m_pZOLT;
    // Band work on several threads: each worker converts runs of rows with its own engine, set
    // up as m_pZOLT is; m_pZOLT then only keeps the page's row counter.
    std::unique_ptr<BandWorkers> m_pWorkers;
    std::vector<std::unique_ptr<CZOLTInterface>> m_workerEngines;
};

} // namespace PDLComposer::QVXComposer
} // namespace TervanePDLComposer
