/*
 * Copies an open engine file with ixcpyfil and compares the result byte for byte with the source.
 * The fixture builds a 200-byte source with recognizable contents and leaves it open as file 1.
 * The tests then vary piece size and identity handling, offer targets that must be refused, make
 * reads and writes fail midway, and try files that are shared, not open or virtually closed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_copy.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/fault_injection.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFile = 1;

// A fixed file of record length 100 (200 bytes, the header taking the first
// two records' space) with an identity at header offset 32 and bytes after
// the header that tell their positions.
class FileCopyTest : public FileTest {
 protected:
  // The file is closed before it is patched and opened again afterwards, so the patches go into a
  // finished file and the engine opens the patched header. original_ is read last and is thus the
  // state on disk that the copies start from.
  void SetUp() override {
    FileTest::SetUp();
    source_ = path("source.dat");
    ASSERT_EQ(CREDAT(kFile, source_.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    patch(source_, 32, hex("11223344 55667788"));
    Bytes tail(72);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i);
    patch(source_, 128, tail);
    ASSERT_EQ(OPNFIL(kFile, source_.c_str(), 0), 0);
    original_ = file_bytes(source_);
    ASSERT_EQ(original_.size(), 200u);
  }

  // A plain file that is not an engine file.
  static void patch_new(const std::string& name) {
    // O_EXCL makes the helper fail on an existing name, so it cannot overwrite a file that a test
    // still needs.
    int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep me", 7), 7);
    ::close(fd);
  }

  std::string source_;
  Bytes original_;
};

TEST_F(FileCopyTest, CopyIsByteForByteWithTheIdentityClearedUnlessKept) {
  struct Case {
    uint32_t size;
    int keep;
  };
  // Pieces of 7 and 33 bytes split offset 32..35 across two pieces.
  const Case cases[] = {{0, 1}, {0, 0}, {7, 0}, {33, 0}, {32, 0}, {1, 1}, {200, 0}, {1u << 20, 0}};
  int n = 0;
  for (const Case& c : cases) {
    // Each round needs a new name because an existing target is refused.
    const std::string target = path(("copy" + std::to_string(n++) + ".dat").c_str());
    ASSERT_EQ(ixcpyfil(kFile, target.c_str(), c.size, c.keep), 0) << c.size;
    Bytes expected = original_;
    // Only four of the eight patched bytes are cleared; 55667788 at offset 36 must survive.
    if (c.keep == 0) std::fill_n(expected.begin() + 32, 4, 0);
    EXPECT_EQ(file_bytes(target), expected) << "size " << c.size << " keep " << c.keep;
  }
  EXPECT_EQ(file_bytes(source_), original_);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
}

// The source itself is an existing target too, so copying a file onto itself ends before anything
// is written. Empty and null names get the same code.
TEST_F(FileCopyTest, ExistingTargetIsRefusedAndLeftAlone) {
  const std::string target = path("existing.dat");
  patch_new(target);
  EXPECT_EQ(ixcpyfil(kFile, target.c_str(), 0, 1), IX_COPY_TARGET_OPEN);
  EXPECT_EQ(file_bytes(target), text("keep me"));
  EXPECT_EQ(ixcpyfil(kFile, source_.c_str(), 0, 1), IX_COPY_TARGET_OPEN);
  EXPECT_EQ(file_bytes(source_), original_);
  EXPECT_EQ(ixcpyfil(kFile, "", 0, 1), IX_COPY_TARGET_OPEN);
  EXPECT_EQ(ixcpyfil(kFile, nullptr, 0, 1), IX_COPY_TARGET_OPEN);
}

// Pieces of 64 bytes split the 200 bytes into 64, 64, 64 and 8, so the third write fails with 128
// bytes already in the target.
TEST_F(FileCopyTest, FailedCopyLeavesNoTarget) {
  struct Case {
    ixfault_kind kind;
    unsigned nth;
    int expected;
  };
  const Case cases[] = {
      {ixfault_kind::write, 1, IX_COPY_WRITE},
      {ixfault_kind::write, 3, IX_COPY_WRITE},
      {ixfault_kind::read, 1, IX_COPY_INCOMPLETE},
      {ixfault_kind::read, 2, IX_COPY_INCOMPLETE},
  };
  for (const Case& c : cases) {
    // The same name serves each round, which works only if the failed copy before it removed its
    // target; otherwise the result would be IX_COPY_TARGET_OPEN.
    const std::string target = path("partial.dat");
    ixfault_arm(c.kind, c.nth, c.kind == ixfault_kind::write ? ENOSPC : EIO);
    EXPECT_EQ(ixcpyfil(kFile, target.c_str(), 64, 1), c.expected) << c.nth;
    EXPECT_FALSE(fs::exists(target)) << c.nth;
    ixfault_clear();
  }
}

// Both refusals must come before the target is created, or at least leave none behind.
TEST_F(FileCopyTest, SharedFileIsNotCopiedAndNumbersMustBeOpen) {
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, source_.c_str(), 0x0001), 0);
  const std::string target = path("copy.dat");
  EXPECT_EQ(ixcpyfil(kFile, target.c_str(), 0, 1), IX_SHARED_OR_RO);
  EXPECT_EQ(ixcpyfil(2, target.c_str(), 0, 1), IX_FILNO_NOT_OPEN);
  EXPECT_FALSE(fs::exists(target));
}

// After vtclose the file number still counts as open, so the copy has to succeed as if nothing had
// been closed.
TEST_F(FileCopyTest, VirtuallyClosedFileIsCopied) {
  ASSERT_EQ(vtclose(), 1);
  const std::string target = path("copy.dat");
  ASSERT_EQ(ixcpyfil(kFile, target.c_str(), 0, 1), 0);
  EXPECT_EQ(file_bytes(target), original_);
}

}  // namespace
}  // namespace isam::testing
