// Unexported helpers of discovery: product families, address text reading and
// secret checksums.
#include <cstring>

#include <gtest/gtest.h>

#include "devicelibs/product_range.h"
#include "discovery/discoveryInt.h"

namespace {

using namespace zmr::discovery;

// Literal EANs: a mistyped entry of the product table must not pass by
// checking the table against itself.
TEST(ProductFamily, FollowsThePrefixAndTheWiredProductList) {
    // Family 1 for products on the wired list, 2 for any other product under the maker's prefix,
    // and 0 for any other prefix; the neighbour 0x45100016 getting 2 shows the list is matched
    // exactly, not as a range.
    EXPECT_EQ(zmr::products::product_family(0x20123, 0x45100015), 1) << "2012345100015";
    EXPECT_EQ(zmr::products::product_family(0x20123, 0x45100022), 1) << "2012345100022";
    EXPECT_EQ(zmr::products::product_family(0x20123, 0x45200012), 2) << "2012345200012";
    EXPECT_EQ(zmr::products::product_family(0x20123, 0x45100016), 2) << "a neighbour of a wired product";
    EXPECT_EQ(zmr::products::product_family(0x20123, 0x99999999), 2) << "any other product of the maker";
    EXPECT_EQ(zmr::products::product_family(0x40000, 0x45100015), 0) << "not the maker's prefix";
    EXPECT_EQ(zmr::products::product_family(0x20124, 0x45100015), 0) << "a neighbouring prefix";
}

TEST(ParseIpv4, ReadsLikeDecimalFormattedInput) {
    struct Case {
        const char *text;
        bool ok;
        uint8_t want[4];
    } const cases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {" \t10.0.0.1", true, {10, 0, 0, 1}},
        {"10. 0.\n0. 1", true, {10, 0, 0, 1}},  // blanks before a number are skipped
        {"10.0.0.1:80", true, {10, 0, 0, 1}},
        {"256.-1.+7.511", true, {0, 255, 7, 255}},
        {"1.2.3.4294967297", true, {1, 2, 3, 1}},  // taken modulo 2^32, never overflowing
        {"10 .0.0.1", false, {}},
        {"10.0.0", false, {}},
        {"10.0.0.", false, {}},
        {"0x1.2.3.4", false, {}},
        {"", false, {}},
        {"a.b.c.d", false, {}},
        {"1.2.3.-", false, {}},
    };
    // Each number keeps its low byte, so 256 gives 0, -1 gives 255 and 511 gives 255; a blank
    // between a number and its dot, a hex prefix or a missing fourth number fails.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // The length passed includes the terminator.
        ASSERT_EQ(parse_ipv4(c.text, std::strlen(c.text) + 1, out), c.ok);
        if (c.ok)
            EXPECT_EQ(0, std::memcmp(out, c.want, 4));
        else
            EXPECT_EQ(out[0], 0xEE) << "untouched";
    }
}

TEST(ParseIpv4, StopsAtTheEndOfItsField) {
    const char field[] = {'1', '.', '2', '.', '3', '.', '4', '5'};
    uint8_t out[4];
    ASSERT_TRUE(parse_ipv4(field, 7, out));
    EXPECT_EQ(out[3], 4);
    EXPECT_FALSE(parse_ipv4(field, 6, out)) << "the fourth number lies past the field";
}

TEST(SecretChecksum, KnownValuesAndBounds) {
    // Byte 0 holds the secret's length, and its bytes start at index 3, here three letters.
    uint8_t r[32] = {3, 0, 0, 0x61, 0x62, 0x63};
    EXPECT_EQ(secret_checksum(r, sizeof r), 0xBC8E);
    r[3] = 0xD5, r[4] = 0x37, r[5] = 0x9A;
    EXPECT_EQ(secret_checksum(r, sizeof r), 0xBADF);
    r[0] = 0;
    EXPECT_EQ(secret_checksum(r, sizeof r), 6137);
    // A length byte beyond the record reads only the record's own bytes.
    r[0] = 0xFF;
    // 29 is the 32-byte record less its three leading bytes, so a length of 0xFF is treated like
    // the largest length that fits.
    uint8_t full[32] = {29};
    std::memcpy(full + 3, r + 3, 29);
    EXPECT_EQ(secret_checksum(r, sizeof r), secret_checksum(full, sizeof full));
}

}  // namespace
