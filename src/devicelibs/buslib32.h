// The CAN driver library: says which remote device stands behind a CAN channel.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t busInitializeLibrary(void);
int32_t busGetNumberOfChannels(int32_t *count);
int32_t busGetChannelData(int32_t channel, int32_t item, void *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif
