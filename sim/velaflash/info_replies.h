// The simulated device's answers to the configuration library's information
// queries, built from its network description. Scan results come one network
// per query, a long SSID in two parts, as a device hands them out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "area.h"
#include "network_desc.h"

namespace zmr::sim::flash {

// Where a device stands in handing out its scan list.
struct ScanCursor {
    bool started = false;  // no scan yet: name queries answer "not ready"
    size_t next = 0;       // the network the next name query describes
    enum class Phase { Name, Continuation, Record } phase = Phase::Name;
};

// Answers one query: the result, the reply in reply[0 .. *reply_length).
// Wrong request or reply sizes, an unknown code and a record asked for out of
// turn are refused without writing.
int32_t answer_info(const SimNetwork &net, ScanCursor &cursor, int32_t code, const uint8_t *request,
                    uint32_t request_length, uint8_t *reply, uint32_t reply_size, uint32_t *reply_length);

}  // namespace zmr::sim::flash
