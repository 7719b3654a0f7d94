// One question to a local service over its message pipe: connect, send the
// request as one message, receive one reply message, close, all within the
// time-out. Only a server that runs as the system's administrator or as the
// calling user is believed; any other is treated as absent.
#pragma once
#include <cstdint>

namespace zmr::platform {

// name is the pipe's name without the platform's prefix. On success reply holds
// reply_len bytes. false when nobody serves the name, the server is not
// trusted, it closes without a reply, the reply does not fit reply_size, or the
// time-out passes first.
bool pipe_transaction(const char *name, const void *request, uint32_t request_len, void *reply,
                      uint32_t reply_size, uint32_t &reply_len, uint32_t timeout_ms);

}  // namespace zmr::platform
