// Composer for PDF: every sheet is rendered band by band into one JPEG page of a PDF built in
// memory, or in a scratch file of the job's temporary folder when it names one; the whole file
// goes to the printer stream at the end of the job, so a job that stops early sends nothing.
#pragma once

#include "composer/base/IFrameBufferNotifier.h"
#include "composer/base/IPDLComposer.h"
#include "composer/pdf/PDFCommandUtil.h"
#include "imglib/MemoryIOStream.h"
#include "imglib/SharedPtr.h"
#include "imglib/pdf/PDFEncoder.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PDLComposer {
class FrameBuffer;
namespace PDFComposer {

class PDFComposer : public IPDLComposer, public IFrameBufferNotifier {
public:
    static constexpr unsigned int kBandRows = 64;

    PDFComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~PDFComposer() override;

    // A quantity (Collate 3) becomes passes over the sheets, as collated copies.
    void initPageCntInfo(unsigned int sheets) override;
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

protected:
    // The band's rows to the encoder; 1 when it took them.
    int writePDF(const unsigned char* rows, unsigned int count);
    bool isColor() const;
    // With a temporary folder, the encoder writes into a new scratch file there; 0 when it
    // cannot be created.
    int useScratchFile();
    // The finished file to the printer stream; 1 when every byte went.
    int sendFile();

    unsigned int m_nBandCount = 0;
    unsigned int m_nPageWidth = 0;
    unsigned int m_nPageHeight = 0;
    DataStream::IOutputStream& m_rStream;
    PDFCommandUtil m_commandUtil;
    std::unique_ptr<FrameBuffer> m_pFrameBuffer;
    unsigned int m_nBandRows = kBandRows;
    std::unique_ptr<ZephImgLib::PDFEncoder> m_pEncoder;
    ZephImgLib::SharedPtr<ZephImgLib::MemoryIOStream> m_pStream;
    ZephImgLib::MemoryIOStream* m_pRawStream = nullptr;
    // The file while it is built in the temporary folder; removed with the stream.
    ZephImgLib::SharedPtr<ZephImgLib::IOStream> m_pScratch;
    uint32_t m_nScratchCounter = 0;
    unsigned int m_nCopiesOfSheet = 1;
};

} // namespace PDFComposer
} // namespace PDLComposer
} // namespace TervanePDLComposer
