// IOStream over a stdio file.
//
// A file that can be positioned is read and written at the stream's own position through one
// buffer with positional I/O, so a seek costs no system call and a write is only pushed to the
// file when the next access does not continue it. Pipes and the like go through stdio.
#pragma once

#include "imglib/IOStream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ZephImgLib {

class FileIOStream : public IOStream {
public:
    // readable = bit 0, writable = bit 1; any other value is refused.
    enum Mode { ModeRead = 1, ModeWrite = 2, ModeReadWrite = 3 };
    // How a path is opened for writing: truncating, or only as a new file (O_EXCL, 0600).
    enum Creation { OpenOrTruncate, CreateExclusive };

    // Wraps an open file without owning it.
    FileIOStream(FILE* file, bool readable, bool writable, bool seekable);
    // Opens and owns the file; on failure every operation fails.
    FileIOStream(const std::string& path, Mode mode, bool seekable, Creation creation = OpenOrTruncate);
    ~FileIOStream() override;

    bool isOpen() const { return m_pFile != nullptr; }
    void close();

protected:
    // An owned file opened by a subclass.
    FileIOStream(FILE* file, Mode mode, bool seekable);

    bool doRead(void* buffer, uint32_t length, uint32_t& got) override;
    bool doWrite(const void* data, uint32_t length) override;
    bool doSeek(SeekPivot pivot, int64_t offset) override;
    bool doTell(uint64_t& position) override;
    bool doFlush() override;
    bool doReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t& got) override;
    // A file read with positional I/O and never written through this stream.
    bool doReadsAtOnce() const override { return m_nFd >= 0 && !isWritable(); }

    static bool IsKnownMode(int mode) { return mode >= ModeRead && mode <= ModeReadWrite; }
    static const char* ModeText(Mode mode);
    // Opens path as a new file only; errno tells why it failed.
    static FILE* OpenExclusive(const std::string& path, Mode mode);

private:
    enum LastOp { OpNone, OpRead, OpWrite };
    // stdio needs a positioning call between a read and a write on one file.
    bool switchTo(LastOp op);

    // Switches an open file that can be positioned to positional I/O at its current position.
    void attachPositional();
    bool positionalRead(uint8_t* out, uint32_t length, uint32_t& got);
    bool positionalWrite(const uint8_t* data, uint32_t length);
    bool positionalSeek(SeekPivot pivot, int64_t offset);
    // Writes pending buffered bytes to the file.
    bool flushBuffer();

    // What the buffer holds: nothing, file bytes read ahead, or bytes not yet written.
    enum BufferUse { BufferEmpty, BufferClean, BufferDirty };

    FILE* m_pFile = nullptr;
    bool m_fOwnsFile = false;
    LastOp m_eLastOp = OpNone;
    int m_nFd = -1;  // set when the positional form is in use
    uint64_t m_nPosition = 0;
    std::vector<uint8_t> m_vecBuffer;
    uint64_t m_nBufferStart = 0;  // file offset of the buffer's first byte
    uint32_t m_nBufferLength = 0;
    BufferUse m_eBufferUse = BufferEmpty;
    uint64_t m_nReadEnd = 0;  // where the last read ended
};

} // namespace ZephImgLib
