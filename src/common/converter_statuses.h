// The converter's statuses by name, for the faces that print them (the zmr
// command) and the Python package, which the build writes from this table.
#pragma once
#include <cstdint>

#include "zelxml.h"

namespace zmr::common {

struct ConverterStatusName {
    int32_t value;
    const char *name;
};

#define ZMR_CONVERTER_STATUS(s) ConverterStatusName{s, #s}
inline constexpr ConverterStatusName kConverterStatuses[] = {
    ZMR_CONVERTER_STATUS(zelXmlOK),
    ZMR_CONVERTER_STATUS(zelXmlERR_GENERAL),
    ZMR_CONVERTER_STATUS(zelXmlERR_ATTRIBUTE_MISSING),
    ZMR_CONVERTER_STATUS(zelXmlERR_ATTRIBUTE_VALUE),
    ZMR_CONVERTER_STATUS(zelXmlERR_ELEMENT_MISSING),
    ZMR_CONVERTER_STATUS(zelXmlERR_DOCUMENT),
    ZMR_CONVERTER_STATUS(zelXmlERR_BUFFER_TOO_SMALL),
    ZMR_CONVERTER_STATUS(zelXmlERR_INTERNAL),
};
#undef ZMR_CONVERTER_STATUS

// The status's name, or null for a value the converter does not give.
constexpr const char *converter_status_name(int32_t value) {
    for (const ConverterStatusName &s : kConverterStatuses)
        if (s.value == value) return s.name;
    return nullptr;
}

}  // namespace zmr::common
