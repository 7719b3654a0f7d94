// The CAN driver library: says which remote device stands behind a CAN channel.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Items of busGetChannelData. */
enum {
    busITEM_EAN = 11,            /* 8 bytes: the EAN's low then high word, little-endian */
    busITEM_SERIAL = 12,         /* 4 bytes, little-endian */
    busITEM_IDENTIFICATION = 27  /* a text naming the device, with terminator */
};

int32_t busInitializeLibrary(void);
int32_t busGetNumberOfChannels(int32_t *count);
int32_t busGetChannelData(int32_t channel, int32_t item, void *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif
