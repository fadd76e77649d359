// The composer base's printable layout: the composed sheets come from PrintableLayout, which
// reaches the composer through its hooks.
#include "composer/base/IPDLComposer.h"
#include "composer/layout/PrintableLayout.h"

namespace TervanePDLComposer::PDLComposer {

namespace {

// The composer's steps that layout calls: its origin, its error and cancel notifications.
class ComposerLayoutHooks final : public ILayoutHooks {
public:
    explicit ComposerLayoutHooks(IPDLComposer& composer) : m_rComposer(composer) {}
    Common::Types::NPX_POSITION StartPosition() override { return m_rComposer.getStartPosBaseOnPDL(); }
    void Failed(unsigned int code) override { m_rComposer.notifyError(code); }
    void Canceled() override { m_rComposer.notifyCanceled(); }

private:
    IPDLComposer& m_rComposer;
};

} // namespace

int IPDLComposer::composePrintableLayout(const PageData::DocumentSet& documents)
{
    m_composedDocumentSet.RemoveAll();
    ComposerLayoutHooks hooks(*this);
    PrintableLayout layout(m_rPrintOptionSet, m_rfContinue, hooks, dynamic_cast<const IFaxPageGeometry*>(this));
    return layout.Compose(documents, m_composedDocumentSet);
}

} // namespace TervanePDLComposer::PDLComposer
