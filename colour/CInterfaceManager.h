// The object behind an engine handle: decodes the two parameter strings, owns the stages
// (through the service manager) and the buffers they write, and runs a band through the
// chain that the set-up chose, carrying the band row counter from band to band.
#pragma once

#include <cstdint>

#include "colour/CIPServiceManager.h"
#include "colour/ZOLTInterface.h"
#include "colour/ZOLTStage.h"
#include "colour/ZOLTTypes.h"

namespace ZOLT {

// Chains by first and last active stage; 10 more when the chain needs overlap rows.
enum Enum_ZOLTProcessMode : std::int32_t {
    ZOLT_MODE_NONE = 0,
    ZOLT_MODE_BC = 1,
    ZOLT_MODE_CM = 2,
    ZOLT_MODE_AC = 3,
    ZOLT_MODE_HT = 4,
    ZOLT_MODE_BC2CM = 5,
    ZOLT_MODE_CM2AC = 6,
    ZOLT_MODE_AC2HT = 7,
    ZOLT_MODE_BC2AC = 8,
    ZOLT_MODE_CM2HT = 9,
    ZOLT_MODE_BC2HT = 10,
};

std::int32_t MakeInitProcessMode(std::int32_t nFirstStage, std::int32_t nLastStage,
                                 std::int32_t nOverlapRows);

class CInterfaceManager {
public:
    CInterfaceManager() = default;
    explicit CInterfaceManager(const TZOLTStageEntries& entries);
    virtual ~CInterfaceManager();
    CInterfaceManager(const CInterfaceManager&) = delete;
    CInterfaceManager& operator=(const CInterfaceManager&) = delete;

    // Reads the IP array and the file locations from the creation string and creates the
    // stages. 1, or 0 for a null string.
    int CreateHandle(const char* pCreation);

    // Reads the conversion string, sets the chain up, restarts the band row counter and
    // fills the planes, bits and overlap rows of *pInfo (whose caller table it takes). 1, or
    // 0 for a null argument.
    int InitializeConversion(const char* pConversion, TZOLTReturnInfo* pInfo);

    // Runs one band through the chain (command 3 only).
    int Process(unsigned int command, TZOLTImageDataInfo* pInput, TZOLTImageDataInfo* pOutput);

    // Releases the stages and frees the buffers; 1.
    int ReleaseHandle();

    std::int32_t ProcessMode() const { return m_nProcessMode; }
    std::int32_t BandRowCounter() const { return m_nBandRow; }
    // Where the next band starts: a handle that works on bands out of order is told so.
    void SetBandRowCounter(std::int32_t nRow) { m_nBandRow = nRow; }
    // The counter after a band of nRows that started at nRow.
    std::int32_t BandRowAfter(std::int32_t nRow, std::int32_t nRows) const;
    const TZOLTProcessInfo& ProcessInfo() const { return m_tProcess; }

private:
    // A byte buffer that only grows; freed at release.
    struct TStageBuffer {
        std::int32_t nCapacity = 0;
        unsigned char* pData = nullptr;
    };

    int ProcessBandConversion(TZOLTImageDataInfo* pInput, TZOLTImageDataInfo* pOutput);
    int ProcessHTNormal(TZOLTImageDataInfo* pInput, TZOLTImageDataInfo* pOutput);
    int ProcessCM2HTNormal(TZOLTImageDataInfo* pInput, TZOLTImageDataInfo* pOutput);
    // True when the records carry the initialised formats and consistent geometry.
    bool AcceptBand(const TZOLTImageDataInfo& input, const TZOLTImageDataInfo& output) const;
    // Points pRecord->pData at the stage buffer, grown to pRecord->nBufferSize bytes and
    // filled with 0xFF; false when it cannot be had.
    static bool GetImageBuffer(TStageBuffer& buffer, TZOLTImageDataInfo* pRecord);
    // The HT stage's output record on the HT buffer, with the caller's output geometry.
    bool MakeHTOutput(const TZOLTImageDataInfo& output, TZOLTImageDataInfo* pStageOutput);
    void AdvanceBandRow(std::int32_t nRows);
    void MakeInitReturnInfo(TZOLTReturnInfo* pInfo) const;
    static void FreeBuffer(TStageBuffer& buffer);

    CIPServiceManager m_tService;
    TZOLTExtFileInfo m_tFiles{};
    TZOLTIPArray m_tIP{};
    TZOLTConversionInfo m_tConvInfo{};
    TZOLTProcessInfo m_tProcess{};
    std::int32_t m_nBandRow = 0;
    std::int32_t m_nProcessMode = ZOLT_MODE_NONE;
    TZOLTDirectRawInfo m_tDirectRaw{};
    TStageBuffer m_tCMBuffer;
    TStageBuffer m_tHTBuffer;
};

}  // namespace ZOLT
