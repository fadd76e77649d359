// Ordered dithering of gray and CMYK bands against threshold matrices from the colour-table
// file (ready matrices or screen definitions through a tone curve) or built in.
#include "colour/CHalftoningService.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <new>

#include "colour/CCTSDecoder.h"
#include "colour/ZOLTStageTables.h"

namespace ZOLT {

namespace {

// Real screens stay far below these; a table beyond them is refused like any other bad table.
constexpr std::int64_t kMaxMatrixSide = 4096;
constexpr std::int64_t kMaxMatrixRowBytes = 65535;  // offsets are 16-bit
constexpr std::int64_t kMaxMatrixBytes = std::int64_t{16} << 20;
constexpr std::uint32_t kToneCurveBytes = 256 * 2;
constexpr std::uint32_t kNewDitherHeader = 12;
constexpr std::uint32_t kHSNHeader = 48;
constexpr std::uint32_t kSCN16Header = 32;
constexpr std::int32_t kResolution12X6X2L = 37;

// --- Built-in matrices -----------------------------------------------------------------
// Clustered dots on a 45-degree lattice, two dots per square tile. Cells are ranked by their
// squared distance to the nearer dot centre and the thresholds fall evenly with the rank (a
// high threshold inks first), so each level inks its share of the tile. The first cells of
// row 0 keep the values by which the screens are known.

constexpr int SquaredDistanceToDot(int x, int y, int period)
{
    const int half = period / 2;
    int best = period * period;
    for (int cx = -period; cx <= 2 * period; cx += half) {
        for (int cy = -period; cy <= 2 * period; cy += half) {
            // Centres at (0, 0) and (half, half) of every tile.
            if (((cx / half) + (cy / half)) % 2 != 0) continue;
            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d < best) best = d;
        }
    }
    return best;
}

// Rank of each cell of a tile, 0 for the first to ink; ties go by position.
template <int Tile>
constexpr std::array<int, Tile * Tile> RankTile()
{
    constexpr int kCells = Tile * Tile;
    std::array<int, kCells> key{};
    std::array<int, kCells> rank{};
    for (int i = 0; i < kCells; ++i) key[i] = SquaredDistanceToDot(i % Tile, i / Tile, Tile) * kCells + i;
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) rank[i] += key[j] < key[i] ? 1 : 0;
    }
    return rank;
}

constexpr int kBiLevelWidth = 192;
constexpr int kBiLevelHeight = 96;
constexpr int kBiLevelTile = 12;
constexpr unsigned char kBiLevelRow0[kBiLevelTile] = {222, 159, 125, 37, 22, 9,
                                                      3,   10,  16,  54, 142, 197};

constexpr std::array<unsigned char, kBiLevelWidth * kBiLevelHeight> MakeBiLevel()
{
    constexpr auto kRank = RankTile<kBiLevelTile>();
    constexpr int kLast = kBiLevelTile * kBiLevelTile - 1;
    std::array<unsigned char, kBiLevelWidth * kBiLevelHeight> m{};
    for (int y = 0; y < kBiLevelHeight; ++y) {
        for (int x = 0; x < kBiLevelWidth; ++x) {
            const int tx = x % kBiLevelTile, ty = y % kBiLevelTile;
            const int t = ty == 0 ? kBiLevelRow0[tx] : 255 - kRank[ty * kBiLevelTile + tx] * 254 / kLast;
            m[y * kBiLevelWidth + x] = static_cast<unsigned char>(t);
        }
    }
    return m;
}

constexpr int kFourLevelWidth = 24;
constexpr int kFourLevelHeight = 24;
constexpr int kFourLevelTile = 8;
constexpr int kFourLevelRow0[4] = {254, 209, 56, 11};  // each cell's first threshold

constexpr std::array<unsigned char, kFourLevelWidth * 4 * kFourLevelHeight> MakeFourLevel()
{
    constexpr auto kRank = RankTile<kFourLevelTile>();
    constexpr int kLast = kFourLevelTile * kFourLevelTile - 1;
    std::array<unsigned char, kFourLevelWidth * 4 * kFourLevelHeight> m{};
    for (int y = 0; y < kFourLevelHeight; ++y) {
        for (int x = 0; x < kFourLevelWidth; ++x) {
            const int tx = x % kFourLevelTile, ty = y % kFourLevelTile;
            const int b = ty == 0 && tx < 4 ? kFourLevelRow0[tx]
                                            : 254 - kRank[ty * kFourLevelTile + tx] * 244 / kLast;
            unsigned char* cell = &m[(y * kFourLevelWidth + x) * 4];
            cell[0] = static_cast<unsigned char>(b);
            cell[1] = static_cast<unsigned char>(b - (b > 100 ? 5 : 4));
            cell[2] = static_cast<unsigned char>(b - 9);
            cell[3] = 0;
        }
    }
    return m;
}

constexpr auto kBiLevel = MakeBiLevel();
constexpr auto kFourLevel = MakeFourLevel();

static_assert(kBiLevel[0] == 222 && kBiLevel[6] == 3 && kBiLevel[11] == 197);
static_assert(kFourLevel[0] == 254 && kFourLevel[1] == 249 && kFourLevel[2] == 245 &&
              kFourLevel[4] == 209 && kFourLevel[5] == 204 && kFourLevel[6] == 200 &&
              kFourLevel[8] == 56 && kFourLevel[9] == 52 && kFourLevel[10] == 47 &&
              kFourLevel[12] == 11 && kFourLevel[13] == 7 && kFourLevel[14] == 2);

// --- Matrix building -------------------------------------------------------------------

int LevelsFor(std::int32_t format)
{
    switch (format) {
    case BLACK1:
    case KCMY1X4: return 1;
    case BLACK2:
    case KCMY2X4: return 3;
    case BLACK4:
    case KCMY4X4: return 15;
    default: return 0;
    }
}

bool ValidLevels(std::int64_t levels) { return levels == 1 || levels == 3 || levels == 15; }

std::int64_t CellBytes(std::int64_t levels) { return levels == 1 ? 1 : levels + 1; }

// Builds a matrix of width x height cells of `levels` thresholds. Source cell (x, y) starts
// at pCells + y x srcRowBytes + x x srcCellBytes; the source must hold all rows.
bool BuildMatrix(const unsigned char* pCells, std::int64_t width, std::int64_t height,
                 std::int64_t levels, std::int64_t srcCellBytes, std::int64_t srcRowBytes,
                 TZOLTDitherTable* pMatrix)
{
    if (width <= 0 || height <= 0 || width > kMaxMatrixSide || height > kMaxMatrixSide) {
        return false;
    }
    std::int64_t rowBytes = width * CellBytes(levels);
    if (levels == 1) rowBytes = (width + 7) / 8 * 8 + (width % 4 != 0 ? 8 : 0);
    if (rowBytes > kMaxMatrixRowBytes || rowBytes * height > kMaxMatrixBytes) return false;
    std::unique_ptr<unsigned char[]> pData(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(rowBytes * height)]());
    if (!pData) return false;
    for (std::int64_t y = 0; y < height; ++y) {
        const unsigned char* s = pCells + y * srcRowBytes;
        unsigned char* d = pData.get() + y * rowBytes;
        if (levels == 1) {
            for (std::int64_t x = 0; x < rowBytes; ++x) d[x] = s[(x % width) * srcCellBytes];
        } else {
            for (std::int64_t x = 0; x < width; ++x) {
                std::memcpy(d + x * (levels + 1), s + x * srcCellBytes,
                            static_cast<std::size_t>(levels));
            }
        }
    }
    pMatrix->nWidth = static_cast<std::int32_t>(width);
    pMatrix->nHeight = static_cast<std::int32_t>(height);
    pMatrix->nBytesPerRow = static_cast<std::int32_t>(rowBytes);
    pMatrix->nLevels = static_cast<std::int32_t>(levels);
    pMatrix->pData = std::move(pData);
    return true;
}

// A new-style matrix table: u16 width, height, width, height, levels, screen, then cells.
bool DitherAlign(const CCTSTable& table, int levels, TZOLTDitherTable* pMatrix)
{
    if (!table || table.size() < kCTSNewTableHeaderSize + kNewDitherHeader) return false;
    const unsigned char* p = table.data() + kCTSNewTableHeaderSize;
    const std::int64_t width = LoadHost16(p), height = LoadHost16(p + 2);
    const std::int64_t tableLevels = LoadHost16(p + 8);
    if (tableLevels != levels) return false;
    const std::int64_t cell = CellBytes(levels);
    if (kCTSNewTableHeaderSize + kNewDitherHeader + width * height * cell > table.size()) {
        return false;
    }
    return BuildMatrix(p + kNewDitherHeader, width, height, levels, cell, width * cell, pMatrix);
}

// An old-form matrix table: u16 row length, u16 height, then rows of 1, 3 or 15 bytes a cell.
bool DitherOldAlign(const CCTSTable& table, int levels, TZOLTDitherTable* pMatrix)
{
    if (!table || table.size() < 4) return false;
    const std::int64_t rowLength = LoadHost16(table.data());
    const std::int64_t height = LoadHost16(table.data() + 2);
    if (rowLength % levels != 0 || 4 + rowLength * height > table.size()) return false;
    return BuildMatrix(table.data() + 4, rowLength / levels, height, levels, levels, rowLength,
                       pMatrix);
}

bool LoadToneCurve(const CCTSTable& table, std::uint16_t* pCurve)
{
    if (!table) return false;
    for (int i = 0; i < 256; ++i) {
        pCurve[i] = LoadHost16(table.data() + kCTSNewTableHeaderSize + 2 * i);
    }
    return true;
}

// Thresholds from an HSN screen definition (blocks of cells with a cell and a block order).
bool ConvertHSN2BinaryDither(const CCTSTable& def, const std::uint16_t* pCurve,
                             TZOLTDitherTable* pMatrix, int levels)
{
    if (!def || def.size() < kCTSNewTableHeaderSize + kHSNHeader) return false;
    const unsigned char* p = def.data() + kCTSNewTableHeaderSize;
    const std::uint64_t available = def.size() - kCTSNewTableHeaderSize;
    std::int64_t w[9];
    for (int i = 0; i < 9; ++i) w[i] = LoadHost32(p + 4 * i);
    const std::int64_t n = w[0], rowsPerBlock = w[1], shift = w[2], blocks = w[3];
    const std::int64_t blockRows = w[4], L = w[7];
    if (!ValidLevels(L) || L != levels || (w[8] & 0xFFFF) == 0) return false;
    // Each factor below the side limit, so the products stay far inside 64 bits.
    for (const std::int64_t factor : {n, rowsPerBlock, blocks, blockRows}) {
        if (factor > kMaxMatrixSide) return false;
    }
    const std::int64_t width = blocks * n, height = blockRows * rowsPerBlock;
    if (width <= 0 || height <= 0 || width > kMaxMatrixSide || height > kMaxMatrixSide) {
        return false;
    }
    const std::uint64_t cellOrderAt = kHSNHeader + 2 * static_cast<std::uint64_t>(w[5]);
    const std::uint64_t blockOrderAt = kHSNHeader + 2 * static_cast<std::uint64_t>(w[6]);
    if (cellOrderAt + 2 * static_cast<std::uint64_t>(rowsPerBlock * n) > available ||
        blockOrderAt + 2 * static_cast<std::uint64_t>(blockRows * blocks) > available) {
        return false;
    }
    const std::int64_t cell = L + 1;
    if (width * height * cell > kMaxMatrixBytes) return false;
    std::unique_ptr<unsigned char[]> pCells(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(width * height * cell)]());
    if (!pCells) return false;
    const std::int64_t total = width * height;
    const std::int64_t blockCount = blocks * blockRows;
    std::int64_t g = 0;
    for (std::int64_t i = 0; i < blockRows; ++i) {
        if (i > 0) g = (g + shift) % width;
        for (std::int64_t j = 0; j < rowsPerBlock; ++j) {
            unsigned char* row = pCells.get() + (i * rowsPerBlock + j) * width * cell;
            for (std::int64_t k = 0; k < blocks; ++k) {
                const std::int64_t blockOrder = LoadHost16(p + blockOrderAt + 2 * (i * blocks + k));
                for (std::int64_t l = 0; l < n; ++l) {
                    const std::int64_t cellOrder = LoadHost16(p + cellOrderAt + 2 * (j * n + l));
                    unsigned char* c = row + ((g + k * n + l) % width) * cell;
                    for (std::int64_t m = 0; m < L; ++m) {
                        const std::int64_t level = total * L - blockOrder -
                                                   blockCount * L * cellOrder - m * blockCount;
                        c[m] = static_cast<unsigned char>(
                            CHalftoningService::DitherLinearization(pCurve, level));
                    }
                }
            }
        }
    }
    return BuildMatrix(pCells.get(), width, height, L, cell, width * cell, pMatrix);
}

// Thresholds from an SCN16 screen definition (one 16-bit level per cell).
bool ConvertSCN16ToBinaryDither(const CCTSTable& def, const std::uint16_t* pCurve,
                                TZOLTDitherTable* pMatrix, int levels)
{
    if (!def || def.size() < kCTSNewTableHeaderSize + kSCN16Header) return false;
    const unsigned char* p = def.data() + kCTSNewTableHeaderSize;
    const std::int64_t width = LoadHost32(p) & 0xFFFF, height = LoadHost32(p + 4) & 0xFFFF;
    const std::int64_t step = LoadHost32(p + 8), L = LoadHost32(p + 12) & 0xFFFF;
    const std::uint32_t screen = LoadHost32(p + 16) & 0xFFFF, mode = LoadHost32(p + 20);
    if (!ValidLevels(L) || L != levels || screen == 0 || width == 0 || height == 0) return false;
    if (kCTSNewTableHeaderSize + kSCN16Header + 2 * width * height > def.size()) return false;
    const std::int64_t cell = L + 1;
    if (width * height * cell > kMaxMatrixBytes) return false;
    std::unique_ptr<unsigned char[]> pCells(
        new (std::nothrow) unsigned char[static_cast<std::size_t>(width * height * cell)]());
    if (!pCells) return false;
    for (std::int64_t i = 0; i < width * height; ++i) {
        const std::int64_t v = LoadHost16(p + kSCN16Header + 2 * i);
        unsigned char* c = pCells.get() + i * cell;
        for (std::int64_t m = 0; m < L; ++m) {
            const int t = mode == 0 || m == 0
                              ? CHalftoningService::DitherLinearization(pCurve, v - m * step)
                              : 1;
            c[m] = static_cast<unsigned char>(t);
        }
    }
    return BuildMatrix(pCells.get(), width, height, L, cell, width * cell, pMatrix);
}

std::uint32_t TableIdOffset(std::int32_t mode)
{
    return mode == 2 ? kCTSPSEmulTableIdOffset : mode == 3 ? kCTSPCLEmulTableIdOffset : 0;
}

}  // namespace

int CHalftoningService::DitherLinearization(const std::uint16_t* pCurve, std::int64_t t)
{
    int first;
    if (pCurve[127] < t) {
        first = pCurve[191] < t ? 192 : 128;
    } else {
        first = pCurve[63] < t ? 64 : 0;
    }
    for (int i = first; i < first + 64; ++i) {
        if (pCurve[i] >= t) return i;
    }
    return 255;
}

bool CHalftoningService::GenerateZOLTDither(std::int32_t format, int channel,
                                            const TZOLTConversionInfo& info,
                                            const CCTSReader& reader,
                                            TZOLTDitherTable* pMatrix) const
{
    *pMatrix = TZOLTDitherTable{};
    if (info.nResolution == kResolution12X6X2L) {
        if (format == BLACK2) format = BLACK1;
        if (format == KCMY2X4) format = KCMY1X4;
    }
    const int levels = LevelsFor(format);
    if (levels == 0) return false;
    signed char sig[kZOLTAddSigLength];
    signed char oldSig[kZOLTAddSigLength];
    InitCTSAddSig(info, channel, sig);
    InitCTSAddSigHostOld(info, channel, oldSig);
    const std::uint32_t offset = TableIdOffset(info.nConversionMode);

    if (reader.IsOpen()) {
        if (channel >= 1 && channel <= 5) {
            std::uint16_t curve[256];
            const bool fCurve = LoadToneCurve(
                reader.Get(kCTSToneCurveTableId + offset, sig, kCTSNewTableHeaderSize + kToneCurveBytes),
                curve);
            if (fCurve) {
                const bool fBuilt =
                    channel == 3 || channel == 5
                        ? ConvertSCN16ToBinaryDither(reader.Get(kCTSSCN16TableId + offset, sig, 0),
                                                     curve, pMatrix, levels)
                        : ConvertHSN2BinaryDither(reader.Get(kCTSHSNTableId + offset, sig, 0),
                                                  curve, pMatrix, levels);
                if (fBuilt) return true;
            }
        }
        if (DitherAlign(reader.Get(kCTSDitherTableId + offset, sig, 0), levels, pMatrix) ||
            DitherOldAlign(reader.Get(kCTSOldDitherTableId, oldSig, 0), levels, pMatrix)) {
            return true;
        }
    }
    if (levels == 1) {
        return BuildMatrix(kBiLevel.data(), kBiLevelWidth, kBiLevelHeight, 1, 1, kBiLevelWidth,
                           pMatrix);
    }
    if (levels == 3) {
        return BuildMatrix(kFourLevel.data(), kFourLevelWidth, kFourLevelHeight, 3, 4,
                           kFourLevelWidth * 4, pMatrix);
    }
    return false;
}

int CHalftoningService::InitGrayHT(TZOLTIPApplyInfo* pApply, const TIPFWServiceHandle* pHandle)
{
    if (pApply == nullptr || pHandle == nullptr || pHandle->pConvInfo == nullptr) return 0;
    for (TZOLTDitherTable& matrix : m_matrix) matrix = TZOLTDitherTable{};
    const TZOLTConversionInfo& info = *pHandle->pConvInfo;
    CCTSReader reader(pHandle->pCTSFile, pHandle->pUCSFile, info.pCallerTable);
    const bool fBuilt =
        GenerateZOLTDither(pApply->nStageOutput, kSigChannelK, info, reader, &m_matrix[kInkK]);
    pApply->nActive = fBuilt ? 1 : 0;
    m_apply = *pApply;
    return pApply->nActive;
}

int CHalftoningService::InitCMYKHT(TZOLTIPApplyInfo* pApply, const TIPFWServiceHandle* pHandle)
{
    if (pApply == nullptr || pHandle == nullptr || pHandle->pConvInfo == nullptr) return 0;
    for (TZOLTDitherTable& matrix : m_matrix) matrix = TZOLTDitherTable{};
    const TZOLTConversionInfo& info = *pHandle->pConvInfo;
    CCTSReader reader(pHandle->pCTSFile, pHandle->pUCSFile, info.pCallerTable);
    const std::int32_t format = pApply->nStageOutput;
    const bool fBuilt =
        GenerateZOLTDither(format, kSigChannelC, info, reader, &m_matrix[kInkC]) &&
        GenerateZOLTDither(format, kSigChannelM, info, reader, &m_matrix[kInkM]) &&
        GenerateZOLTDither(format, kSigChannelY, info, reader, &m_matrix[kInkY]) &&
        GenerateZOLTDither(format, kSigChannelK, info, reader, &m_matrix[kInkK]);
    pApply->nActive = fBuilt ? 1 : 0;
    m_apply = *pApply;
    return pApply->nActive;
}

bool CHalftoningService::GetDitherIndex(const TZOLTDitherTable& matrix, std::int32_t outWidth,
                                        TZOLTDitherIndexBuffer* pIndex) const
{
    const bool fBiLevel = matrix.nLevels == 1;
    const std::int32_t key = fBiLevel ? matrix.nWidth : matrix.nBytesPerRow;
    const std::int64_t count = fBiLevel ? (std::int64_t{outWidth} + 7) / 8 + 1 : outWidth;
    if (key <= 0 || count <= 0) return false;
    if (pIndex->pData && pIndex->nBuiltFor == key && pIndex->nCount >= count) return true;
    std::unique_ptr<std::uint16_t[]> pData(
        new (std::nothrow) std::uint16_t[static_cast<std::size_t>(count)]);
    if (!pData) return false;
    const std::int64_t step = fBiLevel ? 8 : matrix.nLevels + 1;
    for (std::int64_t k = 0; k < count; ++k) {
        pData[k] = static_cast<std::uint16_t>((k * step) % key);
    }
    pIndex->pData = std::move(pData);
    pIndex->nBuiltFor = key;
    pIndex->nCount = static_cast<std::int32_t>(count);
    return true;
}

namespace {

// Output pixel rules; each clears bits of the 0xFF background where ink goes.
struct OneBitRule {
    static void Apply(const unsigned char* row, const std::uint16_t* index, std::int64_t x,
                      int v, unsigned char* d)
    {
        if (v < row[index[x >> 3] + (x & 7)]) d[x >> 3] &= static_cast<unsigned char>(~(0x80 >> (x & 7)));
    }
};

// Three thresholds a cell: the value is how many the input reaches (3 is white).
struct TwoBitRule {
    static void Apply(const unsigned char* row, const std::uint16_t* index, std::int64_t x,
                      int v, unsigned char* d)
    {
        const unsigned char* cell = row + index[x];
        const int n = (v >= cell[0]) + (v >= cell[1]) + (v >= cell[2]);
        d[x >> 2] &= static_cast<unsigned char>(~((3 - n) << (6 - 2 * (x & 3))));
    }
};

// A bi-level matrix read for 2-bit output: full ink or none.
struct TwoBitFromBiLevelRule {
    static void Apply(const unsigned char* row, const std::uint16_t* index, std::int64_t x,
                      int v, unsigned char* d)
    {
        if (v < row[index[x >> 3] + (x & 7)]) {
            d[x >> 2] &= static_cast<unsigned char>(~(3 << (6 - 2 * (x & 3))));
        }
    }
};

struct PlaneJob {
    const unsigned char* pSrc;
    std::int64_t srcStep;   // bytes from pixel to pixel
    std::int64_t srcStride;
    std::int64_t width;     // input pixels
    std::int64_t height;    // input rows
    unsigned char* pDst;
    std::int64_t dstStride;
    const TZOLTDitherTable* pMatrix;
    const std::uint16_t* pIndex;
    std::int64_t firstRow;
    int scale;              // 1 same size, 2 twice the width and height
};

template <class Rule>
bool ScreenPlane(const PlaneJob& job)
{
    bool fInk = false;
    const TZOLTDitherTable& m = *job.pMatrix;
    const std::int64_t outWidth = job.width * job.scale;
    for (std::int64_t y = 0; y < job.height; ++y) {
        const unsigned char* s = job.pSrc + y * job.srcStride;
        for (int sub = 0; sub < job.scale; ++sub) {
            std::int64_t matrixRow = (job.scale * (job.firstRow + y) + sub) % m.nHeight;
            if (matrixRow < 0) matrixRow += m.nHeight;
            const unsigned char* row = m.pData.get() + matrixRow * m.nBytesPerRow;
            unsigned char* d = job.pDst + (y * job.scale + sub) * job.dstStride;
            for (std::int64_t x = 0; x < outWidth; ++x) {
                const int v = s[(x / job.scale) * job.srcStep];
                if (v == 255) continue;  // white never inks
                fInk = true;
                Rule::Apply(row, job.pIndex, x, v, d);
            }
        }
    }
    return fInk;
}

}  // namespace

int CHalftoningService::DoScreening(const TZOLTImageDataInfo* pIn, TZOLTImageDataInfo* pOut,
                                    std::int32_t firstRow)
{
    if (pIn == nullptr || pOut == nullptr) return 0;
    int bits = 0;
    int planes = 0;
    if (pIn->nType == GRAY8) {
        planes = 1;
        bits = pOut->nType == BLACK1 ? 1 : pOut->nType == BLACK2 ? 2 : 0;
    } else if (pIn->nType == CMYK32) {
        planes = 4;
        bits = pOut->nType == KCMY1X4 ? 1 : pOut->nType == KCMY2X4 ? 2 : 0;
    }
    if (bits == 0 || pIn->nWidth <= 0 || pIn->nHeight <= 0) return 0;
    const std::int64_t inW = pIn->nWidth, inH = pIn->nHeight;
    const std::int64_t qw = pOut->nWidth / inW, qh = pOut->nHeight / inH;
    const int scale = qw == 1 && qh == 1 ? 1 : qw == 2 && qh == 2 ? 2 : 0;
    if (scale == 0) return 0;
    const std::int64_t srcStep = planes == 1 ? 1 : 4;
    const std::int64_t outRowBytes = (inW * scale * bits + 7) / 8;
    if (!ZOLTBandFits(*pIn, inW * srcStep, inH, 1) ||
        !ZOLTBandFits(*pOut, outRowBytes, pOut->nHeight, planes)) {
        return 0;
    }
    // Planes K, C, M, Y; a CMYK32 pixel holds C, M, Y, K.
    static constexpr Ink kPlaneInk[4] = {kInkK, kInkC, kInkM, kInkY};
    static constexpr int kSourceByte[4] = {3, 0, 1, 2};
    for (int p = 0; p < planes; ++p) {
        const TZOLTDitherTable& m = m_matrix[kPlaneInk[p]];
        const bool fUsable = m.pData && (m.nLevels == 1 || (bits == 2 && m.nLevels == 3));
        if (!fUsable || !GetDitherIndex(m, pOut->nWidth, &m_index[kPlaneInk[p]])) return 0;
    }
    bool fInk = false;
    const std::int64_t planeBytes = std::int64_t{pOut->nHeight} * pOut->nBytesPerRow;
    for (int p = 0; p < planes; ++p) {
        const Ink ink = kPlaneInk[p];
        const PlaneJob job{pIn->pData + (planes == 1 ? 0 : kSourceByte[p]),
                           srcStep,
                           pIn->nBytesPerRow,
                           inW,
                           inH,
                           pOut->pData + p * planeBytes,
                           pOut->nBytesPerRow,
                           &m_matrix[ink],
                           m_index[ink].pData.get(),
                           firstRow,
                           scale};
        const int levels = m_matrix[ink].nLevels;
        if (bits == 1) {
            fInk |= ScreenPlane<OneBitRule>(job);
        } else if (levels == 3) {
            fInk |= ScreenPlane<TwoBitRule>(job);
        } else {
            fInk |= ScreenPlane<TwoBitFromBiLevelRule>(job);
        }
    }
    return fInk ? 1 : 0;
}

}  // namespace ZOLT
