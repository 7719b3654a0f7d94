// The NETWORK element, printed from the network items.
#include <cstring>

#include "converterPrint.h"

namespace zmr::converter {

// Writes the attributes in a fixed order, one per line. summary drops every "required" check, so a
// summary prints only the items that are present.
int32_t printNetwork(char *out, const ItemIndex *items, bool summary, const char *family) {
    require(out, "printNetwork");
    require(items, "printNetwork");
    // Wired devices have no WLAN settings to miss.
    const bool wlanRequired = !summary && (family == nullptr || std::strcmp(family, kFamilyWirelink) != 0);
    SectionWriter w(out);
    w.lit("<NETWORK\n");

    if (const uint8_t *ssid = items->get(ITEM_NETWORK_SSID)) {
        w.lit("ssid=\"");
        // An item's payload starts two bytes in, after its length and tag bytes. The SSID is at
        // most 32 bytes; the host and device names are at most 31.
        w.text(ssid + 2, 32);
        w.lit("\"\n");
    } else if (wlanRequired) {
        throw_attribute_not_found_txt("NETWORK", "ssid");
    }

    if (const uint8_t *mode = items->get(ITEM_NETWORK_OPERATION_MODE)) {
        const char *name = keyword_of(kOperationModes, mode[2]);
        // An operation mode code with no keyword raises the value error, naming the code in
        // decimal.
        if (name == nullptr) throw_attribute_value_txt("NETWORK", "operation_mode", mode[2]);
        w.lit("operation_mode=\"");
        w.word(name);
        w.lit("\"\n");
    } else if (wlanRequired) {
        throw_attribute_not_found_txt("NETWORK", "operation_mode");
    }

    if (const uint8_t *channel = items->get(ITEM_NETWORK_CHANNEL)) {
        w.lit("channel=\"");
        // The low 7 bits hold the channel and the top bit holds the search flag: 0x86 gives
        // channel="6" and search_all_channels="YES".
        w.u32(channel[2] & 0x7F);
        w.lit("\"\nsearch_all_channels=\"");
        w.yes_no((channel[2] & 0x80) != 0);
        w.lit("\"\n");
    } else if (wlanRequired) {
        throw_attribute_not_found_txt("NETWORK", "channel");
    }

    if (const uint8_t *host = items->get(ITEM_NETWORK_HOST_NAME)) {
        w.lit("host_name=\"");
        w.text(host + 2, 31);
        w.lit("\"\n");
    }

    if (const uint8_t *device = items->get(ITEM_NETWORK_DEVICE_NAME)) {
        w.lit("device_name=\"");
        w.text(device + 2, 31);
        w.lit("\"\n");
    } else if (!summary) {
        throw_attribute_not_found_txt("NETWORK", "device_name");
    }

    if (const uint8_t *type = items->get(ITEM_NETWORK_ADDRESS_TYPE)) {
        // The address type is a little-endian 16-bit code; only code 2 (STATIC) goes on to print
        // the three addresses.
        const uint16_t code = load_le16(type + 2);
        const char *name = keyword_of(kAddressTypes, code);
        if (name == nullptr) throw_attribute_value_txt("NETWORK", "address_type", code);
        w.lit("address_type=\"");
        w.word(name);
        w.lit("\"\n");
        if (code == 2) {  // STATIC
            if (const uint8_t *ip = items->get(ITEM_NETWORK_IP)) {
                w.lit("device_ip_addr=\"");
                // The IP item holds three 4-byte addresses back to back: address, netmask and
                // gateway at payload offsets 0, 4 and 8.
                w.dotted_quad(ip + 2);
                w.lit("\"\ndevice_netmask=\"");
                w.dotted_quad(ip + 6);
                w.lit("\"\ndevice_gateway=\"");
                w.dotted_quad(ip + 10);
                w.lit("\"\n");
            } else if (!summary) {
                throw_attribute_not_found_txt("NETWORK", "device_ip_addr");
            }
        }
    } else if (!summary) {
        throw_attribute_not_found_txt("NETWORK", "address_type");
    }

    if (const uint8_t *port = items->get(ITEM_NETWORK_PORT)) {
        w.lit("port=\"");
        w.u32(load_le16(port + 2));
        w.lit("\"\n");
    } else if (!summary) {
        throw_attribute_not_found_txt("NETWORK", "port");
    }

    if (const uint8_t *mtu = items->get(ITEM_NETWORK_MTU)) {
        w.lit("mtu=\"");
        w.u32(load_le16(mtu + 2));
        w.lit("\"\n");
    }

    if (const uint8_t *latency = items->get(ITEM_NETWORK_TX_LATENCY)) {
        w.lit("tx_latency=\"");
        // tx_latency is a little-endian 32-bit value; port and mtu above are 16-bit.
        w.u32(load_le32(latency + 2));
        w.lit("\"\n");
    }

    w.lit("/>\n");
    // length() terminates the text and gives its length. Any attribute that would overflow
    // kSectionSize raises instead of truncating.
    return w.length();
}

}  // namespace zmr::converter
