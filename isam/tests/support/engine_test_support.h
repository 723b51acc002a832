// Shared helpers of the engine tests: a clean registry and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/file/initialise.h"
#include "isam/platform/clock.h"
#include "isam/platform/fault_injection.h"
#include "isam/platform/file_open.h"

inline void unregister_all_instances() {
  while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The type of lock another open file description meets at one byte of the
// named file (F_UNLCK: free).
inline short lock_seen_at(const std::string& name, uint32_t offset) {
  int probe = ::open(name.c_str(), O_RDWR);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = 1;
  EXPECT_EQ(::fcntl(probe, F_OFD_GETLK, &fl), 0);
  ::close(probe);
  return fl.l_type;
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

// EngineTest with the instance the data manager uses initialised: 6 node
// buffers, 247 file numbers, 2,048-byte nodes.
class InitialisedEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  }
  void TearDown() override {
    ixvtclose_hook = nullptr;
    EngineTest::TearDown();
  }
};
