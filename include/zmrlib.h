/*
 * zmrlib - host library for remote CAN interface devices.
 *
 * Every function that reports an outcome returns a zmrStatus: zmrOK (0) or a
 * negative failure. Apart from zmrGetErrorText, zmrGetVersion and
 * zmrInitializeLibrary, every function returns zmrERR_NOT_INITIALIZED while
 * the library is not initialised, before it looks at its arguments (the one
 * exception, zmrStringFromAddress with a null buffer, is documented there).
 * Text results are single-byte texts, cut to the buffer size - 1 and always
 * terminated inside the buffer. No function throws.
 */
#ifndef ZMRLIB_H
#define ZMRLIB_H

#include <stdint.h>

#include "zmrlib_version.h"

#if defined(_WIN32)
#  if defined(ZMR_BUILDING_LIBRARY)
#    define ZMR_API __declspec(dllexport)
#  elif defined(ZMR_STATIC) /* the library's objects linked in statically */
#    define ZMR_API
#  else
#    define ZMR_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZMR_API __attribute__((visibility("default")))
#else
#  define ZMR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

typedef int32_t zmrStatus;

#define zmrOK                       0
#define zmrERR_NOT_INITIALIZED     (-1)
#define zmrERR_GENERIC             (-2)
#define zmrERR_CHECKSUM            (-3)
#define zmrERR_PARAMETER           (-4)
#define zmrERR_PASSWORD            (-5)
#define zmrERR_NO_RESULTS          (-6)
#define zmrERR_UNREACHABLE         (-7)
#define zmrERR_TIMEOUT             (-8)
#define zmrERR_NOT_IMPLEMENTED     (-9)
#define zmrERR_PERMISSION_DENIED   (-10)
#define zmrERR_OUT_OF_SPACE        (-11)
#define zmrERR_NO_SERVICE          (-12)
#define zmrERR_DUPLICATED_DEVICE   (-13)
#define zmrERR_XML_VALIDATION      (-14)
#define zmrERR_BUFFER_TOO_SMALL    (-15)

/* ---- Records ------------------------------------------------------------ */

#define zmrAddressTypeUNKNOWN    0u
#define zmrAddressTypeIPV4       1u
#define zmrAddressTypeIPV6       2u
#define zmrAddressTypeIPV4_PORT  3u
#define zmrAddressTypeMAC        4u

/* A network address: IPv4 octets in bytes 0-3 (first octet first), the port
 * of type IPV4_PORT little-endian in bytes 4-5, a MAC in bytes 0-5. */
typedef struct {
    uint32_t type;
    uint8_t address[20];
} zmrAddress;

/* Index of a discovery session, 0 to 63. */
typedef int32_t zmrDiscoveryHandle;

/* One discovered or stored device. The EAN is 13 decimal digits as packed BCD:
 * ean_hi holds the first five in its low 20 bits, ean_lo the last eight. */
typedef struct {
    uint32_t struct_size;        /* set to 1428 by zmrDiscoveryGetResults */
    uint32_t ean_hi;
    uint32_t ean_lo;
    uint32_t serial;
    uint32_t reply_values[3];    /* passed through from the search reply */
    char device_text_1[256];
    char device_text_2[256];
    uint32_t reply_state;        /* device state + 1; 0 when it did not answer */
    uint32_t reply_mode;
    uint8_t password_record[256];/* scrambled secret: see zmrDiscoverySetPassword */
    zmrAddress device_address;
    zmrAddress peer_address;
    uint8_t reserved_1[24];
    uint32_t device_kind;
    uint32_t flags;              /* 1: answered this run; 2: from the stored list */
    uint8_t key_record[32];      /* scrambled secret: see zmrDiscoverySetEncryptionKey */
    uint8_t reserved_2[512];
} zmrDeviceInfo;

#define zmrDEVICE_FLAG_FOUND   1u
#define zmrDEVICE_FLAG_STORED  2u

/* The maker's product range, from which a device's product family follows:
 * ean_hi zmrEAN_COMPANY_PREFIX (the first five EAN digits) is the maker's; of
 * its products, those whose ean_lo (the last eight digits) is one of
 * zmrWIRELINK_PRODUCTS are wirelink devices and every other one a stormwing
 * device. A device of another prefix belongs to neither family. */
#define zmrEAN_COMPANY_PREFIX      0x20123u
#define zmrWIRELINK_PRODUCTS       { 0x45100015u, 0x45100022u }

/* Limits of discovery and of the machine-wide stored list. */
#define zmrMAX_DEVICES             64u  /* results of one search; devices in the stored list */
#define zmrSTORED_PASSWORD_MAX     31u  /* bytes of a password that the stored list keeps */
#define zmrSTORED_KEY_MAX          28u  /* bytes of an encryption key that the stored list keeps */

/* A configuration session handle: the CAN channel number of the session. */
typedef int32_t zmrConfigHandle;

typedef int32_t zmrConfigMode;
#define zmrCONFIG_READ_ONLY   0
#define zmrCONFIG_READ_WRITE  1
#define zmrCONFIG_ERASE       2

/* Security figures of one protocol generation (WPA or WPA2) of a scanned
 * network. groupCipher 0xFF: the network does not offer this generation. */
typedef struct {
    int32_t info0;
    int32_t info1;
    int32_t groupCipher;
    int32_t suites;
} zmrCipherInfo;

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#  include <stddef.h>
#  if defined(__cplusplus)
#    define ZMR_ABI_ASSERT(c, m) static_assert(c, m)
#  else
#    define ZMR_ABI_ASSERT(c, m) _Static_assert(c, m)
#  endif
/* The records cross the library boundary: their layout must never drift. */
ZMR_ABI_ASSERT(sizeof(zmrAddress) == 24, "zmrAddress is 24 bytes");
ZMR_ABI_ASSERT(sizeof(zmrCipherInfo) == 16, "zmrCipherInfo is 16 bytes");
ZMR_ABI_ASSERT(sizeof(zmrDeviceInfo) == 1428, "zmrDeviceInfo is 1428 bytes");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, ean_hi) == 4, "ean_hi at 4");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, ean_lo) == 8, "ean_lo at 8");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, serial) == 12, "serial at 12");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, reply_values) == 16, "reply_values at 16");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, device_text_1) == 28, "device_text_1 at 28");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, device_text_2) == 284, "device_text_2 at 284");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, reply_state) == 540, "reply_state at 540");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, reply_mode) == 544, "reply_mode at 544");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, password_record) == 548, "password_record at 548");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, device_address) == 804, "device_address at 804");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, peer_address) == 828, "peer_address at 828");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, reserved_1) == 852, "reserved_1 at 852");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, device_kind) == 876, "device_kind at 876");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, flags) == 880, "flags at 880");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, key_record) == 884, "key_record at 884");
ZMR_ABI_ASSERT(offsetof(zmrDeviceInfo, reserved_2) == 916, "reserved_2 at 916");
#  undef ZMR_ABI_ASSERT
#endif

/* ---- Library frame ------------------------------------------------------ */

/**
 * Describes a status as text, cut to buffer_len - 1 characters and terminated.
 * Needs no initialisation.
 * @return zmrOK with the status text;
 *         zmrERR_PARAMETER when code > 0, buffer is null or buffer_len is 0
 *         (buffer untouched), or when code < -15 (the buffer then holds
 *         "Unkown error code.").
 */
ZMR_API zmrStatus zmrGetErrorText(zmrStatus code, char *buffer, uint32_t buffer_len);

/**
 * Starts the library: resets the session tables on the first call, starts the
 * device-discovery library (on every call) and opens the machine-wide
 * device-list mutex and event. A failed start shows only as
 * zmrERR_NOT_INITIALIZED from later calls.
 */
ZMR_API void zmrInitializeLibrary(void);

/** Stops the device-discovery library and frees every session. Does nothing
 *  when the library is not initialised. */
ZMR_API void zmrUnloadLibrary(void);

/** @return the library version as (major << 8) | minor, zmrVERSION of
 *  zmrlib_version.h (2083 for 8.35). A program can compare it with the
 *  zmrVERSION it was built with. Needs no initialisation. */
ZMR_API uint32_t zmrGetVersion(void);

/* ---- Addresses and host names ---------------------------------------- */

/**
 * Parses text as an address of the given type ("a.b.c.d", "a.b.c.d:port" or
 * "xx:xx:xx:xx:xx:xx"); leading blanks are skipped and trailing text ignored,
 * numbers are stored modulo their field size. On failure the record is
 * unchanged.
 * @return zmrOK; zmrERR_NOT_INITIALIZED;
 *         zmrERR_NOT_IMPLEMENTED for zmrAddressTypeIPV6;
 *         zmrERR_PARAMETER for an unknown type, a null pointer or a text that
 *         does not parse.
 */
ZMR_API zmrStatus zmrAddressFromString(uint32_t type, zmrAddress *address, const char *text);

/**
 * Writes the text form of an address. Needs 16 bytes for IPv4 and 22 for the
 * port and MAC forms.
 * @return zmrOK; zmrERR_PARAMETER when buffer is null (checked before the
 *         initialised flag), address is null, the buffer is too small, the type
 *         is unknown, or the type is UNKNOWN (the buffer then holds
 *         "Unknown Address" when it has 16 bytes);
 *         zmrERR_NOT_INITIALIZED; zmrERR_NOT_IMPLEMENTED for IPv6.
 */
ZMR_API zmrStatus zmrStringFromAddress(char *buffer, uint32_t buffer_len, const zmrAddress *address);

/**
 * Writes the device host name "zm-%05x-%06u" from the low 20 bits of ean_lo
 * (the last five EAN digits) and the serial number. Needs 26 bytes.
 * @return zmrOK; zmrERR_NOT_INITIALIZED;
 *         zmrERR_PARAMETER when buffer is null or buffer_len is below 26.
 */
ZMR_API zmrStatus zmrHostName(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial, char *buffer, uint32_t buffer_len);

/* ---- Discovery ----------------------------------------------------------- */

/**
 * Opens a discovery session in the lowest free of 64 slots.
 * @return zmrOK and *handle; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER when
 *         handle is null; zmrERR_OUT_OF_SPACE when all 64 slots are in use.
 */
ZMR_API zmrStatus zmrDiscoveryOpen(zmrDiscoveryHandle *handle);

/**
 * Closes a discovery session and drops its address list.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle outside
 *         0-63 or not open.
 */
ZMR_API zmrStatus zmrDiscoveryClose(zmrDiscoveryHandle handle);

/**
 * Replaces the session's broadcast address list by count IPv4 records (type 1
 * or 3; a port is not used). The old list is dropped first, so after a failure
 * the session has no list.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad handle, a
 *         null addresses with count > 0 or a record of another type;
 *         zmrERR_OUT_OF_SPACE when the list cannot be allocated.
 */
ZMR_API zmrStatus zmrDiscoverySetAddresses(zmrDiscoveryHandle handle, const zmrAddress *addresses, uint32_t count);

/**
 * Fills addresses with up to max_count default search addresses. sources bit 1:
 * directed broadcast addresses of the local interfaces that are up, can
 * broadcast and are not loopback (type 3); bit 2: addresses of the stored
 * devices (type 1). *count is written on success only.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER when max_count is 0
 *         or a pointer is null; zmrERR_GENERIC when the interfaces cannot be
 *         listed or the device library cannot read the stored list; zmrERR_OUT_OF_SPACE when 64 stored devices were read
 *         without filling the array (the addresses stay, the count is not
 *         written).
 */
ZMR_API zmrStatus zmrDiscoveryGetDefaultAddresses(zmrAddress *addresses, uint32_t max_count, uint32_t *count, uint32_t sources);

/**
 * Stores password scrambled in info->password_record; an empty text clears it.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer or
 *         a password longer than 253 bytes (record unchanged).
 */
ZMR_API zmrStatus zmrDiscoverySetPassword(zmrDeviceInfo *info, const char *password);

/**
 * Stores key scrambled in info->key_record; an empty text clears it.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer or
 *         a key longer than 29 bytes (record unchanged).
 */
ZMR_API zmrStatus zmrDiscoverySetEncryptionKey(zmrDeviceInfo *info, const char *key);

/** zmrDiscoveryStartEx with report_stored 1. */
ZMR_API zmrStatus zmrDiscoveryStart(zmrDiscoveryHandle handle, uint32_t delay_ms, uint32_t timeout_ms);

/**
 * Runs one search at the session's addresses and fills the result table shared
 * by all sessions (64 entries). With report_stored 1 the stored devices come
 * first and a stored device that answers is reported once.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad handle, a
 *         session without address list, or a time above 10000 ms;
 *         zmrERR_GENERIC when the device library refuses the addresses or the
 *         search or cannot read the stored list (a damaged list is not taken
 *         for an empty one); zmrERR_OUT_OF_SPACE for more than 64 devices or
 *         no list.
 */
ZMR_API zmrStatus zmrDiscoveryStartEx(zmrDiscoveryHandle handle, uint32_t delay_ms, uint32_t timeout_ms, int32_t report_stored);

/**
 * Copies the session's next result into *info and sets its struct_size to 1428.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad handle, a
 *         null info or a session without completed run; zmrERR_OUT_OF_SPACE
 *         past 64 results; zmrERR_NO_RESULTS when the results are exhausted.
 */
ZMR_API zmrStatus zmrDiscoveryGetResults(zmrDiscoveryHandle handle, zmrDeviceInfo *info);

/**
 * Replaces the machine-wide stored device list by count records, under the
 * device library's exclusive access (60 s). Records are checked one by one;
 * a failing record ends the store with the records before it stored.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null devices,
 *         more than 64 records (nothing is changed then), an unterminated
 *         text or an over-long or corrupted secret record;
 *         zmrERR_DUPLICATED_DEVICE when a later record names the same device;
 *         zmrERR_TIMEOUT when exclusive access is not granted within 60 s;
 *         zmrERR_PERMISSION_DENIED when the device library refuses the access
 *         at once (it cannot write the list, e.g. for file permissions);
 *         zmrERR_GENERIC when the device library refuses a record.
 */
ZMR_API zmrStatus zmrDiscoveryStoreDevices(const zmrDeviceInfo *devices, uint32_t count);

/* Modes of zmrDiscoveryStoreDevicesEx. */
#define zmrSTORE_REPLACE  0u
#define zmrSTORE_ADD      1u

/**
 * Extension: stores devices in the machine-wide list in the given mode.
 * zmrSTORE_REPLACE is zmrDiscoveryStoreDevices. zmrSTORE_ADD reads the list,
 * merges and writes it inside one exclusive access of the device library, so
 * that adders in several processes never lose each other's devices: a device
 * already stored keeps its place and takes its new record, the others follow
 * in the order given. Every record is checked before the list is touched, and
 * an add that fails leaves the list as it was. count 0 with a null devices
 * changes nothing.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for an unknown mode,
 *         a null devices with count > 0, more than 64 records, an unterminated
 *         text or an over-long or corrupted secret record;
 *         zmrERR_DUPLICATED_DEVICE when two records name the same device;
 *         zmrERR_OUT_OF_SPACE when the merged list would hold more than 64
 *         devices; zmrERR_TIMEOUT and zmrERR_PERMISSION_DENIED as for
 *         zmrDiscoveryStoreDevices; zmrERR_GENERIC when the device library
 *         cannot read the list or refuses a record.
 */
ZMR_API zmrStatus zmrDiscoveryStoreDevicesEx(const zmrDeviceInfo *devices, uint32_t count, uint32_t mode);

/**
 * clear != 0: takes the machine-wide device-list mutex (1 s) and signals the
 * device-list event, asking that the stored list be cleared when the process
 * ends; the calling thread keeps the mutex. clear == 0: releases it.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PERMISSION_DENIED when another
 *         owner holds the mutex for 1 s; zmrERR_GENERIC when there is no mutex,
 *         the wait failed, the previous owner died holding it, or the event
 *         cannot be set (the mutex is then not kept).
 */
ZMR_API zmrStatus zmrDiscoveryClearDevicesAtExit(int32_t clear);

/* ---- Helper service ------------------------------------------------------ */

/**
 * Asks whether the helper service runs. system_error (may be null) receives 0
 * or the platform error of the failing step.
 * @return zmrOK when running; zmrERR_NOT_INITIALIZED; zmrERR_NO_SERVICE when
 *         stopped or not queryable; zmrERR_PERMISSION_DENIED when access is
 *         refused or the service is not installed.
 */
ZMR_API zmrStatus zmrServiceQuery(uint32_t *system_error);

/**
 * Asks for the helper service to be started; does not wait for it.
 * @return zmrOK (also when already running, system_error 1056);
 *         zmrERR_NOT_INITIALIZED; zmrERR_PERMISSION_DENIED when the manager or
 *         service cannot be opened; zmrERR_NO_SERVICE when the start fails.
 */
ZMR_API zmrStatus zmrServiceStart(uint32_t *system_error);

/**
 * Asks the helper service to stop; does not wait for it.
 * @return zmrOK (also when not running, system_error 1062);
 *         zmrERR_NOT_INITIALIZED; zmrERR_PERMISSION_DENIED on access refusal;
 *         zmrERR_NO_SERVICE when the stop fails otherwise.
 */
ZMR_API zmrStatus zmrServiceStop(uint32_t *system_error);

/**
 * Asks the helper service for the state (0-15) and start result (0 none, else
 * result + 1) of the device named by info's EAN and serial. One question on the
 * service's pipe, 4 s in all; a start result is given only for the states 3, 8
 * and 9, and a state or start result out of range reads as 0.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer or
 *         a zero ean_hi or ean_lo; zmrERR_TIMEOUT when the service gives no
 *         valid answer (16 bytes, first word 1) within 4 s, or is not run by
 *         root or the calling user; the outputs are then untouched.
 */
ZMR_API zmrStatus zmrDeviceGetServiceStatus(const zmrDeviceInfo *info, uint32_t *state, uint32_t *start_info);

/**
 * Asks the helper service for its text about one device. The text ends at the
 * reply's terminator; it is cut to buffer_len - 1 characters, and a reply
 * without its own terminator gives up its last byte to one.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer, a
 *         zero ean_hi or ean_lo or a buffer_len of 0; zmrERR_TIMEOUT when the
 *         service does not answer within 4 s (or with more than 4096 bytes),
 *         or is not run by root or the calling user; buffer is then untouched.
 */
ZMR_API zmrStatus zmrDeviceGetServiceStatusText(const zmrDeviceInfo *info, char *buffer, uint32_t buffer_len);

/* ---- Configuration ------------------------------------------------------- */

/** zmrConfigOpenEx with profile -1 (the active profile). */
ZMR_API zmrStatus zmrConfigOpen(int32_t channel, zmrConfigMode mode, const char *password, zmrConfigHandle *handle);

/**
 * Opens a configuration session on a CAN channel (0-63) in the given mode;
 * *handle becomes the channel. Profile -1 means the active profile.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad channel, a
 *         channel that has a session, a CAN-driver failure, a bad mode, a null
 *         handle or (read-only and read-write modes) a null password;
 *         zmrERR_PASSWORD for a wrong password; zmrERR_CHECKSUM,
 *         zmrERR_NO_RESULTS, zmrERR_UNREACHABLE, zmrERR_GENERIC from the device.
 */
ZMR_API zmrStatus zmrConfigOpenEx(int32_t channel, zmrConfigMode mode, const char *password, zmrConfigHandle *handle, int32_t profile);

/** Logs out and closes a session; does nothing for a handle that is not open. */
ZMR_API void zmrConfigClose(zmrConfigHandle handle);

/**
 * Reads the active profile of the channel's device.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad channel or
 *         a null profile; device failures as for zmrConfigOpenEx.
 */
ZMR_API zmrStatus zmrConfigActiveProfileGet(int32_t channel, int32_t *profile);

/**
 * Makes profile the device's active profile (nothing is written when it is
 * already).
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad channel;
 *         device failures as for zmrConfigOpenEx.
 */
ZMR_API zmrStatus zmrConfigActiveProfileSet(int32_t channel, int32_t profile);

/**
 * Reads the number of profiles of the channel's device.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad channel or
 *         a null count; device failures as for zmrConfigOpenEx.
 */
ZMR_API zmrStatus zmrConfigNoProfilesGet(int32_t channel, int32_t *count);

/**
 * Clears the session's profile; needs an erase session.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open; zmrERR_PERMISSION_DENIED for another mode; device failures.
 */
ZMR_API zmrStatus zmrConfigClear(zmrConfigHandle handle);

/**
 * Reads the session's profile as an XML configuration document into xml.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open or a buffer too small for the document;
 *         zmrERR_PERMISSION_DENIED for an erase session; zmrERR_GENERIC for a
 *         null or empty buffer or a damaged area; device failures.
 */
ZMR_API zmrStatus zmrConfigGet(zmrConfigHandle handle, char *xml, uint32_t xmlSize);

/**
 * Writes a summary (name and network basics, never secrets) of one profile of
 * the channel's device as XML. With xmlSize 0 only selects the profile.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a bad channel or
 *         a buffer too small; zmrERR_GENERIC for a damaged area; device failures.
 */
ZMR_API zmrStatus zmrConfigInfoGet(int32_t channel, int32_t profile, char *xml, uint32_t xmlSize);

/**
 * Converts an XML configuration document and downloads it to the session's
 * profile; needs a read-write session and a document of the device's family.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open, a null xml, another product family or an invalid document;
 *         zmrERR_PERMISSION_DENIED for another mode; zmrERR_GENERIC for a
 *         document that cannot be read; device failures.
 */
ZMR_API zmrStatus zmrConfigSet(zmrConfigHandle handle, const char *xml);

/**
 * Extension: zmrConfigSet, but only while the session's profile still reads as
 * read_xml, the document zmrConfigGet gave when the change began: a writer
 * that changed the profile meanwhile is never overwritten. The profile is read
 * and compared within this call, just before the download.
 * @return as zmrConfigSet; zmrERR_PARAMETER for a null read_xml as well;
 *         zmrERR_CHECKSUM when the profile no longer holds read_xml (it reads
 *         as another document, or as damaged): nothing is written, and the
 *         caller may read the profile again and redo the change.
 */
ZMR_API zmrStatus zmrConfigSetIfUnchanged(zmrConfigHandle handle, const char *xml, const char *read_xml);

/**
 * Converts an XML configuration document without a device. On failure the
 * converter's error text goes to error (cut to errorSize - 1).
 * @return zmrOK (error untouched); zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for
 *         a null xml or error or an errorSize of 0; zmrERR_XML_VALIDATION with
 *         the whole text; zmrERR_BUFFER_TOO_SMALL when the text and its NUL do
 *         not fit with a byte to spare (text cut).
 */
ZMR_API zmrStatus zmrConfigVerifyXml(const char *xml, char *error, uint32_t errorSize);

/* ---- Network and WLAN ---------------------------------------------------- */

/**
 * Switches the device's connection test on (enable != 0) or off.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open; device failures.
 */
ZMR_API zmrStatus zmrNetworkConnectionTest(zmrConfigHandle handle, int32_t enable);

/**
 * Reads the device's IPv4 address, MAC, netmask, gateway and value12; each out
 * pointer may be null.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open; device failures (nothing written).
 */
ZMR_API zmrStatus zmrNetworkGetAddressInfo(zmrConfigHandle handle, zmrAddress *address, zmrAddress *mac,
                                           zmrAddress *netmask, zmrAddress *gateway, int32_t *value12);

/**
 * Reads the device's connection state (0, 4, 6, 10 or 11) and status values;
 * each out pointer may be null.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open; device failures (nothing written).
 */
ZMR_API zmrStatus zmrNetworkGetConnectionStatus(zmrConfigHandle handle, int32_t *state, int32_t *value3,
                                                int32_t *value4, int32_t *value6, int32_t *value5, int32_t *value7);

/**
 * Reads the device's host name in pieces of up to 22 bytes. Needs 26 bytes.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle above 63,
 *         a null hostName or a size below 26; zmrERR_PERMISSION_DENIED for a
 *         handle that is not open; zmrERR_GENERIC when a query fails or the
 *         name is empty.
 */
ZMR_API zmrStatus zmrNetworkGetHostName(zmrConfigHandle handle, char *hostName, uint32_t hostNameSize);

/**
 * Reads up to 14 RSSI and 14 RTT values of the device (each list ends at its
 * first 0, and at rssiSize / rttSize entries).
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open, a null count or a null array with a non-zero size; device
 *         failures (nothing written).
 */
ZMR_API zmrStatus zmrNetworkGetRssiRtt(zmrConfigHandle handle, int32_t *rssi, uint32_t rssiSize, uint32_t *rssiCount,
                                       int32_t *rtt, uint32_t rttSize, uint32_t *rttCount);

/**
 * Asks the device to start a WLAN scan.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open; zmrERR_TIMEOUT when the device refuses; device failures.
 */
ZMR_API zmrStatus zmrWlanStartScan(zmrConfigHandle handle, int32_t scanParam1, int32_t scanParam2, int32_t scanParam3);

/**
 * Fetches the next network of the device's scan list (ssid needs 33 bytes).
 * A failure after the name arrived leaves mac and ssid written.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a handle that is
 *         not open or a null pointer; zmrERR_NO_RESULTS at the end of the list;
 *         zmrERR_TIMEOUT when the device is not ready; zmrERR_GENERIC when the
 *         device announces an SSID longer than 32 bytes or sends the parts of
 *         a long SSID out of turn; device failures.
 */
ZMR_API zmrStatus zmrWlanGetScanResults(zmrConfigHandle handle, int32_t *value2, int32_t *value1, zmrAddress *mac,
                                        int32_t *value0, char *ssid, int32_t *capability, int32_t *value7,
                                        zmrCipherInfo *wpaInfo, zmrCipherInfo *wpa2Info);

/**
 * Describes a scanned network's security as text, e.g. "WPA2: G-AES P1-AES (PSK) "
 * (at most 151 characters; the rest of the first 256 bytes of text is NUL-filled).
 * @return zmrOK (also for textSize 0: nothing written, no pointer read);
 *         zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer or when
 *         the text was cut to textSize - 1 characters.
 */
ZMR_API zmrStatus zmrWlanGetSecurityText(char *text, uint32_t textSize, int32_t capability, int32_t ignored,
                                         const zmrCipherInfo *wpaInfo, const zmrCipherInfo *wpa2Info);

/**
 * Derives four 40-bit WEP keys (10 hex digits each, 32-byte buffers) and the
 * 104-bit key (26 hex digits, at least 27 bytes) from a passphrase.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer;
 *         failures of the derivation.
 */
ZMR_API zmrStatus zmrNetworkGenerateWepKeys(const char *passphrase, char *key1, char *key2, char *key3, char *key4, char *key128);

/**
 * Derives the WPA pre-shared key from passphrase and SSID as 64 upper-case hex
 * digits (keyText needs 65 bytes). Only the first 63 passphrase bytes and the
 * first 32 SSID bytes count.
 * @return zmrOK; zmrERR_NOT_INITIALIZED; zmrERR_PARAMETER for a null pointer;
 *         failures of the derivation (keyText then holds the digits of what
 *         was derived, zeros when nothing).
 */
ZMR_API zmrStatus zmrNetworkGenerateWpaKeys(const char *passphrase, const char *ssid, char *keyText);

#ifdef __cplusplus
}
#endif

#endif /* ZMRLIB_H */
