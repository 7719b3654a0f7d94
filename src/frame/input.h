// The strict rules for typed input (zmrInputParse), for the exports that apply
// one of them before they act.
#pragma once
#include <string>
#include <string_view>

#include "zmrlib.h"

namespace zmr::frame {

// True with *value filled when text follows the rule of kind; false with the
// reason otherwise (an unknown kind included).
bool parse_input(uint32_t kind, std::string_view text, zmrInputValue &value, std::string &reason);

}  // namespace zmr::frame
