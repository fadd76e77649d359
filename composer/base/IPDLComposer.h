// Base of every printer-language composer: lays the documents out into sheets and runs the
// job (open, begin job, the passes over the sheets, end job, close) through virtual steps
// whose base versions send the status notifications.
#pragma once

#include "model/common/NPX_String.h"
#include "model/common/NPX_Types.h"
#include "model/common/SingleLinkedList.h"
#include "model/document/DocumentSet.h"

#include <atomic>

namespace TervanePDLComposer {
class IPrintingStatusMonitor;
namespace DataStream {
class IDataOutput;
}
namespace PrintOptionAttribute {
class PrintOptionSet;
}
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PDLComposer {

class PJLLineBuffer;

class IPDLComposer {
public:
    // output is made by the derived composer, which also deletes it.
    IPDLComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IDataOutput* output,
                 const std::atomic<int>& running, IPrintingStatusMonitor& monitor);
    virtual ~IPDLComposer();

    // Runs the whole job; 1 on success, 0 on any failure (already reported to the monitor).
    int generate(const PageData::DocumentSet& documents);
    // The passes over the composed sheets; the argument is not used.
    int generateData(const PageData::DocumentSet& documents);
    // Opens the output and begins the job.
    int startComposer();
    // Ends the job, closes the output and calls finishPrint.
    int finishComposer();

    int isCollate() const { return m_fCollate; }
    void setCollate(int collate) { m_fCollate = collate; }
    // Collate flag 0 when a Collate option other than 2 is present, else 1.
    void setCollateAuto();
    // The Copies option (1 without it, and 1 when Collate is 3: the count is then a quantity).
    unsigned short getCopies() const;
    unsigned short getUnCollateCopies() const { return m_nUnCollateCopies; }
    unsigned int getNextTempFileNumber() { return m_nTempFileNumber++; }

    // Page-at-a-time driver.
    int startPrintPerPage(unsigned int pages);
    int generatePerPage(const PageData::DocumentSet& documents);
    int endPrintPerPage(unsigned int pages);

    virtual void initPageCntInfo(unsigned int sheets);
    // The copies line of the job header.
    virtual int writeCopiesPJL(const PrintOptionAttribute::PrintOptionSet& options);
    virtual int prepareToPrint();
    virtual int beginJob(unsigned int totalSheets);
    virtual int endJob(unsigned int totalSheets);
    virtual int beginPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies);
    virtual int endPage(unsigned int page, const PageData::IDocument* sheet, unsigned short uncollatedCopies);
    virtual int printBlankPage();
    // Frees the composer's per-job resources.
    virtual void finishPrint();
    virtual void notifyCanceled();
    // Cancelled when the running flag is 0, else an output stream error.
    virtual void notifyOutputStreamERRORorCanceled();
    // True, with the cancel reported, when the running flag is 0.
    bool stopIfCanceled();
    virtual void notifyError(unsigned int code);
    // The printer-language origin that layout subtracts from every draw area.
    virtual Common::Types::NPX_POSITION getStartPosBaseOnPDL();
    // The common PJL job header, checked whole before its first byte is written. After a 0,
    // notifyPJLFailure reports the cause.
    virtual int WritePJL();
    virtual int printPage(const PageData::IDocument* sheet);
    // Lays the job's documents out into the composed sheets.
    virtual int composePrintableLayout(const PageData::DocumentSet& documents);

    // PJL line helpers: prefix value "\r\n"; prefix decimal "\r\n"; prefix "\"" value "\"" "\r\n".
    // They write through the typed writer, or into the block that composePJLHeader is building.
    // 1 when written, 0 at the first failed write.
    int writePJLData(const char* prefix, const char* value, unsigned int size);
    int writePJLDataInt(const char* prefix, unsigned int value, char* buffer, unsigned int size);
    int writePJLDataDQ(const char* prefix, const char* value, unsigned int size);
    // Appends the common PJL header to block; 0 when the job's data cannot make one (logged,
    // nothing appended).
    int composePJLHeader(PJLLineBuffer& block);
    // Composes the header without sending it, so that a job whose data cannot make one fails
    // before its first byte; 0 then, and notifyPJLFailure reports (7, 99).
    int checkPJLHeader();
    // After a failed WritePJL: (7, 99) when the job's data could not make the header, else the
    // output stream's failure.
    void notifyPJLFailure();
    // Secure-print value helpers (a new seed index; golden key and encrypted value texts); kept
    // out of the shared library's dynamic symbols.
    __attribute__((visibility("hidden"))) unsigned int getAesSeedTableIDX();
    __attribute__((visibility("hidden"))) int getGoldenKeyString(unsigned int seedIndex, char* buffer,
                                                                 unsigned int size);
    __attribute__((visibility("hidden"))) int doAesEncryptData(const char* clearText, unsigned int seedIndex,
                                                               char* buffer, unsigned int size);
    // Whether the job qualifies for black optimisation.
    int IsDocumentForBlackOptimizer();

    IPDLComposer(const IPDLComposer&) = delete;
    IPDLComposer& operator=(const IPDLComposer&) = delete;

protected:
    unsigned short m_nCollateCopies;
    unsigned short m_nUnCollateCopies;
    unsigned int m_nTotalSheetCount;
    unsigned int m_nPageCounter;
    PageData::DocumentSet m_composedDocumentSet;
    PrintOptionAttribute::PrintOptionSet& m_rPrintOptionSet;
    DataStream::IDataOutput* m_pOutput;
    const std::atomic<int>& m_rfContinue;
    IPrintingStatusMonitor& m_rStatusMonitor;
    int m_fCollate;
    Common::Util::LinkedList::SingleLinkedList<Common::Util::NPX_String*> m_listTempFileNames;
    unsigned int m_nTempFileNumber;
    // The block the PJL line helpers append to while a header is composed; null otherwise.
    PJLLineBuffer* m_pPJLBlock = nullptr;
    // The count the end of the job reports, as endJob gave it.
    unsigned int m_nEndJobSheets = 0;
    // 1 when the last WritePJL failed on the job's data rather than on the output.
    int m_fPJLDataError = 0;
};

} // namespace TervanePDLComposer::PDLComposer
