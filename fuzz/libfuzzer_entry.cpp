// The libFuzzer entry of one target; QUORLAN_FUZZ_TARGET names it.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return quorlan::fuzz::QUORLAN_FUZZ_TARGET(data, size);
}
