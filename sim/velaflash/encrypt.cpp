// Simulated cipher of the configuration library: an XOR keystream, so that
// enciphering twice with the same key restores the input, also for any
// leading part of it.
#include <cstdint>

#include "devicelibs/velaflash.h"

namespace {

uint64_t splitmix64(uint64_t &state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

extern "C" ZMR_SIM_EXPORT int32_t VelaEncrypt(uint8_t *buffer, uint32_t length, const uint8_t *key,
                                              uint32_t key_length) {
    if (length == 0) return 0;
    if (buffer == nullptr || (key == nullptr && key_length != 0)) return -3;
    uint64_t state = 0x243F6A8885A308D3ull;
    for (uint32_t i = 0; i < key_length; ++i) state = (state ^ key[i]) * 0x100000001B3ull;
    uint64_t block = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (i % 8 == 0) block = splitmix64(state);
        buffer[i] ^= uint8_t(block >> (8 * (i % 8)));
    }
    return 0;
}
