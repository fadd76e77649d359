// File helpers over the C library: delete, size, and copy of a file to a typed writer.
#include "model/common/PlatformDependent.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "model/datastream/IWriteStreamNotifier.h"
#include "platform/file/InputFile.h"
#include "model/datastream/IDataOutput.h"

namespace TervanePDLComposer::PlatformDependent {

int DeleteFile_NPX(const NPX_String& path)
{
    return std::remove(path.GetString()) == 0 ? 1 : 0;
}

unsigned int GetFileSize_NPX(const NPX_String& path)
{
    FILE* file = TervanePlatform::OpenInputFile(path.GetString());
    if (file == nullptr)
        return 0;
    off_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0)
        size = ftello(file);
    std::fclose(file);
    if (size < 0 || static_cast<unsigned long long>(size) > UINT32_MAX)
        return 0;
    return static_cast<unsigned int>(size);
}

namespace {

// Sends the file in chunks of chunkSize bytes; a chunk of 0 bytes (the end of a file whose
// size is a multiple of the chunk) writes nothing but is still reported.
int CopyFileToStream(DataStream::IDataOutput& out, const NPX_String& path, size_t chunkSize,
                     DataStream::IWriteStreamNotifier* notifier)
{
    FILE* file = TervanePlatform::OpenInputFile(path.GetString());
    if (file == nullptr)
        return 0;
    std::vector<unsigned char> chunk(chunkSize);
    int result = 1;
    while (!std::feof(file)) {
        size_t count = std::fread(chunk.data(), 1, chunk.size(), file);
        if (std::ferror(file)) {
            result = 0;
            break;
        }
        if (count != 0 && out.Write(chunk.data(), static_cast<unsigned int>(count)) == 0) {
            result = 0;
            break;
        }
        if (notifier != nullptr)
            notifier->NotifyWriteStatus(static_cast<unsigned int>(count));
    }
    std::fclose(file);
    return result;
}

}  // namespace

int WriteFileToStream_Use_Notifier_NPX(DataStream::IDataOutput& out, const NPX_String& path,
                                       DataStream::IWriteStreamNotifier& notifier)
{
    return CopyFileToStream(out, path, 10240, &notifier);
}

int WriteFileToStream_NPX(DataStream::IDataOutput& out, const NPX_String& path)
{
    return CopyFileToStream(out, path, 1024, nullptr);
}

}  // namespace TervanePDLComposer::PlatformDependent
