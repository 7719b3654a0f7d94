// The NETWORK_SECURITY element to its items, with the WEP and WPA key
// derivations of the configuration library.
#include <cstring>

#include "common/hex.h"
#include "converterRead.h"
#include "devicelibs/velaflash.h"

namespace zmr::converter {
namespace {

constexpr uint8_t kKeyItemLength = item_length(ITEM_WEP_KEY1);
constexpr uint8_t kPassphraseItemLength = item_length(ITEM_WEP_PASSPHRASE);
constexpr size_t kKeyField = 4;         // offset of the 32 key bytes in a key item
constexpr size_t kPassphraseField = 4;  // offset of the 64 text bytes in a passphrase item

// The key number and key length with which each key item is first laid.
constexpr uint8_t kFirstKeyHeaders[6][2] = {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 32}, {5, 32}};

// Turns the first length characters of key text at text into length / 2 bytes
// from text on. false when a character is not a hexadecimal digit.
bool key_text_to_bytes(uint8_t *text, size_t length) {
    if (!common::all_hex(text, length)) return false;
    common::read_hex(text, length / 2, text);
    return true;
}

// The key reader: key text of at most 64 hexadecimal digits into the key field
// of item, its length byte set to the number of whole bytes.
void read_key(xmlNodePtr element, const char *attribute, uint8_t *item) {
    uint8_t *key = item + kKeyField;
    std::memset(key, 0, 32);
    const AttributeValue value(element, attribute);
    if (!value) throw_attribute_not_found(element, attribute);
    const size_t length = size_t(xmlStrlen(value.get()));
    uint8_t text[64];
    if (length > sizeof text) throw_attribute_value(element, attribute, value.copy());
    std::memcpy(text, value.get(), length);
    if (!key_text_to_bytes(text, length)) throw_attribute_value(element, attribute, value.copy());
    std::memcpy(key, text, length / 2);
    item[3] = uint8_t(length / 2);
}

// The passphrase attribute of element into the passphrase item; returns the
// number of characters.
int32_t read_passphrase(xmlNodePtr element, uint8_t *item) {
    const int32_t length = text_to_latin1(element, "passphrase", item + kPassphraseField, 64, 63);
    item[2] = uint8_t(length);
    return length;
}

// WEP keys from the passphrase in the WEP passphrase item into the four WEP key
// items at keys (laid with their first headers).
void derive_wep_keys(const uint8_t *passphraseItem, uint8_t *keys, bool wep128) {
    const char *passphrase = reinterpret_cast<const char *>(passphraseItem + kPassphraseField);
    char *field[4];
    for (int i = 0; i < 4; ++i) field[i] = reinterpret_cast<char *>(keys + i * kKeyItemLength + kKeyField);
    char key128[32] = {};
    if (VelaGenerateWepKeys2(passphrase, field[0], field[1], field[2], field[3], key128) != 0)
        throw_general_failuref("Error while generating WEP keys '%s'\n", passphrase);
    for (int i = 0; i < 4; ++i) {
        uint8_t *item = keys + i * kKeyItemLength;
        if (wep128) {
            std::memcpy(item + kKeyField, key128, 26);
            item[3] = 26;
        }
        // The bytes replace the key text from the start of the field.
        if (!key_text_to_bytes(item + kKeyField, item[3]))
            throw_general_failuref("Error while generating WEP keys '%s'\n", passphrase);
        item[3] = uint8_t(item[3] / 2);
    }
}

// The WPA pre-shared key from the passphrase in the WPA passphrase item and the
// SSID into the WPA and WPA2 key items at keys.
void derive_wpa_keys(const uint8_t *passphraseItem, uint8_t *keys, const SsidRecord &ssid) {
    const char *passphrase = reinterpret_cast<const char *>(passphraseItem + kPassphraseField);
    const uint8_t length = passphraseItem[2];
    for (uint8_t i = 0; i < length; ++i) {
        const uint8_t c = passphraseItem[kPassphraseField + i];
        if (c < 32 || c > 126)
            throw_general_failuref("The passphrase may only include ASCII characters in the range 32 to 126 "
                                   "(decimal), inclusive. Current passhrase is '%s'.\n",
                                   passphrase);
    }
    if (!ssid.set) throw_general_failure("The SSID must be specified before the SECURITY section in the XML.\n");
    const char *ssidText = reinterpret_cast<const char *>(ssid.text);
    const uint32_t ssidLength = uint32_t(strnlen(ssidText, 32));
    for (int i = 0; i < 2; ++i) {
        uint8_t *item = keys + i * kKeyItemLength;
        item[3] = 32;
        const int32_t result = VelaExpandWpaKeys(passphrase, length, ssidText, ssidLength, item + kKeyField, 32);
        if (result != 0)
            throw_general_failuref("Error %d while generating WPA key '%s', len:%d, ssid:'%s'\n", result, passphrase,
                                   length, ssidText);
    }
}

}  // namespace

bool getXMLWEPPassphrase(xmlNodePtr security) {
    require(security, "getXMLWEPPassphrase");
    const xmlNodePtr wep = findFirstElementNode(security, "WEP64_WEP128");
    return wep != nullptr && has_attribute(wep, "passphrase");
}

bool getXMLWPAPassphrase(xmlNodePtr security) {
    require(security, "getXMLWPAPassphrase");
    const xmlNodePtr wpa = findFirstElementNode(security, "WPA_WPA2");
    return wpa != nullptr && has_attribute(wpa, "passphrase");
}

bool getXMLWepKey(xmlNodePtr security) {
    require(security, "getXMLWepKey");
    const xmlNodePtr wep = findFirstElementNode(security, "WEP64_WEP128");
    return wep != nullptr && has_attribute(wep, "key1") && has_attribute(wep, "key2") && has_attribute(wep, "key3") &&
           has_attribute(wep, "key4");
}

bool getXMLWPAKey(xmlNodePtr security) {
    require(security, "getXMLWPAKey");
    const xmlNodePtr wpa = findFirstElementNode(security, "WPA_WPA2");
    return wpa != nullptr && has_attribute(wpa, "key");
}

int32_t getXMLWEPPassphrase(xmlNodePtr wep, uint8_t *item) {
    require(wep, "getXMLWEPPassphrase");
    require(item, "getXMLWEPPassphrase");
    return read_passphrase(wep, item);
}

int32_t getXMLWPAPassphrase(xmlNodePtr wpa, uint8_t *item) {
    require(wpa, "getXMLWPAPassphrase");
    require(item, "getXMLWPAPassphrase");
    read_passphrase(wpa, item);
    return read_passphrase(wpa, item + kPassphraseItemLength);
}

void getXMLWepKey(xmlNodePtr wep, uint8_t *item) {
    require(wep, "getXMLWepKey");
    require(item, "getXMLWepKey");
    static constexpr const char *kAttributes[4] = {"key1", "key2", "key3", "key4"};
    for (int i = 0; i < 4; ++i) read_key(wep, kAttributes[i], item + i * kKeyItemLength);
}

void getXMLWPAKey(xmlNodePtr wpa, uint8_t *item) {
    require(wpa, "getXMLWPAKey");
    require(item, "getXMLWPAKey");
    read_key(wpa, "key", item);
    read_key(wpa, "key", item + kKeyItemLength);
}

int32_t getXMLNetworkSecurity(ConversionContext *ctx, uint8_t *out) {
    require(ctx, "getXMLNetworkSecurity");
    require(out, "getXMLNetworkSecurity");
    const SsidRecord *const ssid = &ctx->ssid;
    const xmlNodePtr security = require_element_node(ctx->root, "NETWORK_SECURITY");
    const bool passphraseGiven = getXMLWEPPassphrase(security) || getXMLWPAPassphrase(security);
    const bool keyGiven = getXMLWepKey(security) || getXMLWPAKey(security);
    if (passphraseGiven && keyGiven) throw_general_failure_at_line(security, "Use either 'key' or 'passphrase'!\n");

    uint8_t *w = out;
    uint8_t *const authentication = w;
    w += lay_item(w, ITEM_SECURITY_AUTHENTICATION);
    uint8_t *const activeKey = w;
    w += lay_item(w, ITEM_SECURITY_ACTIVE_KEY);
    uint8_t *const keys = w;  // items 201 to 206 when laid
    if (keyGiven || passphraseGiven) {
        for (int i = 0; i < 6; ++i) {
            uint8_t *item = w;
            w += lay_item(item, uint8_t(ITEM_WEP_KEY1 + i));
            item[2] = kFirstKeyHeaders[i][0];
            item[3] = kFirstKeyHeaders[i][1];
        }
    }
    uint8_t *const passphrases = w;  // items 215 to 217 when laid
    if (passphraseGiven) {
        for (int i = 0; i < 3; ++i) {
            uint8_t *item = w;
            item[0] = kPassphraseItemLength;
            item[1] = uint8_t(ITEM_WEP_PASSPHRASE + i);
            item[2] = 255;  // not filled; item[3] is reserved and left as found
            std::memset(item + kPassphraseField, 0, 64);
            w += kPassphraseItemLength;
        }
    }
    const uint8_t mode = string_to_uint8(security, "encryption_mode", kEncryptionModes);
    uint8_t *const modeItem = w;
    w += lay_item(w, ITEM_SECURITY_MODE);
    modeItem[2] = mode;
    uint8_t *const modeCopy = w;
    w += lay_item(w, ITEM_SECURITY_MODE_COPY);
    modeCopy[2] = mode;

    if (mode == 1 || mode == 2) {  // WEP64, WEP128
        const xmlNodePtr wep = require_element_node(security, "WEP64_WEP128");
        authentication[2] = string_to_uint8(wep, "authentication_type", kAuthenticationTypes);
        activeKey[2] = uint8_t(num_to_uint8(wep, "active_key") - 1);
        if (keyGiven) {
            getXMLWepKey(wep, keys);
        } else if (passphraseGiven) {
            getXMLWEPPassphrase(wep, passphrases);
            derive_wep_keys(passphrases, keys, mode == 2);
        }
    } else if (mode == 4 || mode == 5) {  // WPA, WPA2
        const xmlNodePtr wpa = require_element_node(security, "WPA_WPA2");
        modeItem[3] = string_to_uint8(wpa, "group_encryption", kWpaCiphers);
        modeItem[4] = string_to_uint8(wpa, "pairwise_encryption", kWpaCiphers);
        activeKey[2] = mode;
        uint8_t *const wpaKeys = keys + 4 * kKeyItemLength;
        uint8_t *const wpaPassphrases = passphrases + kPassphraseItemLength;
        if (keyGiven) {
            getXMLWPAKey(wpa, wpaKeys);
        } else if (passphraseGiven) {
            getXMLWPAPassphrase(wpa, wpaPassphrases);
            derive_wpa_keys(wpaPassphrases, wpaKeys, *ssid);
        }
    }
    return int32_t(w - out);
}

}  // namespace zmr::converter
