// Writes the Python package's _build.py: the compiler's sizes and offsets of
// the records that cross the library boundary, which the package compares with
// its ctypes records at import, the product range that names families, the
// configuration area's size, the items a summary keeps and the converter's
// statuses.
#include <cstddef>
#include <cstdio>

#include "common/area_summary.h"
#include "common/converter_statuses.h"
#include "devicelibs/product_range.h"
#include "zelxml.h"
#include "zmrlib.h"

#define FIELD(type, name) std::printf("        \"%s\": %zu,\n", #name, offsetof(type, name))

int main() {
    std::printf("# Written by the build (layout_probe.cpp); do not edit.\n");
    std::printf("LAYOUT = {\n");
    std::printf("    \"zmrAddress\": (%zu, {\n", sizeof(zmrAddress));
    FIELD(zmrAddress, type);
    FIELD(zmrAddress, address);
    std::printf("    }),\n    \"zmrDeviceInfo\": (%zu, {\n", sizeof(zmrDeviceInfo));
    FIELD(zmrDeviceInfo, struct_size);
    FIELD(zmrDeviceInfo, ean_hi);
    FIELD(zmrDeviceInfo, ean_lo);
    FIELD(zmrDeviceInfo, serial);
    FIELD(zmrDeviceInfo, reply_values);
    FIELD(zmrDeviceInfo, device_text_1);
    FIELD(zmrDeviceInfo, device_text_2);
    FIELD(zmrDeviceInfo, reply_state);
    FIELD(zmrDeviceInfo, reply_mode);
    FIELD(zmrDeviceInfo, password_record);
    FIELD(zmrDeviceInfo, device_address);
    FIELD(zmrDeviceInfo, peer_address);
    FIELD(zmrDeviceInfo, reserved_1);
    FIELD(zmrDeviceInfo, device_kind);
    FIELD(zmrDeviceInfo, flags);
    FIELD(zmrDeviceInfo, key_record);
    FIELD(zmrDeviceInfo, reserved_2);
    std::printf("    }),\n    \"zmrCipherInfo\": (%zu, {\n", sizeof(zmrCipherInfo));
    FIELD(zmrCipherInfo, info0);
    FIELD(zmrCipherInfo, info1);
    FIELD(zmrCipherInfo, groupCipher);
    FIELD(zmrCipherInfo, suites);
    std::printf("    }),\n    \"zmrInputValue\": (%zu, {\n", sizeof(zmrInputValue));
    FIELD(zmrInputValue, kind);
    FIELD(zmrInputValue, ean_hi);
    FIELD(zmrInputValue, ean_lo);
    FIELD(zmrInputValue, number);
    FIELD(zmrInputValue, address);
    FIELD(zmrInputValue, length);
    FIELD(zmrInputValue, bytes);
    std::printf("    }),\n    \"ZelXmlText\": (%zu, {\n", sizeof(ZelXmlText));
    FIELD(ZelXmlText, text);
    FIELD(ZelXmlText, length);
    FIELD(ZelXmlText, xmlProductFamily);
    FIELD(ZelXmlText, deviceProductFamily);
    std::printf("    }),\n}\n\n");
    std::printf("COMPANY_PREFIX = 0x%05X\n", unsigned(zmr::products::kCompanyPrefix));
    std::printf("WIRELINK_PRODUCTS = frozenset((");
    for (uint32_t p : zmr::products::kWirelinkProducts) std::printf("0x%08X, ", unsigned(p));
    std::printf("))\n\n");
    std::printf("AREA_SIZE = %u\n", unsigned(zelXmlAREA_SIZE));
    std::printf("SUMMARY_ITEMS = frozenset((");
    for (uint8_t tag : zmr::common::kSummaryItems) std::printf("%u, ", unsigned(tag));
    std::printf("))\n\n");
    std::printf("CONVERTER_STATUSES = {\n");
    for (const auto &s : zmr::common::kConverterStatuses) std::printf("    \"%s\": %d,\n", s.name, int(s.value));
    std::printf("}\n");
    return std::ferror(stdout) != 0 || std::fflush(stdout) != 0;
}
