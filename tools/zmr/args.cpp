#include "args.h"

#include <cstdint>
#include <limits>

#include "common/ean.h"

namespace zmr::cli::args {
namespace {

std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// A checked number, the message otherwise.
std::optional<uint64_t> checked(std::string_view text, uint64_t min, uint64_t max, const std::string &what,
                                std::string &error) {
    const auto value = parse_number(text, min, max);
    if (!value)
        error = in_quotes(text) + " is not " + what + " (" + std::to_string(min) + " to " + std::to_string(max) +
                ", in decimal digits)";
    return value;
}

constexpr uint64_t kMaxChannel = 63;
constexpr uint64_t kMaxProfile = uint64_t(std::numeric_limits<int32_t>::max());
constexpr uint64_t kMaxSerial = std::numeric_limits<uint32_t>::max();

// A validator that leaves CLI11 the plain decimal form, which it cannot read
// as octal or hexadecimal.
CLI::Validator normalising(std::string description, uint64_t min, uint64_t max, std::string what) {
    return CLI::Validator(
        [min, max, what](std::string &text) -> std::string {
            std::string error;
            const auto value = checked(text, min, max, what, error);
            if (!value) return error;
            text = std::to_string(*value);
            return {};
        },
        std::move(description));
}

}  // namespace

std::optional<uint64_t> parse_number(std::string_view text, uint64_t min, uint64_t max) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<int32_t> parse_channel(std::string_view text, std::string &error) {
    const auto v = checked(text, 0, kMaxChannel, "a channel number", error);
    return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
}

std::optional<int32_t> parse_profile(std::string_view text, std::string &error) {
    const auto v = checked(text, 0, kMaxProfile, "a profile number", error);
    return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt;
}

std::optional<uint32_t> parse_serial(std::string_view text, std::string &error) {
    const auto v = checked(text, 0, kMaxSerial, "a serial number", error);
    return v ? std::optional<uint32_t>(uint32_t(*v)) : std::nullopt;
}

std::optional<Ean> parse_ean(std::string_view text, std::string &error) {
    Ean e;
    if (common::parse_ean13(text, e.hi, e.lo)) return e;
    const bool digits = text.size() == 13 && text.find_first_not_of("0123456789") == std::string_view::npos;
    error = digits ? in_quotes(text) + " is not an EAN: its check digit should be " +
                         std::to_string(common::ean13_check_digit(text))
                   : in_quotes(text) + " is not an EAN (13 digits, the last a check digit)";
    return std::nullopt;
}

std::string format_ean(uint32_t ean_hi, uint32_t ean_lo) { return common::format_ean13(ean_hi, ean_lo); }

std::string device_name(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial) {
    return format_ean(ean_hi, ean_lo) + ":" + std::to_string(serial);
}

std::optional<DeviceId> parse_device_id(std::string_view text, std::string &error) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        error = in_quotes(text) + " is not EAN:SERIAL (13 digits, a colon, a serial number)";
        return std::nullopt;
    }
    const auto e = parse_ean(text.substr(0, colon), error);
    if (!e) return std::nullopt;
    const auto s = parse_serial(text.substr(colon + 1), error);
    if (!s) return std::nullopt;
    DeviceId id;
    id.ean = *e;
    id.serial = *s;
    id.name = device_name(e->hi, e->lo, *s);
    return id;
}

CLI::Validator channel() { return normalising("CHANNEL", 0, kMaxChannel, "a channel number"); }
CLI::Validator profile() { return normalising("PROFILE", 0, kMaxProfile, "a profile number"); }
CLI::Validator serial() { return normalising("SERIAL", 0, kMaxSerial, "a serial number"); }

CLI::Validator number(uint64_t min, uint64_t max, const std::string &what) {
    return normalising(std::to_string(min) + "-" + std::to_string(max), min, max, what);
}

std::optional<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max) {
    const bool negative = !text.empty() && text[0] == '-';
    const auto magnitude = parse_number(negative ? text.substr(1) : text, 0, uint64_t(INT64_MAX));
    if (!magnitude) return std::nullopt;
    const int64_t value = negative ? -int64_t(*magnitude) : int64_t(*magnitude);
    if (value < min || value > max) return std::nullopt;
    return value;
}

CLI::Validator signed_number(int64_t min, int64_t max, const std::string &what) {
    return CLI::Validator(
        [min, max, what](std::string &text) -> std::string {
            const auto value = parse_signed(text, min, max);
            if (!value)
                return in_quotes(text) + " is not " + what + " (" + std::to_string(min) + " to " + std::to_string(max) +
                       ", in decimal digits)";
            text = std::to_string(*value);
            return {};
        },
        std::to_string(min) + "-" + std::to_string(max));
}

CLI::Validator ean() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::string error;
            return parse_ean(text, error) ? std::string() : error;
        },
        "EAN");
}

CLI::Validator device_id() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::string error;
            return parse_device_id(text, error) ? std::string() : error;
        },
        "EAN:SERIAL");
}

}  // namespace zmr::cli::args
