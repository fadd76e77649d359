// The checks that the languages' begin and end steps share.
#include "composer/base/ComposerSteps.h"

#include "model/common/NativeLog.h"
#include "model/document/IDocument.h"
#include "model/status/IPrintingStatusMonitor.h"

namespace TervanePDLComposer::PDLComposer {

int RequirePage(IPDLComposer& composer, const PageData::IDocument* sheet)
{
    if (sheet != nullptr && sheet->GetDocumentType() == PageData::IDocument::DOCUMENT_PAGE)
        return 1;
    LogError("Error - Document this is not Page\n");
    composer.notifyError(IPrintingStatusMonitor::ERROR_INVALID_JOB_DATA);
    return 0;
}

int CheckWritten(IPDLComposer& composer, bool written)
{
    if (written)
        return 1;
    composer.notifyOutputStreamERRORorCanceled();
    return 0;
}

} // namespace TervanePDLComposer::PDLComposer
