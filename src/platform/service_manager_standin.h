/* The stand-in service manager on Linux (libsvcmgr.so, built from sim/svcmgr):
 * the calls of the platform's service manager with its access rights, states
 * and error numbers. Handles are opaque; a null handle is a failure whose
 * error number is in *error. Results are non-zero for success. */
#ifndef ZMR_SERVICE_MANAGER_STANDIN_H
#define ZMR_SERVICE_MANAGER_STANDIN_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void   *SvcmOpenManager(uint32_t access, uint32_t *error);
void   *SvcmOpenService(void *manager, const char *name, uint32_t access, uint32_t *error);
int32_t SvcmQueryStatus(void *service, uint32_t *state, uint32_t *error);
int32_t SvcmStart(void *service, uint32_t *error);
int32_t SvcmStop(void *service, uint32_t *error);
void    SvcmCloseHandle(void *handle);

#ifdef __cplusplus
}
#endif
#endif
