// Steps that the languages' begin and end overrides share: the base's step first, then the
// language's writes, each failure reported once.
#pragma once

#include "composer/base/IPDLComposer.h"

namespace TervanePDLComposer::PDLComposer {

// 1 when sheet is a Page; else the refusal is logged, invalid job data reported, and 0.
int RequirePage(IPDLComposer& composer, const PageData::IDocument* sheet);

// 1 when written; else the output error (or the cancel that stopped the output) is reported, and 0.
int CheckWritten(IPDLComposer& composer, bool written);

enum class PageEdge { Begin, End };

// The begin or end of a page in a language that writes a command for it: the base's
// notification, the sheet required to be a Page, then write(), true when written.
template <typename Write>
int PageStep(IPDLComposer& composer, PageEdge edge, unsigned int page, const PageData::IDocument* sheet,
             unsigned short uncollatedCopies, Write&& write)
{
    if (edge == PageEdge::Begin)
        composer.IPDLComposer::beginPage(page, sheet, uncollatedCopies);
    else
        composer.IPDLComposer::endPage(page, sheet, uncollatedCopies);
    return RequirePage(composer, sheet) && CheckWritten(composer, write()) ? 1 : 0;
}

// The end of a job: a cancel that came after the last page ends it as cancelled; else the
// base's step, then write(), the job's trailer, true when written.
template <typename Write>
int EndJobStep(IPDLComposer& composer, unsigned int totalSheets, Write&& write)
{
    if (composer.stopIfCanceled())
        return 0;
    composer.IPDLComposer::endJob(totalSheets);
    return CheckWritten(composer, write());
}

// A job's PJL start, after the base's begin-job notification: the header checked whole before
// the first byte, leadIn() (the bytes before the header), the header, then settings() (the
// language's lines after it). A header the job's data cannot make is reported as
// notifyPJLFailure does; leadIn and settings answer true when written.
template <typename LeadIn, typename Settings>
int PJLJobStart(IPDLComposer& composer, LeadIn&& leadIn, Settings&& settings)
{
    if (!composer.checkPJLHeader()) {
        composer.notifyPJLFailure();
        return 0;
    }
    if (!CheckWritten(composer, leadIn()))
        return 0;
    if (!composer.WritePJL()) {
        composer.notifyPJLFailure();
        return 0;
    }
    return CheckWritten(composer, settings());
}

} // namespace TervanePDLComposer::PDLComposer
