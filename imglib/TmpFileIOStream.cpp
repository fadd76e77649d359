// Scratch-file form of FileIOStream.
#include "imglib/TmpFileIOStream.h"

#include "imglib/Log.h"

#include <cerrno>
#include <unistd.h>

namespace ZephImgLib {

namespace {

// Names tried before giving up when every counter value is taken.
constexpr uint32_t kMaxNameTries = 10000;

} // namespace

TmpFileIOStream::TmpFileIOStream(NewFile created, Mode mode, bool seekable)
    : FileIOStream(created.file, mode, seekable), m_strPath(created.file ? created.path : std::string())
{
}

TmpFileIOStream::TmpFileIOStream(const std::string& path, Mode mode, bool seekable)
    : TmpFileIOStream(CreateExact(path, mode), mode, seekable)
{
}

TmpFileIOStream::TmpFileIOStream(const std::string& folder, const std::string& prefix,
                                 uint32_t& counter, Mode mode, bool seekable)
    : TmpFileIOStream(CreateNumbered(folder, prefix, counter, mode), mode, seekable)
{
}

TmpFileIOStream::TmpFileIOStream(Mode mode, bool seekable)
    : TmpFileIOStream(NewFile{IsKnownMode(mode) ? std::tmpfile() : nullptr, std::string()}, mode,
                      seekable)
{
}

TmpFileIOStream::~TmpFileIOStream()
{
    close();
    if (!m_strPath.empty())
        ::unlink(m_strPath.c_str());
}

TmpFileIOStream::NewFile TmpFileIOStream::CreateExact(const std::string& path, Mode mode)
{
    NewFile created{OpenExclusive(path, mode), path};
    if (!created.file)
        LogDebugLine("FileIOStream", "fopen(" + path + ", " + ModeText(mode) + ") failed");
    return created;
}

TmpFileIOStream::NewFile TmpFileIOStream::CreateNumbered(const std::string& folder,
                                                         const std::string& prefix,
                                                         uint32_t& counter, Mode mode)
{
    if (!IsKnownMode(mode) || prefix.find('/') != std::string::npos ||
        prefix.find("..") != std::string::npos) {
        LogDebugLine("TmpFileIOStream", "refused scratch file prefix " + prefix);
        return {nullptr, std::string()};
    }
    for (uint32_t tries = 0; tries < kMaxNameTries; ++tries) {
        const std::string path = folder + prefix + std::to_string(counter++);
        FILE* file = OpenExclusive(path, mode);
        if (file)
            return {file, path};
        if (errno != EEXIST) {
            LogDebugLine("TmpFileIOStream", "cannot create a scratch file in " + folder);
            return {nullptr, std::string()};
        }
    }
    LogDebugLine("TmpFileIOStream", "cannot create a scratch file in " + folder + ": all " +
                                        std::to_string(kMaxNameTries) + " names tried are taken, the limit of tries");
    return {nullptr, std::string()};
}

} // namespace ZephImgLib
