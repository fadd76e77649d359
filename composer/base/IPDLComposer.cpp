// The job flow of the composer base: copies and passes, sheets, blank pages between copies
// in duplex, and the status of every step.
#include "composer/base/IPDLComposer.h"

#include "model/common/NativeLog.h"
#include "model/datastream/IDataOutput.h"
#include "model/option/Collate.h"
#include "model/option/Copies.h"
#include "model/option/Duplex.h"
#include "model/option/PrintOptionSet.h"
#include "model/status/IPrintingStatusMonitor.h"

namespace TervanePDLComposer::PDLComposer {

using PageData::DocumentSet;
using PageData::DocumentSetIterator;
using PageData::IDocument;
using PrintOptionAttribute::Collate;
using PrintOptionAttribute::Copies;
using PrintOptionAttribute::Duplex;
using PrintOptionAttribute::IPrintOptionAttribute;

IPDLComposer::IPDLComposer(PrintOptionAttribute::PrintOptionSet& options, DataStream::IDataOutput* output,
                           const std::atomic<int>& running, IPrintingStatusMonitor& monitor)
    : m_nCollateCopies(1), m_nUnCollateCopies(1), m_nTotalSheetCount(0), m_nPageCounter(1),
      m_rPrintOptionSet(options), m_pOutput(output), m_rfContinue(running), m_rStatusMonitor(monitor),
      m_fCollate(1), m_nTempFileNumber(100)
{
}

IPDLComposer::~IPDLComposer()
{
    for (auto* node = m_listTempFileNames.GetHead(); node; node = node->next) {
        delete node->value;
    }
    m_listTempFileNames.RemoveAll();
}

int IPDLComposer::generate(const DocumentSet& documents)
{
    if (!prepareToPrint()) {
        return 0;
    }
    if (!composePrintableLayout(documents)) {
        finishPrint();
        return 0;
    }
    if (m_composedDocumentSet.GetTotalPageCnt() <= 0) {
        // Nothing this language can print: no header, no trailer, no success.
        LogError("Error - nothing to print\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_DOCUMENT_SET);
        finishPrint();
        return 0;
    }
    initPageCntInfo(static_cast<unsigned int>(m_composedDocumentSet.GetTotalPageCnt()));
    if (!startComposer()) {
        return 0;
    }
    if (!generateData(documents)) {
        return 0;  // a failed page leaves the job without its trailer
    }
    return finishComposer();
}

int IPDLComposer::startComposer()
{
    if (!m_pOutput || !m_pOutput->Open()) {
        notifyOutputStreamERRORorCanceled();
        finishPrint();
        return 0;
    }
    return beginJob(m_nTotalSheetCount) ? 1 : 0;
}

int IPDLComposer::finishComposer()
{
    m_nEndJobSheets = m_nTotalSheetCount;
    const int ended = endJob(m_nTotalSheetCount);
    if (!m_pOutput || !m_pOutput->Close()) {
        // A failed endJob has reported its failure; the close that follows it is the same one.
        if (ended)
            notifyOutputStreamERRORorCanceled();
        finishPrint();
        return 0;
    }
    // The end of the job is reported once the host has taken the last byte; a cancel that
    // came while the last bytes were sent is honoured.
    const bool done = ended != 0 && !stopIfCanceled();
    if (done)
        m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_END_JOB, static_cast<int>(m_nEndJobSheets));
    finishPrint();
    return done ? 1 : 0;
}

int IPDLComposer::generateData(const DocumentSet&)
{
    if (m_rfContinue.load() == 0) {
        notifyCanceled();
        finishPrint();
        return 0;
    }
    const auto* duplex = m_rPrintOptionSet.GetAs<Duplex>(IPrintOptionAttribute::ATTR_DUPLEX);
    const bool duplexOn = duplex && duplex->GetValue() >= 1 && duplex->GetValue() <= 3;
    unsigned int parity = 1;
    for (unsigned int pass = 0; pass < m_nCollateCopies; ++pass) {
        DocumentSetIterator* sheets = m_composedDocumentSet.CreateIterator();
        if (!sheets) {
            LogError("Error - pIterPages is null. Generate\n");
            notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
            return 0;
        }
        // An odd number of sheets so far would put this copy's first page on the back.
        if (parity % 2 == 0 && duplexOn) {
            printBlankPage();
            ++parity;
        }
        while (sheets->HasNext()) {
            const IDocument* sheet = sheets->Next();
            ++parity;
            int ok = 1;
            if (m_rfContinue.load() == 0) {
                notifyCanceled();
                ok = 0;
            } else if (!m_pOutput->IsConnect()) {
                notifyOutputStreamERRORorCanceled();
                ok = 0;
            } else {
                ok = beginPage(m_nPageCounter, sheet, m_nUnCollateCopies) && printPage(sheet) &&
                     endPage(m_nPageCounter, sheet, m_nUnCollateCopies);
            }
            if (!ok) {
                PageData::DeleteIterator(sheets);
                return 0;
            }
            ++m_nPageCounter;
        }
        PageData::DeleteIterator(sheets);
    }
    return 1;
}

void IPDLComposer::setCollateAuto()
{
    const auto* collate = m_rPrintOptionSet.GetAs<Collate>(IPrintOptionAttribute::ATTR_COLLATE);
    m_fCollate = (collate && collate->GetValue() != Collate::COLLATE_BY_COMPOSER) ? 0 : 1;
}

unsigned short IPDLComposer::getCopies() const
{
    const auto* collate = m_rPrintOptionSet.GetAs<Collate>(IPrintOptionAttribute::ATTR_COLLATE);
    if (collate && collate->GetValue() == Collate::COLLATE_AS_QUANTITY) {
        return 1;
    }
    const auto* copies = m_rPrintOptionSet.GetAs<Copies>(IPrintOptionAttribute::ATTR_COPIES);
    if (!copies || copies->GetValue() < 1) {
        return 1;
    }
    return copies->GetValue();
}

void IPDLComposer::initPageCntInfo(unsigned int sheets)
{
    const unsigned short copies = getCopies();
    m_nTotalSheetCount = copies * sheets;
    if (isCollate()) {
        m_nCollateCopies = copies;
        m_nUnCollateCopies = 1;
    } else {
        m_nCollateCopies = 1;
        m_nUnCollateCopies = copies;
    }
    m_nPageCounter = 1;
}

int IPDLComposer::prepareToPrint()
{
    setCollateAuto();
    return 1;
}

int IPDLComposer::beginJob(unsigned int totalSheets)
{
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_BEGIN_JOB, static_cast<int>(totalSheets));
    return 1;
}

// The end of the job is reported by finishComposer, after the output is closed.
int IPDLComposer::endJob(unsigned int totalSheets)
{
    m_nEndJobSheets = totalSheets;
    return 1;
}

int IPDLComposer::beginPage(unsigned int page, const IDocument*, unsigned short)
{
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_BEGIN_PAGE, static_cast<int>(page));
    return 1;
}

int IPDLComposer::endPage(unsigned int page, const IDocument*, unsigned short)
{
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_END_PAGE, static_cast<int>(page));
    return 1;
}

int IPDLComposer::printBlankPage()
{
    return 1;
}

void IPDLComposer::finishPrint() {}

void IPDLComposer::notifyCanceled()
{
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_CANCELED, 0);
}

bool IPDLComposer::stopIfCanceled()
{
    if (m_rfContinue.load() != 0)
        return false;
    notifyCanceled();
    return true;
}

void IPDLComposer::notifyOutputStreamERRORorCanceled()
{
    if (m_rfContinue.load() == 0) {
        notifyCanceled();
    } else {
        m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_ERROR, IPrintingStatusMonitor::ERROR_OUTPUT_STREAM);
    }
}

void IPDLComposer::notifyError(unsigned int code)
{
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_ERROR, static_cast<int>(code));
}

Common::Types::NPX_POSITION IPDLComposer::getStartPosBaseOnPDL()
{
    return Common::Types::NPX_POSITION{0, 0};
}

int IPDLComposer::printPage(const IDocument*)
{
    return 1;
}

int IPDLComposer::startPrintPerPage(unsigned int pages)
{
    if (!prepareToPrint()) {
        return 0;
    }
    initPageCntInfo(pages);
    return startComposer();
}

int IPDLComposer::generatePerPage(const DocumentSet& documents)
{
    if (!composePrintableLayout(documents)) {
        finishPrint();
        return 0;
    }
    return generateData(documents);
}

int IPDLComposer::endPrintPerPage(unsigned int)
{
    return finishComposer();
}

} // namespace TervanePDLComposer::PDLComposer
