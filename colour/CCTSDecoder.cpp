// CTS file validation, tag-list reading, table matching and byte-order conversion.
#include "colour/CCTSDecoder.h"

#include "platform/file/InputFile.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace ZOLT {

namespace {

std::uint16_t Load16(const unsigned char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t Load32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

std::uint32_t Swap32(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void Swap16At(unsigned char* p) { std::swap(p[0], p[1]); }

void Swap32At(unsigned char* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Swaps `count` consecutive 16- or 32-bit values from p on.
void Swap16Run(unsigned char* p, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) Swap16At(p + 2 * i);
}

void Swap32Run(unsigned char* p, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) Swap32At(p + 4 * i);
}

// The decimal number in the four version bytes, as a scanf "%d" reads it; 0 when none.
std::int32_t ParseVersion(const char (&version)[4])
{
    std::size_t i = 0;
    while (i < 4 && (version[i] == ' ' || (version[i] >= '\t' && version[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < 4 && (version[i] == '+' || version[i] == '-')) negative = version[i++] == '-';
    std::int32_t value = 0;
    for (; i < 4 && version[i] >= '0' && version[i] <= '9'; ++i) {
        value = value * 10 + (version[i] - '0');
    }
    return negative ? -value : value;
}

void RecoveryHeader(TCTSFileHeader& header)
{
    header.nByteOrderMark = Swap16(header.nByteOrderMark);
    header.nTagListOffset = Swap16(header.nTagListOffset);
    header.nFileSize = Swap32(header.nFileSize);
    for (std::uint32_t& word : header.reserved2) word = Swap32(word);
    header.nFileKind = Swap32(header.nFileKind);
    header.reserved4 = Swap32(header.reserved4);
}

void RecoveryTagList(TCTSTagList& list)
{
    Swap16At(list.pData);
    Swap16At(list.pData + 2);
    for (std::uint32_t i = 0; i < list.nCount; ++i) {
        unsigned char* pEntry = list.pData + 4 + std::uint64_t{i} * list.nEntrySize;
        Swap32At(pEntry);
        Swap32At(pEntry + list.nEntrySize - 8);
        Swap32At(pEntry + list.nEntrySize - 4);
    }
}

const unsigned char* TagEntry(const TCTSTagList& list, std::uint32_t index)
{
    return list.pData + 4 + std::uint64_t{index} * list.nEntrySize;
}

}  // namespace

CCTSDecoder::~CCTSDecoder() { CloseCTSService(); }

void CCTSDecoder::CloseSource(Source& source)
{
    if (source.pFile != nullptr) std::fclose(source.pFile);
    std::free(source.tagList.pData);
    source = Source{};
}

void CCTSDecoder::CloseCTSService()
{
    CloseSource(m_main);
    CloseSource(m_ucs);
}

bool CCTSDecoder::ReadAt(const Source& source, std::uint64_t offset, void* pDest,
                         std::uint64_t length)
{
    if (offset > source.nLength || length > source.nLength - offset) return false;
    if (source.pImage != nullptr) {
        std::memcpy(pDest, source.pImage + offset, length);
        return true;
    }
    if (source.pFile == nullptr ||
        std::fseek(source.pFile, static_cast<long>(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(pDest, 1, length, source.pFile) == length;
}

bool CCTSDecoder::CreateEntry(Source& source, SourceKind kind)
{
    if (kind != SourceKind::Image) {
        if (std::fseek(source.pFile, 0, SEEK_END) != 0) return false;
        const long length = std::ftell(source.pFile);
        if (length < 0 || static_cast<std::uint64_t>(length) <= kCTSHeaderSize) return false;
        source.nLength = static_cast<std::uint64_t>(length);
    } else {
        // An image is as long as its header says; the caller vouches for that many bytes.
        source.nLength = kCTSHeaderSize;
    }

    unsigned char raw[kCTSHeaderSize];
    if (!ReadAt(source, 0, raw, sizeof raw)) return false;
    std::memcpy(&source.header, raw, sizeof raw);
    TCTSFileHeader& header = source.header;

    source.nMarkAsRead = header.nByteOrderMark;
    if (source.nMarkAsRead == kCTSSwappedByteOrderMark) {
        source.fSwapped = true;
    } else if (source.nMarkAsRead != kCTSByteOrderMark) {
        return false;
    }
    if (std::memcmp(header.magic, "zolt", 4) != 0) return false;
    const std::uint64_t storedSize =
        source.fSwapped ? Swap32(header.nFileSize) : header.nFileSize;
    if (kind == SourceKind::Image) {
        if (storedSize <= kCTSHeaderSize) return false;
        source.nLength = storedSize;
    } else if (storedSize != source.nLength) {
        return false;
    }
    source.nVersion = ParseVersion(header.version);
    if (source.fSwapped) RecoveryHeader(header);

    if (source.nVersion <= 0) return false;
    if (kind == SourceKind::UCS ? header.nFileKind != kCTSUCSFileKind
                                : header.nFileKind > kCTSMaxFileKind) {
        return false;
    }

    const std::uint64_t listOffset =
        source.nVersion == 1 ? kCTSVersion1TagListOffset : header.nTagListOffset;
    unsigned char counts[4];
    if (!ReadAt(source, listOffset, counts, sizeof counts)) return false;
    std::uint32_t count = Load16(counts);
    std::uint32_t entrySize = Load16(counts + 2);
    if (source.fSwapped) {
        count = Swap16(static_cast<std::uint16_t>(count));
        entrySize = Swap16(static_cast<std::uint16_t>(entrySize));
    }
    if (source.nVersion <= 2) entrySize = kCTSOldEntrySize;
    if (entrySize < kCTSEntryFixedBytes) return false;

    const std::uint64_t listBytes = std::uint64_t{count} * entrySize + 4;
    if (listBytes > kCTSMaxBuffer) return false;
    auto* pList = static_cast<unsigned char*>(std::malloc(listBytes));
    if (pList == nullptr) return false;
    if (!ReadAt(source, listOffset, pList, listBytes)) {
        std::free(pList);
        return false;
    }
    source.tagList.pData = pList;
    source.tagList.nCount = count;
    source.tagList.nEntrySize = entrySize;
    if (source.fSwapped) RecoveryTagList(source.tagList);
    return true;
}

int CCTSDecoder::StartCTSService(const char* pMainPath, const char* pUCSPath, const void* pImage)
{
    if (pImage != nullptr) {
        m_main.pImage = static_cast<const unsigned char*>(pImage);
        if (CreateEntry(m_main, SourceKind::Image)) return 1;
        CloseSource(m_main);
    }
    if (m_main.tagList.pData != nullptr) return 1;
    if (pMainPath == nullptr || pMainPath[0] == '\0') return 0;
    m_main.pFile = TervanePlatform::OpenInputFile(pMainPath);
    if (m_main.pFile == nullptr) return 0;
    if (!CreateEntry(m_main, SourceKind::Main)) {
        CloseCTSService();
        return 0;
    }

    if (pUCSPath == nullptr || pUCSPath[0] == '\0') return 1;
    m_ucs.pFile = TervanePlatform::OpenInputFile(pUCSPath);
    if (m_ucs.pFile == nullptr) return 1;
    if (!CreateEntry(m_ucs, SourceKind::UCS)) CloseSource(m_ucs);
    return 1;
}

long CCTSDecoder::GetMatchedIndex(const TCTSTagList& list, std::uint32_t tableId,
                                  const signed char* pAddSig, std::uint32_t sigLength)
{
    if (list.pData == nullptr) return -1;
    const std::uint32_t entrySigLength = list.nEntrySize - kCTSEntryFixedBytes;
    const std::uint32_t n = entrySigLength < sigLength ? entrySigLength : sigLength;
    for (std::uint32_t i = 0; i < list.nCount; ++i) {
        const unsigned char* pEntry = TagEntry(list, i);
        if (Load32(pEntry) != tableId) continue;
        const unsigned char* pSig = pEntry + 4;
        bool fAgrees = true;
        for (std::uint32_t k = 0; k < n && fAgrees; ++k) {
            fAgrees = pSig[k] == 0 || pSig[k] == static_cast<unsigned char>(pAddSig[k]);
        }
        if (fAgrees) return static_cast<long>(i);
    }
    return -1;
}

unsigned char* CCTSDecoder::GetCTSService(std::uint32_t tableId, const signed char* pAddSig,
                                          std::int32_t sigLength, std::uint32_t* pTableSize)
{
    if (pTableSize != nullptr) *pTableSize = 0;
    const std::uint32_t requested =
        (pAddSig == nullptr || sigLength < 0) ? 0 : static_cast<std::uint32_t>(sigLength);

    const long mainIndex = GetMatchedIndex(m_main.tagList, tableId, pAddSig, requested);
    if (mainIndex < 0) return nullptr;
    const Source* pSource = &m_main;
    const unsigned char* pEntry = TagEntry(m_main.tagList, static_cast<std::uint32_t>(mainIndex));
    std::uint32_t entrySize = m_main.tagList.nEntrySize;

    const long ucsIndex = GetMatchedIndex(m_ucs.tagList, tableId, pAddSig, requested);
    if (ucsIndex >= 0) {
        const unsigned char* pUCSEntry =
            TagEntry(m_ucs.tagList, static_cast<std::uint32_t>(ucsIndex));
        if (m_ucs.tagList.nEntrySize == entrySize &&
            std::memcmp(pUCSEntry + 4, pEntry + 4, entrySize - kCTSEntryFixedBytes) == 0) {
            pSource = &m_ucs;
            pEntry = pUCSEntry;
        }
    }

    const std::uint32_t offset = Load32(pEntry + entrySize - 8);
    const std::uint32_t size = Load32(pEntry + entrySize - 4);
    if (offset == 0 || size == 0 || size > kCTSMaxBuffer) return nullptr;
    // A table that would reach past the end of its file is refused before its copy is made.
    if (std::uint64_t{offset} + size > pSource->nLength) return nullptr;
    auto* pTable = static_cast<unsigned char*>(std::malloc(size));
    if (pTable == nullptr) return nullptr;
    if (!ReadAt(*pSource, offset, pTable, size)) {
        std::free(pTable);
        return nullptr;
    }
    if (pSource->fSwapped) RecoveryCTSData(tableId, pTable, size);
    if (pTableSize != nullptr) *pTableSize = size;
    return pTable;
}

void RecoveryCTSData(std::uint32_t tableId, unsigned char* pTable, std::uint64_t size)
{
    switch (tableId) {
    case kCTSOld3DTableId: {
        if (size < 6) return;
        Swap16Run(pTable, 3);
        const std::uint64_t grid = Load16(pTable);
        const std::uint64_t samples = grid * grid * grid * Load16(pTable + 2);  // < 2^64
        const std::uint64_t bytesPerSample = Load16(pTable + 4);
        if (bytesPerSample == 2 && samples <= (size - 6) / 2) {
            Swap16Run(pTable + 6, samples);
        }
        return;
    }
    case kCTSOld1DTableId: {
        if (size < 4) return;
        Swap16Run(pTable, 2);
        const std::uint64_t entries = Load16(pTable);
        const std::uint64_t bytesPerEntry = Load16(pTable + 2);
        if (bytesPerEntry == 2 && size >= 4 + entries * bytesPerEntry) {
            Swap16Run(pTable + 4, entries);
        }
        return;
    }
    case kCTSOldDitherTableId:
        if (size >= 4) Swap16Run(pTable, 2);
        return;
    case 1001:
        if (size >= 28) Swap16At(pTable);
        return;
    case 1002:
        if (size > 17049) Swap16At(pTable);
        return;
    case 1003:
        if (size > 201481) Swap16At(pTable);
        return;
    default: {
        if (size < kCTSNewTableHeaderSize) return;
        Swap32Run(pTable, 7);
        std::uint64_t h[7];
        for (int i = 0; i < 7; ++i) h[i] = Load32(pTable + 4 * i);
        const std::uint64_t words32 = h[1] + h[2];
        const std::uint64_t words16 = h[3] + h[4];
        if (size >= kCTSNewTableHeaderSize + 4 * words32 + 2 * words16 + h[5] + h[6]) {
            Swap32Run(pTable + kCTSNewTableHeaderSize, words32);
            Swap16Run(pTable + kCTSNewTableHeaderSize + 4 * words32, words16);
        }
        return;
    }
    }
}

}  // namespace ZOLT
