#include "search.h"

#include <iostream>

#include "cli.h"
#include "args.h"
#include "common/ipv4.h"
#include "os.h"
#include "output.h"
#include "progress.h"

namespace zmr::cli {
namespace {

constexpr uint32_t kDefaultsFromInterfaces = 1, kDefaultsFromStored = 2;

// Closes the discovery session on every way out.
class Session {
public:
    zmrStatus open() { return zmrDiscoveryOpen(&handle_); }
    ~Session() {
        // -1 marks a session never opened, so the destructor closes only a handle the library gave
        // out.
        if (handle_ >= 0) zmrDiscoveryClose(handle_);
    }
    zmrDiscoveryHandle handle() const { return handle_; }

private:
    zmrDiscoveryHandle handle_ = -1;
};

zmrAddress ipv4(const uint8_t (&octets)[4]) {
    zmrAddress a{};
    a.type = zmrAddressTypeIPV4;
    for (int i = 0; i < 4; ++i) a.address[i] = octets[i];
    return a;
}

// The library's default addresses from sources; nullopt with its status.
std::optional<std::vector<zmrAddress>> default_addresses(uint32_t sources, zmrStatus &st) {
    // The buffer has room for zmrMAX_DEVICES addresses and is cut to the count the library
    // reports.
    std::vector<zmrAddress> list(zmrMAX_DEVICES, zmrAddress{});
    uint32_t count = 0;
    st = zmrDiscoveryGetDefaultAddresses(list.data(), uint32_t(list.size()), &count, sources);
    if (st != zmrOK) return std::nullopt;
    list.resize(count);
    return list;
}

// One run at the given addresses; the failing step's status otherwise.
zmrStatus run(const std::vector<zmrAddress> &addresses, const SearchOptions &o, bool with_stored,
              std::vector<zmrDeviceInfo> &devices, std::string &step) {
    devices.clear();
    Session session;
    step = "cannot open a discovery session";
    zmrStatus st = session.open();
    if (st != zmrOK) return st;
    // An empty vector's data() may be null, so a zeroed record is passed with a count of 0. That
    // searches nowhere and leaves only the stored devices.
    static const zmrAddress kNone{};
    step = "cannot set the search addresses";
    st = zmrDiscoverySetAddresses(session.handle(), addresses.empty() ? &kNone : addresses.data(),
                                  uint32_t(addresses.size()));
    if (st != zmrOK) return st;
    step = "the search failed";
    {
        // The block ends the spinner and clears its line before results are read. An address-less
        // run, which only reads the stored list, shows no spinner.
        Progress progress(!addresses.empty() && os::is_terminal(os::Stream::Err));
        st = zmrDiscoveryStartEx(session.handle(), o.delay_ms, o.timeout_ms, with_stored ? 1 : 0);
    }
    if (st != zmrOK) return st;
    step = "cannot read the results";
    for (;;) {
        zmrDeviceInfo info{};
        st = zmrDiscoveryGetResults(session.handle(), &info);
        // No results ends the list. Out of space ends it only once zmrMAX_DEVICES records are
        // held; before that it is a failure.
        if (st == zmrERR_NO_RESULTS || (st == zmrERR_OUT_OF_SPACE && devices.size() == zmrMAX_DEVICES)) break;
        if (st != zmrOK) return st;
        devices.push_back(info);
    }
    return zmrOK;
}

}  // namespace

void add_search_options(CLI::App *cmd, SearchOptions &o) {
    cmd->add_option("--timeout", o.timeout_ms, "time the devices have to answer, in ms (0-10000)")
        ->check(args::number(0, 10000, "a time in ms"))
        ->capture_default_str();
    cmd->add_option("--delay", o.delay_ms, "delay of the search, in ms (0-10000)")
        ->check(args::number(0, 10000, "a time in ms"))
        ->capture_default_str();
    cmd->add_option("--address", o.addresses,
                    "IPv4 address to search at, repeatable: a broadcast address (192.168.1.255, "
                    "255.255.255.255) or a device's own address. Default: the broadcast addresses "
                    "of the local networks and the addresses of the stored devices")
        ->allow_extra_args(false);  // one address per --address, so device names that follow stay apart
}

std::optional<std::vector<zmrAddress>> parse_addresses(const std::string &cmd, const std::vector<std::string> &texts) {
    std::vector<zmrAddress> list;
    for (const std::string &text : texts) {
        uint8_t octets[4];
        if (!common::parse_dotted_quad(text, octets)) {
            usage_error(cmd, "'" + text + "' is not an IPv4 address such as 192.168.1.255");
            return std::nullopt;
        }
        list.push_back(ipv4(octets));
    }
    return list;
}

SearchOutcome search(const std::string &cmd, const std::optional<std::vector<zmrAddress>> &given,
                     const SearchOptions &o, bool with_stored, std::vector<zmrDeviceInfo> &devices) {
    std::vector<zmrAddress> addresses;
    if (given) {
        addresses = *given;
    } else {
        zmrStatus st = zmrOK;
        // Interfaces and stored addresses are asked for together. On a failure, the checks below
        // may retry with interfaces alone, after which st holds that second call's status.
        auto defaults = default_addresses(kDefaultsFromInterfaces | (with_stored ? kDefaultsFromStored : 0), st);
        // The interfaces alone tell whether the stored list was the trouble.
        if (!defaults && with_stored && st == zmrERR_GENERIC &&
            default_addresses(kDefaultsFromInterfaces, st))
            return SearchOutcome::StoredUnreadable;
        if (!defaults && st == zmrERR_OUT_OF_SPACE)
            defaults = default_addresses(kDefaultsFromInterfaces, st);  // 64 stored: their own search covers them
        if (!defaults) {
            report_failure(cmd + ": cannot list the default search addresses", st);
            return SearchOutcome::Failed;
        }
        addresses = std::move(*defaults);
        if (addresses.empty()) {
            // No network to broadcast on and nothing stored: ask everybody.
            std::cerr << "zmr: " << cmd << ": no local network found; searching at 255.255.255.255\n";
            addresses.push_back(ipv4({255, 255, 255, 255}));
        }
    }
    std::string step;
    const zmrStatus st = run(addresses, o, with_stored, devices, step);
    if (st == zmrOK) return SearchOutcome::Ok;
    // Out of space while searching means more answers than the library's list holds. The hint to
    // narrow with --address goes straight to stderr, after fail.
    if (st == zmrERR_OUT_OF_SPACE && step == "the search failed") {
        fail(cmd, std::string("more than ") + std::to_string(zmrMAX_DEVICES) + " devices answered" +
                      (with_stored ? " or are stored" : "") + ", more than the library lists at once");
        std::cerr << "zmr: " << cmd
                  << ": narrow the search with --address: one network's broadcast address (such as "
                     "192.168.1.255) or the devices' own addresses\n";
        return SearchOutcome::Failed;
    }
    if (st == zmrERR_GENERIC && with_stored && step == "the search failed") {
        // Reading the stored list alone (a search that reaches nobody) tells
        // whether it was the trouble.
        std::vector<zmrDeviceInfo> ignored;
        std::string again;
        // Zero delay and timeout with no addresses touch only the stored list. A second generic
        // failure blames that list; otherwise the first failure is reported.
        if (run({}, SearchOptions{0, 0, {}}, true, ignored, again) == zmrERR_GENERIC)
            return SearchOutcome::StoredUnreadable;
    }
    // step names the call that failed, such as "cannot set the search addresses".
    report_failure(cmd + ": " + step, st);
    return SearchOutcome::Failed;
}

}  // namespace zmr::cli
