// Key derivation exports against a scripted derivation: what is passed, the
// key text, and the statuses.
#include <cstring>
#include <string>

#include "network/fake_device.h"

namespace {

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        zmrInitializeLibrary();
        // The Device is reset on every test, so lengths, derive_result and wep_calls start at zero
        // and derived_key starts empty.
        fake::device() = fake::Device{};
    }
    void TearDown() override { zmrUnloadLibrary(); }
};

TEST_F(Keys, WpaLengthsAreBounded) {
    const std::string p70(70, 'p'), s40(40, 's');
    const struct {
        const char *passphrase, *ssid;
        uint32_t passphrase_length, ssid_length;
    } cases[] = {
        {p70.c_str(), s40.c_str(), 63, 32},
        {"password", "IEEE", 8, 4},
        {"", "", 0, 0},
    };
    // The cases show the lengths passed on to the derivation: 70 and 40 characters are capped at
    // 63 and 32, and empty strings pass 0 yet still give zmrOK, because the fake answers
    // derive_result 0.
    for (const auto &c : cases) {
        char key[65];
        EXPECT_EQ(zmrNetworkGenerateWpaKeys(c.passphrase, c.ssid, key), zmrOK);
        EXPECT_EQ(fake::device().passphrase_length, c.passphrase_length);
        EXPECT_EQ(fake::device().ssid_length, c.ssid_length);
    }
}

TEST_F(Keys, WpaKeyTextIsUpperCaseHex) {
    fake::device().derived_key.assign(32, 0);
    fake::device().derived_key[0] = 0x0A;
    fake::device().derived_key[1] = 0xFF;
    fake::device().derived_key[31] = 0xC3;
    char key[80];
    std::memset(key, 'X', sizeof key);
    ASSERT_EQ(zmrNetworkGenerateWpaKeys("password", "IEEE", key), zmrOK);
    // Bytes 0x0A and 0xFF give "0AFF", the 29 zero bytes give 58 '0' digits, and 0xC3 gives "C3":
    // 64 characters with the terminator at index 64, while index 65 keeps the fill.
    EXPECT_EQ(std::string(key), "0AFF" + std::string(58, '0') + "C3");
    EXPECT_EQ(key[65], 'X');
}

TEST_F(Keys, FailedDerivationStillWritesDigits) {
    const struct {
        int32_t result;
        zmrStatus status;
    } cases[] = {{-4, zmrERR_PASSWORD}, {-1, zmrERR_GENERIC}, {-3, zmrERR_PARAMETER}};
    // Each nonzero derivation result maps to its status, and because derived_key is empty the fake
    // writes no key bytes, yet the text is still 64 '0' digits.
    for (const auto &c : cases) {
        fake::device().derive_result = c.result;
        char key[65];
        std::memset(key, 'X', sizeof key);
        EXPECT_EQ(zmrNetworkGenerateWpaKeys("password", "IEEE", key), c.status);
        EXPECT_EQ(std::string(key), std::string(64, '0'));
    }
}

TEST_F(Keys, WepPassesThroughAndMapsTheResult) {
    char k[5][32];
    EXPECT_EQ(zmrNetworkGenerateWepKeys("secret", k[0], k[1], k[2], k[3], k[4]), zmrOK);
    // The text is the fake's "0102030405", which reaches the caller's first buffer; the -4 result
    // then maps to zmrERR_PASSWORD.
    EXPECT_STREQ(k[0], "0102030405");
    fake::device().derive_result = -4;
    EXPECT_EQ(zmrNetworkGenerateWepKeys("secret", k[0], k[1], k[2], k[3], k[4]), zmrERR_PASSWORD);
    EXPECT_EQ(fake::device().wep_calls, 2);
}

TEST_F(Keys, NullPointersAreRefusedBeforeTheLibrary) {
    char k[5][32];
    EXPECT_EQ(zmrNetworkGenerateWepKeys(nullptr, k[0], k[1], k[2], k[3], k[4]), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGenerateWepKeys("secret", k[0], k[1], k[2], nullptr, k[4]), zmrERR_PARAMETER);
    // Null arguments are refused before the device library is called, so wep_calls stays zero.
    EXPECT_EQ(fake::device().wep_calls, 0);
    char key[65];
    EXPECT_EQ(zmrNetworkGenerateWpaKeys(nullptr, "IEEE", key), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGenerateWpaKeys("password", nullptr, key), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGenerateWpaKeys("password", "IEEE", nullptr), zmrERR_PARAMETER);
}

}  // namespace
