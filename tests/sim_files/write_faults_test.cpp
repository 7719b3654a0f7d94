// The simulated libraries' file writes failed at every step: the file is
// always the old one or the new one, whole, and no temporary file is left.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_files.h"
#include "veladll/stored_list.h"

namespace {

namespace fs = std::filesystem;
using zmr::sim::fail_file_step;
using zmr::sim::file_steps;

// Reads the whole file as bytes; an unopenable file gives an empty string.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a folder named after the process id, so concurrent test processes do not share
// files.
class WriteFaults : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zmr-write-faults-" + std::to_string(::getpid()));
        // Clears anything left by an earlier run that had the same pid.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Step 0 switches fault injection off, even when a test stopped part way through its loop.
        fail_file_step(0);
        fs::remove_all(dir_);
    }
    // Sorted so it can be compared with an expected list regardless of directory order.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }

    // Fails step 1, 2, ... of write until a run takes no failing step; after
    // each, the file must read as old (absent when empty) or as new, and only
    // the file itself may be in the folder. Returns the steps of a whole write.
    int64_t every_step(const std::string &name, const std::string &old_bytes, const std::string &new_bytes,
                       const std::function<bool()> &write) {
        const fs::path path = dir_ / name;
        int64_t step = 1;
        // The loop ends on the first run whose write took fewer steps than the one set to fail.
        // For a six-step write, runs 1 to 6 each fail one step, run 7 completes, and the function
        // returns 6.
        for (;; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            fs::remove(path);
            // The old file is restored before every run. Empty old bytes mean no file at all.
            if (!old_bytes.empty()) std::ofstream(path, std::ios::binary) << old_bytes;
            fail_file_step(step);
            const bool ok = write();
            // Read before injection is reset, while the counter still describes this run.
            const bool reached = file_steps() >= step;
            fail_file_step(0);
            const std::string now = fs::exists(path) ? read_all(path) : std::string();
            if (ok) EXPECT_EQ(now, new_bytes);
            else EXPECT_EQ(now, old_bytes) << "a failed write changed the file";
            // An empty result must mean an empty folder, so a failed first creation may not leave
            // a stray file.
            EXPECT_EQ(names(), now.empty() ? std::vector<std::string>{} : std::vector<std::string>{name})
                << "a temporary file stayed behind";
            if (!reached) break;
        }
        return step - 1;
    }

    fs::path dir_;
};

TEST_F(WriteFaults, ReplacingAFileKeepsTheOldOneWholeAtEveryStep) {
    // The new content is longer than the old, so a partial overwrite would show as a mix of the
    // two.
    const std::string old_bytes(5000, 'o'), new_bytes(7000, 'n');
    std::string error;
    const int64_t steps = every_step("state.dat", old_bytes, new_bytes, [&] {
        return zmr::sim::replace_file((dir_ / "state.dat").string(), new_bytes.data(), new_bytes.size(), 0600, error);
    });
    EXPECT_GE(steps, 6) << "create, mode, write twice, flush, close, rename";
    // The 0600 mode passed to replace_file must hold on the file left by the final, whole run.
    EXPECT_EQ(fs::status(dir_ / "state.dat").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WriteFaults, CreatingAFileOnceLeavesNoneOrAWholeOne) {
    const std::string bytes(3000, 'c');
    std::string error;
    // Empty old bytes: there is no file before each run, and a failed creation must leave none.
    EXPECT_GE(every_step("devices.json", "", bytes, [&] {
                  return zmr::sim::create_file_once((dir_ / "devices.json").string(), bytes.data(), bytes.size(),
                                                    0600, error);
              }),
              5);
}

TEST_F(WriteFaults, StoredListIsOldOrNewAtEveryStep) {
    namespace vela = zmr::sim::vela;
    const std::string path = (dir_ / "stored.dat").string();
    // Two default records against three filled with 1, 2 and 3, so the old and new lists always
    // differ.
    std::vector<vela::Record> old_list(2), new_list(3);
    for (size_t i = 0; i < new_list.size(); ++i) new_list[i].fill(uint8_t(i + 1));
    std::string error;
    // The old list is written once through the library to obtain its exact bytes, then restored as
    // raw bytes before each run.
    ASSERT_TRUE(vela::write_stored_list(path, old_list, error)) << error;
    const std::string old_bytes = read_all(path);
    int64_t step = 1;
    for (;; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old_bytes;
        fail_file_step(step);
        const bool ok = vela::write_stored_list(path, new_list, error);
        const bool reached = file_steps() >= step;
        fail_file_step(0);
        std::vector<vela::Record> now;
        // A torn file would fail to read back as Ok, so reading it checks wholeness at every step.
        ASSERT_EQ(vela::read_stored_list(path, now, error), vela::StoredRead::Ok) << "torn: " << error;
        EXPECT_EQ(now, ok ? new_list : old_list);
        EXPECT_EQ(names(), std::vector<std::string>{"stored.dat"});
        if (!reached) break;
    }
    // After the loop, step is one past the last failing step, so 6 means a whole write takes at
    // least 5 steps.
    EXPECT_GE(step, 6);
}

}  // namespace
