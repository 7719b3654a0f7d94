/*
 * Pins zmrGetErrorText's contract: the exact text for each status 0 to -15, the fallback text with
 * zmrERR_PARAMETER for other negative codes, refusal of bad arguments without writing, and
 * truncation to the caller's length with a terminator. Status codes are negative, so index i of
 * the golden table is the text for code -i.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "zmrlib.h"

namespace {

// Every status text, character for character: callers compare and print them.
TEST(StatusText, GoldenTable) {
    const char *expected[16] = {
        "OK!",
        "zmrlib has not been initialized. ",
        "Generic error.",
        "Checksum problem.",
        "Error in supplied parameters.",
        "Supplied password was wrong.",
        "List was not set or no more results.",
        "Remote device is unreachable.",
        "No answer arrived within given timeout.",
        "Function is not yet implemented.",
        "Permission denied.",
        "Out of space, e.g. too many open handles, to small buffer.",
        "The helper service is not running.",
        "There are duplicates in the device list.",
        "XML-file validation failed.",
        "The buffer provided was not large enough to contain the requested data.",
    };
    for (int i = 0; i < 16; ++i) {
        char buf[128];
        // Filling with 'x' makes a missing or misplaced terminator visible in the comparison.
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(zmrGetErrorText(-i, buf, sizeof buf), zmrOK) << i;
        EXPECT_STREQ(buf, expected[i]) << i;
    }
}

TEST(StatusText, UnknownCodesGiveFallbackAndFailure) {
    // Codes below -15 still fill the buffer with the fallback text, yet the call reports
    // zmrERR_PARAMETER.
    for (int32_t code : {-16, -100, INT32_MIN}) {
        char buf[64];
        EXPECT_EQ(zmrGetErrorText(code, buf, sizeof buf), zmrERR_PARAMETER) << code;
        EXPECT_STREQ(buf, "Unkown error code.") << code;
    }
}

TEST(StatusText, RefusedArgumentsLeaveBufferAlone) {
    // Positive codes and a zero length are refused without touching the buffer, checked once after
    // the first three calls; a null buffer is refused too.
    char buf[8] = "keepme";
    EXPECT_EQ(zmrGetErrorText(1, buf, sizeof buf), zmrERR_PARAMETER);
    EXPECT_EQ(zmrGetErrorText(INT32_MAX, buf, sizeof buf), zmrERR_PARAMETER);
    EXPECT_EQ(zmrGetErrorText(0, buf, 0), zmrERR_PARAMETER);
    EXPECT_STREQ(buf, "keepme");
    EXPECT_EQ(zmrGetErrorText(0, nullptr, 8), zmrERR_PARAMETER);
}

// The length includes the terminator, so at most len-1 characters are written: {-4, 6} gives the
// five characters "Error" plus NUL in bytes 0 to 5, while byte 6 keeps its 'x'.
TEST(StatusText, CutToBufferAndAlwaysTerminated) {
    struct Case {
        int32_t code;
        uint32_t len;
        const char *text;
    } cases[] = {
        {-4, 6, "Error"},           // five characters and the terminator
        {0, 3, "OK"},               // buffer of exactly the text length drops its last character
        {0, 4, "OK!"},
        {-2, 1, ""},
        {-1, 34, "zmrlib has not been initialized. "},  // trailing blank kept
        {-16, 6, "Unkow"},
    };
    for (const Case &c : cases) {
        char buf[64];
        memset(buf, 'x', sizeof buf);
        zmrGetErrorText(c.code, buf, c.len);
        EXPECT_STREQ(buf, c.text) << c.code << "/" << c.len;
        // The byte at index len lies just past the caller's buffer and must still hold the fill.
        EXPECT_EQ(buf[c.len], 'x') << "wrote past the buffer";
    }
}

}  // namespace
