// The crash tests' workload over member 1 of "Data:Books": five accounts
// whose amounts a transfer moves, a new record and a deletion; a hook that
// kills the process at a transaction point; and the checks a reopening
// makes. `Base` is a TransFixture (or derives from one): the helpers work
// on its current state.
#pragma once

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "datamanager/tests/support/trans_fixture.h"

namespace account_workload {

// Each account's amount, a 4-byte field of member 1.
inline constexpr std::size_t kAmountOffset = 16;
inline constexpr std::uint32_t kAccounts = 5;
inline constexpr std::uint32_t kFirstAccount = 100;
inline constexpr std::uint32_t kStartAmount = 1000;
inline constexpr std::uint32_t kNewRecord = 300;

// The point, and how many times it is reached, at which killAtPoint kills.
inline DMTransPoint gKillAt;
inline int gKillAfter = 0;

inline void killAtPoint(DMTransPoint point) {
  if (point == gKillAt && --gKillAfter <= 0) raise(SIGKILL);
}

// The telling moments of a transfer: where a kill stops it (the point's
// `after`-th pass), whether the transfer commits, and whether the next
// open must find it done: with the transaction's writes held until its end
// (one group), and with them spilling at every write (each spill a group).
struct KillPoint {
  const char* what;
  DMTransPoint point;
  int after;
  bool commit;
  bool changedHeld;
  bool changedSpilled;
  bool changed(bool spilling) const { return spilling ? changedSpilled : changedHeld; }
};
inline constexpr KillPoint kKillPoints[] = {
    {"after status 1", DMTransPoint::kStatusOpenStored, 1, true, false, false},
    {"after an entry, before its member write", DMTransPoint::kEntryStored, 3, true, false, false},
    {"after status 2", DMTransPoint::kStatusCommitStored, 1, true, false, false},
    {"in the purge", DMTransPoint::kPurging, 2, true, false, true},
    {"in a rollback between an undo and its removal", DMTransPoint::kUndoneBeforeRemove, 2, false, false, false},
    {"before slot 62's release", DMTransPoint::kBeforeSlotRelease, 1, true, true, true},
};

}  // namespace account_workload

template <typename Base>
class AccountWorkload : public Base {
 protected:
  std::vector<std::uint8_t> account(std::uint32_t id, std::uint32_t amount) {
    std::vector<std::uint8_t> record = this->image(id, 1);
    codec::store_be32(record.data() + account_workload::kAmountOffset, amount);
    return record;
  }
  std::uint32_t amount(std::uint32_t id) {
    const std::optional<std::vector<std::uint8_t>> record = this->read(id);
    return record ? codec::load_be32(record->data() + account_workload::kAmountOffset) : 0;
  }
  // The transfer's four changes, each in the transaction in force: ten
  // moved from the first account to the second, the new record added and
  // the last account deleted.
  bool transferChanges() {
    using namespace account_workload;
    return this->transUpdate(account(kFirstAccount, kStartAmount - 10)).fErrorCode == 0 &&
           this->transUpdate(account(kFirstAccount + 1, kStartAmount + 10)).fErrorCode == 0 &&
           this->transInsert(account(kNewRecord, 0)).fErrorCode == 0 &&
           this->transDelete(kFirstAccount + 4).fErrorCode == 0;
  }
  // The changes that take a made transfer back, in the transaction in force.
  bool transferBackChanges() {
    using namespace account_workload;
    return this->transUpdate(account(kFirstAccount, kStartAmount)).fErrorCode == 0 &&
           this->transUpdate(account(kFirstAccount + 1, kStartAmount)).fErrorCode == 0 &&
           this->transDelete(kNewRecord).fErrorCode == 0 &&
           this->transInsert(account(kFirstAccount + 4, kStartAmount)).fErrorCode == 0;
  }
  // Every change of the transfer made, or none.
  bool transferred() {
    using namespace account_workload;
    return amount(kFirstAccount) == kStartAmount - 10 && amount(kFirstAccount + 1) == kStartAmount + 10 &&
           this->read(kNewRecord).has_value() && !this->read(kFirstAccount + 4).has_value();
  }
  bool untouched() {
    using namespace account_workload;
    return amount(kFirstAccount) == kStartAmount && amount(kFirstAccount + 1) == kStartAmount &&
           !this->read(kNewRecord).has_value() && amount(kFirstAccount + 4) == kStartAmount;
  }
  // The list idle with its info record alone, every member sound. Says on
  // standard error which check failed: a child's exit status carries no
  // more than that it did.
  bool listIdleAndMembersSound() {
    TransListStatus s = kTransListRollingBack;
    if (const DMError e = this->list().Verify(); e.fErrorCode != 0) return unsound("list verify", e);
    if (const DMError e = this->list().GetStatus(s); e.fErrorCode != 0 || s != kTransListIdle) {
      return unsound("list status", e, static_cast<int>(s));
    }
    if (this->serials() != std::vector<std::int32_t>{1}) return unsound("list serials", {});
    for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
      const DMError e = this->member(n).VerifyFile(kIsamVerifyCounts);
      if (e.fErrorCode != 0) return unsound("member", e, n);
    }
    return true;
  }
  // Names the failed check `what` (with `n`, a member or a value) and the error on standard error.
  // Returns: false.
  static bool unsound(const char* what, const DMError& e, int n = 0) {
    std::fprintf(stderr, "%s %d: %d (step %d, native %d)\n", what, n, static_cast<int>(e.fErrorCode),
                 static_cast<int>(e.fDMFunction), static_cast<int>(e.fNativeErrorCode));
    return false;
  }
};
