// XOR-FBB block codec: a band, transposed so that page columns run on, coded as literal
// runs and back-references over 64 learned distances, or stored when that does not pay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TervanePDLComposer::Compress {

constexpr std::uint32_t kXORFBB_Magic = 0x09ABCDEF;
constexpr std::size_t kXORFBB_HeaderSize = 8;
constexpr std::size_t kXORFBB_Distances = 64;
constexpr std::size_t kXORFBB_MaxPrefix = 128;
constexpr std::size_t kXORFBB_MaxMatch = 514;
constexpr std::size_t kXORFBB_MaxDistance = 1024;

// Results besides a block size.
constexpr std::int64_t kXORFBB_BadMagic = -1;
constexpr std::int64_t kXORFBB_BadBlock = -2;

// A learned distance table: 64 offsets (the negatives of distances) and their early-accept
// lengths; xFX_rFXOffs[0] is 0 until something is learned.
struct XORFBB_Table {
    std::int32_t xFX_rFXOffs[kXORFBB_Distances] = {};
    std::int32_t xFX_MaxMatchCnts[kXORFBB_Distances] = {};
};

// Codes the band of H rows of W bytes into one block at pOutput, which must hold
// XORFBB_BMP_MaxBlockSize(W, H) bytes; pWork (XORFBB_BMP_NeedPoolSize bytes, or null)
// takes the transposed copy. A non-zero searchParameter relearns the distance table.
// Returns the block size.
std::int64_t XORFBB_BMP_Data_En(unsigned char* pOutput, const unsigned char* pInput,
                                std::size_t W, std::size_t H, unsigned char* pWork,
                                int searchParameter);
// The same with the caller's table in place of the process-wide one: coders with tables of
// their own may run on several threads at once.
std::int64_t XORFBB_BMP_Data_En(unsigned char* pOutput, const unsigned char* pInput,
                                std::size_t W, std::size_t H, unsigned char* pWork,
                                int searchParameter, XORFBB_Table& table);

// Decodes a block of blockSize bytes into the W x H band. Returns the block bytes read,
// kXORFBB_BadMagic, or kXORFBB_BadBlock for a block that is cut short or whose distance,
// length or code does not fit the band.
std::int64_t XORFBB_BMP_Data_De(const unsigned char* pBlock, std::size_t blockSize,
                                unsigned char* pOutput, std::size_t W, std::size_t H,
                                unsigned char* pWork);

std::size_t XORFBB_BMP_NeedPoolSize(std::size_t W, std::size_t H);
std::size_t XORFBB_BMP_MaxBlockSize(std::size_t W, std::size_t H);

}  // namespace TervanePDLComposer::Compress
