// Direct-print composer.
#include "composer/direct/DirectPrintComposer.h"

#include "composer/base/ComposerSteps.h"
#include "composer/pjl/PJLJobHeader.h"
#include "model/common/NativeLog.h"
#include "platform/file/InputFile.h"
#include "composer/pjl/PJLLineBuffer.h"
#include "model/datastream/OutputDataStream.h"
#include "model/option/AllAttributes.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <algorithm>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace TervanePDLComposer::PDLComposer::DirectPrintComposer {

using namespace PrintOptionAttribute;
using PageData::DirectPrintDoc;
using PageData::DocumentSet;
using PageData::DocumentSetIterator;
using PageData::IDocument;

namespace {

const DirectPrintDoc* asDirectPrintDoc(const IDocument* document)
{
    return document != nullptr && document->GetDocumentType() == IDocument::DOCUMENT_DIRECTPRINT
               ? static_cast<const DirectPrintDoc*>(document)
               : nullptr;
}

} // namespace

DirectPrintComposer::DirectPrintComposer(PrintOptionSet& options, DataStream::IOutputStream& stream,
                                         const std::atomic<int>& running, IPrintingStatusMonitor& monitor)
    : IPDLComposer(options, new DataStream::OutputDataStreamLittleEndian(stream), running, monitor),
      m_commandUtil(*m_pOutput)
{
}

DirectPrintComposer::~DirectPrintComposer()
{
    closeDocumentFile();
    delete m_pOutput;
}

void DirectPrintComposer::initPageCntInfo(unsigned int sheets)
{
    // One pass: the printer makes the copies.
    m_nTotalSheetCount = sheets;
    m_nCollateCopies = 1;
    m_nUnCollateCopies = 1;
    m_nPageCounter = 1;
}

int DirectPrintComposer::writeCopiesPJL(const PrintOptionSet& options)
{
    const auto* collate = options.GetAs<Collate>(IPrintOptionAttribute::ATTR_COLLATE);
    char digits[12];
    const bool quantity = collate != nullptr && collate->GetValue() == Collate::COLLATE_AS_QUANTITY;
    return writePJLDataInt(quantity ? "@PJL SET QTY=" : "@PJL SET COPIES=", CopiesOf(options), digits,
                           sizeof(digits));
}

int DirectPrintComposer::prepareToPrint()
{
    return IPDLComposer::prepareToPrint();
}

int DirectPrintComposer::beginJob(unsigned int)
{
    return IPDLComposer::beginJob(1);
}

int DirectPrintComposer::endJob(unsigned int)
{
    return EndJobStep(*this, 1, [] { return true; });
}

int DirectPrintComposer::composePrintableLayout(const DocumentSet& documents)
{
    DocumentSetIterator* it = documents.CreateIterator();
    while (it != nullptr && it->HasNext()) {
        const IDocument* document = it->Next();
        if (asDirectPrintDoc(document) != nullptr) {
            m_composedDocumentSet.Add(*document);
        }
    }
    PageData::DeleteIterator(it);
    return 1;
}

int DirectPrintComposer::openDocumentFile(const DirectPrintDoc& document)
{
    closeDocumentFile();
    m_nFileSize = 0;
    m_pFile = TervanePlatform::OpenInputFile(document.GetFileFullPath().GetString());
    // Only a regular file is sent: a folder opens for reading but yields no bytes.
    struct stat info {};
    off_t size = -1;
    if (m_pFile != nullptr && fstat(fileno(m_pFile), &info) == 0 && S_ISREG(info.st_mode)) {
        size = info.st_size;
    }
    if (size <= 0) {
        LogError("Error - document file cannot be read or is empty\n");
        closeDocumentFile();
        notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
        return 0;
    }
    m_nFileSize = static_cast<uint64_t>(size);
    return 1;
}

void DirectPrintComposer::closeDocumentFile()
{
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int DirectPrintComposer::beginPage(unsigned int, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::beginPage(0, sheet, uncollatedCopies);
    const DirectPrintDoc* document = asDirectPrintDoc(sheet);
    if (document == nullptr) {
        LogError("Error - Document this is not Page\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!openDocumentFile(*document)) {
        return 0;
    }
    // The whole block is made before its first byte is sent, so a value without a PJL word
    // leaves nothing behind.
    PJLLineBuffer block;
    block.Append(kUEL);
    if (!composePJLHeader(block) || !m_commandUtil.ComposePJL(m_rPrintOptionSet, document, m_nFileSize, block)) {
        closeDocumentFile();
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    if (!m_commandUtil.WriteBlock(block)) {
        closeDocumentFile();
        notifyOutputStreamERRORorCanceled();
        return 0;
    }
    return 1;
}

int DirectPrintComposer::printPage(const IDocument* sheet)
{
    const DirectPrintDoc* document = asDirectPrintDoc(sheet);
    if (document == nullptr) {
        LogError("Error - Document this is not PDF file\n");
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
        return 0;
    }
    return directPrintDoc(document);
}

int DirectPrintComposer::endPage(unsigned int, const IDocument* sheet, unsigned short uncollatedCopies)
{
    IPDLComposer::endPage(0, sheet, uncollatedCopies);
    if (stopIfCanceled())
        return 0;
    return CheckWritten(*this, m_commandUtil.WriteUEL());
}

void DirectPrintComposer::finishPrint()
{
    closeDocumentFile();
}

int DirectPrintComposer::directPrintDoc(const DirectPrintDoc* document)
{
    if (document == nullptr) {
        return 0;
    }
    if (m_pFile == nullptr && !openDocumentFile(*document)) {
        return 0;
    }
    m_nWrittenSize = 0;
    m_nProgressStep = m_nFileSize / 100;
    m_nNextProgress = m_nProgressStep;

    std::vector<unsigned char> chunk(kChunkBytes);
    uint64_t sent = 0;
    int result = 1;
    while (sent < m_nFileSize) {
        if (m_rfContinue.load() == 0) {
            notifyCanceled();
            result = 0;
            break;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, m_nFileSize - sent));
        const size_t got = std::fread(chunk.data(), 1, want, m_pFile);
        if (got != want) {
            // The file shrank or failed while it was sent: what FILESIZE announced cannot be sent.
            LogError("Error - document file could not be read completely\n");
            notifyError(IPrintingStatusMonitor::ERROR_CONTENT_NOT_AVAILABLE);
            result = 0;
            break;
        }
        if (!m_pOutput->Write(chunk.data(), static_cast<unsigned int>(got))) {
            notifyOutputStreamERRORorCanceled();
            result = 0;
            break;
        }
        sent += got;
        NotifyWriteStatus(static_cast<unsigned int>(got));
    }
    closeDocumentFile();
    return result;
}

void DirectPrintComposer::NotifyWriteStatus(unsigned int bytes)
{
    m_nWrittenSize += bytes;
    if (m_nWrittenSize < m_nNextProgress || m_nFileSize == 0) {
        return;
    }
    m_nNextProgress += m_nProgressStep;
    const double percent = static_cast<double>(m_nWrittenSize) / static_cast<double>(m_nFileSize) * 100.0;
    m_rStatusMonitor.Notify(IPrintingStatusMonitor::STATUS_PROGRESS, static_cast<int>(percent));
}

} // namespace TervanePDLComposer::PDLComposer::DirectPrintComposer
