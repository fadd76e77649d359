// XOR-FBB block encoder and decoder with the process-wide learned distance table.
#include "compress/XORFBB.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compress/XORBlockCommon.h"

namespace TervanePDLComposer::Compress {

namespace {

constexpr std::size_t kTableBytes = kXORFBB_Distances * 2;
constexpr std::int64_t kGaveUp = -3;
// Distances whose first bytes are compared at once.
constexpr std::size_t kGroup = 16;

// Learned on the first coded block and again whenever a block asks for it; the coders
// without a table of their own run on one thread only.
XORFBB_Table xFX_Table;

struct tFBB_CompStreamRec {
    unsigned char* pStart;
    unsigned char* pCurrent;
    unsigned char* pHeader;
};

void iCSTFBB_Reset(tFBB_CompStreamRec& cursor, unsigned char* pBuffer)
{
    cursor.pStart = pBuffer;
    cursor.pHeader = pBuffer;
    cursor.pCurrent = pBuffer + kXORFBB_HeaderSize;
}

std::size_t iCSTFBB_DataSize(const tFBB_CompStreamRec& cursor)
{
    return static_cast<std::size_t>(cursor.pCurrent - cursor.pStart);
}

void iFindXFXOffs(const unsigned char* pSeq, std::size_t rowLength, std::size_t rowCount,
                  unsigned int parameter, XORFBB_Table& table)
{
    struct Candidate {
        std::int64_t count;
        std::int32_t offset;
    };
    Candidate list[kXORFBB_MaxDistance];
    for (std::size_t d = 0; d < kXORFBB_MaxDistance; ++d)
        list[d] = {0, -static_cast<std::int32_t>(d + 1)};

    const std::size_t n = rowLength * rowCount;
    if (n > kXORFBB_MaxDistance) {
        const std::size_t divisor =
            (rowCount >= 2 && rowCount <= kXORFBB_MaxDistance + 1) ? rowCount - 1 : 1024;
        // A step of 0 would never leave the first sample.
        const std::size_t step = std::max<std::size_t>((n - kXORFBB_MaxDistance) / divisor, 1);
        // Byte counters over the window before each sample, oldest byte first
        // (window[j] counts distance kXORFBB_MaxDistance - j), added up every 255 samples.
        unsigned char window[kXORFBB_MaxDistance];
        std::size_t batch = 0;
        auto flush = [&] {
            for (std::size_t d = 1; d <= kXORFBB_MaxDistance; ++d)
                list[d - 1].count += window[kXORFBB_MaxDistance - d];
            batch = 0;
        };
        std::memset(window, 0, sizeof window);
        for (std::size_t s = kXORFBB_MaxDistance; s < n; s += step) {
            const unsigned char v = pSeq[s];
            const unsigned char* pWindow = pSeq + s - kXORFBB_MaxDistance;
            for (std::size_t j = 0; j < kXORFBB_MaxDistance; ++j)
                window[j] = static_cast<unsigned char>(window[j] + (pWindow[j] == v));
            if (++batch == 255) {
                flush();
                std::memset(window, 0, sizeof window);
            }
        }
        flush();
    }

    // Highest count first; among equal counts the earlier entry.
    for (std::size_t i = 0; i < kXORFBB_Distances; ++i) {
        for (std::size_t j = i + 1; j < kXORFBB_MaxDistance; ++j)
            if (list[j].count > list[i].count)
                std::swap(list[i], list[j]);
        table.xFX_rFXOffs[i] = list[i].offset;
    }

    int f = 0;
    if (parameter >= 1 && parameter <= 99)
        f = static_cast<int>((25700u / (64u * parameter)) & 0xFFu);
    for (std::size_t k = 0; k < kXORFBB_Distances; ++k)
        table.xFX_MaxMatchCnts[k] = std::max(static_cast<int>(kXORFBB_MaxMatch) - f * static_cast<int>(k), 3);
}

std::uint64_t LoadWord(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The bits of the first `bytes` (1 to 7) bytes of a loaded word.
std::uint64_t LeadingBytesMask(std::size_t bytes)
{
    if constexpr (std::endian::native == std::endian::little)
        return (std::uint64_t{1} << (8 * bytes)) - 1;
    else
        return ~(~std::uint64_t{0} >> (8 * bytes));
}

// The length of the common run of a and b, at most maxLen bytes; a word at a time.
std::size_t MatchLength(const unsigned char* a, const unsigned char* b, std::size_t maxLen)
{
    std::size_t len = 0;
    for (; len + 8 <= maxLen; len += 8) {
        if (const std::uint64_t diff = LoadWord(a + len) ^ LoadWord(b + len)) {
            if constexpr (std::endian::native == std::endian::little)
                return len + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            else
                return len + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
        }
    }
    while (len < maxLen && a[len] == b[len])
        ++len;
    return len;
}

// Codes the sequence after the header; kGaveUp when it would pass 3/4 of its size.
std::int64_t iCSTFBB_WriteBiLLine(tFBB_CompStreamRec& cursor, const unsigned char* pSeq,
                                  std::size_t n, const XORFBB_Table& table)
{
    unsigned char* const pData = cursor.pStart + kXORFBB_HeaderSize;
    std::size_t distance[kXORFBB_Distances];
    std::size_t largest = 0;
    for (std::size_t k = 0; k < kXORFBB_Distances; ++k) {
        distance[k] = static_cast<std::size_t>(-table.xFX_rFXOffs[k]);
        largest = std::max(largest, distance[k]);
        WRITE_LITTLEENDIAN_S16(cursor.pCurrent, static_cast<std::int16_t>(distance[k]));
        cursor.pCurrent += 2;
    }
    const std::size_t prefix = std::min({largest, kXORFBB_MaxPrefix, n});
    WRITE_LITTLEENDIAN_S32(cursor.pHeader + 4, static_cast<std::int32_t>(prefix));
    std::memcpy(cursor.pCurrent, pSeq, prefix);
    cursor.pCurrent += prefix;

    const std::size_t limit = 3 * n / 4;
    unsigned char* pLiteralCount = nullptr;
    std::size_t literalCount = 0;
    std::size_t pos = prefix;
    while (pos < n) {
        const std::size_t left = n - pos;
        std::size_t best = 0;
        std::size_t bestIndex = 0;
        if (left >= 8) {
            const std::size_t maxLen = std::min(left, kXORFBB_MaxMatch);
            const unsigned char* pCur = pSeq + pos;
            const std::uint64_t head = LoadWord(pCur);
            const std::uint64_t first3 = LeadingBytesMask(3);
            // Distances in groups: a bit for each one that matches the first 3 bytes, found
            // without a branch; only those are measured, in table order. A match shorter than
            // 3 is never coded and never ends the search, so only a candidate that matches the
            // first max(best, 2) + 1 bytes can be chosen.
            for (std::size_t k0 = 0; k0 < kXORFBB_Distances && best < maxLen; k0 += kGroup) {
                std::uint32_t group = 0;
                for (std::size_t j = 0; j < kGroup; ++j) {
                    const std::size_t d = distance[k0 + j];
                    // A distance past the start compares the position with itself.
                    const bool inside = d <= pos;
                    const std::uint64_t diff = LoadWord(pCur - (inside ? d : 0)) ^ head;
                    group |= static_cast<std::uint32_t>(inside & ((diff & first3) == 0)) << j;
                }
                for (; group != 0 && best < maxLen; group &= group - 1) {
                    const std::size_t k = k0 + static_cast<std::size_t>(std::countr_zero(group));
                    const unsigned char* pSrc = pCur - distance[k];
                    if (best > 2) {
                        const std::uint64_t diff = LoadWord(pSrc) ^ head;
                        if (best < 7 ? (diff & LeadingBytesMask(best + 1)) != 0
                                     : diff != 0 || pSrc[best] != pCur[best])
                            continue;
                    }
                    const std::size_t len = MatchLength(pSrc, pCur, maxLen);
                    if (len > best) {
                        best = len;
                        bestIndex = k;
                        if (len >= static_cast<std::size_t>(table.xFX_MaxMatchCnts[k])) {
                            k0 = kXORFBB_Distances;
                            break;
                        }
                    }
                }
            }
        } else if (left >= 3) {
            const std::size_t maxLen = left;
            const unsigned char* pCur = pSeq + pos;
            for (std::size_t k = 0; k < kXORFBB_Distances && best < maxLen; ++k) {
                const std::size_t d = distance[k];
                if (d > pos)
                    continue;
                const unsigned char* pSrc = pCur - d;
                const std::size_t need = std::max<std::size_t>(best, 2);
                if (pSrc[need] != pCur[need] || pSrc[0] != pCur[0])
                    continue;
                const std::size_t len = MatchLength(pSrc, pCur, maxLen);
                if (len > best) {
                    best = len;
                    bestIndex = k;
                    if (len >= static_cast<std::size_t>(table.xFX_MaxMatchCnts[k]))
                        break;
                }
            }
        }
        if (best >= 3) {
            if (pLiteralCount) {
                *pLiteralCount = static_cast<unsigned char>(literalCount - 1);
                pLiteralCount = nullptr;
            }
            const std::size_t code = best - 3;
            *cursor.pCurrent++ = static_cast<unsigned char>(0x80 | (code & 0x7F));
            *cursor.pCurrent++ = static_cast<unsigned char>(((code >> 7) << 6) | bestIndex);
            pos += best;
            continue;
        }
        if (!pLiteralCount) {
            pLiteralCount = cursor.pCurrent++;
            literalCount = 0;
        }
        *cursor.pCurrent++ = pSeq[pos++];
        if (++literalCount == 128) {
            *pLiteralCount = 0x7F;
            pLiteralCount = nullptr;
        }
        if (static_cast<std::size_t>(cursor.pCurrent - pData) > limit)
            return kGaveUp;
    }
    if (pLiteralCount)
        *pLiteralCount = static_cast<unsigned char>(literalCount - 1);
    return 0;
}

// Decodes n bytes of sequence from the codes after the header.
bool iCST_ReadBiLLine(const unsigned char* pBlock, std::size_t blockSize, std::size_t* pRead,
                      unsigned char* pOut, std::size_t n)
{
    std::size_t in = kXORFBB_HeaderSize;
    if (blockSize < in + kTableBytes)
        return false;
    const std::int32_t prefixField = READ_LITTLEENDIAN_S32(pBlock + 4);
    std::size_t distance[kXORFBB_Distances];
    for (std::size_t k = 0; k < kXORFBB_Distances; ++k) {
        const std::int16_t d = READ_LITTLEENDIAN_S16(pBlock + in + 2 * k);
        if (d < 1 || d > static_cast<std::int16_t>(kXORFBB_MaxDistance))
            return false;
        distance[k] = static_cast<std::size_t>(d);
    }
    in += kTableBytes;
    if (prefixField < 0 || static_cast<std::size_t>(prefixField) > std::min(kXORFBB_MaxPrefix, n))
        return false;
    const std::size_t prefix = static_cast<std::size_t>(prefixField);
    if (blockSize - in < prefix)
        return false;
    std::memcpy(pOut, pBlock + in, prefix);
    in += prefix;
    std::size_t pos = prefix;
    while (pos < n) {
        if (in >= blockSize)
            return false;
        const unsigned char b1 = pBlock[in++];
        if (b1 < 0x80) {
            const std::size_t count = std::size_t{b1} + 1;
            if (count > n - pos || count > blockSize - in)
                return false;
            std::memcpy(pOut + pos, pBlock + in, count);
            in += count;
            pos += count;
            continue;
        }
        if (in >= blockSize)
            return false;
        const unsigned char b2 = pBlock[in++];
        const std::size_t len = ((std::size_t{b2} >> 6) << 7 | (b1 & 0x7Fu)) + 3;
        const std::size_t d = distance[b2 & 0x3F];
        if (d > pos || len > n - pos)
            return false;
        for (std::size_t i = 0; i < len; ++i, ++pos)
            pOut[pos] = pOut[pos - d];  // byte by byte: source and target may overlap
    }
    *pRead = in;
    return true;
}

}  // namespace

std::size_t XORFBB_BMP_NeedPoolSize(std::size_t W, std::size_t H)
{
    return (W == 1 || H == 1) ? 0 : W * H;
}

std::size_t XORFBB_BMP_MaxBlockSize(std::size_t W, std::size_t H)
{
    return W * H + 1024;
}

std::int64_t XORFBB_BMP_Data_En(unsigned char* pOutput, const unsigned char* pInput,
                                std::size_t W, std::size_t H, unsigned char* pWork,
                                int searchParameter)
{
    return XORFBB_BMP_Data_En(pOutput, pInput, W, H, pWork, searchParameter, xFX_Table);
}

std::int64_t XORFBB_BMP_Data_En(unsigned char* pOutput, const unsigned char* pInput,
                                std::size_t W, std::size_t H, unsigned char* pWork,
                                int searchParameter, XORFBB_Table& table)
{
    const std::size_t n = W * H;
    tFBB_CompStreamRec cursor;
    iCSTFBB_Reset(cursor, pOutput);
    WRITE_LITTLEENDIAN_MAGIC_NUMBER(pOutput, kXORFBB_Magic);

    const unsigned int parameter = static_cast<unsigned int>(searchParameter) & 0xFFu;
    std::int64_t result;
    if (W != 1 && H != 1 && pWork) {
        iiTranspose(pInput, W, H, pWork);
        if (searchParameter != 0 || table.xFX_rFXOffs[0] == 0)
            iFindXFXOffs(pWork, H, W, parameter, table);
        result = iCSTFBB_WriteBiLLine(cursor, pWork, n, table);
    } else {
        if (parameter != 0 || table.xFX_rFXOffs[0] == 0)
            iFindXFXOffs(pInput, W, H, parameter, table);
        result = iCSTFBB_WriteBiLLine(cursor, pInput, n, table);
    }
    if (result == kGaveUp) {
        WRITE_LITTLEENDIAN_S32(pOutput + 4, -1);
        std::memcpy(pOutput + kXORFBB_HeaderSize, pInput, n);
        return static_cast<std::int64_t>(kXORFBB_HeaderSize + n);
    }
    return static_cast<std::int64_t>(iCSTFBB_DataSize(cursor));
}

std::int64_t XORFBB_BMP_Data_De(const unsigned char* pBlock, std::size_t blockSize,
                                unsigned char* pOutput, std::size_t W, std::size_t H,
                                unsigned char* pWork)
{
    if (blockSize < kXORFBB_HeaderSize || READ_LITTLEENDIAN_MAGIC_NUMBER(pBlock) != kXORFBB_Magic)
        return kXORFBB_BadMagic;
    const std::size_t n = W * H;
    if (READ_LITTLEENDIAN_S32(pBlock + 4) == -1) {
        if (blockSize - kXORFBB_HeaderSize < n)
            return kXORFBB_BadBlock;
        std::memcpy(pOutput, pBlock + kXORFBB_HeaderSize, n);
        return static_cast<std::int64_t>(kXORFBB_HeaderSize + n);
    }
    const bool fTransposed = W != 1 && H != 1 && pWork;
    std::size_t read = 0;
    if (!iCST_ReadBiLLine(pBlock, blockSize, &read, fTransposed ? pWork : pOutput, n))
        return kXORFBB_BadBlock;
    if (fTransposed)
        iiTranspose(pWork, H, W, pOutput);
    return static_cast<std::int64_t>(read);
}

}  // namespace TervanePDLComposer::Compress
