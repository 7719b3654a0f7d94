// The maker's device-discovery library: searches for devices and keeps the
// machine-wide stored-device list. All results are 0 for success unless noted.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t        VelaInitialize(void);
int32_t        VelaDeinitialize(void);
int32_t        VelaSetBroadcastList(const char *list);
void          *VelaAllocateList(void);                                   /* NULL: no list */
int32_t        VelaBuildListOfExplicitDevices(void *list, uint32_t timeout_ms, uint32_t delay_ms);
const uint8_t *VelaGetFirstDevice(void *list);                           /* NULL at the end */
const uint8_t *VelaGetNextDevice(void *list);
void           VelaFreeList(void *list);
int32_t        VelaEnterRegistry(uint32_t timeout_ms);                   /* non-zero: obtained */
void           VelaLeaveRegistry(void);
void           VelaCleanDevData(void);
int32_t        VelaSetDevData(const uint8_t *record, int32_t index, int32_t index_again); /* 1528-byte record */
int32_t        VelaGetDevData(uint8_t *record, int32_t index);           /* non-zero past the last */

#ifdef __cplusplus
}
#endif
