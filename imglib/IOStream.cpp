// Capability checks and the derived size of IOStream.
#include "imglib/IOStream.h"

namespace ZephImgLib {

bool IOStream::read(void* buffer, uint32_t length, uint32_t& got)
{
    got = 0;
    return m_fReadable && doRead(buffer, length, got);
}

bool IOStream::readAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got)
{
    got = 0;
    return m_fReadable && m_fSeekable && offset <= uint64_t(INT64_MAX) && doReadAt(offset, buffer, length, got);
}

bool IOStream::doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got)
{
    // Past the end there is nothing to read, whether or not the stream seeks there.
    uint64_t resume = 0, end = 0;
    if (size(end) && offset >= end)
        return true;
    if (!tell(resume) || !seek(SeekBegin, int64_t(offset)))
        return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
    while (ok && got < length) {
        uint32_t n = 0;
        ok = read(out + got, length - got, n);
        if (n == 0)
            break;
        got += n;
    }
    return seek(SeekBegin, int64_t(resume)) && ok;
}

bool IOStream::write(const void* data, uint32_t length)
{
    return m_fWritable && doWrite(data, length);
}

bool IOStream::seek(SeekPivot pivot, int64_t offset)
{
    return m_fSeekable && doSeek(pivot, offset);
}

bool IOStream::tell(uint64_t& position)
{
    return m_fSeekable && doTell(position);
}

bool IOStream::doRead(void*, uint32_t, uint32_t&) { return false; }
bool IOStream::doWrite(const void*, uint32_t) { return false; }
bool IOStream::doSeek(SeekPivot, int64_t) { return false; }
bool IOStream::doTell(uint64_t&) { return false; }

bool IOStream::doSize(uint64_t& size)
{
    uint64_t saved = 0;
    if (!m_fSeekable || !doTell(saved))
        return false;
    if (!doSeek(SeekEnd, 0))
        return false;
    uint64_t end = 0;
    const bool told = doTell(end);
    if (saved > uint64_t(INT64_MAX))
        return false;
    const bool back = doSeek(SeekBegin, int64_t(saved));
    if (!told)
        return false;
    size = end;
    return back;
}

bool IOStream::OffsetPosition(uint64_t base, int64_t offset, uint64_t& target)
{
    if (offset < 0) {
        const uint64_t back = 0 - uint64_t(offset);
        target = back > base ? 0 : base - back;
        return true;
    }
    if (base > uint64_t(INT64_MAX) - uint64_t(offset))
        return false;
    target = base + uint64_t(offset);
    return true;
}

bool IOStream::SeekTarget(SeekPivot pivot, int64_t offset, uint64_t position, uint64_t size,
                          uint64_t& target)
{
    switch (pivot) {
    case SeekBegin: return OffsetPosition(0, offset, target);
    case SeekCurrent: return OffsetPosition(position, offset, target);
    case SeekEnd: return OffsetPosition(size, offset, target);
    }
    return false;
}

} // namespace ZephImgLib
