// One print job: its own copies of the options and documents, the composer for its printer
// language, and the running flag that a cancel clears.
#pragma once


#include <atomic>

namespace TervanePDLComposer {

class IPrintingStatusMonitor;
namespace DataStream {
class IOutputStream;
}
namespace PrintOptionAttribute {
class PrintOptionSet;
}
namespace PageData {
class DocumentSet;
}
namespace PDLComposer {
class IPDLComposer;
}

class PrintJob {
public:
    // memorySize gives the image-memory budget: the larger of 131072 and nine tenths of
    // what it exceeds 7,000,000 by.
    PrintJob(DataStream::IOutputStream& stream, IPrintingStatusMonitor& monitor, unsigned int memorySize);
    ~PrintJob();

    static unsigned int GetAvailableImageLirarySize();

    // Keeps a copy of the options, with the photo media rule applied to the copy.
    void Prepare(const PrintOptionAttribute::PrintOptionSet& options);
    // Runs the job; 1 when the composer finished it, 0 otherwise.
    int Print(const PageData::DocumentSet* documents);
    // Clears the running flag and cancels the stream; called on the cancelling thread.
    void Cancel();

    // Page-at-a-time driver.
    int StartJobPerPage(const PrintOptionAttribute::PrintOptionSet& options, unsigned int pages);
    int PrintPerPage(const PageData::DocumentSet* documents);
    int EndJobPerPage(unsigned int pages);

    const std::atomic<int>& GetRunningFlag() const { return m_nRunning; }
    // The job's copy of the options, null before Prepare.
    const PrintOptionAttribute::PrintOptionSet* GetPrintOptionSet() const { return m_pPrintOptionSet; }

    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

private:
    PDLComposer::IPDLComposer* createPDLComposer();
    void KeepDocuments(const PageData::DocumentSet* documents);

    DataStream::IOutputStream& m_rStream;
    IPrintingStatusMonitor& m_rMonitor;
    std::atomic<int> m_nRunning;
    PageData::DocumentSet* m_pDocumentSet;
    PrintOptionAttribute::PrintOptionSet* m_pPrintOptionSet;
    PDLComposer::IPDLComposer* m_pComposer;
};

} // namespace TervanePDLComposer
