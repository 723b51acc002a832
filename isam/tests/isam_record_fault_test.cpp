// Every write of an add, a rewrite and a delete fails in turn: the call
// reports the failure, and the data file and its indexes still agree (or the
// call says that an undo step failed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/isam_var_record.h"
#include "isam/core/errors.h"
#include "isam/record/record_io.h"
#include "isam/record/var_record.h"
#include "isam/tests/support/coded_set_fixture.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tree/key_search.h"

namespace {

using namespace isam::testing;

// Runs `run` once on a `fresh()` state to count its writes, then again on a
// fresh state for each n up to one past them with the n-th write failing,
// and hands each result to `check`, unless it is IX_UNDO_STEP: then the call
// says that the files may disagree. At least one failure must reach the
// caller.
void fail_each_write(const std::function<void()>& fresh, const std::function<int()>& run,
                     const std::function<void(int)>& check) {
  fresh();
  const std::uint32_t before = ixWNGV->plat.io_counters[IX_IOC_WRITES];
  ASSERT_EQ(run(), 0);
  const std::uint32_t writes = ixWNGV->plat.io_counters[IX_IOC_WRITES] - before;
  ASSERT_GT(writes, 2u);
  std::set<int> results;
  for (unsigned n = 1; n <= writes + 1; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " failed");
    fresh();
    ixfault_arm(ixfault_kind::write, n, EIO);
    const int rc = run();
    ixfault_clear();
    results.insert(rc);
    if (rc != IX_UNDO_STEP) check(rc);
  }
  EXPECT_GT(results.size(), 1u) << "no write failure reached the caller";
}

class IsamRecordFaultTest : public RecordSetTest {
 protected:
  // A new set holding ids 1 to 3, 2 current.
  void fresh() {
    ASSERT_EQ(CLISAM(), 0);
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != IX_STATUS_LOG_NAME) std::filesystem::remove(e.path());
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(CREIFIL(&set_->def), 0);
    ASSERT_EQ(set_->def.result_filno, d);
    const char* codes[] = {"ONE", "TWO", "THREE"};
    for (std::uint32_t id = 1; id <= 3; ++id) {
      Bytes r = stock(id, codes[id - 1], 5);
      ASSERT_EQ(ADDREC(d, r.data()), 0);
    }
    Bytes key = id_key(2), out(kStockLength);
    ASSERT_EQ(EQLREC(by_id, key.data(), out.data()), 0);
  }

  bool has_id(std::uint32_t id) {
    Bytes key = id_key(id), out(kStockLength);
    return EQLREC(by_id, key.data(), out.data()) == 0;
  }

  struct operation {
    const char* name;
    std::function<int()> run;
    std::function<bool()> done;   // the operation's effect is there
    std::function<bool()> undone; // the state before it is there
  };

  // Fails the n-th write of `op` for every n up to one past its writes.
  void fail_each_write(const operation& op) {
    SCOPED_TRACE(op.name);
    ::fail_each_write([&] { fresh(); }, op.run, [&](int rc) {
      EXPECT_EQ(sets_disagree(d, 3), "") << "result " << rc;
      if (rc == 0) {
        EXPECT_TRUE(op.done());
      } else {
        EXPECT_TRUE(op.undone()) << "result " << rc;
      }
    });
  }
};

TEST_F(IsamRecordFaultTest, AddRewriteAndDeleteUndoAFailedWrite) {
  const operation ops[] = {
      {"add",
       [&] {
         Bytes r = stock(4, "FOUR", 5);
         return ADDREC(d, r.data());
       },
       [&] { return has_id(4); }, [&] { return !has_id(4) && DATENT(d) == 3; }},
      {"rewrite",
       [&] {
         Bytes r = stock(7, "SEVEN", 9);
         return RWTREC(d, r.data());
       },
       [&] { return has_id(7) && !has_id(2); }, [&] { return has_id(2) && !has_id(7); }},
      {"delete", [&] { return DELREC(d); }, [&] { return !has_id(2) && DATENT(d) == 2; },
       [&] { return has_id(2) && DATENT(d) == 3; }},
  };
  for (const operation& op : ops) fail_each_write(op);
}

}  // namespace

namespace {

// An add refused by a unique index is undone; a write failing inside that
// undo is reported as 105 rather than as the refusal.
TEST_F(IsamRecordFaultTest, FailedUndoStepIsReportedAs105) {
  auto clash = [&] {
    Bytes r = isam::testing::stock(4, "TWO", 5);   // code "TWO" is taken
    return ADDREC(d, r.data());
  };
  fresh();
  const std::uint32_t before = ixWNGV->plat.io_counters[IX_IOC_WRITES];
  ASSERT_EQ(clash(), IX_KEY_EXISTS);
  const std::uint32_t writes = ixWNGV->plat.io_counters[IX_IOC_WRITES] - before;
  bool undo_failed = false;
  for (unsigned n = 1; n <= writes; ++n) {
    fresh();
    ixfault_arm(ixfault_kind::write, n, EIO);
    const int rc = clash();
    ixfault_clear();
    if (rc == IX_UNDO_STEP) {
      undo_failed = true;
      continue;
    }
    // A write of the add itself failed first: a plain failure, fully undone.
    EXPECT_NE(rc, 0) << "write " << n;
    EXPECT_EQ(isam::testing::sets_disagree(d, 3), "") << "write " << n << ", result " << rc;
  }
  EXPECT_TRUE(undo_failed);
}

}  // namespace

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed- and a variable-length set run the one add, rewrite and delete
// sequence: each write of an operation fails in turn, and the indexes still
// point at exactly the records that carry their keys, the change made wholly
// or not at all. The variable-length rewrite grows out of its space, so that
// the record moves: when its old space cannot be freed, the record stays
// rewritten at its new place and the call reports the failure.
class RecordKindFaultTest : public CodedSetTest, public testing::WithParamInterface<bool> {
 protected:
  RecordKindFaultTest() : CodedSetTest(GetParam()) {}

  // Codes AAA, BBB and CCC, groups a, b and c; BBB current.
  void fresh() {
    ASSERT_EQ(CLISAM(), 0);
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != IX_STATUS_LOG_NAME) std::filesystem::remove(e.path());
    ASSERT_EQ(INTISAMX(6, 64, 16, 6, 0), 0);
    ASSERT_EQ(CREIFIL(&def_), 0);
    for (const char* code : {"AAA", "BBB", "CCC"}) ASSERT_EQ(add(record(code, 2)), 0);
    char key[] = "BBB";
    Bytes out(kLongest);
    std::int32_t length = kLongest;
    ASSERT_EQ(variable_ ? EQLVREC(code_, key, out.data(), &length) : EQLREC(code_, key, out.data()), 0);
  }

  // A record of `code` in group code[0] + 32, with a tail of `tail` bytes
  // in a variable-length set.
  Bytes record(const char* code, std::size_t tail) const {
    Bytes r(kFixedPart + (variable_ ? tail : 0), '-');
    std::memcpy(r.data(), code, 3);
    r[3] = static_cast<std::uint8_t>(code[0] + 32);
    return r;
  }
  int add(Bytes r) {
    return variable_ ? ADDVREC(d_, r.data(), static_cast<std::uint32_t>(r.size())) : ADDREC(d_, r.data());
  }
  int rewrite(Bytes r) {
    return variable_ ? RWTVREC(d_, r.data(), static_cast<std::uint32_t>(r.size())) : RWTREC(d_, r.data());
  }
  int remove() { return variable_ ? DELVREC(d_) : DELREC(d_); }
  bool has(const char* code) { return EQLKEY(code_, code) != 0; }

  // Empty when every index entry points at a readable record that carries
  // its key and both indexes hold the same records; else the first fault.
  std::string disagreement() {
    std::map<std::uint32_t, Bytes> records;
    std::uint8_t key[5];
    for (std::uint32_t pos = FRSKEY(code_, key); pos != 0; pos = NXTKEY(code_, key)) {
      Bytes r(kLongest);
      const int rc = variable_ ? RDVREC(d_, pos, r.data(), kLongest) : REDREC(d_, pos, r.data());
      if (rc != 0) return "record at " + std::to_string(pos) + " unreadable: " + std::to_string(rc);
      if (std::memcmp(r.data(), key, 3) != 0) return "code key of another record at " + std::to_string(pos);
      records[pos] = r;
    }
    std::size_t grouped = 0;
    for (std::uint32_t pos = FRSKEY(group_, key); pos != 0; pos = NXTKEY(group_, key), ++grouped) {
      const auto r = records.find(pos);
      if (r == records.end()) return "group key without a code key at " + std::to_string(pos);
      if (r->second[3] != key[0]) return "group key of another record at " + std::to_string(pos);
    }
    if (grouped != records.size()) return "a record without its group key";
    if (!variable_ && DATENT(d_) != records.size()) return "active count " + std::to_string(DATENT(d_));
    return {};
  }

  static constexpr std::int32_t kLongest = 64;
};

TEST_P(RecordKindFaultTest, EachFailedWriteOfAnAddRewriteOrDeleteIsUndone) {
  const struct {
    const char* name;
    std::function<int()> run;
    std::vector<const char*> present;   // codes found after the operation
    std::vector<const char*> absent;
    bool moves;                         // a variable-length record moves
  } ops[] = {
      {"add", [&] { return add(record("DDD", 2)); }, {"AAA", "BBB", "CCC", "DDD"}, {}, false},
      {"rewrite", [&] { return rewrite(record("EEE", 40)); }, {"AAA", "CCC", "EEE"}, {"BBB"}, true},
      {"delete", [&] { return remove(); }, {"AAA", "CCC"}, {"BBB"}, false},
  };
  auto holds = [&](const std::vector<const char*>& present, const std::vector<const char*>& absent) {
    return std::all_of(present.begin(), present.end(), [&](const char* c) { return has(c); }) &&
           std::none_of(absent.begin(), absent.end(), [&](const char* c) { return has(c); });
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    fail_each_write([&] { fresh(); }, op.run, [&](int rc) {
      EXPECT_EQ(disagreement(), "") << "result " << rc;
      const bool done = holds(op.present, op.absent);
      const bool untouched = holds({"AAA", "BBB", "CCC"}, {"DDD", "EEE"});
      if (rc == 0) {
        EXPECT_TRUE(done);
      } else {
        EXPECT_TRUE(untouched || (variable_ && op.moves && done)) << "result " << rc;
      }
    });
  }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, RecordKindFaultTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Variable" : "Fixed");
                         });

}  // namespace
