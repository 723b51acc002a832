// A process killed with SIGKILL at each telling moment of a transaction,
// and at random moments of a workload: the next process to open the
// company file finds every change or none, an idle list and sound members.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "datamanager/tests/support/account_workload.h"
#include "datamanager/tests/support/trans_fixture.h"
#include "foundation/posix_fs.h"
#include "isam/control/file_control.h"
#include "isam/control/held_writes.h"
#include "isam/control/redo_journal.h"
#include "isam/file/write_hold.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/fault_injection.h"
#include "testing/in_child.h"

namespace {

using namespace account_workload;

class TransCrashTest : public AccountWorkload<TransFixture> {
 protected:
  void SetUp() override {
    fOpenInSetUp = false;
    TransFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(openAll());
    for (std::uint32_t i = 0; i < kAccounts; ++i) ASSERT_EQ(insert(account(kFirstAccount + i, kStartAmount)), kTransOK);
    closeAll();
    IXFLUSH(IX_FLUSH_ALL);
  }

  // The transaction of the named points: a transfer between two accounts,
  // a new record and a deletion.
  bool transfer(bool commit, bool killAfterFirstWrite = false) {
    if (controller().BeginTrans().fErrorCode != 0) return false;
    if (killAfterFirstWrite) {
      // Spills come between operations: the one after the change puts it on disk.
      if (transUpdate(account(kFirstAccount, kStartAmount - 10)).fErrorCode == 0 &&
          IXHOLDBOUNDARY(state().GetIsamFileNumber()) == 0)
        raise(SIGKILL);
      return false;
    }
    return transferChanges() && controller().EndTrans(commit).fErrorCode == 0;
  }

  // The company file's path, beside which its journal lies.
  static std::string companyPath() {
    foundation::ResolvedPath resolved;
    return foundation::ResolveMacPath("Data:Books", &resolved) == kFsNoErr ? resolved.posix : std::string();
  }

  // In a new process: open, recover, and check that the list and every
  // member are sound and that the transfer happened wholly or not at all.
  bool reopenedFinds(bool changed) {
    return testing_support::in_child([&] {
      if (!openAll() || controller().RecoverCompanyFile().fErrorCode != 0) return false;
      return listIdleAndMembersSound() && (changed ? transferred() : untouched());
    }) == 0;
  }
  // Runs `work` in a child that the point kills; -1 when it was killed.
  // With `room` (bytes) the engine holds that few of a transaction's
  // writes, so that its changes spill to the disk as they are made.
  int killedAt(DMTransPoint point, int after, const std::function<bool()>& work, std::uint32_t room = 0) {
    return testing_support::in_child([&] {
      gKillAt = point;
      gKillAfter = after;
      ixholdsetcapacity(room);
      dmSetTransPointHook(&killAtPoint);
      return openAll() && work();
    });
  }
};

// Held in memory or spilled to the disk as they are made, the changes come
// back whole or not at all. An abort whose changes never left memory
// forgets them and passes no undo.
TEST_F(TransCrashTest, AKillAtEachPointLeavesEveryChangeOrNone) {
  for (const std::uint32_t room : {0u, 1u})
  for (const KillPoint& c : kKillPoints) {
    SCOPED_TRACE(testing::Message() << c.what << ", room " << room);
    const bool reached = room != 0 || c.point != DMTransPoint::kUndoneBeforeRemove;
    EXPECT_EQ(killedAt(c.point, c.after, [&] { return transfer(c.commit); }, room), reached ? -1 : 0);
    const bool changed = c.changed(room != 0);
    EXPECT_TRUE(reopenedFinds(changed));
    // Back to the start for the next case.
    ASSERT_EQ(testing_support::in_child([&] {
                return openAll() && controller().BeginTrans().fErrorCode == 0 &&
                       (!changed || transferBackChanges()) && controller().EndTrans(true).fErrorCode == 0;
              }),
              0);
    ASSERT_TRUE(reopenedFinds(false));
  }
}

TEST_F(TransCrashTest, AKillAfterAMemberWriteAndAKillInTheRecovery) {
  // The change spills to the member before the kill.
  EXPECT_EQ(testing_support::in_child([&] {
              ixholdsetcapacity(1);
              return openAll() && transfer(true, true);
            }),
            -1);
  // The recovery itself is killed between an undo and its removal, then run again.
  EXPECT_EQ(killedAt(DMTransPoint::kUndoneBeforeRemove, 1,
                     [&] { return controller().RecoverCompanyFile().fErrorCode == 0; }),
            -1);
  EXPECT_TRUE(reopenedFinds(false));
}

// A kill inside a commit's group: at the nth write in place of the
// company file (after the journal's sync), or at the write of the
// journal's entry itself, before anything of the group is in place.
struct WriteKill {
  bool atJournalEntry;
  int nth;
};
WriteKill gWriteKill;
int gSyncsSeen = 0;
int gCompanyFd = -1;

void killAtWrite(const ixtrace_io& io) {
  if (io.event == ixtrace_event::sync) {
    if (io.fd != gCompanyFd) ++gSyncsSeen;
  } else if (gWriteKill.atJournalEntry) {
    // Any write of another file longer than a bare header is the entry.
    if (io.fd != gCompanyFd && io.length > IX_JOURNAL_HEADER) raise(SIGKILL);
  } else if (io.fd == gCompanyFd && gSyncsSeen == 1 && --gWriteKill.nth == 0) {
    raise(SIGKILL);
  }
}

class TransWriteKillTest : public TransCrashTest {
 protected:
  // One change in a transaction (`change`: 'u' a rewrite of the first
  // account, 'a' the new record added, 'd' the last account deleted),
  // killed as `kill` says in the commit's group. Then a new process
  // recovers and finds the list idle and the members sound. With the
  // journal, the group lands whole: the change is made. Without it
  // (removed before the open), and only when the kill came before the
  // first write in place, nothing of the change is anywhere: the accounts
  // are as they were. Once the writes in place began the journal is
  // required: they go in file order, not in the order the list wrote its
  // status, entries and changes, so what a kill leaves of them is no state
  // the list's rules recover. Either way the first account is rewritten
  // twice, the new record added and deleted again, and the start restored
  // (a key left behind or left out by the half-done write would fail
  // these).
  // Returns: false once the commit ran through unkilled.
  bool killedInOneChangeThenRecovered(const WriteKill& kill, char change) {
    bool killed = false;
    for (const bool journal : {false, true}) {
      if (!journal && !kill.atJournalEntry) continue;
      SCOPED_TRACE(journal ? "replayed" : "without the journal");
      const int ended = testing_support::in_child([&] {
        if (!openAll()) return false;
        gWriteKill = kill;
        gSyncsSeen = 0;
        gCompanyFd = tstfnm(state().GetIsamFileNumber())->fd;
        ixtrace_set(&killAtWrite);
        if (controller().BeginTrans().fErrorCode != 0) return false;
        DMError e;
        switch (change) {
          case 'a': e = transInsert(account(kNewRecord, 0)); break;
          case 'd': e = transDelete(kFirstAccount + 4); break;
          default: e = transUpdate(account(kFirstAccount, kStartAmount - 10)); break;
        }
        // The writes wait for the commit's group.
        return e.fErrorCode == 0 && controller().EndTrans(true).fErrorCode == 0;
      });
      killed = ended == -1;
      // Run through, the commit is made as a replayed one is.
      if (!killed) {
        EXPECT_TRUE(ended == 0 && journal) << ended;
      }
      if (!journal) {
        EXPECT_TRUE(ixjournalexists(companyPath().c_str()));
        EXPECT_EQ(ixjournalremove(companyPath().c_str()), 0);
      }
      EXPECT_EQ(testing_support::in_child([&] {
                  if (!openAll()) return unsound("open", {});
                  const DMError recovered = controller().RecoverCompanyFile();
                  if (recovered.fErrorCode != 0) return unsound("recovery", recovered);
                  if (!listIdleAndMembersSound()) return false;
                  const bool made = change == 'a'   ? read(kNewRecord).has_value()
                                    : change == 'd' ? !read(kFirstAccount + 4).has_value()
                                                    : amount(kFirstAccount) == kStartAmount - 10;
                  if (made != journal) return unsound("change made", {}, made ? 1 : 0);
                  const std::uint32_t first = amount(kFirstAccount);
                  if (first != (journal && change == 'u' ? kStartAmount - 10 : kStartAmount))
                    return unsound("amount", {}, static_cast<int>(first));
                  if (!(journal && change == 'd') && amount(kFirstAccount + 4) != kStartAmount)
                    return unsound("last amount", {});
                  if (change != 'a' && read(kNewRecord).has_value()) return unsound("added record left", {});
                  if (!read(kFirstAccount + 4).has_value()) {
                    if (const DMError e = insert(account(kFirstAccount + 4, kStartAmount)); e.fErrorCode != 0)
                      return unsound("add back", e);
                  }
                  for (const std::uint32_t value : {kStartAmount + 5, kStartAmount}) {
                    const DMError rewritten = rewrite(account(kFirstAccount, value));
                    if (rewritten.fErrorCode != 0) return unsound("rewrite", rewritten);
                  }
                  if (!read(kNewRecord).has_value()) {
                    if (const DMError e = insert(account(kNewRecord, 0)); e.fErrorCode != 0) return unsound("add", e);
                  }
                  if (const DMError e = remove(kNewRecord); e.fErrorCode != 0) return unsound("delete", e);
                  return listIdleAndMembersSound();
                }),
                0);
    }
    return killed;
  }
};

// The group's writes in place are its stretches in file order: the
// company file's header, the list's status and entry, the member's index
// nodes and record, wherever each lies. Killed after each of them, the
// index may hold a key the record lacks, or the list an entry without its
// key; the replay completes them all.
TEST_F(TransWriteKillTest, AKillAtEachWriteInPlaceOfAGroupIsCompletedByTheJournal) {
  for (const char change : {'u', 'a', 'd'}) {
    int nth = 1;
    for (; !HasFailure() && nth < 50; ++nth) {
      SCOPED_TRACE(testing::Message() << change << " " << nth);
      if (!killedInOneChangeThenRecovered({false, nth}, change)) break;
    }
    EXPECT_GT(nth, 1) << change << ": no write in place to kill at";
    EXPECT_LT(nth, 50) << change;
  }
}

// The journal's entry is written, not yet synced, and nothing in place:
// replayed, the change is made; without the journal, it is nowhere.
TEST_F(TransWriteKillTest, AKillAtTheJournalsEntryLeavesTheChangeToTheJournal) {
  for (const char change : {'u', 'a', 'd'}) {
    SCOPED_TRACE(change);
    EXPECT_TRUE(killedInOneChangeThenRecovered({true, 0}, change));
  }
}

// A kill at every write of one transaction: a change ('u' a rewrite of the
// first account, 'a' the new record added, 'd' the last account deleted)
// and its commit, from the begin on, or its abort, from the end on. Each
// write is the nth of one round; the rounds stop when the transaction runs
// through.
struct EveryWriteKill {
  int nth;
  // Set in the child once the commit's status 2 was written before the
  // kill: the next open must then find the change made.
  bool committed;
};
EveryWriteKill* gEveryWrite = nullptr;

// The info record with status 2 as the engine writes it (little-endian numbers).
constexpr std::uint8_t kStatusCommitOnDisk[] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 2, 0};

// Sees each write after it reached the file. A journal entry (any write
// of another file than the company file longer than a bare header) holds
// a commit's whole group: once written, the next open replays it.
void killAtNthWrite(const ixtrace_io& io) {
  if (io.event != ixtrace_event::write) return;
  if (io.fd != gCompanyFd && io.length > IX_JOURNAL_HEADER) gEveryWrite->committed = true;
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  if (std::search(p, p + io.length, std::begin(kStatusCommitOnDisk), std::end(kStatusCommitOnDisk)) != p + io.length) {
    gEveryWrite->committed = true;
  }
  if (--gEveryWrite->nth == 0) raise(SIGKILL);
}

class TransEveryWriteKillTest : public TransCrashTest,
                                public testing::WithParamInterface<std::tuple<char, bool>> {
 protected:
  void SetUp() override {
    TransCrashTest::SetUp();
    void* shared = mmap(nullptr, sizeof(EveryWriteKill), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    gEveryWrite = static_cast<EveryWriteKill*>(shared);
  }
  void TearDown() override {
    if (gEveryWrite != nullptr) munmap(gEveryWrite, sizeof(EveryWriteKill));
    gEveryWrite = nullptr;
    TransCrashTest::TearDown();
  }

  bool change(char which) {
    switch (which) {
      case 'a': return transInsert(account(kNewRecord, 0)).fErrorCode == 0;
      case 'd': return transDelete(kFirstAccount + 4).fErrorCode == 0;
      default: return transUpdate(account(kFirstAccount, kStartAmount - 10)).fErrorCode == 0;
    }
  }
  bool changeMade(char which) {
    switch (which) {
      case 'a': return read(kNewRecord).has_value();
      case 'd': return !read(kFirstAccount + 4).has_value();
      default: return amount(kFirstAccount) == kStartAmount - 10;
    }
  }
  // The accounts as they were before the change, or after it when
  // `changed`; anything else is unsound.
  bool accountsAre(char which, bool changed) {
    if (changeMade(which) != changed) return unsound("change made", {}, changed ? 0 : 1);
    const std::uint32_t first = amount(kFirstAccount);
    if (which != 'u' && first != kStartAmount) return unsound("first account", {}, static_cast<int>(first));
    if (which != 'd' && amount(kFirstAccount + 4) != kStartAmount) return unsound("last account", {});
    if (which != 'a' && read(kNewRecord).has_value()) return unsound("added record left", {});
    return true;
  }
  // Back to the start with plain writes, through every key of the records
  // the change touched (a key left behind or left out fails these).
  bool backToStart() {
    for (const std::uint32_t value : {kStartAmount + 5, kStartAmount}) {
      if (const DMError e = rewrite(account(kFirstAccount, value)); e.fErrorCode != 0) return unsound("rewrite", e);
    }
    if (!read(kNewRecord).has_value()) {
      if (const DMError e = insert(account(kNewRecord, 0)); e.fErrorCode != 0) return unsound("add", e);
    }
    if (const DMError e = remove(kNewRecord); e.fErrorCode != 0) return unsound("delete", e);
    if (!read(kFirstAccount + 4).has_value()) {
      if (const DMError e = insert(account(kFirstAccount + 4, kStartAmount)); e.fErrorCode != 0) {
        return unsound("add back", e);
      }
    }
    return listIdleAndMembersSound();
  }

  // Kills the transaction at its nth write; then a new process recovers
  // and checks. False once the transaction ran through unkilled.
  bool killedAtNthWriteThenRecovered(char which, bool commit, int nth) {
    *gEveryWrite = {nth, false};
    const int killed = testing_support::in_child([&] {
      if (!openAll()) return false;
      gCompanyFd = tstfnm(state().GetIsamFileNumber())->fd;
      // An abort begins as a commit does: only its end is new.
      if (commit) ixtrace_set(&killAtNthWrite);
      if (controller().BeginTrans().fErrorCode != 0 || !change(which)) return false;
      ixtrace_set(&killAtNthWrite);
      return controller().EndTrans(commit).fErrorCode == 0;
    });
    const bool changed = killed == -1 ? gEveryWrite->committed : commit;
    EXPECT_EQ(testing_support::in_child([&] {
                if (!openAll()) return unsound("open", {});
                const DMError recovered = controller().RecoverCompanyFile();
                if (recovered.fErrorCode != 0) return unsound("recovery", recovered);
                return listIdleAndMembersSound() && accountsAre(which, changed) && backToStart();
              }),
              0);
    if (killed != -1) {
      EXPECT_EQ(killed, 0);
    }
    return killed == -1;
  }
};

TEST_P(TransEveryWriteKillTest, AKillAtAnyWriteLeavesTheChangeOrNone) {
  const auto [which, commit] = GetParam();
  int nth = 1;
  for (; !HasFailure() && nth < 200; ++nth) {
    SCOPED_TRACE(nth);
    if (!killedAtNthWriteThenRecovered(which, commit, nth)) break;
  }
  EXPECT_LT(nth, 200);
}

INSTANTIATE_TEST_SUITE_P(ChangesAndEnds, TransEveryWriteKillTest,
                         testing::Combine(testing::Values('u', 'a', 'd'), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<char, bool>>& info) {
                           const char* change = std::get<0>(info.param) == 'u'   ? "Rewrite"
                                                : std::get<0>(info.param) == 'a' ? "Add"
                                                                                 : "Delete";
                           return std::string(change) + (std::get<1>(info.param) ? "Committed" : "Aborted");
                         });

// A kill between a growth's first write past the logical end (the
// free-space header that pads a node to its place) and the header write
// that moves the end over it.
const wfils* gGrowing = nullptr;

void killPastTheEnd(const ixtrace_io& io) {
  if (io.event != ixtrace_event::write || io.position <= gGrowing->hdr.logical_end) return;
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  if (std::any_of(p, p + io.length, [](std::uint8_t b) { return b != 0xFF; })) raise(SIGKILL);
}

TEST_F(TransCrashTest, BytesAGrowthLeftPastTheLogicalEndAreTheFillByteAgainAfterTheNextOpen) {
  EXPECT_EQ(testing_support::in_child([&] {
              if (!openAll()) return false;
              gGrowing = tstfnm(state().GetIsamFileNumber());
              ixtrace_set(&killPastTheEnd);
              for (std::uint32_t id = 1000; id < 6000; ++id) {
                if (insert(account(id, 1)).fErrorCode != 0) return false;
              }
              return true;
            }),
            -1);
  ASSERT_TRUE(openAll());
  const wfils* host = tstfnm(state().GetIsamFileNumber());
  ASSERT_NE(host, nullptr);
  const std::uint32_t from = host->hdr.logical_end + 1;
  ASSERT_GT(host->hdr.physical_end, host->hdr.logical_end);
  std::vector<std::uint8_t> past(host->hdr.physical_end - host->hdr.logical_end);
  const ssize_t got = ::pread(host->fd, past.data(), past.size(), from);
  ASSERT_GT(got, 0);
  past.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(std::count(past.begin(), past.end(), 0xFF), got) << "from " << from;
  // The insert cut off ran outside a transaction: only what came before it
  // is vouched for.
  for (std::uint32_t i = 0; i < kAccounts; ++i) EXPECT_EQ(amount(kFirstAccount + i), kStartAmount);
}

// The same inside a transaction: its growth is written in place in the
// commit's group, and the kill comes at the group's first write past the
// logical end the transaction began with. Replayed, the group lands whole
// (the end moved over what was written). The journal is required: the
// group's writes go in file order, the header that moves the end first, so
// without the journal nothing would undo a kill among them.
std::uint32_t gOldEnd = 0;
int* gKilledIn = nullptr;   // shared with the parent: the first id of the transaction killed

void killGroupPastTheEnd(const ixtrace_io& io) {
  if (io.event == ixtrace_event::sync) {
    if (io.fd != gCompanyFd) ++gSyncsSeen;
    return;
  }
  if (io.fd != gCompanyFd || gSyncsSeen == 0 || std::uint64_t{io.position} + io.length <= gOldEnd + 1ull) return;
  // A stretch may begin before the end and go on past it.
  const std::uint32_t skip = io.position > gOldEnd ? 0 : gOldEnd + 1 - io.position;
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  if (std::any_of(p + skip, p + io.length, [](std::uint8_t b) { return b != 0xFF; })) raise(SIGKILL);
}

TEST_F(TransCrashTest, AGrowthInACommitsGroupLeavesTheFillBytePastTheLogicalEnd) {
  void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  gKilledIn = static_cast<int*>(shared);
  constexpr std::uint32_t kPerTransaction = 300;
  constexpr std::uint32_t kFirst = 20000;
  *gKilledIn = 0;
  EXPECT_EQ(testing_support::in_child([&] {
              if (!openAll()) return false;
              gCompanyFd = tstfnm(state().GetIsamFileNumber())->fd;
              ixtrace_set(&killGroupPastTheEnd);
              for (std::uint32_t id = kFirst; id < kFirst + 20 * kPerTransaction; id += kPerTransaction) {
                gOldEnd = tstfnm(state().GetIsamFileNumber())->hdr.logical_end;
                gSyncsSeen = 0;
                *gKilledIn = static_cast<int>(id);
                if (controller().BeginTrans().fErrorCode != 0) return false;
                for (std::uint32_t k = 0; k < kPerTransaction; ++k)
                  if (transInsert(account(id + k, 1)).fErrorCode != 0) return false;
                if (controller().EndTrans(true).fErrorCode != 0) return false;
              }
              return true;
            }),
            -1);
  const auto killed = static_cast<std::uint32_t>(*gKilledIn);
  munmap(shared, sizeof(int));
  gKilledIn = nullptr;
  ASSERT_NE(killed, 0u);
  ASSERT_TRUE(openAll());
  ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
  EXPECT_TRUE(listIdleAndMembersSound());
  EXPECT_TRUE(read(killed).has_value());
  EXPECT_TRUE(read(killed + kPerTransaction - 1).has_value());
  if (killed > kFirst) {
    EXPECT_TRUE(read(killed - 1).has_value()) << "the commit before it";
  }
  const wfils* host = tstfnm(state().GetIsamFileNumber());
  ASSERT_NE(host, nullptr);
  if (host->hdr.physical_end > host->hdr.logical_end) {
    std::vector<std::uint8_t> past(host->hdr.physical_end - host->hdr.logical_end);
    const ssize_t got = ::pread(host->fd, past.data(), past.size(), host->hdr.logical_end + 1);
    ASSERT_GE(got, 0);
    past.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(std::count(past.begin(), past.end(), 0xFF), got) << "from " << host->hdr.logical_end + 1;
  }
  closeAll();
}

// A commit's journal entry stays valid after its group; writes outside a
// transaction that follow it and are synced must never be undone by
// replaying it at the next open.
TEST_F(TransCrashTest, AStaleJournalIsNeverReplayedOverLaterSyncedWrites) {
  EXPECT_EQ(testing_support::in_child([&] {
              if (!openAll() || controller().BeginTrans().fErrorCode != 0) return false;
              if (transUpdate(account(kFirstAccount, kStartAmount - 10)).fErrorCode != 0) return false;
              if (controller().EndTrans(true).fErrorCode != 0) return false;
              if (rewrite(account(kFirstAccount, kStartAmount + 7)).fErrorCode != 0) return false;
              if (insert(account(kNewRecord, 3)).fErrorCode != 0) return false;
              if (state().FlushDataFileToDisk().fErrorCode != 0) return false;
              raise(SIGKILL);
              return false;
            }),
            -1);
  ASSERT_TRUE(openAll());
  ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
  EXPECT_TRUE(listIdleAndMembersSound());
  EXPECT_EQ(amount(kFirstAccount), kStartAmount + 7);
  EXPECT_EQ(amount(kNewRecord), 3u);
  EXPECT_FALSE(ixjournalexists(companyPath().c_str())) << "replayed or not, an open that may write removes it";
}

// Exit codes of a round's child that did not run until killed.
enum RoundFailure : int {
  kWorkloadFailed = 2,
  kOpenFailed,
  kRecoveryFailed,
  kListOrMembersUnsound,
  kSumChanged,
  kReadyLost
};

// ZV_TRANS_KILL_ROUNDS sets the number of rounds: 30 keep a run short, 200
// is the full workout.
TEST_F(TransCrashTest, RandomKillsKeepTheSumOfTheAccounts) {
  const char* env_rounds = std::getenv("ZV_TRANS_KILL_ROUNDS");
  const int rounds = env_rounds != nullptr ? std::atoi(env_rounds) : 30;
  std::mt19937 random(27);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      std::uint32_t sum = 0;
      if (!openAll()) _exit(kOpenFailed);
      const DMError recovered = controller().RecoverCompanyFile();
      if (recovered.fErrorCode != 0 && !unsound("recovery", recovered)) _exit(kRecoveryFailed);
      if (!listIdleAndMembersSound()) _exit(kListOrMembersUnsound);
      for (std::uint32_t i = 0; i < kAccounts; ++i) sum += amount(kFirstAccount + i);
      if (sum != kAccounts * kStartAmount) _exit(kSumChanged);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) _exit(kReadyLost);
      // Every other round, a bound small enough that kills fall in and
      // around checkpoints too, not only between the groups after one.
      if (round % 2 == 0) ixjournalsetbound(32 << 10);
      std::mt19937 moves(static_cast<unsigned>(round));
      for (;;) {
        const std::uint32_t from = kFirstAccount + moves() % kAccounts;
        const std::uint32_t to = kFirstAccount + moves() % kAccounts;
        const std::uint32_t value = moves() % 50;
        const bool commit = moves() % 4 != 0;
        DMError e = controller().BeginTrans();
        const std::uint32_t a = amount(from);
        if (e.fErrorCode == 0) e = transUpdate(account(from, a - value));
        const std::uint32_t b = amount(to);
        if (e.fErrorCode == 0) e = transUpdate(account(to, b + value));
        if (e.fErrorCode == 0) e = controller().EndTrans(commit);
        if (e.fErrorCode != 0 && !unsound("workload", e)) _exit(kWorkloadFailed);
      }
    }
    close(ready[1]);
    char byte = 0;
    const bool verified = ::read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (verified) usleep(static_cast<useconds_t>(random() % 40000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(verified) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_TRUE(WIFSIGNALED(status)) << "workload exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}

}  // namespace
