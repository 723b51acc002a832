/*
 * Finds records by key and walks them in key order or physical order, checking the id returned,
 * the current record and the error code. A successful find or walk step makes its record current,
 * and the next step starts from there, so the order of calls within a test matters. An index
 * number selects key order and a data file number selects physical order. The fixtures vary the
 * file: a plain stock set, a 100-byte file with or without resources, a superfile member, and a
 * set shared by two instances where one changes a record in the middle of the other's find.
 */
#include "isam/access/isam_find.h"

#include <gtest/gtest.h>

#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_lock.h"
#include "isam/tests/support/record_set_fixture.h"

namespace {

using namespace isam::testing;

class IsamFindTest : public RecordSetTest {
 protected:
  std::uint32_t current() const { return ixisament(d)->row.current_position; }

  // ADDREC makes the new record current, which is how its position is learned.
  std::uint32_t add(std::uint32_t id, const char* code, std::uint32_t group) {
    Bytes r = stock(id, code, group);
    EXPECT_EQ(ADDREC(d, r.data()), 0) << "id " << id;
    return current();
  }

  // Ids 10, 20, 30 in groups 5, 5, 6; returns their positions.
  std::vector<std::uint32_t> three() {
    // A braced list is evaluated from left to right, so the records are added in id order and
    // element 0 is the position of id 10.
    return {add(10, "TEN", 5), add(20, "TWENTY", 5), add(30, "THIRTY", 6)};
  }

  // The id found by `op` for target id `id`, 0 when the call failed (error in `rc`).
  std::uint32_t found_by(int (*op)(std::int16_t, void*, void*), std::uint32_t id, int& rc) {
    // Zero stands for failure in the result, so no record in these tests may have id 0.
    Bytes key = id_key(id), out(kStockLength);
    rc = op(by_id, key.data(), out.data());
    return rc == 0 ? stock_id(out) : 0;
  }

  // Takes an index number for key order or a data file number for physical order. RRDREC, which
  // rereads the current record, also goes through here with the data file number.
  std::uint32_t walk(int (*op)(std::int16_t, void*), std::int16_t filno, int& rc) {
    Bytes out(kStockLength);
    rc = op(filno, out.data());
    return rc == 0 ? stock_id(out) : 0;
  }
};

TEST_F(IsamFindTest, KeyFindersByComparison) {
  three();
  struct row {
    const char* name;
    int (*op)(std::int16_t, void*, void*);
    std::uint32_t target;
    std::uint32_t expected;   // 0: 101
  };
  // With ids 10, 20 and 30 stored, a target of 21 lies between two keys, so GTE gives 30, and 19
  // gives 10 with LTE. Targets 31 and 9 lie outside the range and find nothing, as does an exact
  // find of 25.
  const row rows[] = {
      {"EQL hit", EQLREC, 20, 20}, {"EQL miss", EQLREC, 25, 0},
      {"GTE equal", GTEREC, 20, 20}, {"GTE between", GTEREC, 21, 30}, {"GTE past", GTEREC, 31, 0},
      {"GT equal", GTREC, 20, 30}, {"GT last", GTREC, 30, 0},
      {"LTE equal", LTEREC, 20, 20}, {"LTE between", LTEREC, 19, 10}, {"LTE before", LTEREC, 9, 0},
      {"LT equal", LTREC, 20, 10}, {"LT first", LTREC, 10, 0},
  };
  for (const row& r : rows) {
    int rc = -1;
    EXPECT_EQ(found_by(r.op, r.target, rc), r.expected) << r.name;
    EXPECT_EQ(rc, r.expected != 0 ? 0 : IX_NO_MORE) << r.name;
  }
}

TEST_F(IsamFindTest, FoundRecordBecomesCurrentWithEveryImage) {
  const auto pos = three();
  int rc = 0;
  ASSERT_EQ(found_by(EQLREC, 20, rc), 20u);
  EXPECT_EQ(current(), pos[1]);
  // The walk through another index goes on from the record's key there.
  EXPECT_EQ(walk(NXTREC, by_group, rc), 30u);
  // The step above made THIRTY current, so the walk back by code starts there and gives TEN.
  // Starting from TWENTY it would have given 30.
  EXPECT_EQ(walk(PRVREC, by_code, rc), 10u);   // TEN < THIRTY < TWENTY
}

// Ids 10 and 20 share group 5. The find has to land on the first of them, or a walk onwards with
// NXTREC would miss a record.
TEST_F(IsamFindTest, GteOnDuplicatesFindsTheFirstOfEqualKeys) {
  const auto pos = three();
  Bytes key = group_key(5), out(kStockLength);
  ASSERT_EQ(GTEREC(by_group, key.data(), out.data()), 0);
  EXPECT_EQ(stock_id(out), 10u);
  EXPECT_EQ(current(), pos[0]);
}

TEST_F(IsamFindTest, WalksThroughAnIndexEndWith101AndKeepTheCurrentRecord) {
  three();
  int rc = 0;
  EXPECT_EQ(walk(FRSREC, by_id, rc), 10u);
  EXPECT_EQ(walk(NXTREC, by_id, rc), 20u);
  EXPECT_EQ(walk(NXTREC, by_id, rc), 30u);
  // Kept to show that the failing step below does not move the current record.
  const std::uint32_t last = current();
  EXPECT_EQ(walk(NXTREC, by_id, rc), 0u);
  EXPECT_EQ(rc, IX_NO_MORE);
  EXPECT_EQ(current(), last);
  EXPECT_EQ(walk(RRDREC, d, rc), 30u);
  EXPECT_EQ(walk(LSTREC, by_id, rc), 30u);
  EXPECT_EQ(walk(PRVREC, by_id, rc), 20u);
}

TEST_F(IsamFindTest, WalksNeedACurrentRecordAndAKnownFile) {
  int rc = 0;
  EXPECT_EQ(walk(NXTREC, by_id, rc), 0u);
  EXPECT_EQ(rc, IX_NO_CURRENT);
  EXPECT_EQ(walk(RRDREC, d, rc), 0u);
  EXPECT_EQ(rc, IX_NO_CURRENT);
  // FRSREC needs no current record, so on an empty set it reports the end rather than
  // IX_NO_CURRENT.
  EXPECT_EQ(walk(FRSREC, by_id, rc), 0u);
  EXPECT_EQ(rc, IX_NO_MORE);   // an empty index
  Bytes key = id_key(1), out(kStockLength);
  // Key finds take an index number, and d is the data file.
  EXPECT_EQ(EQLREC(d, key.data(), out.data()), IX_BAD_KEY_NUMBER);
}

TEST_F(IsamFindTest, RecordDeletedBetweenFindAndReadIsRefusedAfterTenTries) {
  const auto pos = three();
  // A key left behind without its record: every try reads a deleted record.
  ASSERT_EQ(LOKREC(d, IX_LOKREC_WRITE, pos[1]), 0);
  // Frees the record without touching the indexes, unlike DELREC, so key 20 still points at it.
  ASSERT_EQ(RETREC(d, pos[1]), 0);
  int rc = 0;
  EXPECT_EQ(found_by(EQLREC, 20, rc), 0u);
  EXPECT_EQ(rc, IX_REC_CHANGED);
}

// ---- physical order ----

// A data file of 100-byte records with one index; with `resources` its
// anchor stands among its records (the definitions go to the fixture's
// block double), else it has none.
class IsamPhysicalTest : public IsamFindTest {
 protected:
  // Read by SetUp, so a derived fixture has to set it before calling the base version.
  bool resources = false;

  void SetUp() override {
    IsamFindTest::SetUp();
    // The definition holds bare pointers to the name, the index and the segment, which is why all
    // of them are members and live as long as the fixture.
    wide_name_ = dir_.string() + "/wide";
    wide_index_.key_length = 4;
    wide_index_.segment_count = 1;
    wide_index_.segments = &wide_segment_;
    wide_.file_name = wide_name_.c_str();
    wide_.record_length = 100;
    wide_.index_count = 1;
    wide_.indexes = &wide_index_;
    if (!resources) wide_.data_mode = IX_DM_NO_DEFINITION;
    ASSERT_EQ(CREIFIL(&wide_), 0);
    // The data file's number; its one index is w + 1.
    w = wide_.result_filno;
  }

  std::uint32_t add_wide(std::uint32_t id) {
    Bytes r(100, 0);
    // The id fills the first four bytes, which are the key segment. Big-endian storage makes byte
    // order agree with numeric order.
    codec::store_be32(r.data(), id);
    EXPECT_EQ(ADDREC(w, r.data()), 0);
    return ixisament(w)->row.current_position;
  }

  std::string wide_name_;
  iseg wide_segment_{0, 4, 1};
  iidx wide_index_;
  ifil wide_;
  std::int16_t w = -1;
};

TEST_F(IsamPhysicalTest, ScanStartsAfterTheHeaderAndPassesDeletedRecords) {
  std::vector<std::uint32_t> pos;
  for (std::uint32_t id = 1; id <= 4; ++id) pos.push_back(add_wide(id));
  // With 100-byte records, 200 is the start of the third slot.
  EXPECT_EQ(pos[0], 200u);
  Bytes key = id_key(1), out(100);
  // DELREC acts on the current record, so each delete needs a find before it. Ids 1 and 3 go,
  // leaving one gap at the start and one in the middle.
  ASSERT_EQ(EQLREC(static_cast<std::int16_t>(w + 1), key.data(), out.data()), 0);
  ASSERT_EQ(DELREC(w), 0);
  key = id_key(3);
  ASSERT_EQ(EQLREC(static_cast<std::int16_t>(w + 1), key.data(), out.data()), 0);
  ASSERT_EQ(DELREC(w), 0);

  std::vector<std::uint32_t> forward, backward;
  int rc = 0;
  for (rc = FRSREC(w, out.data()); rc == 0; rc = NXTREC(w, out.data())) forward.push_back(stock_id(out));
  EXPECT_EQ(rc, IX_NO_MORE);
  for (rc = LSTREC(w, out.data()); rc == 0; rc = PRVREC(w, out.data())) backward.push_back(stock_id(out));
  EXPECT_EQ(rc, IX_NO_MORE);
  EXPECT_EQ(forward, (std::vector<std::uint32_t>{2, 4}));
  EXPECT_EQ(backward, (std::vector<std::uint32_t>{4, 2}));
  // The physical read formed the key images: the index walk goes on from it.
  ASSERT_EQ(FRSREC(w, out.data()), 0);
  ASSERT_EQ(NXTREC(static_cast<std::int16_t>(w + 1), out.data()), 0);
  // The physical scan began at id 2, and with 3 deleted the next key after 2 is 4.
  EXPECT_EQ(stock_id(out), 4u);
}

class IsamPhysicalResourceTest : public IsamPhysicalTest {
 protected:
  void SetUp() override {
    // Set first, because the base SetUp creates the file according to it.
    resources = true;
    IsamPhysicalTest::SetUp();
  }
};

TEST_F(IsamPhysicalResourceTest, ScanPassesResourcesAndGoesForwardOnly) {
  std::vector<std::uint32_t> pos;
  for (std::uint32_t id = 1; id <= 3; ++id) pos.push_back(add_wide(id));
  // One 100-byte slot later than in the file without resources, where the first record is at 200.
  EXPECT_EQ(pos[0], 300u) << "past the anchor";
  Bytes out(100);
  std::vector<std::uint32_t> forward;
  int rc = 0;
  for (rc = FRSREC(w, out.data()); rc == 0; rc = NXTREC(w, out.data())) forward.push_back(stock_id(out));
  EXPECT_EQ(rc, IX_NO_MORE);
  EXPECT_EQ(forward, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(LSTREC(w, out.data()), IX_WRONG_FILE_TYPE);
}

TEST_F(IsamPhysicalTest, BackwardScanOfAFileWithResourcesIsRefused) {
  add_wide(1);
  // Only the header in memory is changed; the file was created without an anchor. It is put back
  // to 0 at the end, before the fixture closes the file.
  tstfnm(w)->hdr.resource_anchor = 100;   // as an enabled resource anchor reads
  Bytes out(100);
  EXPECT_EQ(LSTREC(w, out.data()), IX_WRONG_FILE_TYPE);
  // Gives PRVREC a current record, so that the refusal is about the file and not about a missing
  // position.
  ASSERT_EQ(FRSREC(w, out.data()), 0);
  EXPECT_EQ(PRVREC(w, out.data()), IX_WRONG_FILE_TYPE);
  tstfnm(w)->hdr.resource_anchor = 0;
}

// A stock set inside a superfile host: its records are the host's, chained
// from the latest back.
class IsamMemberScanTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    host_ = dir_.string() + "/HOST";
    // The host has to exist before the member, whose name is the host's name, an exclamation mark
    // and its own.
    ASSERT_EQ(CREDAT(100, host_.c_str(), 0, 0, IX_FM_SUPERFILE | IX_FM_NO_RESOURCES), 0);
    member_ = host_ + "!STOCK";
    member_set_ = std::make_unique<StockSet>(dir_.string());
    member_set_->def.file_name = member_.c_str();
    ASSERT_EQ(CREIFIL(&member_set_->def), 0);
    m = member_set_->def.result_filno;
    // Confirms that the set really became a member; otherwise the scan would not follow a chain.
    ASSERT_TRUE(ixsupmember(*tstfnm(m)));
  }

  std::string host_, member_;
  std::unique_ptr<StockSet> member_set_;
  std::int16_t m = -1;
};

TEST_F(IsamMemberScanTest, ScanFollowsTheMembersChainAndRefusesBackward) {
  const char* codes[] = {"A", "B", "C", "D"};
  for (std::uint32_t id = 1; id <= 4; ++id) {
    Bytes r = stock(id, codes[id - 1], 1);
    ASSERT_EQ(ADDREC(m, r.data()), 0);
    Bytes other = stock(id + 10, codes[id - 1], 1);   // the other set's records lie elsewhere
    ASSERT_EQ(ADDREC(d, other.data()), 0);
  }
  Bytes key = id_key(2), out(kStockLength);
  ASSERT_EQ(EQLREC(static_cast<std::int16_t>(m + 1), key.data(), out.data()), 0);
  ASSERT_EQ(DELREC(m), 0);

  std::vector<std::uint32_t> seen;
  int rc = 0;
  for (rc = FRSREC(m, out.data()); rc == 0; rc = NXTREC(m, out.data())) seen.push_back(stock_id(out));
  EXPECT_EQ(rc, IX_NO_MORE);
  // The chain runs 4, 3, 2, 1, and the deleted record 2 is passed over.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{4, 3, 1}));
  EXPECT_EQ(LSTREC(m, out.data()), IX_WRONG_FILE_TYPE);
  ASSERT_EQ(FRSREC(m, out.data()), 0);
  EXPECT_EQ(PRVREC(m, out.data()), IX_WRONG_FILE_TYPE);
}

// ---- a second instance changes the record between find and read ----

class IsamRecheckTest : public IsamFindTest {
 protected:
  void SetUp() override {
    IsamFindTest::SetUp();
    three();
    // Copied into a string before CLISAM closes the file it belongs to.
    const std::string name = tstfnm(d)->name;
    ASSERT_EQ(CLISAM(), 0);
    // Two instances on the same set, each opening it shared.
    ASSERT_EQ(REGISAM("first"), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNRFIL(-1, name.c_str(), IX_FM_SHARED), d);
    ASSERT_EQ(REGISAM("second"), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    // Both instances must get the same file number, since the hook uses d and by_id in the second
    // one as the tests do in the first.
    ASSERT_EQ(OPNRFIL(-1, name.c_str(), IX_FM_SHARED), d);
    ASSERT_EQ(SWTISAM("first"), 0);
    // Set before the hook is installed, because the hook reaches the fixture through it.
    active_ = this;
    ixfound_hook = &IsamRecheckTest::between_find_and_read;
  }
  void TearDown() override {
    // The hook goes first, so that nothing done while closing can call into the fixture. Each
    // instance is then closed in turn, if SetUp got as far as registering it.
    ixfound_hook = nullptr;
    active_ = nullptr;
    if (SWTISAM("second") == 0) CLISAM();
    if (SWTISAM("first") == 0) CLISAM();
    IsamFindTest::TearDown();
  }

  // In the second instance, gives record `from` the id `to` (once).
  static void between_find_and_read(std::int16_t, std::uint32_t) {
    IsamRecheckTest& t = *active_;
    if (t.changes_left_ == 0) return;
    // Lowered before the find below, which would otherwise enter the hook again and recurse.
    --t.changes_left_;
    ASSERT_EQ(SWTISAM("second"), 0);
    Bytes key = id_key(t.from_), out(kStockLength);
    ASSERT_EQ(EQLREC(t.by_id, key.data(), out.data()), 0);
    // The id is the first four bytes of the record, so this moves it to another place in the id
    // index.
    codec::store_be32(out.data(), t.to_);
    ASSERT_EQ(RWTREC(t.d, out.data()), 0);
    // The interrupted find continues after the hook returns and needs its own instance to be
    // current.
    ASSERT_EQ(SWTISAM("first"), 0);
  }

  // The hook is a static function and receives no object, so the running test is kept here.
  static inline IsamRecheckTest* active_ = nullptr;
  int changes_left_ = 1;
  std::uint32_t from_ = 20, to_ = 25;
};

TEST_F(IsamRecheckTest, EqualFindOfARecordGivenAnotherKeyFindsNothing) {
  int rc = 0;
  EXPECT_EQ(found_by(EQLREC, 20, rc), 0u);
  EXPECT_EQ(rc, IX_NO_MORE);
  // Shows that the hook did run, so the miss comes from the change.
  EXPECT_EQ(changes_left_, 0);
  EXPECT_EQ(found_by(EQLREC, 25, rc), 25u);
}

TEST_F(IsamRecheckTest, RangeFindRetriesAndFindsTheRecordUnderItsNewKey) {
  to_ = 35;
  int rc = 0;
  // The first try reaches 20, which becomes 35 before it is read. The retry from 15 then finds 30,
  // and 35 follows it.
  EXPECT_EQ(found_by(GTEREC, 15, rc), 30u);
  EXPECT_EQ(walk(NXTREC, by_id, rc), 35u);
}

TEST_F(IsamRecheckTest, WalkRetriesWhenTheNextRecordChanges) {
  int rc = 0;
  ASSERT_EQ(changes_left_, 1);
  // Keeps the hook idle during the preparing find, which would otherwise use up the one change.
  changes_left_ = 0;
  ASSERT_EQ(found_by(EQLREC, 10, rc), 10u);
  changes_left_ = 1;
  to_ = 5;
  // The step from 10 reaches 20, which becomes 5. The retry starts from 10 again, so it gives 30
  // and does not see 5 behind it.
  EXPECT_EQ(walk(NXTREC, by_id, rc), 30u);
}

}  // namespace
