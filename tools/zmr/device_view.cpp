/*
 * Renders zmrDeviceInfo records as table rows and JSON objects for discovered and stored devices.
 * identity_cells and identity_json give the shared leading columns and keys (EAN, serial, host
 * name, address, family), and each table or object appends its own fields. Host names come from
 * the library, with "-" where it gives none. Addresses are printed from their raw elements, and
 * fixed text fields are cut at their terminator or at their end.
 */
#include "device_view.h"

#include <cstdio>

#include "args.h"
#include "devicelibs/product_range.h"

namespace zmr::cli {
namespace {

// A device text up to its terminator, never beyond the field.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// What names and places a device, the start of every JSON object.
ordered_json identity_json(const zmrDeviceInfo &d) {
    ordered_json j;
    j["ean"] = args::format_ean(d.ean_hi, d.ean_lo);
    j["serial"] = d.serial;
    j["host_name"] = host_name(d);
    j["address"] = ipv4_text(d.device_address);
    j["family"] = family_name(d.ean_hi, d.ean_lo);
    return j;
}

// The columns every table starts with.
std::vector<std::string> identity_cells(const zmrDeviceInfo &d) {
    return {args::format_ean(d.ean_hi, d.ean_lo), std::to_string(d.serial), host_name(d), ipv4_text(d.device_address),
            family_name(d.ean_hi, d.ean_lo)};
}

// Only the first byte is tested: a record whose first byte is zero counts as holding nothing.
bool has_secret(const uint8_t *record) { return record[0] != 0; }

}  // namespace

const char *family_name(uint32_t ean_hi, uint32_t ean_lo) {
    switch (products::product_family(ean_hi, ean_lo)) {
    case products::kFamilyWirelink: return "wirelink";
    case products::kFamilyStormwing: return "stormwing";
    default: return "unknown";
    }
}

std::string host_name(const zmrDeviceInfo &d) {
    char name[32];
    // Any status but zmrOK shows as "-".
    return zmrHostName(d.ean_hi, d.ean_lo, d.serial, name, sizeof name) == zmrOK ? name : "-";
}

std::string ipv4_text(const zmrAddress &a) {
    char text[16];
    // The first four elements of address, printed in decimal and separated by dots.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.address[0], a.address[1], a.address[2], a.address[3]);
    return text;
}

bool found(const zmrDeviceInfo &d) { return (d.flags & zmrDEVICE_FLAG_FOUND) != 0; }
bool stored(const zmrDeviceInfo &d) { return (d.flags & zmrDEVICE_FLAG_STORED) != 0; }

bool same_device(const zmrDeviceInfo &a, const zmrDeviceInfo &b) {
    // Identity is EAN and serial only; address and flags are not compared.
    return a.ean_hi == b.ean_hi && a.ean_lo == b.ean_lo && a.serial == b.serial;
}

std::vector<std::vector<std::string>> discovered_table(const std::vector<zmrDeviceInfo> &devices) {
    std::vector<std::vector<std::string>> rows = {
        {"EAN", "SERIAL", "HOST NAME", "ADDRESS", "FAMILY", "FOUND", "STORED", "STATE"}};
    for (const zmrDeviceInfo &d : devices) {
        auto row = identity_cells(d);
        row.insert(row.end(), {found(d) ? "yes" : "no", stored(d) ? "yes" : "no",
                               d.reply_state == 0 ? "-" : std::to_string(d.reply_state - 1)});
        rows.push_back(std::move(row));
    }
    return rows;
}

ordered_json discovered_json(const zmrDeviceInfo &d) {
    ordered_json j = identity_json(d);
    j["found"] = found(d);
    j["stored"] = stored(d);
    // A device that did not answer reports no state, mode or peer.
    j["state"] = d.reply_state == 0 ? ordered_json() : ordered_json(d.reply_state - 1);
    // mode and peer address are null unless the found flag is set, whereas state depends only on
    // reply_state.
    j["mode"] = found(d) ? ordered_json(d.reply_mode) : ordered_json();
    j["peer_address"] = found(d) ? ordered_json(ipv4_text(d.peer_address)) : ordered_json();
    j["reply_values"] = {d.reply_values[0], d.reply_values[1], d.reply_values[2]};
    j["device_kind"] = d.device_kind;
    j["device_text_1"] = field_text(d.device_text_1);
    j["device_text_2"] = field_text(d.device_text_2);
    return j;
}

std::vector<std::vector<std::string>> stored_table(const std::vector<zmrDeviceInfo> &devices) {
    std::vector<std::vector<std::string>> rows = {
        {"EAN", "SERIAL", "HOST NAME", "ADDRESS", "FAMILY", "PASSWORD", "KEY"}};
    for (const zmrDeviceInfo &d : devices) {
        auto row = identity_cells(d);
        // Only whether a password or key is present is shown, never its bytes.
        row.insert(row.end(), {has_secret(d.password_record) ? "set" : "-", has_secret(d.key_record) ? "set" : "-"});
        rows.push_back(std::move(row));
    }
    return rows;
}

ordered_json stored_json(const zmrDeviceInfo &d) {
    ordered_json j = identity_json(d);
    j["password"] = has_secret(d.password_record);
    j["key"] = has_secret(d.key_record);
    j["device_kind"] = d.device_kind;
    j["device_text_1"] = field_text(d.device_text_1);
    j["device_text_2"] = field_text(d.device_text_2);
    return j;
}

}  // namespace zmr::cli
