// The section formatters and the walk, called directly.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        {"printDeviceAccess", [](char *o, const ItemIndex *i) { printDeviceAccess(nullptr, o, i, true); }},
        {"printConfigProtection", [](char *o, const ItemIndex *i) { printConfigProtection(nullptr, o, i, true); }},
        {"printNetwork", [](char *o, const ItemIndex *i) { printNetwork(nullptr, o, i, true, "stormwing"); }},
        {"printProfile", [](char *o, const ItemIndex *i) { printProfile(nullptr, o, i); }},
        {"printRoamingSettings", [](char *o, const ItemIndex *i) { printRoamingSettings(o, i, "stormwing"); }},
        {"printNetworkSecurity", [](char *o, const ItemIndex *i) { printNetworkSecurity(o, i, true); }},
        {"printTrafficEncryption", [](char *o, const ItemIndex *i) { printTrafficEncryption(nullptr, o, i); }},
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
        .item(67, Payload().text("y", 32));
    ItemIndex index;
    ASSERT_EQ(walk_area(a.data(), index), WalkResult::Ok);
    EXPECT_EQ(index.get(ITEM_REGION), a.data() + 16);
    EXPECT_EQ(index.get(ITEM_CHANNEL_POWER), a.data() + 19);
    EXPECT_EQ(index.get(ITEM_PROFILE_NAME), a.data() + 54 + 34);
    // The framing items and the two tags the printer never reads have no slot.
    for (uint8_t tag : {ITEM_HEADER, ITEM_VERSION, ITEM_SECURITY_MODE_COPY, ITEM_END})
        EXPECT_EQ(index.get(tag), nullptr) << int(tag);
}

}  // namespace
