// Configuration documents on devices: reading a session's profile as XML, the
// secret-free summary of any profile of a channel, and writing a document.
#include <cstring>
#include <limits>

#include "common/area_summary.h"
#include "configInt.h"
#include "converter/converter.h"
#include "devicelibs/product_range.h"
#include "frame/frame.h"
#include "zelxml.h"

namespace zmr::config {
namespace {

void set_device_family(ZelXmlText &text, const uint32_t (&ean)[2]) {
    const bool wirelink = products::product_family(ean[1], ean[0]) == products::kFamilyWirelink;
    std::strcpy(text.deviceProductFamily, wirelink ? "wirelink" : "stormwing");
}

zmrStatus read_and_convert(VelaArea area, ZelXmlText &text, bool summary) {
    uint8_t buffer[kAreaSize] = {};
    if (int32_t r = VelaReadDataArea(area, buffer, kAreaSize); r != 0) return mapFlashResult(r);
    if (summary) common::compact_summary(buffer);
    return mapConverterStatus(zelBufferToXML(buffer, kAreaSize, &text, summary ? 1 : 0));
}

}  // namespace

zmrStatus info_get(int32_t channel, int32_t profile, char *xml, uint32_t xmlSize) {
    char identification[kIdentificationSize];
    if (zmrStatus st = resolve_channel(channel, identification); st != zmrOK) return st;
    VelaArea area = nullptr;
    if (int32_t r = VelaOpenReadonly(identification, &area); r != 0) return mapFlashResult(r);
    AreaGuard guard(area);
    int32_t active = 0, current = 0, count = 0;
    if (int32_t r = VelaGetProfileInfo(area, &active, &current, &count); r != 0) return mapFlashResult(r);
    if (int32_t r = VelaSetCurrentProfile(area, profile); r != 0) return mapFlashResult(r);
    uint32_t ean[2] = {};
    if (channel_ean(channel, ean) != zmrOK) return zmrERR_PARAMETER;
    if (xmlSize != 0) {
        ZelXmlText text{};
        text.text = xml;
        text.length = xmlSize;
        set_device_family(text, ean);
        if (zmrStatus st = read_and_convert(area, text, true); st != zmrOK) return st;
    }
    return mapFlashResult(VelaSetCurrentProfile(area, current));
}

}  // namespace zmr::config

using namespace zmr;
using namespace zmr::config;

extern "C" ZMR_API zmrStatus zmrConfigGet(zmrConfigHandle handle, char *xml, uint32_t xmlSize) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        VelaArea area = nullptr;
        zmrConfigMode mode = 0;
        uint32_t ean[2] = {};
        if (!lookup_session(handle, &area, &mode) || !session_ean(handle, ean)) return zmrERR_PARAMETER;
        if (mode == zmrCONFIG_ERASE) return zmrERR_PERMISSION_DENIED;
        ZelXmlText text{};
        text.text = xml;
        text.length = xmlSize;
        set_device_family(text, ean);
        return read_and_convert(area, text, false);
    });
}

extern "C" ZMR_API zmrStatus zmrConfigInfoGet(int32_t channel, int32_t profile, char *xml, uint32_t xmlSize) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus { return info_get(channel, profile, xml, xmlSize); });
}

extern "C" ZMR_API zmrStatus zmrConfigSet(zmrConfigHandle handle, const char *xml) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        if (xml == nullptr) return zmrERR_PARAMETER;
        const size_t length = std::strlen(xml);
        VelaArea area = nullptr;
        zmrConfigMode mode = 0;
        uint32_t ean[2] = {};
        if (!lookup_session(handle, &area, &mode) || !session_ean(handle, ean)) return zmrERR_PARAMETER;
        if (mode != zmrCONFIG_READ_WRITE) return zmrERR_PERMISSION_DENIED;
        // The parser takes a signed int length; a larger text cannot be one document.
        if (length > size_t(std::numeric_limits<int>::max())) return zmrERR_PARAMETER;
        uint8_t buffer[kAreaSize] = {};
        ZelXmlText text{};
        text.text = const_cast<char *>(xml);  // the converter only reads input text
        text.length = uint32_t(length);
        set_device_family(text, ean);
        // One parse gives the document's family and, for the device's own, the area.
        if (int32_t st = converter::xml_to_device_area(text, buffer); st != zelXmlOK) return mapConverterStatus(st);
        text.xmlProductFamily[sizeof text.xmlProductFamily - 1] = '\0';
        if (std::strcmp(text.xmlProductFamily, text.deviceProductFamily) != 0) return zmrERR_PARAMETER;
        return mapFlashResult(VelaDownloadDataArea(area, buffer, kAreaSize));
    });
}
