// stdio file form of IOStream.
#include "imglib/FileIOStream.h"

#include "platform/file/InputFile.h"
#include "imglib/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZephImgLib {

namespace {

// Bytes of the positional form's buffer; larger reads and writes bypass it.
constexpr uint32_t kBufferBytes = 16384;

bool WriteAll(int fd, const uint8_t* data, uint64_t length, uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(length), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= uint64_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// One pread; 0 at the end of the file, -1 on failure.
ssize_t ReadSome(int fd, uint8_t* out, uint32_t length, uint64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, out, length, off_t(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

FileIOStream::FileIOStream(FILE* file, bool readable, bool writable, bool seekable)
    : IOStream(readable, writable, seekable), m_pFile(file), m_fOwnsFile(false)
{
    attachPositional();
}

FileIOStream::FileIOStream(FILE* file, Mode mode, bool seekable)
    : IOStream((mode & 1) != 0, (mode & 2) != 0, seekable), m_pFile(file), m_fOwnsFile(true)
{
    attachPositional();
}

FileIOStream::FileIOStream(const std::string& path, Mode mode, bool seekable, Creation creation)
    : IOStream(IsKnownMode(mode) && (mode & 1), IsKnownMode(mode) && (mode & 2), seekable)
{
    if (!IsKnownMode(mode)) {
        LogDebugLine("FileIOStream", "unknown open mode " + std::to_string(int(mode)) + " for " + path);
        return;
    }
    // A file opened only for reading must be a regular one: a FIFO would block the job here.
    m_pFile = creation == CreateExclusive ? OpenExclusive(path, mode)
              : mode == ModeRead          ? TervanePlatform::OpenInputFile(path.c_str())
                                          : std::fopen(path.c_str(), ModeText(mode));
    m_fOwnsFile = m_pFile != nullptr;
    if (!m_pFile)
        LogDebugLine("FileIOStream", "fopen(" + path + ", " + ModeText(mode) + ") failed");
    attachPositional();
}

FileIOStream::~FileIOStream()
{
    if (m_fOwnsFile) {
        close();
    } else if (m_pFile && m_nFd >= 0) {
        // Hand the caller's file back at this stream's position.
        flushBuffer();
        fseeko(m_pFile, off_t(m_nPosition), SEEK_SET);
    }
}

void FileIOStream::close()
{
    if (m_nFd >= 0)
        flushBuffer();
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_eLastOp = OpNone;
    m_nFd = -1;
    m_eBufferUse = BufferEmpty;
    std::vector<uint8_t>().swap(m_vecBuffer);
}

void FileIOStream::attachPositional()
{
    if (!m_pFile || std::fflush(m_pFile) != 0)
        return;
    const int fd = fileno(m_pFile);
    if (fd < 0 || (::fcntl(fd, F_GETFL) & O_APPEND) != 0)
        return;
    const off_t position = ftello(m_pFile);
    if (position < 0 || ::lseek(fd, position, SEEK_SET) != position)
        return;  // not a file that can be positioned: stdio serves it
    m_nFd = fd;
    m_nPosition = uint64_t(position);
    m_nReadEnd = m_nPosition;
    m_vecBuffer.resize(kBufferBytes);
}

bool FileIOStream::flushBuffer()
{
    if (m_eBufferUse != BufferDirty)
        return true;
    // Bytes that could not be written are dropped, as stdio drops them.
    m_eBufferUse = BufferEmpty;
    return WriteAll(m_nFd, m_vecBuffer.data(), m_nBufferLength, m_nBufferStart);
}

bool FileIOStream::positionalRead(uint8_t* out, uint32_t length, uint32_t& got)
{
    got = 0;
    if (!flushBuffer())
        return false;
    while (got < length) {
        if (m_eBufferUse == BufferClean && m_nPosition >= m_nBufferStart &&
            m_nPosition < m_nBufferStart + m_nBufferLength) {
            const uint64_t from = m_nPosition - m_nBufferStart;
            const uint32_t n = uint32_t(std::min<uint64_t>(length - got, m_nBufferLength - from));
            std::memcpy(out + got, m_vecBuffer.data() + from, n);
            got += n;
            m_nPosition += n;
            continue;
        }
        const uint32_t want = length - got;
        // Only a read that continues the previous one reads ahead; one at a new offset (a
        // scratch image read out of order) takes just its own bytes.
        if (want >= kBufferBytes || m_nPosition != m_nReadEnd) {
            const ssize_t n = ReadSome(m_nFd, out + got, want, m_nPosition);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += uint32_t(n);
            m_nPosition += uint64_t(n);
            continue;
        }
        const ssize_t n = ReadSome(m_nFd, m_vecBuffer.data(), kBufferBytes, m_nPosition);
        m_eBufferUse = n > 0 ? BufferClean : BufferEmpty;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        m_nBufferStart = m_nPosition;
        m_nBufferLength = uint32_t(n);
    }
    m_nReadEnd = m_nPosition;
    return true;
}

bool FileIOStream::doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got)
{
    if (!doReadsAtOnce())
        return IOStream::doReadAt(offset, buffer, length, got);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (got < length) {
        const ssize_t n = ReadSome(m_nFd, out + got, length - got, offset + got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    return true;
}

bool FileIOStream::positionalWrite(const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return true;
    if (m_eBufferUse == BufferClean)
        m_eBufferUse = BufferEmpty;
    const bool continues = m_eBufferUse == BufferDirty && m_nPosition == m_nBufferStart + m_nBufferLength &&
                           uint64_t(m_nBufferLength) + length <= kBufferBytes;
    if (!continues && !flushBuffer())
        return false;
    if (m_eBufferUse == BufferEmpty) {
        if (length >= kBufferBytes) {
            if (!WriteAll(m_nFd, data, length, m_nPosition))
                return false;
            m_nPosition += length;
            return true;
        }
        m_nBufferStart = m_nPosition;
        m_nBufferLength = 0;
        m_eBufferUse = BufferDirty;
    }
    std::memcpy(m_vecBuffer.data() + m_nBufferLength, data, length);
    m_nBufferLength += length;
    m_nPosition += length;
    return true;
}

bool FileIOStream::positionalSeek(SeekPivot pivot, int64_t offset)
{
    uint64_t base = 0;
    switch (pivot) {
    case SeekBegin: break;
    case SeekCurrent: base = m_nPosition; break;
    case SeekEnd: {
        struct stat st;
        if (::fstat(m_nFd, &st) != 0)
            return false;
        base = uint64_t(st.st_size);
        if (m_eBufferUse == BufferDirty)
            base = std::max(base, m_nBufferStart + m_nBufferLength);
        break;
    }
    default: return false;
    }
    // Like fseek: a target before the start fails, the position stays.
    if (offset < 0 && uint64_t(0) - uint64_t(offset) > base)
        return false;
    uint64_t target = 0;
    if (!OffsetPosition(base, offset, target))
        return false;
    m_nPosition = target;
    return true;
}

const char* FileIOStream::ModeText(Mode mode)
{
    switch (mode) {
    case ModeRead: return "rb";
    case ModeWrite: return "wb";
    case ModeReadWrite: return "w+b";
    }
    return "";
}

FILE* FileIOStream::OpenExclusive(const std::string& path, Mode mode)
{
    if (!IsKnownMode(mode))
        return nullptr;
    const int access = mode == ModeRead ? O_RDONLY : mode == ModeWrite ? O_WRONLY : O_RDWR;
    const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The file is new, so "w" and "w+" truncate nothing here.
    FILE* file = ::fdopen(fd, mode == ModeRead ? "rb" : ModeText(mode));
    if (!file) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

bool FileIOStream::switchTo(LastOp op)
{
    if (m_eLastOp != op && m_eLastOp != OpNone && fseeko(m_pFile, 0, SEEK_CUR) != 0)
        return false;
    m_eLastOp = op;
    return true;
}

bool FileIOStream::doRead(void* buffer, uint32_t length, uint32_t& got)
{
    if (m_pFile && m_nFd >= 0)
        return positionalRead(static_cast<uint8_t*>(buffer), length, got);
    if (!m_pFile || !switchTo(OpRead))
        return false;
    got = 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    while (got < length) {
        const size_t n = std::fread(out + got, 1, length - got, m_pFile);
        if (n == 0)
            break;
        got += uint32_t(n);
    }
    return got == length || !std::ferror(m_pFile);
}

bool FileIOStream::doWrite(const void* data, uint32_t length)
{
    if (m_pFile && m_nFd >= 0)
        return positionalWrite(static_cast<const uint8_t*>(data), length);
    if (!m_pFile || !switchTo(OpWrite))
        return false;
    return std::fwrite(data, 1, length, m_pFile) == length;
}

bool FileIOStream::doSeek(SeekPivot pivot, int64_t offset)
{
    if (!m_pFile)
        return false;
    if (m_nFd >= 0)
        return positionalSeek(pivot, offset);
    int origin;
    switch (pivot) {
    case SeekBegin: origin = SEEK_SET; break;
    case SeekCurrent: origin = SEEK_CUR; break;
    case SeekEnd: origin = SEEK_END; break;
    default: return false;
    }
    m_eLastOp = OpNone;
    return fseeko(m_pFile, off_t(offset), origin) == 0;
}

bool FileIOStream::doTell(uint64_t& position)
{
    if (!m_pFile)
        return false;
    if (m_nFd >= 0) {
        position = m_nPosition;
        return true;
    }
    const off_t p = ftello(m_pFile);
    if (p < 0)
        return false;
    position = uint64_t(p);
    return true;
}

bool FileIOStream::doFlush()
{
    m_eLastOp = OpNone;
    if (m_pFile && m_nFd >= 0)
        return flushBuffer();
    return m_pFile && std::fflush(m_pFile) == 0;
}

} // namespace ZephImgLib
