// The C contract of the typed-input rules; the rules themselves are checked
// case by case through both faces from tests/inputs/cases.json.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace {

// No fixture and no load call: parsing works without the library being loaded.
TEST(Input, NeedsNoInitialisationAndFillsTheValue) {
    zmrInputValue v;
    std::memset(&v, 0xAB, sizeof v);
    ASSERT_EQ(zmrInputParse(zmrINPUT_DEVICE, "2012345200012:1001", &v, nullptr, 0), zmrOK);
    EXPECT_EQ(v.kind, zmrINPUT_DEVICE);
    // The 13 digits are stored one per hex nibble: the first five in ean_hi and the last eight in
    // ean_lo. The digits after the colon go to number.
    EXPECT_EQ(v.ean_hi, 0x20123u);
    EXPECT_EQ(v.ean_lo, 0x45200012u);
    EXPECT_EQ(v.number, 1001u);
    // The 0xAB fill shows the whole value is cleared before the kind's fields are set.
    EXPECT_EQ(v.length, 0u);  // what the kind does not fill is zero
    // The same value is reused, and the port is stored low byte first as in the address tests.
    ASSERT_EQ(zmrInputParse(zmrINPUT_IPV4_PORT, "10.0.0.1:8080", &v, nullptr, 0), zmrOK);
    EXPECT_EQ(v.address.type, zmrAddressTypeIPV4_PORT);
    EXPECT_EQ(v.address.address[4], 0x90);
    EXPECT_EQ(v.address.address[5], 0x1F);
}

TEST(Input, ARefusalLeavesTheValueAndCutsTheReasonToItsBuffer) {
    zmrInputValue v;
    std::memset(&v, 0xAB, sizeof v);
    const zmrInputValue before = v;
    char reason[16];
    std::memset(reason, 'x', sizeof reason);
    EXPECT_EQ(zmrInputParse(zmrINPUT_IPV4, "300.1.1.1", &v, reason, 12), zmrERR_PARAMETER);
    EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
    EXPECT_STREQ(reason, "'300.1.1.1'");
    // Nothing past the given length is written.
    EXPECT_EQ(reason[12], 'x');
    // A zero length or a null reason buffer is allowed; the parse is still refused.
    EXPECT_EQ(zmrInputParse(zmrINPUT_IPV4, "300.1.1.1", &v, reason, 0), zmrERR_PARAMETER);
    EXPECT_EQ(zmrInputParse(zmrINPUT_IPV4, "300.1.1.1", &v, nullptr, 16), zmrERR_PARAMETER);
}

TEST(Input, RefusesNullsAndUnknownKindsWithAReason) {
    zmrInputValue v{};
    char reason[zmrINPUT_REASON_SIZE];
    EXPECT_EQ(zmrInputParse(zmrINPUT_EAN, nullptr, &v, reason, sizeof reason), zmrERR_PARAMETER);
    EXPECT_NE(reason[0], '\0');
    EXPECT_EQ(zmrInputParse(zmrINPUT_EAN, "2012345200012", nullptr, reason, sizeof reason), zmrERR_PARAMETER);
    // Kinds 0 and 13 fall outside the known range, and the reason names the number it got.
    EXPECT_EQ(zmrInputParse(0, "1", &v, reason, sizeof reason), zmrERR_PARAMETER);
    EXPECT_EQ(zmrInputParse(13, "1", &v, reason, sizeof reason), zmrERR_PARAMETER);
    EXPECT_STREQ(reason, "unknown kind of input 13");
}

TEST(Input, TheLongestReasonFitsItsDocumentedSize) {
    // Forty bytes that each need an escape, in the kind with the longest words.
    const std::string text(60, '\x01');
    zmrInputValue v{};
    // One extra byte with an 'x' fill would show an overrun past the documented size.
    char reason[zmrINPUT_REASON_SIZE + 1];
    std::memset(reason, 'x', sizeof reason);
    ASSERT_EQ(zmrInputParse(zmrINPUT_IPV4_PORT, text.c_str(), &v, reason, sizeof reason), zmrERR_PARAMETER);
    const std::string r = reason;
    // Each \x01 is escaped as four characters, so only a prefix of the text is quoted before the
    // "...", and the whole reason stays under the documented size.
    EXPECT_LT(r.size(), size_t(zmrINPUT_REASON_SIZE) - 1);
    EXPECT_EQ(r.substr(0, 9), "'\\x01\\x01");
    EXPECT_NE(r.find("...' is not an IPv4 address and port"), std::string::npos) << r;
}

TEST(Input, PassphrasesAreNeverRepeated) {
    zmrInputValue v{};
    char reason[zmrINPUT_REASON_SIZE];
    // The reason must not echo any part of a passphrase, whether it is refused as plain text or
    // because of a control byte.
    ASSERT_EQ(zmrInputParse(zmrINPUT_WPA_PASSPHRASE, "hunter2", &v, reason, sizeof reason), zmrERR_PARAMETER);
    EXPECT_EQ(std::string(reason).find("hunter"), std::string::npos) << reason;
    ASSERT_EQ(zmrInputParse(zmrINPUT_WEP_PASSPHRASE, "hunter\x01", &v, reason, sizeof reason), zmrERR_PARAMETER);
    EXPECT_EQ(std::string(reason).find("hunter"), std::string::npos) << reason;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }
};

TEST_F(Keys, ExtendedDerivationsCheckTheirInputAndLeaveEmptyKeysOnRefusal) {
    char key[65];
    std::memset(key, 'x', sizeof key);
    const uint8_t ieee[] = {'I', 'E', 'E', 'E'};
    // On every refusal the key buffer is set to an empty string rather than left with its 'x'
    // fill.
    EXPECT_EQ(zmrNetworkGenerateWpaKeysEx("short", ieee, 4, key, sizeof key), zmrERR_PARAMETER);
    EXPECT_STREQ(key, "");
    // A name length of 0 or 33 is refused and 4 is accepted.
    EXPECT_EQ(zmrNetworkGenerateWpaKeysEx("password", ieee, 0, key, sizeof key), zmrERR_PARAMETER);
    EXPECT_EQ(zmrNetworkGenerateWpaKeysEx("password", ieee, 33, key, sizeof key), zmrERR_PARAMETER);
    // 64 bytes is refused, and 65 is enough for the 64 hex characters plus a terminator.
    EXPECT_EQ(zmrNetworkGenerateWpaKeysEx("password", ieee, 4, key, 64), zmrERR_PARAMETER);
    ASSERT_EQ(zmrNetworkGenerateWpaKeysEx("password", ieee, 4, key, sizeof key), zmrOK);
    EXPECT_STREQ(key, "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e");

    char k[5][27];
    std::memset(k, 'x', sizeof k);
    // The too-long passphrase empties all five outputs.
    EXPECT_EQ(zmrNetworkGenerateWepKeysEx(std::string(64, 'a').c_str(), k[0], k[1], k[2], k[3], k[4]),
              zmrERR_PARAMETER);
    for (const auto &one : k) EXPECT_STREQ(one, "");
    // Any null output pointer refuses the whole call.
    EXPECT_EQ(zmrNetworkGenerateWepKeysEx("badpw", k[0], k[1], k[2], nullptr, k[4]), zmrERR_PARAMETER);
    ASSERT_EQ(zmrNetworkGenerateWepKeysEx("badpw", k[0], k[1], k[2], k[3], k[4]), zmrOK);
    EXPECT_STREQ(k[0], "02cb778981");
    // The fifth key is 26 characters long, while the first is 10.
    EXPECT_EQ(std::strlen(k[4]), 26u);
}

}  // namespace
