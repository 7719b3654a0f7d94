// The section formatters and the walk, called directly.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/entities.h>
#include <libxml/xmlmemory.h>

#include "support/bytes.h"
#include "converter/converterPrint.h"

namespace {

using namespace zmr::converter;
using zmr::test::AreaBuilder;
using Payload = zmr::test::Bytes;

std::string last_error() {
    char text[2048];
    int32_t status = 0;
    zelXmlGetLastError(text, sizeof text, &status);
    return text;
}

int32_t raised(const std::function<void()> &f) {
    try {
        f();
    } catch (ZelXmlStatus status) {
        return status;
    }
    return 0;
}

TEST(SectionFormatters, NullArgumentsNameTheFormatter) {
    ItemIndex index{};
    char out[kSectionSize];
    struct Case {
        const char *name;
        std::function<void(char *, const ItemIndex *)> call;
    };
    const std::vector<Case> cases = {
        {"printDeviceAccess", [](char *o, const ItemIndex *i) { printDeviceAccess(o, i, true); }},
        {"printConfigProtection", [](char *o, const ItemIndex *i) { printConfigProtection(o, i, true); }},
        {"printNetwork", [](char *o, const ItemIndex *i) { printNetwork(o, i, true, "stormwing"); }},
        {"printProfile", [](char *o, const ItemIndex *i) { printProfile(o, i); }},
        {"printRoamingSettings", [](char *o, const ItemIndex *i) { printRoamingSettings(o, i, "stormwing"); }},
        {"printNetworkSecurity", [](char *o, const ItemIndex *i) { printNetworkSecurity(o, i, true); }},
        {"printTrafficEncryption", [](char *o, const ItemIndex *i) { printTrafficEncryption(o, i); }},
        {"printWebServer", [](char *o, const ItemIndex *i) { printWebServer(o, i, true); }},
        {"printRegionSettings", [](char *o, const ItemIndex *i) { printRegionSettings(o, i, true, "stormwing"); }},
    };
    for (const Case &c : cases) {
        const std::string expected = std::string("Function '") + c.name + "()' called with NULL.\n";
        EXPECT_EQ(raised([&] { c.call(nullptr, &index); }), zelXmlERR_INTERNAL) << c.name;
        EXPECT_EQ(last_error(), expected);
        EXPECT_EQ(raised([&] { c.call(out, nullptr); }), zelXmlERR_INTERNAL) << c.name;
        EXPECT_EQ(last_error(), expected);
        EXPECT_EQ(raised([&] { c.call(out, &index); }), 0) << c.name;
    }
}

TEST(AreaWalkIndex, SlotsReferToTheItemsInTheArea) {
    AreaBuilder a;
    a.header()
        .item(2, Payload().u32(2).u32(0x40004))
        .item(18, Payload().u8(1))
        .item(19, Payload().fill(20, 30))
        .item(42, Payload().u8(5))
        .item(67, Payload().text("x", 32))
        .item(67, Payload().text("y", 32))
        .item_with_length(20, 67, Payload().text("short", 18))
        .item(77, Payload().zeros(4));
    ItemIndex index;
    ASSERT_EQ(walk_area(a.data(), index), WalkResult::Ok);
    EXPECT_EQ(index.get(ITEM_REGION), a.data() + 16);
    EXPECT_EQ(index.get(ITEM_CHANNEL_POWER), a.data() + 19);
    EXPECT_EQ(index.get(ITEM_PROFILE_NAME), a.data() + 54 + 34);
    // The framing items and the two tags the printer never reads have no slot.
    // Neither an item shorter than its tag's layout nor an unknown tag takes a slot.
    for (uint8_t tag : {uint8_t(ITEM_HEADER), uint8_t(ITEM_VERSION), uint8_t(ITEM_SECURITY_MODE_COPY), uint8_t(ITEM_END), uint8_t(77)})
        EXPECT_EQ(index.get(tag), nullptr) << int(tag);
}

// What libxml2 makes of a text, with tab and line feed as references too.
std::string libxml2_escaped(const std::string &text) {
    xmlChar *escaped = xmlEncodeSpecialChars(nullptr, reinterpret_cast<const xmlChar *>(text.c_str()));
    std::string out;
    for (const xmlChar *p = escaped; *p != 0; ++p) {
        if (*p == '\t') out += "&#9;";
        else if (*p == '\n') out += "&#10;";
        else out += char(*p);
    }
    xmlFree(escaped);
    return out;
}

// field written by SectionWriter::text after `before` characters of other text.
std::string written(const std::string &field, size_t max, size_t before) {
    std::vector<uint8_t> bytes(field.begin(), field.end());
    bytes.resize(std::max<size_t>(bytes.size(), max) + 1, 0);
    std::vector<char> out(kSectionSize, '\x7F');
    SectionWriter w(out.data());
    w.raw(std::string(before, '.').data(), before);
    w.text(bytes.data(), max);
    const int32_t n = w.length();
    return std::string(out.data() + before, out.data() + n);
}

TEST(SectionWriter, TextsAreEscapedAsLibxml2EscapesThem) {
    for (int b = 1; b < 256; ++b) {
        const std::string text = std::string("a") + char(b) + "z";
        EXPECT_EQ(written(text, 31, 0), libxml2_escaped(text)) << b;
    }
    // The widest field full of the longest escape, with the scratch text
    // nearly full or empty: the same text, or the overflow error.
    const std::string quotes(64, '"');
    for (size_t before = kSectionSize - 1 - 64 * 6 - 20; before <= kSectionSize - 1 - 64 * 6; ++before)
        EXPECT_EQ(written(quotes, 64, before), libxml2_escaped(quotes)) << before;
    EXPECT_EQ(raised([&] { written(quotes, 64, kSectionSize - 64 * 6); }), zelXmlERR_INTERNAL);
    // The field ends at its first NUL or after max bytes.
    EXPECT_EQ(written(std::string("ab\0cd", 5), 31, 700), "ab");
    EXPECT_EQ(written("abcdef", 4, 0), "abcd");
}

}  // namespace
