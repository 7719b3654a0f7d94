/*
 * Turns command-line text into checked values in two ways: kinds the library defines go through
 * zmrInputParse via parse_input, and plain counts and times go through parse_number or
 * parse_signed. The typed parsers wrap parse_input and return nullopt with error filled on
 * failure. Each CLI11 validator runs the same parser and returns its message as the error, or an
 * empty string on success. For numbers it also rewrites the text into plain decimal, so CLI11's
 * own conversion afterwards reads the value that was checked.
 */
#include "args.h"

#include <cstdint>
#include <limits>

#include "common/ean.h"

namespace zmr::cli::args {
namespace {

// Single quotes mark the user's text inside messages.
std::string in_quotes(std::string_view text) { return "'" + std::string(text) + "'"; }

// A checked number, the message otherwise.
std::optional<uint64_t> checked(std::string_view text, uint64_t min, uint64_t max, const std::string &what,
                                std::string &error) {
    // error is written only on failure and is otherwise left as it was.
    const auto value = parse_number(text, min, max);
    if (!value)
        error = in_quotes(text) + " is not " + what + " (" + std::to_string(min) + " to " + std::to_string(max) +
                ", in decimal digits)";
    return value;
}

// A validator that leaves CLI11 the plain decimal form, which it cannot read
// as octal or hexadecimal.
CLI::Validator normalising(std::string description, uint64_t min, uint64_t max, std::string what) {
    return CLI::Validator(
        [min, max, what](std::string &text) -> std::string {
            std::string error;
            const auto value = checked(text, min, max, what, error);
            if (!value) return error;
            // Leading zeros are dropped, e.g. "007" becomes "7", before CLI11 converts the text.
            text = std::to_string(*value);
            return {};
        },
        std::move(description));
}

}  // namespace

std::optional<uint64_t> parse_number(std::string_view text, uint64_t min, uint64_t max) {
    // Twenty digits is the length of the largest uint64_t, so longer text can't fit; empty text,
    // signs, spaces and any other non-digit are rejected.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // value * 10 + digit exceeds the maximum exactly when value exceeds (max - digit) / 10, so
        // this check runs before the multiplication could wrap.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The range is checked after parsing, so "0050" with min 1 and max 100 gives 50.
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<zmrInputValue> parse_input(uint32_t kind, std::string_view text, std::string &error) {
    // The library reads C texts: one with a NUL inside would be read cut short.
    const std::string copy(text);
    zmrInputValue value{};
    // Zeroed so that the fallback message is used when the library writes no reason, or is never
    // asked because the text holds a NUL.
    char reason[zmrINPUT_REASON_SIZE] = {};
    if (copy.find('\0') == std::string::npos &&
        zmrInputParse(kind, copy.c_str(), &value, reason, sizeof reason) == zmrOK)
        return value;
    error = reason[0] != '\0' ? reason : in_quotes(text) + " is not valid here";
    return std::nullopt;
}

std::optional<int32_t> parse_channel(std::string_view text, std::string &error) {
    const auto v = parse_input(zmrINPUT_CHANNEL, text, error);
    // The library's number is narrowed to int32_t here.
    return v ? std::optional<int32_t>(int32_t(v->number)) : std::nullopt;
}

std::optional<int32_t> parse_profile(std::string_view text, std::string &error) {
    const auto v = parse_input(zmrINPUT_PROFILE, text, error);
    return v ? std::optional<int32_t>(int32_t(v->number)) : std::nullopt;
}

std::optional<uint32_t> parse_serial(std::string_view text, std::string &error) {
    const auto v = parse_input(zmrINPUT_SERIAL, text, error);
    return v ? std::optional<uint32_t>(v->number) : std::nullopt;
}

std::optional<Ean> parse_ean(std::string_view text, std::string &error) {
    const auto v = parse_input(zmrINPUT_EAN, text, error);
    return v ? std::optional<Ean>(Ean{v->ean_hi, v->ean_lo}) : std::nullopt;
}

std::string format_ean(uint32_t ean_hi, uint32_t ean_lo) { return common::format_ean13(ean_hi, ean_lo); }

std::string device_name(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial) {
    return format_ean(ean_hi, ean_lo) + ":" + std::to_string(serial);
}

std::optional<DeviceId> parse_device_id(std::string_view text, std::string &error) {
    const auto v = parse_input(zmrINPUT_DEVICE, text, error);
    if (!v) return std::nullopt;
    DeviceId id;
    id.ean = Ean{v->ean_hi, v->ean_lo};
    id.serial = v->number;
    // The name is rebuilt from the parsed values rather than taken from the text, so two spellings
    // of one device give one name; the backup password book is keyed by it.
    id.name = device_name(v->ean_hi, v->ean_lo, v->number);
    return id;
}

namespace {

// A validator by a library rule; numbers are left in plain decimal, which
// CLI11 cannot read as octal or hexadecimal.
CLI::Validator rule(uint32_t kind, std::string description, bool numeric) {
    return CLI::Validator(
        [kind, numeric](std::string &text) -> std::string {
            std::string error;
            const auto v = parse_input(kind, text, error);
            if (!v) return error;
            // Only number kinds are rewritten; EAN and device texts are left as typed.
            if (numeric) text = std::to_string(v->number);
            return {};
        },
        std::move(description));
}

}  // namespace

CLI::Validator channel() { return rule(zmrINPUT_CHANNEL, "CHANNEL", true); }
CLI::Validator profile() { return rule(zmrINPUT_PROFILE, "PROFILE", true); }
CLI::Validator serial() { return rule(zmrINPUT_SERIAL, "SERIAL", true); }

CLI::Validator number(uint64_t min, uint64_t max, const std::string &what) {
    return normalising(std::to_string(min) + "-" + std::to_string(max), min, max, what);
}

std::optional<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max) {
    const bool negative = !text.empty() && text[0] == '-';
    // The magnitude may reach INT64_MAX, so the lowest value read is -INT64_MAX; a lone "-" leaves
    // an empty magnitude and fails.
    const auto magnitude = parse_number(negative ? text.substr(1) : text, 0, uint64_t(INT64_MAX));
    if (!magnitude) return std::nullopt;
    // Negating after the cast can't overflow, since the magnitude is at most INT64_MAX.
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
            // E.g. "-007" is handed on as "-7".
            text = std::to_string(*value);
            return {};
        },
        std::to_string(min) + "-" + std::to_string(max));
}

CLI::Validator ean() { return rule(zmrINPUT_EAN, "EAN", false); }
CLI::Validator device_id() { return rule(zmrINPUT_DEVICE, "EAN:SERIAL", false); }

}  // namespace zmr::cli::args
