// The helper service: its name with the service manager and its pipe.
#pragma once
#include <cstdint>

#include "zmrlib.h"

namespace zmr::service {

inline constexpr const char *kServiceName = zmrSERVICE_NAME;
inline constexpr const char *kPipeName = "zmenumsrv-99842587-c75e-496c-8a48-bb3c0e988387";

// One transaction: reply buffer and overall time-out.
inline constexpr uint32_t kReplySize = 4096;
inline constexpr uint32_t kPipeTimeoutMs = 4000;
inline constexpr uint32_t kBinaryReplySize = 16;

}  // namespace zmr::service
