// What zmr net and zmr wlan share: the channel argument, the read-only
// session on the device, and how its texts and addresses are shown.
#pragma once
#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "config_session.h"
#include "zmrlib.h"

namespace zmr::cli {

// The CHANNEL argument of a command on a configured device.
CLI::Option *add_channel(CLI::App *cmd, int32_t &channel);
// Opens a read-only session as zmr config does; an exit code after a message.
int open_session(const std::string &cmd, int32_t channel, ConfigSession &session);

// Device texts shown on a terminal: bytes outside printable ASCII as \xNN, so
// that a name cannot move the cursor or change the terminal.
std::string printable(const std::string &text);
// The library's text of an address record, "-" if it has none.
std::string address_text(const zmrAddress &a);

}  // namespace zmr::cli
