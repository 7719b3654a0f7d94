/*
 * Checks the library's address conversions in both directions and its host-name builder.
 * zmrAddressFromString fills a zmrAddress record from text for a given type, and
 * zmrStringFromAddress prints a record into a caller buffer. Most tests run in the Address
 * fixture, which loads the library before each test and unloads it after. The one plain TEST runs
 * without the fixture, to see which error comes first when the library is not loaded. Records and
 * buffers are pre-filled with marker bytes so each test can tell exactly what a call wrote.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace {

class Address : public ::testing::Test {
protected:
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }
};

// The default length of 32 is above every minimum that MinimumBufferLengths finds (16, 22 and 22),
// so any refusal here comes from the record and not from the buffer size.
std::string text_of(const zmrAddress &a, uint32_t len = 32) {
    // Not zeros: a text without its terminator must not read as complete.
    char buf[64];
    memset(buf, 'x', sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    if (zmrStringFromAddress(buf, len, &a) != zmrOK) return "<fail>";
    return buf;
}

TEST_F(Address, ParsesAndPrintsEachType) {
    // Worked values for the table: 8080 is 0x1F90 and is stored low byte first as 0x90, 0x1F.
    // 65536 wraps to 0 in the 16-bit port. 256 and -1 become 0 and 255 modulo 256.
    struct Case {
        uint32_t type;
        const char *in;
        std::vector<uint8_t> bytes;
        const char *out;
    } cases[] = {
        {zmrAddressTypeIPV4, "192.168.1.20", {192, 168, 1, 20}, "192.168.1.20"},
        {zmrAddressTypeIPV4, "  10.0.0.1:80", {10, 0, 0, 1}, "10.0.0.1"},  // blanks skipped, rest ignored
        {zmrAddressTypeIPV4, "256.1.2.-1", {0, 1, 2, 255}, "0.1.2.255"},   // kept modulo the field
        {zmrAddressTypeIPV4_PORT, "10.0.0.1:8080", {10, 0, 0, 1, 0x90, 0x1F}, "10.0.0.1:8080"},
        {zmrAddressTypeIPV4_PORT, "1.2.3.4:65536", {1, 2, 3, 4, 0, 0}, "1.2.3.4:0"},
        {zmrAddressTypeMAC, "00:0A:ff:1b:2C:3d", {0x00, 0x0A, 0xFF, 0x1B, 0x2C, 0x3D}, "00:0a:ff:1b:2c:3d"},
    };
    for (const Case &c : cases) {
        zmrAddress a;
        // The 0xEE fill marks every byte the parser leaves alone.
        memset(&a, 0xEE, sizeof a);
        ASSERT_EQ(zmrAddressFromString(c.type, &a, c.in), zmrOK) << c.in;
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(0, memcmp(a.address, c.bytes.data(), c.bytes.size())) << c.in;
        // An IPv4 record writes only four bytes, so its byte 4 must still hold the fill.
        EXPECT_EQ(a.address[c.bytes.size()], 0xEE) << "bytes the type does not name stay as they were";
        EXPECT_EQ(text_of(a), c.out);
    }
}

TEST_F(Address, RefusedTextLeavesRecordUnchanged) {
    struct Case {
        uint32_t type;
        const char *in;
    } cases[] = {
        {zmrAddressTypeIPV4_PORT, "10.0.0.1"}, {zmrAddressTypeIPV4, "10.0.0"}, {zmrAddressTypeIPV4, ""},
        {zmrAddressTypeIPV4, "a.b.c.d"},       {zmrAddressTypeMAC, "00:11:22:33:44"}, {zmrAddressTypeMAC, "zz:11:22:33:44:55"},
    };
    for (const Case &c : cases) {
        zmrAddress a;
        // Every byte of the record is compared after a refusal, the type field too, so a parser
        // that fails part way must not have written anything.
        memset(&a, 0x5A, sizeof a);
        EXPECT_EQ(zmrAddressFromString(c.type, &a, c.in), zmrERR_PARAMETER) << c.in;
        for (size_t i = 0; i < sizeof a; ++i) ASSERT_EQ(reinterpret_cast<uint8_t *>(&a)[i], 0x5A) << c.in;
    }
}

TEST_F(Address, TypesAndNullPointers) {
    zmrAddress a{};
    char buf[32];
    // IPv6 is a known type but unsupported in both directions, so it gets NOT_IMPLEMENTED. The
    // unknown type 5 and null pointers get PARAMETER.
    EXPECT_EQ(zmrAddressFromString(zmrAddressTypeIPV6, &a, "::1"), zmrERR_NOT_IMPLEMENTED);
    EXPECT_EQ(zmrAddressFromString(5, &a, "1.2.3.4"), zmrERR_PARAMETER);
    EXPECT_EQ(zmrAddressFromString(zmrAddressTypeIPV4, nullptr, "1.2.3.4"), zmrERR_PARAMETER);
    EXPECT_EQ(zmrAddressFromString(zmrAddressTypeIPV4, &a, nullptr), zmrERR_PARAMETER);
    a.type = zmrAddressTypeIPV6;
    EXPECT_EQ(zmrStringFromAddress(buf, sizeof buf, &a), zmrERR_NOT_IMPLEMENTED);
    a.type = 5;
    EXPECT_EQ(zmrStringFromAddress(buf, sizeof buf, &a), zmrERR_PARAMETER);
    EXPECT_EQ(zmrStringFromAddress(buf, sizeof buf, nullptr), zmrERR_PARAMETER);
}

TEST_F(Address, UnknownTypePrintsTextButFails) {
    zmrAddress a{};
    char buf[16];
    // A zeroed record matches no named type. With 16 bytes the 15-character text plus its
    // terminator fits and is written, yet the call still reports an error.
    EXPECT_EQ(zmrStringFromAddress(buf, sizeof buf, &a), zmrERR_PARAMETER);
    EXPECT_STREQ(buf, "Unknown Address");
    // One byte short of that text, nothing at all is written.
    char small[15] = "untouched";
    EXPECT_EQ(zmrStringFromAddress(small, sizeof small, &a), zmrERR_PARAMETER);
    EXPECT_STREQ(small, "untouched");
}

TEST_F(Address, MinimumBufferLengths) {
    struct Case {
        uint32_t type;
        uint32_t min;
    } cases[] = {{zmrAddressTypeIPV4, 16}, {zmrAddressTypeIPV4_PORT, 22}, {zmrAddressTypeMAC, 22}};
    for (const Case &c : cases) {
        zmrAddress a{};
        a.type = c.type;
        memset(a.address, 0xFF, 6);
        char buf[32];
        EXPECT_EQ(zmrStringFromAddress(buf, c.min - 1, &a), zmrERR_PARAMETER) << c.type;
        EXPECT_EQ(zmrStringFromAddress(buf, c.min, &a), zmrOK) << c.type;
        EXPECT_LT(strlen(buf), c.min);
    }
}

// No fixture here, so the library is not loaded. A null buffer still gets PARAMETER, which shows
// it is checked before the loaded flag.
TEST(AddressUninitialised, NullBufferIsCheckedBeforeTheFlag) {
    zmrAddress a{};
    EXPECT_EQ(zmrStringFromAddress(nullptr, 32, &a), zmrERR_PARAMETER);
    char buf[32];
    EXPECT_EQ(zmrStringFromAddress(buf, 32, &a), zmrERR_NOT_INITIALIZED);
}

TEST_F(Address, HostName) {
    char buf[32];
    // The low 20 bits of the second argument print as five hex digits, and the third argument
    // prints in decimal with at least six digits. The first argument does not appear in either
    // name.
    ASSERT_EQ(zmrHostName(0x99999, 0x12345678, 42, buf, 26), zmrOK);
    EXPECT_STREQ(buf, "zm-45678-000042");
    ASSERT_EQ(zmrHostName(0, 0xFFFFFFFF, 4294967295u, buf, 26), zmrOK);
    EXPECT_STREQ(buf, "zm-fffff-4294967295");  // the longest name: 19 characters
    // A 25-byte buffer is refused and left untouched even though this 15-character name would fit,
    // so the size check is against a fixed minimum of 26.
    char small[25] = "untouched";
    EXPECT_EQ(zmrHostName(0, 0x12345678, 42, small, sizeof small), zmrERR_PARAMETER);
    EXPECT_STREQ(small, "untouched");
    EXPECT_EQ(zmrHostName(0, 1, 1, nullptr, 26), zmrERR_PARAMETER);
}

}  // namespace
