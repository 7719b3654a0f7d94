// Published key vectors through the exports, with the simulated
// configuration library doing the derivation.
#include <string>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace {

// Each test brackets its calls between initialising and unloading the library, so no library state
// carries over from one test to the next.
class Vectors : public ::testing::Test {
protected:
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }
};

TEST_F(Vectors, WpaPreSharedKeys) {
    const struct {
        const char *passphrase, *ssid, *psk;
    } cases[] = {
        {"password", "IEEE", "F42406B6315650A8A7C6DD80734F3A2D4C2D8787DBE933EA37BEAB3AAFA68808"},
        {"ThisIsAPassword", "ThisIsASSID", "0DC01789C661D352DCEF655CA35DFD6C01275C699982B1AAA95C3BB3A36F7EF7"},
    };
    for (const auto &c : cases) {
        // Room for the 64 hex digits of the expected key plus the terminating NUL.
        char key[65];
        ASSERT_EQ(zmrNetworkGenerateWpaKeys(c.passphrase, c.ssid, key), zmrOK) << c.passphrase;
        EXPECT_EQ(std::string(key), c.psk) << c.passphrase;
    }
}

TEST_F(Vectors, WepKeys) {
    // Each 32-byte buffer has room for the 10-hex-digit keys checked in k[0] to k[3] and the
    // 26-digit key checked in k128.
    char k[4][32], k128[32];
    ASSERT_EQ(zmrNetworkGenerateWepKeys("badpw", k[0], k[1], k[2], k[3], k128), zmrOK);
    EXPECT_STREQ(k[0], "02CB778981");
    EXPECT_STREQ(k[1], "C27236DFB1");
    EXPECT_STREQ(k[2], "C90C104FA2");
    EXPECT_STREQ(k[3], "A804571CC0");
    // A second passphrase is derived to check only the 26-digit key; the four short keys it
    // overwrites are not checked again.
    ASSERT_EQ(zmrNetworkGenerateWepKeys("abcdefghijklm", k[0], k[1], k[2], k[3], k128), zmrOK);
    EXPECT_STREQ(k128, "F343DCEF2A6EA4CE5D63DABC45");
}

TEST_F(Vectors, RefusedPassphrasesGiveParameter) {
    char k[5][32], key[65];
    EXPECT_EQ(zmrNetworkGenerateWepKeys("", k[0], k[1], k[2], k[3], k[4]), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGenerateWpaKeys("", "IEEE", key), zmrERR_PARAMETER);
    // On refusal the WPA export still fills the buffer, with 64 '0' characters and a terminator,
    // so the string read back is well defined.
    EXPECT_EQ(std::string(key), std::string(64, '0'));
}

}  // namespace
