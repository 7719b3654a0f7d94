// zmr version / error-text / address / hostname.
#include <map>

#include "args.h"
#include "cli.h"
#include "io.h"
#include "output.h"

namespace zmr::cli {
namespace {

// Prints one value, plain or as {"key": value}.
void print_value(bool json, const char *key, const std::string &text) {
    if (json) {
        ordered_json j;
        j[key] = text;
        print_json(j);
    } else {
        io::write_stdout(text + "\n");
    }
}

}  // namespace

void add_frame_commands(CLI::App &app, Context &ctx) {
    static bool version_json = false;
    auto *version = app.add_subcommand("version", "Print the library version");
    add_json_flag(version, version_json);
    version->callback([&ctx] {
        const uint32_t v = zmrGetVersion();
        if (version_json) {
            ordered_json j;
            j["version"] = std::to_string(v >> 8) + "." + std::to_string(v & 0xFF);
            j["number"] = v;
            print_json(j);
        } else {
            io::write_stdout(version_text() + "\n");
        }
        ctx.exit_code = kExitOk;
    });

    auto *err = app.add_subcommand("error-text", "Print the text of a status code");
    static int32_t code = 0;
    static bool err_json = false;
    err->add_option("CODE", code, "status code, 0 to -15")
        ->required()
        ->check(args::signed_number(INT32_MIN, INT32_MAX, "a status code"));
    add_json_flag(err, err_json);
    err->callback([&ctx] {
        char text[128];
        const zmrStatus st = zmrGetErrorText(code, text, sizeof text);
        // Codes below -15 get the library's fallback text, and a failure.
        if (st == zmrOK || code <= 0) {
            if (err_json) {
                ordered_json j;
                j["code"] = code;
                j["text"] = text;
                print_json(j);
            } else {
                io::write_stdout(std::string(text) + "\n");
            }
        }
        ctx.exit_code = st == zmrOK ? kExitOk : report_failure("error-text", st);
    });

    static const std::map<std::string, uint32_t> kTypes = {
        {"unknown", zmrAddressTypeUNKNOWN}, {"ipv4", zmrAddressTypeIPV4},     {"ipv6", zmrAddressTypeIPV6},
        {"ipv4-port", zmrAddressTypeIPV4_PORT}, {"mac", zmrAddressTypeMAC}};
    auto *addr = app.add_subcommand("address", "Parse an address and print it back");
    static uint32_t type = 0;
    static std::string text;
    static bool addr_json = false;
    addr->add_option("TYPE", type, "ipv4, ipv4-port, mac, ipv6 or a type number")
        ->required()
        ->transform(CLI::CheckedTransformer(kTypes, CLI::ignore_case));
    addr->add_option("TEXT", text, "the address text")->required();
    add_json_flag(addr, addr_json);
    addr->callback([&ctx] {
        LibrarySession lib;
        if (!lib.ok()) {
            ctx.exit_code = kExitFailed;
            return;
        }
        zmrAddress a{};
        zmrStatus st = zmrAddressFromString(type, &a, text.c_str());
        if (st != zmrOK) {
            ctx.exit_code = report_failure("cannot parse '" + text + "'", st);
            return;
        }
        char out[32];
        st = zmrStringFromAddress(out, sizeof out, &a);
        if (st != zmrOK) {
            ctx.exit_code = report_failure("cannot print the address", st);
            return;
        }
        print_value(addr_json, "address", out);
        ctx.exit_code = kExitOk;
    });

    auto *host = app.add_subcommand("hostname", "Print a device's host name");
    static std::string ean, serial;
    static bool host_json = false;
    host->add_option("EAN", ean, "the device's EAN: 13 digits, the last a check digit")->required()->check(args::ean());
    host->add_option("SERIAL", serial, "the device's serial number")->required()->check(args::serial());
    add_json_flag(host, host_json);
    host->callback([&ctx] {
        std::string error;
        const auto e = args::parse_ean(ean, error);
        const auto s = args::parse_serial(serial, error);
        LibrarySession lib;
        if (!lib.ok()) {
            ctx.exit_code = kExitFailed;
            return;
        }
        char name[32];
        const zmrStatus st = zmrHostName(e->hi, e->lo, *s, name, sizeof name);
        if (st != zmrOK) {
            ctx.exit_code = report_failure("hostname", st);
            return;
        }
        print_value(host_json, "host_name", name);
        ctx.exit_code = kExitOk;
    });
}

}  // namespace zmr::cli
