// zmr channels, zmr config ..., zmr profile ...: the devices behind the CAN
// channels, their profiles and their configuration documents.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "channels.h"
#include "cli.h"
#include "config_document.h"
#include "config_session.h"
#include "device_view.h"
#include "editor.h"
#include "io.h"
#include "output.h"
#include "profile_summary.h"

namespace zmr::cli {
namespace {

// Opens the session of a command; false after a message, with the exit code.
bool open_config_session(const std::string &what, ConfigSession &session, int32_t channel, zmrConfigMode mode,
                  int32_t profile, bool stdin_busy, int &rc) {
    // The device behind the channel is looked up before session.open, so a channel without a
    // device fails with channel_device's own message rather than with a library status.
    std::string error;
    Channel c;
    if (!channel_device(channel, c, error)) {
        rc = fail(what, error);
        return false;
    }
    // stdin_busy is passed on unchanged; cmd_set sets it when the document itself is read from
    // standard input, where a configuration password would otherwise be read as one line.
    const auto st = session.open(what, channel, mode, profile, stdin_busy);
    // An empty result carries no status to word, so only the exit code is set here and no message
    // is added.
    if (!st) {
        rc = kExitFailed;
        return false;
    }
    // Any status other than zmrOK is worded by problem with the requested profile, where -1 stands
    // for the active profile.
    if (*st != zmrOK) {
        rc = fail(what, problem(*st, channel, profile));
        return false;
    }
    return true;
}

// Builds the table rows and the JSON list side by side in one pass over the channels, then prints
// just one of them.
int cmd_channels(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    int32_t count = 0;
    std::string error;
    if (!channel_count(count, error)) return fail("channels", error);
    ordered_json list = ordered_json::array();
    std::vector<std::vector<std::string>> rows = {{"CHANNEL", "EAN", "SERIAL", "FAMILY", "HOST NAME"}};
    // The listing stops after channel 63 even when channel_count reports more.
    for (int32_t ch = 0; ch < count && ch < 64; ++ch) {
        Channel c;
        // A single channel that cannot be read aborts the whole listing, and nothing is printed.
        if (!channel_device(ch, c, error)) return fail("channels", error);
        char host[64] = "-";
        // When the host name lookup fails, the buffer is reset to "-" so the table shows a dash
        // whatever zmrHostName left in it.
        if (c.has_serial && zmrHostName(c.ean_hi, c.ean_lo, c.serial, host, sizeof host) != zmrOK)
            std::snprintf(host, sizeof host, "-");
        const std::string ean = args::format_ean(c.ean_hi, c.ean_lo);
        const std::string serial = c.has_serial ? std::to_string(c.serial) : "-";
        rows.push_back({std::to_string(ch), ean, serial, family_name(c.ean_hi, c.ean_lo), host});
        ordered_json j;
        j["channel"] = ch;
        j["ean"] = ean;
        // JSON gives null where the table shows "-" for a missing serial; the same holds for
        // host_name.
        j["serial"] = c.has_serial ? ordered_json(c.serial) : ordered_json(nullptr);
        j["family"] = family_name(c.ean_hi, c.ean_lo);
        j["host_name"] = c.has_serial ? ordered_json(host) : ordered_json(nullptr);
        list.push_back(std::move(j));
    }
    // A rows size of 1 means only the header row is present, so a note replaces an empty table;
    // JSON still prints an empty array.
    if (json) print_json(list);
    else if (rows.size() == 1) print_empty_note("no channels");
    else print_table(rows);
    return kExitOk;
}

int cmd_get(int32_t channel, int32_t profile, const std::string &output, bool json) {
    const std::string what = "config get";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    int rc = kExitFailed;
    // The session is opened read-only for this command.
    if (!open_config_session(what, session, channel, zmrCONFIG_READ_ONLY, profile, false, rc)) return rc;
    const zmrConfigHandle h = session.handle();
    std::string doc;
    // read_document sets rc itself on failure, so rc is returned as it stands.
    if (!read_document(what, h, channel, profile, doc, rc)) return rc;
    if (json) {
        Channel c;
        std::string error;
        // A profile of -1 means the active profile. For JSON its number is looked up, and a failed
        // lookup is shown as null rather than failing the command.
        int32_t number = profile;
        if (!channel_device(channel, c, error)) return fail(what, error);
        if (number < 0 && zmrConfigActiveProfileGet(channel, &number) != zmrOK) number = -1;
        ordered_json j = channel_json(c);
        j["profile"] = number < 0 ? ordered_json(nullptr) : ordered_json(number);
        j["family"] = document_family(c);
        // The document bytes are converted as Latin-1 so they fit in a JSON string.
        j["document"] = from_latin1(doc);
        print_json(j);
        return kExitOk;
    }
    if (output.empty()) {
        // Without -o, the raw document goes to standard output unchanged.
        io::write_stdout(doc);
        return kExitOk;
    }
    // The document holds the device's passwords and keys.
    std::string reason;
    if (!io::write_private_file(output, doc, reason)) return fail(what, "cannot write '" + output + "': " + reason);
    return kExitOk;
}

int cmd_set(int32_t channel, int32_t profile, const std::string &file) {
    const std::string what = "config set";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string doc, reason, message;
    // The document is read (bounded by kMaxDocument) and checked by plain_document before the
    // read-write session is opened, so a bad input fails before any profile is touched.
    if (!io::read_input(file, kMaxDocument, doc, reason))
        return fail(what, "cannot read '" + io::input_name(file) + "': " + reason);
    Channel c;
    if (!channel_device(channel, c, message)) return fail(what, message);
    if (!plain_document(doc, message)) return fail(what, io::input_name(file) + ": " + message);
    ConfigSession session;
    int rc = kExitFailed;
    // file == "-" marks standard input as taken by the document.
    if (!open_config_session(what, session, channel, zmrCONFIG_READ_WRITE, profile, file == "-", rc)) return rc;
    rc = write_document(what, session.handle(), c, profile, doc, message);
    // A non-empty message from write_document wins over its return code and is prefixed with the
    // input's name.
    if (!message.empty()) return fail(what, io::input_name(file) + ": " + message);
    return rc;
}

// The profile is read, copied to a private file for $VISUAL or $EDITOR, read back and checked. It
// is written only if the profile still holds the document that was read.
int cmd_edit(int32_t channel, int32_t profile) {
    const std::string what = "config edit";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string message;
    Channel c;
    if (!channel_device(channel, c, message)) return fail(what, message);
    ConfigSession session;
    int rc = kExitFailed;
    if (!open_config_session(what, session, channel, zmrCONFIG_READ_WRITE, profile, false, rc)) return rc;
    const zmrConfigHandle h = session.handle();
    std::string doc;
    if (!read_document(what, h, channel, profile, doc, rc)) return rc;

    EditCopy copy;
    // The copy is named after the channel, e.g. channel 2 gives channel-2.xml inside the folder
    // EditCopy makes.
    if (!copy.make_folder("channel-" + std::to_string(channel) + ".xml", message)) return fail(what, message);
    const std::string file = copy.file().string();
    std::string reason;
    // The copy holds the same passwords and keys as the profile, so it is written as a private
    // file.
    if (!io::write_private_file(file, doc, reason)) return fail(what, "cannot write '" + file + "': " + reason);
    std::string editor;
    if (!copy.run_editor(editor)) return fail(what, "the editor '" + editor + "' failed; nothing was written");
    std::string edited;
    if (!io::read_input(file, kMaxDocument, edited, reason))
        return fail(what, "cannot read the edited document: " + reason);
    // A byte-identical result counts as no change and exits with success without writing.
    if (edited == doc) {
        std::cerr << "zmr: config edit: no change; nothing was written\n";
        return kExitOk;
    }
    if (!plain_document(edited, message) || !check_document(edited, c, message)) {
        // keep is called so the edited file survives, as the second message says. The first fail
        // prints the check message and the second supplies the return code.
        copy.keep();
        fail(what, message);
        return fail(what, "nothing was written; your edit is kept in " + file);
    }
    // Nothing is locked while the editor is open: the write is refused when
    // another writer changed the profile meanwhile, and that change stands.
    bool changed = false;
    // The original doc is passed as the expected current content; changed is set when the profile
    // no longer matches it.
    rc = write_document_over(what, h, channel, profile, edited, doc, changed);
    if (changed) {
        copy.keep();
        fail(what, "the profile was changed by another writer while you edited; nothing was written");
        return fail(what, "your edit is kept in " + file);
    }
    // Any other write failure also keeps the copy so the edit is not lost.
    if (rc != kExitOk) {
        copy.keep();
        return fail(what, "your edit is kept in " + file);
    }
    return kExitOk;
}

int cmd_info(int32_t channel, int32_t profile, bool all, bool json) {
    const std::string what = "config info";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error;
    Channel c;
    if (!channel_device(channel, c, error)) return fail(what, error);
    int32_t active = 0, count = 0;
    // The active profile is always read, since each row marks whether it is the active one.
    if (zmrStatus st = zmrConfigActiveProfileGet(channel, &active); st != zmrOK)
        return fail(what, problem(st, channel, -1));
    std::vector<int32_t> profiles;
    if (all) {
        if (zmrStatus st = zmrConfigNoProfilesGet(channel, &count); st != zmrOK)
            return fail(what, problem(st, channel, -1));
        // With --all, profiles 0 to count-1 are listed; for example, a count of 3 gives 0, 1 and
        // 2.
        for (int32_t p = 0; p < count; ++p) profiles.push_back(p);
    } else {
        // Without --all a single profile is listed, the active one when no profile was given (-1).
        profiles.push_back(profile < 0 ? active : profile);
    }
    ordered_json list = ordered_json::array();
    std::vector<std::vector<std::string>> rows = {{"PROFILE", "ACTIVE", "NAME", "SSID", "ADDRESS", "DEVICE NAME"}};
    for (int32_t p : profiles) {
        // Each profile gets a fresh buffer of kDocumentCapacity bytes.
        std::vector<char> xml(kDocumentCapacity);
        const zmrStatus st = zmrConfigInfoGet(channel, p, xml.data(), kDocumentCapacity);
        // zmrERR_NO_RESULTS is treated as an empty profile, not as an error; its summary is built
        // from an empty document.
        if (st != zmrOK && st != zmrERR_NO_RESULTS) return fail(what, problem(st, channel, p));
        auto fields = summary_fields(st == zmrOK ? xml.data() : "");
        // operator[] yields an empty map when the summary has no NETWORK section, so the cell
        // lookups below fall back to "-".
        auto &network = fields["NETWORK"];
        // An empty profile is named "(empty)", while a profile whose summary lacks a name gets an
        // empty string.
        const std::string name = st == zmrOK ? fields["PROFILE_INFO"]["name"] : "(empty)";
        auto cell = [](const std::map<std::string, std::string> &m, const char *key) {
            const auto it = m.find(key);
            return it == m.end() ? std::string("-") : it->second;
        };
        rows.push_back({std::to_string(p), p == active ? "*" : "", name, cell(network, "ssid"),
                        cell(network, "address_type"), cell(network, "device_name")});
        list.push_back(profile_json(channel_json(c), p, p == active, st == zmrOK ? xml.data() : ""));
    }
    if (json) print_json(list);
    else print_table(rows);
    return kExitOk;
}

int cmd_clear(int32_t channel, int32_t profile) {
    const std::string what = "config clear";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    ConfigSession session;
    int rc = kExitFailed;
    // Clearing opens the session in erase mode, and the clear acts on that session's handle.
    if (!open_config_session(what, session, channel, zmrCONFIG_ERASE, profile, false, rc)) return rc;
    const zmrConfigHandle h = session.handle();
    if (zmrStatus st = zmrConfigClear(h); st != zmrOK) return fail(what, problem(st, channel, profile));
    return kExitOk;
}

int cmd_profile(const std::string &op, int32_t channel, int32_t profile, bool json) {
    const std::string what = "profile " + op;
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error;
    Channel c;
    if (!channel_device(channel, c, error)) return fail(what, error);
    int32_t value = 0;
    zmrStatus st = zmrOK;
    // Any op other than "set" or "get" is treated as "count".
    if (op == "set") st = zmrConfigActiveProfileSet(channel, profile);
    else if (op == "get") st = zmrConfigActiveProfileGet(channel, &value);
    else st = zmrConfigNoProfilesGet(channel, &value);
    // Only "set" names its profile in the message; get and count report against -1.
    if (st != zmrOK) return fail(what, problem(st, channel, op == "set" ? profile : -1));
    if (op == "set") return kExitOk;
    if (json) {
        ordered_json j = channel_json(c);
        // The JSON key depends on the op: active_profile for get, profiles for count.
        j[op == "get" ? "active_profile" : "profiles"] = value;
        print_json(j);
    } else {
        io::write_stdout(std::to_string(value) + "\n");
    }
    return kExitOk;
}

}  // namespace

void add_config_commands(CLI::App &app, Context &ctx) {
    // The option values are static because the callbacks read them after this function returns,
    // once parsing is done. All subcommands share them, and profile defaults to -1, meaning the
    // active profile.
    static int32_t channel = 0, profile = -1;
    static bool json = false, all = false;
    static std::string file, output;

    auto *channels = app.add_subcommand("channels", "List the CAN channels and the devices behind them");
    add_json_flag(channels, json);
    // ctx is captured by reference, so it has to outlive parsing and the callbacks.
    channels->callback([&ctx] { ctx.exit_code = cmd_channels(json); });

    auto *config = app.add_subcommand(
        "config",
        "Read and write device configurations on CAN channels. A protected profile's configuration password is "
        "asked for without echo on a terminal, else read as one line from standard input");
    // Exactly one subcommand of config must be given.
    config->require_subcommand(1);
    auto add_channel = [](CLI::App *cmd) {
        cmd->add_option("CHANNEL", channel, "CAN channel (see 'zmr channels')")->required()->check(args::channel());
    };
    auto add_profile = [](CLI::App *cmd, bool required) {
        auto *opt = cmd->add_option("-p,--profile", profile, "profile number (default: the active profile)")
                        ->check(args::profile());
        if (required) opt->required();
    };

    auto *get = config->add_subcommand("get", "Print the configuration document of a profile");
    add_channel(get);
    add_profile(get, false);
    auto *out = get->add_option("-o,--output", output, "Write the document to this file (owner-only) instead");
    // --json and -o cannot be combined, because JSON output always goes to standard output.
    add_json_flag(get, json)->excludes(out);
    get->callback([&ctx] { ctx.exit_code = cmd_get(channel, profile, output, json); });

    auto *set = config->add_subcommand("set", "Check a configuration document, then write it to a profile");
    add_channel(set);
    set->add_option("FILE", file, "XML document ('-' reads stdin)")->required();
    add_profile(set, false);
    set->callback([&ctx] { ctx.exit_code = cmd_set(channel, profile, file); });

    auto *edit = config->add_subcommand(
        "edit", "Edit a profile's document with $VISUAL or $EDITOR, check it and write it back");
    add_channel(edit);
    add_profile(edit, false);
    edit->callback([&ctx] { ctx.exit_code = cmd_edit(channel, profile); });

    auto *info = config->add_subcommand("info", "Summaries of profiles (no secrets, no password needed)");
    add_channel(info);
    add_profile(info, false);
    // The profile as a second argument, as before --profile was taken here too.
    auto *profile_arg = info->add_option("PROFILE", profile, "The same as --profile")->check(args::profile());
    // --all excludes both ways of naming a profile, so a single profile and every profile cannot
    // be asked for at once.
    info->add_flag("--all", all, "Every profile of the device")
        ->excludes(profile_arg)
        ->excludes(info->get_option("--profile"));
    add_json_flag(info, json);
    info->callback([&ctx] { ctx.exit_code = cmd_info(channel, profile, all, json); });

    auto *clear = config->add_subcommand("clear", "Clear a profile (no password needed)");
    add_channel(clear);
    // clear demands an explicit profile instead of defaulting to the active one.
    add_profile(clear, true);
    clear->callback([&ctx] { ctx.exit_code = cmd_clear(channel, profile); });

    auto *prof = app.add_subcommand("profile", "The active profile and the number of profiles of a device");
    prof->require_subcommand(1);
    auto *pget = prof->add_subcommand("get", "Print the active profile");
    add_channel(pget);
    add_json_flag(pget, json);
    // get and count pass -1 because they never use a profile number.
    pget->callback([&ctx] { ctx.exit_code = cmd_profile("get", channel, -1, json); });
    auto *pset = prof->add_subcommand("set", "Make a profile the active one");
    add_channel(pset);
    // profile set takes the profile as a required positional argument, not as --profile.
    pset->add_option("PROFILE", profile, "profile number")->required()->check(args::profile());
    pset->callback([&ctx] { ctx.exit_code = cmd_profile("set", channel, profile, false); });
    auto *pcount = prof->add_subcommand("count", "Print the number of profiles");
    add_channel(pcount);
    add_json_flag(pcount, json);
    pcount->callback([&ctx] { ctx.exit_code = cmd_profile("count", channel, -1, json); });
}

}  // namespace zmr::cli
