// Memory form of IOStream.
#include "imglib/MemoryIOStream.h"

#include "imglib/ImageFormat.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZephImgLib {

MemoryIOStream::MemoryIOStream(bool readable, bool writable, bool seekable)
    : IOStream(readable, writable, seekable), m_fGrowable(true)
{
}

MemoryIOStream::MemoryIOStream(void* buffer, uint64_t size, bool readable, bool writable, bool seekable)
    : IOStream(readable, writable, seekable), m_pData(static_cast<uint8_t*>(buffer)),
      m_nSize(buffer ? size : 0)
{
}

MemoryIOStream::MemoryIOStream(const void* buffer, uint64_t size, bool seekable)
    : MemoryIOStream(const_cast<void*>(buffer), size, true, false, seekable)
{
}

bool MemoryIOStream::doRead(void* buffer, uint32_t length, uint32_t& got)
{
    if (m_nPosition > m_nSize)
        return false;
    const uint64_t n = std::min<uint64_t>(m_nSize - m_nPosition, length);
    if (n)
        std::memcpy(buffer, getData() + m_nPosition, size_t(n));
    got = uint32_t(n);
    m_nPosition += n;
    return true;
}

bool MemoryIOStream::doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got)
{
    const uint64_t n = offset < m_nSize ? std::min<uint64_t>(m_nSize - offset, length) : 0;
    if (n)
        std::memcpy(buffer, getData() + offset, size_t(n));
    got = uint32_t(n);
    return true;
}

bool MemoryIOStream::doWrite(const void* data, uint32_t length)
{
    const uint64_t end = m_nPosition + length;
    if (end < m_nPosition)
        return false;
    if (end > m_nSize) {
        if (!m_fGrowable || end > MaxBufferBytes)
            return false;
        try {
            m_vecData.resize(size_t(end));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_nSize = end;
    }
    if (length)
        std::memcpy((m_fGrowable ? m_vecData.data() : m_pData) + m_nPosition, data, length);
    m_nPosition = end;
    return true;
}

bool MemoryIOStream::doSeek(SeekPivot pivot, int64_t offset)
{
    return SeekTarget(pivot, offset, m_nPosition, m_nSize, m_nPosition);
}

bool MemoryIOStream::doTell(uint64_t& position)
{
    position = m_nPosition;
    return true;
}

} // namespace ZephImgLib
