// A configuration session on a CAN channel, closed on every way out, that asks
// for the configuration password only when the device wants one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "zmrlib.h"

namespace zmr::cli {

// A configuration password is stored in 31 bytes at most.
inline constexpr size_t kMaxConfigPassword = 31;

class ConfigSession {
public:
    ConfigSession() = default;
    ConfigSession(const ConfigSession &) = delete;
    ConfigSession &operator=(const ConfigSession &) = delete;
    ~ConfigSession();

    // Opens with the empty password and, when the profile (-1: the active
    // one) is protected, again with the configuration password asked for
    // without echo on a terminal, else read as one line of standard input.
    // stdin_busy: standard input holds a document, so the password cannot
    // come from it unless it is a terminal. Gives the library's status, or
    // nothing after a "zmr: <what>: ..." line when no password could be read.
    std::optional<zmrStatus> open(const std::string &what, int32_t channel, zmrConfigMode mode, int32_t profile = -1,
                                  bool stdin_busy = false);
    zmrConfigHandle handle() const { return handle_; }

private:
    zmrStatus try_open(int32_t channel, zmrConfigMode mode, const char *password, int32_t profile);

    zmrConfigHandle handle_ = -1;
    bool open_ = false;
};

}  // namespace zmr::cli
