// Preparation and run of one print job.
#include "job/PrintJob.h"

#include "composer/base/IPDLComposer.h"
#include "job/PDLComposerFactory.h"
#include "model/common/NativeLog.h"
#include "model/datastream/IOutputStream.h"
#include "model/document/DocumentSet.h"
#include "model/job/ImageMemoryBudget.h"
#include "model/option/Media.h"
#include "model/option/PDLType.h"
#include "model/option/PrintOptionSet.h"
#include "model/option/Resolution.h"
#include "model/status/IPrintingStatusMonitor.h"

namespace TervanePDLComposer {

using PrintOptionAttribute::IPrintOptionAttribute;
using PrintOptionAttribute::Media;
using PrintOptionAttribute::PDLType;
using PrintOptionAttribute::PrintOptionSet;
using PrintOptionAttribute::Resolution;

namespace {

constexpr unsigned int kMemoryReserve = 7000000;
constexpr unsigned int kMinimumImageMemory = 0x20000;

bool IsPhotoMedia(int mediaType)
{
    return mediaType == 5 || (mediaType >= 67 && mediaType <= 75);
}

// Photo media in QVX and PCL XL jobs print with 2 bits per pixel.
void ApplyPhotoMediaRule(PrintOptionSet& options)
{
    auto* pdl = static_cast<PDLType*>(options.Get(IPrintOptionAttribute::ATTR_PDLTYPE));
    auto* resolution = static_cast<Resolution*>(options.Get(IPrintOptionAttribute::ATTR_RESOLUTION));
    auto* media = static_cast<Media*>(options.Get(IPrintOptionAttribute::ATTR_MEDIA));
    if (!pdl || !resolution || !media) {
        return;
    }
    if (pdl->GetValue() != PDLType::PDL_QVX && pdl->GetValue() != PDLType::PDL_PCL6) {
        return;
    }
    if (IsPhotoMedia(static_cast<int>(media->GetPaperTypeID()))) {
        resolution->SetBitsPerPixel(Resolution::BITS_PER_PIXEL_2);
    }
}

} // namespace

PrintJob::PrintJob(DataStream::IOutputStream& stream, IPrintingStatusMonitor& monitor, unsigned int memorySize)
    : m_rStream(stream), m_rMonitor(monitor), m_nRunning(1), m_pDocumentSet(nullptr),
      m_pPrintOptionSet(nullptr), m_pComposer(nullptr)
{
    LogError("PDLComposer_V2.XX_20150106_Change_CompresionCode\n");
    unsigned int budget = 0;
    if (memorySize >= kMemoryReserve) {
        budget = static_cast<unsigned int>(static_cast<double>(memorySize - kMemoryReserve) * 0.9);
    }
    SetAvailableImageMemory(budget > kMinimumImageMemory - 1 ? budget : kMinimumImageMemory);
}

PrintJob::~PrintJob()
{
    delete m_pComposer;
    delete m_pPrintOptionSet;
    PageData::DocumentSet::ReleaseAlloc(m_pDocumentSet);
}

unsigned int PrintJob::GetAvailableImageLirarySize()
{
    return GetAvailableImageMemory();
}

void PrintJob::Prepare(const PrintOptionSet& options)
{
    if (&options == m_pPrintOptionSet) {
        return;
    }
    auto* copy = new PrintOptionSet(options);
    ApplyPhotoMediaRule(*copy);
    delete m_pPrintOptionSet;
    m_pPrintOptionSet = copy;
}

void PrintJob::KeepDocuments(const PageData::DocumentSet* documents)
{
    if (documents && documents != m_pDocumentSet) {
        PageData::DocumentSet* copy = documents->CopyAlloc();
        PageData::DocumentSet::ReleaseAlloc(m_pDocumentSet);
        m_pDocumentSet = copy;
    }
}

int PrintJob::Print(const PageData::DocumentSet* documents)
{
    m_rMonitor.Notify(IPrintingStatusMonitor::STATUS_JOB_STARTED, 0);
    KeepDocuments(documents);
    m_pComposer = createPDLComposer();
    if (!m_pComposer || !m_pDocumentSet) {
        delete m_pComposer;
        m_pComposer = nullptr;
        return 0;
    }
    const int generated = m_pComposer->generate(*m_pDocumentSet);
    delete m_pComposer;
    m_pComposer = nullptr;
    return generated ? 1 : 0;
}

void PrintJob::Cancel()
{
    m_nRunning = 0;
    m_rStream.Cancel();
}

PDLComposer::IPDLComposer* PrintJob::createPDLComposer()
{
    if (!m_pPrintOptionSet) {
        return nullptr;
    }
    auto* pdl = static_cast<PDLType*>(m_pPrintOptionSet->Get(IPrintOptionAttribute::ATTR_PDLTYPE));
    if (!pdl) {
        return nullptr;
    }
    return PDLComposer::CreatePDLComposer(pdl->GetValue(), *m_pPrintOptionSet, m_rStream, m_nRunning, m_rMonitor);
}

int PrintJob::StartJobPerPage(const PrintOptionSet& options, unsigned int pages)
{
    if (&options != m_pPrintOptionSet) {
        auto* copy = new PrintOptionSet(options);
        delete m_pPrintOptionSet;
        m_pPrintOptionSet = copy;
    }
    delete m_pComposer;
    m_pComposer = createPDLComposer();
    if (!m_pComposer) {
        return 0;
    }
    m_rMonitor.Notify(IPrintingStatusMonitor::STATUS_JOB_STARTED, 0);
    return m_pComposer->startPrintPerPage(pages) ? 1 : 0;
}

int PrintJob::PrintPerPage(const PageData::DocumentSet* documents)
{
    KeepDocuments(documents);
    if (!m_pComposer || !m_pDocumentSet) {
        return 0;
    }
    return m_pComposer->generatePerPage(*m_pDocumentSet) ? 1 : 0;
}

int PrintJob::EndJobPerPage(unsigned int pages)
{
    if (!m_pComposer || !m_pComposer->endPrintPerPage(pages)) {
        return 0;
    }
    delete m_pComposer;
    m_pComposer = nullptr;
    return 1;
}

} // namespace TervanePDLComposer
