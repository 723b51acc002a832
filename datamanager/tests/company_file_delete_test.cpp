/*
 * Calls the data manager's delete by path and checks both its answer and what is left on disk.
 * Each test starts with one small file in a fresh data root. A missing file counts as deleted,
 * while anything that is not a regular file, leaves its volume, is held open or comes with a bad
 * handle is refused. For a hold by another process, a forked child and two pipes keep the lock in
 * place while the deletion is tried.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "datamanager/interface/dm_entry.h"
#include "foundation/file.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/foundation/temp_data_root.h"

namespace {

// The data manager's delete by ':' path (the server's own takes a name in
// "Databases").
bool deleteAtPath(DMHandle handle, const char* path) {
  // The qualified name switches off virtual dispatch, so DataManager's own version runs even when
  // the object is of a derived class.
  return static_cast<DataManager&>(GetDataManager()).DataManager::DMDeleteDatabase(handle, path);
}

// A started state over a fresh data root; the company files live in "Data:Co".
class CompanyFileDelete : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    fStates.SetUp();
    fHandle = fStates.begin();
    ASSERT_NE(fHandle, 0u);
    // Plain text is enough, as the deletion is expected to work without a valid company file
    // inside.
    write("Co/Books", "company bytes");
  }
  void TearDown() override {
    fStates.TearDown();
    TempDataRoot::TearDown();
  }
  bool exists(const std::string& relative) const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link counts as present even when its target is
    // gone.
    return std::filesystem::exists(std::filesystem::symlink_status(posix(relative), ec));
  }

  DMStateHolder fStates;
  DMHandle fHandle = 0;
};

TEST_F(CompanyFileDelete, RemovesAnUnheldFileAndAnswersTrueForOneThatIsNotThere) {
  EXPECT_TRUE(deleteAtPath(fHandle, "Data:Co:Books"));
  EXPECT_FALSE(exists("Co/Books"));
  EXPECT_TRUE(deleteAtPath(fHandle, "Data:Co:Books")) << "already gone";
  EXPECT_TRUE(deleteAtPath(fHandle, "Data:Nowhere:Books")) << "its folder is missing too";
}

TEST_F(CompanyFileDelete, RefusesWhatIsNotARegularFileAndLeavesItAlone) {
  std::filesystem::create_directories(posix("Co/Folder"));
  // The link points at the real file, so a deletion that followed it would show as a missing Books
  // below.
  std::filesystem::create_symlink(posix("Co/Books"), posix("Co/Link"));
  ASSERT_EQ(::mkfifo(posix("Co/Pipe").c_str(), 0660), 0);

  for (const char* name : {"Folder", "Link", "Pipe"}) {
    EXPECT_FALSE(deleteAtPath(fHandle, (std::string("Data:Co:") + name).c_str())) << name;
    EXPECT_TRUE(exists(std::string("Co/") + name)) << name;
  }
  EXPECT_TRUE(exists("Co/Books")) << "the link's target is untouched";
  EXPECT_FALSE(deleteAtPath(fHandle, "Data:Co:..:..:Books")) << "a path leaving its volume";
  EXPECT_FALSE(deleteAtPath(fHandle, nullptr));
}

TEST_F(CompanyFileDelete, RefusesAFileHeldOpenInThisProcessOrAnother) {
  {
    File held;
    ASSERT_EQ(held.Open("Data:Co:Books", true), 0);
    EXPECT_FALSE(deleteAtPath(fHandle, "Data:Co:Books")) << "shared open of this process";
  }
  ASSERT_TRUE(exists("Co/Books"));

  // Another process holds it the way the engine opens a company file.
  int ready[2];
  // The child reports its lock through ready, then waits on release until the parent has finished.
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(posix("Co/Books").c_str(), O_RDWR);
    // The result is sent back as a letter because a failed assertion in the child would not reach
    // the parent's test.
    const char ok = (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // Blocks with the lock held. The child then leaves by _exit, which skips destructors and so
    // leaves the shared data root alone.
    char done;
    (void)!::read(release[0], &done, 1);
    ::_exit(0);
  }
  char ok = 0;
  // Waits for the child's answer; without it the deletion could run before the lock exists.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  const DMError before = DMGVar->GetCurrentError();
  EXPECT_FALSE(deleteAtPath(fHandle, "Data:Co:Books"));
  EXPECT_TRUE(exists("Co/Books"));
  EXPECT_EQ(DMGVar->GetCurrentError(), before) << "a refused deletion records nothing";

  (void)!::write(release[1], "x", 1);
  // Waiting for the child's end guarantees that its lock is released before the last deletion.
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(deleteAtPath(fHandle, "Data:Co:Books")) << "once the holder has gone";
  EXPECT_FALSE(exists("Co/Books"));
}

TEST_F(CompanyFileDelete, ABadHandleDeletesNothing) {
  EXPECT_FALSE(deleteAtPath(0, "Data:Co:Books"));
  EXPECT_EQ(DMGVar->GetCurrentError().fErrorCode, -19);
  EXPECT_TRUE(exists("Co/Books"));
}

}  // namespace
