// The exports the backup tools share: the device behind a channel and the
// difference of two documents.
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "fake_flash.h"

using fake::flash;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Extended = fake::Config;

// hi and lo come from the fake's two ean words in reverse order (ean[1] gives hi, ean[0] gives
// lo), and serial from item 12. With 4 channels, 3 is the last valid index, while 4 and -1 are
// refused.
TEST_F(Extended, ChannelDeviceNamesTheDriversDevice) {
    int32_t count = 0;
    ASSERT_EQ(zmrConfigChannelCount(&count), zmrOK);
    EXPECT_EQ(count, 4);
    uint32_t hi = 0, lo = 0, serial = 0;
    ASSERT_EQ(zmrConfigChannelDevice(3, &hi, &lo, &serial), zmrOK);
    EXPECT_EQ(hi, 0x20123u);
    EXPECT_EQ(lo, 0x45200012u);
    EXPECT_EQ(serial, 1001u);

    EXPECT_EQ(zmrConfigChannelDevice(4, &hi, &lo, &serial), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigChannelDevice(-1, &hi, &lo, &serial), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigChannelDevice(0, nullptr, &lo, &serial), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigChannelCount(nullptr), zmrERR_PARAMETER);
    // Once item 12 fails, the device query reports zmrERR_GENERIC, whereas the same kind of driver
    // failure during a session open gives zmrERR_PARAMETER.
    flash().script("BusData12", {-1});
    EXPECT_EQ(zmrConfigChannelDevice(0, &hi, &lo, &serial), zmrERR_GENERIC);
    flash().channels = 100;  // the session table holds 64
    // With 100 channels the count is capped at 64, the size of the session table.
    ASSERT_EQ(zmrConfigChannelCount(&count), zmrOK);
    EXPECT_EQ(count, 64);
    flash().script("BusCount", {-1});
    EXPECT_EQ(zmrConfigChannelCount(&count), zmrERR_GENERIC);
}

// Uses an 8192-byte buffer and ignores needed. The text is read up to its NUL.
std::string diff(const std::string &a, const std::string &b, int32_t format) {
    std::vector<char> out(8192);
    uint32_t needed = 0;
    EXPECT_EQ(zmrConfigDiffXml(a.c_str(), b.c_str(), format, out.data(), uint32_t(out.size()), &needed), zmrOK);
    return out.data();
}

// The passwords and passphrase change along with the ssid. A secret attribute is reported only as
// "changed (secret)" and its values never appear in either format, while the ssid shows old and
// new. Identical documents give "[]" as JSON and empty text.
TEST_F(Extended, DiffShowsSecretsOnlyAsChanged) {
    const std::string before = fake::demo_document("bench-wpa2");
    std::string after = before;
    // Each from string must occur in the demo document, because find's result is used without a
    // check.
    for (auto [from, to] : {std::pair{"bench-admin", "new-admin-pw"}, {"plant-net-passphrase", "new-passphrase"},
                            {"ssid=\"plant-net\"", "ssid=\"yard\""}})
        after.replace(after.find(from), std::string(from).size(), to);
    const std::string text = diff(before, after, zmrDIFF_TEXT);
    EXPECT_EQ(text,
              "CONFIG_PROTECTION password: changed (secret)\n"
              "NETWORK ssid: \"plant-net\" -> \"yard\"\n"
              "NETWORK_SECURITY/WPA_WPA2 passphrase: changed (secret)\n");
    const std::string json = diff(before, after, zmrDIFF_JSON);
    for (const char *secret : {"bench-admin", "new-admin-pw", "plant-net-passphrase", "new-passphrase"}) {
        EXPECT_THAT(text, Not(HasSubstr(secret)));
        EXPECT_THAT(json, Not(HasSubstr(secret)));
    }
    EXPECT_THAT(json, HasSubstr(R"({"element":"NETWORK","attribute":"ssid","change":"changed","secret":false,)"
                                R"("old":"plant-net","new":"yard"})"));
    EXPECT_EQ(diff(before, before, zmrDIFF_JSON), "[]");
    EXPECT_EQ(diff(before, before, zmrDIFF_TEXT), "");
}

TEST_F(Extended, DiffRefusesWhatItCannotCompare) {
    const std::string doc = fake::demo_document("rack-static");
    std::vector<char> out(8);
    uint32_t needed = 0;
    // "<ZELMAR>" fails validation. A format of 2 and each null document, buffer or needed pointer
    // is a parameter error.
    EXPECT_EQ(zmrConfigDiffXml(doc.c_str(), "<ZELMAR>", zmrDIFF_JSON, out.data(), 8, &needed), zmrERR_XML_VALIDATION);
    EXPECT_EQ(zmrConfigDiffXml(doc.c_str(), doc.c_str(), 2, out.data(), 8, &needed), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigDiffXml(nullptr, doc.c_str(), zmrDIFF_JSON, out.data(), 8, &needed), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigDiffXml(doc.c_str(), doc.c_str(), zmrDIFF_JSON, nullptr, 8, &needed), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigDiffXml(doc.c_str(), doc.c_str(), zmrDIFF_JSON, out.data(), 8, nullptr), zmrERR_PARAMETER);

    const std::string other = fake::demo_document("rack-dhcp");
    // An 8-byte buffer is too small. The call still writes an empty string and reports the size it
    // needs.
    ASSERT_EQ(zmrConfigDiffXml(doc.c_str(), other.c_str(), zmrDIFF_TEXT, out.data(), 8, &needed),
              zmrERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(out[0], '\0');
    std::vector<char> fits(needed);
    uint32_t again = 0;
    ASSERT_EQ(zmrConfigDiffXml(doc.c_str(), other.c_str(), zmrDIFF_TEXT, fits.data(), needed, &again), zmrOK);
    EXPECT_EQ(again, needed);
    // needed counts the terminating NUL: a 40-character diff reports 41.
    EXPECT_EQ(std::string(fits.data()).size() + 1, needed);
    // A null buffer of size 0 counts as too small and is not a parameter error, unlike the null
    // buffer of size 8 above.
    EXPECT_EQ(zmrConfigDiffXml(doc.c_str(), other.c_str(), zmrDIFF_TEXT, nullptr, 0, &again), zmrERR_BUFFER_TOO_SMALL);
}

}  // namespace
