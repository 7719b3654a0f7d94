// Small file helpers shared by the simulated device libraries: bounded reads,
// crash-safe replacement of a state file, and an inter-process file lock.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/wipe.h"

namespace zmr::sim {

// Outcome of read_file: the file's bytes, or why there are none.
enum class ReadResult { Ok, Missing, TooLarge, Failed };

// Reads a whole regular file of at most max_size bytes into out. error gets a
// short reason on TooLarge and Failed.
ReadResult read_file(const std::string &path, size_t max_size, std::vector<uint8_t> &out, std::string &error);

// Replaces path by data with the given mode: the bytes go to a temporary file in
// the same folder, are flushed to disk and renamed over path, so a reader sees
// either the old or the new file whole, never a mix, whatever happens meanwhile.
// Concurrent writers of the same path must be serialised by the caller.
bool replace_file(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error);

// Writes data to path only if path does not exist yet (the complete file
// appears at once). false with an empty error when another party was first.
bool create_file_once(const std::string &path, const void *data, size_t size, unsigned mode, std::string &error);

// For the write-fault test: from now on, in the calling thread, step `step`
// (1, 2, ...; 0 for none) of every file change fails as with EIO, and
// file_steps counts the steps taken. A step is one call that creates, writes,
// flushes, closes or renames; writes are then made in halves, so that a
// failure can leave a partly written file behind. POSIX builds only.
void fail_file_step(int64_t step);
int64_t file_steps();

// Folders and names. make_directory creates one owner-only folder and succeeds
// when it exists already; make_unique_directory creates a new folder named
// prefix and a unique suffix and returns its path (empty, with error, when it
// cannot). rename_path never replaces an existing folder.
bool is_directory(const std::string &path);
bool make_directory(const std::string &path);
std::string make_unique_directory(const std::string &prefix, std::string &error);
bool rename_path(const std::string &from, const std::string &to);
void remove_file(const std::string &path);
void remove_directory(const std::string &path);  // an empty one

// Whether a file can appear beside path (as replace_file's does): creates and
// removes a temporary file there. false with the reason otherwise.
bool can_create_beside(const std::string &path, std::string &error);

// Renames path to the first free name of path + suffix, path + suffix + "-2",
// ... and gives that name in aside. Never replaces an existing file.
bool move_aside(const std::string &path, const std::string &suffix, std::string &aside, std::string &error);

// Exclusive advisory lock on a lock file (created mode 0600), shared by all
// processes on the machine. Released by unlock, by destruction, or by the
// kernel when the holding process dies.
// Tries an attempt until it is Done or Failed, pausing 1 ms, doubling up to
// 20 ms, in between; Timeout once the deadline (if any) has passed. Polling
// keeps the deadline exact without signals or a helper thread.
enum class Attempt { Done, Failed, Again, Timeout };
template <class Try>
Attempt retry_until(std::optional<std::chrono::steady_clock::time_point> deadline, Try attempt) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const Attempt a = attempt();
        if (a != Attempt::Again) return a;
        const auto now = std::chrono::steady_clock::now();
        if (deadline && now >= *deadline) return Attempt::Timeout;
        auto wait = pause;
        if (deadline)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now) +
                                      std::chrono::milliseconds(1));
        std::this_thread::sleep_for(wait);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Tries until the deadline (none: wait without limit); true when obtained.
    bool lock(const std::string &path, std::optional<std::chrono::steady_clock::time_point> deadline,
              std::string &error);
    void unlock();
#ifdef _WIN32
    bool locked() const { return handle_ != nullptr; }

private:
    void *handle_ = nullptr;
#else
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
#endif
};

}  // namespace zmr::sim
