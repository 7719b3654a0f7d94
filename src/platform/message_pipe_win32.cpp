// The message pipe on Windows: a named pipe in message mode, one transaction
// per question. This is what CallNamedPipeA does (wait while the pipe is busy,
// open, message read mode, write, read one message, close), done step by step
// so that the server can be checked before the question goes out: the pipe's
// owner must be the system, the administrators or the calling user, never
// another user who created the name first. The server may not act as the
// caller (identification level only).
#include <windows.h>

#include <aclapi.h>

#include <chrono>
#include <string>

#include "message_pipe.h"
#include "owner_only.h"

namespace zmr::platform {
namespace {

using Clock = std::chrono::steady_clock;

DWORD remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? DWORD(left) : 0;
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
};

bool server_trusted(HANDLE pipe) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return false;
    alignas(SID) BYTE user[SECURITY_MAX_SID_SIZE];
    const bool trusted = owner != nullptr && (IsWellKnownSid(owner, WinLocalSystemSid) ||
                                              IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                              (process_user_sid(user, sizeof user) && EqualSid(owner, user)));
    LocalFree(sd);
    return trusted;
}

// Waits for an overlapped transfer until the deadline; cancels it when the
// deadline passes. false on failure, ERROR_MORE_DATA included.
bool finish(HANDLE pipe, OVERLAPPED &ov, BOOL started, DWORD &done, Clock::time_point deadline) {
    if (!started) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(ov.hEvent, remaining_ms(deadline)) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &ov);
            GetOverlappedResult(pipe, &ov, &done, TRUE);
            return false;
        }
    }
    return GetOverlappedResult(pipe, &ov, &done, FALSE) != FALSE;
}

}  // namespace

bool pipe_transaction(const char *name, const void *request, uint32_t request_len, void *reply,
                      uint32_t reply_size, uint32_t &reply_len, uint32_t timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const std::string path = std::string("\\\\.\\pipe\\") + name;
    Handle pipe;
    for (;;) {
        pipe.h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe.h != INVALID_HANDLE_VALUE) break;
        if (GetLastError() != ERROR_PIPE_BUSY) return false;
        const DWORD left = remaining_ms(deadline);
        if (left == 0 || !WaitNamedPipeA(path.c_str(), left)) return false;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.h, &mode, nullptr, nullptr) || !server_trusted(pipe.h)) return false;

    Handle event;
    event.h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event.h == nullptr) return false;
    OVERLAPPED ov{};
    ov.hEvent = event.h;
    DWORD done = 0;
    if (!finish(pipe.h, ov, WriteFile(pipe.h, request, request_len, &done, &ov), done, deadline) ||
        done != request_len)
        return false;
    ov = OVERLAPPED{};
    ov.hEvent = event.h;
    ResetEvent(event.h);
    done = 0;
    if (!finish(pipe.h, ov, ReadFile(pipe.h, reply, reply_size, &done, &ov), done, deadline)) return false;
    reply_len = done;
    return true;
}

}  // namespace zmr::platform
