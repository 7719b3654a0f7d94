// The entry points: arguments, parsing, VERSION and PRODUCTFAMILY, the
// section readers outside NETWORK and NETWORK_SECURITY, and error texts.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "converter_read/docs.h"
#include "converter_read/support.h"

namespace zmr::readtest {
namespace {

// Formats a pointer the way the converter's error texts do, 0x and sixteen upper-case hex digits,
// so a null pointer reads 0x0000000000000000.
std::string pointer(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// ---- Arguments ------------------------------------------------------------------------

TEST(ToBufferArguments, EachInvalidArgumentIsRefusedBeforeParsing) {
    // Each case below spoils exactly one argument of an otherwise valid call: null text, zero
    // length, null area, null used or null reserved.
    std::string doc = kWirelinkMinimal;
    uint8_t area[4096] = {};
    uint32_t used = 77;
    int32_t reserved = 0;
    ZelXmlText good{};
    good.text = doc.data();
    good.length = uint32_t(doc.size());

    struct Case {
        const char *text;
        uint32_t length;
        uint8_t *area;
        uint32_t *used;
        void *reserved;
    } cases[] = {
        {nullptr, good.length, area, &used, &reserved}, {good.text, 0, area, &used, &reserved},
        {good.text, good.length, nullptr, &used, &reserved}, {good.text, good.length, area, nullptr, &reserved},
        {good.text, good.length, area, &used, nullptr},
    };
    for (const Case &k : cases) {
        zelXmlReset();
        ZelXmlText t = good;
        t.text = const_cast<char *>(k.text);
        t.length = k.length;
        // Any one bad argument gives zelXmlERR_GENERAL, whichever it is.
        EXPECT_EQ(zelXmlToBuffer(&t, k.area, k.used, k.reserved), zelXmlERR_GENERAL);
        int32_t status = 0;
        // The text echoes all five arguments in call order, bad or not: pointers in the 0x%016
        // form and the length in decimal.
        EXPECT_EQ(last_error_text(&status), "Error: zelXmlToBuffer(" + pointer(k.text) + ", " +
                                                std::to_string(k.length) + ", " + pointer(k.area) + ", " +
                                                pointer(k.used) + ", " + pointer(k.reserved) +
                                                ") called with invalid arguments.\n");
        EXPECT_EQ(status, zelXmlERR_GENERAL);
    }
    // Refused calls write nothing: used keeps its 77 and the zeroed area stays zero.
    EXPECT_EQ(used, 77u);
    EXPECT_EQ(area[0], 0) << "nothing written";
    // A null ZelXmlText is refused too; its text and length then show as a null pointer and 0.
    EXPECT_EQ(zelXmlToBuffer(nullptr, area, &used, &reserved), zelXmlERR_GENERAL);
    EXPECT_EQ(last_error_text(), "Error: zelXmlToBuffer(0x0000000000000000, 0, " + pointer(area) + ", " +
                                     pointer(&used) + ", " + pointer(&reserved) + ") called with invalid arguments.\n");
}

TEST(ProductFamilyArguments, NullTextOrZeroLength) {
    // A zeroed ZelXmlText has a null text and length 0; the family field's old contents appear in
    // the message.
    ZelXmlText t{};
    std::strcpy(t.xmlProductFamily, "before");
    EXPECT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlERR_GENERAL);
    EXPECT_EQ(last_error_text(),
              "Error: zelXmlGetProductFamilyInXML(0x0000000000000000, 0, before) called with invalid arguments.\n");
    std::string doc = kWirelinkMinimal;
    t.text = doc.data();
    // A text whose length is still 0 is refused as well, and the family field keeps its old value.
    EXPECT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlERR_GENERAL);
    EXPECT_STREQ(t.xmlProductFamily, "before");
    // An unterminated family field is shown up to its end, no further.
    std::memset(t.xmlProductFamily, 'f', sizeof t.xmlProductFamily);
    EXPECT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlERR_GENERAL);
    EXPECT_EQ(last_error_text(), "Error: zelXmlGetProductFamilyInXML(" + pointer(doc.data()) + ", 0, " +
                                     std::string(256, 'f') + ") called with invalid arguments.\n");
    // A null ZelXmlText pointer also returns zelXmlERR_GENERAL.
    EXPECT_EQ(zelXmlGetProductFamilyInXML(nullptr), zelXmlERR_GENERAL);
}

// ---- Parsing ----------------------------------------------------------------------------

TEST(Parsing, NotWellFormedGivesTheParserLineAndMessage) {
    const std::string doc = "<?xml version=\"1.0\"?>\n<ZELMAR>\n<VERSION>4.4</VERSION>\n<A>\n</B>\n</ZELMAR>\n";
    const Conversion c = to_area(doc, 0x5A);
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.last, zelXmlERR_GENERAL);
    // Parser errors read "Error close to XML line: N:", then the parser's own message indented by
    // two spaces, then a blank line.
    EXPECT_EQ(c.error, "Error close to XML line: 5:\n  Opening and ending tag mismatch: A line 4 and B\n\n");
    // After a parse failure used still reads 0xDEADBEEF and the area keeps its 0x5A fill: nothing
    // is written.
    EXPECT_EQ(c.used, 0xDEADBEEFu);
    EXPECT_EQ(c.area[0], 0x5A);

    ZelXmlText t{};
    std::string copy = doc;
    t.text = copy.data();
    t.length = uint32_t(copy.size());
    // The family reader parses the same way and leaves the same error text.
    EXPECT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlERR_GENERAL);
    EXPECT_EQ(last_error_text(), c.error);
}

TEST(Parsing, OnlyLengthBytesAreParsed) {
    std::string doc = kWirelinkMinimal;
    const size_t full = doc.size();
    // Bytes past length are never seen: the appended "<garbage" does not upset the parse.
    doc += "<garbage";
    ZelXmlText t{};
    t.text = doc.data();
    t.length = uint32_t(full);
    uint8_t area[4096] = {};
    uint32_t used = 0;
    int32_t reserved = 0;
    EXPECT_EQ(zelXmlToBuffer(&t, area, &used, &reserved), zelXmlOK) << last_error_text();
    // Three bytes short, the root's end tag is incomplete and the document fails to parse.
    t.length = uint32_t(full - 3);  // cuts "</ZELMAR>\n"
    EXPECT_EQ(zelXmlToBuffer(&t, area, &used, &reserved), zelXmlERR_GENERAL);
}

TEST(Parsing, ParserWarningsAndNamespaceErrorsCountAsErrors) {
    Conversion c = to_area(with(kWirelinkMinimal, "version=\"1.0\"", "version=\"1.1\""));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error close to XML line: 1:\n  Unsupported version '1.1'\n\n");
    c = to_area(with(kWirelinkMinimal, "<PROFILE_INFO", "<p:PROFILE_INFO"));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error close to XML line: 8:\n  Namespace prefix p on PROFILE_INFO is not defined\n\n");
}

TEST(Parsing, AnEarlierFailureDoesNotStickToTheNextDocument) {
    EXPECT_EQ(to_area("<broken").status, zelXmlERR_GENERAL);
    const Conversion c = to_area(kWirelinkMinimal);
    // The next conversion succeeds, and the last status follows it.
    EXPECT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(c.last, zelXmlOK);
    // The text of the earlier failure stays; only the status says success.
    EXPECT_NE(c.error.find("Error close to XML line: 1:"), std::string::npos);
}

TEST(Parsing, DeclaredEncodingIsDecoded) {
    // ISO-8859-1 bytes and UTF-16 both arrive as the same ISO-8859-1 name.
    const std::string latin1 = with(with(kWirelinkMinimal, "UTF-8", "ISO-8859-1"), "\"Default\"", "\"D\xE9\x66\x61ut\"");
    Conversion c = to_area(latin1);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // The document declares ISO-8859-1, so byte 0xE9 is one character and is stored as that one
    // byte. The profile name payload starts at 18: 16 bytes of header and version items, then the
    // name item's two header bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18])), "D\xE9" "faut");

    const std::string utf8 = with(kWirelinkMinimal, "\"Default\"", "\"D\xC3\xA9" "faut\"");
    std::string utf16 = "\xFF\xFE";  // little-endian byte order mark
    // Builds UTF-16LE by following every byte with a zero byte; the UTF-8 pair C3 A9 becomes E9
    // 00. The declaration is switched to UTF-16 in the same pass.
    for (unsigned char ch : with(utf8, "UTF-8", "UTF-16")) {
        // The sample is ASCII but for the one two-byte sequence.
        if (ch == 0xC3) continue;
        utf16 += char(ch == 0xA9 ? 0xE9 : ch);
        utf16 += '\0';
    }
    c = to_area(utf16);
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // Decoded from UTF-16, the name is stored as the same single byte 0xE9.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18])), "D\xE9" "faut");
}

TEST(Parsing, PlainAsciiReadsAlikeWhateverTheDeclaredEncoding) {
    // A document of plain ASCII is read without its decoder; one byte of
    // ISO-8859-1 in a comment on the first line makes it go through the
    // decoder. Results, error texts and lines must not tell the two apart.
    const std::string stormwing = with(kStormwingMinimal, "UTF-8", "ISO-8859-1");
    // Each case is plain ASCII. Some succeed and some fail: a missing level, an unknown region, a
    // tag mismatch, character references, an undeclared entity, and a single-quoted declaration
    // with blanks.
    const std::string cases[] = {
        with(kWirelinkMinimal, "UTF-8", "ISO-8859-1"),
        with(kWirelinkMinimal, "UTF-8", "iso-8859-1"),
        stormwing,
        with(stormwing, "level=\"PUBLIC\"", ""),
        with(stormwing, "\"WORLD\"", "\"MARS\""),
        with(stormwing, "<PROFILE_INFO", "<A>\n</B>\n<PROFILE_INFO"),
        with(stormwing, "\"net\"", "\"a&amp;b&#xE9;\""),
        with(stormwing, "\"net\"", "\"&undeclared;\""),
        with(kWirelinkMinimal, "encoding=\"UTF-8\"", "encoding = 'ISO-8859-1'"),
    };
    for (const std::string &plain : cases) {
        const Conversion fast = to_area(plain);
        const Conversion decoded = to_area(with(plain, "?>", "?><!--\xE9-->"));
        EXPECT_EQ(fast.status, decoded.status) << plain;
        EXPECT_EQ(fast.bytes(), decoded.bytes()) << plain;
        // Error texts are compared only on failure, because after a success the text can still
        // hold an earlier failure.
        if (fast.status != zelXmlOK) {
            EXPECT_EQ(fast.error, decoded.error) << plain;
        }
    }
    // The parser keeps reading the declaration for the next document.
    ASSERT_EQ(to_area(cases[0]).status, zelXmlOK);
    // An ASCII document converts first; then one with a real 0xE9 byte under the same declaration
    // must still decode.
    const Conversion c = to_area(with(cases[0], "\"Default\"", "\"D\xE9\""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // The 0xE9 byte is read as ISO-8859-1 and stored as one byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18])), "D\xE9");
}

// ---- VERSION and PRODUCTFAMILY ---------------------------------------------------------

TEST(Head, RootNameIsNotExamined) {
    // The root is renamed in both tags, and the output bytes must not change.
    std::string doc = with(with(kWirelinkMinimal, "<ZELMAR>", "<anything>"), "</ZELMAR>", "</anything>");
    const Conversion renamed = to_area(doc);
    const Conversion original = to_area(kWirelinkMinimal);
    ASSERT_EQ(renamed.status, zelXmlOK);
    EXPECT_EQ(renamed.bytes(), original.bytes());
}

TEST(Head, VersionScansAsTwoNumbers) {
    struct {
        const char *content;
        int32_t status;
        uint32_t stored;
    } cases[] = {
        {"1.0", zelXmlOK, 0x00010000},   {"4.4", zelXmlOK, 0x00040004},      {" 2. 3x", zelXmlOK, 0x00020003},
        {"-1.2", zelXmlOK, 0xFFFF0002},  {"+5.+6", zelXmlOK, 0x00050006},    {"4", zelXmlERR_DOCUMENT, 0},
        {"4 .4", zelXmlERR_DOCUMENT, 0}, {"4.", zelXmlERR_DOCUMENT, 0},      {"v4.4", zelXmlERR_DOCUMENT, 0},
        {"", zelXmlERR_DOCUMENT, 0},     {"4.4.4", zelXmlOK, 0x00040004},
    };
    // Each content replaces 4.4. Leading blanks and a sign are taken on each number, anything
    // after the second number is ignored, and a missing dot or second number fails: " 2. 3x" gives
    // 0x00020003, "-1.2" gives 0xFFFF0002, and "4 .4" fails.
    for (const auto &k : cases) {
        const Conversion c = to_area(with(kWirelinkMinimal, "<VERSION>4.4<", std::string("<VERSION>") + k.content + "<"));
        EXPECT_EQ(c.status, k.status) << k.content;
        if (k.status == zelXmlOK) {
            EXPECT_EQ(c.area[6], 0x0A);
            EXPECT_EQ(c.area[7], 0x02);
            // The word sits at bytes 12 to 15, little-endian: 6 header bytes, the version item's
            // two header bytes, then its first four-byte word.
            EXPECT_EQ(c.area[12] | c.area[13] << 8 | c.area[14] << 16 | uint32_t(c.area[15]) << 24, k.stored)
                << k.content;
        } else {
            // Every VERSION or PRODUCTFAMILY failure has this one text, with no line.
            EXPECT_EQ(c.error, "Error in element 'VERSION' or 'PRODUCTFAMILY'.") << k.content;
        }
    }
}

TEST(Head, MissingOrEmptyHeadElements) {
    // Each document lacks a usable VERSION or PRODUCTFAMILY: removed, empty, or nested one level
    // down.
    for (const std::string &doc :
         {with(kWirelinkMinimal, "<VERSION>4.4</VERSION>", ""),
          with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>", ""),
          with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>", "<PRODUCTFAMILY/>"),
          // Only direct children of the root count.
          with(kWirelinkMinimal, "<VERSION>4.4</VERSION>", "<X><VERSION>4.4</VERSION></X>")}) {
        const Conversion c = to_area(doc, 0x77);
        EXPECT_EQ(c.status, zelXmlERR_DOCUMENT);
        EXPECT_EQ(c.last, zelXmlERR_DOCUMENT);
        EXPECT_EQ(c.error, "Error in element 'VERSION' or 'PRODUCTFAMILY'.");
        // These checks come before anything is written: the area keeps its 0x77 fill and used
        // reads 0xDEADBEEF.
        EXPECT_EQ(c.area[0], 0x77);
        EXPECT_EQ(c.used, 0xDEADBEEFu);
    }
}

TEST(Head, FirstVersionElementCounts) {
    const Conversion c =
        to_area(with(kWirelinkMinimal, "<VERSION>4.4</VERSION>", "<VERSION>1.2</VERSION><VERSION>x</VERSION>"));
    ASSERT_EQ(c.status, zelXmlOK);
    // Only 1.2 is read, never the later invalid VERSION: 2 lands in byte 12 and 1 in byte 14.
    EXPECT_EQ(c.area[12], 2);
    EXPECT_EQ(c.area[14], 1);
}

TEST(Head, ProductFamilyIsNormalised) {
    // Tabs, blanks, CR and LF are dropped, even between words, and letters are lowered: "\t STORM
    // wInG\r\n " becomes stormwing.
    std::string doc = with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink<", "<PRODUCTFAMILY>\t STORM wInG\r\n <");
    ZelXmlText t{};
    // Not zeros: the family must come with its own terminator.
    std::memset(t.xmlProductFamily, 'x', sizeof t.xmlProductFamily);
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    ASSERT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlOK);
    EXPECT_STREQ(t.xmlProductFamily, "stormwing");
    // So the document needs what a stormwing document needs.
    EXPECT_EQ(to_area(doc).status, zelXmlERR_ELEMENT_MISSING);

    // Only whitespace is dropped; the hyphen stays, giving storm-wing.
    doc = with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink<", "<PRODUCTFAMILY>Storm-Wing<");
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    ASSERT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlOK);
    EXPECT_STREQ(t.xmlProductFamily, "storm-wing");
}

TEST(Head, OnlyTheFirst255BytesOfTheFamilyCount) {
    // 247 blanks and WIRELINK fill the first 255 bytes; TAIL lies past them and is dropped, so the
    // family is wirelink.
    std::string doc = with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink<",
                           "<PRODUCTFAMILY>" + std::string(247, ' ') + "WIRELINK" + "TAIL<");
    ZelXmlText t{};
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    ASSERT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlOK);
    EXPECT_STREQ(t.xmlProductFamily, "wirelink");
    // The conversion reads the family the same way and accepts the document.
    EXPECT_EQ(to_area(doc).status, zelXmlOK);

    // Of 300 bytes, 255 are kept, leaving the field's last byte for the terminator.
    doc = with(kWirelinkMinimal, "<PRODUCTFAMILY>wirelink<", "<PRODUCTFAMILY>" + std::string(300, 'x') + "<");
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    ASSERT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlOK);
    EXPECT_EQ(std::string(t.xmlProductFamily), std::string(255, 'x'));
}

TEST(Head, ProductFamilyOfAnotherFamilyIsReadButNotConverted) {
    std::string doc = kWirelinkMinimal;
    ZelXmlText t{};
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    // deviceProductFamily does not change what is read: the document's own family comes back.
    std::strcpy(t.deviceProductFamily, "stormwing");
    ASSERT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlOK);
    EXPECT_STREQ(t.xmlProductFamily, "wirelink");

    // An unknown family, normalised to skylink, is refused before anything is written; the whole
    // area keeps its 0x3C fill.
    const Conversion c = to_area(with(kWirelinkMinimal, ">wirelink<", "> Sky Link<"), 0x3C);
    EXPECT_EQ(c.status, zelXmlERR_DOCUMENT);
    EXPECT_EQ(c.last, zelXmlERR_DOCUMENT);
    EXPECT_EQ(c.error,
              "Error in element 'PRODUCTFAMLIY':\n  'skylink' is not compatible withthis library (stormwing or "
              "wirelink v4.4).\n");
    EXPECT_EQ(c.used, 0xDEADBEEFu);
    for (uint8_t b : c.area) ASSERT_EQ(b, 0x3C);
}

// ---- Section readers through the whole conversion --------------------------------------

TEST(Sections, StormwingDocumentWithoutRegionSettings) {
    // A wirelink document relabelled stormwing lacks REGION_SETTINGS; the error names the root and
    // its line, 2.
    const Conversion c = to_area(with(kWirelinkMinimal, ">wirelink<", ">stormwing<"));
    EXPECT_EQ(c.status, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(c.last, zelXmlERR_ELEMENT_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'ZELMAR' on line 2:\n  Expected to find element 'REGION_SETTINGS' below element "
              "'ZELMAR'.\n");
    EXPECT_EQ(c.used, 0xDEADBEEFu);
    // The items written before the failure stay in the area.
    EXPECT_EQ(c.area[0], 0x06);
    // The region item's length and tag at 16 and 17 are already laid when the missing element is
    // found.
    EXPECT_EQ(c.area[16], 0x03);
    EXPECT_EQ(c.area[17], 0x12);
}

TEST(Sections, RequiredElementsOfBothFamilies) {
    for (const char *element : {"PROFILE_INFO", "NETWORK", "WEBSERVER", "DEVICE_ACCESS", "CONFIG_PROTECTION"}) {
        std::string doc = kWirelinkMinimal;
        const size_t at = doc.find(std::string("<") + element + " ");
        doc.erase(at, doc.find('\n', at) - at);  // the line stays, empty
        const Conversion c = to_area(doc);
        EXPECT_EQ(c.status, zelXmlERR_ELEMENT_MISSING) << element;
        EXPECT_EQ(c.error, std::string("Error in XML element 'ZELMAR' on line 2:\n  Expected to find element '") +
                               element + "' below element 'ZELMAR'.\n");
    }
}

TEST(Sections, MissingLevelOnTheElementsLine) {
    const Conversion c = to_area(with(kWirelinkMinimal, "<DEVICE_ACCESS level=\"PUBLIC\"/>", "<DEVICE_ACCESS/>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.last, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'DEVICE_ACCESS' on line 5:\n  Expected to find attribute 'level' in element "
              "'DEVICE_ACCESS'.\n");
}

TEST(Sections, LineOfAStartTagOverSeveralLinesIsWhereItCloses) {
    // libxml2 records an element's line when its start tag is complete.
    const Conversion c =
        to_area(with(kWirelinkMinimal, "<DEVICE_ACCESS level=\"PUBLIC\"/>", "<DEVICE_ACCESS\npassword=\"x\"\n/>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    // Only the text up to the first colon is compared.
    EXPECT_EQ(c.error.substr(0, c.error.find(':')), "Error in XML element 'DEVICE_ACCESS' on line 7");
}

TEST(Sections, DeviceAccessPassword) {
    // With level PUBLIC a password is accepted but not stored.
    Conversion c = to_area(with(kWirelinkMinimal, "level=\"PUBLIC\"", "level=\"PUBLIC\" password=\"ignored\""));
    ASSERT_EQ(c.status, zelXmlOK);
    // 219 - 2 - 36 - 34 - 34 = 113: back from the end of the minimal document, past the end,
    // traffic and configuration password items.
    const size_t password = 219 - 2 - 36 - 34 - 34;  // the access password item
    EXPECT_EQ(c.area[password], 0x22);
    EXPECT_EQ(c.area[password + 1], 0xDA);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(c.area[password + 2 + i], 0);

    // PROTECTED and PRIVATE both require a password.
    for (const char *level : {"PROTECTED", "PRIVATE"}) {
        c = to_area(with(kWirelinkMinimal, "level=\"PUBLIC\"", std::string("level=\"") + level + "\""));
        EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING) << level;
        EXPECT_EQ(c.error,
                  "Error in XML element 'DEVICE_ACCESS' on line 5:\n  Expected to find attribute 'password' in "
                  "element 'DEVICE_ACCESS'.\n");
    }
    // Level values are case-sensitive.
    c = to_area(with(kWirelinkMinimal, "level=\"PUBLIC\"", "level=\"public\""));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(c.error,
              "Error in XML element 'DEVICE_ACCESS' on line 5:\n  Illegal attribute value 'public' for attribute "
              "'level'.\n");
    // This password field takes at most 31 characters, so 32 fail with zelXmlERR_GENERAL, while a
    // profile name may take 32.
    c = to_area(with(kWirelinkMinimal, "level=\"PUBLIC\"", "level=\"PRIVATE\" password=\"" + std::string(32, 'p') + "\""));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error: The string '" + std::string(32, 'p') +
                           "' can only be 31 characters for attribute 'password'\n\n");
}

TEST(Sections, ConfigProtection) {
    // With protected NO the password is dropped and the field stays zeros.
    Conversion c = to_area(with(kWirelinkMinimal, "protected=\"NO\"", "protected=\"NO\" password=\"dropped\""));
    ASSERT_EQ(c.status, zelXmlOK);
    // 219 - 2 - 36 - 34 = 147, the configuration password item just before the traffic item.
    const size_t item = 219 - 2 - 36 - 34;
    EXPECT_EQ(c.area[item + 1], 0xC8);
    EXPECT_EQ(c.area[item + 2], 0);

    c = to_area(with(kWirelinkMinimal, "protected=\"NO\"", "protected=\"YES\" password=\"on\""));
    ASSERT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[item + 2])), "on");

    c = to_area(with(kWirelinkMinimal, "protected=\"NO\"", "protected=\"YES\""));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'CONFIG_PROTECTION' on line 6:\n  Expected to find attribute 'password' in "
              "element 'CONFIG_PROTECTION'.\n");

    // Leaving out protected is also a missing attribute.
    c = to_area(with(kWirelinkMinimal, "protected=\"NO\"", ""));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'CONFIG_PROTECTION' on line 6:\n  Expected to find attribute 'protected' in "
              "element 'CONFIG_PROTECTION'.\n");

    // A password outside ISO-8859-1.
    c = to_area(with(kWirelinkMinimal, "protected=\"NO\"", "protected=\"YES\" password=\"\xE2\x82\xAC\""));
    // The euro sign has no ISO-8859-1 byte, so the value is refused.
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(c.error,
              "Error in XML element 'CONFIG_PROTECTION' on line 6:\n  Could not convert the string '\xE2\x82\xAC' to "
              "single-byte characters for attribute 'password'.\n");
}

TEST(Sections, WebserverFlags) {
    const struct {
        const char *values;
        uint16_t flags;
    } cases[] = {
        {R"(enabled="NO" change_log_settings="NO" user_data_download="NO" debug_commands="NO")", 0x0000},
        {R"(enabled="YES" change_log_settings="YES" user_data_download="YES" debug_commands="YES")", 0x0033},
        {R"(enabled="NO" change_log_settings="YES" user_data_download="NO" debug_commands="YES")", 0x0022},
    };
    // All NO gives 0, all YES gives 0x33, and NO, YES, NO, YES gives 0x22.
    for (const auto &k : cases) {
        const Conversion c = to_area(
            with(kWirelinkMinimal, R"(enabled="YES" change_log_settings="YES" user_data_download="NO" debug_commands="NO")",
                 k.values));
        ASSERT_EQ(c.status, zelXmlOK);
        // 106 = 16 bytes of header and version, 34 for the profile name, then 56 for port (4),
        // device name (34), address type (4) and addresses (14).
        const size_t item = 16 + 34 + 56;
        EXPECT_EQ(c.area[item], 0x04);
        EXPECT_EQ(c.area[item + 1], 0x5C);
        EXPECT_EQ(c.area[item + 2] | c.area[item + 3] << 8, k.flags) << k.values;
    }
    // YES and NO are case-sensitive too.
    Conversion c = to_area(with(kWirelinkMinimal, "enabled=\"YES\"", "enabled=\"yes\""));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(c.error,
              "Error in XML element 'WEBSERVER' on line 9:\n  Illegal attribute value 'yes' for attribute 'enabled'.\n");
    // Read in order: the first missing attribute is the one named.
    c = to_area(with(with(kWirelinkMinimal, "change_log_settings=\"YES\"", ""), "debug_commands=\"NO\"", ""));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_NE(c.error.find("attribute 'change_log_settings'"), std::string::npos);
}

TEST(Sections, FirstProfileInfoCounts) {
    // The second PROFILE_INFO, which lacks name, is never read.
    const Conversion c = to_area(
        with(kWirelinkMinimal, "<PROFILE_INFO name=\"Default\"/>", "<PROFILE_INFO name=\"one\"/><PROFILE_INFO/>"));
    ASSERT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18])), "one");
}

TEST(Sections, ProfileNameLimits) {
    const std::string name32(32, 'n');
    Conversion c = to_area(with(kWirelinkMinimal, "\"Default\"", "\"" + name32 + "\""));
    ASSERT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18]), 32), name32);
    // A 32-character name fills the field with no terminator; byte 50 = 16 + 34 is the port item's
    // length.
    EXPECT_EQ(c.area[50], 0x04) << "the next item follows the full field";

    // 33 characters exceed the 32 allowed and fail with zelXmlERR_GENERAL.
    c = to_area(with(kWirelinkMinimal, "\"Default\"", "\"" + name32 + "x\""));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.last, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error: The string '" + name32 + "x' can only be 32 characters for attribute 'name'\n\n");

    // Attribute names are case-sensitive: Name does not count as name.
    c = to_area(with(kWirelinkMinimal, "<PROFILE_INFO name=\"Default\"/>", "<PROFILE_INFO Name=\"x\"/>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'PROFILE_INFO' on line 8:\n  Expected to find attribute 'name' in element "
              "'PROFILE_INFO'.\n");
}

TEST(Sections, TrafficEncryption) {
    // 219 - 2 - 36 = 181, where the traffic item starts.
    const size_t item = 219 - 2 - 36;
    Conversion c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<TRAFFIC_ENCRYPTION type=\"RC4\" key=\"k\"/></ZELMAR>"));
    ASSERT_EQ(c.status, zelXmlOK);
    // RC4 stores type 1, then a zero byte, then the key at item + 4.
    EXPECT_EQ(c.area[item + 2], 1);
    EXPECT_EQ(c.area[item + 3], 0);
    EXPECT_EQ(c.area[item + 4], 'k');

    c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<TRAFFIC_ENCRYPTION type=\"AES\" key=\"k\"/>\n</ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(c.error,
              "Error in XML element 'TRAFFIC_ENCRYPTION' on line 10:\n  Illegal attribute value 'AES' for attribute "
              "'type'.\n");

    c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<TRAFFIC_ENCRYPTION type=\"NONE\"/>\n</ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'TRAFFIC_ENCRYPTION' on line 10:\n  Expected to find attribute 'key' in element "
              "'TRAFFIC_ENCRYPTION'.\n");
    // With only type missing, the message names type.
    c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<TRAFFIC_ENCRYPTION key=\"k\"/>\n</ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_NE(c.error.find("attribute 'type'"), std::string::npos);
}

TEST(Sections, RoamingSettings) {
    // Without the element the traffic item is followed by the end item.
    Conversion c = to_area(kWirelinkMinimal);
    // Without ROAMING_SETTINGS, the traffic item at 181 runs straight into the end item at 217.
    EXPECT_EQ(c.area[219 - 2 - 36], 0x24);
    EXPECT_EQ(c.area[217], 0x02);
    EXPECT_EQ(c.area[218], 0x00);

    const struct {
        const char *threshold;
        uint16_t stored;
    } cases[] = {{"70000", 4464}, {"0x10", 16}, {"010", 8}, {"-1", 65535}, {" +7", 7}};
    // A leading 0x means hex and a leading 0 means octal; leading blanks and a sign are accepted,
    // and only the low 16 bits are kept: 70000 gives 4464, 010 gives 8, -1 gives 65535.
    for (const auto &k : cases) {
        c = to_area(with(kWirelinkMinimal, "</ZELMAR>",
                         std::string("<ROAMING_SETTINGS threshold=\"") + k.threshold + "\" channels=\"0x3FFF\"/></ZELMAR>"));
        ASSERT_EQ(c.status, zelXmlOK) << c.error;
        // 227 = 219 + 8: the roaming item, 2 + 2 + 4 bytes, sits between the traffic item and the
        // end item, which moves to 225.
        EXPECT_EQ(c.used, 227u);
        EXPECT_EQ(c.area[217], 0x08);
        EXPECT_EQ(c.area[218], 0x34);
        EXPECT_EQ(c.area[219] | c.area[220] << 8, k.stored) << k.threshold;
        EXPECT_EQ(c.area[221] | c.area[222] << 8 | c.area[223] << 16 | c.area[224] << 24, 0x3FFF);
        EXPECT_EQ(c.area[225], 0x02);
    }
    c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<ROAMING_SETTINGS threshold=\"1\"/>\n</ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING);
    EXPECT_EQ(c.error,
              "Error in XML element 'ROAMING_SETTINGS' on line 10:\n  Expected to find attribute 'channels' in element "
              "'ROAMING_SETTINGS'.\n");
    // A trailing blank, unlike a leading one, makes the value illegal.
    c = to_area(with(kWirelinkMinimal, "</ZELMAR>", "<ROAMING_SETTINGS threshold=\"1 \" channels=\"1\"/>\n</ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_VALUE);
    EXPECT_EQ(c.error,
              "Error in XML element 'ROAMING_SETTINGS' on line 10:\n  Illegal attribute value '1 ' for attribute "
              "'threshold'.\n");
}

TEST(Sections, WirelinkIgnoresStormwingElements) {
    const Conversion plain = to_area(kWirelinkMinimal);
    // Wirelink does not read the malformed REGION_SETTINGS and NETWORK_SECURITY, so they change
    // nothing.
    const Conversion extra = to_area(with(kWirelinkMinimal, "</ZELMAR>",
                                          "<REGION_SETTINGS regulatory_domain=\"bad\"/>"
                                          "<NETWORK_SECURITY encryption_mode=\"bad\"/></ZELMAR>"));
    ASSERT_EQ(extra.status, zelXmlOK) << extra.error;
    EXPECT_EQ(extra.bytes(), plain.bytes());
}

TEST(Sections, AFailedConversionThenASuccessfulOne) {
    // Leaving out level fails with a missing attribute.
    EXPECT_EQ(to_area(with(kWirelinkMinimal, "level=\"PUBLIC\"", "")).status, zelXmlERR_ATTRIBUTE_MISSING);
    const Conversion c = to_area(kWirelinkMinimal);
    EXPECT_EQ(c.status, zelXmlOK);
    EXPECT_EQ(c.last, zelXmlOK);
    // The next conversion still writes all 219 bytes.
    EXPECT_EQ(c.used, 219u);
}

// Each thread reuses one parser: whatever ended the last conversion (a refused
// entity stops the parser, a broken text leaves an error, a document full of
// made-up names has the parser replaced), the next one starts clean.
TEST(Sections, EveryConversionOnAThreadStartsClean) {
    // A DOCTYPE that declares an entity is refused.
    const std::string refused = with(kWirelinkMinimal, "<ZELMAR>", "<!DOCTYPE ZELMAR [<!ENTITY a \"x\">]>\n<ZELMAR>");
    // Cut after 60 bytes, mid-document, so it does not parse.
    const std::string broken = std::string(kWirelinkMinimal).substr(0, 60);
    std::string names;
    // 5000 distinct element names; none is read, so the conversion still succeeds.
    for (int i = 0; i < 5000; ++i) names += "<N" + std::to_string(i) + "/>";
    names = with(kWirelinkMinimal, "</ZELMAR>", names + "</ZELMAR>");
    const Conversion reference = to_area(kWirelinkMinimal);
    ASSERT_EQ(reference.status, zelXmlOK) << reference.error;
    // Three rounds, each ending with a conversion that must match the reference bytes.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(to_area(refused).status, zelXmlERR_GENERAL);
        EXPECT_EQ(to_area(broken).status, zelXmlERR_GENERAL);
        EXPECT_EQ(to_area(names).status, zelXmlOK);
        const Conversion c = to_area(kWirelinkMinimal);
        EXPECT_EQ(c.status, zelXmlOK) << c.error;
        EXPECT_EQ(c.bytes(), reference.bytes());
    }
}

// ---- Documents that must not be expanded or fetched ------------------------------------

std::string billion_laughs() {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE ZELMAR [\n<!ENTITY lol \"lol\">\n";
    std::string previous = "lol";
    // Each of lol1 to lol9 references the previous entity ten times, so lol9 would expand to 10^9
    // copies of lol.
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "lol" + std::to_string(i);
        doc += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) doc += "&" + previous + ";";
        doc += "\">\n";
        previous = name;
    }
    // lol9 is referenced in an attribute and in content, yet the first declaration alone ends the
    // parse.
    return doc + "]>\n<ZELMAR>\n<VERSION>4.4</VERSION>\n<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>\n<PROFILE_INFO name=\"&" +
           previous + ";\"/>\n<X>&" + previous + ";</X>\n</ZELMAR>\n";
}

std::string quadratic_blowup() {
    // One 50 kB entity referenced 20 000 times: 1 GB when expanded, and below
    // the parser's own amplification checks.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE ZELMAR [<!ENTITY a \"" + std::string(50000, 'x') +
                      "\">]>\n<ZELMAR>\n<VERSION>4.4</VERSION>\n<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>\n"
                      "<PROFILE_INFO name=\"";
    for (int i = 0; i < 20000; ++i) doc += "&a;";
    return doc + "\"/>\n</ZELMAR>\n";
}

TEST(Entities, BillionLaughsIsRefusedUnexpanded) {
    const Conversion c = to_area(billion_laughs());
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error,
              "Error close to XML line: 3:\n  Entity 'lol' is declared, but documents may not declare entities\n\n");
    std::string doc = billion_laughs();
    ZelXmlText t{};
    t.text = doc.data();
    t.length = uint32_t(doc.size());
    // The family reader refuses the same document.
    EXPECT_EQ(zelXmlGetProductFamilyInXML(&t), zelXmlERR_GENERAL);
}

TEST(Entities, QuadraticBlowupIsRefusedUnexpanded) {
    const Conversion c = to_area(quadratic_blowup());
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error,
              "Error close to XML line: 2:\n  Entity 'a' is declared, but documents may not declare entities\n\n");
}

TEST(Entities, ParameterAndUnparsedEntitiesAreRefusedToo) {
    Conversion c = to_area(with(kWirelinkMinimal, "<ZELMAR>", "<!DOCTYPE ZELMAR [\n<!ENTITY % p \"\">\n]>\n<ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error close to XML line: 3:\n  Entity 'p' is declared, but documents may not declare entities\n\n");
    // An unparsed entity with NDATA and its notation is refused too.
    c = to_area(with(kWirelinkMinimal, "<ZELMAR>",
                     "<!DOCTYPE ZELMAR [<!NOTATION gif SYSTEM \"gif\"><!ENTITY pic SYSTEM \"p.gif\" NDATA gif>]>"
                     "<ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_NE(c.error.find("Entity 'pic' is declared"), std::string::npos);
}

TEST(Entities, PredefinedEntitiesAndCharacterReferencesStillWork) {
    // An internal DOCTYPE with no declarations is allowed.
    const Conversion c = to_area(with(with(kWirelinkMinimal, "<ZELMAR>", "<!DOCTYPE ZELMAR>\n<ZELMAR>"), "\"Default\"",
                                      "\"&lt;&amp;&#x41;&#66;&quot;&apos;&gt;\""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    // &lt;, &amp;, &#x41;, &#66;, &quot;, &apos; and &gt; give <&AB"'> in the profile name.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&c.area[18])), "<&AB\"'>");
}

TEST(Entities, ADefaultDeclaredInTheDocumentCounts) {
    const Conversion reference = to_area(kWirelinkMinimal);
    // The ATTLIST in the internal subset defaults level to PUBLIC, so dropping the attribute gives
    // the reference bytes.
    const Conversion c = to_area(with(with(kWirelinkMinimal, "<ZELMAR>",
                                           "<!DOCTYPE ZELMAR [<!ATTLIST DEVICE_ACCESS level CDATA \"PUBLIC\">]>\n<ZELMAR>"),
                                      "level=\"PUBLIC\"", ""));
    ASSERT_EQ(c.status, zelXmlOK) << c.error;
    EXPECT_EQ(c.bytes(), reference.bytes());
}

TEST(Entities, NoExternalDocumentIsLoaded) {
    // A DTD that would default the missing level, and an external entity:
    // neither is read.
    const std::string dtd = ::testing::TempDir() + "zelmar_read_test.dtd";
    // Writes a DTD file in the test's temporary directory that gives level a default.
    FILE *f = std::fopen(dtd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<!ATTLIST DEVICE_ACCESS level CDATA \"PUBLIC\">\n", f);
    std::fclose(f);
    // The file is referenced by a file URL; had it been loaded, the missing level would have been
    // defaulted.
    Conversion c = to_area(with(with(kWirelinkMinimal, "<ZELMAR>", "<!DOCTYPE ZELMAR SYSTEM \"file://" + dtd + "\">\n<ZELMAR>"),
                                "level=\"PUBLIC\"", ""));
    // Level stays missing, so the file was not read.
    EXPECT_EQ(c.status, zelXmlERR_ATTRIBUTE_MISSING) << c.error;
    // The external DTD points at port 9 on the local host, and &undeclared; is added before the
    // end tag.
    c = to_area(with(with(kWirelinkMinimal, "<ZELMAR>", "<!DOCTYPE ZELMAR SYSTEM \"http://127.0.0.1:9/z.dtd\">\n<ZELMAR>"),
                     "</ZELMAR>", "<X>&undeclared;</X></ZELMAR>"));
    EXPECT_EQ(c.status, zelXmlERR_GENERAL);
    EXPECT_EQ(c.error, "Error close to XML line: 11:\n  Entity 'undeclared' not defined\n\n");
    // Removes the temporary DTD.
    std::remove(dtd.c_str());
}

}  // namespace
}  // namespace zmr::readtest
