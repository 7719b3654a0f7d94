// Byte layout of the device-discovery library's two 1528-byte records: the
// device record of a search list and the stored-device record of the
// machine-wide list. Words are little-endian (see common/bytes.h), addresses
// of the device record four octets in network order. The library, the
// simulated library and the scripted test fakes all read and write records
// through these offsets.
#pragma once
#include <cstddef>

namespace zmr::devicelibs {

inline constexpr size_t kRecordSize = 1528;
inline constexpr size_t kTextSize = 256;

// Device record of a search list.
namespace device_record {
inline constexpr size_t kEanHi = 0, kEanLo = 4, kSerial = 8;
inline constexpr size_t kText1 = 12, kText2 = 268;
inline constexpr size_t kAddress = 524;  // four octets
inline constexpr size_t kState = 528;
inline constexpr size_t kMode = 536;
inline constexpr size_t kReplyValues = 1352;  // three words
inline constexpr size_t kKind = 1408;
inline constexpr size_t kPeer = 1448;  // four octets
// The library reads nothing past the peer address.
inline constexpr size_t kMinSize = kPeer + 4;
}  // namespace device_record

// Stored-device record: the same identity and texts, then these.
namespace stored_record {
inline constexpr size_t kSize = kRecordSize;
inline constexpr size_t kEanHi = 0, kEanLo = 4, kSerial = 8;
inline constexpr size_t kText1 = 12, kText2 = 268;
inline constexpr size_t kKindFlag = 543;
inline constexpr size_t kPassword = 1364;  // plain text, kSecretSize bytes
inline constexpr size_t kSecretSize = 32;
inline constexpr size_t kKind = 1408;
inline constexpr size_t kAddress = 1412, kAddressSize = 52;  // dotted-quad text
inline constexpr size_t kKey = 1464;  // plain text, kSecretSize bytes
}  // namespace stored_record

}  // namespace zmr::devicelibs
