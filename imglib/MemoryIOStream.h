// IOStream over memory: a caller's fixed buffer, or an owned buffer that grows on write.
#pragma once

#include "imglib/IOStream.h"

#include <vector>

namespace ZephImgLib {

class MemoryIOStream : public IOStream {
public:
    // Growable, over an owned buffer that starts empty (at most MaxBufferBytes).
    MemoryIOStream(bool readable, bool writable, bool seekable);
    // Over the caller's buffer, not owned; writes never go past its size.
    MemoryIOStream(void* buffer, uint64_t size, bool readable, bool writable, bool seekable);
    // Read-only view of constant bytes.
    MemoryIOStream(const void* buffer, uint64_t size, bool seekable);

    const uint8_t* getData() const { return m_fGrowable ? m_vecData.data() : m_pData; }
    uint64_t getSize() const { return m_nSize; }

protected:
    bool doRead(void* buffer, uint32_t length, uint32_t& got) override;
    bool doWrite(const void* data, uint32_t length) override;
    bool doSeek(SeekPivot pivot, int64_t offset) override;
    bool doTell(uint64_t& position) override;
    bool doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got) override;
    // Bytes nobody writes.
    bool doReadsAtOnce() const override { return !isWritable(); }

private:
    uint8_t* m_pData = nullptr;
    uint64_t m_nSize = 0;
    std::vector<uint8_t> m_vecData;
    bool m_fGrowable = false;
    uint64_t m_nPosition = 0;
};

} // namespace ZephImgLib
