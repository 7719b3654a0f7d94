// The fuzzer bytes that the fake configuration library hands out as device
// replies (fake_device.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zmr::fuzz {

struct ReplyStream {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    unsigned queries = 0;  // information queries made
};

ReplyStream &replies();

}  // namespace zmr::fuzz
