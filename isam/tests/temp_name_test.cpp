/*
 * Checks how TMPNAME turns the folder prefix in a caller's buffer into an unused file name, and
 * how ixfilexists reports on a name. The first fixture starts the engine with the profile bit that
 * makes it build names itself; the second goes through the platform's service, steered by TMPDIR.
 * Refused calls are checked for their error code and, where a prefix was given, for leaving it
 * intact. The last case runs with no instance registered.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "isam/control/temp_name.h"
#include "isam/core/errors.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

namespace fs = std::filesystem;

// Accepts "T01AB23F" and rejects "T01ab23f": isxdigit takes both cases, so islower has to rule out
// the small letters.
bool is_engine_form(const std::string& suffix) {
  if (suffix.size() != 8 || suffix[0] != 'T') return false;
  for (std::size_t i = 1; i < suffix.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(suffix[i])) || std::islower(static_cast<unsigned char>(suffix[i])))
      return false;
  return true;
}

// The instance with user-profile bit 0x0080: names are made in the caller's
// folder.
class TempNameTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTREEX(6, 247, 16, 6, IX_PROFILE_TEMP_NAMES), 0);
    prefix_ = dir_.string() + "/";
  }
  std::string prefix_;
};

TEST_F(TempNameTest, NameInTheGivenFolderThatDoesNotExist) {
  char buffer[512];
  std::string seen;
  for (int i = 0; i < 3; ++i) {
    // TMPNAME writes its result over the prefix, so the prefix is restored each round; otherwise
    // the last name would serve as the next prefix.
    std::strcpy(buffer, prefix_.c_str());
    ASSERT_EQ(TMPNAME(buffer, sizeof buffer), 0);
    const std::string name = buffer;
    ASSERT_EQ(name.compare(0, prefix_.size(), prefix_), 0);
    EXPECT_TRUE(is_engine_form(name.substr(prefix_.size()))) << name;
    EXPECT_FALSE(fs::exists(name));
    EXPECT_NE(name, seen);
    seen = name;
  }
}

TEST_F(TempNameTest, PrefixMustLeaveRoomForTheNameAndItsTerminator) {
  char buffer[512];
  // Eight name characters and the terminator: a 20-byte prefix needs 29, so 28 is refused and 29
  // gives a string of length 28.
  const int fits = static_cast<int>(prefix_.size()) + 9;
  std::strcpy(buffer, prefix_.c_str());
  EXPECT_EQ(TMPNAME(buffer, fits - 1), IX_NAME_TOO_SHORT);
  EXPECT_EQ(std::string(buffer), prefix_);
  EXPECT_EQ(TMPNAME(buffer, 0), IX_NAME_TOO_SHORT);
  EXPECT_EQ(TMPNAME(buffer, fits), 0);
  EXPECT_EQ(std::strlen(buffer), prefix_.size() + 8);
}

TEST_F(TempNameTest, FiveFailedCreationsGiveUp) {
  const std::string missing = dir_.string() + "/no/such/folder/";
  char buffer[512];
  std::strcpy(buffer, missing.c_str());
  EXPECT_EQ(TMPNAME(buffer, sizeof buffer), IX_DAT_CREATE_FAILED);
  EXPECT_EQ(std::string(buffer), missing);
}

TEST_F(TempNameTest, ProbeTellsFreeTakenAndImpossibleNames) {
  const std::string name = dir_.string() + "/probe";
  EXPECT_EQ(ixfilexists(name.c_str()), 0);
  EXPECT_FALSE(fs::exists(name));   // the probe's file is gone again
  fs::create_directory(name);
  EXPECT_EQ(ixfilexists(name.c_str()), 1);
  // A symbolic link is a name that exists, wherever it points.
  const std::string link = dir_.string() + "/link";
  fs::create_symlink(dir_ / "nowhere", link);
  // The link dangles, so a probe that followed it would answer 0 or create the target; the next
  // check rules out the latter.
  EXPECT_EQ(ixfilexists(link.c_str()), 1);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(ixfilexists((dir_.string() + "/no/such").c_str()), -1);
}

// Without the profile bit the platform's service makes the name, in the
// temporary folder.
class PlatformTempNameTest : public InitialisedEngineTest {
 protected:
  void SetUp() override {
    InitialisedEngineTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    // Kept apart from the value so that TearDown can tell an unset variable from an empty one.
    had_tmpdir_ = old != nullptr;
    if (had_tmpdir_) old_tmpdir_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    InitialisedEngineTest::TearDown();
  }
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(PlatformTempNameTest, NameInTheTemporaryFolderThatDoesNotExist) {
  char buffer[512] = "ignored prefix";
  ASSERT_EQ(TMPNAME(buffer, sizeof buffer), 0);
  const std::string name = buffer;
  EXPECT_EQ(fs::path(name).parent_path(), dir_);
  EXPECT_FALSE(fs::exists(name));

  char small[8];
  EXPECT_EQ(TMPNAME(small, sizeof small), IX_NAME_TOO_SHORT);
  EXPECT_EQ(TMPNAME(nullptr, 100), IX_NO_BUFFER);
}

TEST_F(PlatformTempNameTest, MissingTemporaryFolderGivesNoName) {
  ::setenv("TMPDIR", (dir_.string() + "/missing").c_str(), 1);
  char buffer[512];
  EXPECT_EQ(TMPNAME(buffer, sizeof buffer), IX_NO_TEMP_NAME);
}

TEST(TempNameWithoutInstanceTest, IsRefused) {
  // Instances are registered per process, so one left by an earlier test would otherwise let the
  // call succeed.
  unregister_all_instances();
  char buffer[64] = "";
  EXPECT_EQ(TMPNAME(buffer, sizeof buffer), IX_NOT_INITIALISED);
}

}  // namespace
