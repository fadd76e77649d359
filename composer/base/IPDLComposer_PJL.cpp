// The composer base's common PJL job header and its line and secure-value helpers.
#include "composer/base/IPDLComposer.h"
#include "composer/pjl/BlackOptimizerRule.h"
#include "composer/pjl/PJLJobHeader.h"
#include "composer/pjl/PJLSecureValues.h"
#include "composer/pjl/SecurePrintSettings.h"
#include "model/datastream/IDataOutput.h"
#include "model/option/PrintOptionSet.h"
#include "model/status/IPrintingStatusMonitor.h"

#include <string>

namespace TervanePDLComposer::PDLComposer {

namespace {

// Points the composer's PJL line helpers at a block for the life of the object.
class PJLBlockScope {
public:
    PJLBlockScope(PJLLineBuffer*& target, PJLLineBuffer& block) : m_rTarget(target), m_pSaved(target)
    {
        m_rTarget = &block;
    }
    ~PJLBlockScope() { m_rTarget = m_pSaved; }
    PJLBlockScope(const PJLBlockScope&) = delete;
    PJLBlockScope& operator=(const PJLBlockScope&) = delete;

private:
    PJLLineBuffer*& m_rTarget;
    PJLLineBuffer* m_pSaved;
};

} // namespace

int IPDLComposer::writePJLData(const char* prefix, const char* value, unsigned int)
{
    if (prefix == nullptr || value == nullptr) {
        return 0;
    }
    if (m_pPJLBlock != nullptr) {
        m_pPJLBlock->Line(prefix, value);
        return 1;
    }
    return m_pOutput->Write(prefix) && m_pOutput->Write(value) && m_pOutput->Write("\r\n") ? 1 : 0;
}

int IPDLComposer::writePJLDataInt(const char* prefix, unsigned int value, char* buffer, unsigned int size)
{
    const std::string digits = std::to_string(value);
    if (buffer == nullptr || digits.size() + 1 > size) {
        return 0;
    }
    digits.copy(buffer, digits.size());
    buffer[digits.size()] = '\0';
    return writePJLData(prefix, buffer, size);
}

int IPDLComposer::writePJLDataDQ(const char* prefix, const char* value, unsigned int)
{
    if (prefix == nullptr || value == nullptr) {
        return 0;
    }
    if (m_pPJLBlock != nullptr) {
        m_pPJLBlock->LineDQ(prefix, value);
        return 1;
    }
    return m_pOutput->Write(prefix) && m_pOutput->Write("\"") && m_pOutput->Write(value) &&
                   m_pOutput->Write("\"\r\n")
               ? 1
               : 0;
}

int IPDLComposer::writeCopiesPJL(const PrintOptionAttribute::PrintOptionSet& options)
{
    PJLLineBuffer line;
    AppendCopiesPJL(options, line);
    if (m_pPJLBlock != nullptr) {
        m_pPJLBlock->Append(line.Text().data(), line.Text().size());
        return 1;
    }
    return m_pOutput->Write(line.Text().c_str());
}

int IPDLComposer::composePJLHeader(PJLLineBuffer& block)
{
    return ComposeCommonPJLHeader(m_rPrintOptionSet, block,
                                  [this](PJLLineBuffer& b) {
                                      PJLBlockScope scope(m_pPJLBlock, b);
                                      return writeCopiesPJL(m_rPrintOptionSet) == 1;
                                  })
               ? 1
               : 0;
}

int IPDLComposer::WritePJL()
{
    PJLLineBuffer block;
    m_fPJLDataError = 0;
    if (!composePJLHeader(block)) {
        m_fPJLDataError = 1;
        return 0;
    }
    return m_pOutput->Write(reinterpret_cast<const unsigned char*>(block.Text().data()),
                            static_cast<unsigned int>(block.Text().size()));
}

int IPDLComposer::checkPJLHeader()
{
    PJLLineBuffer block;
    m_fPJLDataError = composePJLHeader(block) ? 0 : 1;
    return m_fPJLDataError ? 0 : 1;
}

void IPDLComposer::notifyPJLFailure()
{
    if (m_fPJLDataError) {
        notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
    } else {
        notifyOutputStreamERRORorCanceled();
    }
}

unsigned int IPDLComposer::getAesSeedTableIDX()
{
    return NextSeedTableIndex();
}

int IPDLComposer::getGoldenKeyString(unsigned int seedIndex, char* buffer, unsigned int size)
{
    return GetGoldenKeyString(seedIndex, buffer, size);
}

int IPDLComposer::doAesEncryptData(const char* clearText, unsigned int seedIndex, char* buffer, unsigned int size)
{
    return DoAesEncryptData(clearText, seedIndex, buffer, size);
}

int IPDLComposer::IsDocumentForBlackOptimizer()
{
    return PDLComposer::IsDocumentForBlackOptimizer(m_rPrintOptionSet, m_composedDocumentSet);
}

} // namespace TervanePDLComposer::PDLComposer
