// The helper service's device states and start results, by value, with their
// names. The library passes the numbers on; the zmr command and the simulated
// service print the names.
#pragma once
#include <cstdint>

namespace zmr::service {

enum ServiceState : uint32_t {
    kStateVoid = 0,
    kStateAvailable = 1,
    kStateDiscovered = 2,
    kStateStarting = 3,
    kStateStarted = 4,
    kStateConnectionDown = 5,
    kStateConnectionUp = 6,
    kStateRediscover = 7,
    kStateUnwilling = 8,
    kStateRediscoverPending = 9,
    kStateClosing = 10,
    kStateRemoveMe = 11,
    kStateStandby = 12,
    kStateConfigChanged = 13,
    kStateStopping = 14,
    kStateInstalling = 15,
};
inline constexpr uint32_t kStateCount = 16;

// Start results as the service sends them; start_info is the value plus 1.
enum StartResult : uint32_t {
    kStartOk = 0,
    kStartInUse = 1,
    kStartPassword = 2,
    kStartNotMe = 3,
    kStartConfiguring = 4,
    kStartParameter = 5,
    kStartEncryption = 6,
};
inline constexpr uint32_t kStartResultCount = 7;

inline constexpr const char *kStateNames[kStateCount] = {
    "STATE_VOID",          "STATE_AVAILABLE",          "STATE_DISCOVERED", "STATE_STARTING",
    "STATE_STARTED",       "STATE_CONNECTION_DOWN",    "STATE_CONNECTION_UP", "STATE_REDISCOVER",
    "STATE_UNWILLING",     "STATE_REDISCOVER_PENDING", "STATE_CLOSING",    "STATE_REMOVE_ME",
    "STATE_STANDBY",       "STATE_CONFIG_CHANGED",     "STATE_STOPPING",   "STATE_INSTALLING",
};

inline constexpr const char *kStartResultNames[kStartResultCount] = {
    "VELA_START_OK",          "VELA_START_ERR_IN_USE", "VELA_START_ERR_PWD",        "VELA_START_ERR_NOTME",
    "VELA_START_ERR_CONFIGURING", "VELA_START_ERR_PARAM", "VELA_START_ERR_ENCRYPTION",
};

// The same as scripts read them (zmr's JSON), matching the Python package's
// ServiceState and StartResult names in lower case with hyphens.
inline constexpr const char *kStateKeys[kStateCount] = {
    "void",     "available",          "discovered", "starting", "started",     "connection-down",
    "connection-up", "rediscover",    "unwilling",  "rediscover-pending", "closing", "remove-me",
    "standby",  "config-changed",     "stopping",   "installing",
};

inline constexpr const char *kStartResultKeys[kStartResultCount] = {
    "ok", "in-use", "password", "not-me", "configuring", "parameter", "encryption",
};

}  // namespace zmr::service
