// A spinner on stderr while a search runs.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zmr::cli {

// Spins only when shown (stderr is a terminal); stop() or the end of the
// object clears the line again.
class Progress {
public:
    explicit Progress(bool shown);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void stop();

private:
    void spin();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace zmr::cli
