// After every kind of record call the current record is the one the call
// found or changed, and each index's current key image is that record's key
// as frmkey forms it, so that a walk through any index goes on from it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "isam/access/current_position.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/core/errors.h"
#include "isam/tests/support/record_set_fixture.h"

namespace isam::testing {
namespace {

class CurrentImage : public RecordSetTest {
 protected:
  // Ids 10..50 in groups id % 3, codes "K<id>".
  void five() {
    for (std::uint32_t id = 10; id <= 50; id += 10) {
      Bytes r = record(id);
      ASSERT_EQ(ADDREC(d, r.data()), 0) << id;
      position_[id] = GETCURP(d);
    }
  }
  static Bytes record(std::uint32_t id) { return stock(id, ("K" + std::to_string(id)).c_str(), id % 3); }

  // Empty when the current record is `id` and every image is its key.
  std::string current_is(std::uint32_t id) {
    const std::uint32_t at = GETCURP(d);
    Bytes r(kStockLength);
    if (at == 0 || REDREC(d, at, r.data()) != 0) return "no current record";
    if (stock_id(r) != id) return "current record " + std::to_string(stock_id(r));
    for (int i = 1; i <= 3; ++i) {
      const auto k = static_cast<std::int16_t>(d + i);
      std::uint8_t expected[IX_FOUND_KEY_SIZE];
      const int n = frmkey(k, r.data(), expected, at, kStockLength);
      std::int16_t length = 0;
      const std::uint8_t* image = GETCURK(k, nullptr, &length);
      if (n == 0 || image == nullptr || length != n || std::memcmp(image, expected, n) != 0)
        return "image of index " + std::to_string(i);
    }
    return {};
  }

  std::uint32_t walk(int (*op)(std::int16_t, void*), std::int16_t filno) {
    Bytes out(kStockLength);
    return op(filno, out.data()) == 0 ? stock_id(out) : 0;
  }
  std::uint32_t find(int (*op)(std::int16_t, void*, void*), std::int16_t keyno, Bytes key) {
    Bytes out(kStockLength);
    return op(keyno, key.data(), out.data()) == 0 ? stock_id(out) : 0;
  }

  std::map<std::uint32_t, std::uint32_t> position_;
};

TEST_F(CurrentImage, EveryKindOfCallLeavesTheRecordAndItsKeysCurrent) {
  five();
  struct step {
    const char* what;
    std::function<std::uint32_t()> call;   // the id the call reports, 0 none
    std::uint32_t current;                 // the current record afterwards
  };
  const step steps[] = {
      {"added", [&] { Bytes r = record(60); return ADDREC(d, r.data()) == 0 ? 60u : 0u; }, 60},
      {"equal", [&] { return find(EQLREC, by_id, id_key(20)); }, 20},
      {"next by id", [&] { return walk(NXTREC, by_id); }, 30},
      {"next by group", [&] { return walk(NXTREC, by_group); }, 60},   // group 0: 30, 60
      {"previous by code", [&] { return walk(PRVREC, by_code); }, 50},  // K50 < K60
      {"at least by group", [&] { return find(GTEREC, by_group, group_key(2)); }, 20},
      {"greater by id", [&] { return find(GTREC, by_id, id_key(40)); }, 50},
      {"first by code", [&] { return walk(FRSREC, by_code); }, 10},
      {"last by id", [&] { return walk(LSTREC, by_id); }, 60},
      {"at a position", [&] {
         Bytes out(kStockLength);
         return REDIREC(d, position_[40], out.data()) == 0 ? stock_id(out) : 0u;
       }, 40},
      {"read again", [&] { return walk(RRDREC, d); }, 40},
      {"next in file order", [&] { return walk(NXTREC, d); }, 50},
      {"id rewritten", [&] {
         Bytes r = record(35);
         return RWTREC(d, r.data()) == 0 ? 35u : 0u;
       }, 35},
      {"next by id after the rewrite", [&] { return walk(NXTREC, by_id); }, 40},
      {"previous by id twice", [&] { return walk(PRVREC, by_id) == 35 ? walk(PRVREC, by_id) : 0u; }, 30},
      {"no record past the end", [&] {
         Bytes out(kStockLength);
         return walk(LSTREC, by_id) == 60 && NXTREC(by_id, out.data()) == IX_NO_MORE ? 60u : 0u;
       }, 60},
  };
  for (const step& s : steps) {
    EXPECT_EQ(s.call(), s.current) << s.what;
    EXPECT_EQ(current_is(s.current), "") << s.what;
  }
}

// A step from a record whose key was rewritten, or that was deleted, goes
// on from where its key is (was) in that index.
TEST_F(CurrentImage, AWalkGoesOnFromARewrittenOrDeletedRecordsKey) {
  five();
  struct row {
    const char* what;
    std::uint32_t from;    // found by id first
    std::uint32_t new_id;  // 0: deleted instead
    int (*step)(std::int16_t, void*);
    std::uint32_t expected;
  };
  const row rows[] = {
      {"forward over the next key", 20, 45, NXTREC, 50},
      {"backward from a moved key", 10, 55, PRVREC, 50},
      {"forward from a deleted record", 30, 0, NXTREC, 40},
      {"backward from a deleted record", 50, 0, PRVREC, 45},
  };
  for (const row& r : rows) {
    ASSERT_EQ(find(EQLREC, by_id, id_key(r.from)), r.from) << r.what;
    if (r.new_id != 0) {
      Bytes changed = record(r.new_id);
      ASSERT_EQ(RWTREC(d, changed.data()), 0) << r.what;
    } else {
      ASSERT_EQ(DELREC(d), 0) << r.what;
    }
    EXPECT_EQ(walk(r.step, by_id), r.expected) << r.what;
    EXPECT_EQ(current_is(r.expected), "") << r.what;
  }
  EXPECT_EQ(sets_disagree(d, 3), "");
}

}  // namespace
}  // namespace isam::testing
