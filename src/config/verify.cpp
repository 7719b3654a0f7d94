// Offline verification of configuration documents, and the converter-status
// mapping shared by every export that converts.
#include <cstring>

#include "config/configInt.h"
#include "frame/frame.h"
#include "zelxml.h"

namespace zmr::config {

zmrStatus mapConverterStatus(int32_t status) {
    if (status == zelXmlOK) return zmrOK;
    if (status <= -3 && status >= -12) return zmrERR_PARAMETER;
    return zmrERR_GENERIC;
}

}  // namespace zmr::config

extern "C" ZMR_API zmrStatus zmrConfigVerifyXml(const char *xml, char *error, uint32_t errorSize) {
    if (!zmr::frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return zmr::frame::guarded([&]() -> zmrStatus {
        if (xml == nullptr || error == nullptr || errorSize == 0) return zmrERR_PARAMETER;
        ZelXmlText text{};
        if (!zmr::config::document_input(xml, text)) return zmrERR_PARAMETER;
        uint8_t area[zelXmlAREA_SIZE] = {};
        uint32_t area_length = 0;
        int32_t reserved = 0;
        if (zelXmlToBuffer(&text, area, &area_length, &reserved) == zelXmlOK) return zmrOK;

        char message[2048] = {};
        int32_t status = 0;
        // The buffer holds any converter text; should it not, an empty text is
        // still an honest "failed without a message".
        if (zelXmlGetLastError(message, sizeof message, &status) != 0) message[0] = '\0';
        const size_t n = std::strlen(message) + 1;
        if (errorSize > n) {
            std::memcpy(error, message, n);
            return zmrERR_XML_VALIDATION;
        }
        std::memcpy(error, message, errorSize - 1);
        error[errorSize - 1] = '\0';
        return zmrERR_BUFFER_TOO_SMALL;
    });
}
