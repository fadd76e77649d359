// Forwarding form of IOStream.
#include "imglib/SendToBuffer_IOStream.h"

#include "model/datastream/IWriteStreamNotifier.h"
#include "model/datastream/IDataOutput.h"

namespace ZephImgLib {

bool SendToBuffer_IOStream::doWrite(const void* data, uint32_t length)
{
    const int written = m_rOutput.Write(static_cast<const unsigned char*>(data), length);
    m_rNotifier.NotifyWriteStatus(length);
    return written == 1;
}

} // namespace ZephImgLib
