// The engine handle: parameter strings in, chain set-up, band conversion and release.
#include "colour/CInterfaceManager.h"

#include <cstring>
#include <limits>
#include <new>

#include "colour/CStringDecoder.h"
#include "colour/ZOLTParamExtract.h"
#include "colour/ZOLTPixelFormat.h"

namespace ZOLT {

namespace {

constexpr std::int64_t kMaxBufferBytes = std::numeric_limits<std::int32_t>::max();

// The record's own figures agree with its format: positive size, rows wide enough for the
// width and a buffer that holds every row of every plane.
bool HasSoundGeometry(const TZOLTImageDataInfo& record)
{
    if (record.nWidth <= 0 || record.nHeight <= 0) return false;
    const std::int64_t rowBytes = GenerateWidthBytes(record.nType, record.nWidth);
    if (rowBytes <= 0 || record.nBytesPerRow < rowBytes) return false;
    const std::int64_t size =
        GenerateBufferSize(record.nType, record.nWidth, record.nHeight, record.nBytesPerRow);
    return size > 0 && record.nBufferSize >= size;
}

// The caller's band as a stage sees it: the band's figures and pixels, no overlap rows.
TZOLTImageDataInfo StageInput(const TZOLTImageDataInfo& band)
{
    TZOLTImageDataInfo record;
    std::memset(&record, 0, sizeof record);
    record.nType = band.nType;
    record.nWidth = band.nWidth;
    record.nHeight = band.nHeight;
    record.nBytesPerRow = band.nBytesPerRow;
    record.nBufferSize = band.nBufferSize;
    record.pData = band.pData;
    return record;
}

}  // namespace

std::int32_t MakeInitProcessMode(std::int32_t nFirstStage, std::int32_t nLastStage,
                                 std::int32_t nOverlapRows)
{
    struct Chain {
        std::int32_t nFirst;
        std::int32_t nLast;
        std::int32_t nMode;
    };
    static constexpr Chain kChains[] = {
        {ZOLT_STAGE_BC, ZOLT_STAGE_BC, ZOLT_MODE_BC},
        {ZOLT_STAGE_BC, ZOLT_STAGE_CM, ZOLT_MODE_BC2CM},
        {ZOLT_STAGE_BC, ZOLT_STAGE_AC, ZOLT_MODE_BC2AC},
        {ZOLT_STAGE_BC, ZOLT_STAGE_HT, ZOLT_MODE_BC2HT},
        {ZOLT_STAGE_CM, ZOLT_STAGE_CM, ZOLT_MODE_CM},
        {ZOLT_STAGE_CM, ZOLT_STAGE_AC, ZOLT_MODE_CM2AC},
        {ZOLT_STAGE_CM, ZOLT_STAGE_HT, ZOLT_MODE_CM2HT},
        {ZOLT_STAGE_AC, ZOLT_STAGE_AC, ZOLT_MODE_AC},
        {ZOLT_STAGE_AC, ZOLT_STAGE_HT, ZOLT_MODE_AC2HT},
        {ZOLT_STAGE_HT, ZOLT_STAGE_HT, ZOLT_MODE_HT},
    };
    for (const Chain& chain : kChains) {
        if (chain.nFirst == nFirstStage && chain.nLast == nLastStage) {
            return nOverlapRows > 0 ? chain.nMode + 10 : chain.nMode;
        }
    }
    return ZOLT_MODE_NONE;
}

CInterfaceManager::CInterfaceManager(const TZOLTStageEntries& entries) : m_tService(entries) {}

CInterfaceManager::~CInterfaceManager() { ReleaseHandle(); }

int CInterfaceManager::CreateHandle(const char* pCreation)
{
    if (pCreation == nullptr) return 0;
    CStringDecoder decoder;
    decoder.SetStringInfo(pCreation);
    ExtractNewIP(decoder, m_tIP);
    ExtractExtFileInfo(decoder, m_tFiles, m_tDirectRaw);
    return m_tService.CreateService(&m_tIP, &m_tFiles);
}

int CInterfaceManager::InitializeConversion(const char* pConversion, TZOLTReturnInfo* pInfo)
{
    if (pConversion == nullptr || pInfo == nullptr) return 0;
    CStringDecoder decoder;
    decoder.SetStringInfo(pConversion);
    ExtractUpdateIP(decoder, m_tIP);
    ExtractConvInfo(decoder, m_tConvInfo);
    m_tConvInfo.pCallerTable = pInfo->pCallerTable;
    m_tConvInfo.pDirectRawInfo = &m_tDirectRaw;

    std::memset(&m_tProcess, 0, sizeof m_tProcess);
    m_tProcess.nInputFormat = m_tConvInfo.nInputFormat;
    m_tProcess.nOutputFormat = m_tConvInfo.nOutputFormat;
    if (m_tService.InitializeService(&m_tIP.rows[IPRow(ZOLT_STAGE_BC)], &m_tConvInfo,
                                     &m_tProcess) != 1) {
        return 0;
    }
    m_nBandRow = 0;
    m_nProcessMode =
        MakeInitProcessMode(m_tProcess.nFirstStage, m_tProcess.nLastStage, m_tProcess.nOverlapRows);
    MakeInitReturnInfo(pInfo);
    return 1;
}

void CInterfaceManager::MakeInitReturnInfo(TZOLTReturnInfo* pInfo) const
{
    std::int32_t nPlanes = 0;
    std::int32_t nBits = 0;
    if (!GetFormatPlanes(m_tProcess.nOutputFormat, &nPlanes, &nBits)) return;
    pInfo->nPlanes = nPlanes;
    pInfo->nBits = nBits;
    pInfo->nOverlapRows = m_tProcess.nOverlapRows;
}

int CInterfaceManager::Process(unsigned int command, TZOLTImageDataInfo* pInput,
                               TZOLTImageDataInfo* pOutput)
{
    if (pInput == nullptr || pOutput == nullptr || command != kZOLTProcessBand) return 0;
    return ProcessBandConversion(pInput, pOutput);
}

int CInterfaceManager::ProcessBandConversion(TZOLTImageDataInfo* pInput,
                                             TZOLTImageDataInfo* pOutput)
{
    switch (m_nProcessMode) {
    case ZOLT_MODE_HT: return ProcessHTNormal(pInput, pOutput);
    case ZOLT_MODE_CM2HT: return ProcessCM2HTNormal(pInput, pOutput);
    default: return 0;  // no other chain has a working form
    }
}

bool CInterfaceManager::AcceptBand(const TZOLTImageDataInfo& input,
                                   const TZOLTImageDataInfo& output) const
{
    if (input.nType != m_tProcess.nInputFormat || output.nType != m_tProcess.nOutputFormat) {
        return false;
    }
    // The stages read and write as far as these figures say, so they must agree.
    return input.pData != nullptr && HasSoundGeometry(input) && HasSoundGeometry(output);
}

bool CInterfaceManager::GetImageBuffer(TStageBuffer& buffer, TZOLTImageDataInfo* pRecord)
{
    const std::int32_t n = pRecord->nBufferSize;
    if (n <= 0) return false;
    if (buffer.pData == nullptr || buffer.nCapacity < n) {
        FreeBuffer(buffer);
        buffer.pData = new (std::nothrow) unsigned char[static_cast<std::size_t>(n)];
        if (buffer.pData == nullptr) return false;
        buffer.nCapacity = n;
    }
    std::memset(buffer.pData, 0xFF, static_cast<std::size_t>(n));
    pRecord->pData = buffer.pData;
    return true;
}

void CInterfaceManager::FreeBuffer(TStageBuffer& buffer)
{
    delete[] buffer.pData;
    buffer.pData = nullptr;
    buffer.nCapacity = 0;
}

bool CInterfaceManager::MakeHTOutput(const TZOLTImageDataInfo& output,
                                     TZOLTImageDataInfo* pStageOutput)
{
    std::memset(pStageOutput, 0, sizeof *pStageOutput);
    pStageOutput->nType = m_tProcess.tHT.nStageOutput;
    pStageOutput->nWidth = output.nWidth;
    pStageOutput->nHeight = output.nHeight;
    pStageOutput->nBytesPerRow = output.nBytesPerRow;
    pStageOutput->nBufferSize = output.nBufferSize;
    return GetImageBuffer(m_tHTBuffer, pStageOutput);
}

std::int32_t CInterfaceManager::BandRowAfter(std::int32_t nRow, std::int32_t nRows) const
{
    const std::int64_t next = std::int64_t{nRow} + nRows;
    return next >= m_tConvInfo.nSourceHeight ? 0 : static_cast<std::int32_t>(next);
}

void CInterfaceManager::AdvanceBandRow(std::int32_t nRows)
{
    m_nBandRow = BandRowAfter(m_nBandRow, nRows);
}

int CInterfaceManager::ProcessHTNormal(TZOLTImageDataInfo* pInput, TZOLTImageDataInfo* pOutput)
{
    if (!AcceptBand(*pInput, *pOutput)) return 0;
    TZOLTImageDataInfo stageInput = StageInput(*pInput);
    TZOLTImageDataInfo stageOutput;
    if (!MakeHTOutput(*pOutput, &stageOutput)) return 0;
    const int result = m_tService.ProcessService(ZOLT_STAGE_HT, &stageInput, &stageOutput,
                                                 &m_nBandRow);
    pOutput->pData = m_tHTBuffer.pData;
    AdvanceBandRow(pInput->nHeight);
    return result;
}

int CInterfaceManager::ProcessCM2HTNormal(TZOLTImageDataInfo* pInput,
                                          TZOLTImageDataInfo* pOutput)
{
    if (!AcceptBand(*pInput, *pOutput)) return 0;

    TZOLTImageDataInfo middle;
    std::memset(&middle, 0, sizeof middle);
    middle.nType = m_tProcess.tCM.nStageOutput;
    middle.nWidth = pInput->nWidth;
    middle.nHeight = pInput->nHeight;
    const std::int64_t rowBytes = GenerateWidthBytes(middle.nType, middle.nWidth);
    if (rowBytes <= 0 || rowBytes > kMaxBufferBytes) return 0;
    middle.nBytesPerRow = static_cast<std::int32_t>(rowBytes);
    const std::int64_t size =
        GenerateBufferSize(middle.nType, middle.nWidth, middle.nHeight, middle.nBytesPerRow);
    if (size <= 0 || size > kMaxBufferBytes) return 0;
    middle.nBufferSize = static_cast<std::int32_t>(size);
    if (!GetImageBuffer(m_tCMBuffer, &middle)) return 0;

    TZOLTImageDataInfo stageOutput;
    if (!MakeHTOutput(*pOutput, &stageOutput)) return 0;

    TZOLTImageDataInfo stageInput = StageInput(*pInput);
    int result = m_tService.ProcessService(ZOLT_STAGE_CM, &stageInput, &middle, &m_nBandRow);
    // A white band needs no screening: the output stays all 0xFF.
    if (result != 0) {
        result = m_tService.ProcessService(ZOLT_STAGE_HT, &middle, &stageOutput, &m_nBandRow);
    }
    pOutput->pData = m_tHTBuffer.pData;
    AdvanceBandRow(pInput->nHeight);
    return result;
}

int CInterfaceManager::ReleaseHandle()
{
    m_tService.ReleaseService();
    FreeBuffer(m_tCMBuffer);
    FreeBuffer(m_tHTBuffer);
    m_nProcessMode = ZOLT_MODE_NONE;
    return 1;
}

}  // namespace ZOLT
