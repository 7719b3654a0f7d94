// What the helper daemon says about one device: its state from the stored
// list and the simulated devices, in binary and in words.
#pragma once
#include <cstdint>
#include <string>

#include "request.h"

namespace zmr::sim::enumsrv {

inline constexpr size_t kBinaryReplySize = 16;

struct Answer {
    uint32_t state = 0;
    uint32_t start_result = 0;
    std::string text;  // without terminator
};

// A device not in the stored list is STATE_VOID with a text saying so; a
// stored one that does not answer is STATE_AVAILABLE; one that answers is
// STATE_STARTED, or STATE_UNWILLING (in use) or STATE_STARTING (wrong
// password) with the start result that says why.
Answer answer(const Question &question);

// The 16-byte reply: valid flag 1, start result, state, 0; little-endian.
void encode_binary(const Answer &answer, uint8_t (&reply)[kBinaryReplySize]);

}  // namespace zmr::sim::enumsrv
