// The helper service's pipe on Windows: a message-mode named pipe served by a
// few instances, one thread each. Local users may ask (read and write); only
// the system, the administrators and the service's own user may create
// instances, so nobody can slip a server of their own in beside ours.
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_text.h"
#include "log.h"
#include "platform/owner_only.h"
#include "request.h"
#include "server.h"

namespace zmr::sim::enumsrv {
namespace {

// Instances waiting for clients; a client that finds them all busy waits.
constexpr int kInstances = 8;
constexpr DWORD kPipeBuffer = 4096;
// Read, write data and attributes; not FILE_CREATE_PIPE_INSTANCE.
constexpr const char *kClientAccess = "0x12019b";

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle = nullptr) : h(handle) {}
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

std::string system_error(const std::string &what) { return what + ": " + platform::error_text(GetLastError()); }

class PipeSecurity {
public:
    PipeSecurity() {
        alignas(SID) BYTE user[SECURITY_MAX_SID_SIZE];
        char *sid = nullptr;
        if (!platform::process_user_sid(user, sizeof user) || !ConvertSidToStringSidA(user, &sid)) return;
        // The owner is named outright: clients believe a pipe by its owner.
        const std::string sddl = std::string("O:") + sid + "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + ")(A;;" +
                                 kClientAccess + ";;;AU)";
        LocalFree(sid);
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
    }
    ~PipeSecurity() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    SECURITY_ATTRIBUTES *attributes() {
        attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, descriptor_, FALSE};
        return descriptor_ != nullptr ? &attributes_ : nullptr;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

HANDLE create_instance(const std::string &path, SECURITY_ATTRIBUTES *security, bool first) {
    return CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, security);
}

enum class Io { Done, Failed, Stopped };

// Waits for an overlapped operation, the stop event or the time-out, whichever
// comes first; a pending operation is cancelled before returning.
Io complete(HANDLE pipe, OVERLAPPED &ov, BOOL started, HANDLE stop, DWORD timeout_ms, DWORD &done) {
    done = 0;
    if (!started) {
        const DWORD e = GetLastError();
        if (e == ERROR_PIPE_CONNECTED) return Io::Done;
        if (e != ERROR_IO_PENDING) return Io::Failed;
        HANDLE waits[2] = {ov.hEvent, stop};
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeout_ms);
        if (w != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &ov);
            GetOverlappedResult(pipe, &ov, &done, TRUE);
            return w == WAIT_OBJECT_0 + 1 ? Io::Stopped : Io::Failed;
        }
    }
    return GetOverlappedResult(pipe, &ov, &done, FALSE) ? Io::Done : Io::Failed;
}

// One client on a connected instance: its request, our reply, then wait until
// it has read the reply and closed its end.
Io serve_client(HANDLE pipe, HANDLE io_event, HANDLE stop) {
    char request[kMaxRequest + 1];
    OVERLAPPED ov{};
    ov.hEvent = io_event;
    DWORD n = 0;
    const Io r = complete(pipe, ov, ReadFile(pipe, request, sizeof request, &n, &ov), stop, kRequestWaitMs, n);
    if (r == Io::Stopped) return r;
    std::string reply;
    if (r == Io::Done) {
        reply = reply_to(request, n);
    } else if (GetLastError() == ERROR_MORE_DATA) {
        reply = reply_to(request, kMaxRequest + 1);
    } else {
        return Io::Failed;
    }
    ov = OVERLAPPED{};
    ov.hEvent = io_event;
    if (complete(pipe, ov, WriteFile(pipe, reply.data(), DWORD(reply.size()), &n, &ov), stop, kRequestWaitMs, n) ==
        Io::Stopped)
        return Io::Stopped;
    // The reply stays readable until the client closes: a disconnect now could
    // discard it unread. One question per connection, as on Linux: anything
    // more the client sends ends it too.
    ov = OVERLAPPED{};
    ov.hEvent = io_event;
    const Io closed = complete(pipe, ov, ReadFile(pipe, request, sizeof request, &n, &ov), stop, kRequestWaitMs, n);
    return closed == Io::Stopped ? Io::Stopped : Io::Done;
}

// An instance's life: wait for a client, serve it, disconnect, again.
void run_instance(HANDLE first_handle, const std::string &path, SECURITY_ATTRIBUTES *security, HANDLE stop) {
    Handle pipe(first_handle != nullptr ? first_handle : create_instance(path, security, false));
    Handle io_event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (pipe.h == INVALID_HANDLE_VALUE || io_event.h == nullptr) {
        log_line(system_error("cannot create a pipe instance"));
        return;
    }
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = io_event.h;
        DWORD n = 0;
        const Io connected = complete(pipe.h, ov, ConnectNamedPipe(pipe.h, &ov), stop, INFINITE, n);
        if (connected == Io::Stopped) return;
        if (connected == Io::Done && serve_client(pipe.h, io_event.h, stop) == Io::Stopped) return;
        DisconnectNamedPipe(pipe.h);
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return;
    }
}

}  // namespace

bool serve_pipe(const std::string &name, void *stop_event, const DeviceList &list, const std::function<void()> &ready,
                std::string &error) {
    if (name.empty() || name.size() > 200 || name.find('\\') != std::string::npos) {
        error = "the pipe name must have 1 to 200 characters and no backslash";
        return false;
    }
    const HANDLE stop = static_cast<HANDLE>(stop_event);
    const std::string path = "\\\\.\\pipe\\" + name;
    PipeSecurity security;
    SECURITY_ATTRIBUTES *const attributes = security.attributes();
    if (attributes == nullptr) {
        error = system_error("cannot build the pipe's access rights");
        return false;
    }
    // The first instance proves that nobody else serves the name.
    const HANDLE first = create_instance(path, attributes, true);
    if (first == INVALID_HANDLE_VALUE) {
        error = GetLastError() == ERROR_ACCESS_DENIED ? "another program serves " + path
                                                      : system_error("cannot create " + path);
        return false;
    }
    std::atomic<bool> stop_watch{false};
    std::thread watcher([&] { watch(list, stop_watch); });
    std::vector<std::thread> instances;
    for (int i = 0; i < kInstances; ++i)
        instances.emplace_back(run_instance, i == 0 ? first : nullptr, std::cref(path), attributes, stop);
    log_line("serving " + path);
    ready();
    WaitForSingleObject(stop, INFINITE);
    for (std::thread &t : instances) t.join();
    stop_watch.store(true);
    watcher.join();
    return true;
}

}  // namespace zmr::sim::enumsrv
