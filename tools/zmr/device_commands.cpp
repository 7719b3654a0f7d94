/*
 * Shared helpers for device commands. open_session turns ConfigSession::open results into exit
 * codes and messages, and add_channel attaches the validated CHANNEL argument. printable and
 * address_text render device data for a terminal.
 */
#include "device_commands.h"

#include <cstdio>

#include "args.h"
#include "cli.h"
#include "output.h"

namespace zmr::cli {

int open_session(const std::string &cmd, int32_t channel, ConfigSession &session) {
    const auto st = session.open(cmd, channel, zmrCONFIG_READ_ONLY);
    if (!st) return kExitFailed;
    const std::string name = std::to_string(channel);
    // zmrERR_PASSWORD here comes from the retry with the typed password, so it means a wrong one.
    if (*st == zmrERR_PASSWORD) return fail(cmd, "wrong configuration password for channel " + name);
    if (*st != zmrOK) return report_failure(cmd + ": cannot open channel " + name, *st);
    return kExitOk;
}

CLI::Option *add_channel(CLI::App *cmd, int32_t &channel) {
    return cmd->add_option("CHANNEL", channel, "CAN channel of the device (see 'zmr channels')")->check(args::channel());
}

std::string printable(const std::string &text) {
    std::string out;
    for (const unsigned char c : text) {
        // The backslash is escaped too, so the output stays unambiguous: ESC becomes \x1b and a
        // backslash becomes \x5c.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

std::string address_text(const zmrAddress &a) {
    char text[32];
    return zmrStringFromAddress(text, sizeof text, &a) == zmrOK ? text : "-";
}

}  // namespace zmr::cli
