// A hostile colour-table file: the table reader looks up every table kind from it as a file
// (main and overriding file) and, when its header's length fits the input, as a caller's
// memory image; then the engine's stages take their tables from it for each output format
// and convert two bands.
#include "EngineBand.h"
#include "FuzzTargets.h"

#include "colour/CCTSDecoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace tpcfuzz {

namespace {

// The input as a file in memory, named through /proc.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(memfd_create("cts", 0))
    {
        if (m_fd < 0)
            std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(m_fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

// The old kinds, the matching, halftoning and adjustment tables and their emulation twins.
const std::uint32_t kTableIds[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 32, 100000, 100001, 100002, 100003, 100100, 100101, 100102};

const signed char kNoSignature[ZOLT::kCTSAddSigLength] = {};

void LookUpEveryKind(ZOLT::CCTSDecoder& reader, const std::uint8_t* data, std::size_t size)
{
    // Signatures of the input's own first bytes and of zeros, full and empty.
    signed char own[ZOLT::kCTSAddSigLength] = {};
    std::memcpy(own, data, size < sizeof own ? size : sizeof own);
    for (std::uint32_t id : kTableIds) {
        for (const signed char* sig : {kNoSignature, static_cast<const signed char*>(own)}) {
            for (std::int32_t length : {0, 4, 8, ZOLT::kCTSAddSigLength}) {
                std::uint32_t tableSize = 0;
                std::free(reader.GetCTSService(id, sig, length, &tableSize));
            }
        }
    }
}

// The header's stored length in either byte order, when the mark says which.
bool ImageFits(const std::uint8_t* data, std::size_t size)
{
    if (size < ZOLT::kCTSHeaderSize)
        return false;
    std::uint16_t mark;
    std::uint32_t stored;
    std::memcpy(&mark, data, 2);
    std::memcpy(&stored, data + 4, 4);
    if (mark == ZOLT::kCTSSwappedByteOrderMark)
        stored = __builtin_bswap32(stored);
    else if (mark != ZOLT::kCTSByteOrderMark)
        return false;
    return stored <= size;
}

const char* const kConversions[] = {
    "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=KCMY1X4,N_SOURCEHEIGHT=6",
    "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=KCMY2X4,N_SOURCEHEIGHT=6",
    "ID_INPUTFORMAT=GRAY8,ID_OUTPUTFORMAT=BLACK1,N_SOURCEHEIGHT=6",
    "ID_INPUTFORMAT=GRAY8,ID_OUTPUTFORMAT=BLACK2,N_SOURCEHEIGHT=6,N_BRIGHTNESS=70",
    "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=BLACK1,N_CONTRAST=30,N_SATURATION=20,N_TONERSAVE=1",
    "ID_INPUTFORMAT=CMYK32,ID_OUTPUTFORMAT=KCMY1X4",
    "ID_INPUTFORMAT=RGB24,ID_OUTPUTFORMAT=CMYK32,N_BLACKOPT=1",
};

}  // namespace

int ColourTables(const std::uint8_t* data, std::size_t size)
{
    const MemoryFile file(data, size);
    {
        ZOLT::CCTSDecoder reader;
        if (reader.StartCTSService(file.path().c_str(), file.path().c_str(), nullptr) == 1)
            LookUpEveryKind(reader, data, size);
    }
    const bool image = ImageFits(data, size);
    if (image) {
        ZOLT::CCTSDecoder reader;
        if (reader.StartCTSService(nullptr, nullptr, data) == 1)
            LookUpEveryKind(reader, data, size);
    }
    ZOLT::CInterfaceManager engine;
    if (engine.CreateHandle(("S_CTSFULLNAME=\"" + file.path() + "\"").c_str()) != 1)
        return 0;
    for (const char* conversion : kConversions) {
        ZOLT::TZOLTReturnInfo info{};
        info.pCallerTable = image ? data : nullptr;
        if (engine.InitializeConversion(conversion, &info) == 1)
            RunBand(engine, std::uint8_t(size), std::uint8_t(size >> 3), std::uint8_t(size >> 6), data, size);
    }
    engine.ReleaseHandle();
    return 0;
}

}  // namespace tpcfuzz
