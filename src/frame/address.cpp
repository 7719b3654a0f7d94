/*
 * Converts device addresses between the zmrAddress record and text, and builds a device's host
 * name from its EAN and serial number. Parsing reads into temporaries and commits the bytes and
 * then the type only on success. Formatting first checks that the caller's buffer can hold the
 * longest text of the record's type, then writes it with snprintf.
 */
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/ipv4.h"
#include "frame.h"

using zmr::frame::initialised;

extern "C" ZMR_API zmrStatus zmrAddressFromString(uint32_t type, zmrAddress *address, const char *text) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    if (type == zmrAddressTypeIPV6) return zmrERR_NOT_IMPLEMENTED;
    if (type != zmrAddressTypeIPV4 && type != zmrAddressTypeIPV4_PORT && type != zmrAddressTypeMAC)
        return zmrERR_PARAMETER;
    if (address == nullptr || text == nullptr) return zmrERR_PARAMETER;

    // Read into temporaries so that a failed parse leaves the record as it was.
    // Out-of-range numbers are stored modulo their field size.
    const std::string_view view(text);
    size_t pos = 0;
    switch (type) {
        case zmrAddressTypeIPV4: {
            uint8_t bytes[4];
            if (!zmr::common::read_ipv4_lenient(view, pos, bytes)) return zmrERR_PARAMETER;
            std::memcpy(address->address, bytes, 4);
            break;
        }
        case zmrAddressTypeIPV4_PORT: {
            uint8_t bytes[6];
            uint32_t port = 0;
            if (!zmr::common::read_ipv4_lenient(view, pos, bytes) || pos >= view.size() || view[pos++] != ':' ||
                !zmr::common::scan_unsigned(view, pos, port))
                return zmrERR_PARAMETER;
            zmr::common::store_le16(bytes + 4, uint16_t(port));
            std::memcpy(address->address, bytes, 6);
            break;
        }
        // Given the checks above, only the MAC type reaches here: six colon-separated hex bytes.
        default: {
            unsigned char m[6];
            if (std::sscanf(text, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6)
                return zmrERR_PARAMETER;
            std::memcpy(address->address, m, 6);
            break;
        }
    }
    // The type is set last, so a failure above leaves the whole record as it was.
    address->type = type;
    return zmrOK;
}

extern "C" ZMR_API zmrStatus zmrStringFromAddress(char *buffer, uint32_t buffer_len, const zmrAddress *address) {
    if (buffer == nullptr) return zmrERR_PARAMETER;
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    if (address == nullptr) return zmrERR_PARAMETER;
    const uint8_t *a = address->address;
    switch (address->type) {
        // The placeholder text is written when it fits, yet the call still reports a parameter
        // error.
        case zmrAddressTypeUNKNOWN:
            if (buffer_len >= 16) std::snprintf(buffer, buffer_len, "Unknown Address");
            return zmrERR_PARAMETER;
        case zmrAddressTypeIPV4:
            if (buffer_len < 16) return zmrERR_PARAMETER;
            std::snprintf(buffer, buffer_len, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
            return zmrOK;
        case zmrAddressTypeIPV6:
            return zmrERR_NOT_IMPLEMENTED;
        case zmrAddressTypeIPV4_PORT:
            if (buffer_len < 22) return zmrERR_PARAMETER;
            std::snprintf(buffer, buffer_len, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], unsigned(zmr::common::load_le16(a + 4)));
            return zmrOK;
        case zmrAddressTypeMAC:
            if (buffer_len < 22) return zmrERR_PARAMETER;
            std::snprintf(buffer, buffer_len, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
            return zmrOK;
        default:
            return zmrERR_PARAMETER;
    }
}

// ean_hi plays no part. For example, ean_lo 0x12345678 and serial 42 give zm-45678-000042: the low
// 20 bits of ean_lo as five hex digits, and the serial padded to six decimal digits.
extern "C" ZMR_API zmrStatus zmrHostName(uint32_t /*ean_hi*/, uint32_t ean_lo, uint32_t serial, char *buffer,
                                         uint32_t buffer_len) {
    if (!initialised()) return zmrERR_NOT_INITIALIZED;
    // The longest result is zm-, five hex digits, a dash and ten decimal digits, 20 bytes with the
    // terminator, which fits within the 26 required.
    if (buffer == nullptr || buffer_len < 26) return zmrERR_PARAMETER;
    std::snprintf(buffer, buffer_len, "zm-%05x-%06u", ean_lo & 0xFFFFFu, serial);
    return zmrOK;
}
