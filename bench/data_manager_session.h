// A run of a benchmark over the Data Manager: a data root of its own and
// the first state of the process, as the shell starts it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "datamanager/interface/dm_entry.h"
#include "foundation/data_root.h"
#include "foundation/posix_fs.h"
#include "testing/datamanager/startup_record.h"

namespace bench {

// A data root of its own for the run: the default volume "Data" names a new
// temporary folder, which is removed with everything below it at the end.
class TemporaryDataRoot {
 public:
  TemporaryDataRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/company_file_create_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::cerr << "cannot make a temporary folder " << pattern << ": " << std::strerror(errno) << "\n";
      return;
    }
    root_ = pattern;
    SetDataRoot(root_);
    foundation::ResetVolumes();
  }
  // A data root kept in `folder` (made when missing) for a later run.
  explicit TemporaryDataRoot(const std::string& folder) : keep_(true) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::cerr << "cannot make the folder " << folder << ": " << ec.message() << "\n";
      return;
    }
    root_ = std::filesystem::absolute(folder, ec).string();
    SetDataRoot(root_);
    foundation::ResetVolumes();
  }
  ~TemporaryDataRoot() {
    if (root_.empty()) return;
    foundation::ResetVolumes();
    SetDataRoot("");
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TemporaryDataRoot(const TemporaryDataRoot&) = delete;
  TemporaryDataRoot& operator=(const TemporaryDataRoot&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::string& path() const { return root_; }

 private:
  std::string root_;
  bool keep_ = false;
};

// The first Data Manager state of the process, started as the shell starts
// it and ended with the object.
class DataManagerSession {
 public:
  DataManagerSession() {
    DMINIT_STRUCT init = startupRecord();
    handle_ = DMInitialize(0, &init);
    if (handle_ == 0) std::cerr << "DMInitialize failed: " << init.Get16(DMINIT_STRUCT::kResult) << "\n";
  }
  ~DataManagerSession() {
    if (handle_ != 0) DMExit(handle_);
  }
  DataManagerSession(const DataManagerSession&) = delete;
  DataManagerSession& operator=(const DataManagerSession&) = delete;

  DMHandle handle() const { return handle_; }

 private:
  DMHandle handle_ = 0;
};

}  // namespace bench
