// zmr version / error-text / address / hostname.
#include <map>
#include <optional>

#include "args.h"
#include "cli.h"
#include "io.h"
#include "output.h"

namespace zmr::cli {

// Each subcommand keeps its parsed values in static variables, because its callback reads them
// after this function returns.
void add_frame_commands(CLI::App &app, Context &ctx) {
    static bool version_json = false;
    auto *version = app.add_subcommand("version", "Print the version of zmr and of the library it uses");
    add_json_flag(version, version_json);
    version->callback([&ctx] {
        // The JSON form carries both library_version_text() and the raw number v; the text form
        // prints version_text() only.
        const uint32_t v = zmrGetVersion();
        if (version_json) {
            ordered_json j;
            j["version"] = library_version_text();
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
    // The parser accepts any 32-bit value, so a code outside the range named in the help still
    // reaches the library, which decides.
    err->add_option("CODE", code, "A status code, 0 to -15")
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
        // The exit code follows the library status even when text was printed. A code below -15
        // prints the fallback text and still fails, while a positive code that fails prints
        // nothing.
        ctx.exit_code = st == zmrOK ? kExitOk : report_failure("error-text", st);
    });

    // The types a person can type; the rules are the library's strict ones.
    static const std::map<std::string, uint32_t> kTypes = {
        {"ipv4", zmrINPUT_IPV4}, {"ipv4-port", zmrINPUT_IPV4_PORT}, {"mac", zmrINPUT_MAC}};
    auto *addr = app.add_subcommand("address", "Check an address as zmr reads one and print it in its usual form");
    static std::string type_name, text;
    static bool addr_json = false;
    addr->add_option("TYPE", type_name, "The kind of address: ipv4, ipv4-port or mac")->required();
    addr->add_option("TEXT", text, "The address, e.g. 192.168.1.20, 192.168.1.20:8080 or 00:0a:ff:1b:2c:3d")
        ->required();
    add_json_flag(addr, addr_json);
    addr->callback([&ctx] {
        // An unknown kind is refused before the text is parsed, and the message lists the three
        // accepted words.
        const auto type = kTypes.find(type_name);
        if (type == kTypes.end()) {
            ctx.exit_code = usage_error("address", "'" + type_name + "' is not a kind of address (ipv4, ipv4-port or mac)");
            return;
        }
        std::string error;
        // On failure, error holds the reason that is shown to the user as a usage error.
        const auto value = args::parse_input(type->second, text, error);
        if (!value) {
            ctx.exit_code = usage_error("address", error);
            return;
        }
        // The library session is opened only after both arguments are valid, so usage errors do
        // not depend on the library.
        LibrarySession lib;
        if (!lib.ok()) {
            ctx.exit_code = kExitFailed;
            return;
        }
        char out[32];
        // The parsed address is written back by the library into a 32-byte buffer, and that form
        // is what gets printed.
        const zmrStatus st = zmrStringFromAddress(out, sizeof out, &value->address);
        if (st != zmrOK) {
            ctx.exit_code = report_failure("address: cannot print the address", st);
            return;
        }
        if (addr_json) print_json(ordered_json{{"type", type_name}, {"address", out}});
        else io::write_stdout(std::string(out) + "\n");
        ctx.exit_code = kExitOk;
    });

    auto *host = app.add_subcommand("hostname", "Print a device's host name");
    static std::string ean, serial;
    static bool host_json = false;
    host->add_option("DEVICE", ean, "The device as EAN:SERIAL, or its EAN (13 digits, the last a check digit)")
        ->required();
    auto *serial_arg = host->add_option("SERIAL", serial, "The device's serial number, when DEVICE is its EAN");
    add_json_flag(host, host_json);
    host->callback([&ctx, serial_arg] {
        std::string error;
        std::optional<args::DeviceId> id;
        // With one argument, DEVICE must be EAN:SERIAL. With two, DEVICE is the bare EAN and
        // SERIAL the serial number, each parsed on its own, so error names the part that failed.
        if (serial_arg->count() == 0) {
            id = args::parse_device_id(ean, error);
        } else if (const auto e = args::parse_ean(ean, error)) {
            // The name member is left empty because only the EAN and serial are used below.
            if (const auto s = args::parse_serial(serial, error)) id = args::DeviceId{*e, *s, {}};
        }
        if (!id) {
            ctx.exit_code = usage_error("hostname", error);
            return;
        }
        LibrarySession lib;
        if (!lib.ok()) {
            ctx.exit_code = kExitFailed;
            return;
        }
        char name[32];
        const zmrStatus st = zmrHostName(id->ean.hi, id->ean.lo, id->serial, name, sizeof name);
        if (st != zmrOK) {
            ctx.exit_code = report_failure("hostname", st);
            return;
        }
        if (host_json)
            print_json(ordered_json{
                {"ean", args::format_ean(id->ean.hi, id->ean.lo)}, {"serial", id->serial}, {"host_name", name}});
        else io::write_stdout(std::string(name) + "\n");
        ctx.exit_code = kExitOk;
    });
}

}  // namespace zmr::cli
