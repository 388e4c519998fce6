// The libFuzzer entry of one target; DSL_FUZZ_BODY names its body.

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    dsl::fuzz::pinLocale();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return dsl::fuzz::DSL_FUZZ_BODY(data, size);
}
