// zmr keys wep / keys wpa: WLAN keys derived from a passphrase.
#include <cctype>
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli.h"
#include "common/wipe.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

// The maximum is shared by both commands; the minimum differs: 1 for WEP, kMinWpaPassphrase for
// WPA.
constexpr size_t kMaxPassphrase = 63;
constexpr size_t kMinWpaPassphrase = 8;
// Compared with the size of the --ssid string, so it counts bytes, not characters.
constexpr size_t kMaxSsid = 32;

// Reads the passphrase; an exit code after a message.
std::optional<int> read_passphrase(const std::string &cmd, Secret &passphrase, size_t min_length) {
    const SecretStatus r = read_secret("Passphrase: ", kMaxPassphrase, passphrase);
    // TooLong and a too-short Ok give the same range message; e.g. a 5-character passphrase for
    // keys wpa reads "must have 8 to 63 characters".
    if (r == SecretStatus::TooLong || (r == SecretStatus::Ok && passphrase.size() < min_length))
        return fail(cmd, "the passphrase must have " + std::to_string(min_length) + " to " +
                             std::to_string(kMaxPassphrase) + " characters");
    // Any other status, such as the input ending, gets secret_problem's wording.
    if (r != SecretStatus::Ok) return fail(cmd, "the passphrase " + secret_problem(r, kMaxPassphrase));
    // Only bytes 0x20 through 0x7E pass, so a tab or any byte above 0x7E, including UTF-8 text, is
    // refused.
    for (size_t i = 0; i < passphrase.size(); ++i) {
        const auto c = static_cast<unsigned char>(passphrase.c_str()[i]);
        if (c < 0x20 || c > 0x7E) return fail(cmd, "the passphrase may hold printable ASCII characters only");
    }
    return std::nullopt;
}

int keys_wep(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wep", passphrase, 1)) return *rc;
    // Four keys plus the 104-bit key, each in a zero-initialized 32-byte buffer that the library
    // fills.
    char keys[4][32] = {}, key128[32] = {};
    const zmrStatus st =
        zmrNetworkGenerateWepKeys(passphrase.c_str(), keys[0], keys[1], keys[2], keys[3], key128);
    if (st != zmrOK) return report_failure("keys wep: cannot derive the keys", st);
    if (json) {
        ordered_json j;
        for (int i = 0; i < 4; ++i) j["key" + std::to_string(i + 1)] = keys[i];
        j["key128"] = key128;
        print_json(j);
    } else {
        for (int i = 0; i < 4; ++i) std::cout << "key" << (i + 1) << "=" << keys[i] << '\n';
        std::cout << "key128=" << key128 << '\n';
    }
    common::secure_wipe(keys, sizeof keys);
    common::secure_wipe(key128, sizeof key128);
    return kExitOk;
}

// The SSID in the quoted form wpa_supplicant reads: printable ASCII without
// quotes goes as it is, anything else as hexadecimal.
std::string ssid_setting(const std::string &ssid) {
    bool plain = true;
    // A single byte outside 0x20..0x7E, or a double quote, switches the whole SSID to hex. E.g.
    // home gives "home" in quotes, while a"b gives 612262 without quotes.
    for (const unsigned char c : ssid) plain = plain && c >= 0x20 && c < 0x7F && c != '"';
    if (plain) return "\"" + ssid + "\"";
    std::string hex;
    for (const unsigned char c : ssid) {
        char d[3];
        std::snprintf(d, sizeof d, "%02x", c);
        hex += d;
    }
    return hex;
}

int keys_wpa(const std::string &ssid, bool json) {
    // Checked before the library session opens and before the passphrase is read, so a bad --ssid
    // costs no typing.
    if (ssid.empty() || ssid.size() > kMaxSsid)
        return usage_error("keys wpa", "the SSID must have 1 to " + std::to_string(kMaxSsid) + " bytes");
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wpa", passphrase, kMinWpaPassphrase)) return *rc;
    // 65 bytes hold the 64 hex digits of a WPA pre-shared key and the terminator.
    char psk[65] = {};
    const zmrStatus st = zmrNetworkGenerateWpaKeys(passphrase.c_str(), ssid.c_str(), psk);
    if (st != zmrOK) {
        common::secure_wipe(psk, sizeof psk);
        return report_failure("keys wpa: cannot derive the key", st);
    }
    // wpa_supplicant's configuration writes the key in lower case.
    for (char &c : psk) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (json) {
        ordered_json j;
        j["ssid"] = ssid;
        j["psk"] = psk;
        print_json(j);
    } else {
        // The passphrase itself is not echoed.
        std::cout << "network={\n\tssid=" << ssid_setting(ssid) << "\n\tpsk=" << psk << "\n}\n";
    }
    common::secure_wipe(psk, sizeof psk);
    return kExitOk;
}

}  // namespace

void add_keys_commands(CLI::App &app, Context &ctx) {
    auto *keys = app.add_subcommand(
        "keys", "Derive WLAN keys from a passphrase, read without echo on a terminal, else from standard input");
    keys->require_subcommand(1);
    static bool wep_json = false;
    auto *wep = keys->add_subcommand("wep", "Four 40-bit WEP keys and the 104-bit key of a passphrase (1-63 characters)");
    add_json_flag(wep, wep_json);
    wep->callback([&ctx] { ctx.exit_code = keys_wep(wep_json); });

    static std::string wpa_ssid;
    static bool wpa_json = false;
    auto *wpa = keys->add_subcommand(
        "wpa", "The WPA pre-shared key of a passphrase (8-63 characters) and an SSID, as a wpa_supplicant network block");
    wpa->add_option("--ssid", wpa_ssid, "the network's SSID (1-32 bytes)")->required();
    add_json_flag(wpa, wpa_json);
    wpa->callback([&ctx] { ctx.exit_code = keys_wpa(wpa_ssid, wpa_json); });
}

}  // namespace zmr::cli
