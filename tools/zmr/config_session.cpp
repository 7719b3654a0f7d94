/*
 * Opens a configuration session with an empty password first. It prompts for the configuration
 * password only when the device answers zmrERR_PASSWORD, then tries once more. The destructor
 * closes the handle only if the last try_open succeeded.
 */
#include "config_session.h"

#include "channels.h"
#include "cli.h"
#include "os.h"
#include "output.h"
#include "secret.h"

namespace zmr::cli {
ConfigSession::~ConfigSession() {
    if (open_) zmrConfigClose(handle_);
}

zmrStatus ConfigSession::try_open(int32_t channel, zmrConfigMode mode, const char *password, int32_t profile) {
    const zmrStatus st = zmrConfigOpenEx(channel, mode, password, &handle_, profile);
    // Each attempt overwrites open_, so a failed attempt leaves nothing for the destructor to
    // close.
    open_ = st == zmrOK;
    return st;
}

std::optional<zmrStatus> ConfigSession::open(const std::string &what, int32_t channel, zmrConfigMode mode,
                                             int32_t profile, bool stdin_busy) {
    zmrStatus st = try_open(channel, mode, "", profile);
    if (st != zmrERR_PASSWORD) return st;
    if (stdin_busy && !os::is_terminal(os::Stream::In)) {
        fail(what, profile_phrase(channel, profile) +
                       " is protected by a configuration password, which cannot be read while the document comes "
                       "from standard input");
        return std::nullopt;
    }
    Secret password;
    const SecretStatus read =
        read_secret("Configuration password for channel " + std::to_string(channel) + ": ", kMaxConfigPassword, password);
    if (read != SecretStatus::Ok) {
        fail(what, "the configuration password " + secret_problem(read, kMaxConfigPassword));
        return std::nullopt;
    }
    // The second attempt's status is returned as it is, even zmrERR_PASSWORD, for the caller to
    // report.
    return try_open(channel, mode, password.c_str(), profile);
}

}  // namespace zmr::cli
