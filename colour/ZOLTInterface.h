// The colour engine's C interface: a handle that turns page bands (gray or RGB) into the
// halftoned planes of a printer, configured by a creation and a conversion string.
#pragma once

#include <cstdint>

#include "colour/ZOLTStage.h"

#define ZOLT_EXPORT __attribute__((visibility("default")))

namespace ZOLT {

// Caller-cleared result of IPFW_CreateHandle: the second word becomes 2 on success.
struct TZOLTReturnFlag {
    std::int32_t nReserved0;
    std::int32_t nCreated;
    std::int32_t nReserved[6];
};

constexpr std::int32_t kZOLTHandleCreated = 2;

// Caller-cleared record of IPFW_InitializeConversion: the output's planes, bits per pixel
// per plane and overlap rows come back; pCallerTable goes in (a colour-table memory image,
// or with EXT3D a caller 3D table; null for none).
struct TZOLTReturnInfo {
    std::int32_t nPlanes;
    std::int32_t nBits;
    std::int32_t nOverlapRows;
    const void* pCallerTable;
    std::int32_t nReserved[8];
};

// The only band command of IPFW_Process.
constexpr unsigned int kZOLTProcessBand = 3;

}  // namespace ZOLT

namespace ZOLT {
// The row counter of a handle, for handles that share the bands of one page: where its next
// band starts, and where a band of nRows from nRow leaves it. 0 for a null handle.
std::int32_t GetBandRow(void* hHandle);
void SetBandRow(void* hHandle, std::int32_t nRow);
std::int32_t BandRowAfter(void* hHandle, std::int32_t nRow, std::int32_t nRows);
}  // namespace ZOLT

extern "C" {

// Creates a handle from the creation string (file locations, stage options); null when an
// argument is null or the handle cannot be made.
ZOLT_EXPORT void* IPFW_CreateHandle(const char* pCreation, ZOLT::TZOLTReturnFlag* pFlag);

// Sets the handle up for the conversion string (formats, band height, colour settings) and
// reports the output's planes and bits: 1, or 0 for a null argument.
ZOLT_EXPORT int IPFW_InitializeConversion(void* hHandle, const char* pConversion,
                                          ZOLT::TZOLTReturnInfo* pInfo);

// Converts one band with command 3. Non-zero when the band received ink, 0 for a white band
// or one that could not be converted; the output's data then points at the handle's buffer,
// valid until the next call on the handle.
ZOLT_EXPORT int IPFW_Process(void* hHandle, unsigned int command,
                             ZOLT::TZOLTImageDataInfo* pInput,
                             ZOLT::TZOLTImageDataInfo* pOutput);

// Releases the stages and buffers and deletes the handle: 1, or 0 for null.
ZOLT_EXPORT int IPFW_ReleaseHandle(void* hHandle);

}
