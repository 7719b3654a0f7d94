// The NETWORK element: direct calls of getXMLNetworkGeneralsettings and
// whole conversions.
#include <cstring>

#include <gtest/gtest.h>

#include "converter_read/docs.h"
#include "converter_read/support.h"

namespace zmr::readtest {
namespace {

using namespace zmr::converter;

// A document with NETWORK on line 4 carrying the given attributes.
std::string network_doc(const std::string &family, const std::string &attributes) {
    return "<ZELMAR>\n<VERSION>4.4</VERSION>\n<PRODUCTFAMILY>" + family + "</PRODUCTFAMILY>\n<NETWORK " + attributes +
           "/>\n</ZELMAR>\n";
}

// These are the attributes the stormwing tests start from; MissingElementAndAttributes removes
// each in turn, and the other tests edit or extend this string.
const std::string kStormwingAttributes =
    R"(ssid="net" operation_mode="ANY" search_all_channels="NO" device_name="unit" address_type="DHCP" port="80")";

// The constructor makes one direct call of getXMLNetworkGeneralsettings and keeps its status,
// error text, returned length, output area and the SSID record left in the context.
struct Network {
    int32_t status = 0;
    std::string text;
    int32_t length = -1;
    // The area is filled with 0xEE first so any byte the call did not write stays visible, as the
    // check of out[96] after a 96-byte result shows.
    uint8_t out[256];
    SsidRecord ssid;
    Network(const std::string &doc, int32_t domain) {
        std::memset(out, 0xEE, sizeof out);
        // The 0xEE fill means the 64-byte comparison in StormwingItemsInOrder passes only if the
        // call wrote every compared byte, zeros included.
        std::memset(&ssid, 0xEE, sizeof ssid);
        ssid.set = false;
        Parsed parsed(doc);
        ConversionContext ctx = context_of(parsed);
        // Domains 0 to 4 are the five names listed in ChannelsTheRegionForbids, and 5 gives the
        // internal error tested last.
        ctx.regulatoryDomain = domain;
        ctx.ssid = ssid;
        // If the call raises, the assignment is skipped and length stays -1, so bytes() yields
        // nothing and only status and text carry the outcome.
        const Raised r = raised_by([&] { length = getXMLNetworkGeneralsettings(&ctx, out); });
        // The record is copied back because the call fills the copy held in the context.
        ssid = ctx.ssid;
        status = r.status;
        text = r.text;
    }
    // A length of -1 or 0 yields an empty vector rather than a negative range.
    std::vector<uint8_t> bytes() const { return {out, out + (length > 0 ? length : 0)}; }
};

std::string value_error(const std::string &value, const char *attribute) {
    return "Error in XML element 'NETWORK' on line 4:\n  Illegal attribute value '" + value + "' for attribute '" +
           attribute + "'.\n";
}

TEST(Network, StormwingItemsInOrder) {
    const Network n(network_doc("stormwing", kStormwingAttributes), 3);
    ASSERT_EQ(n.status, 0) << n.text;
    Bytes e;
    // The SSID item is 34 bytes: the length byte 0x22, the tag, and a 32-byte text field padded
    // with zeros.
    e.raw({0x22, 0x0C}).text("net", 32);
    e.raw({0x03, 0x0D, 0x02});
    e.raw({0x04, 0x5B}).u16(80);
    // This channel item sits at offset 34 + 3 + 4 = 41, and its value 6 is what ChannelByte
    // expects when no channel attribute is given.
    e.raw({0x03, 0x0E, 0x06});
    e.raw({0x22, 0x42}).text("unit", 32);
    e.raw({0x04, 0x3E}).u16(1);
    // The 14-byte address item holds a header and 12 zero bytes, since DHCP leaves it unset, as
    // DhcpIgnoresAddresses also checks.
    e.raw({0x0E, 0x3F}).zeros(12);
    // The items add up as 34 + 3 + 4 + 3 + 34 + 4 + 14 = 96.
    EXPECT_EQ(n.length, 96);
    EXPECT_EQ(dump(n.bytes()), dump(e.get()));
    EXPECT_EQ(n.out[96], 0xEE) << "nothing past the items";
    // The SSID record: the 32 field bytes and 32 more zeros.
    EXPECT_TRUE(n.ssid.set);
    // The remaining 61 bytes are zero-initialised.
    uint8_t record[64] = {'n', 'e', 't'};
    EXPECT_EQ(std::memcmp(n.ssid.text, record, sizeof record), 0);
}

TEST(Network, OptionalItemsInOrder) {
    const Network n(network_doc("stormwing", kStormwingAttributes +
                                                 R"( host_name="H" tx_latency="7" mtu="576" channel="1")"),
                    3);
    ASSERT_EQ(n.status, 0) << n.text;
    // Tags 64, 68 and 65 come from the added attributes; the rest follow the base order 0x0C,
    // 0x0D, 0x5B, 0x0E, 0x42, 0x3E, 0x3F.
    const uint8_t tags[] = {12, 13, 64, 68, 91, 14, 66, 65, 62, 63};
    size_t at = 0;
    for (uint8_t tag : tags) {
        ASSERT_LT(at, size_t(n.length));
        EXPECT_EQ(n.out[at + 1], tag) << "at " << at;
        // Each item's first byte is its total length, so adding it steps to the next item.
        at += n.out[at];
    }
    // Ending exactly on the returned length shows there is no gap or extra item.
    EXPECT_EQ(at, size_t(n.length));
    // The three added items take 4, 6 and 34 bytes, the 34 being the host name item that HostNames
    // checks.
    EXPECT_EQ(n.length, 96 + 4 + 6 + 34);
}

// The family text "  WireLink" is read as wirelink, so the invalid ssid, mode, channel and search
// values are never looked at.
TEST(Network, WirelinkReadsNoWlanAttributes) {
    const Network n(network_doc("  WireLink", R"(ssid="" operation_mode="x" channel="99" search_all_channels="x"
device_name="wired" address_type="DHCP" port="1")"),
                    99);
    ASSERT_EQ(n.status, 0) << n.text;
    // The 56 bytes are the port, device name, address type and address items, 4 + 34 + 4 + 14,
    // starting with port tag 91.
    EXPECT_EQ(n.length, 56);
    EXPECT_EQ(n.out[1], 91);
    EXPECT_FALSE(n.ssid.set);
}

TEST(Network, MissingElementAndAttributes) {
    Parsed doc("<ZELMAR>\n<VERSION>4.4</VERSION>\n<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>\n</ZELMAR>");
    uint8_t out[128];
    ConversionContext ctx = context_of(doc);
    const Raised r = raised_by([&] { getXMLNetworkGeneralsettings(&ctx, out); });
    EXPECT_EQ(r.status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(r.text, "Error in XML element 'ZELMAR' on line 1:\n  Expected to find element 'NETWORK' below element 'ZELMAR'.\n");

    for (const char *attribute : {"ssid", "operation_mode", "search_all_channels", "device_name", "address_type", "port"}) {
        std::string attributes = kStormwingAttributes;
        const size_t at = attributes.find(std::string(attribute) + "=");
        // The erase runs from the name through the closing quote: the inner find gives the opening
        // quote, the outer the closing one, and + 1 includes it.
        attributes.erase(at, attributes.find('"', attributes.find('"', at) + 1) + 1 - at);
        const Network n(network_doc("stormwing", attributes), 3);
        EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_MISSING) << attribute;
        EXPECT_EQ(n.text, std::string("Error in XML element 'NETWORK' on line 4:\n  Expected to find attribute '") +
                              attribute + "' in element 'NETWORK'.\n");
    }
}

TEST(Network, ChannelByte) {
    Network n(network_doc("stormwing", kStormwingAttributes), 3);
    // Offset 41 starts the channel item, so offset 43 is its value byte.
    EXPECT_EQ(n.out[43], 0x06) << "channel 6 when absent";
    n = Network(network_doc("stormwing", with(kStormwingAttributes, "search_all_channels=\"NO\"",
                                              "search_all_channels=\"YES\" channel=\"6\"")),
                3);
    ASSERT_EQ(n.status, 0) << n.text;
    EXPECT_EQ(n.out[41], 3);
    EXPECT_EQ(n.out[42], 14);
    // With search_all_channels YES the value differs from the plain 0x06 by the high bit.
    EXPECT_EQ(n.out[43], 0x86);
    // A leading zero, a leading space, 0, 15 and a fraction are all refused.
    for (const char *bad : {"06", " 6", "0", "15", "6.0"}) {
        n = Network(network_doc("stormwing", kStormwingAttributes + " channel=\"" + bad + "\""), 3);
        EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(n.text, value_error(bad, "channel"));
    }
}

TEST(Network, ChannelsTheRegionForbids) {
    const char *domains[] = {"JAPAN_TELEC", "EUROPE_ETSI", "NORTH_AMERICA_FCC", "WORLD", "CHINA_MII"};
    for (int32_t domain = 0; domain < 5; ++domain) {
        for (int channel = 1; channel <= 14; ++channel) {
            const Network n(network_doc("stormwing", kStormwingAttributes + " channel=\"" + std::to_string(channel) + "\""),
                            domain);
            // Channels 1 to 11 pass in every domain, 12 and 13 only in domains 0 and 1, and 14 in
            // none; domain 2 with channel 12, for example, must fail naming NORTH_AMERICA_FCC.
            const bool allowed = channel <= 11 || (channel <= 13 && domain <= 1);
            if (allowed) {
                EXPECT_EQ(n.status, 0) << domains[domain] << " " << channel;
            } else {
                EXPECT_EQ(n.status, zelXmlERR_GENERAL) << domains[domain] << " " << channel;
                EXPECT_EQ(n.text, std::string("Error: The regulatory domain '") + domains[domain] +
                                      "' does not allow channel " + std::to_string(channel) + " to be used.\n\n");
            }
        }
    }
}

TEST(Network, ChannelThroughTheWholeConversionUsesTheRegion) {
    const std::string doc = with(kStormwingMinimal, "search_all_channels=\"NO\"", "search_all_channels=\"NO\" channel=\"13\"");
    Conversion c = to_area(doc);
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error: The regulatory domain 'WORLD' does not allow channel 13 to be used.\n\n");
    c = to_area(with(doc, "\"WORLD\"", "\"EUROPE_ETSI\""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
}

TEST(Network, HostNames) {
    // Host names are stored lowered; letters, digits and hyphens pass, as do an empty name and a
    // trailing hyphen.
    const struct {
        const char *given;
        const char *stored;
    } ok[] = {{"Unit-7B", "unit-7b"}, {"", ""}, {"a-", "a-"}, {"0123", "0123"}, {"Zz9", "zz9"}};
    for (const auto &k : ok) {
        const Network n(network_doc("wirelink", R"(device_name="d" address_type="DHCP" port="1" host_name=")" +
                                                    std::string(k.given) + "\""),
                        3);
        ASSERT_EQ(n.status, 0) << k.given << ": " << n.text;
        // Wirelink lays the 4-byte port and 34-byte device name items first, so the 34-byte host
        // name item with tag 65 starts at offset 38.
        EXPECT_EQ(n.out[38], 34);
        EXPECT_EQ(n.out[39], 65);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&n.out[40])), k.stored);
    }
    // The quoted value is the lowered one, so "Z[" appears as "z[", while non-ASCII bytes stay as
    // given; a leading hyphen, an underscore and a space are refused.
    const struct {
        const char *given;
        const char *quoted;
    } bad[] = {{"-unit", "-unit"}, {"unit_7", "unit_7"}, {"Unit\xC3\xA9", "unit\xC3\xA9"}, {"UNIT 7", "unit 7"},
               // just above the tops of the accepted ranges z, 9 and (before lowering) Z
               {"z{", "z{"}, {"9:", "9:"}, {"Z[", "z["}};
    for (const auto &k : bad) {
        const Network n(network_doc("wirelink", R"(device_name="d" address_type="DHCP" port="1" host_name=")" +
                                                    std::string(k.given) + "\""),
                        3);
        EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_VALUE) << k.given;
        EXPECT_EQ(n.text, value_error(k.quoted, "host_name"));
    }
}

TEST(Network, TextLimits) {
    // Exactly 32 characters fill the SSID field with no room for a terminator, so the next item's
    // length byte 3 follows at offset 34.
    const std::string ssid32(32, 's');
    Network n(network_doc("stormwing", with(kStormwingAttributes, "ssid=\"net\"", "ssid=\"" + ssid32 + "\"")), 3);
    ASSERT_EQ(n.status, 0) << n.text;
    EXPECT_EQ(std::memcmp(&n.out[2], ssid32.data(), 32), 0);
    EXPECT_EQ(n.out[34], 3) << "the next item follows the full field";
    EXPECT_EQ(std::memcmp(n.ssid.text, ssid32.data(), 32), 0);
    EXPECT_EQ(n.ssid.text[32], 0);

    // A 33-character SSID gives a general error rather than an illegal-value error.
    n = Network(network_doc("stormwing", with(kStormwingAttributes, "ssid=\"net\"", "ssid=\"" + ssid32 + "s\"")), 3);
    EXPECT_EQ(n.status, zelXmlERR_GENERAL);
    EXPECT_EQ(n.text, "Error: The string '" + ssid32 + "s' can only be 32 characters for attribute 'ssid'\n\n");

    // device_name allows one character fewer than ssid.
    n = Network(network_doc("wirelink", R"(address_type="DHCP" port="1" device_name=")" + std::string(32, 'd') + "\""), 3);
    EXPECT_EQ(n.status, zelXmlERR_GENERAL);
    EXPECT_EQ(n.text, "Error: The string '" + std::string(32, 'd') +
                          "' can only be 31 characters for attribute 'device_name'\n\n");
}

TEST(Network, DhcpIgnoresAddresses) {
    // Under DHCP, bad text in all three address attributes is ignored.
    const Network n(network_doc("wirelink", "device_name=\"d\" address_type=\"DHCP\" port=\"1\" device_ip_addr=\"bad\" "
                                            "device_netmask=\"\xE2\x82\xAC\" device_gateway=\"" +
                                                std::string(80, '9') + "\""),
                    3);
    ASSERT_EQ(n.status, 0) << n.text;
    // 38 + 4 skips the port, device name and address type items to reach the address item.
    EXPECT_EQ(n.out[38 + 4], 14);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(n.out[38 + 4 + 2 + i], 0);
}

TEST(Network, StaticAddresses) {
    const std::string base = R"(device_name="d" address_type="STATIC" port="1" )";
    Network n(network_doc("wirelink", base + R"(device_ip_addr="192.168.1.10" device_netmask="255.255.0.0" device_gateway="0.0.0.0")"), 3);
    ASSERT_EQ(n.status, 0) << n.text;
    // The expected item holds length 14 and tag 63, then address, netmask and gateway at four
    // bytes each.
    const uint8_t expected[14] = {14, 63, 192, 168, 1, 10, 255, 255, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&n.out[42], expected, sizeof expected), 0);

    // Read in order, each required.
    n = Network(network_doc("wirelink", base + R"(device_netmask="255.0.0.0" device_gateway="1.1.1.1")"), 3);
    // The address is reported missing even though the netmask and gateway are given.
    EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_NE(n.text.find("attribute 'device_ip_addr'"), std::string::npos);
    n = Network(network_doc("wirelink", base + R"(device_ip_addr="1.1.1.1" device_netmask="255.0.0.0")"), 3);
    EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_NE(n.text.find("attribute 'device_gateway'"), std::string::npos);

    // Anything but four decimal numbers 0 to 255 is refused.
    for (const char *bad : {"1.2.3", "1.2.3.256", "a.b.c.d", "1.2.3.4 ", " 1.2.3.4", "1..2.3", "1.2.3.4.5", "-1.2.3.4",
                            "0x1.2.3.4", "1.2.3.0004", "", "1.2.3.+4"}) {
        n = Network(network_doc("wirelink", base + R"(device_ip_addr="9.9.9.9" device_netmask=")" + bad +
                                                R"(" device_gateway="1.1.1.1")"),
                    3);
        EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(n.text, value_error(bad, "device_netmask"));
    }
    // A 50-digit gateway gets the length error, not a value error, so length is checked before
    // format.
    n = Network(network_doc("wirelink", base + R"(device_ip_addr="1.2.3.4" device_netmask="255.0.0.0" device_gateway=")" +
                                            std::string(50, '1') + "\""),
                3);
    EXPECT_EQ(n.status, zelXmlERR_GENERAL);
    EXPECT_EQ(n.text, "Error: The string '" + std::string(50, '1') +
                          "' can only be 49 characters for attribute 'device_gateway'\n\n");
}

TEST(Network, NumbersAndKeywords) {
    // The letter O in "15OO" makes the number illegal.
    Network n(network_doc("wirelink", R"(device_name="d" address_type="DHCP" port="1" mtu="15OO")"), 3);
    EXPECT_EQ(n.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(n.text, value_error("15OO", "mtu"));
    // Keywords are matched case-sensitively: "dhcp" and "no" are refused, as is the unknown mode
    // "MESH".
    n = Network(network_doc("wirelink", R"(device_name="d" address_type="dhcp" port="1")"), 3);
    EXPECT_EQ(n.text, value_error("dhcp", "address_type"));
    n = Network(network_doc("stormwing", with(kStormwingAttributes, "\"ANY\"", "\"MESH\"")), 3);
    EXPECT_EQ(n.text, value_error("MESH", "operation_mode"));
    n = Network(network_doc("stormwing", with(kStormwingAttributes, "search_all_channels=\"NO\"",
                                              "search_all_channels=\"no\"")),
                3);
    EXPECT_EQ(n.text, value_error("no", "search_all_channels"));
}

TEST(Network, UnknownRegulatoryDomainIsAnInternalError) {
    const Network n(network_doc("stormwing", kStormwingAttributes), 5);
    EXPECT_EQ(n.status, zelXmlERR_INTERNAL);
    EXPECT_EQ(n.text, "Function 'getXMLNetworkGeneralsettings()' called with the unknown regulatory domain 5.\n");
}

}  // namespace
}  // namespace zmr::readtest
