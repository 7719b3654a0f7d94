#include "server.h"

#include <chrono>
#include <thread>

#include "answers.h"
#include "devicelibs/veladll.h"
#include "log.h"
#include "platform/named_sync.h"
#include "request.h"

namespace zmr::sim::enumsrv {
namespace {

namespace p = zmr::platform;

// How often the watch looks up from a wait to see whether it should stop.
constexpr uint32_t kWatchSliceMs = 200;

std::string text_message(const std::string &text) { return std::string(text.c_str(), text.size() + 1); }

// Waits for the mutex until obtained; a dead owner's abandoned mutex is taken
// on the next round. false when asked to stop first.
bool take_mutex(p::NamedMutex *m, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        switch (p::named_mutex_wait(m, kWatchSliceMs)) {
            case p::WaitResult::Obtained:
                return true;
            case p::WaitResult::Failed:
                std::this_thread::sleep_for(std::chrono::milliseconds(kWatchSliceMs));
                break;
            default:
                break;
        }
    }
    return false;
}

// Empties the stored list under the device library's exclusive access.
bool clear_stored_list(const std::atomic<bool> &stop) {
    while (!stop.load()) {
        if (VelaEnterRegistry(kWatchSliceMs) != 0) {
            VelaCleanDevData();
            VelaLeaveRegistry();
            return true;
        }
    }
    return false;
}

// A request whose process already let go before any service watched has
// lapsed: clearing now would empty a list stored after it. Its process, if it
// still holds the mutex, is still asking, and the watch answers it.
void drop_lapsed_request(p::NamedMutex *m, p::NamedEvent *e) {
    p::WaitResult w = p::named_mutex_wait(m, 0);
    if (w == p::WaitResult::Abandoned) w = p::named_mutex_wait(m, 0);
    if (w != p::WaitResult::Obtained) return;
    if (p::named_event_is_set(e)) {
        p::named_event_reset(e);
        log_line("dropped a clear-at-exit request whose process ended while no service ran");
    }
    p::named_mutex_release(m);
}

// Clear-at-exit: a process that wants the list cleared when it ends holds the
// mutex and sets the event. Once every such process let go (released, or died
// holding it), the list is emptied while the mutex is held, so that no new
// request can arrive between the clearing and the event's reset.
void watch_event(p::NamedMutex *m, p::NamedEvent *e, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        const p::WaitResult w = p::named_event_wait(e, kWatchSliceMs);
        if (w == p::WaitResult::Failed) std::this_thread::sleep_for(std::chrono::milliseconds(kWatchSliceMs));
        if (w != p::WaitResult::Obtained) continue;
        log_line("clear-at-exit requested; waiting for the requesting process to let go of the device-list mutex");
        if (!take_mutex(m, stop)) return;
        if (clear_stored_list(stop)) log_line("stored device list emptied at the requesting process's exit");
        p::named_event_reset(e);
        p::named_mutex_release(m);
    }
}

}  // namespace

DeviceList::~DeviceList() {
    p::named_mutex_close(mutex);
    p::named_event_close(event);
}

bool DeviceList::open(const Names &names, std::string &error) {
    mutex = p::named_mutex_create(names.mutex.c_str());
    event = p::named_event_create_or_open(names.event.c_str());
    if (mutex == nullptr || event == nullptr) {
        error = "cannot create the device-list mutex and event";
        return false;
    }
    // Before the service says it runs: a request made after that is live.
    drop_lapsed_request(mutex, event);
    return true;
}

void watch(const DeviceList &list, const std::atomic<bool> &stop) { watch_event(list.mutex, list.event, stop); }

std::string reply_to(const char *data, size_t size) {
    if (size > kMaxRequest) {
        log_refusal("a request longer than " + std::to_string(kMaxRequest) + " bytes");
        return text_message("error: request too long");
    }
    Question q;
    switch (parse_request(data, size, q)) {
        case ParseResult::Ok:
            break;
        case ParseResult::UnknownQuestion:
            log_refusal("a request with an unknown question");
            return text_message("error: unknown question");
        case ParseResult::OutOfRange:
            // Answering would name a device by an EAN that cannot be one.
            log_refusal("a request whose eanhi and eanlo are not an EAN");
            return text_message("error: eanhi or eanlo out of range");
        default:
            log_refusal("a malformed request");
            return text_message("error: malformed request");
    }
    const Answer a = answer(q);
    if (!q.binary) return text_message(a.text);
    uint8_t bytes[kBinaryReplySize];
    encode_binary(a, bytes);
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

}  // namespace zmr::sim::enumsrv
