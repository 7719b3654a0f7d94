// zmr backup, zmr diff, zmr restore, zmr config diff: every profile of every
// device into files, compared with the devices later, and put back, each
// device found by its identity behind whatever channel it sits now.
// The work is fleet.h's; here it meets the terminal.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "channels.h"
#include "cli.h"
#include "config_document.h"
#include "fleet.h"
#include "io.h"
#include "os.h"
#include "output.h"

namespace zmr::cli {
namespace {

using namespace fleet;

// ---- Progress and results in words ------------------------------------------------------------

// One line per device on a terminal; nothing otherwise.
void progress(const std::string &what, const std::string &line) {
    if (os::is_terminal(os::Stream::Err)) std::cerr << "zmr: " << what << ": " << line << "\n";
}

std::string number_list(std::vector<int32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
    return out;
}

std::string diff_text(const DeviceDiff &d) {
    std::string head = d.ean + ":" + std::to_string(d.serial);
    if (d.channel) head += " (channel " + std::to_string(*d.channel) + ")";
    if (d.state == "unchanged") return head + ": unchanged\n";
    if (d.state == "missing") return head + ": behind no channel now\n";
    if (d.state == "failed") return head + ": cannot be compared: " + d.error + "\n";
    std::string out = head + ":\n";
    std::vector<int32_t> same;
    for (const ProfileDiff &p : d.profiles) {
        if (p.state == "unchanged") {
            same.push_back(p.number);
            continue;
        }
        out += "  profile " + std::to_string(p.number);
        if (p.state == "configured") out += ": empty -> configured\n";
        else if (p.state == "cleared") out += ": configured -> empty\n";
        else {
            out += ":\n";
            size_t start = 0;
            while (start < p.text.size()) {
                size_t end = p.text.find('\n', start);
                if (end == std::string::npos) end = p.text.size();
                out += "    " + p.text.substr(start, end - start) + "\n";
                start = end + 1;
            }
        }
    }
    if (!same.empty()) out += std::string("  profile") + (same.size() > 1 ? "s " : " ") + number_list(same) + " unchanged\n";
    if (d.old_active != d.new_active)
        out += "  active profile: " + std::to_string(d.old_active) + " -> " + std::to_string(d.new_active) + "\n";
    return out;
}

std::string result_text(const RestoreResult &r) {
    auto part = [](const char *what, const std::vector<int32_t> &n) {
        return n.empty() ? std::string() : std::string(what) + (n.size() > 1 ? " profiles " : " profile ") + number_list(n);
    };
    std::vector<std::string> parts;
    for (const std::string &s : {part("wrote", r.written), part("left unchanged", r.unchanged),
                                 part("did not write", r.not_written)})
        if (!s.empty()) parts.push_back(s);
    parts.push_back(r.active == "set" ? "set the active profile"
                    : r.active == "unchanged" ? "the active profile was right"
                                              : "did not set the active profile");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : "; ") + parts[i];
    return out;
}

// ---- zmr backup -----------------------------------------------------------------------------

int cmd_backup(const std::vector<int32_t> &channels, const std::string &dir, const std::string &passwords_file,
               bool json) {
    const std::string what = "backup";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error;
    PasswordBook book;
    if (!load_passwords(passwords_file, book, error)) return fail(what, error);
    Passwords passwords(book, Ask::Terminal);
    std::vector<BackedUp> devices;
    const bool made = run_backup(channels, dir, passwords, devices, error, [&what](const BackedUp &r) {
        const std::string who = r.device ? r.device->where() + ": " : "";
        if (!r.ok) fail(what, who + r.error);
        else progress(what, who + std::to_string(r.profiles) + " profiles (" + std::to_string(r.configured) +
                                " configured)");
    });
    if (!made) return fail(what, error);
    if (json) print_json(backup_json(dir, devices));
    const size_t failed = size_t(std::count_if(devices.begin(), devices.end(), [](const BackedUp &r) { return !r.ok; }));
    if (failed != 0)
        return fail(what, std::to_string(failed) + " of " + std::to_string(devices.size()) +
                              " devices failed; the others are backed up in '" + dir + "'");
    return kExitOk;
}

// ---- zmr diff, zmr restore ----------------------------------------------------------------

// What diff and restore start with: the passwords, the whole backup checked,
// and where its devices sit now. False after a message (rc set).
bool load_for(const std::string &what, const std::string &dir, const std::string &passwords_file,
              const std::vector<int32_t> &channels, PasswordBook &book, Loaded &l, int &rc) {
    // A restore says that it stopped before writing.
    const std::string after = what == "restore" ? "; nothing was written" : "";
    std::string error;
    if (!load_passwords(passwords_file, book, error) || !load_backup(dir, channels, l, error)) {
        rc = fail(what, error + after);
        return false;
    }
    return true;
}

// zmr diff (backup -> now) and zmr restore --dry-run (now -> backup).
int cmd_diff(const std::string &what, const std::string &dir, const std::vector<int32_t> &channels,
             const std::string &passwords_file, bool backup_first, bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    PasswordBook book;
    Loaded l;
    int rc = kExitFailed;
    if (!load_for(what, dir, passwords_file, channels, book, l, rc)) return rc;
    Passwords passwords(book, Ask::Terminal);
    const std::vector<DeviceDiff> diffs = compare_devices(l, passwords, backup_first, channels.empty());
    bool ok = l.problems.empty();
    ordered_json list = ordered_json::array();
    std::string text;
    for (const DeviceDiff &d : diffs) {
        ok &= d.state != "failed";
        list.push_back(diff_json(d));
        // A device behind no channel is named among the problems below.
        if (d.state != "missing") text += diff_text(d);
    }
    if (json) print_json(ordered_json{{"devices", std::move(list)}});
    else io::write_stdout(text);
    for (const std::string &p : l.problems) fail(what, p);
    return ok ? kExitOk : kExitFailed;
}

int cmd_restore(const std::string &dir, const std::vector<int32_t> &channels, bool dry_run,
                const std::string &passwords_file, bool json) {
    const std::string what = "restore";
    if (dry_run) return cmd_diff(what, dir, channels, passwords_file, false, json);
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    PasswordBook book;
    Loaded l;
    int rc = kExitFailed;
    if (!load_for(what, dir, passwords_file, channels, book, l, rc)) return rc;
    Passwords passwords(book, Ask::Terminal);
    bool ok = l.problems.empty();
    ordered_json list = ordered_json::array();
    std::vector<std::string> done;
    restore_devices(l, passwords, [&](const RestoreResult &r) {
        list.push_back(restore_json(r));
        if (!r.error.empty()) {
            ok = false;
            fail(what, r.device.where() + ": " + r.error + "; " + result_text(r));
        } else {
            progress(what, r.device.where() + ": " + result_text(r));
            done.push_back(r.device.where() + ": " + result_text(r));
        }
    });
    for (const std::string &p : l.problems) fail(what, p);
    // After a failure, what did go well belongs to the account, terminal or not.
    if (!ok && !os::is_terminal(os::Stream::Err))
        for (const std::string &line : done) std::cerr << "zmr: " << what << ": " << line << "\n";
    if (json) print_json(ordered_json{{"devices", std::move(list)}});
    if (!ok) return fail(what, "not everything was restored; run the restore again to finish");
    return kExitOk;
}


// ---- zmr config diff ------------------------------------------------------------------------

int cmd_config_diff(int32_t channel, const std::string &file, int32_t profile, const std::string &passwords_file,
                    bool json) {
    const std::string what = "config diff";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error, why, doc;
    PasswordBook book;
    if (!load_passwords(passwords_file, book, error)) return fail(what, error);
    if (!io::read_input(file, kMaxDocument, doc, why))
        return fail(what, "cannot read '" + io::input_name(file) + "': " + why);
    Device d;
    if (!channel_device(channel, d, error)) return fail(what, error);
    if (!check_document(doc, Channel{d.channel, d.ean_hi, d.ean_lo, d.serial, true}, error))
        return fail(what, io::input_name(file) + ": " + error);
    int32_t p = profile;
    if (p < 0 && zmrConfigActiveProfileGet(channel, &p) != zmrOK) return fail(what, "the active profile cannot be read");
    Passwords passwords(book, file == "-" ? Ask::TerminalOnly : Ask::Terminal);
    ProfileNow now;
    if (!read_profile(d, p, passwords, now, error)) return fail(what, d.where() + ": " + error);
    ProfileDiff pd;
    if (!profile_diff(p, now, ProfileNow{false, doc}, pd, error)) return fail(what, error);
    if (json) {
        ordered_json j;
        j["channel"] = channel;
        j["ean"] = args::format_ean(d.ean_hi, d.ean_lo);
        j["serial"] = d.serial;
        j["profile"] = p;
        j["state"] = pd.state;
        j["changes"] = pd.changes;
        print_json(j);
    } else if (pd.state == "configured") {
        io::write_stdout("profile " + std::to_string(p) + ": empty -> configured\n");
    } else if (pd.state == "unchanged") {
        io::write_stdout("profile " + std::to_string(p) + ": unchanged\n");
    } else {
        io::write_stdout(pd.text);
    }
    return kExitOk;
}

}  // namespace

void add_backup_commands(CLI::App &app, Context &ctx) {
    static std::vector<int32_t> channels;
    static std::string dir, passwords_file, file;
    static bool json = false, dry_run = false;
    static int32_t channel = 0, profile = -1;
    auto add_passwords = [](CLI::App *cmd) {
        cmd->add_option("--passwords", passwords_file,
                        "file of configuration passwords, one \"EAN:SERIAL PASSWORD\" a line, readable by its owner "
                        "only; other protected profiles ask for their password");
    };

    auto *backup = app.add_subcommand(
        "backup", "Save every profile of the devices behind the channels (all, or those named) into a new folder");
    backup->add_option("CHANNEL", channels, "CAN channels (default: all)")->check(args::channel());
    backup->add_option("-o,--output", dir, "the backup folder (new or empty; made owner-only)")->required();
    add_passwords(backup);
    add_json_flag(backup, json);
    backup->callback([&ctx] { ctx.exit_code = cmd_backup(channels, dir, passwords_file, json); });

    auto *diff = app.add_subcommand("diff", "Compare a backup with the devices now (backup -> now)");
    diff->add_option("DIR", dir, "the backup folder")->required();
    add_passwords(diff);
    add_json_flag(diff, json);
    diff->callback([&ctx] { ctx.exit_code = cmd_diff("diff", dir, {}, passwords_file, true, json); });

    auto *restore = app.add_subcommand(
        "restore", "Check a backup whole, then put back what differs on each device, found by its identity");
    restore->add_option("DIR", dir, "the backup folder")->required();
    restore->add_flag("--dry-run", dry_run, "print what would change (now -> backup) and write nothing");
    restore->add_option("--channel", channels, "restore only the devices now behind these channels")
        ->check(args::channel());
    add_passwords(restore);
    add_json_flag(restore, json);
    restore->callback([&ctx] { ctx.exit_code = cmd_restore(dir, channels, dry_run, passwords_file, json); });

    CLI::App *config = app.get_subcommand("config");
    auto *cdiff = config->add_subcommand("diff", "Compare a profile with a document (profile -> document)");
    cdiff->add_option("CHANNEL", channel, "CAN channel (see 'zmr channels')")->required()->check(args::channel());
    cdiff->add_option("FILE", file, "XML document ('-' reads stdin)")->required();
    cdiff->add_option("-p,--profile", profile, "profile number (default: the active profile)")->check(args::profile());
    add_passwords(cdiff);
    add_json_flag(cdiff, json);
    cdiff->callback([&ctx] { ctx.exit_code = cmd_config_diff(channel, file, profile, passwords_file, json); });
}

}  // namespace zmr::cli
