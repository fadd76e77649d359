// libFuzzer entry of one target; TPC_FUZZ_ENTRY names its function in FuzzTargets.h.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return tpcfuzz::TPC_FUZZ_ENTRY(data, size);
}
