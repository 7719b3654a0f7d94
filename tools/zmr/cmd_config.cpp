// zmr channels, zmr config ..., zmr profile ...: the devices behind the CAN
// channels, their profiles and their configuration documents.
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "args.h"
#include "cli.h"
#include "devicelibs/buslib32.h"
#include "devicelibs/product_range.h"
#include "io.h"
#include "os.h"
#include "output.h"
#include "secret.h"
#include "zelxml.h"

namespace zmr::cli {
namespace {

// Far above any document the converter writes, and the most a document to be
// written may hold.
constexpr uint32_t kDocumentCapacity = 64 * 1024;
constexpr size_t kMaxDocument = 1 << 20;
// A configuration password is stored in 31 bytes at most.
constexpr size_t kMaxPassword = 31;
// CAN-driver data items: the EAN (ean_lo, ean_hi) and the serial number.
constexpr int32_t kItemEan = 11;
constexpr int32_t kItemSerial = 12;

struct Channel {
    int32_t number = 0;
    uint32_t ean_hi = 0, ean_lo = 0, serial = 0;
    bool has_serial = false;
};

std::string family_name(uint32_t ean_hi, uint32_t ean_lo) {
    switch (products::product_family(ean_hi, ean_lo)) {
    case products::kFamilyWirelink: return "wirelink";
    case products::kFamilyStormwing: return "stormwing";
    default: return "unknown";
    }
}

// The family whose documents a device takes: another maker's EAN counts as a
// stormwing, as the library counts it.
std::string document_family(const Channel &c) {
    return products::product_family(c.ean_hi, c.ean_lo) == products::kFamilyWirelink ? "wirelink" : "stormwing";
}

// Number of CAN channels the driver knows, or a message.
bool channel_count(int32_t &count, std::string &error) {
    busInitializeLibrary();
    if (busGetNumberOfChannels(&count) != 0) {
        error = "the CAN driver does not list its channels";
        return false;
    }
    return true;
}

// The device behind a channel, as the CAN driver names it.
bool channel_device(int32_t number, Channel &c, std::string &error) {
    int32_t count = 0;
    if (!channel_count(count, error)) return false;
    if (number >= count) {
        error = count == 0 ? "the CAN driver has no channels"
                           : "there is no channel " + std::to_string(number) + " (the CAN driver has channels 0 to " +
                                 std::to_string(count - 1) + ")";
        return false;
    }
    uint32_t ean[2] = {};
    if (busGetChannelData(number, kItemEan, ean, sizeof ean) != 0) {
        error = "the CAN driver does not name the device behind channel " + std::to_string(number);
        return false;
    }
    c.number = number;
    c.ean_lo = ean[0];
    c.ean_hi = ean[1];
    c.has_serial = busGetChannelData(number, kItemSerial, &c.serial, sizeof c.serial) == 0;
    return true;
}

std::string device_phrase(int32_t channel) { return "the device behind channel " + std::to_string(channel); }

std::string profile_phrase(int32_t channel, int32_t profile) {
    return (profile < 0 ? std::string("the active profile") : "profile " + std::to_string(profile)) + " of " +
           device_phrase(channel);
}

// A failed configuration call in the user's words.
std::string problem(zmrStatus st, int32_t channel, int32_t profile) {
    switch (st) {
    case zmrERR_PASSWORD: return "wrong configuration password";
    case zmrERR_UNREACHABLE: return device_phrase(channel) + " does not answer";
    case zmrERR_NO_RESULTS: return profile_phrase(channel, profile) + " is empty";
    case zmrERR_CHECKSUM: return device_phrase(channel) + " reports damaged configuration data";
    case zmrERR_PARAMETER:
        return profile < 0 ? device_phrase(channel) + " refused the request"
                           : device_phrase(channel) + " has no profile " + std::to_string(profile);
    default: {
        std::string text = status_text(st);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return device_phrase(channel) + " failed: " + text + " (" + std::to_string(st) + ")";
    }
    }
}

// Opens a session, asking for the configuration password only when the
// profile is protected. stdin_busy: standard input holds the document, so a
// password cannot be read from it unless it is a terminal.
bool open_session(const std::string &what, int32_t channel, zmrConfigMode mode, int32_t profile, bool stdin_busy,
                  zmrConfigHandle &handle, int &rc) {
    std::string error;
    Channel c;
    if (!channel_device(channel, c, error)) {
        rc = fail(what, error);
        return false;
    }
    zmrStatus st = zmrConfigOpenEx(channel, mode, "", &handle, profile);
    if (st == zmrERR_PASSWORD) {
        if (stdin_busy && !os::is_terminal(os::Stream::In)) {
            rc = fail(what, profile_phrase(channel, profile) +
                                " is protected by a configuration password, which cannot be read while the document "
                                "comes from standard input");
            return false;
        }
        Secret password;
        const SecretStatus read =
            read_secret("Configuration password for channel " + std::to_string(channel) + ": ", kMaxPassword, password);
        if (read != SecretStatus::Ok) {
            rc = fail(what, "the configuration password " + secret_problem(read, kMaxPassword));
            return false;
        }
        st = zmrConfigOpenEx(channel, mode, password.c_str(), &handle, profile);
    }
    if (st != zmrOK) {
        rc = fail(what, problem(st, channel, profile));
        return false;
    }
    return true;
}

// Closes the session at scope end.
struct SessionGuard {
    zmrConfigHandle handle;
    ~SessionGuard() { zmrConfigClose(handle); }
};

// The document of the session's profile.
bool read_document(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile, std::string &doc,
                   int &rc) {
    std::vector<char> xml(kDocumentCapacity);
    if (zmrStatus st = zmrConfigGet(h, xml.data(), kDocumentCapacity); st != zmrOK) {
        rc = fail(what, problem(st, channel, profile));
        return false;
    }
    doc = xml.data();
    return true;
}

// Checks a document before anything goes to a device: it converts, and it is
// for the device's family. message gets the converter's text (with its line).
bool check_document(const std::string &doc, const Channel &c, std::string &message) {
    if (doc.empty()) {
        message = "the document is empty";
        return false;
    }
    if (doc.find('\0') != std::string::npos) {
        message = "the document contains a NUL byte";
        return false;
    }
    char error[2049] = {};
    const zmrStatus st = zmrConfigVerifyXml(doc.c_str(), error, sizeof error);
    if (st == zmrERR_XML_VALIDATION || st == zmrERR_BUFFER_TOO_SMALL) {
        message = std::string("the document is invalid:\n") + error;
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return false;
    }
    if (st != zmrOK) {
        message = "the document cannot be checked: " + status_text(st);
        return false;
    }
    ZelXmlText text{};
    text.text = const_cast<char *>(doc.c_str());  // only read
    text.length = uint32_t(doc.size());
    if (zelXmlGetProductFamilyInXML(&text) != zelXmlOK) {
        message = "the document names no product family";
        return false;
    }
    text.xmlProductFamily[sizeof text.xmlProductFamily - 1] = '\0';
    const std::string family = text.xmlProductFamily;
    if (family != document_family(c)) {
        message = "the document is for a " + family + " device, but " + device_phrase(c.number) + " is a " +
                  document_family(c);
        return false;
    }
    return true;
}

// Downloads a checked document to the open read-write session.
int write_document(const std::string &what, zmrConfigHandle h, int32_t channel, int32_t profile, const std::string &doc) {
    if (zmrStatus st = zmrConfigSet(h, doc.c_str()); st != zmrOK) return fail(what, problem(st, channel, profile));
    return kExitOk;
}

int cmd_channels(bool json) {
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    int32_t count = 0;
    std::string error;
    if (!channel_count(count, error)) return fail("channels", error);
    ordered_json list = ordered_json::array();
    std::vector<std::vector<std::string>> rows = {{"CHANNEL", "EAN", "SERIAL", "FAMILY", "HOST NAME"}};
    for (int32_t ch = 0; ch < count && ch < 64; ++ch) {
        Channel c;
        if (!channel_device(ch, c, error)) return fail("channels", error);
        char host[64] = "-";
        if (c.has_serial && zmrHostName(c.ean_hi, c.ean_lo, c.serial, host, sizeof host) != zmrOK)
            std::snprintf(host, sizeof host, "-");
        const std::string ean = args::format_ean(c.ean_hi, c.ean_lo);
        const std::string serial = c.has_serial ? std::to_string(c.serial) : "-";
        rows.push_back({std::to_string(ch), ean, serial, family_name(c.ean_hi, c.ean_lo), host});
        ordered_json j;
        j["channel"] = ch;
        j["ean"] = ean;
        j["serial"] = c.has_serial ? ordered_json(c.serial) : ordered_json(nullptr);
        j["family"] = family_name(c.ean_hi, c.ean_lo);
        j["host_name"] = c.has_serial ? ordered_json(host) : ordered_json(nullptr);
        list.push_back(std::move(j));
    }
    if (json) print_json(list);
    else if (rows.size() == 1) print_empty_note("no channels");
    else print_table(rows);
    return kExitOk;
}

int cmd_get(int32_t channel, int32_t profile, const std::string &output) {
    const std::string what = "config get";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    zmrConfigHandle h = -1;
    int rc = kExitFailed;
    if (!open_session(what, channel, zmrCONFIG_READ_ONLY, profile, false, h, rc)) return rc;
    SessionGuard guard{h};
    std::string doc;
    if (!read_document(what, h, channel, profile, doc, rc)) return rc;
    if (output.empty()) {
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
    if (!io::read_input(file, kMaxDocument, doc, reason))
        return fail(what, "cannot read '" + io::input_name(file) + "': " + reason);
    Channel c;
    if (!channel_device(channel, c, message)) return fail(what, message);
    if (!check_document(doc, c, message)) return fail(what, io::input_name(file) + ": " + message);
    zmrConfigHandle h = -1;
    int rc = kExitFailed;
    if (!open_session(what, channel, zmrCONFIG_READ_WRITE, profile, file == "-", h, rc)) return rc;
    SessionGuard guard{h};
    return write_document(what, h, channel, profile, doc);
}

// A private folder for the edit: a fresh name that nobody else can have
// prepared, so the file inside cannot be redirected.
bool make_edit_folder(std::filesystem::path &folder, std::string &error) {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
        error = "no folder for temporary files: " + ec.message();
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "zmr-edit-%08x%08x", random(), random());
        folder = base / name;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
            if (!ec) return true;
        }
    }
    error = "cannot create a folder in " + base.string() + ": " + ec.message();
    return false;
}

std::string shell_quoted(const std::string &text) {
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

int cmd_edit(int32_t channel, int32_t profile) {
    const std::string what = "config edit";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string message;
    Channel c;
    if (!channel_device(channel, c, message)) return fail(what, message);
    zmrConfigHandle h = -1;
    int rc = kExitFailed;
    if (!open_session(what, channel, zmrCONFIG_READ_WRITE, profile, false, h, rc)) return rc;
    SessionGuard guard{h};
    std::string doc;
    if (!read_document(what, h, channel, profile, doc, rc)) return rc;

    std::filesystem::path folder;
    if (!make_edit_folder(folder, message)) return fail(what, message);
    const std::filesystem::path file = folder / ("channel-" + std::to_string(channel) + ".xml");
    std::string reason;
    auto discard = [&] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    if (!io::write_private_file(file.string(), doc, reason)) {
        discard();
        return fail(what, "cannot write '" + file.string() + "': " + reason);
    }
    const char *editor = std::getenv("VISUAL");
    if (editor == nullptr || *editor == '\0') editor = std::getenv("EDITOR");
    if (editor == nullptr || *editor == '\0') editor = "vi";
    // The user's own editor setting, as a shell would run it; the file name is
    // quoted whole.
    const int status = std::system((std::string(editor) + " " + shell_quoted(file.string())).c_str());
    if (status != 0) {
        discard();
        return fail(what, std::string("the editor '") + editor + "' failed; nothing was written");
    }
    std::string edited;
    if (!io::read_input(file.string(), kMaxDocument, edited, reason)) {
        discard();
        return fail(what, "cannot read the edited document: " + reason);
    }
    if (edited == doc) {
        discard();
        std::cerr << "zmr: config edit: no change; nothing was written\n";
        return kExitOk;
    }
    if (!check_document(edited, c, message)) {
        fail(what, message);
        return fail(what, "nothing was written; your edit is kept in " + file.string());
    }
    rc = write_document(what, h, channel, profile, edited);
    if (rc != kExitOk) return fail(what, "your edit is kept in " + file.string());
    discard();
    return kExitOk;
}

std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string::npos) {
            out += text.substr(i);
            break;
        }
        const std::string entity = text.substr(i + 1, end - i - 1);
        if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const unsigned long code = std::strtoul(entity.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            out += char(code <= 0xFF ? code : '?');
        } else {
            out += text.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

// The attributes of a summary document, by element.
std::map<std::string, std::map<std::string, std::string>> summary_fields(const std::string &doc) {
    static const std::regex token(R"re(<([A-Z_]+)|([a-z_]+)="([^"]*)")re");
    std::map<std::string, std::map<std::string, std::string>> fields;
    std::string element;
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) element = (*it)[1];
        else if (!element.empty()) fields[element][(*it)[2]] = unescape((*it)[3]);
    }
    return fields;
}

int cmd_info(int32_t channel, int32_t profile, bool all, bool json) {
    const std::string what = "config info";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    std::string error;
    Channel c;
    if (!channel_device(channel, c, error)) return fail(what, error);
    int32_t active = 0, count = 0;
    if (zmrStatus st = zmrConfigActiveProfileGet(channel, &active); st != zmrOK)
        return fail(what, problem(st, channel, -1));
    std::vector<int32_t> profiles;
    if (all) {
        if (zmrStatus st = zmrConfigNoProfilesGet(channel, &count); st != zmrOK)
            return fail(what, problem(st, channel, -1));
        for (int32_t p = 0; p < count; ++p) profiles.push_back(p);
    } else {
        profiles.push_back(profile < 0 ? active : profile);
    }
    ordered_json list = ordered_json::array();
    std::vector<std::vector<std::string>> rows = {{"PROFILE", "ACTIVE", "NAME", "SSID", "ADDRESS", "DEVICE NAME"}};
    for (int32_t p : profiles) {
        std::vector<char> xml(kDocumentCapacity);
        const zmrStatus st = zmrConfigInfoGet(channel, p, xml.data(), kDocumentCapacity);
        if (st != zmrOK && st != zmrERR_NO_RESULTS) return fail(what, problem(st, channel, p));
        auto fields = summary_fields(st == zmrOK ? xml.data() : "");
        auto &network = fields["NETWORK"];
        const std::string name = st == zmrOK ? fields["PROFILE_INFO"]["name"] : "(empty)";
        auto cell = [](const std::map<std::string, std::string> &m, const char *key) {
            const auto it = m.find(key);
            return it == m.end() ? std::string("-") : it->second;
        };
        rows.push_back({std::to_string(p), p == active ? "*" : "", name, cell(network, "ssid"),
                        cell(network, "address_type"), cell(network, "device_name")});
        ordered_json j;
        j["profile"] = p;
        j["active"] = p == active;
        j["empty"] = st != zmrOK;
        if (st == zmrOK) {
            j["name"] = name;
            j["network"] = ordered_json::object();
            for (const auto &[k, v] : network) j["network"][k] = v;
            if (fields.count("ROAMING_SETTINGS"))
                for (const auto &[k, v] : fields["ROAMING_SETTINGS"]) j["roaming"][k] = v;
        }
        list.push_back(std::move(j));
    }
    if (json) print_json(all ? list : list[0]);
    else print_table(rows);
    return kExitOk;
}

int cmd_clear(int32_t channel, int32_t profile) {
    const std::string what = "config clear";
    LibrarySession lib;
    if (!lib.ok()) return kExitFailed;
    zmrConfigHandle h = -1;
    int rc = kExitFailed;
    if (!open_session(what, channel, zmrCONFIG_ERASE, profile, false, h, rc)) return rc;
    SessionGuard guard{h};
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
    if (op == "set") st = zmrConfigActiveProfileSet(channel, profile);
    else if (op == "get") st = zmrConfigActiveProfileGet(channel, &value);
    else st = zmrConfigNoProfilesGet(channel, &value);
    if (st != zmrOK) return fail(what, problem(st, channel, op == "set" ? profile : -1));
    if (op == "set") return kExitOk;
    if (json) {
        ordered_json j;
        j["channel"] = channel;
        j[op == "get" ? "active_profile" : "profiles"] = value;
        print_json(j);
    } else {
        io::write_stdout(std::to_string(value) + "\n");
    }
    return kExitOk;
}

}  // namespace

void add_config_commands(CLI::App &app, Context &ctx) {
    static int32_t channel = 0, profile = -1;
    static bool json = false, all = false;
    static std::string file, output;

    auto *channels = app.add_subcommand("channels", "List the CAN channels and the devices behind them");
    add_json_flag(channels, json);
    channels->callback([&ctx] { ctx.exit_code = cmd_channels(json); });

    auto *config = app.add_subcommand(
        "config",
        "Read and write device configurations on CAN channels. A protected profile's configuration password is "
        "asked for without echo on a terminal, else read as one line from standard input");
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
    get->add_option("-o,--output", output, "write the document to this file (owner-only) instead");
    get->callback([&ctx] { ctx.exit_code = cmd_get(channel, profile, output); });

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
    auto *profile_arg =
        info->add_option("PROFILE", profile, "profile number (default: the active profile)")->check(args::profile());
    info->add_flag("--all", all, "every profile of the device")->excludes(profile_arg);
    add_json_flag(info, json);
    info->callback([&ctx] { ctx.exit_code = cmd_info(channel, profile, all, json); });

    auto *clear = config->add_subcommand("clear", "Clear a profile (no password needed)");
    add_channel(clear);
    add_profile(clear, true);
    clear->callback([&ctx] { ctx.exit_code = cmd_clear(channel, profile); });

    auto *prof = app.add_subcommand("profile", "The active profile and the number of profiles of a device");
    prof->require_subcommand(1);
    auto *pget = prof->add_subcommand("get", "Print the active profile");
    add_channel(pget);
    add_json_flag(pget, json);
    pget->callback([&ctx] { ctx.exit_code = cmd_profile("get", channel, -1, json); });
    auto *pset = prof->add_subcommand("set", "Make a profile the active one");
    add_channel(pset);
    pset->add_option("PROFILE", profile, "profile number")->required()->check(args::profile());
    pset->callback([&ctx] { ctx.exit_code = cmd_profile("set", channel, profile, false); });
    auto *pcount = prof->add_subcommand("count", "Print the number of profiles");
    add_channel(pcount);
    add_json_flag(pcount, json);
    pcount->callback([&ctx] { ctx.exit_code = cmd_profile("count", channel, -1, json); });
}

}  // namespace zmr::cli
