// The engine's C functions over a CInterfaceManager handle.
#include "colour/ZOLTInterface.h"

#include <new>

#include "colour/CInterfaceManager.h"

using ZOLT::CInterfaceManager;

namespace ZOLT {

std::int32_t GetBandRow(void* hHandle)
{
    return hHandle != nullptr ? static_cast<CInterfaceManager*>(hHandle)->BandRowCounter() : 0;
}

void SetBandRow(void* hHandle, std::int32_t nRow)
{
    if (hHandle != nullptr) static_cast<CInterfaceManager*>(hHandle)->SetBandRowCounter(nRow);
}

std::int32_t BandRowAfter(void* hHandle, std::int32_t nRow, std::int32_t nRows)
{
    return hHandle != nullptr ? static_cast<CInterfaceManager*>(hHandle)->BandRowAfter(nRow, nRows)
                              : 0;
}

}  // namespace ZOLT

extern "C" {

void* IPFW_CreateHandle(const char* pCreation, ZOLT::TZOLTReturnFlag* pFlag)
{
    if (pCreation == nullptr || pFlag == nullptr) return nullptr;
    CInterfaceManager* pManager = new (std::nothrow) CInterfaceManager();
    if (pManager == nullptr) return nullptr;
    if (pManager->CreateHandle(pCreation) != 1) {
        delete pManager;
        return nullptr;
    }
    pFlag->nCreated = ZOLT::kZOLTHandleCreated;
    return pManager;
}

int IPFW_InitializeConversion(void* hHandle, const char* pConversion,
                              ZOLT::TZOLTReturnInfo* pInfo)
{
    if (hHandle == nullptr || pConversion == nullptr || pInfo == nullptr) return 0;
    return static_cast<CInterfaceManager*>(hHandle)->InitializeConversion(pConversion, pInfo);
}

int IPFW_Process(void* hHandle, unsigned int command, ZOLT::TZOLTImageDataInfo* pInput,
                 ZOLT::TZOLTImageDataInfo* pOutput)
{
    if (hHandle == nullptr) return 0;
    return static_cast<CInterfaceManager*>(hHandle)->Process(command, pInput, pOutput);
}

int IPFW_ReleaseHandle(void* hHandle)
{
    if (hHandle == nullptr) return 0;
    CInterfaceManager* pManager = static_cast<CInterfaceManager*>(hHandle);
    const int result = pManager->ReleaseHandle();
    delete pManager;
    return result;
}

}
