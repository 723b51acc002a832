/*
 * Exercises variable-length records end to end: space is allocated, written, read and freed
 * through the engine's calls, and the results are then compared with raw bytes read from the file.
 * The fixture creates a fresh file for each test, and the short helpers add records, fetch headers
 * and walk the space index, so most tests are a few calls followed by exact hexadecimal headers.
 * Allocation returns a position whose space stays marked free until a write claims it, so tests
 * write a record before they free it. Later tests damage headers on disk between a close and an
 * open, compare a long random run with an in-memory model, and fork a second process to compete
 * for the same file. Expected positions follow from the record sizes, so changing a length in a
 * test shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_lock.h"
#include "isam/record/space_index.h"
#include "isam/record/var_record.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/layout_fixture.h"
#include "isam/tests/support/var_fixture.h"
#include "isam/tree/key_search.h"
#include "isam/tree/node_buffer.h"
#include "testing/disk_check.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;
constexpr uint32_t kFirst = 512;   // the header takes the space index's node size

// A standalone variable-length file with record length 10: records start
// at 512, each with a 10-byte header; its space index has 512-byte nodes.
class VarRecordTest : public FileTest {
 protected:
  // The create call leaves the file open under kFile, so tests can allocate at once without an
  // open of their own.
  void SetUp() override {
    FileTest::SetUp();
    name_ = path("var.dat");
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), 10, 0, IX_FM_VARIABLE | IX_FM_NO_RESOURCES), 0);
  }

  // Only allocates: the space is taken out of the space index, but its header keeps the free
  // marker until WRTVREC runs. Position 0 signals failure, since the file header lies there and no
  // record can.
  uint32_t add(uint32_t length) {
    const uint32_t at = NEWVREC(kFile, length);
    EXPECT_NE(at, 0u) << "error " << ixWNGV->uerr_cod;
    return at;
  }

  // Allocates and writes, which marks the space in use; RETVREC refuses a space that is not. With
  // length 40 the space is 50 bytes, so consecutive calls on a new file return 512, 562, 612.
  uint32_t add_written(uint32_t length, uint8_t fill) {
    const uint32_t at = add(length);
    Bytes data(length, fill);
    EXPECT_EQ(WRTVREC(kFile, at, data.data(), length), 0);
    return at;
  }

  // Reads the file itself rather than asking the engine. Tests call it while the file is open, so
  // they depend on changes having reached the file when a call returns.
  Bytes disk() { return file_bytes(name_); }
  Bytes header_at(uint32_t at) { return slice(disk(), at, 10); }
  // The assertions leave only this helper when they fail, not the calling test.
  void reopen(int mode = 0) {
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), mode), 0);
  }
  // A key search on the data file's own number goes to its space index, so this returns the key of
  // the smallest free space, lowest position first among equals.
  Bytes first_key() {
    Bytes key(IX_SPACE_KEY);
    EXPECT_NE(FRSKEY(kFile, key.data()), 0u);
    return key;
  }
  // Walks the index from the raw bytes, so a structural error shows up even if the engine's own
  // searches still succeed.
  index_walk space_index() { return check_index_at(disk(), index_location{0, 10}); }

  std::string name_;
};

TEST_F(VarRecordTest, SpaceKeysSortByOrdinalTotalAndPosition) {
  uint8_t key[IX_SPACE_KEY];
  // The key holds its numbers most significant byte first, unlike the record headers. A plain byte
  // comparison then orders keys numerically: by total, then by position.
  frmlkey(2, 0x123, 0x4567, key);
  EXPECT_EQ(Bytes(key, key + IX_SPACE_KEY), hex("00000002 00000123 00004567"));
}

TEST_F(VarRecordTest, BestFitReusesAFreeSpaceLargeEnoughElseTheFileGrows) {
  ASSERT_EQ(add_written(90, 0x11), kFirst);    // total 100
  ASSERT_EQ(add_written(40, 0x22), 612u);      // total 50, keeps the first from merging
  EXPECT_EQ(header_at(kFirst), hex("fafa 64000000 5a000000"));

  // The freed header keeps its total of 100 but clears the used length, which is what later lets
  // the space be reused whole.
  ASSERT_EQ(RETVREC(kFile, kFirst), 0);
  EXPECT_EQ(header_at(kFirst), hex("fdfd 64000000 00000000"));
  // The space index's first node is a record of the file too, at the end.
  const Bytes bytes = disk();
  // This record begins where the second one ends, at 612 + 50. Its total 0x20a is 522, a 10-byte
  // header plus a 512-byte node, so the node lies at 672 and the next free position is 662 + 522 =
  // 1184.
  EXPECT_EQ(slice(bytes, 662, 10), hex("bffb 0a020000 00020000"));
  EXPECT_EQ(slice(bytes, 24, 8), hex("01000000 a0020000"));   // one free space, root at 672
  // The total 100 is 0x64 and the position 512 is 0x200.
  EXPECT_EQ(first_key(), hex("00000000 00000064 00000200"));

  EXPECT_EQ(add(95), 1184u);                  // w = 105: past the free space
  EXPECT_EQ(add(80), kFirst);                 // w = 90: the free space
  EXPECT_EQ(header_at(kFirst), hex("fdfd 64000000 00000000"));   // free until written
  // The key leaves the index at allocation, before the write. Otherwise a second allocation could
  // be given the same space.
  EXPECT_EQ(IDXENT(kFile), 0u);
  Bytes data(80, 0x33);
  ASSERT_EQ(WRTVREC(kFile, kFirst, data.data(), 80), 0);
  EXPECT_EQ(header_at(kFirst), hex("fafa 64000000 50000000"));   // a 10-byte tail stays
  EXPECT_EQ(space_index().error, "");
}

TEST_F(VarRecordTest, EqualFreeSpacesAreTakenLowestPositionFirst) {
  // The records lie at 512, 562, 612 and 662. The guard between a and b stays in use, so freeing
  // both leaves two separate 50-byte spaces instead of one merged space.
  const uint32_t a = add_written(40, 1), guard1 = add_written(40, 2);
  const uint32_t b = add_written(40, 3), guard2 = add_written(40, 4);
  // b is freed before a, so taking a first shows that position decides between equal totals, not
  // the order of freeing.
  ASSERT_EQ(RETVREC(kFile, b), 0);
  ASSERT_EQ(RETVREC(kFile, a), 0);
  EXPECT_EQ(add(40), a);
  EXPECT_EQ(add(40), b);
  EXPECT_NE(guard1, guard2);
}

TEST_F(VarRecordTest, WritingASmallRecordSplitsOffTheSpareTail) {
  ASSERT_EQ(add(190), kFirst);                // total 200
  Bytes data(20, 0x5A);
  // Needs 20 + 10 = 30 bytes of the 200, so the other 170 (0xaa) become a free space of their own
  // at 512 + 30 = 542 (0x21e), with a header and a key in the space index.
  ASSERT_EQ(WRTVREC(kFile, kFirst, data.data(), 20), 0);
  EXPECT_EQ(header_at(kFirst), hex("fafa 1e000000 14000000"));
  EXPECT_EQ(header_at(542), hex("fdfd aa000000 00000000"));
  EXPECT_EQ(first_key(), hex("00000000 000000aa 0000021e"));
  EXPECT_EQ(GTVLEN(kFile, kFirst), 20u);
  Bytes back(20);
  ASSERT_EQ(RDVREC(kFile, kFirst, back.data(), 20), 0);
  EXPECT_EQ(back, data);
}

TEST_F(VarRecordTest, SmallTailsStayWithTheRecord) {
  // Tails of 64 bytes or less, or not above header + record length, stay.
  ASSERT_EQ(add(84), kFirst);                 // total 94
  Bytes data(20, 1);
  // The record needs 30 of the 94 bytes. The 64 left over sit exactly on the limit, so this checks
  // that a tail must be larger than 64 to be split off.
  ASSERT_EQ(WRTVREC(kFile, kFirst, data.data(), 20), 0);   // tail 64
  EXPECT_EQ(header_at(kFirst), hex("fafa 5e000000 14000000"));
  EXPECT_EQ(IDXENT(kFile), 0u);
}

TEST_F(VarRecordTest, FreeingMergesWithTheFreeSpaceAfterButNotBefore) {
  const uint32_t a = add_written(40, 1);
  const uint32_t b = add_written(40, 2);
  add_written(40, 3);
  // The later record goes first, so that freeing a finds a free neighbour at 562. The two 50-byte
  // spaces become one of 100 (0x64), and b's key must leave the index or the same bytes would be
  // listed twice.
  ASSERT_EQ(RETVREC(kFile, b), 0);
  ASSERT_EQ(RETVREC(kFile, a), 0);
  EXPECT_EQ(header_at(a), hex("fdfd 64000000 00000000"));
  EXPECT_EQ(IDXENT(kFile), 1u);
  EXPECT_EQ(first_key(), hex("00000000 00000064 00000200"));

  // In the other order the earlier space is not merged into.
  const uint32_t c = add_written(40, 4);
  const uint32_t d = add_written(40, 5);
  ASSERT_EQ(c, a);
  ASSERT_EQ(RETVREC(kFile, c), 0);
  ASSERT_EQ(RETVREC(kFile, d), 0);
  EXPECT_EQ(IDXENT(kFile), 2u);
  EXPECT_EQ(space_index().error, "");
}

TEST_F(VarRecordTest, FreeingTwiceIsRefused) {
  const uint32_t a = add_written(40, 1);
  add_written(40, 2);
  ASSERT_EQ(RETVREC(kFile, a), 0);
  // The free marker set by the first call is what stops the second. The count then shows that the
  // refused call added no further key.
  EXPECT_EQ(RETVREC(kFile, a), IX_VAR_NOT_IN_USE);
  EXPECT_EQ(IDXENT(kFile), 1u);
}

TEST_F(VarRecordTest, ReadsWritesAndLengthsReportTheirErrors) {
  const uint32_t a = add_written(40, 7);
  const uint32_t b = add_written(40, 8);
  add_written(40, 9);
  ASSERT_EQ(RETVREC(kFile, b), 0);
  Bytes buffer(100);
  // The calls run while the array is being initialised, in the order listed. None of them may
  // succeed in changing a record, because later entries and the checks below still rely on a and
  // b.
  struct Case {
    const char* what;
    int got;
    int error;
  } cases[] = {
      {"short buffer", RDVREC(kFile, a, buffer.data(), 39), IX_NAME_TOO_SHORT},
      {"negative length, mode 1", RDVREC(kFile, a, buffer.data(), -1), IX_NAME_TOO_SHORT},
      {"negative length, mode 0", iRDVREC(kFile, a, buffer.data(), -1, 0), IX_NEGATIVE_LEN_ARG},
      {"no buffer", RDVREC(kFile, a, nullptr, 40), IX_NO_REC_BUFFER},
      {"position 0", RDVREC(kFile, 0, buffer.data(), 40), IX_POS_ZERO},
      {"free space", RDVREC(kFile, b, buffer.data(), 40), IX_REC_CHANGED},
      {"write at 0", WRTVREC(kFile, 0, buffer.data(), 4), IX_VAR_POS_ZERO},
      {"write without buffer", WRTVREC(kFile, a, nullptr, 4), IX_NO_REC_BUFFER},
      {"write too long", WRTVREC(kFile, a, buffer.data(), 41), IX_NO_FIT},
      {"past the end", RDVREC(kFile, 0x10000, buffer.data(), 40), IX_POS_PAST_END},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.error) << c.what;

  EXPECT_EQ(GTVLEN(kFile, b), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_VAR_NOT_IN_USE);
  EXPECT_EQ(GTVLEN(kFile, 0), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_POS_ZERO);
  // Adding the 10-byte header to 0xFFFFFFF8 gives 2 in 32 bits, so the length has to be refused
  // before the sum is used; otherwise a tiny space would pass as large enough.
  EXPECT_EQ(NEWVREC(kFile, 0xFFFFFFF8u), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_VAR_TOO_LONG);

  // A partial read outside mode 1 takes what fits.
  buffer.assign(100, 0);
  ASSERT_EQ(iRDVREC(kFile, a, buffer.data(), 5, 0), 0);
  // Five bytes of the record arrive and the sixth is still the zero put there beforehand, so the
  // read stayed within the length it was given.
  EXPECT_EQ(slice(buffer, 0, 6), hex("07070707 0700"));
}

// A record goes to the file in the order its layout stores it, whether it
// travels with its header in one transfer or is too long to; the caller's
// bytes stay in host layout, and a layout the record does not fit writes
// nothing.
TEST_F(VarRecordTest, RecordsAreStoredInFileOrderAndTheCallersBytesStayInHostLayout) {
  wfils& file = *tstfnm(kFile);
  ASSERT_EQ(ixsetlayout(file, layout_image()), 0);
  Bytes too_long = layout_image();
  too_long[24] = 0xFF;   // a 255-byte text block: past the shorter records
  // The lengths around IX_VHDR_BODY_ROOM cover both sides of the limit for sending header and
  // record in one transfer; 6000 is well beyond it.
  for (const uint32_t length : {28u, 100u, IX_VHDR_BODY_ROOM, IX_VHDR_BODY_ROOM + 1, 6000u}) {
    SCOPED_TRACE(length);
    const uint32_t at = add(length);
    Bytes record = host_record(length);
    ASSERT_EQ(WRTVREC(kFile, at, record.data(), length), 0);
    EXPECT_EQ(record, host_record(length));
    EXPECT_EQ(slice(disk(), at + 10, length), disk_record(length));
    Bytes back(length, 0);
    ASSERT_EQ(RDVREC(kFile, at, back.data(), static_cast<int32_t>(length)), 0);
    EXPECT_EQ(back, host_record(length));

    // From 265 bytes on, the enlarged text block fits inside the record and the layout would be
    // accepted, so the refusal is tested only on shorter records.
    if (length >= 2 + 4 + 4 + 255) continue;
    ASSERT_EQ(ixsetlayout(file, too_long), 0);
    const Bytes before = disk();
    Bytes changed = host_record(length);
    // One byte is made different from what is on disk. A write that went through despite the error
    // would then alter the file, where rewriting identical bytes would go unnoticed.
    changed[0] = 0x56;
    EXPECT_EQ(WRTVREC(kFile, at, changed.data(), length), IX_SEG_BEYOND_RECORD);
    changed[0] = 0x12;
    EXPECT_EQ(changed, host_record(length));
    EXPECT_EQ(disk(), before);
    // Puts the fitting layout back, since the next length starts by writing successfully.
    ASSERT_EQ(ixsetlayout(file, layout_image()), 0);
  }
}

TEST_F(VarRecordTest, FixedLengthFilesHaveNoVariableRecords) {
  const std::string fixed = path("fixed.dat");
  ASSERT_EQ(CREDAT(2, fixed.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(NEWVREC(2, 10), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);
  EXPECT_EQ(GTVLEN(2, 200), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);
}

// Damaged headers are refused before any length in them is used.
TEST_F(VarRecordTest, DamagedHeadersFailTheCall) {
  const uint32_t a = add_written(40, 1);   // 512, total 50
  add_written(40, 2);
  enum Op { kRead, kWrite, kFree, kLength };
  struct Case {
    const char* what;
    uint32_t offset;   // into a's header
    const char* bytes;
    Op op;
    int error;
  } cases[] = {
      {"unknown marker", 0, "3412", kRead, IX_VAR_MARKER},
      {"unknown marker", 0, "3412", kFree, IX_VAR_MARKER},
      {"total shorter than the header", 2, "05000000", kRead, IX_VAR_MARKER},
      {"total past the end of the file", 2, "ffffff7f", kWrite, IX_VAR_MARKER},
      {"total wrapping past 4 GB", 2, "ffffffff", kLength, IX_VAR_MARKER},
      {"used length beyond the total", 6, "29000000", kRead, IX_NO_FIT},
      {"used length beyond the total", 6, "ffffffff", kLength, IX_NO_FIT},
  };
  const Bytes original = header_at(a);
  for (const Case& c : cases) {
    // The file is closed while it is patched, so the next open starts from the damaged bytes. The
    // original header is restored first, which keeps each case down to a single damaged field.
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    patch(name_, a, original);
    patch(name_, a + c.offset, hex(c.bytes));
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), 0), 0);
    Bytes buffer(64, 0);
    int got = 0;
    switch (c.op) {
      case kRead: got = RDVREC(kFile, a, buffer.data(), 64); break;
      case kWrite: got = WRTVREC(kFile, a, buffer.data(), 4); break;
      case kFree: got = RETVREC(kFile, a); break;
      // GTVLEN returns a length, not an error code, so the error has to be taken from uerr_cod.
      // For the used length 0x29, which is 41, the limit is the total of 50 less the 10-byte
      // header.
      case kLength: GTVLEN(kFile, a); got = ixWNGV->uerr_cod; break;
    }
    EXPECT_EQ(got, c.error) << c.what;
  }
}

TEST_F(VarRecordTest, AListedSpaceWhoseHeaderIsNotThatFreeSpaceIsNotHandedOut) {
  const uint32_t a = add_written(40, 1);
  add_written(40, 2);
  ASSERT_EQ(RETVREC(kFile, a), 0);
  const Bytes free_header = header_at(a);
  // The key still says 50 bytes at 512. An in-use marker or a total of 100 contradicts it, and
  // handing the space out on the strength of the key alone could overwrite a live record.
  for (const char* damage : {"fafa 32000000", "fdfd 64000000"}) {   // in use; another total
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    patch(name_, a, free_header);
    patch(name_, a, hex(damage));
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), 0), 0);
    EXPECT_EQ(NEWVREC(kFile, 40), 0u) << damage;
    EXPECT_EQ(ixWNGV->uerr_cod, IX_SPACE_MARKER) << damage;
    EXPECT_EQ(IDXENT(kFile), 1u) << "the key stays listed";
  }
  EXPECT_NE(status_log().find("pos=200x"), std::string::npos) << status_log();
}

TEST_F(VarRecordTest, ADamagedHeaderAfterAFreedRecordIsNotMergedWith) {
  const uint32_t a = add_written(40, 1);
  const uint32_t b = add_written(40, 2);
  add_written(40, 3);
  ASSERT_EQ(RETVREC(kFile, b), 0);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  // Only the total of the free neighbour is damaged, not its marker. Following it would give the
  // freed record a length far beyond the file.
  patch(name_, b + 2, hex("ffffff7f"));
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), 0), 0);
  ASSERT_EQ(RETVREC(kFile, a), 0);
  // The space keeps its own 50 bytes (0x32). Both keys stay listed: the one from freeing b earlier
  // and the new one for a.
  EXPECT_EQ(header_at(a), hex("fdfd 32000000 00000000"));
  EXPECT_EQ(IDXENT(kFile), 2u);
}

TEST_F(VarRecordTest, WithTheLockTableChangesNeedAWriteLock) {
  const uint32_t a = add_written(40, 1);
  add_written(40, 2);
  reopen(IX_FM_SHARED | IX_FM_USER_LOCKS);
  Bytes data(40, 9);
  // Both changes are tried without a lock first, and the later calls succeed with the same
  // arguments, so the lock is the only difference.
  EXPECT_EQ(WRTVREC(kFile, a, data.data(), 40), IX_NOT_WRITE_LOCKED);
  EXPECT_EQ(RETVREC(kFile, a), IX_NOT_WRITE_LOCKED);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, a), 0);
  EXPECT_EQ(WRTVREC(kFile, a, data.data(), 40), 0);
  EXPECT_EQ(RETVREC(kFile, a), 0);
  EXPECT_EQ(ixufind(*tstfnm(kFile), a), nullptr) << "freeing releases the lock";

  // A new record comes locked, ready to be written.
  const uint32_t b = NEWVREC(kFile, 30);
  ASSERT_NE(b, 0u);
  // This write takes no lock of its own beforehand; without the one that came with the allocation
  // it would fail with IX_NOT_WRITE_LOCKED.
  EXPECT_EQ(WRTVREC(kFile, b, data.data(), 30), 0);
}

// Random adds, writes and frees against a model: every record reads back,
// the spaces tile the file, and the space index lists exactly the free ones.
// The one-shot lock asked for the next read: taken by the read, dropped
// again when the read fails, unless the record was locked before the read:
// that lock stays the caller's.
TEST_F(VarRecordTest, APendingLockIsTakenByTheNextReadAndDroppedWhenItFails) {
  const uint32_t at = add_written(20, 0x11);
  // Starts from an unlocked record, so a lock found after the read must be the one the read took.
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, at), 0);
  Bytes record(20);
  ASSERT_EQ(SETOPS(IX_OPS_READ_WRITE_LOCK, 2), static_cast<int32_t>(IX_OPS_READ_WRITE_LOCK));
  ASSERT_EQ(RDVREC(kFile, at, record.data(), 20), 0);
  EXPECT_EQ(record, Bytes(20, 0x11));
  EXPECT_EQ(ixWNGV->opsflags & IX_OPS_LOCK_ON, 0u);
  const ixlokent* lock = ixufind(*tstfnm(kFile), at);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->type, IX_LOCK_TYPE_WRITE);
  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_FREE, at), 0);

  ASSERT_EQ(SETOPS(IX_OPS_READ_AUTO_LOCK, 2), static_cast<int32_t>(IX_OPS_READ_AUTO_LOCK));
  // The buffer length 10 is below the 20 bytes stored, so the read fails after the lock was
  // requested. Both the pending request and the lock must be gone, or the record would stay locked
  // without the caller knowing.
  EXPECT_EQ(RDVREC(kFile, at, record.data(), 10), IX_NAME_TOO_SHORT);
  EXPECT_EQ(ixWNGV->opsflags & IX_OPS_LOCK_ON, 0u);
  EXPECT_EQ(ixufind(*tstfnm(kFile), at), nullptr);

  ASSERT_EQ(LOKREC(kFile, IX_LOKREC_WRITE, at), 0);
  ASSERT_EQ(SETOPS(IX_OPS_READ_AUTO_LOCK, 2), static_cast<int32_t>(IX_OPS_READ_AUTO_LOCK));
  EXPECT_EQ(RDVREC(kFile, at, record.data(), 10), IX_NAME_TOO_SHORT);
  EXPECT_NE(ixufind(*tstfnm(kFile), at), nullptr);
}

// Runs random adds and frees against a map from position to contents, then checks the closed file
// against it. The fixed seed keeps the drawn numbers repeatable.
TEST_F(VarRecordTest, RandomChangesKeepRecordsAndTheSpaceIndexInStep) {
  std::mt19937 random(20261215);
  std::map<uint32_t, Bytes> records;
  // The lambda returns nothing because the ASSERT macros need that, and a failed one leaves only
  // the lambda. About one length in eight is 200 to 999 bytes; the others are 1 to 60.
  auto add_random = [&](int step) {
    // Mostly small records, some large ones.
    const uint32_t length = random() % 8 == 0 ? 200 + random() % 800 : 1 + random() % 60;
    const uint32_t at = NEWVREC(kFile, length);
    ASSERT_NE(at, 0u) << "step " << step << " error " << ixWNGV->uerr_cod;
    // A position already in the model would mean that a record still in use was handed out again.
    ASSERT_EQ(records.count(at), 0u);
    Bytes data(length);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    ASSERT_EQ(WRTVREC(kFile, at, data.data(), length), 0) << "step " << step;
    records[at] = data;
  };
  // The position is passed by value on purpose: callers pass a map entry's key, and erasing the
  // entry would leave a reference dangling.
  auto free_at = [&](uint32_t at, int step) {
    ASSERT_EQ(RETVREC(kFile, at), 0) << "step " << step;
    records.erase(at);
  };
  // Every other record freed leaves free spaces that cannot merge: enough
  // keys for the space index to split.
  for (int step = 0; step < 300; ++step) add_random(step);
  std::vector<uint32_t> every_other;
  // The map is ordered by position, so taking alternate entries leaves a record in use between any
  // two freed ones. That gives 150 separate keys of 12 bytes, 1800 bytes against a node of 512.
  bool take = false;
  for (const auto& entry : records) {
    if (take) every_other.push_back(entry.first);
    take = !take;
  }
  std::shuffle(every_other.begin(), every_other.end(), random);
  for (uint32_t at : every_other) free_at(at, -1);
  for (int step = 0; step < 1500; ++step) {
    // Below eight records it always adds, which also keeps the random choice of a record to free
    // from dividing by zero.
    if (records.size() < 8 || random() % 100 < 50) {
      add_random(step);
    } else {
      auto it = records.begin();
      std::advance(it, random() % records.size());
      free_at(it->first, step);
    }
  }
  for (const auto& [at, data] : records) {
    Bytes back(data.size());
    ASSERT_EQ(RDVREC(kFile, at, back.data(), static_cast<int32_t>(back.size())), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(GTVLEN(kFile, at), data.size());
  }
  ASSERT_EQ(CLSFIL(kFile, 0), 0);

  const Bytes bytes = disk();
  const FileHeader h = decode(std::span<const uint8_t, kFileHeaderSize>(bytes.data(), kFileHeaderSize));
  const space_walk walk = walk_spaces(bytes, kFirst, h.logical_end, 10);
  ASSERT_EQ(walk.error, "");
  std::set<std::vector<uint32_t>> free_spaces;
  size_t in_use = 0;
  for (const disk_space& s : walk.spaces) {
    // Built in the same order as a space key, ordinal, total and position, so the set can be
    // compared directly with the keys listed by the index.
    if (s.marker == 0xFDFD) free_spaces.insert({0, s.total, s.position});
    if (s.marker == 0xFAFA) {
      ++in_use;
      EXPECT_EQ(records.count(s.position), 1u) << s.position;
    }
  }
  // Each in-use space was found in the model above, so equal counts mean that no record is missing
  // either. The index's own nodes carry another marker and are not counted.
  EXPECT_EQ(in_use, records.size());
  const index_walk index = check_index_at(bytes, index_location{0, 10});
  ASSERT_EQ(index.error, "");
  EXPECT_GT(index.leaves, 1) << "the test should make the space index split: " << index.keys.size();
  EXPECT_EQ(listed_spaces(index), free_spaces);
  const testing_support::DiskReport report = testing_support::check_disk_path(name_);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
}

// Two processes sharing the file allocate, write and free at once: no space
// is handed out twice, and the header both change (its extent, its serial
// number and its space index's root and count) loses no change.
TEST_F(VarRecordTest, TwoProcessesSharingTheFileNeverTakeTheSameSpace) {
  // Closed before the fork so that each process opens the file for itself instead of inheriting an
  // open one.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  constexpr int kAllocations = 300;
  // The bytes depend on the record's position, so data from a record elsewhere normally shows. At
  // 512 the first byte is 0, at 612 it is 28 (612 * 31 modulo 256).
  const auto pattern = [](uint32_t at, uint32_t j) { return static_cast<uint8_t>(at * 31 + j); };
  // Both processes run this. Failures come back as distinct numbers rather than assertions,
  // because the child can report to the test only through its exit status.
  const auto work = [&](uint32_t seed) -> int {
    if (OPNFIL(kFile, name_.c_str(), IX_FM_SHARED) != 0) return 1;
    std::mt19937 random(seed);
    std::vector<uint32_t> mine;
    for (int n = 0; n < kAllocations; ++n) {
      const uint32_t length = 1 + random() % 120;
      const uint32_t at = NEWVREC(kFile, length);
      if (at == 0) return 3;
      Bytes data(length);
      for (uint32_t j = 0; j < length; ++j) data[j] = pattern(at, j);
      if (WRTVREC(kFile, at, data.data(), length) != 0) return 4;
      mine.push_back(at);
      if (mine.size() > 4 && random() % 3 == 0) {
        const size_t i = random() % mine.size();
        if (RETVREC(kFile, mine[i]) != 0) return 2;
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    for (uint32_t at : mine) {
      const uint32_t length = GTVLEN(kFile, at);
      Bytes back(length);
      if (length == 0 || RDVREC(kFile, at, back.data(), static_cast<int32_t>(length)) != 0) return 5;
      for (uint32_t j = 0; j < length; ++j)
        if (back[j] != pattern(at, j)) return 6;
    }
    return CLSFIL(kFile, 0) == 0 ? 0 : 7;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Leaves with _exit so that the child does not go on to run the rest of the test program or its
  // exit handlers.
  if (child == 0) _exit(work(1));
  // A failure here does not end the test, so the child is still waited for below.
  EXPECT_EQ(work(2), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const Bytes bytes = disk();
  const FileHeader h = decode(std::span<const uint8_t, kFileHeaderSize>(bytes.data(), kFileHeaderSize));
  const space_walk walk = walk_spaces(bytes, kFirst, h.logical_end, 10);
  ASSERT_EQ(walk.error, "");
  std::set<std::vector<uint32_t>> free_spaces;
  for (const disk_space& s : walk.spaces) {
    if (s.marker == 0xFDFD) free_spaces.insert({0, s.total, s.position});
    if (s.marker != 0xFAFA) continue;
    for (uint32_t j = 0; j < s.used; ++j)
      ASSERT_EQ(bytes[s.position + 10 + j], pattern(s.position, j)) << "record at " << s.position;
  }
  // Two times 300 allocations give 600. A smaller number would mean that one process overwrote the
  // other's header update.
  EXPECT_EQ(h.serial_number, 2u * kAllocations) << "every allocation took its own serial number";
  const index_walk index = check_index_at(bytes, index_location{0, 10});
  ASSERT_EQ(index.error, "");
  EXPECT_EQ(listed_spaces(index), free_spaces);
  const testing_support::DiskReport report = testing_support::check_disk_path(name_);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
}

// An open of a shared file writes the opener's mode into the header it read
// a moment before. Another process that changes the header in that gap (a
// new extent, serial numbers, the space index's root) must not see its
// changes undone: here the child allocates and frees while the parent's open
// waits between its read and its write.
int gGo[2] = {-1, -1};
// Carries two messages from the child: first that it has the file open, then that its work is
// finished. gGo runs the other way. They are globals because the hook is a plain function with no
// arguments.
int gDone[2] = {-1, -1};
bool gChildWorked = false;
// Runs inside the parent's open, between reading the header and writing the mode. It starts the
// child and blocks until the child has finished, so the open must not hold anything there that the
// child's allocations wait for.
void letTheChildWork() {
  gChildWorked = true;
  const char go = 'g';
  char done = 0;
  if (write(gGo[1], &go, 1) != 1 || read(gDone[0], &done, 1) != 1) _exit(9);
}

TEST_F(VarRecordTest, OpeningASharedFileNeverUndoesAnotherProcesssHeaderChanges) {
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(pipe(gGo), 0);
  ASSERT_EQ(pipe(gDone), 0);
  constexpr int kAllocations = 60;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (OPNFIL(kFile, name_.c_str(), IX_FM_SHARED) != 0) _exit(1);
    char go = 0;
    const char done = 'd';
    // Reports that the file is open, then waits. The child must open first, so that its later
    // changes fall between the parent's read and write.
    if (write(gDone[1], &done, 1) != 1 || read(gGo[0], &go, 1) != 1) _exit(2);
    for (int n = 0; n < kAllocations; ++n) {
      // Lengths run from 1 to 100 in a fixed pattern: 1, 38, 75, 12 and so on. Every third record
      // is freed again, which gives the space index entries and a root to lose.
      const uint32_t length = 1 + static_cast<uint32_t>(n * 37 % 100);
      const uint32_t at = NEWVREC(kFile, length);
      Bytes data(length, static_cast<uint8_t>(n));
      if (at == 0 || WRTVREC(kFile, at, data.data(), length) != 0) _exit(3);
      if (n % 3 == 0 && RETVREC(kFile, at) != 0) _exit(4);
    }
    // Closes before signalling, so the child's header changes are complete when the parent's open
    // continues.
    if (CLSFIL(kFile, 0) != 0) _exit(5);
    _exit(write(gDone[1], &done, 1) == 1 ? 0 : 6);
  }
  char opened = 0;
  ASSERT_EQ(read(gDone[0], &opened, 1), 1) << "the child has the file open";
  // Another mode than the child's, so that this open writes its own.
  ixset_open_write_hook(&letTheChildWork);
  const int open = OPNFIL(kFile, name_.c_str(), IX_FM_SHARED | IX_FM_USER_LOCKS);
  // The hook is cleared before any assertion can leave the test, since it would otherwise run in
  // later opens.
  ixset_open_write_hook(nullptr);
  // If the hook did not run, the child is still waiting for its go byte. Sending it here lets the
  // child finish, so the waitpid below does not block forever.
  if (!gChildWorked) {
    ADD_FAILURE() << "the open wrote no mode of its own, so the child never ran in the gap";
    const char go = 'g';
    EXPECT_EQ(write(gGo[1], &go, 1), 1);
  }
  ASSERT_EQ(open, 0);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const Bytes bytes = disk();
  const FileHeader h = decode(std::span<const uint8_t, kFileHeaderSize>(bytes.data(), kFileHeaderSize));
  // The 60 serial numbers were all taken in the gap. A parent writing back the header it had read
  // earlier would reset the number, and the root with it.
  EXPECT_EQ(h.serial_number, static_cast<uint32_t>(kAllocations));
  EXPECT_NE(h.root_node, 0u) << "the space index keeps its root";
  const testing_support::DiskReport report = testing_support::check_disk_path(name_);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
  for (int fd : {gGo[0], gGo[1], gDone[0], gDone[1]}) close(fd);
}

}  // namespace
}  // namespace isam::testing
