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
    void notifyProgress(int band);

    // Bands coded apart from their writing (IQVXTypeFilter::makeBandCoder): each band's plane
    // is coded on m_pCoders while the next bands are drawn and converted, and written with its
    // progress status on this thread in band order, so that the host sees what one thread does.
    struct CodedBand {
        std::unique_ptr<unsigned char[]> plane;
        std::vector<unsigned char> coded;
        bool ok = false;
    };
    // Sets up the coders of the page when the filter codes apart and the band work has workers.
    void setUpBandCoders();
    bool codesApart() const { return m_pCoders != nullptr; }
    // Queues the converted band for coding; false when a band before it could not be handed over.
    bool queueCodedBand(int band, int hasImage);
    bool handOverCodedBand(CodedBand& coded, int band, int hasImage);
    // Hands over every band still being coded; true when each went.
    bool handOverCodedBands();
    // After a failed hand-over: a cancel that came with one is reported as the frame buffer
    // reports the cancel it finds before a band. Gives 0.
    int stopCoding();
    CodedBand* takeCodedBand();
    void releaseBandCoders();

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
    std::vector<std::unique_ptr<Compress::ICompressor>> m_bandCoders;  // one for each coder thread
    std::vector<std::unique_ptr<CodedBand>> m_codedBands;
    std::vector<CodedBand*> m_freeCodedBands;
    bool m_fCancelWithHandOver = false;
    // Declared last: its threads end before what their work uses goes.
    std::unique_ptr<BandWorkers> m_pCoders;
};

} // namespace PDLComposer::QVXComposer
} // namespace TervanePDLComposer
