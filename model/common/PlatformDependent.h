// File helpers over the C library: delete, size, and copy of a file to a typed writer.
#pragma once

#include "model/common/NPX_String.h"

namespace TervanePDLComposer::DataStream {
class IDataOutput;
class IWriteStreamNotifier;
}

namespace TervanePDLComposer::PlatformDependent {

using Common::Util::NPX_String;

// Removes the file; 1 when it was removed, 0 otherwise.
int DeleteFile_NPX(const NPX_String& path);

// The file's size in bytes; 0 when it cannot be opened or is larger than 32 bits hold.
unsigned int GetFileSize_NPX(const NPX_String& path);

// Copies the file to out in chunks of up to 10240 bytes and reports each written chunk to
// the notifier; 1 when the whole file was written, 0 when it could not be opened or read
// or a write failed.
int WriteFileToStream_Use_Notifier_NPX(DataStream::IDataOutput& out, const NPX_String& path,
                                       DataStream::IWriteStreamNotifier& notifier);

// The same in chunks of 1024 bytes without progress; 0 also when a write failed.
int WriteFileToStream_NPX(DataStream::IDataOutput& out, const NPX_String& path);

}  // namespace TervanePDLComposer::PlatformDependent
