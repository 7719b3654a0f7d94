/*
 * Reads, checks and creates the simulated device set. load_device_set finds the simulation folder.
 * When devices.json is missing, it writes a demo file placed in the network of the first up,
 * broadcast-capable, non-loopback interface. It then hands the file's text to parse_device_set,
 * which checks the top-level object and runs parse_entry on each device in file order. parse_entry
 * refuses unknown fields and fills a SimDevice over its defaults. It takes the network description
 * from the entry's "network" object or from default_network, and keeps the entry's text. Any
 * failure empties the list and gives an error naming the file and the device, counted from 1.
 */
#include "device_set.h"

#include <cstdio>
#include <exception>
#include <set>

#include <nlohmann/json.hpp>

#include "common/ean.h"
#include "common/ipv4.h"
#include "platform/interfaces.h"
#include "devicelibs/product_range.h"
#include "sim_files.h"
#include "sim_home.h"

namespace zmr::sim {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// "a.b.c.d" of a host-order address.
std::string format_ipv4(uint32_t host_order) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", host_order >> 24, (host_order >> 16) & 0xFF,
                  (host_order >> 8) & 0xFF, host_order & 0xFF);
    return text;
}

// The first interface the library itself would broadcast on: up, able to
// broadcast, not loopback. Returns its directed broadcast and its own address.
bool first_broadcast_network(uint32_t &broadcast, uint32_t &own) {
    using namespace zmr::platform;
    Ipv4Interface list[kMaxInterfaces];
    size_t count = 0;
    if (!list_ipv4_interfaces(list, count)) return false;
    const auto host_order = [](const uint8_t (&a)[4]) {
        return uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
    };
    for (size_t i = 0; i < count; ++i) {
        const Ipv4Interface &e = list[i];
        // Only these three flags are looked at: up and broadcast must be set and loopback clear.
        // The first interface in list order that passes is used.
        if ((e.flags & (kInterfaceUp | kInterfaceBroadcast | kInterfaceLoopback)) != (kInterfaceUp | kInterfaceBroadcast))
            continue;
        const uint32_t addr = host_order(e.address), mask = host_order(e.netmask);
        const uint32_t brd = host_order(e.broadcast);
        broadcast = (addr & mask) | ((brd != 0 ? brd : 0xFFFFFFFFu) & ~mask);
        own = addr;
        return true;
    }
    return false;
}

// Where the device file of a simulation folder lives.
std::string device_path(const std::string &home) { return home + "/devices.json"; }

// Reads a whole number 0 to 2^32-1 of a device entry.
bool get_u32(const json &entry, const char *key, uint32_t &out, std::string &error) {
    const auto it = entry.find(key);
    // An absent key leaves out unchanged, so the SimDevice default stands and the call succeeds.
    if (it == entry.end()) return true;
    // is_number_unsigned refuses negative and fractional numbers. The upper bound keeps the
    // uint32_t cast from cutting the value, so 4294967296 is refused.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFFFFFFu) {
        error = std::string("\"") + key + "\" must be a whole number from 0 to 4294967295";
        return false;
    }
    out = uint32_t(it->get<uint64_t>());
    return true;
}

// Reads an optional text field that must fit a 256-byte record field.
bool get_text(const json &entry, const char *key, std::string &out, std::string &error) {
    const auto it = entry.find(key);
    if (it == entry.end()) return true;
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a text";
        return false;
    }
    out = it->get<std::string>();
    // 255 bytes leave room for the terminating NUL of a 256-byte field. A NUL inside the text
    // would cut it short there.
    if (out.size() > 255 || out.find('\0') != std::string::npos) {
        error = std::string("\"") + key + "\" must be at most 255 bytes without a NUL character";
        return false;
    }
    return true;
}

// Reads an optional IPv4 address field.
bool get_address(const json &entry, const char *key, Ipv4 &out, std::string &error) {
    const auto it = entry.find(key);
    if (it == entry.end()) return true;
    // An absent key leaves the address at its default of 0.0.0.0. parse_entry checks that
    // "address" is present, but "peer_address" may stay absent.
    if (!it->is_string() || !common::parse_dotted_quad(it->get<std::string>(), out.data())) {
        error = std::string("\"") + key + "\" must be an IPv4 address such as \"192.168.1.20\"";
        return false;
    }
    return true;
}

// Reads one device entry; error says which rule it breaks.
bool parse_entry(const json &entry, SimDevice &d, std::string &error) {
    // Fields accepted here but not read below, such as "comment", "network" is read separately,
    // and others only survive in d.json for whichever library reads them.
    static const std::set<std::string> kKnown = {"ean",           "serial", "device_text_1", "device_text_2",
                                                 "address",       "peer_address", "state",  "mode",
                                                 "reply_values",  "device_kind",  "comment",  "network",
                                                 "reachable",     "profiles",     "active_profile", "busy"};
    if (!entry.is_object()) {
        error = "must be an object";
        return false;
    }
    for (const auto &item : entry.items()) {
        if (kKnown.count(item.key()) == 0) {
            error = "unknown field \"" + item.key() + "\"";
            return false;
        }
    }
    // The EAN is required and is checked before any other field. parse_ean13 fills ean_hi and
    // ean_lo in one step.
    const auto ean = entry.find("ean");
    if (ean == entry.end() || !ean->is_string() || !common::parse_ean13(ean->get<std::string>(), d.ean_hi, d.ean_lo)) {
        error = "\"ean\" must be a text of 13 digits with a valid check digit";
        return false;
    }
    // serial and address are checked for presence here because get_u32 and get_address treat an
    // absent key as success.
    if (entry.find("serial") == entry.end()) {
        error = "\"serial\" is missing";
        return false;
    }
    if (entry.find("address") == entry.end()) {
        error = "\"address\" is missing";
        return false;
    }
    // The || chain stops at the first field that fails, so error holds only that field's message.
    if (!get_u32(entry, "serial", d.serial, error) || !get_text(entry, "device_text_1", d.text_1, error) ||
        !get_text(entry, "device_text_2", d.text_2, error) || !get_address(entry, "address", d.address, error) ||
        !get_address(entry, "peer_address", d.peer_address, error) || !get_u32(entry, "state", d.state, error) ||
        !get_u32(entry, "mode", d.mode, error) || !get_u32(entry, "device_kind", d.device_kind, error))
        return false;
    if (const auto busy = entry.find("busy"); busy != entry.end()) {
        if (!busy->is_boolean()) {
            error = "\"busy\" must be true or false";
            return false;
        }
        d.busy = busy->get<bool>();
    }
    if (const auto rv = entry.find("reply_values"); rv != entry.end()) {
        if (!rv->is_array() || rv->size() != 3) {
            error = "\"reply_values\" must be a list of three whole numbers";
            return false;
        }
        for (size_t i = 0; i < 3; ++i) {
            const json &v = (*rv)[i];
            if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFu) {
                error = "\"reply_values\" must be a list of three whole numbers from 0 to 4294967295";
                return false;
            }
            d.reply_values[i] = uint32_t(v.get<uint64_t>());
        }
    }
    if (const auto r = entry.find("reachable"); r != entry.end()) {
        if (!r->is_boolean()) {
            error = "\"reachable\" must be true or false";
            return false;
        }
        d.reachable = r->get<bool>();
    }
    if (const auto p = entry.find("profiles"); p != entry.end()) {
        // A given list replaces the default four empty profiles entirely and must hold 1 to
        // kMaxProfiles entries. Names are only limited to 64 bytes here; they are not matched
        // against the built-in configurations.
        if (!p->is_array() || p->empty() || p->size() > kMaxProfiles) {
            error = "\"profiles\" must be a list of 1 to " + std::to_string(kMaxProfiles) + " profiles";
            return false;
        }
        d.profiles.clear();
        for (const json &v : *p) {
            if (v.is_null()) {
                // null adds an empty string, the same as "".
                d.profiles.emplace_back();
            } else if (v.is_string() && v.get<std::string>().size() <= 64) {
                d.profiles.push_back(v.get<std::string>());
            } else {
                error = "\"profiles\" entries must be the name of a built-in configuration, \"\" or null";
                return false;
            }
        }
    }
    // Checked after profiles because the bound depends on the final list. The default four
    // profiles allow 0 to 3, while two profiles and "active_profile": 2 fail.
    if (!get_u32(entry, "active_profile", d.active_profile, error)) return false;
    if (d.active_profile >= d.profiles.size()) {
        error = "\"active_profile\" must name one of the device's profiles, counted from 0";
        return false;
    }
    // Built only after the EAN, serial and address are read, because the default network derives
    // its gateway, MAC and host name from them.
    const NetworkIdentity id{d.ean_hi, d.ean_lo, d.serial, d.address};
    if (const auto net = entry.find("network"); net != entry.end()) {
        if (!parse_network(*net, id, d.network, error)) return false;
    } else {
        d.network = default_network(id);
    }
    // dump() gives the entry as compact JSON text, including fields that this parser accepts but
    // does not read.
    d.json = entry.dump();
    return true;
}

}  // namespace

std::string identification(const SimDevice &d) { return common::format_ean13(d.ean_hi, d.ean_lo) + ":" + std::to_string(d.serial); }

bool parse_device_set(const std::string &text, std::vector<SimDevice> &devices, std::string &error) {
    // Emptied first, so a failure never leaves part of an earlier set behind.
    devices.clear();
    try {
        // Malformed text makes json::parse throw; the handlers below turn this into error.
        const json doc = json::parse(text);
        if (!doc.is_object()) {
            error = "the file must hold an object with a \"devices\" list";
            return false;
        }
        for (const auto &item : doc.items()) {
            if (item.key() != "devices" && item.key() != "comment") {
                error = "unknown field \"" + item.key() + "\"";
                return false;
            }
        }
        const auto list = doc.find("devices");
        if (list == doc.end() || !list->is_array()) {
            error = "the file must hold an object with a \"devices\" list";
            return false;
        }
        // The device count is checked before any entry is parsed.
        if (list->size() > kMaxDevices) {
            error = "more than " + std::to_string(kMaxDevices) + " devices";
            return false;
        }
        for (size_t i = 0; i < list->size(); ++i) {
            SimDevice d;
            if (!parse_entry((*list)[i], d, error)) {
                // Devices are counted from 1 in the message, so the third entry gives "device 3:
                // ..." followed by the entry's own reason.
                error = "device " + std::to_string(i + 1) + ": " + error;
                devices.clear();
                return false;
            }
            devices.push_back(std::move(d));
        }
        return true;
    } catch (const json::exception &e) {
        // The parser's own text names line and column.
        error = e.what();
    } catch (const std::exception &e) {
        error = e.what();
    }
    devices.clear();
    return false;
}

std::string demo_device_file(uint32_t broadcast) {
    // 192.168.100.0/24 when there is no usable network.
    const uint32_t base = broadcast != 0 ? broadcast & 0xFFFFFF00u : 0xC0A86400u;
    const uint32_t peer = base | 10;  // the computer that uses the busy device
    const uint32_t hosts[3] = {base | 201, base | 202, base | 203};
    using namespace zmr::products;
    ordered_json devices = ordered_json::array();
    auto add = [&](uint32_t ean_lo, uint32_t serial, const char *t1, const char *t2, uint32_t address,
                   uint32_t peer_address, uint32_t state, uint32_t mode, uint32_t kind, bool busy,
                   std::initializer_list<const char *> profiles) {
        ordered_json d;
        // The EAN is built from the company prefix as its high part and the given product value as
        // its low part.
        d["ean"] = common::format_ean13(kCompanyPrefix, ean_lo);
        d["serial"] = serial;
        d["device_text_1"] = t1;
        d["device_text_2"] = t2;
        d["address"] = format_ipv4(address);
        d["peer_address"] = format_ipv4(peer_address);
        d["state"] = state;
        d["mode"] = mode;
        d["reply_values"] = {3, 12, 0};
        d["device_kind"] = kind;
        if (busy) d["busy"] = true;
        d["profiles"] = ordered_json::array();
        for (const char *p : profiles) d["profiles"].push_back(p);
        d["active_profile"] = 0;
        devices.push_back(std::move(d));
    };
    // The configurations are built into the simulated configuration library;
    // docs/devices.md lists them.
    add(kStormwingProducts[0], 1001, "Stormwing test bench", "firmware 3.12.0", hosts[0], 0, 0, 1, 2, false,
        {"bench-wep", "bench-wpa2", "", ""});
    // The only busy device, and the only one whose peer_address is set: it points at the peer host
    // (.10) of the same network.
    add(kStormwingProducts[1], 1002, "Stormwing vehicle 7", "firmware 3.12.0", hosts[1], peer, 1, 1, 2, true,
        {"vehicle-wpa2", ""});
    add(kWirelinkProducts[0], 2001, "Wirelink rack 1", "firmware 2.4.1", hosts[2], 0, 0, 2, 1, false,
        {"rack-static", "rack-dhcp"});
    // A host name too long for one reply of the device.
    devices[0]["network"] = {{"host_name", "stormwing-test-bench.workshop.lan"}};
    ordered_json doc;
    doc["comment"] = "Simulated devices; see docs/devices.md for the format.";
    doc["devices"] = std::move(devices);
    // ordered_json keeps the fields in the order they were added. dump(2) indents by two spaces,
    // and a final newline ends the file.
    return doc.dump(2) + "\n";
}

bool load_device_set(std::vector<SimDevice> &devices, std::string &error) {
    devices.clear();
    const std::string home = sim_home();
    // An empty result means there is no usable simulation folder.
    if (home.empty()) {
        error = "no simulation folder (set ZMR_SIM_HOME to a writable folder)";
        return false;
    }
    const std::string path = device_path(home);
    std::vector<uint8_t> bytes;
    ReadResult r = read_file(path, kMaxDeviceFileSize, bytes, error);
    if (r == ReadResult::Missing) {
        uint32_t broadcast = 0, own = 0;
        if (first_broadcast_network(broadcast, own)) {
            // Only a.b.c.255 reaches a whole network under the search rule.
            if ((broadcast & 0xFF) != 0xFF) broadcast = 0;
            // Keep the demo devices off the machine's own address.
            else if ((own & 0xFFFFFF00u) == (broadcast & 0xFFFFFF00u) && (own & 0xFF) >= 201 && (own & 0xFF) <= 203)
                broadcast = 0;
        }
        const std::string demo = demo_device_file(broadcast);
        // A false result with an empty error does not stop loading; the code goes on to read
        // whatever file is now at path.
        if (!create_file_once(path, demo.data(), demo.size(), 0600, error) && !error.empty()) return false;
        // Reads again, so the returned set comes from the file as stored, whichever way it was
        // created.
        r = read_file(path, kMaxDeviceFileSize, bytes, error);
    }
    if (r != ReadResult::Ok) {
        // Still missing after the creation step means the file was removed between the steps.
        if (r == ReadResult::Missing) error = path + " vanished while it was read";
        return false;
    }
    if (!parse_device_set(std::string(bytes.begin(), bytes.end()), devices, error)) {
        // The file path comes first, so a message reads "<path>: device 2: ...".
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace zmr::sim
