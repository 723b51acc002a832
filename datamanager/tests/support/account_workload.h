// The crash tests' workload over member 1 of "Data:Books": five accounts
// whose amounts a transfer moves, a new record and a deletion; a hook that
// kills the process at a transaction point; and the checks a reopening
// makes. `Base` is a TransFixture (or derives from one): the helpers work
// on its current state.
#pragma once

#include <signal.h>

#include <cstdint>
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
// open must find it done.
struct KillPoint {
  const char* what;
  DMTransPoint point;
  int after;
  bool commit;
  bool changed;
};
inline constexpr KillPoint kKillPoints[] = {
    {"after status 1", DMTransPoint::kStatusOpenStored, 1, true, false},
    {"after an entry, before its member write", DMTransPoint::kEntryStored, 3, true, false},
    {"after status 2", DMTransPoint::kStatusCommitStored, 1, true, true},
    {"in the purge", DMTransPoint::kPurging, 2, true, true},
    {"in a rollback between an undo and its removal", DMTransPoint::kUndoneBeforeRemove, 2, false, false},
    {"before slot 62's release", DMTransPoint::kBeforeSlotRelease, 1, true, true},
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
  // The list idle with its info record alone, every member sound.
  bool listIdleAndMembersSound() {
    TransListStatus s = kTransListRollingBack;
    if (this->list().Verify().fErrorCode != 0 || this->list().GetStatus(s).fErrorCode != 0 || s != kTransListIdle) {
      return false;
    }
    if (this->serials() != std::vector<std::int32_t>{1}) return false;
    for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
      if (this->member(n).VerifyFile(kIsamVerifyCounts).fErrorCode != 0) return false;
    }
    return true;
  }
};
