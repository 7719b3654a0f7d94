// zmr: command-line face of zmrlib.
#include <iostream>

#include "cli.h"

int main(int argc, char **argv) {
    using namespace zmr::cli;
    CLI::App app{"zmr - find, store and configure remote CAN interface devices"};
    app.require_subcommand(1);
    app.footer(
        "Exit codes:\n"
        "  0  success\n"
        "  1  the operation failed (the library's status text is printed)\n"
        "  2  usage error");
    Context ctx;
    add_frame_commands(app, ctx);
    add_xml_commands(app, ctx);
    add_discovery_commands(app, ctx);
    add_service_commands(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitUsage;
    }
    return ctx.exit_code;
}
