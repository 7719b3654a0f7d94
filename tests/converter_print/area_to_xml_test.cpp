// Configuration areas converted to XML documents through the exported entry point.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "zelxml.h"

namespace {

using zmr::test::AreaBuilder;
using Payload = zmr::test::Bytes;

// Outcome of one conversion: the returned status, the text up to the first NUL of the output
// buffer, and the stored last-error text, which to_xml fills in only when the status is not
// zelXmlOK.
struct Result {
    int32_t status;
    std::string text;
    std::string error;
};

// Reads the stored message through the exported getter and expects the getter itself to return 0;
// the status it reports is discarded.
std::string last_error() {
    char text[2048];
    int32_t status = 0;
    EXPECT_EQ(zelXmlGetLastError(text, sizeof text, &status), 0);
    return text;
}

// Runs zelBufferToXML on the first 4096 bytes at area with an output buffer of capacity bytes. It
// then checks the buffer layout and that the stored status equals the returned one. The caller's
// area must hold at least 4096 bytes, because that many are copied.
Result to_xml(const uint8_t *area, const char *family, bool summary, uint32_t capacity = 8192) {
    // Exact-size heap copies let the address sanitizer see any read or write beyond them.
    const std::vector<uint8_t> exact(area, area + 4096);
    area = exact.data();
    // Prefilling with 'x' makes any byte the converter leaves untouched after the terminator fail
    // the all-of check below.
    std::vector<char> buffer(capacity, 'x');
    ZelXmlText xml{};
    xml.text = buffer.data();
    xml.length = capacity;
    // Copying at most size-1 bytes into the value-initialised struct keeps the family name
    // NUL-terminated even when it is too long.
    std::strncpy(xml.deviceProductFamily, family, sizeof xml.deviceProductFamily - 1);
    Result r{zelBufferToXML(area, 4096, &xml, summary ? 1 : 0), "", ""};
    // The text must be terminated inside the buffer and everything after it cleared.
    const auto nul = std::find(buffer.begin(), buffer.end(), '\0');
    EXPECT_NE(nul, buffer.end());
    EXPECT_TRUE(std::all_of(nul, buffer.end(), [](char c) { return c == '\0'; }));
    r.text.assign(buffer.begin(), nul);
    // Starting from 1 rather than 0 makes the equality check fail if the getter leaves the status
    // unwritten, including after a successful call.
    int32_t status = 1;
    char error[2048];
    zelXmlGetLastError(error, sizeof error, &status);
    EXPECT_EQ(status, r.status);
    // error stays empty on success, so tests can compare it with "" directly.
    if (r.status != 0) r.error = error;
    return r;
}

// Thirteen bytes placed at the start of the first four key items; the expected documents show them
// as the 26 hex digits of key1 to key4.
constexpr uint8_t kWepKey[13] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76, 0x98};

// Builds a key item from a key number byte, a declared length byte and 32 key bytes. For numbers 0
// to 3 the first 13 bytes come from kWepKey and the rest are first+i; for other numbers every byte
// is first+i. So key_item(4, 32, 0xA0) holds A0 up to BF, which is the wpaKey text in
// SecurityVariants.
Payload key_item(uint8_t number, uint8_t length, uint8_t first) {
    Payload p;
    p.u8(number).u8(length);
    for (int i = 0; i < 32; ++i) p.u8(i < 13 && number < 4 ? kWepKey[i] : uint8_t(first + i));
    return p;
}

// Passphrase item made of a length byte, a zero byte, then the text in a 64-byte field; for "wpa
// phrase" the length byte is 10.
Payload passphrase_item(const std::string &text) { return Payload().u8(uint8_t(text.size())).u8(0).text(text, 64); }

// A stormwing area holding every item the converter prints (and a few it
// ignores), in the order the writer lays them; tags in omit are left out.
AreaBuilder stormwing_area(const std::set<int> &omit = {}, uint8_t mode = 2) {
    // add drops any tag listed in omit, so a test can remove an item or write it again later with
    // its own payload.
    AreaBuilder a;
    auto add = [&](uint8_t tag, const Payload &p) {
        if (omit.count(tag) == 0) a.item(tag, p);
    };
    a.header();
    // Two 32-bit words; nothing taken from them shows in the expected stormwing document.
    add(2, Payload().u32(2).u32(0x00030001));
    add(18, Payload().u8(1));
    Payload power;
    // Fifteen 16-bit values, the last one 32767; nothing of item 19 appears in the expected
    // document.
    for (int i = 0; i < 15; ++i) power.u16(i == 14 ? 32767 : 20);
    add(19, power);
    // The 0xE9 byte passes unchanged into the profile name, which the ISO-8859-1 declaration in
    // kHead allows.
    add(67, Payload().text("Lab\xE9 bench 3", 32));
    // The quotes must come out as &quot; in the ssid attribute.
    add(12, Payload().text("Werkstatt \"Nord\"", 32));
    add(13, Payload().u8(1));
    add(64, Payload().u16(1400));
    add(68, Payload().u32(2000));
    add(91, Payload().u16(19228));
    // The expectations pin how this byte splits: 0x86 prints channel 6 with search_all_channels
    // YES, while 0x0B in FlagAndNumberForms prints channel 11 with NO.
    add(14, Payload().u8(0x86));
    add(66, Payload().text("Bench unit", 32));
    add(65, Payload().text("bench-3", 32));
    add(62, Payload().u16(2));
    // Twelve bytes read as three dotted addresses in order: device address, netmask, gateway.
    add(63, Payload().u8(192).u8(168).u8(1).u8(10).u8(255).u8(255).u8(255).u8(0).u8(192).u8(168).u8(1).u8(1));
    add(45, Payload().u8(1));
    add(43, Payload().u8(1));
    // Tags 201 to 204 carry key numbers 0 to 3 with 13-byte lengths; they become key1 to key4.
    for (uint8_t i = 0; i < 4; ++i) add(uint8_t(201 + i), key_item(i, 13, 0));
    add(205, key_item(4, 32, 0xA0));
    add(206, key_item(5, 32, 0xC0));
    add(215, passphrase_item("wep & phrase"));
    add(216, passphrase_item("wpa phrase"));
    add(217, passphrase_item("wpa2 <phrase>"));
    // Items 44 and 42 both take mode. The expectations show the first byte of 44 as the encryption
    // mode, 2 as the group cipher (TKIP) and 4 as the pairwise cipher (AES).
    add(44, Payload().u8(mode).u8(2).u8(4));
    add(42, Payload().u8(mode));
    // Flag word for WEBSERVER: 0x0011 prints enabled and user_data_download as YES and the other
    // two as NO.
    add(92, Payload().u16(0x0011));
    add(82, Payload().u8(3));
    add(218, Payload().text("s&cret", 32));
    add(200, Payload().text("cfg<pw>", 32));
    // Type byte 1 prints as RC4; the carriage return in the key must be written as &#13;.
    add(98, Payload().u8(1).u8(0).text("tr>ffic\r", 32));
    // Threshold 70 and a 32-bit channel value of all ones, which the document prints as -1, so
    // that field is printed signed.
    add(52, Payload().u16(70).u32(0xFFFFFFFFu));
    // Tag 230 is never printed; the walk has to step over it by its length byte.
    add(230, Payload().u8(9).u8(9).u8(9));
    // End item; tests write new items starting two bytes before position(), which is where this
    // item begins.
    add(0, Payload());
    return a;
}

// Every successful document, and every failure after the first section, starts with these three
// lines.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<ZELMAR>\n"
    "<VERSION>4.4</VERSION>\n";

// Expected text for the unmodified stormwing_area. Sections come in a fixed order that does not
// follow the order the items were added, with one attribute per line and &, <, >, quotes and CR
// escaped.
const std::string kStormwingDocument = std::string(kHead) +
    "<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>\n"
    "<DEVICE_ACCESS\n"
    "level=\"PRIVATE\"\n"
    "password=\"s&amp;cret\"\n"
    "/>\n"
    "<CONFIG_PROTECTION\n"
    "protected=\"YES\"\n"
    "password=\"cfg&lt;pw&gt;\"\n"
    "/>\n"
    "<NETWORK\n"
    "ssid=\"Werkstatt &quot;Nord&quot;\"\n"
    "operation_mode=\"ADHOC\"\n"
    "channel=\"6\"\n"
    "search_all_channels=\"YES\"\n"
    "host_name=\"bench-3\"\n"
    "device_name=\"Bench unit\"\n"
    "address_type=\"STATIC\"\n"
    "device_ip_addr=\"192.168.1.10\"\n"
    "device_netmask=\"255.255.255.0\"\n"
    "device_gateway=\"192.168.1.1\"\n"
    "port=\"19228\"\n"
    "mtu=\"1400\"\n"
    "tx_latency=\"2000\"\n"
    "/>\n"
    "<PROFILE_INFO\n"
    "name=\"Lab\xE9 bench 3\"\n"
    "/>\n"
    "<ROAMING_SETTINGS \n"
    " threshold=\"70\"\n"
    " channels=\"-1\"/>\n"
    "<NETWORK_SECURITY\n"
    "encryption_mode=\"WEP128\">\n"
    "<WEP64_WEP128\n"
    "authentication_type=\"SHARED_KEY\"\n"
    "active_key=\"2\"\n"
    "key1=\"0123456789ABCDEF1032547698\"\n"
    "key2=\"0123456789ABCDEF1032547698\"\n"
    "key3=\"0123456789ABCDEF1032547698\"\n"
    "key4=\"0123456789ABCDEF1032547698\"\n"
    "passphrase=\"wep &amp; phrase\"/>\n"
    "</NETWORK_SECURITY>\n"
    "<TRAFFIC_ENCRYPTION\n"
    "type=\"RC4\"\n"
    "key=\"tr&gt;ffic&#13;\"\n"
    "/>\n"
    "<WEBSERVER\n"
    "enabled=\"YES\"\n"
    "change_log_settings=\"NO\"\n"
    "user_data_download=\"YES\"\n"
    "debug_commands=\"NO\"\n"
    "/>\n"
    "<REGION_SETTINGS\n"
    "regulatory_domain=\"EUROPE_ETSI\"\n"
    "/>\n"
    "</ZELMAR>\n";

// The NETWORK_SECURITY element of a converted document.
std::string security_section(const std::string &doc) {
    // Returns the element including its closing line, or "" when the element is absent; it assumes
    // the closing tag follows the opening one.
    const size_t begin = doc.find("<NETWORK_SECURITY");
    if (begin == std::string::npos) return "";
    const std::string close = "</NETWORK_SECURITY>\n";
    return doc.substr(begin, doc.find(close) + close.size() - begin);
}

TEST(AreaToXml, FullStormwingArea) {
    // A full conversion of the whole area must reproduce kStormwingDocument byte for byte.
    const Result r = to_xml(stormwing_area().data(), "stormwing", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_EQ(r.text, kStormwingDocument);
}

TEST(AreaToXml, FullWirelinkAreaLeavesOutWlanRoamingAndRegion) {
    // A wirelink area with no WLAN items. Ssid, mode, channel, roaming, security and region are
    // all absent, and with address type 1 (DHCP) no addresses are printed even though item 63
    // exists.
    AreaBuilder a;
    a.header()
        .item(2, Payload().u32(2).u32(0x00040004))
        .item(67, Payload().text("Hall 2", 32))
        .item(91, Payload().u16(19228))
        .item(66, Payload().text("Gate", 32))
        .item(62, Payload().u16(1))
        .item(63, Payload().fill(0, 12))
        .item(92, Payload().u16(0))
        .item(82, Payload().u8(1))
        .item(218, Payload().fill(0, 32))
        .item(200, Payload().fill(0, 32))
        .item(98, Payload().u8(0).u8(0).fill(0, 32))
        .item(52, Payload().u16(5).u32(7));
    // Items 82 = 1, 92 = 0 and traffic type 0 print as PUBLIC, all NO and NONE; zero-filled text
    // fields give empty attributes.
    const std::string expected = std::string(kHead) +
        "<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>\n"
        "<DEVICE_ACCESS\nlevel=\"PUBLIC\"\npassword=\"\"\n/>\n"
        "<CONFIG_PROTECTION\nprotected=\"NO\"\npassword=\"\"\n/>\n"
        "<NETWORK\ndevice_name=\"Gate\"\naddress_type=\"DHCP\"\nport=\"19228\"\n/>\n"
        "<PROFILE_INFO\nname=\"Hall 2\"\n/>\n"
        "<TRAFFIC_ENCRYPTION\ntype=\"NONE\"\nkey=\"\"\n/>\n"
        "<WEBSERVER\nenabled=\"NO\"\nchange_log_settings=\"NO\"\nuser_data_download=\"NO\"\ndebug_commands=\"NO\"\n/>\n"
        "</ZELMAR>\n";
    Result r = to_xml(a.data(), "wirelink", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_EQ(r.text, expected);

    // A wired device with a region item still shows it.
    a.item(18, Payload().u8(3));
    // Region value 3 prints as WORLD, and the section is the last one before the closing tag.
    r = to_xml(a.data(), "wirelink", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_NE(r.text.find("<REGION_SETTINGS\nregulatory_domain=\"WORLD\"\n/>\n</ZELMAR>\n"), std::string::npos);
}

TEST(AreaToXml, EmptyAreaFailsInFullAndGivesMinimalSummary) {
    // An all-zero area has no header and no items, so nothing required is present.
    const uint8_t zeros[4096] = {};
    // In full mode the first required section, DEVICE_ACCESS, fails with ELEMENT_MISSING.
    Result r = to_xml(zeros, "stormwing", false);
    EXPECT_EQ(r.status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(r.error,
              "Error in XML element 'DEVICE_ACCESS':\n  Required settings are missing from the binary configuration.\n");
    // The head was appended before the failure.
    EXPECT_EQ(r.text, std::string(kHead) + "<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>\n");

    // Summary mode succeeds with an empty NETWORK element and the default profile name.
    r = to_xml(zeros, "stormwing", true);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_EQ(r.text, std::string(kHead) +
                          "<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>\n"
                          "<NETWORK\n/>\n"
                          "<PROFILE_INFO\nname=\"Unnamed Profile\"\n/>\n"
                          "</ZELMAR>\n");
}

TEST(AreaToXml, SummaryOfSummaryItems) {
    // The summary output holds only DEVICE_ACCESS, NETWORK with ssid and device name, and
    // PROFILE_INFO; level 2 prints PROTECTED.
    AreaBuilder a;
    a.header()
        .item(67, Payload().text("Office", 32))
        .item(12, Payload().text("corp", 32))
        .item(66, Payload().text("Desk", 32))
        .item(82, Payload().u8(2))
        .item(218, Payload().text("pw", 32));
    const Result r = to_xml(a.data(), "stormwing", true);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_EQ(r.text, std::string(kHead) +
                          "<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>\n"
                          "<DEVICE_ACCESS\nlevel=\"PROTECTED\"\npassword=\"pw\"\n/>\n"
                          "<NETWORK\nssid=\"corp\"\ndevice_name=\"Desk\"\n/>\n"
                          "<PROFILE_INFO\nname=\"Office\"\n/>\n"
                          "</ZELMAR>\n");
}

// Expected message when a required section has none of its items.
std::string missing_element(const char *element) {
    return std::string("Error in XML element '") + element +
           "':\n  Required settings are missing from the binary configuration.\n";
}

// Expected message when a section is printed but one of its required items is absent.
std::string missing_attribute(const char *element, const char *attribute) {
    return std::string("Error in XML element '") + element + "':\n  Could not find attribute '" + attribute +
           "' in binary configuration.\n";
}

TEST(AreaToXml, MissingItemsInFullConversion) {
    struct Case {
        std::set<int> omit;
        const char *family;
        int32_t status;
        std::string error;
    };
    // Each case drops tags from the full area and names the status and message of the full
    // conversion; the first failing section decides the message.
    const Case cases[] = {
        {{82}, "stormwing", zelXmlERR_ELEMENT_MISSING, missing_element("DEVICE_ACCESS")},
        {{218}, "stormwing", zelXmlERR_ELEMENT_MISSING, missing_element("DEVICE_ACCESS")},
        {{200}, "stormwing", zelXmlERR_ELEMENT_MISSING, missing_element("CONFIG_PROTECTION")},
        {{92}, "stormwing", zelXmlERR_ELEMENT_MISSING, missing_element("WEBSERVER")},
        {{18}, "stormwing", zelXmlERR_ELEMENT_MISSING, missing_element("REGION_SETTINGS")},
        {{12}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "ssid")},
        {{13}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "operation_mode")},
        {{14}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "channel")},
        {{66}, "wirelink", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "device_name")},
        {{62}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "address_type")},
        {{63}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "device_ip_addr")},
        {{91}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("NETWORK", "port")},
        {{45}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("WEP64_WEP128", "authentication_type")},
        {{43}, "stormwing", zelXmlERR_ATTRIBUTE_MISSING, missing_attribute("WEP64_WEP128", "active_key")},
        // Optional items and the WLAN items of a wired device.
        {{12, 13, 14, 18}, "wirelink", zelXmlOK, ""},
        {{65, 64, 68, 52, 98, 67, 44}, "stormwing", zelXmlOK, ""},
    };
    for (const Case &c : cases) {
        // The set is ordered, so the trace shows the smallest omitted tag.
        SCOPED_TRACE(*c.omit.begin());
        const AreaBuilder a = stormwing_area(c.omit);
        const Result full = to_xml(a.data(), c.family, false);
        EXPECT_EQ(full.status, c.status);
        EXPECT_EQ(full.error, c.error);
        // A summary needs nothing but the security items of the printed mode.
        const bool securityNeeded = c.omit.count(45) != 0 || c.omit.count(43) != 0;
        EXPECT_EQ(to_xml(a.data(), c.family, true).status, securityNeeded ? c.status : zelXmlOK);
    }
}

TEST(AreaToXml, OptionalSectionsAreLeftOut) {
    // Dropping host name, MTU, latency, roaming, traffic key, profile name and security mode still
    // gives zelXmlOK; those parts are left out and the profile name falls back to its default.
    const Result r = to_xml(stormwing_area({65, 64, 68, 52, 98, 67, 44}).data(), "stormwing", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    for (const char *absent : {"host_name=", "mtu=", "tx_latency=", "<ROAMING_SETTINGS", "<TRAFFIC_ENCRYPTION",
                               "<NETWORK_SECURITY"})
        EXPECT_EQ(r.text.find(absent), std::string::npos) << absent;
    EXPECT_NE(r.text.find("<PROFILE_INFO\nname=\"Unnamed Profile\"\n/>\n"), std::string::npos);
}

TEST(AreaToXml, CodesWithoutKeyword) {
    struct Case {
        uint8_t tag;
        Payload payload;
        std::string element, attribute;
        int value;
    };
    // Each code has no keyword. The message quotes the raw number, so the 16-bit address type
    // 0x0102 is reported as 258.
    const Case cases[] = {
        {82, Payload().u8(0), "DEVICE_ACCESS", "level", 0},
        {82, Payload().u8(4), "DEVICE_ACCESS", "level", 4},
        {18, Payload().u8(5), "REGION_SETTINGS", "regulatory_domain", 5},
        {13, Payload().u8(3), "NETWORK", "operation_mode", 3},
        {62, Payload().u16(0x0102), "NETWORK", "address_type", 258},
        {44, Payload().u8(3).u8(2).u8(4), "NETWORK_SECURITY", "encryption_mode", 3},
        {45, Payload().u8(5), "WEP64_WEP128", "authentication_type", 5},
        {44, Payload().u8(4).u8(1).u8(4), "WPA_WPA2", "group_encryption", 1},
        {44, Payload().u8(5).u8(2).u8(3), "WPA_WPA2", "pairwise_encryption", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attribute);
        AreaBuilder a = stormwing_area({c.tag});
        // Writes the case's item where the end item began, so its tag appears once and holds the
        // bad code.
        a.at(a.position() - 2).item(c.tag, c.payload);  // over the end item
        const std::string error = "Error in XML element '" + c.element + "':\n  Illegal attribute value '" +
                                  std::to_string(c.value) + "' for attribute '" + c.attribute + "'.\n";
        // Both modes must raise the same error, so summary mode also decodes these codes.
        for (bool summary : {false, true}) {
            const Result r = to_xml(a.data(), "stormwing", summary);
            EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_VALUE);
            EXPECT_EQ(r.error, error);
        }
    }
}

TEST(AreaToXml, FlagAndNumberForms) {
    // These four items are removed and written again at the end with extreme values.
    AreaBuilder a = stormwing_area({92, 14, 98, 52});
    a.at(a.position() - 2)
        .item(92, Payload().u16(0xFF33))
        .item(14, Payload().u8(0x0B))
        .item(98, Payload().u8(7).u8(0).text("k", 32))
        .item(52, Payload().u16(65535).u32(0x7FFFFFFF));
    Result r = to_xml(a.data(), "stormwing", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_NE(r.text.find("<WEBSERVER\nenabled=\"YES\"\nchange_log_settings=\"YES\"\nuser_data_download=\"YES\"\n"
                          "debug_commands=\"YES\"\n/>\n"),
              std::string::npos);
    EXPECT_NE(r.text.find("channel=\"11\"\nsearch_all_channels=\"NO\"\n"), std::string::npos);
    EXPECT_NE(r.text.find("<TRAFFIC_ENCRYPTION\ntype=\"UNKNOWN\"\nkey=\"k\"\n/>\n"), std::string::npos);
    // Threshold 65535 prints unsigned, and channel 0x7FFFFFFF prints as 2147483647.
    EXPECT_NE(r.text.find(" threshold=\"65535\"\n channels=\"2147483647\"/>\n"), std::string::npos);

    a = stormwing_area({92});
    a.at(a.position() - 2).item(92, Payload().u16(0x000C));
    r = to_xml(a.data(), "stormwing", false);
    EXPECT_NE(r.text.find("<WEBSERVER\nenabled=\"NO\"\nchange_log_settings=\"NO\"\nuser_data_download=\"NO\"\n"
                          "debug_commands=\"NO\"\n/>\n"),
              std::string::npos);
}

TEST(AreaToXml, FullWidthTextFields) {
    // Of the 32-byte fields, profile name and ssid print all 32 characters and the others only 31;
    // the 64-byte passphrase field prints all 64.
    const std::string s32(32, 'A');
    const std::string s31(31, 'A');
    struct Case {
        uint8_t tag;
        Payload payload;
        std::string expected;
    };
    const Case cases[] = {
        {67, Payload().text(s32, 32), "name=\"" + s32 + "\"\n"},
        {12, Payload().text(s32, 32), "ssid=\"" + s32 + "\"\n"},
        {218, Payload().text(s32, 32), "password=\"" + s31 + "\"\n/>\n<CONFIG"},
        {200, Payload().text(s32, 32), "protected=\"YES\"\npassword=\"" + s31 + "\"\n"},
        {65, Payload().text(s32, 32), "host_name=\"" + s31 + "\"\n"},
        {66, Payload().text(s32, 32), "device_name=\"" + s31 + "\"\n"},
        {98, Payload().u8(0).u8(0).text(s32, 32), "key=\"" + s31 + "\"\n"},
        {215, Payload().u8(64).u8(0).text(std::string(64, 'A'), 64), "passphrase=\"" + std::string(64, 'A') + "\"/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.tag));
        AreaBuilder a = stormwing_area({c.tag});
        a.at(a.position() - 2).item(c.tag, c.payload);
        const Result r = to_xml(a.data(), "stormwing", false);
        ASSERT_EQ(r.status, zelXmlOK) << r.error;
        EXPECT_NE(r.text.find(c.expected), std::string::npos) << r.text;
    }
}

TEST(AreaToXml, SecurityVariants) {
    // Hex of key items 205 (bytes A0 to BF) and 206 (C0 to DF) as built by key_item.
    const std::string wpaKey = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
    const std::string wpa2Key = "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF";
    struct Case {
        uint8_t mode;
        std::set<int> omit;
        std::string expected;
    };
    // Mode 0 prints an empty element, WEP prints only the key items that are present, and the WPA
    // modes print the passphrase when its item exists and otherwise the key in hex.
    const Case cases[] = {
        {0, {}, "<NETWORK_SECURITY\nencryption_mode=\"OPEN\">\n</NETWORK_SECURITY>\n"},
        // A WEP key without passphrase item, and key items left out one by one.
        {1, {215, 202, 204},
         "<NETWORK_SECURITY\nencryption_mode=\"WEP64\">\n<WEP64_WEP128\nauthentication_type=\"SHARED_KEY\"\n"
         "active_key=\"2\"\nkey1=\"0123456789ABCDEF1032547698\"\nkey3=\"0123456789ABCDEF1032547698\"\n"
         "/>\n</NETWORK_SECURITY>\n"},
        // The mode's passphrase stands for its derived key.
        {4, {}, "<NETWORK_SECURITY\nencryption_mode=\"WPA\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
                "pairwise_encryption=\"AES\"\npassphrase=\"wpa phrase\"/>\n</NETWORK_SECURITY>\n"},
        {5, {}, "<NETWORK_SECURITY\nencryption_mode=\"WPA2\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
                "pairwise_encryption=\"AES\"\npassphrase=\"wpa2 &lt;phrase&gt;\"/>\n</NETWORK_SECURITY>\n"},
        {4, {216}, "<NETWORK_SECURITY\nencryption_mode=\"WPA\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
                   "pairwise_encryption=\"AES\"\nkey=\"" + wpaKey + "\"\n/>\n</NETWORK_SECURITY>\n"},
        {5, {217}, "<NETWORK_SECURITY\nencryption_mode=\"WPA2\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
                   "pairwise_encryption=\"AES\"\nkey=\"" + wpa2Key + "\"\n/>\n</NETWORK_SECURITY>\n"},
        // Without the key item nothing is said about the secret.
        {5, {206}, "<NETWORK_SECURITY\nencryption_mode=\"WPA2\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
                   "pairwise_encryption=\"AES\"\n/>\n</NETWORK_SECURITY>\n"},
        // The WEP items of a WPA area are not required.
        {4, {43, 45, 201, 216},
         "<NETWORK_SECURITY\nencryption_mode=\"WPA\">\n<WPA_WPA2\ngroup_encryption=\"TKIP\"\n"
         "pairwise_encryption=\"AES\"\nkey=\"" + wpaKey + "\"\n/>\n</NETWORK_SECURITY>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // security_section isolates the element, so each case compares only that element.
        const Result r = to_xml(stormwing_area(c.omit, c.mode).data(), "stormwing", false);
        ASSERT_EQ(r.status, zelXmlOK) << r.error;
        EXPECT_EQ(security_section(r.text), c.expected);
    }
}

TEST(AreaToXml, ActiveKeyAndOverlongKeyLength) {
    // A WEP64 area with the active key and all key items removed, so the items written next are
    // the only ones.
    AreaBuilder a = stormwing_area({43, 201, 202, 203, 204, 215}, 1);
    // Active key 255 and a key item declaring 200 bytes, far more than its 32-byte field.
    a.at(a.position() - 2).item(43, Payload().u8(255)).item(201, key_item(0, 200, 0));
    // The active key prints as the stored value plus one (1 gives "2", 255 gives "256"), so the
    // printed number is not wrapped to a byte.
    const Result r = to_xml(a.data(), "stormwing", false);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    // A length byte beyond the field prints the 32 bytes the field has.
    EXPECT_NE(r.text.find("active_key=\"256\"\nkey1=\"0123456789ABCDEF10325476980D0E0F101112131415161718191A1B1C1D1E"
                          "1F\"\n/>\n"),
              std::string::npos)
        << r.text;
}

TEST(AreaToXml, BufferExactlyTooSmall) {
    // A capacity equal to the document length leaves no room for the terminating NUL, so the last
    // section does not fit.
    const AreaBuilder a = stormwing_area();
    const uint32_t length = uint32_t(kStormwingDocument.size());
    Result r = to_xml(a.data(), "stormwing", false, length);
    EXPECT_EQ(r.status, zelXmlERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.error, "Error: The XML buffer is to small to hold the coverted settings.\n"
                       "       XML buffer size is " + std::to_string(length) + " bytes and at least " +
                           std::to_string(length) + " bytes is needed.\n");
    // Everything before the failing section stays, terminated.
    EXPECT_EQ(r.text, kStormwingDocument.substr(0, length - std::strlen("</ZELMAR>\n")));

    // One more byte is enough for the whole document.
    r = to_xml(a.data(), "stormwing", false, length + 1);
    EXPECT_EQ(r.status, zelXmlOK);
    EXPECT_EQ(r.text, kStormwingDocument);

    // Failing in the first section reports that section's length.
    r = to_xml(a.data(), "stormwing", false, 10);
    EXPECT_EQ(r.status, zelXmlERR_BUFFER_TOO_SMALL);
    // The first section covers kHead and the PRODUCTFAMILY line; its length is reported as needed,
    // and nothing is kept in the buffer.
    const size_t head = std::strlen(kHead) + std::strlen("<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>\n");
    EXPECT_NE(r.error.find("size is 10 bytes and at least " + std::to_string(head) + " bytes is needed.\n"),
              std::string::npos)
        << r.error;
    EXPECT_EQ(r.text, "");
}

TEST(AreaToXml, InvalidArguments) {
    // Each case breaks one argument. Every case must return zelXmlERR_GENERAL and leave a message
    // that names the call's arguments.
    const AreaBuilder a = stormwing_area();
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    ZelXmlText xml{};
    std::strcpy(xml.deviceProductFamily, "stormwing");
    struct Case {
        const uint8_t *area;
        uint32_t areaSize;
        char *text;
        uint32_t length;
    };
    // Null text, zero length, null area, and an area size of 4095 instead of 4096.
    const Case cases[] = {
        {a.data(), 4096, nullptr, 64},
        {a.data(), 4096, buffer, 0},
        {nullptr, 4096, buffer, 64},
        {a.data(), 4095, buffer, 64},
    };
    for (const Case &c : cases) {
        xml.text = c.text;
        xml.length = c.length;
        EXPECT_EQ(zelBufferToXML(c.area, c.areaSize, &xml, 0), zelXmlERR_GENERAL);
        const std::string error = last_error();
        // The message starts with the call's name and the area pointer in hex; size and length
        // appear as decimals.
        EXPECT_EQ(error.rfind("Error: zelBufferToXML(0x", 0), 0u) << error;
        EXPECT_NE(error.find(", " + std::to_string(c.areaSize) + ", 0x"), std::string::npos) << error;
        EXPECT_NE(error.find(", " + std::to_string(c.length) + ") called with invalid arguments.\n"),
                  std::string::npos)
            << error;
    }
    // A null ZelXmlText is rejected too, and none of these calls may touch the buffer.
    EXPECT_EQ(zelBufferToXML(a.data(), 4096, nullptr, 0), zelXmlERR_GENERAL);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(64, 'x'));
}

TEST(AreaToXml, StatusIsResetOnSuccess) {
    // The second call must clear the ELEMENT_MISSING status left behind by the first.
    const uint8_t zeros[4096] = {};
    EXPECT_EQ(to_xml(zeros, "stormwing", false).status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(to_xml(zeros, "stormwing", true).status, zelXmlOK);  // to_xml checks the stored status
}

// ---- Walking the area ---------------------------------------------------------------

TEST(AreaWalk, HeaderMagic) {
    // The unmodified area, with its header at offset 0, converts.
    AreaBuilder good = stormwing_area();
    EXPECT_EQ(to_xml(good.data(), "stormwing", false).status, zelXmlOK);

    // The magic is checked wherever a header item stands, before anything is written.
    for (size_t offset : {size_t(0), good.position() - 2}) {
        AreaBuilder bad = stormwing_area();
        // Writes a header with a magic the converter rejects, first over the real header and then
        // over the end item; both must fail with no text written.
        bad.at(offset).header(0xCAFEC0DF);
        const Result r = to_xml(bad.data(), "stormwing", false);
        EXPECT_EQ(r.status, zelXmlERR_GENERAL);
        EXPECT_EQ(r.text, "");
        EXPECT_FALSE(r.error.empty());
    }

    // A header too short to hold its magic cannot vouch for the area.
    AreaBuilder shortHeader;
    // Tag 1 with length byte 4 leaves room for only two payload bytes; the conversion fails even
    // though item 67 follows.
    shortHeader.item_with_length(4, 1, Payload().u16(0xC0DE)).item(67, Payload().text("x", 32));
    EXPECT_EQ(to_xml(shortHeader.data(), "stormwing", true).status, zelXmlERR_GENERAL);

    // No header at all is fine.
    AreaBuilder none;
    // An area that starts straight with item 67 converts, and its name is printed.
    none.item(67, Payload().text("no header", 32));
    const Result r = to_xml(none.data(), "stormwing", true);
    EXPECT_EQ(r.status, zelXmlOK);
    EXPECT_NE(r.text.find("name=\"no header\""), std::string::npos);
}

TEST(AreaWalk, LastItemWinsAndUnknownTagsAreSkipped) {
    // Item 82 appears twice and the later value 3 prints as PRIVATE; tags 42, 230 and 255 are
    // stepped over.
    AreaBuilder a;
    a.header()
        .item(82, Payload().u8(1))
        .item(2, Payload().u32(0).u32(1))
        .item(42, Payload().u8(9))
        .item(230, Payload().fill(0xFF, 40))
        .item(255, Payload())
        .item(82, Payload().u8(3))
        .item(218, Payload().text("pw", 32));
    const Result r = to_xml(a.data(), "stormwing", true);
    ASSERT_EQ(r.status, zelXmlOK) << r.error;
    EXPECT_NE(r.text.find("<DEVICE_ACCESS\nlevel=\"PRIVATE\"\npassword=\"pw\"\n/>\n"), std::string::npos);
}

TEST(AreaWalk, DamagedItems) {
    const char *unnamed = "name=\"Unnamed Profile\"";
    struct Case {
        const char *what;
        AreaBuilder area;
        const char *expected;  // in the summary
    };
    // Each case is converted in summary mode and checked for one substring; unnamed means item 67
    // was not taken.
    std::vector<Case> cases;
    {
        // Shorter than its layout: skipped, and the walk goes on after it.
        AreaBuilder a;
        // Length byte 10 gives item 67 eight payload bytes, less than its 32-byte field, so the
        // name is not taken; the next item starts 10 bytes later.
        a.item_with_length(10, 67, Payload().text("short", 8)).item(65, Payload().text("next", 32));
        cases.push_back({"short item", a, unnamed});
        cases.push_back({"item after a short one", a, "host_name=\"next\""});
    }
    {
        // Longer than its layout: read by its layout.
        AreaBuilder a;
        // Length byte 40 carries 38 payload bytes; the name is read from its 32-byte field, and
        // the walk jumps 40 bytes to item 65.
        a.item_with_length(40, 67, Payload().text("long", 38)).item(65, Payload().text("next", 32));
        cases.push_back({"long item", a, "name=\"long\""});
        cases.push_back({"item after a long one", a, "host_name=\"next\""});
    }
    {
        // Running past the end of the area.
        AreaBuilder a;
        // Item 67 starts at 4076 and would need 34 bytes, running to 4110, so it is dropped.
        a.item(218, Payload().fill(0, 32)).skip_to(4096 - 20).item(67, Payload().text("tail", 32));
        cases.push_back({"item past the end", a, unnamed});
    }
    {
        // Ending exactly at the end of the area.
        AreaBuilder a;
        // Starting at 4062, the 34-byte item ends exactly at 4096 and is accepted.
        a.skip_to(4096 - 34).item(67, Payload().text("tail", 32));
        cases.push_back({"item at the very end", a, "name=\"tail\""});
    }
    {
        // A zero length byte ends the walk.
        AreaBuilder a;
        // The zero length byte on item 92 stops the walk, so item 67 after it is never seen, while
        // host name 65 before it is kept.
        a.item(65, Payload().text("first", 32)).item_with_length(0, 92, Payload().u16(1)).item(67,
                                                                                              Payload().text("x", 32));
        cases.push_back({"zero length", a, unnamed});
        cases.push_back({"item before a zero length", a, "host_name=\"first\""});
    }
    {
        // The end item stops the walk whatever its length byte says.
        AreaBuilder a;
        // Tag 0 with length byte 34 still ends the walk, so item 67 behind it is ignored.
        a.item_with_length(34, 0, Payload().fill(0, 32)).item(67, Payload().text("after end", 32));
        cases.push_back({"end item", a, unnamed});
    }
    {
        // One byte left: no item can start there.
        AreaBuilder a;
        a.item(67, Payload().text("first", 32)).skip_to(4095);
        // A nonzero final byte checks that the walk stops there rather than reading past byte
        // 4096.
        a[4095] = 34;
        cases.push_back({"lone last byte", a, "name=\"first\""});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = to_xml(c.area.data(), "stormwing", true);
        ASSERT_EQ(r.status, zelXmlOK) << r.error;
        EXPECT_NE(r.text.find(c.expected), std::string::npos) << r.text;
    }
}

TEST(AreaWalk, ShortRequiredItemCountsAsMissing) {
    AreaBuilder a = stormwing_area({82});
    // Item 82 with length byte 2 and no payload replaces the end item. Being shorter than its
    // layout, it is not taken, and the full conversion reports the element as missing.
    a.at(a.position() - 2).item_with_length(2, 82);
    const Result r = to_xml(a.data(), "stormwing", false);
    EXPECT_EQ(r.status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(r.error, missing_element("DEVICE_ACCESS"));
}

// ---- Side effects -------------------------------------------------------------------

TEST(AreaToXml, ConcurrentConversionsAgree) {
    // Four threads each convert the same area 200 times into their own buffer; a nonzero status or
    // text that differs from kStormwingDocument counts as a mismatch.
    const AreaBuilder a = stormwing_area();
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<char> buffer(8192);
            for (int i = 0; i < 200; ++i) {
                ZelXmlText xml{};
                xml.text = buffer.data();
                xml.length = uint32_t(buffer.size());
                std::strcpy(xml.deviceProductFamily, "stormwing");
                // Comparing with buffer.data() reads up to the first NUL, so only the text before
                // the terminator is checked.
                if (zelBufferToXML(a.data(), 4096, &xml, 0) != 0 || kStormwingDocument != buffer.data())
                    ++mismatches[t];
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(AreaToXml, PrintsNothingToTheConsole) {
    // Captures both streams across a successful conversion, a failing one and one with a 100-byte
    // buffer; none of them may print anything.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint8_t zeros[4096] = {};
    to_xml(stormwing_area().data(), "stormwing", false);
    to_xml(zeros, "stormwing", false);
    to_xml(stormwing_area().data(), "stormwing", false, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
