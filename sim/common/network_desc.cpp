/*
 * Builds and parses the network description of each simulated device. default_network derives
 * address, mask, gateway, MAC, status bytes, host name and round-trip times from the device's EAN,
 * serial and address. For the stormwing family it also adds signal values and a demo WLAN scan.
 * parse_network starts from that default and overlays only the fields the "network" object gives,
 * refusing unknown ones. Helper parsers handle the status bytes, the scan list and each scan
 * entry's WPA and WPA2 data. Errors pile up as prefixes, such as "\"network\": \"scan\" network 2:
 * \"mac\" is missing". out is written only when everything parses.
 */
#include "network_desc.h"

#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "common/ipv4.h"
#include "devicelibs/product_range.h"

namespace zmr::sim {
namespace {

using nlohmann::json;

std::string quoted(const char *key) { return std::string("\"") + key + "\""; }

// Refuses any field not named in known, so that a misspelt one is noticed.
bool only_known(const json &object, const std::set<std::string> &known, std::string &error) {
    for (const auto &item : object.items()) {
        if (known.count(item.key()) == 0) {
            error = "unknown field \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

// An optional whole number in [low, high].
template <class T>
bool get_int(const json &object, const char *key, long long low, long long high, T &out, std::string &error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    // is_number_integer accepts signed and unsigned integers but not 1.0. The range is checked in
    // long long before the cast to T, so the cast keeps the value.
    if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high) {
        error = quoted(key) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = T(it->get<long long>());
    return true;
}

bool get_ipv4(const json &object, const char *key, std::array<uint8_t, 4> &out, std::string &error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string() || !common::parse_dotted_quad(it->get<std::string>(), out.data())) {
        error = quoted(key) + " must be an IPv4 address such as \"255.255.255.0\"";
        return false;
    }
    return true;
}

bool get_mac(const json &object, const char *key, Mac &out, std::string &error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string() || !parse_mac(it->get<std::string>(), out)) {
        error = quoted(key) + " must be a MAC address such as \"02:00:5e:10:00:01\"";
        return false;
    }
    return true;
}

// A list of at most 14 non-zero whole numbers in [low, high].
template <class T>
bool get_list(const json &object, const char *key, long long low, long long high, std::vector<T> &out,
              std::string &error) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    const std::string rule = quoted(key) + " must be a list of at most 14 whole numbers from " + std::to_string(low) +
                             " to " + std::to_string(high) + ", none 0";
    // At most 14 values, and 0 is refused in every position even where low is below it.
    if (!it->is_array() || it->size() > 14) {
        error = rule;
        return false;
    }
    std::vector<T> values;
    for (const json &v : *it) {
        if (!v.is_number_integer() || v.get<long long>() < low || v.get<long long>() > high ||
            v.get<long long>() == 0) {
            error = rule;
            return false;
        }
        values.push_back(T(v.get<long long>()));
    }
    // out is replaced only after every value passes, so a failure leaves the default list in
    // place.
    out = std::move(values);
    return true;
}

bool parse_status(const json &object, std::array<uint8_t, 8> &status, std::string &error) {
    if (!object.is_object()) {
        error = "\"status\" must be an object";
        return false;
    }
    if (!only_known(object, {"code", "value3", "value4", "value5", "value6", "value7", "comment"}, error)) return false;
    // Bytes 5 and 7 are signed, so the default bytes are read back as int8_t. A default of -60
    // stays -60 unless overridden, and the result is stored back as two's complement, so -30
    // becomes 0xE2. Bytes 1 and 2 cannot be set from the file.
    int8_t value5 = int8_t(status[5]), value7 = int8_t(status[7]);
    if (!get_int(object, "code", 0, 255, status[0], error) || !get_int(object, "value3", 0, 255, status[3], error) ||
        !get_int(object, "value4", 0, 255, status[4], error) || !get_int(object, "value5", -128, 127, value5, error) ||
        !get_int(object, "value6", 0, 255, status[6], error) || !get_int(object, "value7", -128, 127, value7, error))
        return false;
    status[5] = uint8_t(value5);
    status[7] = uint8_t(value7);
    return true;
}

// null: the generation is not offered.
bool parse_cipher(const json &value, const char *key, SimCipher &out, std::string &error) {
    // Reset first, so null yields a cipher at its defaults with offered false.
    out = SimCipher{};
    if (value.is_null()) return true;
    const std::string where = quoted(key);
    if (!value.is_object()) {
        error = where + " must be null or an object";
        return false;
    }
    if (!only_known(value, {"group", "suites", "info0", "info1", "comment"}, error) ||
        !get_int(value, "group", 0, 254, out.group, error) || !get_int(value, "info0", 0, 65535, out.info0, error) ||
        !get_int(value, "info1", 0, 65535, out.info1, error)) {
        // Messages get the generation as a prefix, such as "\"wpa2\": \"group\" must be ...".
        error = where + ": " + error;
        return false;
    }
    if (value.find("group") == value.end()) {
        error = where + ": \"group\" is missing";
        return false;
    }
    if (const auto s = value.find("suites"); s != value.end()) {
        const std::string rule = where + ": \"suites\" must be a list of at most 7 codes from 0 to 15";
        if (!s->is_array() || s->size() > 7) {
            error = rule;
            return false;
        }
        for (size_t i = 0; i < s->size(); ++i) {
            const json &c = (*s)[i];
            if (!c.is_number_integer() || c.get<long long>() < 0 || c.get<long long>() > 15) {
                error = rule;
                return false;
            }
            // Each code takes a 4-bit slot, the first code lowest. The list [2, 10] gives 0x2 |
            // 0xA << 4 = 0xA2, and seven codes fill 28 bits.
            out.suites |= uint32_t(c.get<long long>()) << (4 * i);
        }
    }
    out.offered = true;
    return true;
}

bool parse_scan_entry(const json &value, SimScanEntry &e, std::string &error) {
    if (!value.is_object()) {
        error = "must be an object";
        return false;
    }
    if (!only_known(value, {"ssid", "ssid_hex", "mac", "capability", "signal", "value0", "value1", "value7", "wpa",
                            "wpa2", "comment"},
                    error))
        return false;
    // The name as text, or as hex for bytes a JSON text cannot hold (not UTF-8).
    const auto ssid = value.find("ssid");
    const auto ssid_hex = value.find("ssid_hex");
    // Exactly one of the two must be given; both or neither is refused.
    if ((ssid == value.end()) == (ssid_hex == value.end())) {
        error = "give the name as \"ssid\" or as \"ssid_hex\"";
        return false;
    }
    if (ssid != value.end()) {
        if (!ssid->is_string()) {
            error = "\"ssid\" must be a text";
            return false;
        }
        e.ssid = ssid->get<std::string>();
    } else {
        // A non-text ssid_hex becomes "x", which fails the hex check and so gets the same message.
        const std::string digits = ssid_hex->is_string() ? ssid_hex->get<std::string>() : "x";
        if (digits.size() % 2 != 0 || !common::all_hex(digits.data(), digits.size())) {
            error = "\"ssid_hex\" must be hex digits, two per byte";
            return false;
        }
        // Two hex digits make one byte, so eight digits give a 4-byte name.
        e.ssid.assign(digits.size() / 2, '\0');
        common::read_hex(digits.data(), e.ssid.size(), reinterpret_cast<uint8_t *>(e.ssid.data()));
    }
    // Applies to both forms, so a hex name can still not carry a NUL byte.
    if (e.ssid.size() > 32 || e.ssid.find('\0') != std::string::npos) {
        error = "the SSID (\"ssid\" or \"ssid_hex\") must have at most 32 bytes, none of them NUL";
        return false;
    }
    // mac is required; it is checked here because get_mac treats an absent key as success.
    if (value.find("mac") == value.end()) {
        error = "\"mac\" is missing";
        return false;
    }
    if (!get_mac(value, "mac", e.mac, error) || !get_int(value, "capability", 0, 65535, e.capability, error) ||
        !get_int(value, "signal", -128, 127, e.signal, error) || !get_int(value, "value0", 0, 255, e.value0, error) ||
        !get_int(value, "value1", 0, 255, e.value1, error) || !get_int(value, "value7", 0, 255, e.value7, error))
        return false;
    // A present null is passed on as well, and parse_cipher then marks the generation as not
    // offered.
    if (const auto w = value.find("wpa"); w != value.end() && !parse_cipher(*w, "wpa", e.wpa, error)) return false;
    if (const auto w = value.find("wpa2"); w != value.end() && !parse_cipher(*w, "wpa2", e.wpa2, error)) return false;
    return true;
}

// The networks around a simulated stormwing device: one of each kind of
// security, and one SSID too long for a single reply.
std::vector<SimScanEntry> demo_scan() {
    // Every demo network shares the first five MAC bytes and differs in the last. The channel
    // argument is stored as value0.
    auto entry = [](const char *ssid, uint8_t last, int8_t signal, uint8_t channel, uint16_t capability) {
        SimScanEntry e;
        e.ssid = ssid;
        e.mac = {0x02, 0x5a, 0x10, 0x00, 0x00, last};
        e.signal = signal;
        e.value0 = channel;
        e.capability = capability;
        return e;
    };
    auto cipher = [](uint8_t group, uint32_t suites) {
        SimCipher c;
        c.offered = true;
        c.group = group;
        c.suites = suites;
        c.info0 = 1;
        return c;
    };
    std::vector<SimScanEntry> list;
    list.push_back(entry("workshop-guest", 0x01, -48, 1, 0x0001));
    list.push_back(entry("old-scanner", 0x02, -71, 6, 0x0011));
    SimScanEntry tkip = entry("forklift-net", 0x03, -66, 6, 0x0011);
    // Suites are packed as in parse_cipher, so 0xA2 stands for the code list [2, 10].
    tkip.wpa = cipher(2, 0xA2);
    list.push_back(tkip);
    SimScanEntry aes = entry("depot-can", 0x04, -41, 11, 0x0011);
    aes.wpa2 = cipher(4, 0xA4);
    list.push_back(aes);
    SimScanEntry radius = entry("corp-secure", 0x05, -58, 36, 0x0011);
    radius.wpa2 = cipher(4, 0x94);
    list.push_back(radius);
    SimScanEntry mixed = entry("yard-mixed", 0x06, -77, 1, 0x0011);
    mixed.wpa = cipher(2, 0xA2);
    mixed.wpa2 = cipher(2, 0xA42);
    list.push_back(mixed);
    SimScanEntry long_name = entry("Stormwing Vehicle Depot North", 0x07, -63, 44, 0x0011);
    long_name.wpa2 = cipher(4, 0xA4);
    list.push_back(long_name);
    return list;
}

}  // namespace

bool parse_mac(const std::string &text, Mac &out) {
    // Exactly 17 characters: byte i is read at 3i and 3i+1, with a ':' at 3i+2 after each of the
    // first five bytes.
    if (text.size() != 17) return false;
    Mac mac{};
    for (size_t i = 0; i < 6; ++i) {
        const int hi = common::hex_value(text[3 * i]), lo = common::hex_value(text[3 * i + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[3 * i + 2] != ':')) return false;
        mac[i] = uint8_t(hi << 4 | lo);
    }
    // out is written only when all six bytes and separators pass.
    out = mac;
    return true;
}

SimNetwork default_network(const NetworkIdentity &id) {
    SimNetwork n;
    n.address = id.address;
    n.netmask = {255, 255, 255, 0};
    n.gateway = {id.address[0], id.address[1], id.address[2], 1};
    // Locally administered, unique per product and serial.
    n.mac = {0x02, uint8_t(id.ean_lo >> 8), uint8_t(id.ean_lo), uint8_t(id.serial >> 16), uint8_t(id.serial >> 8),
             uint8_t(id.serial)};
    n.value12 = 1;
    n.status = {7, 0, 0, 11, 22, uint8_t(int8_t(-60)), 6, uint8_t(int8_t(-30))};
    char name[32];
    // The low 20 bits of ean_lo give five hex digits, and the serial is printed with at least six
    // decimals, so serial 1001 gives "zm-xxxxx-001001". The longest form has 19 characters, which
    // fits the 32-byte buffer.
    std::snprintf(name, sizeof name, "zm-%05x-%06u", id.ean_lo & 0xFFFFFu, id.serial);
    n.host_name = name;
    n.rtt = {2, 3, 2, 5, 3};
    // Only the stormwing family gets signal values, WLAN and the demo scan; other families keep
    // SimNetwork's defaults for these.
    if (products::product_family(id.ean_hi, id.ean_lo) == products::kFamilyStormwing) {
        n.rssi = {-52, -55, -53, -61, -54};
        n.wlan = true;
        n.scan = demo_scan();
    }
    return n;
}

bool parse_network(const json &entry, const NetworkIdentity &id, SimNetwork &out, std::string &error) {
    // Starting from the default means every field the object leaves out keeps its derived value.
    SimNetwork n = default_network(id);
    if (!entry.is_object()) {
        error = "\"network\" must be an object";
        return false;
    }
    auto fail = [&] {
        error = "\"network\": " + error;
        return false;
    };
    if (!only_known(entry, {"netmask", "gateway", "mac", "value12", "status", "host_name", "rssi", "rtt", "scan",
                            "comment"},
                    error))
        return fail();
    if (!get_ipv4(entry, "netmask", n.netmask, error) || !get_ipv4(entry, "gateway", n.gateway, error) ||
        !get_mac(entry, "mac", n.mac, error) || !get_int(entry, "value12", 0, 255, n.value12, error) ||
        !get_list(entry, "rssi", -128, 127, n.rssi, error) || !get_list(entry, "rtt", 1, 255, n.rtt, error))
        return fail();
    if (const auto s = entry.find("status"); s != entry.end() && !parse_status(*s, n.status, error)) return fail();
    if (const auto h = entry.find("host_name"); h != entry.end()) {
        // Every character must be printable ASCII from '!' to '~', so blanks and control
        // characters fail.
        bool ok = h->is_string() && h->get<std::string>().size() <= kMaxHostName;
        if (ok)
            for (const char c : h->get<std::string>()) ok = ok && c > ' ' && c < 0x7F;
        if (!ok) {
            error = "\"host_name\" must be a text of at most 255 printable characters without blanks";
            return fail();
        }
        n.host_name = h->get<std::string>();
    }
    if (const auto s = entry.find("scan"); s != entry.end()) {
        n.scan.clear();
        // null turns WLAN off with an empty scan. A list, even an empty one, turns it on and
        // replaces the demo scan.
        n.wlan = !s->is_null();
        if (!s->is_null() && (!s->is_array() || s->size() > kMaxScanEntries)) {
            error = "\"scan\" must be null (no WLAN) or a list of at most 64 networks";
            return fail();
        }
        // For null the n.wlan guard keeps the loop from running.
        for (size_t i = 0; n.wlan && i < s->size(); ++i) {
            SimScanEntry e;
            if (!parse_scan_entry((*s)[i], e, error)) {
                error = "\"scan\" network " + std::to_string(i + 1) + ": " + error;
                return fail();
            }
            n.scan.push_back(std::move(e));
        }
    }
    // The description is moved out only after every part has passed.
    out = std::move(n);
    return true;
}

}  // namespace zmr::sim
