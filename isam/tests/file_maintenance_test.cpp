#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_delete.h"
#include "isam/file/file_flush.h"
#include "isam/file/file_header_edit.h"
#include "isam/file/file_info.h"
#include "isam/file/file_open_close.h"
#include "isam/file/file_rename.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/fault_injection.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tree/node_buffer.h"

namespace isam::testing {
namespace {

namespace fs = std::filesystem;

using FileMaintenanceTest = FileTest;

// A second process that opens a file shared (as the engine's shared opens
// do) and holds it until released.
class OtherProcessHolds {
 public:
  explicit OtherProcessHolds(const std::string& name) {
    int held[2], release[2];
    EXPECT_EQ(::pipe(held), 0);
    EXPECT_EQ(::pipe(release), 0);
    child_ = ::fork();
    if (child_ == 0) {
      const int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0) _exit(10);
      char one = 1;
      if (::write(held[1], &one, 1) != 1) _exit(11);
      if (::read(release[0], &one, 1) != 1) _exit(12);
      _exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    release_ = release[1];
    char got = 0;
    EXPECT_EQ(::read(held[0], &got, 1), 1);
    ::close(held[0]);
  }
  ~OtherProcessHolds() { release(); }

  void release() {
    if (child_ <= 0) return;
    char one = 1;
    EXPECT_EQ(::write(release_, &one, 1), 1);
    ::close(release_);
    int status = 0;
    EXPECT_EQ(::waitpid(child_, &status, 0), child_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
};

// ---- flushing ----

TEST_F(FileMaintenanceTest, FlushOfAllWithNothingOpenSucceeds) {
  EXPECT_EQ(IXFLUSH(IX_FLUSH_ALL), 0);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
}

TEST_F(FileMaintenanceTest, FlushRefusesMembersAndClosedNumbers) {
  ASSERT_EQ(CREDAT(1, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(3, path("two.idx").c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(3, 4, 0, 0, 1), 0);
  EXPECT_EQ(IXFLUSH(1), 0);
  EXPECT_EQ(IXFLUSH(3), 0);
  EXPECT_EQ(IXFLUSH(4), IX_BAD_MEMBER);
  EXPECT_EQ(IXFLUSH(2), IX_FILNO_NOT_OPEN);
  EXPECT_EQ(IXFLUSH(IX_FLUSH_ALL), 0);
  // A superfile member does its I/O in its host and is flushed with it.
  tstfnm(1)->hdr.superfile_kind = IX_KIND_MEMBER;
  EXPECT_EQ(IXFLUSH(1), IX_WRONG_FILE_TYPE);
  tstfnm(1)->hdr.superfile_kind = IX_KIND_STANDALONE;
}

TEST_F(FileMaintenanceTest, NotInitialisedFlushIsRefused) {
  ASSERT_EQ(STPUSR(), 0);
  EXPECT_EQ(IXFLUSH(IX_FLUSH_ALL), IX_NOT_INITIALISED);
}

// A node write that failed leaves its buffer changed; the flush writes it,
// and a flush that fails again reports the write error.
TEST_F(FileMaintenanceTest, FlushWritesANodeWhoseWriteHadFailed) {
  const std::string name = path("nodes.idx");
  ASSERT_EQ(CREIDX(2, name.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
  wfils& index = *tstfnm(2);
  const uint32_t at = extfil(index, 2048, 2048);
  ASSERT_NE(at, 0u);
  ASSERT_EQ(filhdr(index), 0);
  // A leaf of two 4-byte keys: entry count 2 at node offset 8.
  patch(name, at, hex("00000000 00000000 0200 1000 0000 0000 00 01"));
  patch(name, at + 18, hex("01000000 41414141 02000000 42424242"));
  // The high key, then fill to the node's end (the file grew without fill).
  patch(name, at + 18 + 2020, hex("ffffffff ffffffff ffff"));
  trebuf* b = ixgetnod(0, at, index);
  ASSERT_NE(b, nullptr) << ixWNGV->uerr_cod << " at " << at;

  ixfault_arm(ixfault_kind::write, 1, EIO);
  EXPECT_EQ(putnod(*b, 1, 0, false), IX_SHORT_WRITE);
  EXPECT_EQ(slice(file_bytes(name), at + 8, 2), hex("0200"));

  ixfault_arm(ixfault_kind::write, 1, EIO);
  EXPECT_EQ(IXFLUSH(IX_FLUSH_ALL), IX_SHORT_WRITE);
  EXPECT_EQ(b->update, IX_NODE_CHANGED);
  EXPECT_EQ(IXFLUSH(2), 0);
  EXPECT_EQ(b->update, IX_NODE_CLEAN);
  EXPECT_EQ(slice(file_bytes(name), at + 8, 2), hex("0100"));
  EXPECT_EQ(CLSFIL(2, 0), 0);
}

TEST_F(FileMaintenanceTest, FlushOfAVirtuallyClosedFileSucceeds) {
  ASSERT_EQ(CREDAT(1, path("fixed.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(vtclose(), 1);
  ASSERT_EQ(tstfnm(1)->state, IX_FCB_VIRTUAL);
  EXPECT_EQ(IXFLUSH(1), 0);
  EXPECT_EQ(IXFLUSH(IX_FLUSH_ALL), 0);
}

// ---- deleting ----

TEST_F(FileMaintenanceTest, DeletingClosesAndRemovesTheFileAndItsMembers) {
  const std::string data = path("fixed.dat");
  const std::string index = path("two.idx");
  ASSERT_EQ(CREDAT(1, data.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(3, index.c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(3, 4, 0, 0, 1), 0);

  EXPECT_EQ(DELFIL(4), IX_BAD_MEMBER);   // a member goes only with its index file
  EXPECT_NE(tstfnm(4), nullptr);
  EXPECT_EQ(DELFIL(1), 0);
  EXPECT_EQ(DELFIL(3), 0);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(index));
  for (int n : {1, 3, 4}) EXPECT_EQ(TSTFILNUM(n), 0) << n;
  EXPECT_EQ(ixWNGV->fils_open, 0);
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
  EXPECT_EQ(DELFIL(1), IX_FILNO_NOT_OPEN);
}

TEST_F(FileMaintenanceTest, SharedReadOnlyAndMemberNameIndexFilesAreNotDeleted) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  for (int open_mode : {0x0001, 0x0008}) {
    ASSERT_EQ(OPNFIL(1, name.c_str(), open_mode), 0);
    EXPECT_EQ(DELFIL(1), IX_CANNOT_DELETE) << open_mode;
    EXPECT_NE(tstfnm(1), nullptr) << open_mode;
    ASSERT_EQ(CLSFIL(1, 0), 0);
  }
  ASSERT_EQ(OPNFIL(1, name.c_str(), 0), 0);
  tstfnm(1)->hdr.superfile_kind = IX_KIND_NAME_INDEX;
  EXPECT_EQ(DELFIL(1), IX_CANNOT_DELETE);
  tstfnm(1)->hdr.superfile_kind = IX_KIND_STANDALONE;
  ASSERT_EQ(CLSFIL(1, 0), 0);
  EXPECT_TRUE(fs::exists(name));
}

// Linux would unlink a file that another process holds; the engine must
// not. While another process holds the file it cannot be had exclusively,
// a shared open refuses deletion and deletion by name is refused; once the
// other process has let go the file is deleted.
TEST_F(FileMaintenanceTest, FileIsDeletedOnlyOnceOthersHaveClosedIt) {
  const std::string name = path("fixed.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  {
    OtherProcessHolds other(name);
    EXPECT_EQ(OPNFIL(1, name.c_str(), 0), IX_OPEN_FAILED);
    ASSERT_EQ(OPNFIL(1, name.c_str(), 0x0001), 0);
    EXPECT_EQ(DELFIL(1), IX_CANNOT_DELETE);
    ASSERT_EQ(CLSFIL(1, 0), 0);
    EXPECT_EQ(cnvdltfil(name.c_str()), IX_DELETE_FAILED);
    EXPECT_TRUE(fs::exists(name));
  }
  ASSERT_EQ(OPNFIL(1, name.c_str(), 0), 0);
  EXPECT_EQ(DELFIL(1), 0);
  EXPECT_FALSE(fs::exists(name));
}

// ---- renaming ----

TEST_F(FileMaintenanceTest, RenamedFileStaysOpenUnderItsNumber) {
  const std::string old_name = path("old.dat");
  const std::string new_name = path("new.dat");
  ASSERT_EQ(CREDAT(1, old_name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(ixRENFIL(1, new_name.c_str()), 0);
  EXPECT_FALSE(fs::exists(old_name));
  EXPECT_TRUE(fs::exists(new_name));
  char buffer[300];
  ASSERT_EQ(GETNAM(1, buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(std::string(buffer), new_name);
  // Still the same open file: a header write lands in the renamed file,
  // which another open cannot take meanwhile.
  ASSERT_EQ(OPNFIL(2, new_name.c_str(), 0), IX_OPEN_FAILED);
  ASSERT_EQ(PUTHDR(1, 42, IX_PH_SERIAL), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  EXPECT_EQ(slice(file_bytes(new_name), 20, 4), hex("2a000000"));
  ASSERT_EQ(OPNFIL(1, new_name.c_str(), 0), 0);
}

TEST_F(FileMaintenanceTest, SameNameInOtherLetterCaseDoesNothing) {
  const std::string name = path("data.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ixRENFIL(1, upper.c_str()), 0);
  EXPECT_EQ(ixRENFIL(1, name.c_str()), 0);
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists(upper));
  EXPECT_EQ(std::string(tstfnm(1)->name), name);
}

TEST_F(FileMaintenanceTest, ExistingTargetIsNeverReplaced) {
  const std::string name = path("a.dat");
  const std::string other = path("b.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREDAT(2, other.c_str(), 200, 0, IX_FM_NO_RESOURCES), 0);
  const Bytes before = file_bytes(other);
  EXPECT_EQ(ixRENFIL(1, other.c_str()), IX_RENAME_FAILED);
  EXPECT_EQ(file_bytes(other), before);
  EXPECT_EQ(std::string(tstfnm(1)->name), name);
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(FileMaintenanceTest, RenameRefusals) {
  const std::string name = path("a.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(3, path("two.idx").c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(3, 4, 0, 0, 1), 0);
  ASSERT_EQ(CREDAT(6, path("host.dat").c_str(), 0, 0, 0x0200 | IX_FM_NO_RESOURCES), 0);
  const std::string target = path("b.dat");
  const std::string too_long = path(std::string(300, 'x').c_str());
  EXPECT_EQ(ixRENFIL(1, nullptr), IX_NO_FILE_NAME);
  EXPECT_EQ(ixRENFIL(1, ""), IX_NO_FILE_NAME);
  EXPECT_EQ(ixRENFIL(1, too_long.c_str()), IX_NAME_TOO_LONG);
  EXPECT_EQ(ixRENFIL(2, target.c_str()), IX_FILNO_NOT_OPEN);
  EXPECT_EQ(ixRENFIL(4, target.c_str()), IX_BAD_MEMBER);

  // A superfile host: no member separator in its name, and never while it
  // has its member-name index (header offset 84).
  EXPECT_EQ(ixRENFIL(6, (target + "!m").c_str()), IX_NAME_TOO_LONG);
  tstfnm(6)->hdr.first_member = 2048;
  EXPECT_EQ(ixRENFIL(6, target.c_str()), IX_NOT_SUPPORTED);

  wfils& f = *tstfnm(1);
  f.hdr.superfile_kind = IX_KIND_NAME_INDEX;
  EXPECT_EQ(ixRENFIL(1, target.c_str()), IX_NOT_ON_MEMBER_IDX);
  // A member keeps its host: only the member part may change.
  f.hdr.superfile_kind = IX_KIND_MEMBER;
  cpynbuf(f.name, "HOST!m1", sizeof f.name);
  EXPECT_EQ(ixRENFIL(1, "OTHER!m1"), IX_NAME_TOO_LONG);
  EXPECT_EQ(ixRENFIL(1, "other"), IX_NAME_TOO_LONG);
  EXPECT_EQ(ixRENFIL(1, "host!m1"), 0);   // the same name
  f.hdr.superfile_kind = IX_KIND_STANDALONE;
  cpynbuf(f.name, name.c_str(), sizeof f.name);

  ASSERT_EQ(CLSFIL(1, 0), 0);
  for (int open_mode : {0x0001, 0x0008}) {
    ASSERT_EQ(OPNFIL(1, name.c_str(), open_mode), 0);
    EXPECT_EQ(ixRENFIL(1, target.c_str()), IX_SHARED_OR_RO) << open_mode;
    ASSERT_EQ(CLSFIL(1, 0), 0);
  }
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace isam::testing
