/*
 * Conditions on indexes are exercised here: an expression such as "amount > 0" decides whether a
 * record gets a key in that index. The tests give, change and remove conditions with UPDCIDX, then
 * compare three views of the result: the stored list read by GETCRES, the key flags in memory, and
 * the keys that records really receive. The fixture creates one data file with three indexes and
 * stores a field layout, which must exist before a condition can name a field. Reopening shows
 * what survives in the files, and hand-built lists cover damaged contents.
 */
#include "isam/access/cond_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/access/key_condition.h"
#include "isam/access/key_source.h"
#include "isam/access/layout_store.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/record/record_io.h"
#include "isam/store/resources.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tree/key_search.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kRecordLength = 32;
constexpr int kData = 4;
constexpr int kById = 5;        // key 0
constexpr int kByName = 6;      // key 1
constexpr int kByAmount = 7;    // key 2

// A list's contents as the processor holds them: u16 values are written
// little-endian here, which is this machine's order.
Bytes le16s(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The space counts the terminating zero, so "1" needs 2 bytes and "amount > 0" needs 11. Text
// longer than the space would overrun the vector.
Bytes text_bytes(const char* s, std::size_t space) {
  Bytes out(space, 0);
  std::memcpy(out.data(), s, std::strlen(s));
  return out;
}

// The record in host layout: id (u32 at 0), name (12 bytes at 4), amount
// (i32 at 16), filler.
Bytes card(std::uint32_t id, const char* name, std::int32_t amount) {
  // Numbers are stored big-endian and the name is padded with blanks, so a name may have at most
  // 12 characters. Bytes 20 to 31 stay zero.
  Bytes r(kRecordLength, 0);
  codec::store_be32(r.data(), id);
  std::memset(r.data() + 4, ' ', 12);
  std::memcpy(r.data() + 4, name, std::strlen(name));
  codec::store_be32(r.data() + 16, static_cast<std::uint32_t>(amount));
  return r;
}

// The sizes run 2010, 4058 and so on in steps of 2048, so one byte over 2010 already takes the
// next size. Rounding UINT32_MAX up would not fit in 32 bits, and the result 0 reports that.
TEST(CondListTest, SizesRoundToWholeResourceBlocks) {
  struct Case {
    std::uint32_t length;
    std::uint32_t size;
  };
  for (const Case& c : {Case{0, 2010}, Case{14, 2010}, Case{2010, 2010}, Case{2011, 4058}, Case{4058, 4058}})
    EXPECT_EQ(rndsiz(c.length), c.size) << c.length;
  EXPECT_EQ(rndsiz(UINT32_MAX), 0u);
}

TEST(CondListTest, DamagedContentsAreRefusedBeforeUse) {
  // A list is a 4-byte head with the counts of condition rows and further rows, then 8 bytes for
  // each row (key number, text space, four bytes that are zero here), then the texts in row order.
  // This one takes 4 + 8 + 2 = 14 bytes, and text_length leaves out the zero byte.
  const Bytes good = le16s({1, 0, 2, 2, 0, 0}) + text_bytes("1", 2);
  ixcidxlist list;
  ASSERT_EQ(ixcidxread(good, list), 0);
  EXPECT_EQ(list.used, 14u);
  EXPECT_EQ(list.rows[0].text_length, 1u);

  struct Case {
    const char* what;
    Bytes contents;
    int error;
  };
  // Lengths that run past the contents give IX_COND_TOO_LONG, while a text that is not terminated
  // within its space gives IX_COND_PARSE. In the third case 0x4000 further rows would need 131,072
  // bytes, against the 14 that are there.
  const Case cases[] = {
      {"no head", Bytes{1, 0}, IX_COND_TOO_LONG},
      {"rows past the contents", le16s({2, 0, 2, 2, 0, 0}) + text_bytes("1", 2), IX_COND_TOO_LONG},
      {"further rows past the contents", le16s({1, 0x4000}) + Bytes(10, 0), IX_COND_TOO_LONG},
      {"text space past the contents", le16s({1, 0, 2, 40, 0, 0}) + text_bytes("1", 2), IX_COND_TOO_LONG},
      {"text without its zero byte", le16s({1, 0, 2, 2, 0, 0}) + Bytes{'1', '2'}, IX_COND_PARSE},
      {"text space 0", le16s({1, 0, 2, 0, 0, 0}) + Bytes(4, 0), IX_COND_PARSE},
  };
  for (const Case& c : cases) EXPECT_EQ(ixcidxread(c.contents, list), c.error) << c.what;
}

class CondIndexTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTISAMX(6, 40, 16, 6, 0), 0);
    // The name is asked for only after INTISAMX, because an override may create a file to hold the
    // set.
    file_ = set_name();
    if (HasFatalFailure()) return;
    indexes_[0] = iidx{};
    indexes_[0].key_length = 4;
    indexes_[0].segment_count = 1;
    indexes_[0].segments = &segments_[0];
    // Where duplicates are allowed the key is four bytes longer than its segment: 12 + 4 = 16 here
    // and 4 + 4 = 8 for the amount index. The id index has no duplicates and a key of exactly 4
    // bytes.
    indexes_[1].key_length = 16;
    indexes_[1].duplicates = 1;
    indexes_[1].segment_count = 1;
    indexes_[1].segments = &segments_[1];
    indexes_[2].key_length = 8;
    indexes_[2].duplicates = 1;
    indexes_[2].segment_count = 1;
    indexes_[2].segments = &segments_[2];
    // The definition keeps a pointer into file_, so whoever assigns file_ again must set file_name
    // again before using def_.
    def_.file_name = file_.c_str();
    def_.record_length = kRecordLength;
    def_.index_count = 3;
    def_.indexes = indexes_;
    def_.data_filno = kData;
    create();
  }
  // The name the set is created under.
  virtual std::string set_name() { return dir_.string() + "/cards"; }

  // The layout gives the fields the names that conditions use; "amount" can be parsed because of
  // it, and "balance" is refused. It must be put after the set is created and before the first
  // UPDCIDX.
  void create() {
    ASSERT_EQ(CREIFIL(&def_), 0);
    const DATOBJ rows[] = {{"id", 0, 59, 0, 0}, {"name", 0, 128, 12, 0}, {"amount", 0, 51, 0, 0},
                           {"filler", 0, 128, 12, 0}};
    ASSERT_EQ(PUTLAYOUT(kData, rows), 0);
  }
  void TearDown() override {
    CLISAM();
    EngineTest::TearDown();
  }

  // The open is given just a number and the data file's name, so indexes and conditions must come
  // from what the files hold.
  void reopen() {
    ASSERT_EQ(CLIFIL(&def_), 0);
    ASSERT_EQ(OPNRFIL(kData, (file_ + ".dat").c_str(), 0), kData);
  }

  // The first call, with no buffer, asks for the length and the second fetches the bytes. No list
  // and an error both give an empty result, so tests that need to tell them apart call GETCRES
  // directly.
  Bytes contents() {
    const std::int32_t n = GETCRES(kData, 0, nullptr);
    Bytes out(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n > 0) {
      EXPECT_EQ(GETCRES(kData, static_cast<std::uint32_t>(out.size()), out.data()), n);
    }
    return out;
  }

  // GETCIDX counts the zero byte, so 11 comes back for "amount > 0" and 10 characters are kept.
  // Texts must fit the 64-byte buffer.
  std::string condition(int index) {
    char buffer[64] = {};
    const std::int32_t n = GETCIDX(index, sizeof buffer, buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : std::string();
  }

  // Whether the record gets a key in index k.
  bool keyed(int k, const Bytes& record) {
    // A null key can mean that the condition is false or that its evaluation failed. Checking
    // isam_err keeps a failure from passing as a plain "not in the index".
    const std::uint8_t* key = ixputk(static_cast<std::int16_t>(k), record.data(), 64, 0, kRecordLength);
    EXPECT_EQ(ixWNGV->isam_err, 0) << "index " << k;
    return key != nullptr;
  }

  // Adds the record through the ISAM level; its position.
  std::uint32_t add(const Bytes& record) {
    Bytes copy = record;
    EXPECT_EQ(ADDREC(kData, copy.data()), 0);
    return chkism(kData);
  }
  void rewrite(std::uint32_t position, const Bytes& old_record, const Bytes& record) {
    // RWTREC is handed only the new image, so the record's position and old image have to be made
    // current first.
    ASSERT_EQ(SETCURI(kData, position, old_record.data(), 0), 0);
    Bytes copy = record;
    EXPECT_EQ(RWTREC(kData, copy.data()), 0);
  }
  void remove(std::uint32_t position, const Bytes& record) {
    ASSERT_EQ(SETCURI(kData, position, record.data(), 0), 0);
    EXPECT_EQ(DELREC(kData), 0);
  }

  // The ids of the records index k leads to, in key order.
  std::vector<std::uint32_t> ids_in(int k) {
    std::vector<std::uint32_t> ids;
    Bytes key(tstfnm(k)->hdr.key_length);
    // Position 0 ends the walk, which also covers an index with no keys. The key buffer must hold
    // the index's full key length, as both calls write to it.
    for (std::uint32_t pos = FRSKEY(static_cast<std::int16_t>(k), key.data()); pos != 0;
         pos = NXTKEY(static_cast<std::int16_t>(k), key.data())) {
      Bytes r(kRecordLength);
      EXPECT_EQ(REDREC(kData, pos, r.data()), 0);
      ids.push_back(codec::load_be32(r.data()));
    }
    return ids;
  }

  std::uint16_t key_flags(int k) const { return ixisament(k)->row.key_flags; }

  // Adds, rewrites that cross the condition both ways, deletes and a
  // reopen keep exactly the records with a positive amount in the index.
  void check_record_operations() {
    using Ids = std::vector<std::uint32_t>;
    // The condition is given while the set is still empty, so each record meets it as it is added.
    ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
    Bytes r1 = card(1, "ann", 5), r2 = card(2, "bob", -3), r3 = card(3, "cy", 0), r4 = card(4, "di", 8);
    const std::uint32_t p1 = add(r1), p2 = add(r2), p3 = add(r3), p4 = add(r4);
    EXPECT_EQ(ids_in(kByAmount), (Ids{1, 4}));
    EXPECT_EQ(ids_in(kById), (Ids{1, 2, 3, 4}));

    // Rewrites that cross the condition both ways, and one that stays inside it.
    const Bytes r2_in = card(2, "bob", 6), r1_out = card(1, "ann", -1), r4_moved = card(4, "di", 1);
    // Amount -3 becomes 6, so record 2 gains a key between 5 (record 1) and 8 (record 4).
    rewrite(p2, r2, r2_in);
    EXPECT_EQ(ids_in(kByAmount), (Ids{1, 2, 4}));
    // Amount 5 becomes -1, so the key of record 1 has to go although the record stays.
    rewrite(p1, r1, r1_out);
    EXPECT_EQ(ids_in(kByAmount), (Ids{2, 4}));
    rewrite(p4, r4, r4_moved);
    EXPECT_EQ(ids_in(kByAmount), (Ids{4, 2}));   // amount 1 before amount 6

    // Deleting a record inside and one outside the condition.
    remove(p2, r2_in);
    // Record 3 never had a key in the amount index, and its deletion must not fail for lack of
    // one.
    remove(p3, r3);
    EXPECT_EQ(ids_in(kByAmount), (Ids{4}));
    EXPECT_EQ(ids_in(kById), (Ids{1, 4}));

    // Additions after the reopen depend on the condition read back from the file: amount 2 goes in
    // behind amount 1, and -2 stays out.
    reopen();
    add(card(5, "ed", 2));
    add(card(6, "fay", -2));
    EXPECT_EQ(ids_in(kByAmount), (Ids{4, 5}));
    EXPECT_EQ(ids_in(kById), (Ids{1, 4, 5, 6}));
    EXPECT_EQ(ids_in(kByName).size(), 4u);
}
  std::string file_;
  // Offset and length come first in each segment and must match the places where card() puts id,
  // name and amount.
  iseg segments_[3] = {{0, 4, 1}, {4, 12, 2}, {16, 4, 8}};
  iidx indexes_[3];
  ifil def_;
};

// What a record read decides of each index, whether its key certainly forms
// from the record's bytes, is kept with the index while its row stands:
// after a condition is given, changed and taken away, after a reopen and
// after another set opens on the same numbers, the kept answer is the one
// worked out afresh from the row.
TEST_F(CondIndexTest, AKeptKeyVerdictGivesWhatTheRowGivesAfterEachChange) {
  const Bytes r = card(1, "ann", 5);
  add(r);   // the indexes have their key buffers
  // Joins 24 answers into one string: three indexes, four lengths and two known files. The lengths
  // are chosen around the amount field at bytes 16 to 19: 22 holds it whole, 18 cuts it, and 4
  // holds just the id.
  const auto outlooks = [&] {
    std::string seen;
    for (int k : {kById, kByName, kByAmount}) {
      for (std::uint32_t length : {std::uint32_t{kRecordLength}, 22u, 18u, 4u}) {
        for (std::int16_t known : {std::int16_t{kData}, std::int16_t{kById}}) {
          const ixkeyoutlook o = ixkeycertain(static_cast<std::int16_t>(k), *tstfnm(k), r.data(), length,
                                              {known, tstfnm(known)});
          seen += std::to_string(o.outcome) + "/" + std::to_string(o.covered) + " ";
        }
      }
      seen += "| ";
    }
    return seen;
  };
  // ixkeyrowschanged drops the kept answers, so the following calls have to work them out again.
  const auto fresh = [&] {
    ixkeyrowschanged();
    return outlooks();
  };
  // Taken before fresh() is called, since that call would discard the kept answers under test.
  const std::string plain = outlooks();
  EXPECT_EQ(plain, fresh());
  // This is the amount index: lengths 32 and 22 reach past byte 19 and give 1/4 when the data file
  // is the known one, while 18 and 4 give 0/0. With the id index as the known file all four give
  // 0/0.
  EXPECT_NE(plain.find("| 1/4 0/0 1/4 0/0 0/0 0/0 0/0 0/0 |"), std::string::npos) << plain;

  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
  const std::string conditioned = outlooks();
  EXPECT_EQ(conditioned, fresh());
  EXPECT_NE(conditioned, plain);
  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 1"), 0);
  EXPECT_EQ(outlooks(), fresh());
  ASSERT_EQ(UPDCIDX(kByAmount, ""), 0);
  EXPECT_EQ(outlooks(), plain);
  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
  reopen();
  EXPECT_EQ(outlooks(), conditioned);
  EXPECT_EQ(outlooks(), fresh());

  // Another set on the same numbers, its amount index further on.
  ASSERT_EQ(CLRFIL(kData), 0);
  file_ = dir_.string() + "/other";
  def_.file_name = file_.c_str();
  // The key now ends at byte 28, so a length of 22 no longer covers it. An answer kept from the
  // first set would therefore be wrong and show up in the comparison.
  segments_[2] = {24, 4, 1};
  create();
  add(r);
  const std::string other = outlooks();
  EXPECT_EQ(other, fresh());
  EXPECT_NE(other, plain);
}

TEST_F(CondIndexTest, FirstConditionCreatesTheListByteForByte) {
  ASSERT_EQ(UPDCIDX(kByAmount, "1"), 0);
  const Bytes expected = le16s({1, 0, 2, 2, 0, 0}) + text_bytes("1", 2) + Bytes(2010 - 14, 0);
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(condition(kByAmount), "1");
  // The two bits under mask 0x0030 tell where a condition lives: 0x0010 for one in the stored
  // list, 0x0020 for one in memory only, and 0 for none.
  EXPECT_EQ(key_flags(kByAmount) & 0x0030, 0x0010);
  EXPECT_EQ(condition(kById), "");
  EXPECT_EQ(ixWNGV->isam_err, 0);
}

TEST_F(CondIndexTest, ConditionDecidesWhichRecordsGetKeysAndSurvivesReopening) {
  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
  const Bytes positive = card(1, "ann", 5);
  const Bytes zero = card(2, "bob", 0);
  const Bytes negative = card(3, "cy", -7);
  // Both passes make the same checks; the reopen at the end of the first makes the second rely on
  // the stored list.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as set" : "after reopening");
    EXPECT_TRUE(keyed(kByAmount, positive));
    EXPECT_FALSE(keyed(kByAmount, zero));
    EXPECT_FALSE(keyed(kByAmount, negative));
    for (const Bytes* r : {&positive, &zero, &negative}) {
      EXPECT_TRUE(keyed(kById, *r));
      EXPECT_TRUE(keyed(kByName, *r));
    }
    EXPECT_EQ(condition(kByAmount), "amount > 0");
    EXPECT_EQ(key_flags(kByAmount) & 0x0030, 0x0010);
    EXPECT_EQ(key_flags(kById) & 0x0030, 0);
    if (pass == 0) reopen();
  }
}

TEST_F(CondIndexTest, RecordOperationsKeepOnlyPassingRecordsInTheIndex) { check_record_operations(); }

// Company files keep their sets as members of one superfile host.
class MemberCondIndexTest : public CondIndexTest {
 protected:
  std::string set_name() override {
    const std::string host = dir_.string() + "/books";
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    // The host must exist before CREIFIL creates files whose names carry the "!cards" part.
    EXPECT_EQ(CREDAT(kHostFile, host.c_str(), 0, 0, 0x0200), 0);
    return host + "!cards";
  }
  static constexpr int kHostFile = 30;
};

TEST_F(MemberCondIndexTest, RecordOperationsKeepOnlyPassingRecordsInTheIndex) { check_record_operations(); }

TEST_F(CondIndexTest, RowsAreAppendedReplacedAndRemovedInPlace) {
  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
  ASSERT_EQ(UPDCIDX(kById, "id < 9"), 0);
  // Rows stand in the order the conditions were given, not by key number, so key 2 precedes key 0.
  // The used part is 4 + 2 * 8 + 11 + 7 = 38 bytes.
  EXPECT_EQ(contents(), le16s({2, 0, 2, 11, 0, 0, 0, 7, 0, 0}) + text_bytes("amount > 0", 11) +
                            text_bytes("id < 9", 7) + Bytes(2010 - 38, 0));

  // A shorter text keeps its row and space.
  ASSERT_EQ(UPDCIDX(kByAmount, "1"), 0);
  EXPECT_EQ(contents(), le16s({2, 0, 2, 11, 0, 0, 0, 7, 0, 0}) + text_bytes("1", 11) + text_bytes("id < 9", 7) +
                            Bytes(2010 - 38, 0));

  // Removing the first moves the second down and keeps the length.
  ASSERT_EQ(UPDCIDX(kByAmount, ""), 0);
  // One row is left, using 4 + 8 + 7 = 19 bytes, and the bytes freed at the end are zeroed.
  EXPECT_EQ(contents(), le16s({1, 0, 0, 7, 0, 0}) + text_bytes("id < 9", 7) + Bytes(2010 - 19, 0));
  EXPECT_EQ(key_flags(kByAmount) & 0x0030, 0);
  EXPECT_TRUE(keyed(kByAmount, card(3, "cy", -7)));
  EXPECT_FALSE(keyed(kById, card(30, "cy", -7)));

  // A longer text grows the list to the next size.
  const std::string longer = "id < 9 && " + std::string(2000, ' ') + "amount > 0";
  ASSERT_EQ(UPDCIDX(kById, longer.c_str()), 0);
  EXPECT_EQ(contents().size(), 4058u);
  EXPECT_EQ(GETCIDX(kById, 0, nullptr), static_cast<std::int32_t>(longer.size() + 1));
  EXPECT_FALSE(keyed(kById, card(3, "cy", -7)));
  EXPECT_TRUE(keyed(kById, card(3, "cy", 7)));

  // Removing the only condition deletes the list.
  ASSERT_EQ(UPDCIDX(kById, nullptr), 0);
  EXPECT_EQ(GETCRES(kData, 0, nullptr), 0);
  EXPECT_EQ(ixWNGV->isam_err, IX_RES_NOT_FOUND);
  // GETCRES reports a missing list as an error, but for GETCIDX it is an ordinary answer: length 0
  // with both error codes clear.
  EXPECT_EQ(GETCIDX(kById, 0, nullptr), 0);
  EXPECT_EQ(ixWNGV->isam_err, 0);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
  // An empty text where there is no condition changes nothing.
  EXPECT_EQ(UPDCIDX(kByName, ""), 0);
  EXPECT_EQ(GETCRES(kData, 0, nullptr), 0);
}

TEST_F(CondIndexTest, NewConditionGoesBeforeTheFurtherRows) {
  // One condition row (key 2) and one further row (key 0), written directly.
  const Bytes list = le16s({1, 1, 2, 2, 0, 0, 0, 4, 0, 0}) + text_bytes("1", 2) + text_bytes("id", 4);
  ASSERT_EQ(PUTCRES(kData, list.data(), static_cast<std::uint32_t>(list.size())), 0);
  // A further row is no condition of its key.
  EXPECT_EQ(condition(kById), "");
  EXPECT_EQ(ixchkcidx(kData, 0), 0);
  ASSERT_EQ(UPDCIDX(kByName, "0"), 0);
  // The new row and its text both go in ahead of the further row's, so rows and texts keep the
  // same order. The used part is now 4 + 3 * 8 + 2 + 2 + 4 = 36 bytes.
  EXPECT_EQ(contents(), le16s({2, 1, 2, 2, 0, 0, 1, 2, 0, 0, 0, 4, 0, 0}) + text_bytes("1", 2) + text_bytes("0", 2) +
                            text_bytes("id", 4) + Bytes(2010 - 36, 0));
  EXPECT_FALSE(keyed(kByName, card(1, "ann", 5)));
  EXPECT_TRUE(keyed(kByAmount, card(1, "ann", 5)));
}

TEST_F(CondIndexTest, TemporaryConditionIsHeldInMemoryOnly) {
  // The flag has to be set before UPDCIDX, which then writes nothing to the data file.
  tstfnm(kByAmount)->hdr.flags |= IX_HDRF_TEMP_COND;
  ASSERT_EQ(UPDCIDX(kByAmount, "amount > 0"), 0);
  EXPECT_EQ(key_flags(kByAmount) & 0x0030, 0x0020);
  EXPECT_EQ(GETCRES(kData, 0, nullptr), 0);
  EXPECT_TRUE(keyed(kByAmount, card(1, "ann", 5)));
  EXPECT_FALSE(keyed(kByAmount, card(2, "bob", -5)));
  ASSERT_EQ(UPDCIDX(kByAmount, ""), 0);
  EXPECT_EQ(key_flags(kByAmount) & 0x0030, 0);
  EXPECT_TRUE(keyed(kByAmount, card(2, "bob", -5)));
}

TEST_F(CondIndexTest, FailedEvaluationGivesNoKeyAndError598) {
  // Amount 0 makes the division fail, which must be reported and not taken as false. Amount 5
  // gives 20 > 1 and a key, so the condition stays usable after the failure.
  ASSERT_EQ(UPDCIDX(kByAmount, "100 / amount > 1"), 0);
  const Bytes zero = card(2, "bob", 0);
  EXPECT_EQ(ixputk(kByAmount, zero.data(), 64, 0, kRecordLength), nullptr);
  EXPECT_EQ(ixWNGV->isam_err, IX_COND_EVALUATE);
  EXPECT_TRUE(keyed(kByAmount, card(1, "ann", 5)));
}

TEST_F(CondIndexTest, RefusedTextsAndCallsWriteNothing) {
  EXPECT_EQ(UPDCIDX(kByAmount, "balance > 0"), IX_COND_PARSE);
  EXPECT_EQ(UPDCIDX(kByAmount, "amount >"), IX_COND_PARSE);
  // A text space is a 16-bit number, so 70,010 characters cannot be described by a row.
  const std::string too_long = "amount > 0" + std::string(70000, ' ');
  EXPECT_EQ(UPDCIDX(kByAmount, too_long.c_str()), IX_COND_TOO_LONG);
  EXPECT_EQ(GETCRES(kData, 0, nullptr), 0);
  EXPECT_EQ(PUTCRES(kById, nullptr, 0), IX_WRONG_FILE_TYPE);
  // Rows and text spaces longer than the length given.
  const Bytes list = le16s({1, 0, 2, 11, 0, 0}) + text_bytes("amount > 0", 11);
  // The whole list takes 4 + 8 + 11 = 23 bytes; with a length of 22 the text space runs one byte
  // past the end.
  EXPECT_EQ(PUTCRES(kData, list.data(), static_cast<std::uint32_t>(list.size() - 1)), IX_COND_TOO_LONG);
  EXPECT_EQ(GETCRES(kData, 0, nullptr), 0);
  EXPECT_EQ(PUTCRES(kData, list.data(), static_cast<std::uint32_t>(list.size())), 0);
  EXPECT_EQ(condition(kByAmount), "amount > 0");
  // No row for the index in the ISAM tables.
  ixisament(kByName)->row.key_number = -1;
  EXPECT_EQ(UPDCIDX(kByName, "1"), IX_COND_NO_DATA_FILE);
  EXPECT_EQ(GETCIDX(kByName, 0, nullptr), IX_COND_NO_DATA_FILE);
  ixisament(kByName)->row.key_number = 1;
}

TEST_F(CondIndexTest, DamagedStoredListFailsTheOpenCleanly) {
  struct Case {
    const char* what;
    Bytes contents;
    int error;
  };
  const Case cases[] = {
      {"text space past the data", le16s({1, 0, 2, 200, 0, 0}) + text_bytes("1", 2), IX_COND_TOO_LONG},
      {"text without its zero byte", le16s({1, 0, 2, 2, 0, 0}) + Bytes{'1', '1'}, IX_COND_PARSE},
      {"text that does not parse", le16s({1, 0, 2, 4, 0, 0}) + text_bytes("1 +", 4), IX_COND_PARSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes resource(IX_CIDX_RES_HEAD, 0);
    ixcidxreshead(resource.data());
    resource = resource + c.contents;
    // ADDRES stores the bytes as they are, whereas PUTCRES would check the list and refuse it. The
    // resource head has to come first for the list to be recognised at the open.
    ASSERT_EQ(ADDRES(kData, resource.data(), static_cast<std::uint32_t>(resource.size())), 0);
    ASSERT_EQ(CLIFIL(&def_), 0);
    // The two opens report failure differently: OPNRFIL returns -1 and leaves the code in
    // isam_err, OPNFIL returns the code itself. After either, the file number must be free again.
    EXPECT_EQ(OPNRFIL(kData, (file_ + ".dat").c_str(), 0), -1);
    EXPECT_EQ(ixWNGV->isam_err, c.error);
    EXPECT_EQ(tstfnm(kData), nullptr);
    EXPECT_EQ(OPNFIL(kData, (file_ + ".dat").c_str(), 0), c.error);
    EXPECT_EQ(tstfnm(kData), nullptr);
    // The damaged files are removed so that the next round can create the set under the same
    // names.
    std::filesystem::remove(file_ + ".dat");
    std::filesystem::remove(file_ + ".idx");
    create();
  }
}

}  // namespace
