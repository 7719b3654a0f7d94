// The NETWORK_SECURITY element. The test executable defines the two key
// derivations itself (they replace the simulated configuration library's), so
// the calls and where their results land can be checked exactly.
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "converter_read/docs.h"
#include "converter_read/support.h"
#include "devicelibs/velaflash.h"

namespace {

// Records one WEP derivation call; the key pointers show where the converter asked for each key
// text.
struct WepCall {
    std::string passphrase;
    char *key[4];
    char *key128;
};
// Passphrase and SSID are copied by their given lengths, and ssid_pointer keeps the address that
// was passed.
struct WpaCall {
    std::string passphrase;
    uint32_t passphrase_length;
    std::string ssid;
    uint32_t ssid_length;
    const char *ssid_pointer;
    uint8_t *key;
    uint32_t key_size;
};

// This lock guards the call records and forced results that both fakes and SetUp touch.
std::mutex g_lock;
std::vector<WepCall> g_wep_calls;
std::vector<WpaCall> g_wpa_calls;
// A nonzero value makes the matching fake return it without writing any key.
int32_t g_wep_result = 0;
int32_t g_wpa_result = 0;
// These are the texts the WEP fake copies into its five buffers; SetUp loads kWepTexts, and a test
// may swap one entry.
const char *g_wep_texts[5] = {};

// There are four 10-digit texts for the 5-byte keys and one 26-digit text for the 13-byte key.
const char *const kWepTexts[5] = {"0123456789", "abcdefABCD", "F0E1D2C3B4", "5A5A5A5A5A", "000102030405060708090A0B0C"};

// The derived WPA key of the fake: each byte mixes passphrase, SSID and index.
uint8_t fake_wpa_byte(const char *passphrase, uint32_t length, const char *ssid, uint32_t ssid_length, uint32_t i) {
    // For i = 0, passphrase "pw" and SSID "net": 0x40 ^ 'p' (0x70) = 0x30, then adding 'n' (0x6E)
    // gives 0x9E. The zero-length checks prevent a modulo by zero.
    uint8_t b = uint8_t(0x40 + i);
    if (length != 0) b ^= uint8_t(passphrase[i % length]);
    if (ssid_length != 0) b = uint8_t(b + ssid[i % ssid_length]);
    return b;
}

}  // namespace

// The fake records the call and, unless g_wep_result is set, copies the texts with strcpy; each
// buffer must hold text plus terminator, 11 bytes for the four keys and 27 for key128.
extern "C" int32_t VelaGenerateWepKeys2(const char *passphrase, char *key1, char *key2, char *key3, char *key4,
                                        char *key128) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_wep_calls.push_back({passphrase, {key1, key2, key3, key4}, key128});
    if (g_wep_result != 0) return g_wep_result;
    char *out[5] = {key1, key2, key3, key4, key128};
    for (int i = 0; i < 5; ++i) std::strcpy(out[i], g_wep_texts[i]);
    return 0;
}

extern "C" int32_t VelaExpandWpaKeys(const char *passphrase, uint32_t passphrase_length, const char *ssid,
                                     uint32_t ssid_length, uint8_t *key, uint32_t key_size) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_wpa_calls.push_back({std::string(passphrase, passphrase_length), passphrase_length,
                           std::string(ssid, ssid_length), ssid_length, ssid, key, key_size});
    if (g_wpa_result != 0) return g_wpa_result;
    // The fake writes key_size bytes into the caller's buffer, here the 32 bytes after a WPA key
    // item's header.
    for (uint32_t i = 0; i < key_size; ++i) key[i] = fake_wpa_byte(passphrase, passphrase_length, ssid, ssid_length, i);
    return 0;
}

namespace zmr::readtest {
namespace {

using namespace zmr::converter;

constexpr size_t kKeys = 6;               // items 201-206 start after items 45 and 43
constexpr size_t kKey = 36;               // key item length
// 6 + 216 = 222 is also where items 44 and 42 start when no passphrase items are laid, as the
// bytes(222, 8) checks show.
constexpr size_t kPhrases = 6 + 6 * 36;   // items 215-217
constexpr size_t kPhrase = 68;            // passphrase item length

// NETWORK_SECURITY on line 2 of a document, converted directly into an area
// cleared to fill.
struct Security {
    int32_t status = 0;
    std::string text;
    int32_t length = -1;
    uint8_t out[600];
    // A null ssid leaves the zeroed record unset, and fill marks bytes the call leaves alone, as
    // 0x5A does in Wep128FromAPassphrase.
    explicit Security(const std::string &element, const char *ssid = "net", uint8_t fill = 0) {
        std::memset(out, fill, sizeof out);
        SsidRecord record{};
        if (ssid != nullptr) {
            // strncpy copies at most 32 bytes and record{} zeroed the rest, so a 32-character SSID
            // still has a zero after it.
            std::strncpy(reinterpret_cast<char *>(record.text), ssid, 32);
            record.set = true;
        }
        Parsed doc("<ZELMAR>\n" + element + "\n</ZELMAR>");
        ConversionContext ctx = context_of(doc);
        ctx.ssid = record;
        const Raised r = raised_by([&] { length = getXMLNetworkSecurity(&ctx, out); });
        status = r.status;
        text = r.text;
    }
    std::vector<uint8_t> bytes(size_t from, size_t n) const { return {out + from, out + from + n}; }
};

class SecurityTest : public ::testing::Test {
protected:
    // Resetting here keeps call counts and forced results from one test out of the next.
    void SetUp() override {
        std::lock_guard<std::mutex> guard(g_lock);
        g_wep_calls.clear();
        g_wpa_calls.clear();
        g_wep_result = 0;
        g_wpa_result = 0;
        std::copy(std::begin(kWepTexts), std::end(kWepTexts), g_wep_texts);
    }
};

const char *kWep64Keys = R"(key1="0102030405" key2="1112131415" key3="2122232425" key4="3132333435")";

TEST_F(SecurityTest, OpenWithoutSecrets) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="OPEN"/>)");
    ASSERT_EQ(s.status, 0) << s.text;
    // The 14 bytes are items 45 and 43 at 3 bytes each, item 44 at 5 and item 42 at 3, with all
    // values zero for OPEN.
    EXPECT_EQ(s.length, 14);
    const std::vector<uint8_t> e = {0x03, 0x2D, 0, 0x03, 0x2B, 0, 0x05, 0x2C, 0, 0, 0, 0x03, 0x2A, 0};
    EXPECT_EQ(s.bytes(0, 14), e);
}

// OPEN with four WEP keys lays six 36-byte key items with headers only: 6 + 216 + 8 = 230 bytes.
TEST_F(SecurityTest, OpenWithKeysLaysTheKeyItemsUnfilled) {
    const Security s(std::string(R"(<NETWORK_SECURITY encryption_mode="OPEN"><WEP64_WEP128 )") + kWep64Keys +
                     "/></NETWORK_SECURITY>");
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(s.length, 230);
    // Each header is length, tag 201 to 206, index and size, with size 10 for the WEP items and 32
    // for the WPA items.
    const uint8_t headers[6][4] = {{36, 201, 0, 10}, {36, 202, 1, 10}, {36, 203, 2, 10},
                                   {36, 204, 3, 10}, {36, 205, 4, 32}, {36, 206, 5, 32}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(std::memcmp(&s.out[kKeys + i * kKey], headers[i], 4), 0) << i;
        for (size_t j = 4; j < kKey; ++j) EXPECT_EQ(s.out[kKeys + i * kKey + j], 0);
    }
    EXPECT_EQ(s.bytes(222, 8), (std::vector<uint8_t>{0x05, 0x2C, 0, 0, 0, 0x03, 0x2A, 0}));
}

// With only three keys, no key items are laid and the 14-byte form results, still carrying the
// authentication and active key values.
TEST_F(SecurityTest, ThreeWepKeysCountAsNoKey) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="LEAP"
active_key="3" key1="0102030405" key2="1112131415" key3="2122232425"/></NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(s.length, 14);
    // Active key 3 appears as 2 at offset 5.
    const std::vector<uint8_t> e = {0x03, 0x2D, 3, 0x03, 0x2B, 2, 0x05, 0x2C, 1, 0, 0, 0x03, 0x2A, 1};
    EXPECT_EQ(s.bytes(0, 14), e);
}

TEST_F(SecurityTest, WepKeysFromKeyText) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="OPEN"
active_key="1" key1="0102030405" key2="a1a2a3a4a5a6a7a8a9aaabacad" key3="2122232425" key4="313233343"/>
</NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(s.length, 230);
    // 10 digits give 5 bytes, 26 give 13, and the odd 9-digit key4 gives 4, dropping its last
    // digit; lowercase hex gives the same bytes as uppercase.
    const std::vector<std::vector<uint8_t>> keys = {
        unhex("0102030405"), unhex("A1A2A3A4A5A6A7A8A9AAABACAD"), unhex("2122232425"), unhex("31323334")};
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t *item = &s.out[kKeys + i * kKey];
        EXPECT_EQ(item[2], i);
        // Byte 3 now holds the actual byte count in place of the laid size.
        EXPECT_EQ(item[3], keys[i].size()) << "key" << i + 1;
        EXPECT_EQ(std::vector<uint8_t>(item + 4, item + 4 + keys[i].size()), keys[i]);
        for (size_t j = 4 + keys[i].size(); j < kKey; ++j) EXPECT_EQ(item[j], 0);
    }
    EXPECT_EQ(s.out[5], 0) << "active key 1 is stored as 0";
}

TEST_F(SecurityTest, KeyTextOfTheWpaKey) {
    const std::string key64 = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
    Security s(R"(<NETWORK_SECURITY encryption_mode="WPA"><WPA_WPA2 group_encryption="TKIP"
pairwise_encryption="AES" key=")" + key64 + R"("/></NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    // The one key fills both items 205 and 206 with the same 32 bytes.
    for (size_t item : {kKeys + 4 * kKey, kKeys + 5 * kKey}) {
        EXPECT_EQ(s.out[item + 3], 32);
        EXPECT_EQ(s.bytes(item + 4, 32), unhex(key64));
    }
    // For WPA the trailing items carry 4, 2, 4 and 4, and offset 5 holds 4; WPA2 below puts 5
    // there.
    EXPECT_EQ(s.bytes(222, 8), (std::vector<uint8_t>{0x05, 0x2C, 4, 2, 4, 0x03, 0x2A, 4}));
    EXPECT_EQ(s.out[5], 4);

    s = Security(R"(<NETWORK_SECURITY encryption_mode="WPA2"><WPA_WPA2 group_encryption="AES"
pairwise_encryption="TKIP" key=")" + key64.substr(0, 63) + R"("/></NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    // 63 digits give 31 bytes.
    EXPECT_EQ(s.out[kKeys + 5 * kKey + 3], 31);
    EXPECT_EQ(s.out[kKeys + 5 * kKey + 4 + 31], 0) << "the single last digit is not stored";
    EXPECT_EQ(s.out[5], 5);

    // key64 holds the top digits 9, f and F; the characters above them are refused.
    for (const std::string &bad : {key64 + "0", std::string("zz"), std::string("0g"), std::string("0G"),
                                   std::string("9:"), std::string("01 2"), std::string("0x12")}) {
        // Refused values are 65 digits, letters just past f and F, ':' just past 9, an inner space
        // and a 0x prefix.
        s = Security(R"(<NETWORK_SECURITY encryption_mode="WPA2"><WPA_WPA2 group_encryption="AES"
pairwise_encryption="AES" key=")" + bad + R"("/></NETWORK_SECURITY>)");
        EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(s.text, "Error in XML element 'WPA_WPA2' on line 3:\n  Illegal attribute value '" + bad +
                              "' for attribute 'key'.\n");
    }
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WPA2"><WPA_WPA2 group_encryption="AES"
pairwise_encryption="AES" key=""/></NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    // An empty key is accepted and stores a count of 0.
    EXPECT_EQ(s.out[kKeys + 4 * kKey + 3], 0);
}

TEST_F(SecurityTest, KeyAndPassphraseTogether) {
    for (const char *mode : {"OPEN", "WEP64", "WPA2"}) {
        // A key and a passphrase in the two children are refused together in every mode, OPEN
        // included.
        const Security s(std::string("<NETWORK_SECURITY encryption_mode=\"") + mode +
                         R"("><WEP64_WEP128 passphrase="p"/><WPA_WPA2 key="00"/></NETWORK_SECURITY>)");
        EXPECT_EQ(s.status, zelXmlERR_GENERAL) << mode;
        EXPECT_EQ(s.text, "Error in XML element 'NETWORK_SECURITY' on line 2:\nUse either 'key' or 'passphrase'!\n\n");
    }
}

TEST_F(SecurityTest, ActiveKeyNumbers) {
    // Numbers are read with 0x as hex and a leading 0 as octal, then stored one less in a byte:
    // "010" is 8 and gives 7, "0" wraps to 255, and "257" gives 256, which wraps to 0.
    const struct {
        const char *given;
        uint8_t stored;
    } cases[] = {{"1", 0}, {"0", 255}, {"0x2", 1}, {"4", 3}, {"257", 0}, {"010", 7}};
    for (const auto &k : cases) {
        const Security s(std::string(R"(<NETWORK_SECURITY encryption_mode="WEP128"><WEP64_WEP128
authentication_type="OPEN" active_key=")") + k.given + R"("/></NETWORK_SECURITY>)");
        ASSERT_EQ(s.status, 0) << k.given << s.text;
        EXPECT_EQ(s.out[5], k.stored) << k.given;
    }
    // Characters after the digits make the value illegal.
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WEP128"><WEP64_WEP128
authentication_type="OPEN" active_key="2x"/></NETWORK_SECURITY>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(s.text, "Error in XML element 'WEP64_WEP128' on line 3:\n  Illegal attribute value '2x' for attribute 'active_key'.\n");
}

TEST_F(SecurityTest, Wep128FromAPassphrase) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WEP128"><WEP64_WEP128 authentication_type="SHARED_KEY"
active_key="1" passphrase="p&#228;ss word"/></NETWORK_SECURITY>)",
                     "net", 0x5A);
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(s.length, 434);
    ASSERT_EQ(g_wep_calls.size(), 1u);
    const WepCall &call = g_wep_calls[0];
    // The reference &#228; reaches the derivation as the single byte 0xE4.
    EXPECT_EQ(call.passphrase, "p\xE4ss word") << "the ISO-8859-1 text of item 215";
    // Key texts 1 to 4 are written straight into the key items, 4 bytes past each header.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(call.key[i], reinterpret_cast<const char *>(&s.out[kKeys + i * kKey + 4]));
    // The key128 buffer lies outside the output area.
    EXPECT_TRUE(call.key128 < reinterpret_cast<const char *>(s.out) ||
                call.key128 >= reinterpret_cast<const char *>(s.out + sizeof s.out));

    // Each WEP key item holds the 13 bytes of the 104-bit key; the key text
    // beyond them stays where the bytes did not replace it.
    const std::string text128 = kWepTexts[4];
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t *item = &s.out[kKeys + i * kKey];
        EXPECT_EQ(item[0], 36);
        EXPECT_EQ(item[1], 201 + i);
        EXPECT_EQ(item[2], i);
        EXPECT_EQ(item[3], 13);
        // The 26-digit text sits at offsets 4 to 29; its 13 bytes then replace offsets 4 to 16,
        // leaving text characters 13 to 25 at offsets 17 to 29 and a zero at 30.
        EXPECT_EQ(std::vector<uint8_t>(item + 4, item + 17), unhex(text128));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(item + 17), 13), text128.substr(13));
        for (size_t j = 30; j < kKey; ++j) EXPECT_EQ(item[j], 0);
    }
    // The WPA key items stay as first laid.
    for (size_t i = 4; i < 6; ++i) {
        EXPECT_EQ(s.out[kKeys + i * kKey + 3], 32);
        for (size_t j = 4; j < kKey; ++j) EXPECT_EQ(s.out[kKeys + i * kKey + j], 0);
    }
    // Item 215 holds the passphrase; 216 and 217 are laid but not filled. The
    // reserved byte is left as found.
    const uint8_t *p215 = &s.out[kPhrases];
    EXPECT_EQ(p215[0], 68);
    EXPECT_EQ(p215[1], 215);
    // The count is 9 bytes: p, 0xE4, s, s, space, w, o, r, d.
    EXPECT_EQ(p215[2], 9);
    // The 0x5A fill shows the reserved byte is not written.
    EXPECT_EQ(p215[3], 0x5A);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p215 + 4)), "p\xE4ss word");
    for (size_t i = 1; i < 3; ++i) {
        const uint8_t *p = &s.out[kPhrases + i * kPhrase];
        EXPECT_EQ(p[1], 215 + i);
        // 255 marks a passphrase item that is not filled.
        EXPECT_EQ(p[2], 255);
        EXPECT_EQ(p[3], 0x5A);
        for (size_t j = 4; j < kPhrase; ++j) EXPECT_EQ(p[j], 0);
    }
    // 222 + 3 * 68 = 426, which is 434 - 8, where the trailing items start.
    EXPECT_EQ(s.bytes(426, 8), (std::vector<uint8_t>{0x05, 0x2C, 2, 0, 0, 0x03, 0x2A, 2}));
    EXPECT_EQ(s.out[2], 1);
    // A WEP mode calls only the WEP derivation.
    EXPECT_TRUE(g_wpa_calls.empty());
}

TEST_F(SecurityTest, Wep64FromAPassphrase) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="OPEN"
active_key="4" passphrase="badpw"/></NETWORK_SECURITY>)");
    ASSERT_EQ(s.status, 0) << s.text;
    // For WEP64 each item gets its own text: 5 bytes from 10 digits, with the last 5 digits left
    // behind them.
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t *item = &s.out[kKeys + i * kKey];
        EXPECT_EQ(item[3], 5);
        EXPECT_EQ(std::vector<uint8_t>(item + 4, item + 9), unhex(kWepTexts[i]));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(item + 9)), std::string(kWepTexts[i]).substr(5));
    }
    // Active key 4 is stored as 3.
    EXPECT_EQ(s.out[5], 3);
}

TEST_F(SecurityTest, WepDerivationFailures) {
    const std::string element = R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="OPEN"
active_key="1" passphrase="secret"/></NETWORK_SECURITY>)";
    // A nonzero result is reported with the passphrase quoted.
    g_wep_result = -3;
    Security s(element);
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text, "Error: Error while generating WEP keys 'secret'\n\n");
    // Key text that is not hexadecimal is a failed derivation too.
    g_wep_result = 0;
    // Non-hex characters in the third key text fail the conversion even though the derivation
    // returned 0.
    g_wep_texts[2] = "01234567xy";
    s = Security(element);
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text, "Error: Error while generating WEP keys 'secret'\n\n");
}

TEST_F(SecurityTest, Wpa2FromAPassphrase) {
    const Security s(R"(<NETWORK_SECURITY encryption_mode="WPA2"><WPA_WPA2 group_encryption="TKIP"
pairwise_encryption="AES" passphrase="correct horse"/></NETWORK_SECURITY>)",
                     "Net \"1\"");
    ASSERT_EQ(s.status, 0) << s.text;
    EXPECT_EQ(s.length, 434);
    // There is one derivation per WPA key item, both with the same passphrase and SSID.
    ASSERT_EQ(g_wpa_calls.size(), 2u);
    const uint8_t *p216 = &s.out[kPhrases + kPhrase];
    for (size_t i = 0; i < 2; ++i) {
        const WpaCall &call = g_wpa_calls[i];
        EXPECT_EQ(call.passphrase, "correct horse");
        EXPECT_EQ(call.passphrase_length, 13u);
        // The SSID comes from the record: 7 characters including both quote marks.
        EXPECT_EQ(call.ssid, "Net \"1\"");
        EXPECT_EQ(call.ssid_length, 7u);
        // Each call writes its 32 bytes directly into item 205 or 206, past the header.
        EXPECT_EQ(call.key, &s.out[kKeys + (4 + i) * kKey + 4]);
        EXPECT_EQ(call.key_size, 32u);
        const uint8_t *item = &s.out[kKeys + (4 + i) * kKey];
        EXPECT_EQ(item[2], 4 + i);
        EXPECT_EQ(item[3], 32);
        for (uint32_t j = 0; j < 32; ++j)
            EXPECT_EQ(item[4 + j], fake_wpa_byte("correct horse", 13, "Net \"1\"", 7, j));
    }
    for (size_t i = 1; i < 3; ++i) {
        const uint8_t *p = &s.out[kPhrases + i * kPhrase];
        // Items 216 and 217 hold the passphrase with count 13, while item 215 keeps 255.
        EXPECT_EQ(p[2], 13);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(p + 4)), "correct horse");
    }
    EXPECT_EQ(p216[1], 216);
    EXPECT_EQ(s.out[kPhrases + 2], 255) << "item 215 is not filled";
    // The WEP key items stay as first laid.
    EXPECT_EQ(s.out[kKeys + 3], 10);
    // The first WEP item keeps its laid size 10 and zero key bytes.
    EXPECT_EQ(s.out[kKeys + 4], 0);
    EXPECT_EQ(s.out[5], 5);
    // For WPA2 the trailing items carry 5, 2, 4 and 5.
    EXPECT_EQ(s.bytes(426, 8), (std::vector<uint8_t>{0x05, 0x2C, 5, 2, 4, 0x03, 0x2A, 5}));
    EXPECT_TRUE(g_wep_calls.empty());
}

TEST_F(SecurityTest, WpaPassphraseEdges) {
    const auto wpa = [](const std::string &passphrase) {
        return R"(<NETWORK_SECURITY encryption_mode="WPA"><WPA_WPA2 group_encryption="TKIP"
pairwise_encryption="TKIP" passphrase=")" +
               passphrase + R"("/></NETWORK_SECURITY>)";
    };
    // No minimum length here: the derivation decides.
    Security s(wpa(""));
    ASSERT_EQ(s.status, 0) << s.text;
    ASSERT_EQ(g_wpa_calls.size(), 2u);
    // The empty passphrase is passed through with length 0.
    EXPECT_EQ(g_wpa_calls[0].passphrase_length, 0u);

    // A full 32-character SSID is passed whole.
    const std::string ssid32(32, 'S');
    s = Security(wpa("12345678"), ssid32.c_str());
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(g_wpa_calls.back().ssid, ssid32);
    EXPECT_EQ(g_wpa_calls.back().ssid_length, 32u);

    // Tab (9) lies below the accepted range, and the error quotes the decoded text.
    s = Security(wpa("a&#9;b"));
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text,
              "Error: The passphrase may only include ASCII characters in the range 32 to 126 (decimal), inclusive. "
              "Current passhrase is 'a\tb'.\n\n");
    // é arrives as 233, above 126.
    s = Security(wpa("caf&#233;"));
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    // Both ends of the accepted range pass; the characters just outside do not.
    s = Security(wpa(" ~"));
    EXPECT_EQ(s.status, 0) << s.text;
    // Space (32) and tilde (126) pass, and DEL (127) fails.
    s = Security(wpa("~&#127;"));
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);

    // 64 characters are refused with a limit of 63, and 63 pass.
    s = Security(wpa(std::string(64, 'p')));
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text, "Error: The string '" + std::string(64, 'p') + "' can only be 63 characters for attribute 'passphrase'\n\n");
    s = Security(wpa(std::string(63, 'p')));
    EXPECT_EQ(s.status, 0);

    // With no SSID in the record, the WPA derivation is not attempted.
    s = Security(wpa("12345678"), nullptr);
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text, "Error: The SSID must be specified before the SECURITY section in the XML.\n\n");

    // The error text carries the returned code, the passphrase, its length and the SSID.
    g_wpa_result = 7;
    s = Security(wpa("pw"));
    EXPECT_EQ(s.status, zelXmlERR_GENERAL);
    EXPECT_EQ(s.text, "Error: Error 7 while generating WPA key 'pw', len:2, ssid:'net'\n\n");
}

TEST_F(SecurityTest, MissingElementsAndAttributes) {
    Parsed doc("<ZELMAR>\n</ZELMAR>");
    uint8_t out[600];
    ConversionContext ctx = context_of(doc);
    Raised r = raised_by([&] { getXMLNetworkSecurity(&ctx, out); });
    EXPECT_EQ(r.status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(r.text,
              "Error in XML element 'ZELMAR' on line 1:\n  Expected to find element 'NETWORK_SECURITY' below element "
              "'ZELMAR'.\n");

    Security s(R"(<NETWORK_SECURITY/>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(s.text,
              "Error in XML element 'NETWORK_SECURITY' on line 2:\n  Expected to find attribute 'encryption_mode' in "
              "element 'NETWORK_SECURITY'.\n");
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WEP"/>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(s.text,
              "Error in XML element 'NETWORK_SECURITY' on line 2:\n  Illegal attribute value 'WEP' for attribute "
              "'encryption_mode'.\n");

    for (const char *mode : {"WEP64", "WEP128", "WPA", "WPA2"}) {
        s = Security(std::string("<NETWORK_SECURITY encryption_mode=\"") + mode + "\"/>");
        // The second character is 'E' for WEP64 and WEP128 and 'P' for WPA and WPA2, which picks
        // each mode's child.
        const char *child = mode[1] == 'E' ? "WEP64_WEP128" : "WPA_WPA2";
        EXPECT_EQ(s.status, zelXmlERR_ELEMENT_MISSING) << mode;
        EXPECT_EQ(s.text, std::string("Error in XML element 'NETWORK_SECURITY' on line 2:\n  Expected to find element '") +
                              child + "' below element 'NETWORK_SECURITY'.\n");
    }
    // A passphrase given only in the other child is missing in the mode's own.
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="OPEN"
active_key="1"/><WPA_WPA2 passphrase="x"/></NETWORK_SECURITY>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(s.text,
              "Error in XML element 'WEP64_WEP128' on line 3:\n  Expected to find attribute 'passphrase' in element "
              "'WEP64_WEP128'.\n");
    // WPA with neither secret in WPA_WPA2 reports 'key' missing, while WEP above reports
    // 'passphrase'; keys in the other child do not count.
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WPA"><WEP64_WEP128 )" + std::string(kWep64Keys) +
                 R"(/><WPA_WPA2 group_encryption="AES" pairwise_encryption="AES"/></NETWORK_SECURITY>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_NE(s.text.find("attribute 'key' in element 'WPA_WPA2'"), std::string::npos);

    // CCMP and lowercase "open" are refused because values must match fixed spellings.
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WPA"><WPA_WPA2 group_encryption="CCMP" pairwise_encryption="AES"/></NETWORK_SECURITY>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_NE(s.text.find("'CCMP' for attribute 'group_encryption'"), std::string::npos);
    s = Security(R"(<NETWORK_SECURITY encryption_mode="WEP64"><WEP64_WEP128 authentication_type="open" active_key="1"/></NETWORK_SECURITY>)");
    EXPECT_EQ(s.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_NE(s.text.find("'open' for attribute 'authentication_type'"), std::string::npos);
}

TEST_F(SecurityTest, WholeConversionDerivesWithTheNetworksSsid) {
    const std::string doc =
        with(kStormwingMinimal, R"(<NETWORK_SECURITY encryption_mode="OPEN"/>)",
             R"(<NETWORK_SECURITY encryption_mode="WPA2"><WPA_WPA2 group_encryption="AES" pairwise_encryption="AES" passphrase="a passphrase"/></NETWORK_SECURITY>)");
    // &amp; is decoded, so the derivation receives "Hall & Yard", 11 characters.
    const Conversion c = to_area(with(doc, "ssid=\"net\"", "ssid=\"Hall &amp; Yard\""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // The minimal document gives 308 bytes with a 14-byte OPEN block; swapping in the 434-byte
    // WPA2 block gives 728.
    EXPECT_EQ(c.used, 308u - 14 + 434);
    ASSERT_EQ(g_wpa_calls.size(), 2u);
    EXPECT_EQ(g_wpa_calls[0].ssid, "Hall & Yard");
    // Items 205 and 206 follow items 45 and 43 and the four WEP key items.
    const size_t security = 6 + 10 + 3 + 32 + 34 + 96;
    for (size_t i = 0; i < 2; ++i) {
        const size_t item = security + kKeys + (4 + i) * kKey;
        EXPECT_EQ(c.area[item + 1], 205 + i);
        for (uint32_t j = 0; j < 32; ++j)
            EXPECT_EQ(c.area[item + 4 + j], fake_wpa_byte("a passphrase", 12, "Hall & Yard", 11, j));
    }
}

TEST_F(SecurityTest, ProbesLeaveTheErrorTextAlone) {
    EXPECT_EQ(to_area("<x").status, zelXmlERR_GENERAL);
    const std::string before = last_error_text();
    // The first conversion fails and sets the error text; this one succeeds, and its child lookups
    // that find nothing must neither change that text nor leave a non-OK last status.
    const Conversion c = to_area(kStormwingMinimal);  // OPEN, no children: every probe misses
    ASSERT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(c.last, zelXmlOK);
    EXPECT_EQ(c.error, before);
}

}  // namespace
}  // namespace zmr::readtest
