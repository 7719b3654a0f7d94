// zmr: command-line face of zmrlib.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "help.h"
#include "io.h"
#include "os.h"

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
            std::cerr << "zmr: " << (path.empty() ? "" : path + ": ") << "'" << word << "' is not a command (see 'zmr "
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

// A parser message in the user's words: what is missing or not expected,
// without the parser's option syntax.
std::string in_users_words(CLI::App &app, const std::string &where, const CLI::ParseError &e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr && what.find("subcommand") != std::string::npos) {
        CLI::App *at = &app;
        while (!at->get_subcommands().empty()) at = at->get_subcommands().back();
        std::string names;
        for (const CLI::App *sub : at->get_subcommands([](CLI::App *) { return true; }))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        return at == &app ? "name a command" : "name one of " + names;
    }
    static const std::string kNotExpected = "The following argument was not expected: ";
    static const std::string kNotExpectedMany = "The following arguments were not expected: ";
    if (what.rfind(kNotExpected, 0) == 0) return "'" + what.substr(kNotExpected.size()) + "' is not expected here";
    if (what.rfind(kNotExpectedMany, 0) == 0) return what.substr(kNotExpectedMany.size()) + " are not expected here";
    if (what.size() > 12 && what.compare(what.size() - 12, 12, " is required") == 0)
        return what.substr(0, what.size() - 12) + " is missing";
    // A validator's own message, after the name of the argument it checked.
    const size_t colon = what.find(": ");
    if (dynamic_cast<const CLI::ValidationError *>(&e) != nullptr && colon != std::string::npos)
        return what.substr(colon + 2);
    (void)where;
    return what;
}

// Every command lists the exit codes it uses; those that did not say otherwise
// use 0 to 2.
void set_footers(CLI::App &app, const std::string &inherited) {
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
        if (sub->get_footer() == inherited)
            sub->footer("Exit codes: 0 success, 1 failure (the reason is printed), 2 usage error");
        set_footers(*sub, inherited);
    }
}

// zmr -j COMMAND ...: the flag belongs to the command, wherever it was typed.
std::vector<char *> json_flag_last(int argc, char **argv) {
    std::vector<char *> args(argv, argv + argc);
    if (args.size() > 2 && (std::string(args[1]) == "-j" || std::string(args[1]) == "--json")) {
        char *flag = args[1];
        args.erase(args.begin() + 1);
        auto end = std::find_if(args.begin() + 1, args.end(), [](const char *a) { return std::string(a) == "--"; });
        args.insert(end, flag);
    }
    return args;
}

int run_parsed(CLI::App &app, Context &ctx, int argc, char **argv);

int run(int argc, char **argv) {
    CLI::App app{"Find, store and configure remote CAN interface devices"};
    app.name("zmr");  // in usage lines, whatever path started it
    app.formatter(help_formatter());
    app.require_subcommand(1);
    // Paths such as /tmp/doc.xml are arguments, not Windows-style options.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", [] { return version_text(); }, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.footer(
        "Run 'zmr help COMMAND' or 'zmr COMMAND --help' for a command's own help. A command that prints data "
        "prints it as JSON with -j or --json (docs/json.md).\n\n"
        "Exit codes:\n"
        "  0  success\n"
        "  1  the operation failed (the reason is printed)\n"
        "  2  usage error: the command line is wrong\n"
        "  3  zmr service status: the helper service is not running");
    Context ctx;
    add_frame_commands(app, ctx);
    add_xml_commands(app, ctx);
    add_discovery_commands(app, ctx);
    add_config_commands(app, ctx);
    add_service_commands(app, ctx);
    add_network_commands(app, ctx);
    add_wlan_commands(app, ctx);
    add_keys_commands(app, ctx);
    add_backup_commands(app, ctx);
    add_ui_command(app, ctx);
    set_footers(app, app.get_footer());
    if (argc == 2 && std::string(argv[1]) == "--command-tree") {
        print_command_tree(app, std::cout);
        return kExitOk;
    }

    // zmr help [COMMAND...]: the help of that command.
    if (argc >= 2 && std::string(argv[1]) == "help") {
        std::vector<char *> args = {argv[0]};
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
        static char help_flag[] = "--help";
        args.push_back(help_flag);
        return run_parsed(app, ctx, int(args.size()), args.data());
    }
    std::vector<char *> args = json_flag_last(argc, argv);
    return run_parsed(app, ctx, int(args.size()), args.data());
}

int run_parsed(CLI::App &app, Context &ctx, int argc, char **argv) {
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
        std::cerr << "zmr: " << (where.empty() ? "" : where + ": ") << in_users_words(app, where, e) << " (see 'zmr "
                  << (where.empty() ? "" : where + " ") << "--help')\n";
        return kExitUsage;
    }
    return ctx.exit_code;
}

}  // namespace

int main(int argc, char **argv) {
    // Outlives the last write: standard output is flushed below.
    const zmr::cli::os::ConsoleText console;
    int rc = run(argc, argv);
    std::string reason;
    if (!zmr::cli::io::finish_stdout(reason)) {
        std::cerr << "zmr: cannot write to standard output: " << reason << '\n';
        if (rc == kExitOk) rc = kExitFailed;
    }
    return rc;
}
