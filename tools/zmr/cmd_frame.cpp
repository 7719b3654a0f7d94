// zmr version / error-text / address / hostname.
#include <cstdio>
#include <iostream>
#include <map>

#include "args.h"
#include "cli.h"

namespace zmr::cli {

void add_frame_commands(CLI::App &app, Context &ctx) {
    app.add_subcommand("version", "Print the library version")->callback([&ctx] {
        const uint32_t v = zmrGetVersion();
        std::cout << "zmrlib " << (v >> 8) << '.' << (v & 0xFF) << " (" << v << ")\n";
        ctx.exit_code = kExitOk;
    });

    auto *err = app.add_subcommand("error-text", "Print the text of a status code");
    static int32_t code_value = 0;
    auto *code = &code_value;
    err->add_option("CODE", *code, "status code, 0 to -15")->required();
    err->callback([&ctx, code] {
        char text[128];
        const zmrStatus st = zmrGetErrorText(*code, text, sizeof text);
        if (st == zmrOK || *code <= 0) std::cout << text << '\n';
        ctx.exit_code = st == zmrOK ? kExitOk : report_failure("error-text", st);
    });

    static const std::map<std::string, uint32_t> kTypes = {
        {"unknown", zmrAddressTypeUNKNOWN}, {"ipv4", zmrAddressTypeIPV4},     {"ipv6", zmrAddressTypeIPV6},
        {"ipv4-port", zmrAddressTypeIPV4_PORT}, {"mac", zmrAddressTypeMAC}};
    auto *addr = app.add_subcommand("address", "Parse an address and print it back");
    static uint32_t type_value = 0;
    static std::string text_value;
    auto *type = &type_value;
    auto *text = &text_value;
    addr->add_option("TYPE", *type, "ipv4, ipv4-port, mac, ipv6 or a type number")
        ->required()
        ->transform(CLI::CheckedTransformer(kTypes, CLI::ignore_case));
    addr->add_option("TEXT", *text, "the address text")->required();
    addr->callback([&ctx, type, text] {
        LibrarySession lib;
        if (!lib.ok()) {
            ctx.exit_code = kExitFailed;
            return;
        }
        zmrAddress a{};
        zmrStatus st = zmrAddressFromString(*type, &a, text->c_str());
        if (st != zmrOK) {
            ctx.exit_code = report_failure("cannot parse '" + *text + "'", st);
            return;
        }
        char out[32];
        st = zmrStringFromAddress(out, sizeof out, &a);
        if (st != zmrOK) {
            ctx.exit_code = report_failure("cannot print the address", st);
            return;
        }
        std::cout << out << '\n';
        ctx.exit_code = kExitOk;
    });

    auto *host = app.add_subcommand("hostname", "Print a device's host name");
    static std::string ean_value;
    static std::string serial_value;
    auto *ean = &ean_value;
    auto *serial = &serial_value;
    host->add_option("EAN", *ean, "the device's EAN, 13 digits")->required()->check(args::ean());
    host->add_option("SERIAL", *serial, "the device's serial number")->required()->check(args::serial());
    host->callback([&ctx, ean, serial] {
        std::string error;
        const auto e = args::parse_ean(*ean, error);
        const auto s = args::parse_serial(*serial, error);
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
        std::cout << name << '\n';
        ctx.exit_code = kExitOk;
    });
}

}  // namespace zmr::cli
