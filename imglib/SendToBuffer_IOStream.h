// Write-only stream that forwards bytes to the job's typed output and reports each write.
#pragma once

#include "imglib/IOStream.h"

namespace TervanePDLComposer::DataStream { class IDataOutput; class IWriteStreamNotifier; }

namespace ZephImgLib {

class SendToBuffer_IOStream : public IOStream {
public:
    // Neither is owned; both must outlive the stream.
    SendToBuffer_IOStream(TervanePDLComposer::DataStream::IDataOutput& output,
                          TervanePDLComposer::DataStream::IWriteStreamNotifier& notifier)
        : IOStream(false, true, false), m_rOutput(output), m_rNotifier(notifier) {}

protected:
    // Succeeds when the output took the bytes; the length is reported either way.
    bool doWrite(const void* data, uint32_t length) override;

private:
    TervanePDLComposer::DataStream::IDataOutput& m_rOutput;
    TervanePDLComposer::DataStream::IWriteStreamNotifier& m_rNotifier;
};

} // namespace ZephImgLib
