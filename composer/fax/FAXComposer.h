// Composer for fax: nothing goes to the printer stream; each printed sheet becomes one
// 1-bit CCITT Group 4 TIFF file in the job's fax folder. The sheet is rendered band by band
// at the fax line width, scaled down to the fax line count of the chosen quality and encoded
// as the bands arrive.
#pragma once

#include "composer/base/IFrameBufferNotifier.h"
#include "composer/base/IPDLComposer.h"
#include "composer/layout/PrintableLayout.h"
#include "imglib/SharedPtr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZephImgLib {
class BandedMemoryIOStream;
class FAXEncoder;
class IOStream;
class ImageReader;
} // namespace ZephImgLib

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PDLComposer {

class FrameBuffer;

namespace FAXComposer {

class FAXComposer : public IPDLComposer, public IFrameBufferNotifier, public IFaxPageGeometry {
public:
    // Rows of one frame-buffer band.
    static constexpr uint32_t kBandRows = 128;
    // Source rows the banded stream keeps from each band for the scaler's look-back.
    static constexpr uint32_t kSavedRows = 10;

    FAXComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~FAXComposer() override;

    // Fax geometry by paper size id (1 Letter, 5 Legal, 8 A3, 9 A4, 12 B4) and quality
    // (1 standard, any other fine). Other papers have width 0.
    static unsigned int getFaxWidth(int paperId);
    static unsigned int getFaxRealHeight(int paperId, int quality);
    static unsigned int getDPIX() { return 203; }
    static unsigned int getDPIY(int quality) { return quality == 1 ? 98 : 196; }
    // Bands of bandRows covering height, and the 1-bit row bytes of width (32-byte units).
    static void getBandBaseInfo(uint32_t height, uint32_t width, uint32_t bandRows, uint32_t& bands,
                                uint32_t& oneBitRowBytes);

    // The rendered page: fax width, the page's aspect ratio kept; the rates from 1/300 inch.
    unsigned int getFaxWidth() const override { return m_nFaxWidth; }
    unsigned int getFaxHeight() const override { return m_nFaxHeight; }
    double getScaleRateX() const override { return m_dScaleRateX; }
    double getScaleRateY() const override { return m_dScaleRateY; }
    // Rows of the page file.
    unsigned int getFaxRealHeight() const { return m_nRealHeight; }
    // Bytes of coded rows a page's encoder may queue for its coding thread; 0 codes them on the
    // job thread. Until set, the band workers' share of the job's image memory (this composer
    // has no band workers).
    void setCodingBudget(uint64_t bytes) { m_nCodingBudget = int64_t(bytes); }
    // Paths of the page files this job has completed, in order.
    const std::vector<std::string>& getPageFiles() const { return m_vecPageFiles; }

    int prepareToPrint() override;
    int beginJob(unsigned int totalSheets) override;
    int endJob(unsigned int totalSheets) override;
    int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    // No blank sheets between copies.
    int printBlankPage() override { return 1; }
    void finishPrint() override;
    int WritePJL() override { return 1; }
    int printPage(const PageData::IDocument* sheet) override;

    int completedToMakeBandDataFB(int band, unsigned char* buffer, int width, int height, int widthBytes,
                                  int hasImage) override;
    void notifyCanceledFB() override;
    void notifyErrorFB(int code) override;

private:
    // Reader over the banded stream that scales the rendered rows to the page file's rows.
    int initFaxScallerForFAX();
    // Reads up to rows scaled rows into the scaled-row buffer; got receives how many came.
    int readScaledFaxImageData(uint32_t rows, uint32_t& got);
    // Reads rows scaled rows (fewer only at the end of the page) and hands them to the encoder.
    int transferScaledRows(uint32_t rows);
    // Releases the page's encoder, reader and library start.
    void releasePage();
    // A page that cannot be completed: released, and its file removed.
    void abortPage();

    uint32_t m_nBandedRows = 0;      // rows handed to the banded stream
    uint32_t m_nScaledRowsRead = 0;  // scaled rows read from the reader
    uint32_t m_nBandRows = kBandRows;
    uint32_t m_nDeliveredRows = 0;   // rows delivered by the frame buffer
    uint32_t m_nFaxWidth = 0;
    uint32_t m_nFaxHeight = 0;
    uint32_t m_nBandNum = 0;
    uint32_t m_nOneBitRowBytes = 0;
    std::unique_ptr<FrameBuffer> m_pFrameBuffer;
    std::unique_ptr<unsigned char[]> m_pScaledRows;
    uint32_t m_nScaledCapacity = 0;
    std::unique_ptr<ZephImgLib::FAXEncoder> m_pEncoder;
    std::unique_ptr<ZephImgLib::ImageReader> m_pReader;
    ZephImgLib::SharedPtr<ZephImgLib::BandedMemoryIOStream> m_pBandedStream;
    bool m_fLibraryStarted = false;
    int64_t m_nCodingBudget = -1;  // -1: the job's share

    uint32_t m_nRealHeight = 0;
    uint32_t m_nDPIY = 0;
    uint32_t m_nRowBytes = 0;  // 24-bit row stride of the rendered page
    double m_dScaleRateX = 0.0;
    double m_dScaleRateY = 0.0;
    std::string m_strFolder;
    std::string m_strPrefix;
    ZephImgLib::SharedPtr<ZephImgLib::IOStream> m_pPageFile;
    std::string m_strPagePath;  // the file of the page in progress, empty when none
    std::vector<std::string> m_vecPageFiles;
    bool m_fJobComplete = false;
};

} // namespace FAXComposer
} // namespace PDLComposer
} // namespace TervanePDLComposer
