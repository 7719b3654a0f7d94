// The NETWORK element to its items.
#include <cstring>
#include <iterator>

#include "common/ipv4.h"
#include "converterRead.h"

namespace zmr::converter {
namespace {

// A STATIC address attribute into its four bytes of item 63.
void read_address(xmlNodePtr network, const char *attribute, uint8_t *packed) {
    // text_to_latin1 zero-fills all 50 bytes and converts at most 49 characters, so the text stays
    // NUL-terminated for parse_dotted_quad.
    uint8_t text[50];
    text_to_latin1(network, attribute, text, sizeof text, 49);
    // The area holds a, b, c, d of "a.b.c.d".
    if (!common::parse_dotted_quad(reinterpret_cast<const char *>(text), packed))
        throw_attribute_value(network, attribute, xmlGetProp(network, xml_text(attribute)));
}

// A host name after lowering: a first character other than '-', and only '-',
// '0' to '9' and 'a' to 'z'.
bool valid_host_name(const uint8_t *name) {
    // An empty name passes: its first byte is not '-', and the loop runs zero times.
    if (name[0] == '-') return false;
    for (const uint8_t *p = name; *p != '\0'; ++p)
        if (!(*p == '-' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z'))) return false;
    return true;
}

// Only 'A' to 'Z' are changed, in place, up to the NUL. Latin-1 bytes above 127 are kept, so
// valid_host_name rejects them afterwards.
void lower_ascii(uint8_t *text) {
    for (uint8_t *p = text; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = uint8_t(*p - 'A' + 'a');
}

}  // namespace

// Each item starts at w. lay_item writes the item's header and returns its length, so w moves past
// the item and the data lies at item + 2. The return value is the total number of bytes written.
int32_t getXMLNetworkGeneralsettings(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLNetworkGeneralsettings");
    require(out, "getXMLNetworkGeneralsettings");
    const xmlNodePtr network = require_element_node(ctx->root, "NETWORK");
    const bool stormwing = ctx->stormwing;
    const int32_t regulatoryDomain = ctx->regulatoryDomain;
    // The SSID kept here is what derive_wpa_keys later needs. It refuses to derive when ssid->set
    // is still false.
    SsidRecord *const ssid = &ctx->ssid;
    uint8_t *w = out;

    if (stormwing) {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_SSID);
        // A limit equal to the 32-byte field leaves no room for a terminating zero. strnlen with a
        // bound of 32 later measures the copy.
        text_to_latin1(network, "ssid", item + 2, 32, 32);
        std::memset(ssid->text, 0, sizeof ssid->text);
        std::memcpy(ssid->text, item + 2, 32);
        ssid->set = true;
        item = w;
        w += lay_item(item, ITEM_NETWORK_OPERATION_MODE);
        item[2] = string_to_uint8(network, "operation_mode", kOperationModes);
    }
    if (has_attribute(network, "mtu")) {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_MTU);
        // The value is truncated to 16 bits, so mtu="70000" is stored as 4464 (70000 - 65536).
        store_le16(item + 2, num_to_uint16(network, "mtu"));
    }
    if (has_attribute(network, "tx_latency")) {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_TX_LATENCY);
        store_le32(item + 2, num_to_uint32(network, "tx_latency"));
    }
    {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_PORT);
        // Unlike mtu and tx_latency, the port item is always laid, and num_to_uint16 raises when
        // the attribute is missing.
        store_le16(item + 2, num_to_uint16(network, "port"));
    }
    if (stormwing) {
        // The domain indexes kChannelPower below, so it is range-checked first.
        if (regulatoryDomain < 0 || regulatoryDomain >= int32_t(std::size(kChannelPower)))
            throw_unknown_domain("getXMLNetworkGeneralsettings", regulatoryDomain);
        uint8_t channel = 6;
        if (has_attribute(network, "channel")) channel = string_to_uint8(network, "channel", kChannels);
        // Checked before bit 0x80 is added, so the table sees the bare channel.
        if (kChannelPower[regulatoryDomain][channel] == kChannelForbidden)
            throw_general_failuref("The regulatory domain '%s' does not allow channel %d to be used.\n",
                                   keyword_of(kRegulatoryDomains, uint32_t(regulatoryDomain)), channel);
        // For example, channel 11 with search_all_channels="YES" stores 0x8B (11 | 0x80).
        if (yes_to_uint8(network, "search_all_channels")) channel |= 0x80;
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_CHANNEL);
        item[2] = channel;
    }
    {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_DEVICE_NAME);
        text_to_latin1(network, "device_name", item + 2, 32, 31);
    }
    if (has_attribute(network, "host_name")) {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_HOST_NAME);
        text_to_latin1(network, "host_name", item + 2, 32, 31);
        // Lowering before validation accepts upper case, so "Printer-01" is stored and checked as
        // "printer-01".
        lower_ascii(item + 2);
        if (!valid_host_name(item + 2)) {
            // Quoted as the document gives it, lowered the same way.
            xmlChar *value = xmlGetProp(network, xml_text("host_name"));
            if (value != nullptr) lower_ascii(value);
            throw_attribute_value(network, "host_name", value);
        }
    }
    uint16_t address_type = 0;
    {
        uint8_t *item = w;
        w += lay_item(item, ITEM_NETWORK_ADDRESS_TYPE);
        // The code is stored as a 16-bit little-endian value.
        address_type = string_to_uint8(network, "address_type", kAddressTypes);
        store_le16(item + 2, address_type);
    }
    {
        uint8_t *item = w;
        // The IP item is always laid, but only STATIC fills its fields. Other address types leave
        // them as lay_item laid them.
        w += lay_item(item, ITEM_NETWORK_IP);
        if (address_type == 2) {  // STATIC
            // The address, netmask and gateway take four bytes each, at offsets 2, 6 and 10.
            read_address(network, "device_ip_addr", item + 2);
            read_address(network, "device_netmask", item + 6);
            read_address(network, "device_gateway", item + 10);
        }
    }
    return int32_t(w - out);
}

}  // namespace zmr::converter
