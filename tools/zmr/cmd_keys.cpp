// zmr keys wep / keys wpa: WLAN keys derived from a passphrase.
#include <cctype>
#include <iostream>
#include <optional>
#include <string>

#include "args.h"
#include "cli.h"
#include "common/hex.h"
#include "common/wipe.h"
#include "io.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
namespace {

using nlohmann::ordered_json;

// Longer than any passphrase, so that the rule, not the reader, says what is wrong.
constexpr size_t kMaxPassphraseRead = 255;

// Reads the passphrase and checks it by the rule of kind; an exit code after a message.
std::optional<int> read_passphrase(const std::string &cmd, uint32_t kind, Secret &passphrase) {
    const SecretStatus r = read_secret("Passphrase: ", kMaxPassphraseRead, passphrase);
    if (r != SecretStatus::Ok) return fail(cmd, "the passphrase " + secret_problem(r, kMaxPassphraseRead));
    std::string error;
    if (!args::parse_input(kind, std::string_view(passphrase.c_str(), passphrase.size()), error))
        return fail(cmd, error);
    return std::nullopt;
}

int keys_wep(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wep", zmrINPUT_WEP_PASSPHRASE, passphrase)) return *rc;
    char keys[5][27] = {};
    const zmrStatus st = zmrNetworkGenerateWepKeysEx(passphrase.c_str(), keys[0], keys[1], keys[2], keys[3], keys[4]);
    if (st != zmrOK) return report_failure("keys wep: cannot derive the keys", st);
    static constexpr const char *kNames[5] = {"key1", "key2", "key3", "key4", "key104"};
    if (json) {
        ordered_json j;
        for (int i = 0; i < 5; ++i) j[kNames[i]] = keys[i];
        print_json(j);
    } else {
        std::string out;
        for (int i = 0; i < 5; ++i) out += std::string(kNames[i]) + "=" + keys[i] + "\n";
        io::write_stdout(out);
        common::secure_wipe(out.data(), out.size());
    }
    common::secure_wipe(keys, sizeof keys);
    return kExitOk;
}

// The SSID in the form wpa_supplicant reads: printable ASCII in quotes,
// anything else as hexadecimal.
std::string ssid_setting(const std::string &ssid) {
    bool plain = true;
    for (const unsigned char c : ssid) plain = plain && c >= 0x20 && c < 0x7F && c != '"';
    return plain ? "\"" + ssid + "\"" : hex_lower(ssid);
}

struct WpaOptions {
    std::string ssid, ssid_hex;
    bool hex = false;  // --ssid-hex was given
    bool json = false;
};

int keys_wpa(const WpaOptions &o) {
    std::string error;
    const auto ssid = o.hex ? args::parse_input(zmrINPUT_SSID_HEX, o.ssid_hex, error)
                            : args::parse_input(zmrINPUT_SSID, o.ssid, error);
    if (!ssid) return usage_error("keys wpa", error);
    const std::string bytes(reinterpret_cast<const char *>(ssid->bytes), ssid->length);
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    Secret passphrase;
    if (const auto rc = read_passphrase("keys wpa", zmrINPUT_WPA_PASSPHRASE, passphrase)) return *rc;
    char psk[65] = {};
    const zmrStatus st = zmrNetworkGenerateWpaKeysEx(passphrase.c_str(), ssid->bytes, ssid->length, psk, sizeof psk);
    if (st != zmrOK) return report_failure("keys wpa: cannot derive the key", st);
    if (o.json) {
        ordered_json j;
        add_ssid(j, bytes);
        j["psk"] = psk;
        print_json(j);
    } else {
        // The passphrase itself is not echoed.
        std::string out = "network={\n\tssid=" + ssid_setting(bytes) + "\n\tpsk=" + psk + "\n}\n";
        io::write_stdout(out);
        common::secure_wipe(out.data(), out.size());
    }
    common::secure_wipe(psk, sizeof psk);
    return kExitOk;
}

}  // namespace

void add_keys_commands(CLI::App &app, Context &ctx) {
    auto *keys = app.add_subcommand(
        "keys", "Derive WLAN keys from a passphrase, read without echo on a terminal, else as one line of standard "
                "input");
    keys->require_subcommand(1);
    static bool wep_json = false;
    auto *wep = keys->add_subcommand(
        "wep", "Four 40-bit WEP keys and the 104-bit key of a passphrase of 1 to 63 printable ASCII characters");
    add_json_flag(wep, wep_json);
    wep->callback([&ctx] { ctx.exit_code = keys_wep(wep_json); });

    static WpaOptions wpa_options;
    auto *wpa = keys->add_subcommand(
        "wpa", "The WPA pre-shared key of a passphrase of 8 to 63 printable ASCII characters and an SSID, as a "
               "wpa_supplicant network block");
    auto *ssid = wpa->add_option("--ssid", wpa_options.ssid, "The network's SSID, 1 to 32 bytes (UTF-8 for text)");
    auto *ssid_hex = wpa->add_option("--ssid-hex", wpa_options.ssid_hex,
                                     "The SSID as hex digits, two per byte, for one that is not text "
                                     "(as 'zmr wlan scan --json' shows it in ssid_hex)");
    ssid->excludes(ssid_hex);
    add_json_flag(wpa, wpa_options.json);
    wpa->callback([&ctx, ssid, ssid_hex] {
        wpa_options.hex = ssid_hex->count() > 0;
        ctx.exit_code = ssid->count() + ssid_hex->count() == 0
                            ? usage_error("keys wpa", "name the network: --ssid NAME, or --ssid-hex HEX")
                            : keys_wpa(wpa_options);
    });
}

}  // namespace zmr::cli
