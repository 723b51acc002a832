/*
 * Pins down the rules for file numbers and for the bytes that locks occupy. The tests check the
 * answers for unusable numbers, then search for free ranges, which may enlarge the file table,
 * then look up an open file by name. The last one takes and frees locks on records, nodes and
 * headers and looks for the lock byte in the file itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/byte_lock.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

class FileNumbersTest : public FileTest {
 protected:
  void open_data(int filno) {
    const std::string name = path(("n" + std::to_string(filno) + ".dat").c_str());
    ASSERT_EQ(CREDAT(filno, name.c_str(), 64, 0, IX_FM_NO_RESOURCES), 0);
  }
};

TEST_F(FileNumbersTest, NumberChecksOfAnUninitialisedInstance) {
  ASSERT_EQ(REGISAM("bare"), 0);
  EXPECT_EQ(tstfnm(0), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NOT_INITIALISED);
  EXPECT_EQ(TSTFILNUM(0), IX_NOT_INITIALISED);
  // filrng negates its errors because results from 0 up are file numbers; TSTFILNUM and the opens
  // return the plain code.
  EXPECT_EQ(filrng(-1, 0, 0), -IX_NOT_INITIALISED);
  EXPECT_EQ(OPNFIL(0, "x", 0), IX_NOT_INITIALISED);
  EXPECT_EQ(CREDAT(0, "x", 64, 0, 0), IX_NOT_INITIALISED);
}

TEST_F(FileNumbersTest, TstfnmTellsRangeFromNotOpen) {
  EXPECT_EQ(tstfnm(-1), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_RANGE);
  EXPECT_EQ(tstfnm(247), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_RANGE);
  EXPECT_EQ(tstfnm(5), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);
  open_data(5);
  EXPECT_NE(tstfnm(5), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
  // TSTFILNUM asks the opposite of tstfnm: 0 means the number can be taken, so an open file is an
  // error here.
  EXPECT_EQ(TSTFILNUM(5), IX_FILNO_IN_USE);
  EXPECT_EQ(TSTFILNUM(6), 0);
  EXPECT_EQ(TSTFILNUM(247), IX_FILNO_RANGE);
}

TEST_F(FileNumbersTest, RangesOfFreeNumbers) {
  EXPECT_EQ(filrng(-1, 2, 0x0200), 0);   // a data file, two indexes, a name index
  for (int n = 0; n <= 5; ++n) open_data(n);
  EXPECT_EQ(filrng(-1, 2, 0x0200), 6);
  EXPECT_EQ(AVLFILNUM(3), 6);
  EXPECT_EQ(AVLFILNUM(0), -1);
  EXPECT_EQ(filrng(4, 0, 0), -IX_FILNO_IN_USE);
  EXPECT_EQ(ixWNGV->isam_err, IX_FILNO_IN_USE);
  EXPECT_EQ(ixWNGV->isam_fil, 4);
  EXPECT_EQ(filrng(8, 1, 0), 8);

  // Free: 6 alone, 8 and 9, 11 on. A gap of one is passed.
  open_data(7);
  open_data(10);
  EXPECT_EQ(AVLFILNUM(2), 8);
  EXPECT_EQ(AVLFILNUM(3), 11);
  // ixrvrng looks downwards for two adjacent free numbers: below 10 it finds 8 and 9, below 8 only
  // 6 is free, and below 20 it takes 18 and 19.
  EXPECT_EQ(ixrvrng(10), 8);
  EXPECT_EQ(ixrvrng(8), -1);
  EXPECT_EQ(ixrvrng(20), 18);
}

TEST_F(FileNumbersTest, TableGrowsByThirtyTwoUpToFourHundred) {
  EXPECT_EQ(filrng(240, 10, 0), 240);   // runs past 247: grown first
  // The new size is the highest number needed plus 32: 240 to 250 gives 250 + 32 = 282. For 390
  // that would be 422, so the limit of 400 applies.
  EXPECT_EQ(ixWNGV->nfils, 282);
  EXPECT_EQ(redofils(390), 1);
  EXPECT_EQ(ixWNGV->nfils, 400);
  EXPECT_EQ(redofils(399), 0);
  EXPECT_EQ(redofils(400), 0);
  EXPECT_EQ(filrng(395, 10, 0), -IX_FILNO_IN_USE);
}

TEST_F(FileNumbersTest, FullTableGrowsForASearch) {
  ASSERT_EQ(INTREEX(6, 4, 16, 6, 0), IX_ALREADY_INIT);
  ASSERT_EQ(REGISAM("small"), 0);
  ASSERT_EQ(INTREEX(6, 4, 16, 6, 0), 0);
  // With 0 to 2 open, number 3 is the only free one of four. A data file with one index also needs
  // 4, so the table grows to 4 + 32 = 36.
  for (int n = 0; n < 3; ++n) open_data(n);
  EXPECT_EQ(filrng(-1, 1, 0), 3);   // numbers 3 and 4: 4 is new
  EXPECT_EQ(ixWNGV->nfils, 36);
}

TEST_F(FileNumbersTest, ChkopnFindsHostsByName) {
  open_data(3);
  const std::string name = path("n3.dat");
  EXPECT_EQ(chkopn(name.c_str(), 0), 3);
  // Host names compare without regard to case before the member separator.
  EXPECT_EQ(chkopn(path("N3.DAT").c_str(), 0), 3);
  EXPECT_EQ(chkopn(path("n4.dat").c_str(), 0), -1);
}

TEST_F(FileNumbersTest, LockNumbersOfRecordsNodesAndHeaders) {
  const std::string dat = path("locks.dat");
  const std::string idx = path("locks.idx");
  ASSERT_EQ(CREDAT(1, dat.c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(2, idx.c_str(), 8, 0, 0, 3, 0, IX_FM_NO_RESOURCES), 0);
  // Members take the numbers after their host, so member 3 of file 2 is file 5.
  for (int m = 1; m <= 3; ++m) ASSERT_EQ(CREMEM(2, 8, 0, 0, m), 0);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  ASSERT_EQ(CLSFIL(2, 0), 0);

  // Unshared files take no locks at all.
  ASSERT_EQ(OPNFIL(1, dat.c_str(), 0), 0);
  EXPECT_EQ(DLOCK(1280, *tstfnm(1), 0), 0);
  EXPECT_EQ(lock_seen_at(dat, IX_LOCK_BASE - 10), F_UNLCK);
  ASSERT_EQ(CLSFIL(1, 0), 0);

  ASSERT_EQ(OPNFIL(1, dat.c_str(), 0x0001), 0);
  ASSERT_EQ(OPNFIL(2, idx.c_str(), 0x0001), 0);
  wfils& data = *tstfnm(1);
  wfils& member3 = *tstfnm(5);
  struct Case {
    const char* what;
    int (*lock)(uint32_t, wfils&);
    int (*unlock)(uint32_t, wfils&);
    wfils* file;
    const std::string* name;
    uint32_t position;
    uint32_t n;
  };
  auto dlock = [](uint32_t p, wfils& f) { return DLOCK(p, f, 0); };
  const Case cases[] = {
      {"record 0", +dlock, UDLOCK, &data, &dat, 0, 0},
      {"record at 1,280", +dlock, UDLOCK, &data, &dat, 1280, 10},
      {"node at 6,144", LOCK, UNLOCK, &member3, &idx, 6144, 35},
      {"header of member 3", LOCK, UNLOCK, &member3, &idx, 3 * 128 + 12, 3},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.lock(c.position, *c.file), 0) << c.what;
    // Position 1,280 / 128 gives lock number 10, and header position 396 / 128 gives 3. The node's
    // number 35 keeps clear of that header number in the same file.
    EXPECT_EQ(lock_seen_at(*c.name, IX_LOCK_BASE - c.n), F_WRLCK) << c.what;
    ASSERT_EQ(c.unlock(c.position, *c.file), 0) << c.what;
    EXPECT_EQ(lock_seen_at(*c.name, IX_LOCK_BASE - c.n), F_UNLCK) << c.what;
  }
  EXPECT_EQ(tstfnm(2)->lock_count, 0);
}

}  // namespace
}  // namespace isam::testing
