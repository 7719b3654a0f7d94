// WLAN scanning against a scripted device, and the security texts.
#include <cstring>
#include <string>

#include "network/fake_device.h"

namespace {

using fake::Answer;
using fake::block;
using fake::Bytes;

// The tests below queue the device's replies with answer(), run one scan-result call through
// Result::fetch(), and then read what the library sent from queries().
class Wlan : public fake::Session {
protected:
    // One scan result's out-parameters, pre-filled so that writes show.
    struct Result {
        // A field still reading -9 after a call was not written by that call.
        int32_t value0 = -9, value1 = -9, value2 = -9, capability = -9, value7 = -9;
        zmrAddress mac;
        char ssid[40];
        zmrCipherInfo wpa{-9, -9, -9, -9}, wpa2{-9, -9, -9, -9};
        Result() {
            // With 0xEE in every byte, a test can see that only the six address bytes were
            // written, because address[6] keeps 0xEE.
            std::memset(&mac, 0xEE, sizeof mac);
            // The 40 'X' bytes reach past the 33 bytes that a 32-character SSID and its NUL need,
            // so any write beyond that shows up.
            std::memset(ssid, 'X', sizeof ssid);
        }
        zmrStatus fetch() {
            // The library's parameter order does not follow the field names: value2, value1, MAC,
            // value0, SSID, capability, value7, then the WPA and WPA2 cipher info.
            return zmrWlanGetScanResults(kChannel, &value2, &value1, &mac, &value0, ssid, &capability, &value7, &wpa,
                                         &wpa2);
        }
        // Only the first six address bytes are compared.
        Bytes mac_bytes() const { return Bytes(mac.address, mac.address + 6); }
    };

    // A name reply: head byte, SSID bytes from offset 1, MAC at 19.
    static Answer name(uint8_t head, const std::string &ssid, Bytes mac = {}) {
        // 28 bytes is the reply size the library asks for; the SSID part spans offsets 1 to 18, so
        // at most 18 characters fit before the MAC.
        Bytes b(28, 0);
        b[0] = head;
        std::copy(ssid.begin(), ssid.end(), b.begin() + 1);
        std::copy(mac.begin(), mac.end(), b.begin() + 19);
        // The leading 0 is the exchange status; the tests below also script -6, which comes back
        // as zmrERR_UNREACHABLE, and -5 on the name query, which comes back as zmrERR_NO_RESULTS.
        return {0, b};
    }
};

const Bytes kMac{0x02, 0x5A, 0x10, 0x00, 0x00, 0x04};

TEST_F(Wlan, StartScanRequest) {
    // The last request byte is p3's low byte with bit 7 set: 1 gives 0x81, 0x80 stays 0x80, and
    // 0x17F gives 0x7F | 0x80 = 0xFF. Bytes 4 and 5 are the low bytes of p1 (0x34 from 0x1234) and
    // p2 (0xFF from -1).
    const struct {
        int32_t p1, p2, p3;
        Bytes request;
    } cases[] = {
        {0, 0, 1, {0, 0, 0, 0, 0, 0, 0x81}},
        {0, 0, 0x80, {0, 0, 0, 0, 0, 0, 0x80}},
        {0x1234, -1, 0x17F, {0, 0, 0, 0, 0x34, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so every case sees only its own query.
        fake::device().queries.clear();
        answer({{0, block({0x00})}});
        EXPECT_EQ(zmrWlanStartScan(kChannel, c.p1, c.p2, c.p3), zmrOK);
        ASSERT_EQ(queries().size(), 1u);
        EXPECT_EQ(queries()[0].code, 7);
        EXPECT_EQ(queries()[0].request, c.request);
        EXPECT_EQ(queries()[0].reply_size, 28u);
    }
    // The single reply byte decides the result: 0xFF is a refusal and gives zmrERR_TIMEOUT, any
    // other byte such as 0xFE is accepted, and a failed exchange (-6) gives zmrERR_UNREACHABLE.
    answer({{0, block({0xFF})}, {0, block({0xFE})}, {-6, {}}});
    EXPECT_EQ(zmrWlanStartScan(kChannel, 0, 0, 0), zmrERR_TIMEOUT);
    EXPECT_EQ(zmrWlanStartScan(kChannel, 0, 0, 0), zmrOK) << "only 0xFF is a refusal";
    EXPECT_EQ(zmrWlanStartScan(kChannel, 0, 0, 0), zmrERR_UNREACHABLE);
}

TEST_F(Wlan, ShortNameAndRecord) {
    Bytes record(28, 0);
    // Read against the checks below, all little-endian: bytes 0, 1 and 7 give 6, 1 and 9, and byte
    // 2 (0xC4) is signed and gives -60. Bytes 3-4 and 5-6 are the WPA and WPA2 info0, bytes 8 and
    // 9 their group ciphers, and bytes 10-13 and 14-17 their suites. Bytes 18-19 are the
    // capability 0x8011, and bytes 20-21 and 22-23 are info1, read unsigned (0xFFFF, not -1). The
    // last four bytes are not checked.
    const uint8_t head[] = {6, 1, 0xC4, 0x34, 0x12, 0x78, 0x56, 9, 2, 4,
                            0xA2, 0, 0, 0xF0, 0xA4, 0x0A, 0, 0, 0x11, 0x80, 0xCD, 0xAB, 0xFF, 0xFF, 1, 2, 3, 4};
    std::copy(std::begin(head), std::end(head), record.begin());
    answer({name(0x05, "depot", kMac), {0, record}});
    Result r;
    ASSERT_EQ(r.fetch(), zmrOK);
    ASSERT_EQ(queries().size(), 2u);
    // The name query (code 15) comes first and the record query (code 8) second, each with a
    // one-byte zero request.
    EXPECT_EQ(queries()[0].code, 15);
    EXPECT_EQ(queries()[0].request, Bytes{0});
    EXPECT_EQ(queries()[0].reply_size, 28u);
    EXPECT_EQ(queries()[1].code, 8);
    EXPECT_EQ(queries()[1].request, Bytes{0});
    EXPECT_EQ(queries()[1].reply_size, 28u);

    EXPECT_STREQ(r.ssid, "depot");
    EXPECT_EQ(r.mac.type, uint32_t(zmrAddressTypeMAC));
    EXPECT_EQ(r.mac_bytes(), kMac);
    // The library writes the type and exactly six address bytes.
    EXPECT_EQ(r.mac.address[6], 0xEE);
    EXPECT_EQ(r.value0, 6);
    EXPECT_EQ(r.value1, 1);
    EXPECT_EQ(r.value2, -60);
    EXPECT_EQ(r.value7, 9);
    // Bytes 0x11, 0x80 read low byte first.
    EXPECT_EQ(r.capability, 0x8011);
    EXPECT_EQ(r.wpa.info0, 0x1234);
    EXPECT_EQ(r.wpa2.info0, 0x5678);
    EXPECT_EQ(r.wpa.groupCipher, 2);
    EXPECT_EQ(r.wpa2.groupCipher, 4);
    EXPECT_EQ(r.wpa.suites, int32_t(0xF00000A2u));
    EXPECT_EQ(r.wpa2.suites, 0x0AA4);
    EXPECT_EQ(r.wpa.info1, 0xABCD);
    EXPECT_EQ(r.wpa2.info1, 0xFFFF);
}

TEST_F(Wlan, LongNameComesInTwoParts) {
    // The first part's head byte is the full length, 21, and that part carries 18 characters. The
    // continuation's head is 0x80 | 21 and carries the last 3 characters. The library joins 18 + 3
    // characters and only then asks for the record, which makes three queries.
    const std::string ssid = "Stormwing Depot North";  // 21 characters
    answer({name(uint8_t(ssid.size()), ssid.substr(0, 18), kMac),
            name(uint8_t(0x80 | ssid.size()), ssid.substr(18), {9, 9, 9, 9, 9, 9}), {0, block({})}});
    Result r;
    ASSERT_EQ(r.fetch(), zmrOK);
    EXPECT_EQ(std::string(r.ssid), ssid);
    EXPECT_EQ(r.mac_bytes(), kMac) << "the continuation leaves the MAC alone";
    EXPECT_EQ(queries().size(), 3u);

    const std::string longest(32, 'L');
    // 32 characters, split 18 + 14, is the longest name accepted here; this continuation carries
    // no MAC at all.
    answer({name(32, longest.substr(0, 18), kMac), name(0x80 | 32, longest.substr(18)), {0, block({})}});
    Result r2;
    ASSERT_EQ(r2.fetch(), zmrOK);
    EXPECT_EQ(std::string(r2.ssid), longest);
}

TEST_F(Wlan, EndAndNotReady) {
    // A head byte of 0xFF gives zmrERR_NO_RESULTS and 0xFE gives zmrERR_TIMEOUT. Either ends the
    // call after the name query, with no record query and the SSID left alone.
    answer({name(0xFF, ""), name(0xFE, "")});
    Result r;
    EXPECT_EQ(r.fetch(), zmrERR_NO_RESULTS);
    EXPECT_EQ(r.fetch(), zmrERR_TIMEOUT);
    EXPECT_EQ(r.ssid[0], 'X');
    EXPECT_EQ(queries().size(), 2u);
}

TEST_F(Wlan, MalformedNamesNeverOverrunOrLoop) {
    // Each script is a name sequence the library must reject. The cases are an announced length
    // over 32 (33, or 0x7F = 127), and a continuation whose length (0xFD & 0x7F = 125) disagrees
    // with the first part's 20. The last two are a second first part where a continuation was due,
    // and a continuation with no first part. queries is how many name replies the library may
    // consume before giving up.
    const struct {
        const char *what;
        std::vector<Answer> script;
        size_t queries;
    } cases[] = {
        {"33 characters announced", {name(33, std::string(27, 'a'), kMac)}, 1},
        {"127 characters announced", {name(0x7F, std::string(27, 'a'), kMac)}, 1},
        {"continuation of 127", {name(20, std::string(18, 'a'), kMac), name(0xFD, "")}, 2},
        {"a first part twice", {name(20, std::string(18, 'a'), kMac), name(20, std::string(18, 'b'), kMac)}, 2},
        {"continuation first", {name(0x80 | 20, "zz")}, 1},
    };
    for (const auto &c : cases) {
        fake::device().queries.clear();
        fake::device().answers.assign(c.script.begin(), c.script.end());
        // Always something left to answer, so that a loop would show.
        for (int i = 0; i < 5; ++i) fake::device().answers.push_back(name(20, std::string(18, 'c'), kMac));
        Result r;
        const zmrStatus st = r.fetch();
        EXPECT_NE(st, zmrOK) << c.what;
        EXPECT_EQ(queries().size(), c.queries) << c.what;
        // Bytes 33 to 39 of the SSID buffer must still read 'X', so nothing is written past the 32
        // characters and NUL of the longest valid name.
        EXPECT_EQ(std::string(r.ssid + 33, 7), std::string(7, 'X')) << c.what;
    }
}

TEST_F(Wlan, FailedRecordKeepsNameAndMac) {
    // The name arrives but the record exchange fails with -6. The SSID and MAC already copied from
    // the name stay, while the record fields keep -9.
    answer({name(5, "depot", kMac), {-6, {}}});
    Result r;
    EXPECT_EQ(r.fetch(), zmrERR_UNREACHABLE);
    EXPECT_STREQ(r.ssid, "depot");
    EXPECT_EQ(r.mac_bytes(), kMac);
    EXPECT_EQ(r.value0, -9);
    EXPECT_EQ(r.wpa.groupCipher, -9);

    // A name exchange that fails with -5 comes back as zmrERR_NO_RESULTS.
    answer({{-5, {}}});
    EXPECT_EQ(r.fetch(), zmrERR_NO_RESULTS);
}

TEST_F(Wlan, NullOutputsAreRefused) {
    int32_t i;
    zmrAddress a;
    zmrCipherInfo c;
    char ssid[33];
    // Each call leaves out a different output, and the empty query list shows each refusal happens
    // before any device query.
    EXPECT_EQ(zmrWlanGetScanResults(kChannel, &i, &i, &a, &i, nullptr, &i, &i, &c, &c), zmrERR_PARAMETER);
    EXPECT_EQ(zmrWlanGetScanResults(kChannel, &i, &i, nullptr, &i, ssid, &i, &i, &c, &c), zmrERR_PARAMETER);
    EXPECT_EQ(zmrWlanGetScanResults(kChannel, &i, &i, &a, &i, ssid, &i, &i, &c, nullptr), zmrERR_PARAMETER);
    EXPECT_TRUE(queries().empty());
}

// Security texts need no session.
class SecurityText : public ::testing::Test {
protected:
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }
    static std::string text(int32_t capability, zmrCipherInfo wpa, zmrCipherInfo wpa2) {
        char out[256];
        // The fourth argument is 0 in every call in this file.
        EXPECT_EQ(zmrWlanGetSecurityText(out, sizeof out, capability, 0, &wpa, &wpa2), zmrOK);
        return out;
    }
};

// A group cipher of 0xFF marks the cipher info as absent. When both are absent, the capability's
// 0x10 bit chooses WEP over OPEN; when either is present, it decides the text whatever the
// capability.
constexpr zmrCipherInfo kNone{0, 0, 0xFF, 0};

// Suites are read a nibble at a time from the low end: 0x9242 gives 2, 4, 2, 9, printed as
// P1-TKIP, P2-AES, P3-TKIP and (RADIUS). A nibble of 0xA prints (PSK), and a group cipher of 2 or
// 4 prints G-TKIP or G-AES, while 3 prints nothing.
TEST_F(SecurityText, Rules) {
    const struct {
        int32_t capability;
        zmrCipherInfo wpa, wpa2;
        const char *text;
    } cases[] = {
        {0x0011, kNone, {0, 0, 4, 0xA4}, "WPA2: G-AES P1-AES (PSK) "},
        {0x0000, kNone, {0, 0, 4, 0xA4}, "WPA2: G-AES P1-AES (PSK) "},
        {0x0011, kNone, kNone, "WEP "},
        {0x0010, kNone, kNone, "WEP "},
        {0x0000, kNone, kNone, "OPEN "},
        {0x0001, kNone, kNone, "OPEN "},
        {0, {0, 0, 2, 0x9242}, kNone, "WPA: G-TKIP P1-TKIP P2-AES P3-TKIP (RADIUS) "},
        {0, {0, 0, 2, 0xA2}, {0, 0, 2, 0xA42}, "WPA: G-TKIP P1-TKIP (PSK) WPA2: G-TKIP P1-TKIP P2-AES (PSK) "},
        {0, {0, 0, 3, 0xA4}, kNone, "WPA: P1-AES (PSK) "},
        {0, kNone, {0, 0, 3, 0}, "WPA2: "},
        // Codes other than 2, 4, 9 and 10 say nothing; bits 28-31 are ignored.
        {0, kNone, {0, 0, 4, int32_t(0x41357618u)}, "WPA2: G-AES "},
        {0, kNone, {0, 0, 4, int32_t(0x24242424u)}, "WPA2: G-AES P1-AES P2-TKIP P3-AES P4-TKIP P5-AES P6-TKIP P7-AES "},
    };
    for (const auto &c : cases) EXPECT_EQ(text(c.capability, c.wpa, c.wpa2), c.text);
}

TEST_F(SecurityText, LongestTextFits) {
    // Seven nibbles of 9 print seven "(RADIUS) " of 9 characters each. "WPA: G-TKIP " (12) plus 63
    // makes 75, "WPA2: G-TKIP " (13) plus 63 makes 76, and 151 in all fits the 256-byte buffer.
    const zmrCipherInfo radius{0, 0, 2, 0x9999999};
    EXPECT_EQ(text(0, radius, radius).size(), 151u);
}

TEST_F(SecurityText, BufferSizes) {
    const zmrCipherInfo wpa2{0, 0, 4, 0xA4};
    const std::string full = "WPA2: G-AES P1-AES (PSK) ";
    char out[300];

    std::memset(out, 'X', sizeof out);
    // A size equal to the text's 25 characters leaves no room for the NUL. The call fails but
    // still writes the first 24 characters and a terminator, and nothing beyond them.
    EXPECT_EQ(zmrWlanGetSecurityText(out, uint32_t(full.size()), 0, 0, &kNone, &wpa2), zmrERR_PARAMETER);
    EXPECT_EQ(std::string(out), full.substr(0, full.size() - 1));
    EXPECT_EQ(out[full.size()], 'X');

    std::memset(out, 'X', sizeof out);
    // One more byte fits the whole text and its NUL, and the byte after it stays untouched.
    EXPECT_EQ(zmrWlanGetSecurityText(out, uint32_t(full.size() + 1), 0, 0, &kNone, &wpa2), zmrOK);
    EXPECT_EQ(std::string(out), full);
    EXPECT_EQ(out[full.size() + 1], 'X');

    // The rest of the copied span is NUL-filled, up to 256 bytes.
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(zmrWlanGetSecurityText(out, sizeof out, 0, 0, &kNone, &wpa2), zmrOK);
    EXPECT_EQ(out[255], '\0');
    EXPECT_EQ(out[256], 'X');

    std::memset(out, 'X', sizeof out);
    // A zero size is accepted and writes nothing, so even null pointers pass.
    EXPECT_EQ(zmrWlanGetSecurityText(out, 0, 0, 0, &kNone, &wpa2), zmrOK);
    EXPECT_EQ(zmrWlanGetSecurityText(nullptr, 0, 0, 0, nullptr, nullptr), zmrOK);
    EXPECT_EQ(out[0], 'X');

    // With a non-zero size, a null output buffer or a null WPA info is refused.
    EXPECT_EQ(zmrWlanGetSecurityText(nullptr, 10, 0, 0, &kNone, &wpa2), zmrERR_PARAMETER);
    EXPECT_EQ(zmrWlanGetSecurityText(out, 10, 0, 0, nullptr, &wpa2), zmrERR_PARAMETER);
}

}  // namespace
