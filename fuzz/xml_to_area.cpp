/*
 * Feeds fuzzer bytes to zelXmlToBuffer as an XML document and checks its contract: the recorded
 * last status matches the result, and success writes a header item through an end item, 219 to 780
 * bytes, with nothing after. Failure leaves the length untouched and sets an error text. The same
 * text then goes to zelXmlGetProductFamilyInXML, whose family must be terminated.
 */
#include <cstring>
#include <memory>

#include "targets.h"
#include "zelxml.h"

namespace zmr::fuzz {

int xml_to_area(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    // An exact-size copy, so that reading one byte past the text is caught.
    std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);

    ZelXmlText text{};
    text.text = copy.get();
    text.length = uint32_t(size);
    std::unique_ptr<uint8_t[]> area(new uint8_t[4096]());
    // All-ones sentinel: any length written on failure shows as a change.
    uint32_t used = 0xFFFFFFFFu;
    int32_t reserved = 0;
    const int32_t st = zelXmlToBuffer(&text, area.get(), &used, &reserved);

    char error[2048];
    // 1 is no ZelXmlStatus, so a call that never stores the status fails the check.
    int32_t last = 1;
    const int32_t got = zelXmlGetLastError(error, sizeof error, &last);
    check(got == 0 && last == st, "last status differs from the result");
    if (st == zelXmlOK) {
        check(used >= 219 && used <= 780, "written length outside 219..780");
        check(area[0] == 6 && area[1] == 1, "area does not start with the header item");
        check(area[used - 2] == 2 && area[used - 1] == 0, "area does not end with the end item");
        // The area was zero-initialised, so any nonzero byte here was written by the converter.
        for (uint32_t i = used; i < 4096; ++i) check(area[i] == 0, "byte written past the end item");
    } else {
        check(used == 0xFFFFFFFFu, "length written on failure");
        check(error[0] != '\0', "failure without an error text");
    }

    ZelXmlText family{};
    family.text = copy.get();
    family.length = uint32_t(size);
    if (zelXmlGetProductFamilyInXML(&family) == zelXmlOK)
        check(std::memchr(family.xmlProductFamily, 0, sizeof family.xmlProductFamily) != nullptr,
              "product family not terminated");
    return 0;
}

}  // namespace zmr::fuzz
