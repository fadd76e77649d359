// Composer for direct print: each document file goes to the printer unchanged, framed by a
// UEL, the common PJL header and the PJL lines that describe it.
#pragma once

#include "composer/base/IPDLComposer.h"
#include "model/datastream/IWriteStreamNotifier.h"
#include "composer/direct/DirectPrintCommandUtil.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace TervanePDLComposer {
namespace DataStream {
class IOutputStream;
}
namespace PDLComposer {
namespace DirectPrintComposer {

class DirectPrintComposer : public IPDLComposer, private DataStream::IWriteStreamNotifier {
public:
    // Bytes of a file read and written at a time.
    static constexpr size_t kChunkBytes = 10240;

    DirectPrintComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IOutputStream& stream,
                        const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    ~DirectPrintComposer() override;

    void initPageCntInfo(unsigned int sheets) override;
    int writeCopiesPJL(const PrintOptionAttribute::PrintOptionSet& options) override;
    int prepareToPrint() override;
    int beginJob(unsigned int totalSheets) override;
    int endJob(unsigned int totalSheets) override;
    int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies) override;
    int printPage(const PageData::IDocument* sheet) override;
    int composePrintableLayout(const PageData::DocumentSet& documents) override;
    void finishPrint() override;

    // Sends the document's file; 1 when every byte was written.
    int directPrintDoc(const PageData::DirectPrintDoc* document);

private:
    void NotifyWriteStatus(unsigned int bytes) override;
    // Opens the document's file and reads its size; 0 (reported as content not available)
    // for a file that cannot be opened or is empty.
    int openDocumentFile(const PageData::DirectPrintDoc& document);
    void closeDocumentFile();

    DirectPrintCommandUtil m_commandUtil;
    uint64_t m_nFileSize = 0;
    uint64_t m_nWrittenSize = 0;
    uint64_t m_nProgressStep = 0;
    uint64_t m_nNextProgress = 0;
    // The file being sent, opened when its PJL lines are made so that FILESIZE and the bytes
    // sent come from the same file.
    FILE* m_pFile = nullptr;
};

} // namespace DirectPrintComposer
} // namespace PDLComposer
} // namespace TervanePDLComposer
