/*
 * Runs variable-length records through add, rewrite, delete and reread on a data file with two
 * indexes, one on the code and one on the group. The rewrite, delete and reread calls take no
 * position and work on the file's current record, so a test first adds a record or selects one
 * with make_current. Results are then checked from several sides: the bytes read back, the index
 * entries, the header at the record's position and the index of free space.
 */
#include "isam/access/isam_var_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/current_position.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/record/record_lock.h"
#include "isam/record/space_index.h"
#include "isam/tests/support/coded_set_fixture.h"
#include "isam/tree/key_search.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed part: code (3 bytes), group (1 byte), 4 bytes; then a text tail.
Bytes rec(const char* code, char group, std::size_t tail) {
  // The dashes also fill bytes 4 to 7 of the fixed part. With its 8 bytes, a tail of 20 gives a
  // 28-byte record, the length the tests pass to reread.
  Bytes r(CodedSetTest::kFixedPart + tail, '-');
  std::memcpy(r.data(), code, 3);
  r[3] = static_cast<std::uint8_t>(group);
  return r;
}

class IsamVarRecordTest : public CodedSetTest {
 protected:
  IsamVarRecordTest() : CodedSetTest(true) {}

  // Relies on a successful add making the new record current, which is how its position is
  // obtained.
  std::uint32_t add(Bytes r) {
    EXPECT_EQ(ADDVREC(d_, r.data(), static_cast<std::uint32_t>(r.size())), 0);
    return GETCURP(d_);
  }
  // An answer of 0 means the code has no entry.
  std::uint32_t where(const char* code) { return EQLKEY(code_, code); }
  // The group index entry of a group and position (duplicates carry the position).
  std::uint32_t group_entry(char group, std::uint32_t pos) {
    std::uint8_t key[5] = {static_cast<std::uint8_t>(group)};
    // The position is stored most significant byte first after the group byte, so equal groups
    // still give distinct keys.
    codec::store_be32(key + 1, pos);
    return EQLKEY(group_, key);
  }
  vrfmt header_at(std::uint32_t pos) {
    vrfmt h;
    EXPECT_EQ(getvhdr(*tstfnm(d_), pos, h), 0);
    return h;
  }
  // Compares only the first expected_length bytes, and the record must fit the 200-byte buffer.
  Bytes reread(std::uint32_t expected_length) {
    Bytes out(200);
    EXPECT_EQ(REDVREC(d_, out.data(), static_cast<std::int32_t>(out.size())), 0);
    out.resize(expected_length);
    return out;
  }
  // r must be the record's present content. A failed ASSERT here leaves only this helper, so the
  // calling test would run on.
  void make_current(std::uint32_t pos, const Bytes& r) {
    ASSERT_EQ(SETCURI(d_, pos, r.data(), static_cast<std::uint32_t>(r.size())), 0);
  }
};

TEST_F(IsamVarRecordTest, AddKeysEveryIndexAndRefusesARecordShorterThanTheFixedPart) {
  const std::uint32_t a = add(rec("AAA", 'x', 20));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(where("AAA"), a);
  EXPECT_EQ(group_entry('x', a), a);
  EXPECT_EQ(reread(28), rec("AAA", 'x', 20));

  // The buffer holds all 8 bytes; only the length passed, 7, is too short.
  Bytes shorter = rec("BBB", 'x', 0);
  EXPECT_EQ(ADDVREC(d_, shorter.data(), kFixedPart - 1), IX_VAR_SHORT);
  EXPECT_EQ(ixWNGV->isam_fil, d_);
  EXPECT_EQ(where("BBB"), 0u);
  EXPECT_EQ(GETCURP(d_), a);
  // Nothing was allocated: the next record takes the space right after the first.
  const std::uint32_t b = add(rec("CCC", 'y', 0));
  // The total in the header spans header and data, so it is the distance to the next record.
  EXPECT_EQ(b, a + header_at(a).total);
}

TEST_F(IsamVarRecordTest, RewriteShrinksInPlaceGrowsIntoFreeSpaceOrMoves) {
  const Bytes a1 = rec("AAA", 'x', 40);
  const std::uint32_t a = add(a1);
  const std::uint32_t b = add(rec("BBB", 'x', 40));
  const std::uint32_t c = add(rec("CCC", 'y', 40));

  // Shrink: same position, shorter used length.
  make_current(a, a1);
  Bytes a2 = rec("AAA", 'x', 10);
  ASSERT_EQ(RWTVREC(d_, a2.data(), static_cast<std::uint32_t>(a2.size())), 0);
  EXPECT_EQ(GETCURP(d_), a);
  EXPECT_EQ(header_at(a).used, a2.size());
  EXPECT_EQ(reread(18), a2);

  // Grow in place: B is deleted, so A may take its space.
  make_current(b, rec("BBB", 'x', 40));
  ASSERT_EQ(DELVREC(d_), 0);
  EXPECT_EQ(where("BBB"), 0u);
  const vrfmt freed = header_at(b);
  ASSERT_EQ(freed.marker, IX_VMARK_FREE);
  wfils* owner = ixspcowner(*tstfnm(d_));
  ASSERT_TRUE(ixspchas(*owner, freed.ordinal, freed.total, b));
  make_current(a, a2);
  // Taken before the rewrite, since the upper bound below is A's old space plus all of B's.
  const std::uint32_t a_total = header_at(a).total;
  Bytes a3 = rec("AAA", 'x', 60);
  ASSERT_EQ(RWTVREC(d_, a3.data(), static_cast<std::uint32_t>(a3.size())), 0);
  EXPECT_EQ(GETCURP(d_), a);
  EXPECT_EQ(where("AAA"), a);
  EXPECT_GE(header_at(a).total, a3.size() + IX_VHDR_SHORT);
  EXPECT_LE(header_at(a).total, a_total + freed.total);
  // Had the entry stayed, a later add could be given space that A now occupies.
  EXPECT_FALSE(ixspchas(*owner, freed.ordinal, freed.total, b));
  EXPECT_EQ(reread(68), a3);

  // Move: C is followed by nothing free, so it goes to new space and its keys follow.
  make_current(c, rec("CCC", 'y', 40));
  Bytes c2 = rec("CCC", 'y', 120);
  ASSERT_EQ(RWTVREC(d_, c2.data(), static_cast<std::uint32_t>(c2.size())), 0);
  const std::uint32_t moved = GETCURP(d_);
  EXPECT_NE(moved, c);
  EXPECT_EQ(where("CCC"), moved);
  EXPECT_EQ(group_entry('y', moved), moved);
  // The group is unchanged, but its key contains the position, so a move must replace this entry
  // as well.
  EXPECT_EQ(group_entry('y', c), 0u);
  EXPECT_EQ(header_at(c).marker, IX_VMARK_FREE);
  EXPECT_EQ(reread(128), c2);
}

TEST_F(IsamVarRecordTest, RewriteChangesKeysAndRefusesADuplicate) {
  const Bytes a1 = rec("AAA", 'x', 5);
  const std::uint32_t a = add(a1);
  add(rec("BBB", 'x', 5));
  make_current(a, a1);
  Bytes renamed = rec("ZZZ", 'q', 5);
  // Both records are 13 bytes long, so the position stays and only the keys change.
  ASSERT_EQ(RWTVREC(d_, renamed.data(), static_cast<std::uint32_t>(renamed.size())), 0);
  EXPECT_EQ(where("AAA"), 0u);
  EXPECT_EQ(where("ZZZ"), a);
  EXPECT_EQ(group_entry('x', a), 0u);
  EXPECT_EQ(group_entry('q', a), a);

  // A key another record has: 2 for the code index, and nothing changed.
  Bytes clash = rec("BBB", 'r', 200);
  EXPECT_EQ(RWTVREC(d_, clash.data(), static_cast<std::uint32_t>(clash.size())), IX_KEY_EXISTS);
  EXPECT_EQ(ixWNGV->isam_fil, code_);
  EXPECT_EQ(where("ZZZ"), a);
  EXPECT_EQ(group_entry('q', a), a);
  EXPECT_EQ(GETCURP(d_), a);
  EXPECT_EQ(reread(13), renamed);
}

TEST_F(IsamVarRecordTest, ErrorsWithoutACurrentRecordOrOnAFixedFile) {
  Bytes r = rec("AAA", 'x', 4);
  EXPECT_EQ(DELVREC(d_), IX_NO_CURRENT);
  EXPECT_EQ(RWTVREC(d_, r.data(), 12), IX_NO_CURRENT);
  EXPECT_EQ(REDVREC(d_, r.data(), 12), IX_NO_CURRENT);
  EXPECT_EQ(ADDVREC(code_, r.data(), 12), IX_WRONG_FILE_TYPE);
  // Gives the file a current record, so that the short length is what gets refused and not the
  // lack of a record.
  add(r);
  EXPECT_EQ(RWTVREC(d_, r.data(), kFixedPart - 1), IX_VAR_SHORT);
}

TEST_F(IsamVarRecordTest, RereadOfARecordWhoseKeyChangedAnswers160AndUnlocks) {
  const Bytes a1 = rec("AAA", 'x', 5);
  const std::uint32_t a = add(a1);
  // A find through the code index left the key it found to be checked.
  ixisamstate& state = *ixWNGV->isam;
  // Stored as file number plus one, because 0 means that no check is pending.
  state.pending_key_check = static_cast<std::int16_t>(code_ + 1);
  std::memcpy(state.found_key, "AAB", 3);
  ixWNGV->opsflags |= 0x0004;
  Bytes out(64);
  EXPECT_EQ(REDVREC(d_, out.data(), 64), IX_REC_CHANGED);
  // No lock entry may remain for the record after the refused read.
  EXPECT_EQ(ixufind(*tstfnm(d_), a), nullptr);
  EXPECT_EQ(state.pending_key_check, 0);
  // The same key as the record's: read and locked.
  state.pending_key_check = static_cast<std::int16_t>(code_ + 1);
  std::memcpy(state.found_key, "AAA", 3);
  ixWNGV->opsflags |= 0x0004;
  EXPECT_EQ(REDVREC(d_, out.data(), 64), 0);
  EXPECT_NE(ixufind(*tstfnm(d_), a), nullptr);
}

}  // namespace
