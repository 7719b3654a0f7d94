// The NETWORK_SECURITY element, printed from the security items.
#include "converterPrint.h"

namespace zmr::converter {
namespace {

// These are the encryption mode codes found in byte 2 of the security mode item.
constexpr uint8_t kModeOpen = 0;
constexpr uint8_t kModeWep64 = 1;
constexpr uint8_t kModeWep128 = 2;
constexpr uint8_t kModeWpa = 4;

// Key items: key number, key length in bytes, 32 key bytes.
void print_key_bytes(SectionWriter &w, const uint8_t *item) {
    // The length byte item[3] is capped at 32, so no more than the item's 32 key bytes are
    // printed.
    w.hex(item + 4, item[3] < 32 ? item[3] : 32);
}

// Passphrase items: length, reserved byte, 64 bytes of text. The line has no
// line break of its own; "/>" follows directly.
void print_passphrase(SectionWriter &w, const uint8_t *item) {
    w.lit("passphrase=\"");
    w.text(item + 4, 64);
    w.lit("\"");
}

// The lookup turns a cipher code into its keyword. An unknown code raises an error naming the
// WPA_WPA2 element and the given attribute.
const char *cipher(uint8_t code, const char *attribute) {
    const char *name = keyword_of(kWpaCiphers, code);
    if (name == nullptr) throw_attribute_value_txt("WPA_WPA2", attribute, code);
    return name;
}

}  // namespace

// The result is 0, and nothing is written, when there is no security mode item. The summary flag
// is not used.
int32_t printNetworkSecurity(char *out, const ItemIndex *items, bool /*summary*/) {
    require(out, "printNetworkSecurity");
    require(items, "printNetworkSecurity");
    const uint8_t *security = items->get(ITEM_SECURITY_MODE);
    if (security == nullptr) return 0;
    // The mode is in byte 2. For WPA and WPA2, the group and pairwise cipher codes follow in bytes
    // 3 and 4.
    const uint8_t mode = security[2];
    const char *modeName = keyword_of(kEncryptionModes, mode);
    if (modeName == nullptr) throw_attribute_value_txt("NETWORK_SECURITY", "encryption_mode", mode);

    SectionWriter w(out);
    w.lit("<NETWORK_SECURITY\nencryption_mode=\"");
    w.word(modeName);
    w.lit("\">\n");
    // Open mode closes the section with no child element.
    if (mode == kModeOpen) {
        w.lit("</NETWORK_SECURITY>\n");
        return w.length();
    }

    if (mode == kModeWep64 || mode == kModeWep128) {
        w.lit("<WEP64_WEP128\n");
        const uint8_t *auth = items->get(ITEM_SECURITY_AUTHENTICATION);
        if (auth == nullptr) throw_attribute_not_found_txt("WEP64_WEP128", "authentication_type");
        const char *authName = keyword_of(kAuthenticationTypes, auth[2]);
        if (authName == nullptr) throw_attribute_value_txt("WEP64_WEP128", "authentication_type", auth[2]);
        w.lit("authentication_type=\"");
        w.word(authName);
        w.lit("\"\n");

        const uint8_t *active = items->get(ITEM_SECURITY_ACTIVE_KEY);
        if (active == nullptr) throw_attribute_not_found_txt("WEP64_WEP128", "active_key");
        w.lit("active_key=\"");
        // The active key is stored zero-based and printed one-based: a stored 0 prints as "1".
        w.u32(active[2] + 1u);
        w.lit("\"\n");

        static constexpr char kKeyOpen[4][7] = {"key1=\"", "key2=\"", "key3=\"", "key4=\""};
        for (int i = 0; i < 4; ++i) {
            // The four WEP key item ids are consecutive from ITEM_WEP_KEY1. A key item that is
            // absent is skipped.
            const uint8_t *key = items->get(static_cast<uint8_t>(ITEM_WEP_KEY1 + i));
            if (key == nullptr) continue;
            w.lit(kKeyOpen[i]);
            print_key_bytes(w, key);
            w.lit("\"\n");
        }
        if (const uint8_t *passphrase = items->get(ITEM_WEP_PASSPHRASE)) print_passphrase(w, passphrase);
    } else {  // WPA or WPA2: every other code has no keyword
        w.lit("<WPA_WPA2\ngroup_encryption=\"");
        w.word(cipher(security[3], "group_encryption"));
        w.lit("\"\npairwise_encryption=\"");
        w.word(cipher(security[4], "pairwise_encryption"));
        w.lit("\"\n");
        // The mode selects the key and passphrase item ids: the WPA items for kModeWpa, the WPA2
        // items for any other mode.
        const bool wpa = mode == kModeWpa;
        // A key derived from a passphrase is shown as the passphrase.
        if (const uint8_t *key = items->get(wpa ? ITEM_WPA_KEY : ITEM_WPA2_KEY)) {
            // When both a key item and a passphrase item exist, only the passphrase is printed.
            if (const uint8_t *passphrase = items->get(wpa ? ITEM_WPA_PASSPHRASE : ITEM_WPA2_PASSPHRASE)) {
                print_passphrase(w, passphrase);
            } else {
                w.lit("key=\"");
                print_key_bytes(w, key);
                w.lit("\"\n");
            }
        }
    }
    // This closes the WEP64_WEP128 or WPA_WPA2 child opened above, then the section.
    w.lit("/>\n</NETWORK_SECURITY>\n");
    return w.length();
}

}  // namespace zmr::converter
