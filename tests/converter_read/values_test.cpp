// The value readers, the element lookup and the NULL-argument errors, called
// directly on parsed elements.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "converter_read/support.h"

namespace zmr::readtest {
namespace {

using namespace zmr::converter;

// Line 2 holds E; its attribute a carries the value under test.
struct One {
    Parsed doc;
    explicit One(const std::string &value) : doc("<R>\n<E a=\"" + value + "\"/>\n</R>") {}
    // E is looked up again on each call.
    xmlNodePtr e() const { return doc.find("E"); }
};

std::string illegal(const std::string &value, const char *attribute = "a") {
    return "Error in XML element 'E' on line 2:\n  Illegal attribute value '" + value + "' for attribute '" +
           attribute + "'.\n";
}

// The accepted texts show the rules. Leading whitespace and a sign are allowed, 0x or 0X means
// hex, and a leading 0 means octal (017 is 15). An empty value reads as 0. The result keeps the
// low 16 bits, so 65536 gives 0 and -1 gives 65535. Magnitudes beyond 32 bits first saturate to
// 0xFFFFFFFF, so 99999999999 gives 65535.
TEST(NumberReaders, SixteenBitEdgeCases) {
    const struct {
        const char *text;
        uint16_t value;
    } ok[] = {{"65536", 0},  {"-1", 65535},  {"0x1F", 31},  {"0X1f", 31}, {"", 0},     {" 12", 12},
              {"\t+12", 12}, {"017", 15},    {"0", 0},      {"00", 0},    {"-0", 0},   {"65535", 65535},
              {"4294967295", 65535}, {"99999999999", 65535}, {"-99999999999", 65535}};
    for (const auto &k : ok) {
        One one(k.text);
        // Starting v at 1 proves that the cases expecting 0 really got their value from the
        // reader.
        uint16_t v = 1;
        const Raised r = raised_by([&] { v = num_to_uint16(one.e(), "a"); });
        EXPECT_EQ(r.status, 0) << k.text << ": " << r.text;
        EXPECT_EQ(v, k.value) << k.text;
    }
    // These are rejected: trailing characters or spaces, a hex prefix with no digits, an 8 in an
    // octal number, a lone sign or blank, a double sign, decimals and exponents.
    for (const char *bad : {"12 ", "0x", "08", "1.5", "abc", "-", " ", "0x1G", "12a", "++1", "1e3"}) {
        One one(bad);
        const Raised r = raised_by([&] { num_to_uint16(one.e(), "a"); });
        EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(r.text, illegal(bad)) << bad;
    }
}

TEST(NumberReaders, WidthsKeepTheLowBits) {
    One big("0x123456789");  // saturates to 0xFFFFFFFF like a 32-bit strtoul
    // 0x123456789 needs 33 bits and so saturates to 0xFFFFFFFF.
    EXPECT_EQ(num_to_uint32(big.e(), "a"), 0xFFFFFFFFu);
    One wide("0x1FF");
    // 0x1FF keeps only its low byte 0xFF at 8 bits but its full value at 16.
    EXPECT_EQ(num_to_uint8(wide.e(), "a"), 0xFF);
    EXPECT_EQ(num_to_uint16(wide.e(), "a"), 0x1FF);
    One minus("-2");
    // -2 wraps around: 254 at 8 bits and 0xFFFFFFFE at 32.
    EXPECT_EQ(num_to_uint8(minus.e(), "a"), 254);
    EXPECT_EQ(num_to_uint32(minus.e(), "a"), 0xFFFFFFFEu);
    One max("4294967295");
    EXPECT_EQ(num_to_uint32(max.e(), "a"), 0xFFFFFFFFu);
    One over("-4294967296");
    // A negative magnitude past 32 bits also saturates to all ones.
    EXPECT_EQ(num_to_uint32(over.e(), "a"), 0xFFFFFFFFu);
    One octal("037777777777");
    // Octal 037777777777 is exactly 0xFFFFFFFF.
    EXPECT_EQ(num_to_uint32(octal.e(), "a"), 0xFFFFFFFFu);
}

TEST(NumberReaders, MissingAttribute) {
    One one("1");
    // The unary plus turns each captureless lambda into a plain function pointer, so the list has
    // a single element type; each of the five readers must report the missing attribute b with the
    // same text.
    for (auto reader : {+[](xmlNodePtr e) { num_to_uint8(e, "b"); }, +[](xmlNodePtr e) { num_to_uint16(e, "b"); },
                        +[](xmlNodePtr e) { num_to_uint32(e, "b"); }, +[](xmlNodePtr e) { yes_to_uint8(e, "b"); },
                        +[](xmlNodePtr e) { string_to_uint8(e, "b", kAccessLevels); }}) {
        const Raised r = raised_by([&] { reader(one.e()); });
        EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_MISSING);
        EXPECT_EQ(r.text, "Error in XML element 'E' on line 2:\n  Expected to find attribute 'b' in element 'E'.\n");
    }
}

TEST(YesReader, ExactKeywordsOnly) {
    // Only the exact uppercase keywords are accepted, YES as 1 and NO as 0; other case,
    // surrounding spaces, digits and other truth words are rejected.
    EXPECT_EQ(yes_to_uint8(One("YES").e(), "a"), 1);
    EXPECT_EQ(yes_to_uint8(One("NO").e(), "a"), 0);
    for (const char *bad : {"yes", "Yes", " YES", "YES ", "1", "", "NOPE", "TRUE"}) {
        One one(bad);
        const Raised r = raised_by([&] { yes_to_uint8(one.e(), "a"); });
        EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(r.text, illegal(bad)) << bad;
    }
}

TEST(KeywordReader, FirstMatchInTableOrderAndLowByte) {
    // A appears twice: the first entry wins and its 0x101 is cut to the low byte, giving 1 rather
    // than 3.
    static constexpr Keyword table[] = {{"A", 0x101}, {"B", 2}, {"A", 3}};
    EXPECT_EQ(string_to_uint8(One("A").e(), "a", table), 1);
    EXPECT_EQ(string_to_uint8(One("B").e(), "a", table), 2);
    // Matching is exact and case-sensitive, with no trimming.
    for (const char *bad : {"a", " A", "A ", "C", ""}) {
        One one(bad);
        const Raised r = raised_by([&] { string_to_uint8(one.e(), "a", table); });
        EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
        EXPECT_EQ(r.text, illegal(bad));
    }
    // The channel table accepts exactly the texts 1 to 14.
    EXPECT_EQ(string_to_uint8(One("14").e(), "a", kChannels), 14);
    // A leading zero, a space, 0 and 15 all fall outside the table's texts.
    for (const char *bad : {"06", " 6", "0", "15", "6 "}) {
        One one(bad);
        EXPECT_EQ(raised_by([&] { string_to_uint8(one.e(), "a", kChannels); }).status, zelXmlERR_ATTRIBUTE_VALUE) << bad;
    }
}

TEST(TextReader, ConvertsClearsAndCounts) {
    uint8_t field[8];
    std::memset(field, 0xEE, sizeof field);
    One one("ab\xC3\xA9\xC3\xBF");  // "abé" and y with diaeresis, U+00FF
    // Each two-byte UTF-8 sequence becomes one Latin-1 byte, so six input bytes give 4 characters,
    // and the rest of the field is zeroed.
    EXPECT_EQ(text_to_latin1(one.e(), "a", field, sizeof field, 0), 4);
    const uint8_t expected[8] = {'a', 'b', 0xE9, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(field, expected, sizeof field), 0);

    // A limit as large as the field leaves no terminator.
    One full("12345678");
    EXPECT_EQ(text_to_latin1(full.e(), "a", field, sizeof field, 8), 8);
    EXPECT_EQ(std::memcmp(field, "12345678", 8), 0);
    // Limit 0 means the size less one.
    const Raised r = raised_by([&] { text_to_latin1(full.e(), "a", field, sizeof field, 0); });
    EXPECT_EQ(r.status, zelXmlERR_GENERAL);
    EXPECT_EQ(r.text, "Error: The string '12345678' can only be 7 characters for attribute 'a'\n\n");
    // The field is cleared first, then filled up to the limit.
    EXPECT_EQ(std::memcmp(field, "1234567", 8), 0);

    One empty("");
    std::memset(field, 0xEE, sizeof field);
    // An empty value writes no characters but still clears all eight bytes.
    EXPECT_EQ(text_to_latin1(empty.e(), "a", field, sizeof field, 0), 0);
    for (uint8_t b : field) EXPECT_EQ(b, 0);
}

TEST(TextReader, CharactersOutsideLatin1) {
    uint8_t field[32];
    One one("price \xE2\x82\xAC 5");  // the euro sign
    // The euro sign has no Latin-1 byte, so conversion fails with a value error that has the line
    // prefix and quotes the original UTF-8 text.
    const Raised r = raised_by([&] { text_to_latin1(one.e(), "a", field, sizeof field, 31); });
    EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(r.text,
              "Error in XML element 'E' on line 2:\n  Could not convert the string 'price \xE2\x82\xAC 5' to "
              "single-byte characters for attribute 'a'.\n");
}

TEST(TextReader, LongValuesAreQuotedUpTo255Bytes) {
    uint8_t field[32];
    const std::string value(400, 'v');
    One one(value);
    // The 400-byte value overflows the limit of 31, and the message quotes only its first 255
    // bytes.
    const Raised r = raised_by([&] { text_to_latin1(one.e(), "a", field, sizeof field, 31); });
    EXPECT_EQ(r.status, zelXmlERR_GENERAL);
    EXPECT_EQ(r.text, "Error: The string '" + std::string(255, 'v') + "' can only be 31 characters for attribute 'a'\n\n");
}

TEST(ElementLookup, FirstElementChildByName) {
    // The comment, the text and the processing instruction named E are not elements, and the E
    // inside X is not a direct child, so the first match is the E with n='1'.
    Parsed doc("<R><!-- E -->text<?E pi?><X><E n='deep'/></X><E n='1'/><E n='2'/></R>");
    const xmlNodePtr e = findFirstElementNode(doc.root(), "E");
    ASSERT_NE(e, nullptr);
    XmlString n(xmlGetProp(e, reinterpret_cast<const xmlChar *>("n")));
    EXPECT_STREQ(reinterpret_cast<const char *>(n.get()), "1");
    // Names are compared case-sensitively.
    EXPECT_EQ(findFirstElementNode(doc.root(), "e"), nullptr);
    EXPECT_EQ(findFirstElementNode(doc.root(), "Y"), nullptr);
}

TEST(Errors, NoLinePrefixWithoutALineNumber) {
    // An element the parser did not make has line 0.
    XmlString name(xmlCharStrdup("E"));
    xmlNodePtr e = xmlNewNode(nullptr, name.get());
    const Raised r = raised_by([&] { num_to_uint16(e, "a"); });
    EXPECT_EQ(r.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(r.text, "  Expected to find attribute 'a' in element 'E'.\n");
    // The node belongs to no document, so the test frees it itself.
    xmlFreeNode(e);
}

TEST(Errors, NullArgumentsNameTheRoutine) {
    // Each case passes NULL for one or more pointer arguments; some routines are checked once with
    // a null context and once with a null output area.
    uint8_t out[1024] = {};
    Parsed doc("<R/>");
    ConversionContext ctx = context_of(doc);
    int32_t domain = 0;
    const struct {
        const char *routine;
        std::function<void()> call;
    } cases[] = {
        {"getXMLConfigVersion", [&] { getXMLConfigVersion(nullptr, out); }},
        {"getXMLConfigVersion", [&] { getXMLConfigVersion(&ctx, nullptr); }},
        {"getXMLPowerSettings", [&] { getXMLPowerSettings(nullptr, out); }},
        {"channelPowerSetting", [&] { channelPowerSetting(nullptr, 3); }},
        {"getXMLProfile", [&] { getXMLProfile(nullptr, out); }},
        {"getXMLWebserver", [&] { getXMLWebserver(&ctx, nullptr); }},
        {"getXMLAccessLevel", [&] { getXMLAccessLevel(&ctx, nullptr); }},
        {"getXMLAccessPassword", [&] { getXMLAccessPassword(nullptr, out); }},
        {"getXMLConfigProtection", [&] { getXMLConfigProtection(nullptr, out); }},
        {"getXMLTraficEncryption", [&] { getXMLTraficEncryption(nullptr, out); }},
        {"getXMLRoamingSettings", [&] { getXMLRoamingSettings(nullptr, out); }},
        {"getXMLNetworkGeneralsettings", [&] { getXMLNetworkGeneralsettings(nullptr, out); }},
        {"getXMLNetworkGeneralsettings", [&] { getXMLNetworkGeneralsettings(&ctx, nullptr); }},
        {"getXMLNetworkSecurity", [&] { getXMLNetworkSecurity(&ctx, nullptr); }},
        {"getXMLWEPPassphrase", [&] { getXMLWEPPassphrase(nullptr); }},
        {"getXMLWPAPassphrase", [&] { getXMLWPAPassphrase(doc.root(), nullptr); }},
        {"getXMLWepKey", [&] { getXMLWepKey(nullptr, out); }},
        {"getXMLWPAKey", [&] { getXMLWPAKey(nullptr); }},
        {"getMajorMinorVersion", [&] { getMajorMinorVersion(doc.root(), &domain, nullptr, nullptr); }},
        {"findFirstElementNode", [&] { findFirstElementNode(nullptr, "E"); }},
        {"num_to_uint8", [&] { num_to_uint8(nullptr, "a"); }},
        {"num_to_uint16", [&] { num_to_uint16(doc.root(), nullptr); }},
        {"num_to_uint32", [&] { num_to_uint32(nullptr, "a"); }},
        {"yes_to_uint8", [&] { yes_to_uint8(nullptr, "a"); }},
        {"string_to_uint8", [&] { string_to_uint8(doc.root(), "a", nullptr, 1); }},
        {"text_to_latin1", [&] { text_to_latin1(doc.root(), "a", nullptr, 4, 0); }},
    };
    for (const auto &k : cases) {
        const Raised r = raised_by(k.call);
        // Every routine must report an internal error whose text names that routine.
        EXPECT_EQ(r.status, zelXmlERR_INTERNAL) << k.routine;
        EXPECT_EQ(r.text, std::string("Function '") + k.routine + "()' called with NULL.\n");
    }
}

}  // namespace
}  // namespace zmr::readtest
