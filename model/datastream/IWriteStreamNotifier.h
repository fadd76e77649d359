// Progress sink of a file copy: the bytes of each chunk just written.
#pragma once

namespace TervanePDLComposer::DataStream {

class IWriteStreamNotifier {
public:
    virtual void NotifyWriteStatus(unsigned int bytes) = 0;

protected:
    ~IWriteStreamNotifier() = default;
};

} // namespace TervanePDLComposer::DataStream
