// The maker's configuration library: opens a device's 4096-byte configuration
// area, logs in, selects profiles, answers information queries and derives
// WLAN keys. All results are 0 for success.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *VelaArea;
int32_t VelaOpenReadonly(const char *identification, VelaArea *area);
int32_t VelaOpenDataArea(const char *identification, VelaArea *area);
int32_t VelaCloseDataArea(VelaArea area);
int32_t VelaLogin(VelaArea area, const char *password, int32_t length);
int32_t VelaLogout(VelaArea area);
int32_t VelaGetProfileInfo(VelaArea area, int32_t *active, int32_t *current, int32_t *count);
int32_t VelaSetCurrentProfile(VelaArea area, int32_t profile);
int32_t VelaSetActiveProfile(VelaArea area, int32_t profile);
int32_t VelaReadDataArea(VelaArea area, uint8_t *buffer, uint32_t length);
int32_t VelaDownloadDataArea(VelaArea area, const uint8_t *buffer, uint32_t length);
int32_t VelaResetDataArea(VelaArea area);
int32_t VelaGetInfo(VelaArea area, int32_t code, const uint8_t *request, uint32_t request_length,
                    uint8_t *reply, uint32_t reply_size, uint32_t *reply_length);
/* XOR keystream: enciphering twice restores any leading part. */
int32_t VelaEncrypt(uint8_t *buffer, uint32_t length, const uint8_t *key, uint32_t key_length);
/* WEP keys from a passphrase of 1 to 63 characters: four 40-bit keys as 10
 * upper-case hex digits and a NUL in key1..key4 (11 bytes each), the 104-bit
 * key as 26 digits and a NUL in key128 (27 bytes). -3 for a null pointer or a
 * passphrase out of range; nothing is written then. */
int32_t VelaGenerateWepKeys2(const char *passphrase, char *key1, char *key2, char *key3, char *key4, char *key128);
/* The 32-byte WPA pre-shared key (key_size 32) from a passphrase of 1 to 63
 * characters in 32..126 and an SSID of 0 to 32 bytes. -3 for bad arguments;
 * nothing is written then. */
int32_t VelaExpandWpaKeys(const char *passphrase, uint32_t passphrase_length, const char *ssid,
                          uint32_t ssid_length, uint8_t *key, uint32_t key_size);

#ifdef __cplusplus
}
#endif
