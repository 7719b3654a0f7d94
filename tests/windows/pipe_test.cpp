// Device status over the helper service's named pipe, against a pipe server in
// the test that answers as scripted: the reply rules as they arrive through a
// real message pipe, and a pipe owned by someone the library must not believe.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "service/service.h"
#include "zmrlib.h"

namespace {

// Both the scripted server and the wake-up client in finish() open this full pipe path, so it must
// match the name the library connects to.
const std::string kPath = std::string("\\\\.\\pipe\\") + zmr::service::kPipeName;

// Reply writes the scripted bytes after reading the request, HangUp disconnects straight after
// reading, and Silent keeps the client connected without answering until finish() sets done_.
enum class Mode { Reply, HangUp, Silent };

// Owned by this process's user, open to everyone: a pipe the library believes.
std::string own_pipe_sddl() {
    HANDLE token = nullptr;
    // An empty string comes back when the token, its user or the SID text can't be had.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // TOKEN_USER points at a SID of variable length, so the buffer leaves room for the largest SID
    // after the structure.
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD used = 0;
    char *sid = nullptr;
    const bool ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &used) &&
                    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &sid);
    CloseHandle(token);
    if (!ok) return {};
    // The owner is this user's SID, and the DACL grants generic all access to Everyone (WD).
    const std::string sddl = std::string("O:") + sid + "D:(A;;GA;;;WD)";
    LocalFree(sid);
    return sddl;
}

// One pipe instance that serves one client, with the owner the SDDL names.
class ScriptedPipe {
public:
    ScriptedPipe(std::string reply, Mode mode, const std::string &sddl = own_pipe_sddl())
        : reply_(std::move(reply)), mode_(mode) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return;
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        // A single allowed instance means any other client is refused while one is connected;
        // message type and message read mode keep each request and reply whole.
        pipe_ = CreateNamedPipeA(kPath.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                 1, 8192, 8192, 0, &sa);
        LocalFree(sd);
        if (pipe_ == INVALID_HANDLE_VALUE) return;
        // The thread starts only once the pipe exists, so when ready() is false finish() has
        // nothing to join.
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPipe() { finish(); }
    bool ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
    // What the client sent, once the server is done with it.
    std::string request() {
        finish();
        return request_;
    }

private:
    void finish() {
        // done_ is set before the wake-up connection, so serve() sees it as soon as
        // ConnectNamedPipe returns and leaves without reading.
        done_.store(true);
        if (thread_.joinable()) {
            // Wakes a server still waiting for its client.
            HANDLE h = CreateFileA(kPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            // If the wake-up open fails, for instance because a client already holds the only
            // instance, there is nothing to close and join waits for serve() to end on its own.
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            thread_.join();
        }
        // A second call, from the destructor after request(), finds no joinable thread and an
        // invalid handle and does nothing.
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }

    void serve() {
        // ERROR_PIPE_CONNECTED means a client connected between creation and this call, which
        // counts as connected.
        if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        if (done_.load()) return;
        char buffer[512];
        DWORD n = 0;
        // One message read: a request longer than 512 bytes makes the read report more data, and
        // request_ stays empty.
        if (ReadFile(pipe_, buffer, sizeof buffer, &n, nullptr)) request_.assign(buffer, n);
        if (mode_ == Mode::Reply) {
            DWORD written = 0;
            WriteFile(pipe_, reply_.data(), DWORD(reply_.size()), &written, nullptr);
            // Waits until the client has read the reply, since disconnecting first would discard
            // unread bytes.
            FlushFileBuffers(pipe_);
        } else if (mode_ == Mode::Silent) {
            while (!done_.load()) Sleep(20);
        }
        DisconnectNamedPipe(pipe_);
    }

    std::string reply_;
    Mode mode_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::string request_;
};

// Packs a, b, c and a zero word into 16 bytes, each little-endian: words(1, 1, 8) gives 01 00 00
// 00, 01 00 00 00, 08 00 00 00 and four zero bytes.
std::string words(uint32_t a, uint32_t b, uint32_t c) {
    std::string s(16, '\0');
    const uint32_t w[4] = {a, b, c, 0};
    for (int i = 0; i < 16; ++i) s[size_t(i)] = char(w[i / 4] >> (8 * (i % 4)));
    return s;
}

zmrDeviceInfo device() {
    zmrDeviceInfo d{};
    d.ean_hi = 0x20123;
    d.ean_lo = 0x45200012;
    d.serial = 1001;
    return d;
}

class ServicePipe : public ::testing::Test {
protected:
    // Each test starts from a freshly initialised library and unloads it afterwards.
    void SetUp() override { zmrInitializeLibrary(); }
    void TearDown() override { zmrUnloadLibrary(); }
};

TEST_F(ServicePipe, ABinaryQuestionAndItsReply) {
    ScriptedPipe server(words(1, 1, 8), Mode::Reply);
    ASSERT_TRUE(server.ready());
    const zmrDeviceInfo d = device();
    uint32_t state = 0, start_info = 0;
    ASSERT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrOK);
    EXPECT_EQ(state, 8u);
    EXPECT_EQ(start_info, 2u);
    // The request carries the fields in decimal (0x20123 is 131363, 0x45200012 is 1159725074) and
    // ends with question=1 for the binary query.
    EXPECT_EQ(server.request(), "eanhi=131363,eanlo=1159725074,serial=1001,question=1");
}

TEST_F(ServicePipe, TextRepliesUpToTheBufferAndNoFurther) {
    {
        // 4095 characters plus the NUL make a reply of exactly 4096 bytes, the size of text; the
        // text query's request has no question field.
        ScriptedPipe server(std::string(4095, 'x') + '\0', Mode::Reply);
        ASSERT_TRUE(server.ready());
        const zmrDeviceInfo d = device();
        static char text[4096];
        ASSERT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrOK);
        EXPECT_EQ(std::string(text), std::string(4095, 'x'));
        EXPECT_EQ(server.request(), "eanhi=131363,eanlo=1159725074,serial=1001");
    }
    {
        ScriptedPipe server(std::string(4097, 'x'), Mode::Reply);
        ASSERT_TRUE(server.ready());
        const zmrDeviceInfo d = device();
        char text[8] = "keep";
        // A 4097-byte reply is one byte past the limit and must fail without touching the caller's
        // buffer.
        EXPECT_EQ(zmrDeviceGetServiceStatusText(&d, text, sizeof text), zmrERR_TIMEOUT) << "longer than 4096 bytes";
        EXPECT_STREQ(text, "keep");
    }
}

TEST_F(ServicePipe, NoServerAHangUpOrSilenceIsATimeout) {
    const zmrDeviceInfo d = device();
    uint32_t state = 77, start_info = 77;
    // With no pipe at all the call fails the same way as with a hang-up or silence, and after
    // every failure the outputs still hold 77.
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT) << "nobody serves";
    for (Mode mode : {Mode::HangUp, Mode::Silent}) {
        ScriptedPipe server(words(1, 0, 4), mode);
        ASSERT_TRUE(server.ready());
        EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
    }
    EXPECT_EQ(state, 77u);
    EXPECT_EQ(start_info, 77u);
}

TEST_F(ServicePipe, APipeOwnedBySomeoneElseIsTreatedAsAbsent) {
    // Owned by Everyone: neither the system, the administrators nor this user.
    ScriptedPipe server(words(1, 0, 4), Mode::Reply, "O:WDD:(A;;GA;;;WD)");
    // Giving the pipe an owner other than oneself can be refused, and then the constructor leaves
    // pipe_ invalid.
    if (!server.ready()) GTEST_SKIP() << "the system does not let this user give the pipe another owner";
    const zmrDeviceInfo d = device();
    uint32_t state = 77, start_info = 77;
    EXPECT_EQ(zmrDeviceGetServiceStatus(&d, &state, &start_info), zmrERR_TIMEOUT);
    EXPECT_EQ(state, 77u);
    // An empty request shows the library refused the pipe before writing to it.
    EXPECT_TRUE(server.request().empty()) << "the question never went out";
}

}  // namespace
