// One device search through the public discovery API, shared by the discover,
// store and stored subcommands.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "zmrlib.h"

namespace zmr::cli {

struct SearchOptions {
    uint32_t timeout_ms = 2000;
    uint32_t delay_ms = 100;
    std::vector<std::string> addresses;  // as typed; empty: the defaults
};

// --timeout, --delay and --address.
void add_search_options(CLI::App *cmd, SearchOptions &o);

// The --address values as records; nullopt after reporting one that is no
// strict dotted quad (a usage error).
std::optional<std::vector<zmrAddress>> parse_addresses(const std::string &cmd, const std::vector<std::string> &texts);

enum class SearchOutcome {
    Ok,
    Failed,            // reported
    StoredUnreadable,  // the device library cannot read the stored list; not reported
};

// Searches at addresses, or at the library's default addresses when there
// are none given (the local networks' broadcast addresses and, with_stored,
// the stored devices' addresses; 255.255.255.255 when that is nothing). An
// empty list searches nowhere, to read the stored list alone. The stored
// devices are reported too when with_stored. devices in the library's order.
SearchOutcome search(const std::string &cmd, const std::optional<std::vector<zmrAddress>> &addresses,
                     const SearchOptions &o, bool with_stored, std::vector<zmrDeviceInfo> &devices);

}  // namespace zmr::cli
