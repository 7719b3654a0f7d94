// The machine-wide stored-device list and its exclusive access.
//
// The access is a lock on a file of the simulation folder, so it excludes
// other processes, and a thread-owned flag inside the process. Changes made
// inside the access are kept in memory and written at leave, as one atomic
// replacement of the list file: readers see the list before or after the
// whole enter-clean-set-leave sequence, never a part of it, and a writer that
// dies inside the access leaves the old list as it was.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "common/wipe.h"
#include "platform/thread_slot.h"
#include "sim_files.h"
#include "sim_home.h"
#include "stored_list.h"
#include "devicelibs/veladll.h"

namespace zmr::sim::vela {
namespace {

struct Access {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    std::thread::id owner;
    FileLock lock;
    std::string list_path;
    std::vector<Record> pending;
    bool dirty = false;
    std::string damage;  // why the list file read as damaged; empty when it did not
};

// The process's side of the access; built on first use.
Access &access() {
    static Access a;
    return a;
}

// Failures have no other way to reach the user of a simulated library.
void complain(const std::string &what) { std::fprintf(stderr, "veladll (simulated): %s\n", what.c_str()); }

// Clears records that hold secrets in the clear, and drops them.
void wipe_records(std::vector<Record> &records) {
    for (Record &r : records) common::secure_wipe(r.data(), r.size());
    records.clear();
}

// Called with the mutex held: the calling thread holds the access.
bool owned_by_caller(const Access &a) { return a.held && a.owner == std::this_thread::get_id(); }

}  // namespace
}  // namespace zmr::sim::vela

using namespace zmr::sim;
using namespace zmr::sim::vela;

// timeout_ms 0xFFFFFFFF waits without limit.
extern "C" ZMR_SIM_EXPORT int32_t VelaEnterRegistry(uint32_t timeout_ms) {
    try {
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (timeout_ms != 0xFFFFFFFFu) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        Access &a = access();
        std::unique_lock<std::mutex> guard(a.mutex);
        // The access is not re-entrant: the holder waiting for itself would
        // only ever time out.
        if (owned_by_caller(a)) return 0;
        while (a.held) {
            if (!deadline) a.released.wait(guard);
            else if (a.released.wait_until(guard, *deadline) == std::cv_status::timeout && a.held) return 0;
        }
        a.held = true;
        a.owner = std::this_thread::get_id();
        guard.unlock();

        std::string error;
        const std::string home = sim_home();
        bool ok = !home.empty();
        if (!ok) error = "no simulation folder (set ZMR_SIM_HOME to a writable folder)";
        ok = ok && a.lock.lock(home + "/stored.lock", deadline, error);
        std::vector<Record> current;
        std::string damage;
        if (ok) {
            const std::string path = home + "/stored.dat";
            switch (read_stored_list(path, current, error)) {
            case StoredRead::Ok: break;
            case StoredRead::Corrupt:
                // Starts empty; the damaged file is kept aside if a new list
                // replaces it.
                damage = error;
                error.clear();
                break;
            case StoredRead::Failed: ok = false; break;
            }
            a.list_path = path;
            // Refuse now rather than lose the changes at leave, which reports
            // nothing: the caller can still tell the user.
            ok = ok && can_create_beside(path, error);
        }
        if (!error.empty() && !ok) complain(error);
        guard.lock();
        if (!ok) {
            a.lock.unlock();
            a.held = false;
            a.released.notify_all();
            return 0;
        }
        a.pending = std::move(current);
        a.dirty = false;
        a.damage = std::move(damage);
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" ZMR_SIM_EXPORT void VelaLeaveRegistry(void) {
    try {
        Access &a = access();
        std::lock_guard<std::mutex> guard(a.mutex);
        if (!owned_by_caller(a)) return;
        if (a.dirty) {
            std::string error, aside;
            if (!a.damage.empty() && !move_aside(a.list_path, ".damaged", aside, error))
                complain(a.damage + "; " + error + "; the list is unchanged");
            else if (!write_stored_list(a.list_path, a.pending, error))
                complain(error + "; the list is unchanged");
            else if (!aside.empty())
                complain(a.damage + "; kept as " + aside + " and replaced by the new list");
        }
        a.damage.clear();
        wipe_records(a.pending);
        a.dirty = false;
        a.lock.unlock();
        a.held = false;
        a.released.notify_all();
    } catch (...) {
    }
}

extern "C" ZMR_SIM_EXPORT void VelaCleanDevData(void) {
    try {
        Access &a = access();
        std::lock_guard<std::mutex> guard(a.mutex);
        if (!owned_by_caller(a)) return;
        wipe_records(a.pending);
        a.dirty = true;
    } catch (...) {
    }
}

// Index i replaces record i or, when i is the list's length, appends; an index
// beyond that would leave a gap and is refused, as are two different indexes.
extern "C" ZMR_SIM_EXPORT int32_t VelaSetDevData(const uint8_t *record, int32_t index, int32_t index_again) {
    try {
        if (record == nullptr || index < 0 || index != index_again) return -1;
        Access &a = access();
        std::lock_guard<std::mutex> guard(a.mutex);
        if (!owned_by_caller(a)) return -2;
        const size_t i = size_t(index);
        if (i > a.pending.size() || i >= kMaxStored) return -3;
        if (i == a.pending.size()) a.pending.emplace_back();
        std::memcpy(a.pending[i].data(), record, kRecordSize);
        a.dirty = true;
        return 0;
    } catch (...) {
        return -4;
    }
}

namespace {

// A walk that reads index 0, 1, 2, ... in turn without leaving a step out
// reads one snapshot of the list, taken at its first step, so that it sees a
// single list whole even while writers replace it.
struct Walk {
    std::vector<Record> records;
    int32_t last = -1;
    ~Walk() { wipe_records(records); }
};
constinit zmr::platform::PerThread<Walk> g_walks;

}  // namespace

// The holder of the access reads its own changes; everybody else reads the
// list as last written.
extern "C" ZMR_SIM_EXPORT int32_t VelaGetDevData(uint8_t *record, int32_t index) {
    try {
        if (record == nullptr || index < 0) return -1;
        Access &a = access();
        {
            std::lock_guard<std::mutex> guard(a.mutex);
            if (owned_by_caller(a)) {
                if (size_t(index) >= a.pending.size()) return 1;
                std::memcpy(record, a.pending[size_t(index)].data(), kRecordSize);
                return 0;
            }
        }
        Walk *thread_walk = g_walks.get();
        if (thread_walk == nullptr) return -4;
        Walk &walk = *thread_walk;
        if (walk.last < 0 || index != walk.last + 1) {
            wipe_records(walk.records);
            walk.last = -1;
            const std::string home = sim_home();
            if (home.empty()) return -2;
            std::string error;
            if (read_stored_list(home + "/stored.dat", walk.records, error) != StoredRead::Ok) {
                complain(error);
                return -3;
            }
        }
        if (size_t(index) >= walk.records.size()) {
            wipe_records(walk.records);
            walk.last = -1;
            return 1;
        }
        std::memcpy(record, walk.records[size_t(index)].data(), kRecordSize);
        walk.last = index;
        return 0;
    } catch (...) {
        return -4;
    }
}
