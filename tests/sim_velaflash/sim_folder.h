// A fresh simulation folder per test, below the executable's own, so that
// tests running at once never share simulated devices.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace simtest {

inline std::string fresh_sim_home() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char *base = std::getenv("ZMR_SIM_HOME_BASE");
    if (base == nullptr) base = std::getenv("ZMR_SIM_HOME");
    const std::string home = std::string(base ? base : "/tmp/zmr-sim-test") + "-" + info->test_suite_name() + "." + info->name();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    if (std::getenv("ZMR_SIM_HOME_BASE") == nullptr && base != nullptr) setenv("ZMR_SIM_HOME_BASE", base, 1);
    setenv("ZMR_SIM_HOME", home.c_str(), 1);
    return home;
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace simtest
