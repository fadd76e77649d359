// Abstract byte stream of the image library, with readable, writable and seekable flags.
//
// Positions, sizes and offsets are 64-bit; a target that does not fit fails the call.
#pragma once

#include "imglib/Noncopyable.h"

#include <cstdint>

namespace ZephImgLib {

enum SeekPivot { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

class IOStream : private Noncopyable {
public:
    virtual ~IOStream() = default;

    // Each answers false at once when the stream lacks the capability.
    bool read(void* buffer, uint32_t length, uint32_t& got);
    bool write(const void* data, uint32_t length);
    bool seek(SeekPivot pivot, int64_t offset);
    bool tell(uint64_t& position);
    bool size(uint64_t& size) { return doSize(size); }
    // Up to length bytes from offset on (fewer only at the end), the stream's position left
    // where it was. Where readsAtOnce, several threads may read so at once while nothing else
    // uses the stream; any other stream seeks and reads, under the lock its callers share.
    bool readAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got);
    bool readsAtOnce() const { return m_fReadable && m_fSeekable && doReadsAtOnce(); }
    bool flush() { return doFlush(); }

    bool isReadable() const { return m_fReadable; }
    bool isWritable() const { return m_fWritable; }
    bool isSeekable() const { return m_fSeekable; }

protected:
    IOStream(bool readable, bool writable, bool seekable)
        : m_fReadable(readable), m_fWritable(writable), m_fSeekable(seekable) {}

    virtual bool doRead(void* buffer, uint32_t length, uint32_t& got);
    virtual bool doWrite(const void* data, uint32_t length);
    virtual bool doSeek(SeekPivot pivot, int64_t offset);
    virtual bool doTell(uint64_t& position);
    // Tell, seek to the end, tell, seek back.
    virtual bool doSize(uint64_t& size);
    virtual bool doFlush() { return true; }
    // Tell, seek, read, seek back.
    virtual bool doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got);
    virtual bool doReadsAtOnce() const { return false; }

    // base + offset, clamped at 0 below; false beyond INT64_MAX.
    static bool OffsetPosition(uint64_t base, int64_t offset, uint64_t& target);
    // Target of a seek over a stream of the given size (memory forms).
    static bool SeekTarget(SeekPivot pivot, int64_t offset, uint64_t position, uint64_t size,
                           uint64_t& target);

private:
    bool m_fReadable;
    bool m_fWritable;
    bool m_fSeekable;
};

} // namespace ZephImgLib
