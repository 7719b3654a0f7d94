// Device status over the helper service's socket: the request texts and the
// reply rules, against a test server that answers exactly as scripted.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "service/service.h"
#include "support/isolation.h"
#include "test_server.h"
#include "zmrlib.h"

namespace {

using zmr::test::TestServer;
using Clock = std::chrono::steady_clock;

// When false, SetUp skips each test if the helper service's socket is already taken.
const bool g_isolated = zmr::test::isolate_machine_wide_names();

// Four little-endian words.
std::string words(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Byte i comes from word i/4, lowest byte first. For example, words(1, …) begins with the
    // bytes 01 00 00 00, and byte 5 is the second word shifted right by 8.
    std::string s(16, '\0');
    const uint32_t w[4] = {a, b, c, d};
    for (int i = 0; i < 16; ++i) s[size_t(i)] = char(w[i / 4] >> (8 * (i % 4)));
    return s;
}

// ean_hi 0x20123 and ean_lo 0x45200012 appear in the request text in decimal as 131363 and
// 1159725074, and the serial appears as given.
zmrDeviceInfo device(uint32_t ean_hi = 0x20123, uint32_t ean_lo = 0x45200012, uint32_t serial = 1001) {
    zmrDeviceInfo d{};
    d.ean_hi = ean_hi;
    d.ean_lo = ean_lo;
    d.serial = serial;
    return d;
}

class ServiceStatus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_isolated && !zmr::test::shared_socket_free(zmr::service::kPipeName))
            GTEST_SKIP() << "another helper service holds the machine-wide socket";
        zmrInitializeLibrary();
    }
    void TearDown() override { zmrUnloadLibrary(); }
};

TEST_F(ServiceStatus, BinaryRepliesGiveStateAndStartInfo) {
    // Each reply is four words: 1, the start result, the state, and a fourth word that no expected
    // output depends on. In these cases a state above 15 reads as 0. The start info is the start
    // result plus one for states 3, 8 and 9 when the start result is at most 6, and 0 otherwise.
    struct Case {
        uint32_t start_result, state, want_state, want_start_info;
    } const cases[] = {
        {2, 4, 4, 0},    // started: no start result applies
        {2, 3, 3, 3},    // starting, wrong password
        {1, 8, 8, 2},    // unwilling, in use
        {6, 9, 9, 7},    // rediscover pending, highest start result
        {7, 9, 9, 0},    // start result out of range
        {0, 20, 0, 0},   // state out of range
        {2, 15, 15, 0},  // highest state
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " start " + std::to_string(c.start_result));
        // A fresh server for each case, so requests() holds only this case's request.
        TestServer server(zmr::service::kPipeName, words(1, c.start_result, c.state, 0xDEADBEEF));
        ASSERT_TRUE(server.listening());
        const zmrDeviceInfo d = device(0x20123, 0x45200012, 1001);
        uint32_t state = 99, start_info = 99;
        ASSERT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrOK);
        EXPECT_EQ(state, c.want_state);
        EXPECT_EQ(start_info, c.want_start_info);
        ASSERT_EQ(server.requests().size(), 1u);
        // Decimal fields in a fixed order. The binary status request ends in question=1, while the
        // text request below has no such field.
        EXPECT_EQ(server.requests()[0], "eanhi=131363,eanlo=1159725074,serial=1001,question=1");
    }
}

TEST_F(ServiceStatus, InvalidBinaryRepliesAreTimeoutsAndTouchNothing) {
    // Only a reply of exactly 16 bytes whose first word is 1 is accepted. First words 0 and 2 fail
    // just like the wrong lengths and the empty reply.
    const std::string cases[] = {
        words(1, 0, 4, 0).substr(0, 12),  // short
        words(1, 0, 4, 0) + "x",          // long
        words(0, 0, 4, 0),                // not valid
        words(2, 0, 4, 0),
        "",
    };
    for (const std::string &reply : cases) {
        SCOPED_TRACE("reply of " + std::to_string(reply.size()) + " bytes");
        TestServer server(zmr::service::kPipeName, reply);
        const zmrDeviceInfo d = device();
        // The seeded values must survive, since a refused reply writes neither output.
        uint32_t state = 77, start_info = 88;
        EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
        EXPECT_EQ(state, 77u);
        EXPECT_EQ(start_info, 88u);
    }
}

TEST_F(ServiceStatus, TextRepliesAreCutAndTerminatedInTheBuffer) {
    // A reply's text ends at its first NUL, at most buffer_len - 1 bytes are kept, and a NUL
    // follows them. A reply without its own NUL loses its last byte to the terminator even in a
    // larger buffer, so ten digits into 100 give nine.
    struct Case {
        std::string reply;
        uint32_t buffer_len;
        std::string want;
    } const cases[] = {
        {std::string("0123456789", 11), 5, "0123"},          // own terminator, cut to fit
        {std::string("0123456789", 11), 11, "0123456789"},   // exactly fits
        {std::string("0123456789", 11), 100, "0123456789"},  // fits
        {"0123456789", 100, "012345678"},                    // no terminator: the last byte makes room for one
        {"0123456789", 4, "012"},
        {std::string("ab\0cdefgh", 9), 100, "ab"},           // a terminator inside ends the text
        {"", 100, ""},                                       // an empty reply is the empty text
        {std::string("x", 2), 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("reply '" + c.reply + "' into " + std::to_string(c.buffer_len));
        TestServer server(zmr::service::kPipeName, c.reply);
        const zmrDeviceInfo d = device(0x20123, 0x45200012, 7);
        char buffer[128];
        // Filled with '#' so that any byte written at or past buffer_len shows up. buffer_len is
        // at most 100, inside the 128 bytes.
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(zmrDeviceGetServiceStatusText(&d, buffer, c.buffer_len), zmrOK);
        EXPECT_EQ(std::string(buffer), c.want);
        EXPECT_EQ(buffer[c.buffer_len], '#') << "nothing written past the buffer";
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], "eanhi=131363,eanlo=1159725074,serial=7");
    }
}

TEST_F(ServiceStatus, ALongestReplyFitsAndALongerOneIsRefused) {
    {
        // 4095 letters and a NUL make 4096 bytes, the largest reply accepted here. The 4097 bytes
        // below are refused as a timeout, and the buffer keeps its old text.
        TestServer server(zmr::service::kPipeName, std::string(4095, 'a') + '\0');
        const zmrDeviceInfo d = device();
        char buffer[4096];
        ASSERT_EQ(zmrDeviceGetServiceStatusText(&d, buffer, sizeof buffer), zmrOK);
        EXPECT_EQ(std::strlen(buffer), 4095u);
    }
    TestServer server(zmr::service::kPipeName, std::string(4097, 'a'));
    const zmrDeviceInfo d = device();
    char buffer[8] = "keep";
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, buffer, sizeof buffer), zmrERR_TIMEOUT);
    EXPECT_STREQ(buffer, "keep");
}

TEST_F(ServiceStatus, NoServerOrAHangUpIsATimeoutAtOnce) {
    const zmrDeviceInfo d = device();
    uint32_t state = 0, start_info = 0;
    char text[16] = "keep";
    const auto start = Clock::now();
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrERR_TIMEOUT);
    // Both calls together must fail within two seconds when nothing listens, rather than waiting
    // as they would for a silent server.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "nobody serves: no waiting";

    // In HangUp mode the server closes without answering. That must not be taken for an empty
    // reply, which the text call would turn into the empty text.
    TestServer server(zmr::service::kPipeName, "", TestServer::Mode::HangUp);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrERR_TIMEOUT) << "a hang-up is no empty reply";
    EXPECT_STREQ(text, "keep");
}

TEST_F(ServiceStatus, AServerThatNeverAnswersTimesOutWithinTheTimeOut) {
    TestServer server(zmr::service::kPipeName, "", TestServer::Mode::Silent);
    const zmrDeviceInfo d = device();
    uint32_t state = 0, start_info = 0;
    const auto start = Clock::now();
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
    const auto waited = Clock::now() - start;
    // The call gives up no sooner than 3.9 s and no later than 10 s.
    EXPECT_GE(waited, std::chrono::milliseconds(3900));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "never a hang";
}

TEST_F(ServiceStatus, BadArgumentsAreRefusedWithoutTraffic) {
    TestServer server(zmr::service::kPipeName, words(1, 0, 4, 0));
    // A zero in either EAN half is refused.
    const zmrDeviceInfo no_hi = device(0, 1, 1), no_lo = device(1, 0, 1), ok = device();
    uint32_t state = 0, start_info = 0;
    char text[8];
    EXPECT_EQ(zmrDeviceGetServiceStatus(&no_lo, &state, &start_info), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatus(&no_hi, &state, &start_info), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatus(nullptr, &state, &start_info), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatus(&ok, nullptr, &start_info), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatus(&ok, &state, nullptr), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&no_lo, text, sizeof text), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&no_hi, text, sizeof text), zmrERR_PARAMETER);
    // A length of 0 leaves no room even for the terminator.
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&ok, text, 0), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&ok, nullptr, sizeof text), zmrERR_PARAMETER);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(nullptr, text, sizeof text), zmrERR_PARAMETER);
    // None of the refused calls sent anything to the server.
    EXPECT_TRUE(server.requests().empty());

    // Once the library is unloaded, even valid arguments get zmrERR_NOT_INITIALIZED and send
    // nothing. TearDown then unloads a second time.
    zmrUnloadLibrary();
    EXPECT_EQ(zmrDeviceGetServiceStatus(&ok, &state, &start_info), zmrERR_NOT_INITIALIZED);
    EXPECT_EQ(zmrDeviceGetServiceStatusText(&ok, text, sizeof text), zmrERR_NOT_INITIALIZED);
    EXPECT_TRUE(server.requests().empty());
}

// A server of another user is no helper service of ours, however it answers.
TEST_F(ServiceStatus, AServerOfAnotherUserIsTreatedAsAbsent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    int ready[2];
    // The pipe tells the parent when the child's server listens. Because the parent closes its
    // write end, a child that exits early, for example with status 1 when it cannot drop its ids,
    // yields end of file, and the read's assertion fails instead of blocking.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        // Runs under uid 65534 and lives for the child's six-second sleep while the parent
        // queries, after which the child ends by _exit.
        TestServer server(zmr::service::kPipeName, words(1, 0, 4, 0));
        (void)!::write(ready[1], "x", 1);
        ::sleep(6);
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    const zmrDeviceInfo d = device();
    uint32_t state = 0, start_info = 0;
    // Although this server would send a valid reply, belonging to another user makes the query a
    // timeout, as if no server ran.
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace
