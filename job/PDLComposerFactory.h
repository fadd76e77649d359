// The composer for a printer language.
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
} // namespace TervanePDLComposer

namespace TervanePDLComposer::PDLComposer {

class IPDLComposer;

// A new composer for the PDLType value (1 PCL XL, 2 QVX, 3 direct print, 4 PCL3GUI, 5 fax,
// 7 PDF), or null for any other value or a language whose composer is not built in.
IPDLComposer* CreatePDLComposer(int pdlType, PrintOptionAttribute::PrintOptionSet& options,
                                DataStream::IOutputStream& stream, const std::atomic<int>& running,
                                IPrintingStatusMonitor& monitor);

} // namespace TervanePDLComposer::PDLComposer
