// zmr-enumsrv on its own, under names of its own (no isolation needed): the
// request parser, the answers, bad and idle clients, many clients at once,
// clear-at-exit, and a clean stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../sim/enumsrv/request.h"
#include "devicelibs/veladll.h"
#include "platform/named_sync.h"
#include "support/child_process.h"

namespace {

using zmr::sim::enumsrv::ParseResult;
using zmr::sim::enumsrv::parse_request;
using zmr::sim::enumsrv::Question;
namespace p = zmr::platform;

// A request is comma-separated key=value pairs in the fixed order eanhi, eanlo, serial, plus an
// optional question. question=1 asks for the binary reply and no question for the text reply. Any
// other question value is UnknownQuestion, while a negative or out-of-order value, sign, empty
// value, trailing separator or space, or repeated key is Malformed.
TEST(EnumsrvRequest, ParsesOnlyTheTwoQuestions) {
    // eanhi and eanlo carry the EAN's digits one per hex nibble: 131363 is 0x20123 and 1159725074
    // is 0x45200012, which together read 2012345200012. 1048576 (0x100000) needs a sixth nibble in
    // eanhi and 131370 (0x2012A) holds a 10, so both are OutOfRange, while serial takes any 32-bit
    // value.
    struct Case {
        const char *text;
        ParseResult want;
        bool binary;
    } const cases[] = {
        {"eanhi=131363,eanlo=1159725074,serial=1001,question=1", ParseResult::Ok, true},
        {"eanhi=131363,eanlo=1159725074,serial=1001", ParseResult::Ok, false},
        {"eanhi=629145,eanlo=2576980377,serial=4294967295", ParseResult::Ok, false},  // 99999, 99999999
        // Well formed, but no EAN: echoed back, they would name a device by non-digits.
        {"eanhi=4294967295,eanlo=0,serial=4294967295", ParseResult::OutOfRange, false},
        {"eanhi=1048576,eanlo=0,serial=1", ParseResult::OutOfRange, false},
        {"eanhi=131370,eanlo=1159725074,serial=1", ParseResult::OutOfRange, false},  // a nibble of 10
        {"eanhi=131363,eanlo=4294967295,serial=1,question=1", ParseResult::OutOfRange, true},
        {"eanhi=131363,eanlo=1159725074,serial=1001,question=2", ParseResult::UnknownQuestion, false},
        {"eanhi=131363,eanlo=1159725074,serial=1001,question=0", ParseResult::UnknownQuestion, false},
        {"eanhi=4294967296,eanlo=1,serial=1", ParseResult::Malformed, false},
        {"eanhi=1,eanlo=1,serial=1,question=-1", ParseResult::Malformed, false},
        {"eanhi=1,eanlo=1,serial=1,", ParseResult::Malformed, false},
        {"eanhi=1,eanlo=1,serial=1 ", ParseResult::Malformed, false},
        {"eanhi=1,eanlo=1,serial=", ParseResult::Malformed, false},
        {"eanhi=+1,eanlo=1,serial=1", ParseResult::Malformed, false},
        {"eanlo=1,eanhi=1,serial=1", ParseResult::Malformed, false},
        {"eanhi=1,eanlo=1,serial=1,question=1,question=1", ParseResult::Malformed, false},
        {"", ParseResult::Malformed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Question q;
        EXPECT_EQ(parse_request(c.text, std::strlen(c.text), q), c.want);
        if (c.want == ParseResult::Ok) {
            EXPECT_EQ(q.binary, c.binary);
        }
    }
    Question q;
    ASSERT_EQ(parse_request("eanhi=131363,eanlo=1159725074,serial=1001", 41, q), ParseResult::Ok);
    EXPECT_EQ(q.ean_hi, 131363u);
    EXPECT_EQ(q.ean_lo, 1159725074u);
    EXPECT_EQ(q.serial, 1001u);
    // The length counts a NUL inside the text, which makes the request malformed instead of ending
    // it early.
    const std::string with_nul("eanhi=1,eanlo=1,serial=1\0", 25);
    EXPECT_EQ(parse_request(with_nul.data(), with_nul.size(), q), ParseResult::Malformed);
}

// Builds a binary reply: four 32-bit words, each written low byte first.
std::string words(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    std::string s(16, '\0');
    const uint32_t w[4] = {a, b, c, d};
    for (int i = 0; i < 16; ++i) s[size_t(i)] = char(w[i / 4] >> (8 * (i % 4)));
    return s;
}

// A fresh connection to the daemon; -1 when it does not listen.
int connect_to(const std::string &name) {
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns one whole reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The name goes in from sun_path[1], and sun_path[0] stays zero, which on Linux puts the
    // socket in the abstract namespace. The length passed covers the name without a terminator.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        ::close(fd);
        return -1;
    }
    // A 5-second receive timeout makes a silent daemon fail the test instead of hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// One request and its reply; "<none>" when the daemon closed without one.
std::string ask_on(int fd, const std::string &request) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE, and a short send gives
    // "<unsent>".
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return "<unsent>";
    char reply[8192];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    return n > 0 ? std::string(reply, size_t(n)) : "<none>";
}

// The stored-device record of a device; the password at its offset.
std::vector<uint8_t> record(uint32_t ean_hi, uint32_t ean_lo, uint32_t serial, const char *password) {
    // Each record is 1528 bytes: ean_hi, ean_lo and serial as little-endian words in the first 12
    // bytes, the password at byte 1364, and zeros everywhere else.
    std::vector<uint8_t> r(1528, 0);
    const uint32_t w[3] = {ean_hi, ean_lo, serial};
    for (int i = 0; i < 12; ++i) r[size_t(i)] = uint8_t(w[i / 4] >> (8 * (i % 4)));
    std::memcpy(r.data() + 1364, password, std::strlen(password));
    return r;
}

class Enumsrv : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(::getpid());
        // The derived fixture sets the event before the daemon exists, so the daemon starts with a
        // request whose requester has already ended.
        if (lapsed_request_) {
            // A process asked for clearing and ended before any service ran.
            p::NamedEvent *e = p::named_event_create_or_open(("zmr_enumsrv_test_ev_" + tag).c_str());
            ASSERT_TRUE(p::named_event_set(e));
            p::named_event_close(e);
        }
        // The process id in every name keeps parallel test processes on their own socket, mutex
        // and event.
        socket_ = "zmr-enumsrv-test-" + tag;
        mutex_ = "zmr_enumsrv_test_mtx_" + tag;
        event_ = "zmr_enumsrv_test_ev_" + tag;
        // Tests of this program run in parallel: a simulation folder each.
        home_ = std::string(std::getenv("ZMR_SIM_HOME")) + "/" + tag;
        ::setenv("ZMR_SIM_HOME", home_.c_str(), 1);
        // The environment is changed before the fork, so the daemon started below inherits the
        // per-process folder.
        std::filesystem::create_directories(home_);
        log_ = home_ + "/daemon-" + tag + ".log";
        // The EANs match the record words, for example 0x20123 and 0x45200029 for 2012345200029.
        // Device 1002 is busy, 1005 and 1006 carry the same profile, and 1007 does not answer.
        std::ofstream(home_ + "/devices.json") << R"({"devices": [
          {"ean": "2012345200012", "serial": 1001, "address": "10.9.0.1"},
          {"ean": "2012345200029", "serial": 1002, "address": "10.9.0.2", "peer_address": "10.9.0.50", "busy": true},
          {"ean": "2012345200012", "serial": 1005, "address": "10.9.0.5", "profiles": ["bench-wpa2"]},
          {"ean": "2012345200012", "serial": 1006, "address": "10.9.0.6", "profiles": ["bench-wpa2"]},
          {"ean": "2012345200012", "serial": 1007, "address": "10.9.0.7", "reachable": false}]})";
        // Six records fill slots 0 to 5. Serial 2001 has a record but no device entry, and 1005
        // and 1006 differ only in their stored password.
        store({record(0x20123, 0x45200012, 1001, "daemon-secret"), record(0x20123, 0x45200029, 1002, ""),
               record(0x20123, 0x45100015, 2001, ""), record(0x20123, 0x45200012, 1005, "daemon-secret"),
               record(0x20123, 0x45200012, 1006, "bench-admin"), record(0x20123, 0x45200012, 1007, "")});
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child sends its stderr to the log before exec, and exit code 127 reports a
            // failed exec.
            const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, STDERR_FILENO);
            ::execl(ZMR_ENUMSRV_PATH, ZMR_ENUMSRV_PATH, "--socket", socket_.c_str(), "--mutex", mutex_.c_str(),
                    "--event", event_.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Polls up to 500 times at 10 ms, 5 seconds in all, until a connection succeeds, and
        // closes the probe connection at once.
        for (int i = 0; i < 500; ++i) {
            const int fd = connect_to(socket_);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the daemon does not listen";
    }
    void TearDown() override {
        // Runs only for a daemon the test did not stop itself, because terminate() sets pid_ to
        // -1.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        p::named_mutex_remove(mutex_.c_str());
        p::named_event_remove(event_.c_str());
    }

    static void store(const std::vector<std::vector<uint8_t>> &records) {
        // Takes the registry with a 5000 timeout and clears the old list first, so each test
        // starts from exactly these records.
        ASSERT_NE(VelaEnterRegistry(5000), 0);
        VelaCleanDevData();
        for (size_t i = 0; i < records.size(); ++i) VelaSetDevData(records[i].data(), int32_t(i), int32_t(i));
        VelaLeaveRegistry();
    }
    std::string ask(const std::string &request) { return ask_on(connect_to(socket_), request); }
    std::string log() {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Stops the daemon as the service manager does; its exit code.
    int terminate() {
        ::kill(pid_, SIGTERM);
        // After SIGTERM, this is the daemon's exit code, as a stop by the service manager would
        // produce.
        const int rc = zmr::test::wait_exit(pid_);
        pid_ = -1;
        return rc;
    }

    std::string socket_, mutex_, event_, home_, log_;
    pid_t pid_ = -1;
    bool lapsed_request_ = false;
};

class EnumsrvAfterALapsedRequest : public Enumsrv {
protected:
    void SetUp() override {
        lapsed_request_ = true;
        Enumsrv::SetUp();
    }
};

TEST_F(EnumsrvAfterALapsedRequest, DropsItAndKeepsTheStoredList) {
    p::NamedEvent *e = p::named_event_create_or_open(event_.c_str());
    // Polls for up to 2 seconds until the daemon has reset the leftover request.
    for (int i = 0; i < 200 && p::named_event_is_set(e); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(p::named_event_is_set(e));
    p::named_event_close(e);
    uint8_t r[1528];
    // The tests read a 0 from VelaGetDevData as a slot that still holds a record; slot 5 is the
    // last of the six.
    EXPECT_EQ(VelaGetDevData(r, 5), 0) << "all six stored devices are still there";
    EXPECT_EQ(terminate(), 0);
    EXPECT_NE(log().find("dropped a clear-at-exit request"), std::string::npos) << log();
}

TEST_F(Enumsrv, AnswersFromTheStoredListAndTheDevices) {
    const std::string q = "eanhi=131363,eanlo=";
    // eanlo 1159725074 is 0x45200012, 1159725097 is 0x45200029 and 1158676501 is 0x45100015,
    // matching the stored records.
    EXPECT_EQ(ask(q + "1159725074,serial=1001,question=1"), words(1, 0, 4, 0));  // started
    EXPECT_EQ(ask(q + "1159725097,serial=1002,question=1"), words(1, 1, 8, 0));  // unwilling, in use
    EXPECT_EQ(ask(q + "1158676501,serial=2001,question=1"), words(1, 0, 1, 0));  // stored, does not answer
    EXPECT_EQ(ask(q + "1159725074,serial=1007,question=1"), words(1, 0, 1, 0));  // stored, unreachable
    EXPECT_EQ(ask(q + "1159725074,serial=1005,question=1"), words(1, 2, 3, 0));  // wrong configuration password
    EXPECT_EQ(ask(q + "1159725074,serial=1006,question=1"), words(1, 0, 4, 0));  // the right one
    EXPECT_EQ(ask(q + "1159725074,serial=9,question=1"), words(1, 0, 0, 0));     // not stored
    // A text reply is one readable line, and the reply includes its terminating NUL.
    EXPECT_EQ(ask(q + "1158676501,serial=2001"),
              std::string("2012345100015:2001: STATE_AVAILABLE: stored, but the device does not answer") + '\0');
    EXPECT_EQ(ask(q + "1159725074,serial=9"),
              std::string("2012345200012:9: unknown device: it is not in the stored list, so the helper service "
                          "does not serve it") + '\0');
}

TEST_F(Enumsrv, SurvivesBadAndIdleClients) {
    const std::string good = "eanhi=131363,eanlo=1159725074,serial=1001,question=1";
    std::vector<int> idle;
    // Twenty connections that never send are opened before the other requests, so a daemon that
    // served one client at a time would stall behind them.
    for (int i = 0; i < 20; ++i) idle.push_back(connect_to(socket_));  // connect, never send
    EXPECT_EQ(ask("hello"), std::string("error: malformed request") + '\0');
    EXPECT_EQ(ask(std::string(3, '\0')), std::string("error: malformed request") + '\0');
    EXPECT_EQ(ask(good.substr(0, good.size() - 1) + "7"), std::string("error: unknown question") + '\0');
    // 5000 bytes exceeds what the daemon accepts as one request, as its answer shows.
    EXPECT_EQ(ask(std::string(5000, 'x')), std::string("error: request too long") + '\0');
    EXPECT_EQ(ask("eanhi=4294967295,eanlo=1,serial=1"), std::string("error: eanhi or eanlo out of range") + '\0');
    const int closer = connect_to(socket_);
    ::close(closer);  // connect and hang up
    EXPECT_EQ(ask(good), words(1, 0, 4, 0)) << "idle clients do not hold up others";
    for (int fd : idle) {
        EXPECT_GE(fd, 0);
        char c;
        // recv returns 0 once the daemon closes the connection; if it does not close within the
        // 5-second receive timeout, recv returns -1 and the check fails.
        EXPECT_EQ(::recv(fd, &c, 1, 0), 0) << "an idle client is dropped after its wait";
        ::close(fd);
    }
    EXPECT_EQ(ask(good), words(1, 0, 4, 0));
}

TEST_F(Enumsrv, AFloodOfRefusedRequestsLeavesAFewLogLines) {
    const size_t before = log().size();
    // 3000 requests, 1000 of each refused kind in turn.
    for (int i = 0; i < 3000; ++i) ask(i % 3 == 0 ? "hello" : i % 3 == 1 ? "eanhi=1048576,eanlo=0,serial=1"
                                                                        : "eanhi=1,eanlo=1,serial=1,question=9");
    const std::string flood = log().substr(before);
    EXPECT_LE(std::count(flood.begin(), flood.end(), '\n'), 6) << flood;
    EXPECT_EQ(terminate(), 0);
    const std::string all = log();
    // Of 1000 requests per kind, one is logged on its own and 999 are only counted. 3000 minus
    // those 3 leaves 2997, reported in one summary line when the daemon stops.
    EXPECT_NE(all.find("refused 2997 more requests without logging each (999 a malformed request, 999 a request "
                       "whose eanhi and eanlo are not an EAN, 999 a request with an unknown question)"),
              std::string::npos)
        << all;
}

TEST_F(Enumsrv, ServesManyClientsAtOnce) {
    std::vector<std::thread> clients;
    std::vector<std::string> replies(40);
    // 40 threads ask at once about the busy device 1002, and each must get the full binary reply.
    for (size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] { replies[i] = ask("eanhi=131363,eanlo=1159725097,serial=1002,question=1"); });
    for (auto &t : clients) t.join();
    for (const std::string &r : replies) EXPECT_EQ(r, words(1, 1, 8, 0));
}

TEST_F(Enumsrv, ClearsTheStoredListWhenTheRequesterEndsAndStopsCleanly) {
    // The requester opens the mutex the daemon already made, takes it, sets the event and exits
    // while still owning the mutex. That ended requester is what the daemon acts on.
    const pid_t requester = zmr::test::spawn([this] {
        p::NamedMutex *m = p::named_mutex_open(mutex_.c_str());
        p::NamedEvent *e = p::named_event_create_or_open(event_.c_str());
        if (m == nullptr || e == nullptr || p::named_mutex_wait(m, 1000) != p::WaitResult::Obtained) return 1;
        return p::named_event_set(e) ? 0 : 2;  // and dies holding the mutex
    });
    ASSERT_EQ(zmr::test::wait_exit(requester), 0);
    uint8_t r[1528];
    bool emptied = false;
    for (int i = 0; i < 500 && !emptied; ++i) {
        // A non-zero result for slot 0 means the list has been emptied; the loop polls for up to 5
        // seconds.
        emptied = VelaGetDevData(r, 0) != 0;
        if (!emptied) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(emptied);
    p::NamedEvent *e = p::named_event_create_or_open(event_.c_str());
    for (int i = 0; i < 200 && p::named_event_is_set(e); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(p::named_event_is_set(e)) << "the request is done";
    p::named_event_close(e);

    EXPECT_EQ(terminate(), 0);
    const std::string text = log();
    EXPECT_NE(text.find("stored device list emptied"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    // The password stored in the records must not appear anywhere in the log.
    EXPECT_EQ(text.find("daemon-secret"), std::string::npos) << "no secret in the log";
}

}  // namespace
