// Offline verification: results, the cut of the error text at every buffer
// size that matters, and the converter-status mapping.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "verify/docs.h"
#include "zelxml.h"
#include "zmrlib.h"

namespace {

using zmr::testdocs::load;

// Each test runs between zmrInitializeLibrary and zmrUnloadLibrary.
class VerifyXml : public ::testing::Test {
protected:
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }

    // The converter's own text for a document, as a direct conversion leaves it.
    static std::string converter_text(const std::string &doc) {
        // text.text must be writable, so the converter gets a copy of the document.
        std::string copy = doc;
        ZelXmlText text{};
        text.text = copy.data();
        text.length = uint32_t(copy.size());
        uint8_t area[4096] = {};
        uint32_t used = 0;
        int32_t reserved = 0;
        // Only documents the converter refuses are passed in, so the last error read next is this
        // conversion's text.
        EXPECT_NE(zelXmlToBuffer(&text, area, &used, &reserved), zelXmlOK);
        char error[2048];
        int32_t status = 0;
        EXPECT_EQ(zelXmlGetLastError(error, sizeof error, &status), 0);
        return error;
    }
};

// Each document must verify without zmrConfigVerifyXml writing a single byte to the error buffer,
// not even a NUL.
TEST_F(VerifyXml, ValidDocumentsLeaveTheErrorBufferAlone) {
    for (const char *name : {"stormwing_key.xml", "wirelink.xml", "stormwing_wpa_passphrase.xml",
                             "stormwing_wep_passphrase.xml"}) {
        char error[64];
        // The 'x' fill shows any byte written, since a NUL or any other text would break the
        // 64-byte comparison below.
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(zmrConfigVerifyXml(load(name).c_str(), error, sizeof error), zmrOK) << name;
        EXPECT_EQ(std::string(error, sizeof error), std::string(sizeof error, 'x')) << name;
    }
}

TEST_F(VerifyXml, InvalidDocumentsHandOutTheConverterText) {
    struct Case {
        const char *name;
        const char *starts_with;
    } const cases[] = {
        {"missing_level.xml", "Error in XML element 'DEVICE_ACCESS' on line "},
        {"unknown_family.xml", "Error in element 'PRODUCTFAMLIY':\n  'storm-wing' is not compatible"},
        {"not_well_formed.xml", "Error close to XML line: "},
    };
    for (const Case &c : cases) {
        const std::string doc = load(c.name);
        const std::string expected = converter_text(doc);
        // rfind with position 0 is true only when the text starts with the prefix.
        ASSERT_EQ(expected.rfind(c.starts_with, 0), 0u) << c.name << ": " << expected;
        char error[2048];
        EXPECT_EQ(zmrConfigVerifyXml(doc.c_str(), error, sizeof error), zmrERR_XML_VALIDATION) << c.name;
        // The export hands out the converter's own text unchanged, not a text of its own.
        EXPECT_EQ(error, expected) << c.name;
    }
    // An empty text is refused by the converter, not by the export.
    char error[256];
    // The empty document gets the same status as the refused documents, with the converter's call
    // named at the start of the text.
    EXPECT_EQ(zmrConfigVerifyXml("", error, sizeof error), zmrERR_XML_VALIDATION);
    EXPECT_EQ(std::string(error).rfind("Error: zelXmlToBuffer(", 0), 0u) << error;
}

TEST_F(VerifyXml, ErrorTextIsCutToTheBuffer) {
    const std::string doc = load("missing_level.xml");
    const std::string text = converter_text(doc);
    // For a text of 40 characters n is 41: size 40 gives the first 39, and size 41 holds all 40
    // with the NUL but still reports too small.
    const uint32_t n = uint32_t(text.size()) + 1;  // with its NUL
    struct Case {
        uint32_t size;
        zmrStatus status;
        std::string written;
    } const cases[] = {
        {1, zmrERR_BUFFER_TOO_SMALL, ""},
        {2, zmrERR_BUFFER_TOO_SMALL, text.substr(0, 1)},
        {n - 1, zmrERR_BUFFER_TOO_SMALL, text.substr(0, n - 2)},
        {n, zmrERR_BUFFER_TOO_SMALL, text},  // all of it fits, but no byte to spare
        {n + 1, zmrERR_XML_VALIDATION, text},
    };
    for (const Case &c : cases) {
        // The eight '#' bytes past the given size must survive, showing nothing is written beyond
        // it.
        std::string buffer(c.size + 8, '#');  // canary bytes behind the given size
        EXPECT_EQ(zmrConfigVerifyXml(doc.c_str(), buffer.data(), c.size), c.status) << "size " << c.size;
        // c_str stops at the NUL the call wrote inside the given size, so this compares only the
        // cut text.
        EXPECT_EQ(std::string(buffer.c_str()), c.written) << "size " << c.size;
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "size " << c.size;
    }
}

TEST_F(VerifyXml, BadArgumentsTouchNothing) {
    char error[16];
    std::memset(error, 'x', sizeof error);
    const std::string doc = load("missing_level.xml");
    // A null document, a null buffer and a zero size are each refused, and none writes a byte to
    // the buffer.
    EXPECT_EQ(zmrConfigVerifyXml(nullptr, error, sizeof error), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigVerifyXml(doc.c_str(), nullptr, sizeof error), zmrERR_PARAMETER);
    EXPECT_EQ(zmrConfigVerifyXml(doc.c_str(), error, 0), zmrERR_PARAMETER);
    EXPECT_EQ(std::string(error, sizeof error), std::string(sizeof error, 'x'));

    zmrUnloadLibrary();
    // Once the library is unloaded the call refuses with zmrERR_NOT_INITIALIZED before touching
    // the buffer.
    EXPECT_EQ(zmrConfigVerifyXml(doc.c_str(), error, sizeof error), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(std::string(error, sizeof error), std::string(sizeof error, 'x'));
}

// Unnamed values between the named ones test the ranges: -2 and -13 map to generic, -7 to
// parameter, and positive values and both int32 extremes to generic.
TEST(MapConverterStatus, Table) {
    using zmr::config::mapConverterStatus;
    const struct {
        int32_t converter;
        zmrStatus expected;
    } cases[] = {
        {zelXmlOK, zmrOK},
        {zelXmlERR_GENERAL, zmrERR_GENERIC},
        {-2, zmrERR_GENERIC},
        {zelXmlERR_ATTRIBUTE_MISSING, zmrERR_PARAMETER},
        {zelXmlERR_ATTRIBUTE_VALUE, zmrERR_PARAMETER},
        {zelXmlERR_ELEMENT_MISSING, zmrERR_PARAMETER},
        {-7, zmrERR_PARAMETER},
        {zelXmlERR_DOCUMENT, zmrERR_PARAMETER},
        {zelXmlERR_BUFFER_TOO_SMALL, zmrERR_PARAMETER},
        {-13, zmrERR_GENERIC},
        {zelXmlERR_INTERNAL, zmrERR_GENERIC},
        {INT32_MIN, zmrERR_GENERIC},
        {1, zmrERR_GENERIC},
        {INT32_MAX, zmrERR_GENERIC},
    };
    for (const auto &c : cases) EXPECT_EQ(mapConverterStatus(c.converter), c.expected) << c.converter;
}

}  // namespace
