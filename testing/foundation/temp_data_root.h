// A fresh data root per test: the default volume "Data" then names a new
// temporary folder, and everything below it is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "testing/in_child.h"
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/data_root.h"
#include "foundation/posix_fs.h"

// Fixture whose helpers take paths relative to the temporary root.
class TempDataRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/zv-files-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mRoot = tmpl;
    SetDataRoot(mRoot);
    foundation::ResetVolumes();
    foundation::SetCreateForOthers(false);
  }
  void TearDown() override {
    // Volumes are reset before their folder is deleted.
    foundation::ResetVolumes();
    SetDataRoot("");
    std::filesystem::remove_all(mRoot);
  }

  std::string posix(std::string const& relative) const { return mRoot + "/" + relative; }

  // Creates missing parent folders and replaces earlier contents; the temporary stream closes
  // before the return.
  void write(std::string const& relative, std::string const& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(posix(relative)).parent_path());
    std::ofstream(posix(relative), std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string; exists() tells the two apart.
  std::string read(std::string const& relative) const {
    std::ifstream in(posix(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(std::string const& relative) const { return std::filesystem::exists(posix(relative)); }

  // The child leaves through _exit, so it never runs TearDown and the folder stays for the parent.
  template <typename F>
  static int in_child(F f) { return testing_support::in_child(f); }

  std::string mRoot;
};
