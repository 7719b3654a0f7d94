// Stands in for the configuration library's download when preloaded: the call
// numbered $ZMR_FAIL_DOWNLOAD (from 1) fails as a device that stops answering
// would, having written nothing; every other call goes to the real library.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t VelaDownloadDataArea(void *area, const uint8_t *buffer,
                                                                                uint32_t length) {
    static std::atomic<long> calls{0};
    const char *fail_at = std::getenv("ZMR_FAIL_DOWNLOAD");
    if (fail_at != nullptr && ++calls == std::atol(fail_at)) return -6;
    using Download = int32_t (*)(void *, const uint8_t *, uint32_t);
    static const auto real = reinterpret_cast<Download>(dlsym(RTLD_NEXT, "VelaDownloadDataArea"));
    return real != nullptr ? real(area, buffer, length) : -1;
}
