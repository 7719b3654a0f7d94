// What zmr net and zmr wlan share: the channel argument, the read-only
// session on the device, and how its addresses are shown.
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

// The library's text of an address record, "-" if it has none.
std::string address_text(const zmrAddress &a);

}  // namespace zmr::cli
