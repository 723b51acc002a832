// The company file as a connection opens it: a process killed at each
// telling moment of a transaction leaves every change or none to the next
// open, which finishes the list itself; and a forced close in the middle of
// a transaction leaves no change.
#include <gtest/gtest.h>

#include <functional>

#include "datamanager/tests/support/account_workload.h"
#include "datamanager/tests/support/connection_fixture.h"
#include "isam/control/held_writes.h"
#include "testing/in_child.h"

namespace {

using namespace account_workload;

class CompanyFileCrash : public AccountWorkload<ConnectionFixture> {
 protected:
  void SetUp() override {
    ConnectionFixture::SetUp();
    if (HasFatalFailure()) return;
    const int s = connect();
    ASSERT_TRUE(openAs(s)) << error(s);
    for (std::uint32_t i = 0; i < kAccounts; ++i) ASSERT_EQ(insert(account(kFirstAccount + i, kStartAmount)), kTransOK);
    disconnect(s);
    asFirstState();
  }

  // Opens the company file on a new connection, whose state the record
  // helpers then work on.
  bool openAs(int socket) {
    if (!open(socket, true)) return false;
    fHandle = handle(socket);
    return true;
  }
  void asFirstState() { fHandle = firstDMGVar->GetHandle(); }

  // A transfer between two accounts, a new record and a deletion, left open.
  bool transferOpen() { return DMBeginTransaction(fHandle) && transferChanges(); }
  bool transfer(bool commit) {
    return transferOpen() && (commit ? DMCommitTransaction(fHandle) : DMAbortTransaction(fHandle));
  }

  // On a new connection: the open finishes the list; every member is sound
  // and the transfer happened wholly or not at all.
  bool reopenedFinds(bool changed) {
    const int s = connect();
    const bool found = openAs(s) && listIdleAndMembersSound() && transferred() == changed && untouched() == !changed;
    disconnect(s);
    asFirstState();
    return found;
  }
  // In a child, on a connection of its own: opens, runs `work`, which the
  // point kills; -1 when it was killed.
  // The engine holds next to nothing of the child's transaction, so that its
  // changes spill to the disk as they are made and the open after the kill
  // has them to undo.
  int killedAt(DMTransPoint point, int after, const std::function<bool()>& work) {
    return testing_support::in_child([&] {
      gKillAt = point;
      gKillAfter = after;
      ixholdsetcapacity(1);
      dmSetTransPointHook(&killAtPoint);
      return openAs(connect()) && work();
    });
  }
  // Undoes a transfer that took place, through a transaction of its own.
  bool transferBack() {
    const int s = connect();
    const bool back = openAs(s) && DMBeginTransaction(fHandle) && transferBackChanges() && DMCommitTransaction(fHandle);
    disconnect(s);
    asFirstState();
    return back;
  }
};

TEST_F(CompanyFileCrash, AKillAtEachPointLeavesEveryChangeOrNoneToTheNextOpen) {
  for (const KillPoint& c : kKillPoints) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(killedAt(c.point, c.after, [&] { return transfer(c.commit); }), -1);
    EXPECT_TRUE(reopenedFinds(c.changed(true)));
    if (c.changed(true)) {
      ASSERT_TRUE(transferBack());
    }
    ASSERT_TRUE(reopenedFinds(false));
  }
}

TEST_F(CompanyFileCrash, AKillMidTransactionAndAKillInTheOpensRecovery) {
  EXPECT_EQ(killedAt(DMTransPoint::kEntryStored, 4, [&] { return transferOpen(); }), -1);
  // The next open's own recovery is killed between an undo and its removal.
  EXPECT_EQ(killedAt(DMTransPoint::kUndoneBeforeRemove, 1, [] { return true; }), -1);
  EXPECT_TRUE(reopenedFinds(false));
}

TEST_F(CompanyFileCrash, AForcedCloseMidTransactionLeavesNoChange) {
  const int s = connect();
  ASSERT_TRUE(openAs(s));
  ASSERT_TRUE(transferOpen());
  ASSERT_TRUE(transferred());
  EXPECT_FALSE(DMCloseDataFile(fHandle, false));
  EXPECT_EQ(error(s), kDMInTransaction);
  ASSERT_TRUE(DMCloseDataFile(fHandle, true)) << error(s);
  EXPECT_FALSE(DMIsInTransaction(fHandle));
  disconnect(s);
  asFirstState();
  EXPECT_TRUE(reopenedFinds(false));

  // The connection's end closes forced as well.
  const int t = connect();
  ASSERT_TRUE(openAs(t));
  ASSERT_TRUE(transferOpen());
  disconnect(t);
  asFirstState();
  EXPECT_TRUE(reopenedFinds(false));
}

}  // namespace
