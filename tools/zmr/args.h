// What a user types to zmr. Channels, profiles, serials, EANs, devices,
// addresses, passphrases and SSIDs follow the library's rules (zmrInputParse),
// which the Python package applies too; other numbers (times, counts) are
// decimal digits only, within their range. Each parser returns the value, or
// nullopt with a message that names the text and the expected form; each
// validator gives CLI11 the same message, so an option checked by it fails as
// a usage error (exit 2).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "zmrlib.h"

namespace zmr::cli::args {

// A number from min to max in plain decimal.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t min, uint64_t max);

// A text read by one of the library's rules (zmrINPUT_*).
std::optional<zmrInputValue> parse_input(uint32_t kind, std::string_view text, std::string &error);

// A CAN channel, 0 to 63 (the library's channel table).
std::optional<int32_t> parse_channel(std::string_view text, std::string &error);
// A profile number, 0 to 2147483647 (the device rejects those it lacks).
std::optional<int32_t> parse_profile(std::string_view text, std::string &error);
// A serial number, 0 to 4294967295.
std::optional<uint32_t> parse_serial(std::string_view text, std::string &error);

// A device's EAN as packed BCD (see zmrDeviceInfo).
struct Ean {
    uint32_t hi = 0;
    uint32_t lo = 0;
};
// Exactly 13 digits whose last is the EAN check digit.
std::optional<Ean> parse_ean(std::string_view text, std::string &error);
// The 13 digits of an EAN.
std::string format_ean(uint32_t ean_hi, uint32_t ean_lo);

// A device named as EAN:SERIAL.
struct DeviceId {
    Ean ean;
    uint32_t serial = 0;
    std::string name;  // canonical EAN:SERIAL, for messages
};
std::optional<DeviceId> parse_device_id(std::string_view text, std::string &error);
std::string device_name(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial);

// Validators for CLI11 options and positionals holding the texts above.
CLI::Validator channel();
CLI::Validator profile();
CLI::Validator serial();
CLI::Validator ean();
CLI::Validator device_id();
// A number from min to max, described as what (e.g. "a time in ms").
CLI::Validator number(uint64_t min, uint64_t max, const std::string &what);
// The same with an optional leading '-', for the few values that may be negative.
std::optional<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max);
CLI::Validator signed_number(int64_t min, int64_t max, const std::string &what);

}  // namespace zmr::cli::args
