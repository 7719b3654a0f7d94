// libFuzzer entry point; ZMR_FUZZ_TARGET names the target function.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return zmr::fuzz::ZMR_FUZZ_TARGET(data, size);
}
