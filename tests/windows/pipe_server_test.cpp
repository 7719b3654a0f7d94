// zmr-enumsrv's pipe server on Windows, run in the foreground under names of
// the test's own: questions put with CallNamedPipeA as a client would, bad and
// idle clients, and many clients at once.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The process id keeps the pipe, mutex and event names apart from those of any other run.
const std::string kName = "zmr-test-enumsrv-" + std::to_string(GetCurrentProcessId());
const std::string kPath = "\\\\.\\pipe\\" + kName;

// One question; the reply, or "<failed N>" with the system's error. A client
// that another took the freed instance from waits again, within 4 s, as any
// caller of CallNamedPipeA must.
std::string ask(const std::string &request) {
    char reply[4096];
    DWORD n = 0;
    // One deadline covers all tries; each CallNamedPipeA also waits up to 4 s for a free instance.
    const ULONGLONG deadline = GetTickCount64() + 4000;
    while (!CallNamedPipeA(kPath.c_str(), const_cast<char *>(request.data()), DWORD(request.size()), reply, sizeof reply,
                           &n, 4000)) {
        const DWORD e = GetLastError();
        // Only a busy pipe is tried again; any other error ends the question at once.
        if (e != ERROR_PIPE_BUSY || GetTickCount64() >= deadline) return "<failed " + std::to_string(e) + ">";
    }
    return std::string(reply, n);
}

class PipeServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string home = std::getenv("ZMR_SIM_HOME");
        std::filesystem::create_directories(home);
        // The build path may use forward slashes; the command line gets backslashes and quotes
        // around both paths.
        std::string path = ZMR_ENUMSRV_PATH;
        for (char &c : path)
            if (c == '/') c = '\\';
        std::string line = "\"" + path + "\" --pipe " + kName + " --mutex " + kName + "-mutex --event " + kName +
                           "-event --sim-home \"" + home + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &server_));
        // Polls up to 300 times, 20 ms apart, until the server's pipe exists; a timeout means it
        // exists with every instance busy.
        for (int i = 0; i < 300 && !WaitNamedPipeA(kPath.c_str(), 0); ++i) {
            if (GetLastError() == ERROR_SEM_TIMEOUT) break;  // it exists, all instances busy
            Sleep(20);
        }
    }
    static void TearDownTestSuite() {
        // hProcess stays null when CreateProcessA failed, leaving nothing to end or close.
        if (server_.hProcess == nullptr) return;
        TerminateProcess(server_.hProcess, 0);
        WaitForSingleObject(server_.hProcess, 10000);
        CloseHandle(server_.hThread);
        CloseHandle(server_.hProcess);
    }
    // WAIT_TIMEOUT on a zero wait means the server process has not exited.
    static bool server_alive() { return WaitForSingleObject(server_.hProcess, 0) == WAIT_TIMEOUT; }

    static PROCESS_INFORMATION server_;
};
PROCESS_INFORMATION PipeServer::server_{};

TEST_F(PipeServer, AnswersQuestionsAndRefusesBadOnes) {
    const std::string text = ask("eanhi=131363,eanlo=1159725074,serial=1001");
    EXPECT_NE(text.find("unknown device"), std::string::npos) << text;
    // A text reply counts its NUL in the bytes read; question=1 instead asks for a 16-byte binary
    // reply whose first byte is 1 when valid.
    EXPECT_EQ(text.back(), '\0') << "a text reply carries its terminator";
    const std::string binary = ask("eanhi=131363,eanlo=1159725074,serial=1001,question=1");
    ASSERT_EQ(binary.size(), 16u);
    EXPECT_EQ(binary[0], 1) << "valid";
    // A request without serial, an unknown question number and a 300-byte request each get a text
    // error with its NUL, and the server must survive them all.
    EXPECT_EQ(ask("eanhi=1,eanlo=2"), std::string("error: malformed request") + '\0');
    EXPECT_EQ(ask("eanhi=1,eanlo=2,serial=3,question=7"), std::string("error: unknown question") + '\0');
    EXPECT_EQ(ask(std::string(300, 'e')), std::string("error: request too long") + '\0');
    EXPECT_TRUE(server_alive());
}

TEST_F(PipeServer, IdleAndTalkativeClientsDoNotStopTheOthers) {
    // A client that connects and says nothing, and one that asks twice.
    HANDLE idle = CreateFileA(kPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(idle, INVALID_HANDLE_VALUE);
    HANDLE twice = CreateFileA(kPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(twice, INVALID_HANDLE_VALUE);
    DWORD mode = PIPE_READMODE_MESSAGE, n = 0;
    // Message read mode makes each ReadFile return one whole reply.
    SetNamedPipeHandleState(twice, &mode, nullptr, nullptr);
    const char question[] = "eanhi=1,eanlo=2,serial=3";
    char reply[4096];
    EXPECT_TRUE(WriteFile(twice, question, sizeof question - 1, &n, nullptr));
    EXPECT_TRUE(ReadFile(twice, reply, sizeof reply, &n, nullptr));
    WriteFile(twice, question, sizeof question - 1, &n, nullptr);
    // The server ends a connection after its one reply, so the second question gets no answer.
    EXPECT_FALSE(ReadFile(twice, reply, sizeof reply, &n, nullptr)) << "one question per connection";

    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i)
        clients.emplace_back([&] {
            // All 20 clients must be answered while the idle client still holds its instance; each
            // retries a busy pipe for up to 4 s.
            if (ask("eanhi=1,eanlo=2,serial=3").find("unknown device") != std::string::npos) ++answered;
        });
    for (std::thread &t : clients) t.join();
    EXPECT_EQ(answered.load(), 20);
    CloseHandle(idle);
    CloseHandle(twice);
    EXPECT_TRUE(server_alive());
}

}  // namespace
