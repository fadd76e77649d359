// Choice of the composer by printer language.
#include "job/PDLComposerFactory.h"

#include "composer/base/IPDLComposer.h"
#include "composer/direct/DirectPrintComposer.h"
#include "composer/fax/FAXComposer.h"
#include "composer/pcl3gui/PCL3GUIComposer.h"
#include "composer/pclxl/PCL6Composer.h"
#include "composer/pdf/PDFComposer.h"
#include "composer/qvx/QVXComposer.h"

namespace TervanePDLComposer::PDLComposer {

IPDLComposer* CreatePDLComposer(int pdlType, PrintOptionAttribute::PrintOptionSet& options,
                                DataStream::IOutputStream& stream, const std::atomic<int>& running,
                                IPrintingStatusMonitor& monitor)
{
    switch (pdlType) {
    case 1:
        return new PCL6Composer::PCL6Composer(options, stream, running, monitor);
    case 2:
        return new QVXComposer::QVXComposer(options, stream, running, monitor);
    case 3:
        return new DirectPrintComposer::DirectPrintComposer(options, stream, running, monitor);
    case 4:
        return new PCL3GUIComposer::PCL3GUIComposer(options, stream, running, monitor);
    case 5:
        return new FAXComposer::FAXComposer(options, stream, running, monitor);
    case 7:
        return new PDFComposer::PDFComposer(options, stream, running, monitor);
    // 6 (PWG raster) has no composer.
    default:
        return nullptr;
    }
}

} // namespace TervanePDLComposer::PDLComposer
