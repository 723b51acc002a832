/*
 * Checks that marker files and held files keep other openers out, within one process and between
 * processes. The marker tests open one fixed marker in the parent, repeat the attempt in a forked
 * child, and compare the outcome with the text and the existence of the marker file. Further tests
 * kill a holder, or let several children race for the marker. The last two tests put File itself
 * through opening, removal and creation.
 */
#include "foundation/access_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "foundation/file.h"
#include "testing/foundation/temp_data_root.h"
#include "testing/hex_bytes.h"

namespace {

// Gives each marker test a company file next to the marker. The lock file type and creator are
// reset before and after, so that the values one test sets do not reach the next.
class AccessMarkers : public TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    write("Co/Books.TAV", "company");
    SetLockFileFinderInfo(0, 0);
  }
  void TearDown() override {
    SetLockFileFinderInfo(0, 0);
    TempDataRoot::TearDown();
  }
  static constexpr char kMarker[] = "Data:Co:Access07.flk";
  static constexpr char kMarkerFile[] = "Co/Access07.flk";

  static bool open_marker(AccessFile& marker, bool shared) {
    marker.SetAccessFileName(kMarker);
    return marker.Open(shared);
  }
  // A child that tries to open the marker and reports whether it could.
  static int child_opens(bool shared) {
    // in_child gives 0 when the function answers true and 1 when it answers false, so 0 from
    // child_opens means that the marker was opened.
    return in_child([shared] {
      AccessFile marker;
      bool opened = open_marker(marker, shared);
      marker.Clear();  // leave the parent's marker alone on the way out
      return opened;
    });
  }
};

TEST_F(AccessMarkers, NamesFollowTheMarkerNumber) {
  AccessFile marker;
  // One digit is padded to two, so 7 gives 07, while 120 keeps its three digits. The data name for
  // 3 carries the number 53.
  marker.SetAccessFileID(7);
  EXPECT_STREQ(marker.BuildLockAccessFileName(), "Access07.flk");
  marker.SetAccessFileID(3);
  EXPECT_STREQ(marker.BuildDataAccessFileName(), "Access53.flk");
  marker.SetAccessFileID(120);
  EXPECT_STREQ(marker.BuildLockAccessFileName(), "Access120.flk");
  // A name of 265 characters is refused, and the object is then left with no name instead of a cut
  // one.
  EXPECT_FALSE(marker.SetAccessFileName(("Data:" + std::string(260, 'x')).c_str()));
  EXPECT_STREQ(marker.GetAccessFileName(), "");
}

TEST_F(AccessMarkers, ExclusiveMarkerHoldsEAndKeepsOtherProcessesOut) {
  AccessFile marker;
  marker.SetAccessFileID(7);
  ASSERT_TRUE(open_marker(marker, false));
  EXPECT_EQ(read(kMarkerFile), std::string("E    "));
  EXPECT_EQ(child_opens(true), 1);
  EXPECT_EQ(child_opens(false), 1);
  EXPECT_EQ(read(kMarkerFile), std::string("E    "));  // untouched
  // A second object in the same process is refused too, so the exclusion holds between objects and
  // not only between processes.
  AccessFile same_process;
  EXPECT_FALSE(open_marker(same_process, true));
  // Makes the loser forget the name, so that it has no part in what happens to the marker the
  // winner still holds.
  same_process.Clear();
  EXPECT_EQ(marker.Close(), kFsNoErr);
  EXPECT_FALSE(exists(kMarkerFile));
}

TEST_F(AccessMarkers, SharedMarkersAdmitSharedOpenersAndTheLastCloserRemovesIt) {
  AccessFile first;
  ASSERT_TRUE(open_marker(first, true));
  EXPECT_EQ(read(kMarkerFile), std::string("S    "));
  EXPECT_EQ(child_opens(true), 0);
  EXPECT_EQ(child_opens(false), 1);
  AccessFile second;
  ASSERT_TRUE(open_marker(second, true));
  // The first closer gets kFsBusy, and the file stays for the remaining holder. The close that
  // leaves no holder removes it.
  EXPECT_EQ(first.Close(), kFsBusy);  // second still holds it
  EXPECT_TRUE(exists(kMarkerFile));
  EXPECT_EQ(second.Close(), kFsNoErr);
  EXPECT_FALSE(exists(kMarkerFile));
}

TEST_F(AccessMarkers, AMarkerLeftByAKilledProcessIsRecovered) {
  // The marker left behind is exclusive in both rounds; only the way it is opened again differs.
  // The new holder must replace the old letter with its own.
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    pid_t pid = fork();
    if (pid == 0) {
      AccessFile marker;
      // SIGKILL ends the child at once, so neither Close nor a destructor can tidy up. If the open
      // fails, the child exits normally and the WIFSIGNALED test below reports it.
      if (open_marker(marker, false)) raise(SIGKILL);
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(read(kMarkerFile), std::string("E    "));  // left behind, held by nobody
    AccessFile marker;
    ASSERT_TRUE(open_marker(marker, shared));
    EXPECT_EQ(read(kMarkerFile), shared ? std::string("S    ") : std::string("E    "));
    EXPECT_EQ(marker.Close(), kFsNoErr);
  }
}

TEST_F(AccessMarkers, ClearForgetsTheMarkerWithoutClosingIt) {
  AccessFile marker;
  ASSERT_TRUE(open_marker(marker, true));
  marker.Clear();
  EXPECT_EQ(child_opens(false), 1);  // still held
  EXPECT_EQ(marker.Close(), kFsNoErr);
  EXPECT_TRUE(exists(kMarkerFile));  // nothing removed
  // The file alone keeps nobody out: an exclusive open succeeds although the marker is still on
  // disk.
  EXPECT_EQ(child_opens(false), 0);  // but nobody holds it now
}

TEST_F(AccessMarkers, NewMarkersGetTheLockFileTypeAndCreator) {
  SetLockFileFinderInfo(0x4C6B466C, 0x52415245);  // 'LkFl', 'RARE'
  AccessFile marker;
  ASSERT_TRUE(open_marker(marker, false));
  unsigned char info[64] = {};
  ssize_t n = getxattr(posix(kMarkerFile).c_str(), "user.FinderInfo", info, sizeof info);
  if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "no extended attributes here";
  // The attribute has 32 bytes: four of type, four of creator, both with the high byte first, and
  // 24 zero bytes.
  auto expected = testing_support::hexBytes(
      "4C6B466C 52415245 00000000 00000000"
      "00000000 00000000 00000000 00000000");
  ASSERT_EQ(n, 32);
  EXPECT_EQ(std::vector<unsigned char>(info, info + n), std::vector<unsigned char>(expected.begin(), expected.end()));
}

TEST_F(AccessMarkers, ConcurrentExclusiveOpenersNeverBothWin) {
  // Each child waits for the start, tries once, reports that it tried, and
  // holds a winning marker until every child has tried: a winner that let
  // go on a timer could let a child scheduled late win as well.
  constexpr int kChildren = 8;
  for (int round = 0; round < 3; ++round) {
    // Three pipes serve as gates. A read on start or release gives 0 only when no process has the
    // write end open any more, while tried carries one byte from each child.
    int start[2];
    int tried[2];
    int release[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(tried), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kChildren; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        // Each child must close the write ends it inherited. Its own copy of start[1] or
        // release[1] would keep its read below from ever reaching the end of the file.
        close(start[1]);
        close(tried[0]);
        close(release[1]);
        char go;
        if (::read(start[0], &go, 1) != 0) _exit(2);
        AccessFile marker;
        bool won = open_marker(marker, false);
        // Sent whether the child won or lost, since the parent counts attempts and not wins.
        if (::write(tried[1], "t", 1) != 1) _exit(2);
        if (::read(release[0], &go, 1) != 0) _exit(2);
        if (!won) marker.Clear();
        // _exit runs no destructors, so the winner holds its marker until the process itself ends.
        _exit(won ? 0 : 1);
      }
      pids.push_back(pid);
    }
    close(start[0]);
    // With the parent's write end closed, the counting loop also ends when a child dies before
    // reporting, instead of waiting for a byte that never comes.
    close(tried[1]);
    close(release[0]);
    close(start[1]);  // end of file releases every child at once
    int reports = 0;
    char byte;
    while (reports < kChildren && ::read(tried[0], &byte, 1) == 1) ++reports;
    close(tried[0]);
    close(release[1]);  // every child has tried: the winner may let go
    int winners = 0;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Only exit code 0 is a win. Code 1 is a lost attempt and code 2 a broken pipe step, which
      // also shows up as a missing report if it came before the write.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++winners;
    }
    EXPECT_EQ(reports, kChildren) << "round " << round;
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

class HeldFiles : public TempDataRoot {};

TEST_F(HeldFiles, OpenModesAndRemovalHoldAcrossProcesses) {
  write("Co/Lock0001.flk", "lock");
  constexpr char kPath[] = "Data:Co:Lock0001.flk";
  auto child_open = [&](bool shared) {
    return in_child([&] {
      File file;
      return file.Open(kPath, shared) == kFsNoErr;
    });
  };
  // The child answers true when the removal is refused as busy, so 0 from child_remove means that
  // the file was protected.
  auto child_remove = [&] { return in_child([&] { return File::Remove(kPath) == kFsBusy; }); };
  {
    File exclusive;
    ASSERT_EQ(exclusive.Open(kPath, false), kFsNoErr);
    EXPECT_EQ(child_open(true), 1);
    EXPECT_EQ(child_open(false), 1);
    EXPECT_EQ(child_remove(), 0);
    File second;  // another descriptor of this process is kept out too
    EXPECT_EQ(second.Open(kPath, true), kFsBusy);
  }
  {
    // The exclusive holder has gone with its block. A shared holder admits other shared openers
    // but still blocks removal, from its own process as well.
    File shared;
    ASSERT_EQ(shared.Open(kPath, true), kFsNoErr);
    EXPECT_EQ(child_open(true), 0);
    EXPECT_EQ(child_open(false), 1);
    EXPECT_EQ(child_remove(), 0);
    EXPECT_EQ(File::Remove(kPath), kFsBusy);
  }
  // Succeeds only because the block above has ended and its File has let go.
  EXPECT_EQ(File::Remove(kPath), kFsNoErr);
  EXPECT_FALSE(exists("Co/Lock0001.flk"));
  EXPECT_EQ(File::Remove(kPath), kFsNotFound);
}

TEST_F(HeldFiles, CreateRefusesExistingNamesAndRefusedPaths) {
  EXPECT_EQ(File::Create("Data:New"), kFsNoErr);
  EXPECT_TRUE(File::Exists("Data:New"));
  EXPECT_EQ(File::Create("Data:New"), kFsExists);
  // A path that climbs with ".." is refused as a bad name, and so is one that is far too long; a
  // missing folder gets an error of its own.
  EXPECT_EQ(File::Create("Data:..:Escape"), kFsBadName);
  EXPECT_EQ(File::Create("Data:NoFolder:x"), kFsFolderNotFound);
  EXPECT_EQ(File::Create(("Data:" + std::string(1100, 'x')).c_str()), kFsBadName);
  struct stat st {};
  ASSERT_EQ(stat(posix("New").c_str(), &st), 0);
  // The mask drops the file type bits. New files are open to owner and group by default, and to
  // everyone once SetCreateForOthers is on.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  foundation::SetCreateForOthers(true);
  EXPECT_EQ(File::Create("Data:Open"), kFsNoErr);
  ASSERT_EQ(stat(posix("Open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

}  // namespace
