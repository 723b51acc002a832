/*
 * Checks ixspcopn, which opens or creates a file through a control block that the caller owns and
 * closes with mbclos. The mode decides whether a missing file is created, whether an existing one
 * is refused, and whether a second name is tried. Each test names a block, opens it, and compares
 * the block's fields and the file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/special_open.h"
#include "isam/platform/byte_routines.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

namespace fs = std::filesystem;

// Version 129 at offset 40, every other byte 0.
const std::string kBareHeader = std::string(80, '0') + "8100" + std::string(172, '0');

class SpecialOpenTest : public FileTest {
 protected:
  // A block outside the table, named for the file.
  void name_block(wfils& file, const std::string& name) { cpynbuf(file.name, name.c_str(), sizeof file.name); }
};

TEST_F(SpecialOpenTest, NewFileGetsABareHeaderAndExistingOneIsRefused) {
  const std::string name = path("special");
  wfils file;
  name_block(file, name);
  ASSERT_EQ(ixspcopn(IX_SPC_CREATE_NEW, file), 0);
  EXPECT_EQ(file.state, IX_FCB_SPECIAL);
  EXPECT_NE(file.flags & IX_FCBF_SPECIAL, 0);
  EXPECT_GE(file.fd, 0);
  // The whole file is 128 bytes: 40 zeros, 81 00 for 129 with the low byte first, and 86 zeros.
  EXPECT_EQ(file_bytes(name), hex(kBareHeader));
  mbclos(file);

  wfils again;
  name_block(again, name);
  EXPECT_EQ(ixspcopn(IX_SPC_CREATE_NEW, again), IX_CREATE_EXISTS);
  // The second name is no way round an existing file: the refusal stands.
  EXPECT_EQ(ixspcopn(IX_SPC_CREATE_NEW | IX_SPC_TRY_A, again), IX_CREATE_EXISTS);
  EXPECT_EQ(again.fd, -1);
  EXPECT_EQ(file_bytes(name), hex(kBareHeader));
  EXPECT_EQ(ixWNGV->plat.open_count, 0);
}

TEST_F(SpecialOpenTest, OpenOrCreate) {
  const std::string name = path("special");
  wfils made;
  name_block(made, name);
  ASSERT_EQ(ixspcopn(IX_SPC_OPEN_OR_CREATE, made), 0);
  // The flag tells a file this call created from one it found, as the second open below shows.
  EXPECT_NE(made.flags & IX_FCBF_SPECIAL, 0);
  mbclos(made);

  wfils opened;
  name_block(opened, name);
  ASSERT_EQ(ixspcopn(IX_SPC_OPEN_OR_CREATE, opened), 0);
  EXPECT_EQ(opened.state, IX_FCB_SPECIAL);
  EXPECT_EQ(opened.flags & IX_FCBF_SPECIAL, 0);   // it was there already
  mbclos(opened);
}

TEST_F(SpecialOpenTest, MissingFileWithoutACreatingModeIsNotOpened) {
  wfils file;
  name_block(file, path("missing"));
  for (int mode : {0, 1, 0x0401 | 0x0002 | 0x0008, 0x0040}) {
    EXPECT_EQ(ixspcopn(mode, file), IX_SPECIAL_OPEN) << mode;
    EXPECT_FALSE(fs::exists(path("missing"))) << mode;
  }
  wfils unnamed;
  // A block that was never given a name is refused even in a creating mode.
  EXPECT_EQ(ixspcopn(IX_SPC_OPEN_OR_CREATE, unnamed), IX_SPECIAL_OPEN);
}

TEST_F(SpecialOpenTest, FailedOpenTriesTheNameEndingInA) {
  const std::string variant = path("logA");
  wfils made;
  name_block(made, variant);
  ASSERT_EQ(ixspcopn(IX_SPC_CREATE_NEW, made), 0);
  mbclos(made);

  wfils file;
  name_block(file, path("logX"));
  ASSERT_EQ(ixspcopn(IX_SPC_TRY_A, file), 0);
  // The last character is replaced, logX becoming logA, and the block keeps the name that was
  // opened.
  EXPECT_EQ(std::string(file.name), variant);
  mbclos(file);
  wfils without;
  name_block(without, path("logX"));
  EXPECT_EQ(ixspcopn(0, without), IX_SPECIAL_OPEN);
}

}  // namespace
}  // namespace isam::testing
