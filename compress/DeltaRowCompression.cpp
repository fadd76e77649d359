// Delta-row coding of a band against a seed row that carries on from row to row.
#include "compress/RowCompression.h"

#include <algorithm>
#include <cstring>

namespace TervanePDLComposer::Compress {

namespace {
constexpr std::size_t kMaxRowSize = 0xFFFF;
}

std::size_t DeltaRowCompression_MaxOutput(std::size_t length, std::size_t rowBytes)
{
    if (rowBytes == 0)
        return 0;
    return (length / rowBytes) * (2 + rowBytes + (rowBytes + 7) / 8);
}

std::size_t SetCommandByte(unsigned char* pOutput, unsigned int countMinusOne, std::size_t offset)
{
    const std::size_t low = std::min<std::size_t>(offset, 31);
    pOutput[0] = static_cast<unsigned char>((countMinusOne << 5) | low);
    if (offset < 31)
        return 1;
    std::size_t o = 1;
    std::size_t rest = offset - 31;
    while (rest > 254) {
        pOutput[o++] = 255;
        rest -= 255;
    }
    pOutput[o++] = static_cast<unsigned char>(rest);
    return o;
}

std::size_t SetData(unsigned char* pOutput, const unsigned char* pInput, std::size_t count)
{
    std::memcpy(pOutput, pInput, count);
    return count;
}

void SetCompressedLineSize(unsigned char* pOutput, unsigned short size)
{
    pOutput[0] = static_cast<unsigned char>(size & 0xFF);
    pOutput[1] = static_cast<unsigned char>(size >> 8);
}

int DeltaRowCompression(const unsigned char* pInput, std::size_t length, std::size_t rowBytes,
                        unsigned char* pOutput, std::size_t* pOutLength,
                        unsigned char* pSeedRow)
{
    if (rowBytes == 0 ? length != 0 : length % rowBytes != 0)
        return 0;
    std::size_t o = 0;
    for (std::size_t rowStart = 0; rowStart < length; rowStart += rowBytes) {
        const unsigned char* pRow = pInput + rowStart;
        const std::size_t sizePos = o;
        o += 2;
        std::size_t offset = 0;
        std::size_t x = 0;
        while (x < rowBytes) {
            if (pRow[x] == pSeedRow[x]) {
                ++offset;
                ++x;
                continue;
            }
            std::size_t run = 1;
            while (x + run < rowBytes && pRow[x + run] != pSeedRow[x + run])
                ++run;
            while (run > 0) {
                // Runs of up to 8 bytes; the command of a short offset is one byte.
                const std::size_t count = std::min<std::size_t>(run, 8);
                if (offset < 31)
                    pOutput[o++] = static_cast<unsigned char>(((count - 1) << 5) | offset);
                else
                    o += SetCommandByte(pOutput + o, static_cast<unsigned int>(count - 1), offset);
                std::memcpy(pOutput + o, pRow + x, count);
                o += count;
                offset = 0;
                x += count;
                run -= count;
            }
        }
        const std::size_t rowSize = o - sizePos - 2;
        if (rowSize > kMaxRowSize)
            return 0;
        SetCompressedLineSize(pOutput + sizePos, static_cast<unsigned short>(rowSize));
        std::memcpy(pSeedRow, pRow, rowBytes);
    }
    *pOutLength = o;
    return 1;
}

}  // namespace TervanePDLComposer::Compress
