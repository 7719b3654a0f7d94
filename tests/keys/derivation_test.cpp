// The simulated configuration library's WLAN key derivations, checked against
// published vectors, and its refusals of bad input.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devicelibs/velaflash.h"

namespace {

// Lowercase hex, high nibble first, two digits per byte (0x0A gives "0a"), to match the lowercase
// WPA vectors.
std::string hex(const uint8_t *bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[bytes[i] >> 4];
        s += kDigits[bytes[i] & 0xF];
    }
    return s;
}

struct WepKeys {
    char k[4][32];
    char k128[32];
    // Every byte starts as 'x', so bytes the generator does not write stay visible.
    WepKeys() { std::memset(this, 'x', sizeof *this); }
    int32_t generate(const char *passphrase) { return VelaGenerateWepKeys2(passphrase, k[0], k[1], k[2], k[3], k128); }
};

TEST(WepKeys, PublishedVectors) {
    WepKeys keys;
    ASSERT_EQ(VelaGenerateWepKeys2("badpw", keys.k[0], keys.k[1], keys.k[2], keys.k[3], keys.k128), 0);
    EXPECT_STREQ(keys.k[0], "02CB778981");
    EXPECT_STREQ(keys.k[1], "C27236DFB1");
    EXPECT_STREQ(keys.k[2], "C90C104FA2");
    EXPECT_STREQ(keys.k[3], "A804571CC0");
    // Only the terminator follows the text; the rest of each buffer is left alone.
    EXPECT_EQ(keys.k[0][11], 'x');
    // The 128-bit key text has 26 characters, its terminator is at 26, and index 27 keeps the
    // fill.
    EXPECT_EQ(keys.k128[27], 'x');

    ASSERT_EQ(keys.generate("abcdefghijklm"), 0);
    EXPECT_STREQ(keys.k128, "F343DCEF2A6EA4CE5D63DABC45");
}

TEST(WepKeys, HighBytesCountAsUnsigned) {
    // A sign-extended 0xE9 would fill the upper seed bits; unsigned, the seed
    // is 0xE9 and the first key byte is byte 2 of one generator step from it.
    WepKeys keys;
    ASSERT_EQ(keys.generate("\xE9"), 0);
    // The step is computed in uint32_t, so it wraps modulo 2^32; bits 16 to 23 are the expected
    // first key byte, printed as two uppercase hex digits like the key text.
    const uint32_t step = 0xE9u * 0x343FDu + 0x269EC3u;
    char expect[3];
    std::snprintf(expect, sizeof expect, "%02X", (step >> 16) & 0xFF);
    // Only the first two characters, that is the first key byte, are compared.
    EXPECT_EQ(std::string(keys.k[0], 2), expect);
}

TEST(WepKeys, PassphraseLengthLimits) {
    WepKeys keys;
    // 63 characters is the longest passphrase accepted, and it still yields a 26-character 128-bit
    // key.
    EXPECT_EQ(keys.generate(std::string(63, 'p').c_str()), 0);
    EXPECT_EQ(std::strlen(keys.k128), 26u);

    WepKeys untouched;
    // 64 characters and an empty passphrase both give -3, and the checks after them show nothing
    // was written.
    EXPECT_EQ(untouched.generate(std::string(64, 'p').c_str()), -3);
    EXPECT_EQ(untouched.generate(""), -3);
    EXPECT_EQ(untouched.k[0][0], 'x');
    EXPECT_EQ(untouched.k128[0], 'x');
}

TEST(WepKeys, NullPointersAreRefused) {
    char a[32], b[32], c[32], d[32], e[32];
    // A null passphrase, a null first key buffer or a null 128-bit buffer each give -3.
    EXPECT_EQ(VelaGenerateWepKeys2(nullptr, a, b, c, d, e), -3);
    EXPECT_EQ(VelaGenerateWepKeys2("badpw", a, b, c, d, nullptr), -3);
    EXPECT_EQ(VelaGenerateWepKeys2("badpw", nullptr, b, c, d, e), -3);
}

TEST(WpaKey, PublishedVectors) {
    struct Case {
        const char *passphrase, *ssid, *psk;
    } const cases[] = {
        {"password", "IEEE", "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91"},
        {"ThisIsAPassword", "ThisIsASSID", "0dc6e368c20ad8b091d39484626366da2481302443ee8419b473201c1b64a0b6"},
    };
    for (const Case &c : cases) {
        uint8_t key[32] = {};
        // Lengths come from strlen and the key size is 32 bytes, the only size the refusal cases
        // below accept.
        ASSERT_EQ(VelaExpandWpaKeys(c.passphrase, uint32_t(std::strlen(c.passphrase)), c.ssid,
                                    uint32_t(std::strlen(c.ssid)), key, 32),
                  0)
            << c.passphrase;
        EXPECT_EQ(hex(key, 32), c.psk) << c.passphrase;
    }
}

TEST(WpaKey, OnlyTheGivenLengthsCount) {
    // Lengths, not terminators, bound passphrase and SSID: a 32-byte SSID field
    // without a NUL and a passphrase cut short by its length.
    const std::string ssid32(32, 's');
    const std::string ssid_tail = ssid32 + "tail";
    uint8_t a[32], b[32];
    ASSERT_EQ(VelaExpandWpaKeys("password", 8, ssid32.c_str(), 32, a, 32), 0);
    // The second call differs only in bytes beyond the given lengths, so equal keys show that
    // those bytes are ignored.
    ASSERT_EQ(VelaExpandWpaKeys("passwordXYZ", 8, ssid_tail.c_str(), 32, b, 32), 0);
    EXPECT_EQ(hex(a, 32), hex(b, 32));
    // An empty SSID is a valid (if unusual) salt.
    EXPECT_EQ(VelaExpandWpaKeys("password", 8, nullptr, 0, a, 32), 0);
}

TEST(WpaKey, BadInputIsRefusedAndNothingWritten) {
    const std::string p63(63, 'p'), p64(64, 'p');
    struct Case {
        const char *what;
        const char *passphrase;
        uint32_t passphrase_length;
        const char *ssid;
        uint32_t ssid_length;
        bool null_key;
        uint32_t key_size;
    } const cases[] = {
        {"null passphrase", nullptr, 8, "IEEE", 4, false, 32},
        {"null key", "password", 8, "IEEE", 4, true, 32},
        {"null ssid with a length", "password", 8, nullptr, 4, false, 32},
        {"empty passphrase", "", 0, "IEEE", 4, false, 32},
        {"64 characters", p64.c_str(), 64, "IEEE", 4, false, 32},
        {"33-byte SSID", "password", 8, "0123456789012345678901234567890123", 33, false, 32},
        {"key size 16", "password", 8, "IEEE", 4, false, 16},
        {"tab in passphrase", "pass\tword", 9, "IEEE", 4, false, 32},
        {"NUL inside the length", "pass\0word", 9, "IEEE", 4, false, 32},
        {"byte above 126", "pass\x80word", 9, "IEEE", 4, false, 32},
    };
    // Every case must give -3 and leave key[0] at 0xAA; the SSID literal has 34 characters, but
    // only its stated length of 33 is checked.
    for (const Case &c : cases) {
        uint8_t key[32];
        std::memset(key, 0xAA, sizeof key);
        EXPECT_EQ(VelaExpandWpaKeys(c.passphrase, c.passphrase_length, c.ssid, c.ssid_length,
                                    c.null_key ? nullptr : key, c.key_size),
                  -3)
            << c.what;
        EXPECT_EQ(key[0], 0xAA) << c.what;
    }
    uint8_t key[32];
    EXPECT_EQ(VelaExpandWpaKeys(p63.c_str(), 63, "IEEE", 4, key, 32), 0);
    // Space and '~' are accepted, so the allowed passphrase bytes reach from 32 to 126, while tab,
    // 0x80 and an embedded NUL within the length are refused.
    EXPECT_EQ(VelaExpandWpaKeys(" ~", 2, "IEEE", 4, key, 32), 0);
}

}  // namespace
