// zmr: command-line face of zmrlib.
#include <iostream>

#include "cli.h"
#include "io.h"

namespace {

using namespace zmr::cli;

// The chain of subcommands that argv names, e.g. "xml verify"; a word where a
// subcommand is expected but none of that name exists is reported with exit 2
// (CLI11 would only say that a subcommand is required).
bool check_subcommands(CLI::App &app, int argc, char **argv, std::string &path) {
    CLI::App *current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto subs = current->get_subcommands([](CLI::App *) { return true; });
        if (subs.empty() || word.empty() || word[0] == '-') break;
        CLI::App *next = nullptr;
        for (CLI::App *sub : subs)
            if (sub->check_name(word)) next = sub;
        // A command with positionals besides its subcommands (zmr net CHANNEL,
        // zmr net test ...) takes any other word as a positional.
        if (next == nullptr && !current->get_options([](const CLI::Option *o) { return o->get_positional(); }).empty())
            break;
        if (next == nullptr) {
            std::cerr << "zmr: " << (path.empty() ? "" : path + ": ") << "unknown subcommand '" << word << "' (see 'zmr "
                      << (path.empty() ? "" : path + " ") << "--help')\n";
            return false;
        }
        path += (path.empty() ? "" : " ") + word;
        current = next;
    }
    return true;
}

// The subcommand path of the app that failed to parse, for the message.
std::string failed_path(CLI::App &app) {
    std::string path;
    for (CLI::App *a = &app; !a->get_subcommands().empty();) {
        a = a->get_subcommands().back();
        path += (path.empty() ? "" : " ") + a->get_name();
    }
    return path;
}

int run(int argc, char **argv) {
    CLI::App app{"zmr - find, store and configure remote CAN interface devices"};
    app.name("zmr");  // in usage lines, whatever path started it
    app.require_subcommand(1);
    // Paths such as /tmp/doc.xml are arguments, not Windows-style options.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", [] { return version_text(); });
    app.footer(
        "Exit codes:\n"
        "  0  success\n"
        "  1  the operation failed (the reason is printed)\n"
        "  2  usage error");
    Context ctx;
    add_frame_commands(app, ctx);
    add_xml_commands(app, ctx);
    add_discovery_commands(app, ctx);
    add_config_commands(app, ctx);
    add_service_commands(app, ctx);
    add_network_commands(app, ctx);
    add_wlan_commands(app, ctx);
    add_keys_commands(app, ctx);
    if (argc == 2 && std::string(argv[1]) == "--command-tree") {
        print_command_tree(app, std::cout);
        return kExitOk;
    }
    std::string path;
    if (!check_subcommands(app, argc, argv, path)) return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion &e) {
        std::cout << e.what() << '\n';
        return kExitOk;
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        const std::string where = failed_path(app);
        std::cerr << "zmr: " << (where.empty() ? "" : where + ": ") << e.what() << " (see 'zmr "
                  << (where.empty() ? "" : where + " ") << "--help')\n";
        return kExitUsage;
    }
    return ctx.exit_code;
}

}  // namespace

int main(int argc, char **argv) {
    int rc = run(argc, argv);
    std::string reason;
    if (!zmr::cli::io::finish_stdout(reason)) {
        std::cerr << "zmr: cannot write to standard output: " << reason << '\n';
        if (rc == kExitOk) rc = kExitFailed;
    }
    return rc;
}
