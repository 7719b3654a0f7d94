/*
 * Draws a spinner on stderr from a background thread that starts only when shown. spin holds
 * mutex_ except while it waits 100 ms, so stop's done_ and notify end it promptly.
 */
#include "progress.h"

#include <chrono>
#include <iostream>

namespace zmr::cli {

Progress::Progress(bool shown) {
    if (shown) thread_ = std::thread([this] { spin(); });
}

Progress::~Progress() { stop(); }

void Progress::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    // Only the first stop joins and clears the line. Later calls, such as the one from the
    // destructor, find no joinable thread.
    if (thread_.joinable()) {
        thread_.join();
        std::cerr << "\r\033[K" << std::flush;
    }
}

void Progress::spin() {
    static const char kMarks[] = {'|', '/', '-', '\\'};
    std::unique_lock<std::mutex> lock(mutex_);
    for (unsigned i = 0; !done_; ++i) {
        std::cerr << "\rsearching " << kMarks[i % 4] << std::flush;
        wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
}

}  // namespace zmr::cli
