// Every write of an add, a rewrite and a delete fails in turn: the call
// reports the failure, and the data file and its indexes still agree (or the
// call says that an undo step failed).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/core/errors.h"
#include "isam/tests/support/record_set_fixture.h"

namespace {

using namespace isam::testing;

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
    fresh();
    const std::uint32_t before = ixWNGV->plat.io_counters[IX_IOC_WRITES];
    ASSERT_EQ(op.run(), 0) << op.name;
    const std::uint32_t writes = ixWNGV->plat.io_counters[IX_IOC_WRITES] - before;
    ASSERT_GT(writes, 2u) << op.name;
    std::set<int> results;
    for (unsigned n = 1; n <= writes + 1; ++n) {
      fresh();
      ixfault_arm(ixfault_kind::write, n, EIO);
      const int rc = op.run();
      ixfault_clear();
      results.insert(rc);
      if (rc == IX_UNDO_STEP) continue;   // the call says the files may disagree
      EXPECT_EQ(sets_disagree(d, 3), "") << op.name << ", write " << n << " failed, result " << rc;
      if (rc == 0) {
        EXPECT_TRUE(op.done()) << op.name << ", write " << n;
      } else {
        EXPECT_TRUE(op.undone()) << op.name << ", write " << n << ", result " << rc;
      }
    }
    EXPECT_GT(results.size(), 1u) << op.name << ": no write failure reached the caller";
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
