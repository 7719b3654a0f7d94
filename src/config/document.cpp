// Configuration documents on devices: reading a session's profile as XML, the
// secret-free summary of any profile of a channel, and writing a document.
#include <cstring>
#include <limits>
#include <vector>

#include "common/wipe.h"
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

// zmrOK when the profile converts to exactly read_xml; zmrERR_CHECKSUM when
// it converts to another document or no longer reads at all as it did.
zmrStatus still_reads_as(VelaArea area, const uint32_t (&ean)[2], const char *read_xml) {
    const size_t size = std::strlen(read_xml) + 1;
    // Room for one byte more than the document read: a longer document then
    // fails to fit, which shows the change as well as reading it whole would.
    if (size > size_t(std::numeric_limits<uint32_t>::max()) - 1) return zmrERR_CHECKSUM;
    std::vector<char> now(size + 1, '\0');
    ZelXmlText text{};
    text.text = now.data();
    text.length = uint32_t(now.size());
    set_device_family(text, ean);
    const zmrStatus st = read_and_convert(area, text, false);
    const bool same = st == zmrOK && std::strcmp(now.data(), read_xml) == 0;
    common::secure_wipe(now.data(), now.size());
    if (same) return zmrOK;
    // Too small a buffer means a longer document; a damaged profile (device
    // checksum) was whole when it was read.
    if (st == zmrOK || st == zmrERR_PARAMETER) return zmrERR_CHECKSUM;
    return st;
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

bool document_input(const char *xml, ZelXmlText &text) {
    const size_t length = std::strlen(xml);
    if (length > size_t(std::numeric_limits<int>::max())) return false;
    text.text = const_cast<char *>(xml);
    text.length = uint32_t(length);
    return true;
}

// Converts and downloads a document; with read_xml, only while the profile
// still reads as that document.
zmrStatus set_document(zmrConfigHandle handle, const char *xml, const char *read_xml) {
    if (xml == nullptr) return zmrERR_PARAMETER;
    VelaArea area = nullptr;
    zmrConfigMode mode = 0;
    uint32_t ean[2] = {};
    if (!lookup_session(handle, &area, &mode) || !session_ean(handle, ean)) return zmrERR_PARAMETER;
    if (mode != zmrCONFIG_READ_WRITE) return zmrERR_PERMISSION_DENIED;
    ZelXmlText text{};
    if (!document_input(xml, text)) return zmrERR_PARAMETER;
    uint8_t buffer[kAreaSize] = {};
    set_device_family(text, ean);
    // One parse gives the document's family and, for the device's own, the area.
    if (int32_t st = converter::xml_to_device_area(text, buffer); st != zelXmlOK) {
        common::secure_wipe(buffer, sizeof buffer);
        return mapConverterStatus(st);
    }
    text.xmlProductFamily[sizeof text.xmlProductFamily - 1] = '\0';
    if (std::strcmp(text.xmlProductFamily, text.deviceProductFamily) != 0) return zmrERR_PARAMETER;
    if (read_xml != nullptr)
        if (zmrStatus st = still_reads_as(area, ean, read_xml); st != zmrOK) {
            common::secure_wipe(buffer, sizeof buffer);
            return st;
        }
    const zmrStatus st = mapFlashResult(VelaDownloadDataArea(area, buffer, kAreaSize));
    common::secure_wipe(buffer, sizeof buffer);
    return st;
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
    return frame::guarded([&]() -> zmrStatus { return set_document(handle, xml, nullptr); });
}

extern "C" ZMR_API zmrStatus zmrConfigSetIfUnchanged(zmrConfigHandle handle, const char *xml, const char *read_xml) {
    if (!frame::initialised()) return zmrERR_NOT_INITIALIZED;
    return frame::guarded([&]() -> zmrStatus {
        if (read_xml == nullptr) return zmrERR_PARAMETER;
        return set_document(handle, xml, read_xml);
    });
}
