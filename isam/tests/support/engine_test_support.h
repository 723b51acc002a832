// Shared helpers of the engine tests: a clean registry and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "isam/instance.h"
#include "isam/platform/clock.h"
#include "isam/platform/fault_injection.h"
#include "isam/registry.h"
#include "isam/status_log.h"

inline void unregister_all_instances() {
  while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tue Jan 2 03:04:05 2001, local time in seconds since 1904.
inline uint32_t fixed_clock() { return 3061249445u; }

// A fresh folder per test that also receives the status log; the registry
// starts and ends empty and no fault or fixed clock leaks into other tests.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unregister_all_instances();
    ixfault_clear();
    char pattern[] = "/tmp/isamtest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ixsetlogdir(dir_.c_str());
  }
  void TearDown() override {
    unregister_all_instances();
    ixfault_clear();
    ixsetclock(nullptr);
    ixsetlogdir(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  std::string status_log() const { return read_whole_file(dir_ / IX_STATUS_LOG_NAME); }

  std::filesystem::path dir_;
};
