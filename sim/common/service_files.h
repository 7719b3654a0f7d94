// Where the stand-in service manager and the helper daemon meet: a folder of
// the simulation folder with the daemon's lock file and log. The daemon holds
// a write lock on the lock file for as long as it lives, so the running state
// always follows the live process and a killed daemon leaves nothing stale.
#pragma once
#include <string>

#include <sys/types.h>

namespace zmr::sim::service {

// The lock file's text: the daemon's pid and one of these words.
inline constexpr const char *kStarting = "starting";
inline constexpr const char *kRunning = "running";
inline constexpr const char *kStopping = "stopping";

// <home>/service, and the files in it.
std::string service_folder(const std::string &home);
std::string lock_path(const std::string &home);
std::string log_path(const std::string &home);

// Who holds the lock. pid is 0 when the holder lives in another pid namespace.
struct Holder {
    bool running = false;
    pid_t pid = 0;
};

// false (errno says why) when the lock file cannot be examined; a missing
// file means nobody runs.
bool lock_holder(const std::string &home, Holder &holder);

// The state word written in the lock file; empty when unreadable.
std::string lock_state(const std::string &home);

}  // namespace zmr::sim::service
