// The write-ahead order as the platform layer sees it: every write and
// sync that reaches the company file, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "datamanager/tests/support/trans_fixture.h"
#include "isam/control/held_writes.h"
#include "isam/platform/fault_injection.h"

namespace {

struct Event {
  ixtrace_event kind;
  std::vector<std::uint8_t> bytes;
};
std::vector<Event> gEvents;

void noteEvent(const ixtrace_io& io) {
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  gEvents.push_back({io.event, std::vector<std::uint8_t>(p, p + io.length)});
}

class TransBarrierTest : public TransFixture {
 protected:
  void TearDown() override {
    ixtrace_set(nullptr);
    TransFixture::TearDown();
  }
  // The info record with `status` as the engine writes it (little-endian numbers).
  static std::vector<std::uint8_t> infoOnDisk(std::uint8_t status) {
    return {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, status, 0};
  }
  // The first and last event writing `pattern`; -1 for none.
  struct Span {
    int first;
    int last;
  };
  static Span writes(const std::vector<std::uint8_t>& pattern) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(gEvents.size()); ++i) {
      const Event& e = gEvents[i];
      if (e.kind != ixtrace_event::write) continue;
      if (std::search(e.bytes.begin(), e.bytes.end(), pattern.begin(), pattern.end()) == e.bytes.end()) continue;
      if (first < 0) first = i;
      last = i;
    }
    return {first, last};
  }
  // A sync between events `after` and `before`.
  static bool syncBetween(int after, int before) {
    for (int i = after + 1; i < before; ++i) {
      if (gEvents[i].kind == ixtrace_event::sync) return true;
    }
    return false;
  }
};

TEST_F(TransBarrierTest, StatusEntryChangeAndCommitReachTheDiskInWriteAheadOrder) {
  const std::vector<std::uint8_t> before = image(100, 1);
  ASSERT_EQ(insert(before), kTransOK);
  ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
  std::vector<std::uint8_t> after = image(100, 77);
  // The changed record and the before-image as the engine writes them.
  std::vector<std::uint8_t> afterOnDisk = after;
  std::vector<std::uint8_t> beforeOnDisk = before;
  ASSERT_EQ(member().FlipRecordBasedOnLayout(afterOnDisk.data(), size(afterOnDisk), true), kTransOK);
  ASSERT_EQ(member().FlipRecordBasedOnLayout(beforeOnDisk.data(), size(beforeOnDisk), true), kTransOK);

  gEvents.clear();
  ixtrace_set(&noteEvent);
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  ASSERT_EQ(transUpdate(after), kTransOK);
  ASSERT_EQ(controller().EndTrans(true), kTransOK);
  ixtrace_set(nullptr);

  const auto status1 = writes(infoOnDisk(kTransListOpen));
  // A slice of each that the other does not share.
  const auto slice = [](const std::vector<std::uint8_t>& r) {
    return std::vector<std::uint8_t>(r.begin() + 12, r.begin() + 44);
  };
  ASSERT_NE(slice(beforeOnDisk), slice(afterOnDisk));
  const auto entry = writes(slice(beforeOnDisk));
  const auto change = writes(slice(afterOnDisk));
  const auto status2 = writes(infoOnDisk(kTransListCommitting));
  const auto status0 = writes(infoOnDisk(kTransListIdle));
  ASSERT_GE(status1.first, 0);
  ASSERT_GE(entry.first, 0);
  ASSERT_GE(change.first, 0);
  ASSERT_GE(status2.first, 0);
  ASSERT_GE(status0.first, 0);
  EXPECT_LT(status1.last, entry.first) << "status 1 before the entry";
  EXPECT_TRUE(syncBetween(status1.last, change.first)) << "status 1 before the change";
  EXPECT_TRUE(syncBetween(entry.first, change.first)) << "the entry before its change";
  EXPECT_TRUE(syncBetween(change.last, status2.first)) << "every change before status 2";
  EXPECT_TRUE(syncBetween(status2.last, status0.first)) << "status 2 before the removals";
}

}  // namespace

namespace {

// The syncs of a transaction, whatever its number of changes: none while it
// runs and three at a commit (status 1 and the entries, the changes,
// status 2), one more when the last commit's removals are not yet synced;
// none, and not a write, for an abort whose changes never left memory. With room for few
// writes the changes spill, each spill behind a barrier of its own.
TEST_F(TransBarrierTest, ATransactionSyncsAtAFixedNumberOfBarriers) {
  constexpr std::uint32_t kRecords = 10;
  for (std::uint32_t id = 100; id < 100 + kRecords; ++id) ASSERT_EQ(insert(image(id, 1)), kTransOK);
  std::vector<std::uint8_t> seedOf(kRecords, 1);
  const struct {
    std::uint32_t changes;
    bool commit;
    bool afterFlush;       // else right after the case before, a commit
    std::uint32_t room;    // bytes the engine may hold, 0 its default
    std::ptrdiff_t atEnd;  // syncs of the end, spills left out
  } cases[] = {
      {1, true, true, 0, 3},      {10, true, true, 0, 3},     {1000, true, true, 0, 3},
      {10, true, false, 0, 4},    {10, false, true, 0, 0},    {1000, false, false, 0, 0},
      {0, true, true, 0, 0},      {0, false, true, 0, 0},     {1000, true, true, 1 << 20, 3},
      {1000, false, true, 1 << 20, 2},
  };
  std::uint8_t seed = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changes << (c.commit ? " committed" : " aborted") << ", room " << c.room);
    if (c.afterFlush) {
      ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
    }
    ixholdsetcapacity(c.room);
    const unsigned spillsBefore = ixholdspills();
    gEvents.clear();
    ixtrace_set(&noteEvent);
    ASSERT_EQ(controller().BeginTrans(), kTransOK);
    std::vector<std::uint8_t> seeds = seedOf;
    // Seeds run from 1 to 250: a record of seed 0 reads back as unused.
    for (std::uint32_t i = 0; i < c.changes; ++i, seed = static_cast<std::uint8_t>(seed % 250 + 1)) {
      ASSERT_EQ(transUpdate(image(100 + i % kRecords, seed)), kTransOK) << "change " << i;
      seeds[i % kRecords] = seed;
    }
    const auto end = static_cast<std::ptrdiff_t>(gEvents.size());
    const auto spills = static_cast<std::ptrdiff_t>(ixholdspills() - spillsBefore);
    ASSERT_EQ(controller().EndTrans(c.commit), kTransOK);
    ixtrace_set(nullptr);
    ixholdsetcapacity(0);
    // An abort that spilled undoes its changes through the engine, whose
    // writes spill again as they pass the room.
    const auto spillsAtEnd = static_cast<std::ptrdiff_t>(ixholdspills() - spillsBefore) - spills;
    const auto syncs = [](auto from, auto to) {
      return std::count_if(from, to, [](const Event& e) { return e.kind == ixtrace_event::sync; });
    };
    EXPECT_EQ(spills > 0, c.room != 0 && c.changes != 0);
    EXPECT_EQ(syncs(gEvents.begin(), gEvents.begin() + end), spills) << "a sync per spill while it runs";
    if (spills == 0) {
      EXPECT_EQ(end, 0) << "nothing written while it runs";
      if (!c.commit) {
        EXPECT_EQ(static_cast<std::ptrdiff_t>(gEvents.size()), end)
            << "nothing written by an abort that never reached the disk";
      }
    }
    EXPECT_EQ(syncs(gEvents.begin() + end, gEvents.end()), c.atEnd + spillsAtEnd);
    if (c.commit) {
      EXPECT_EQ(spillsAtEnd, 0);
    }
    if (spills != 0) {
      std::printf("%u changes, room %u: %td spills while it ran, %td in its end\n", c.changes, c.room, spills,
                  spillsAtEnd);
    }
    if (c.commit) seedOf = seeds;
    for (std::uint32_t i = 0; i < kRecords; ++i) EXPECT_EQ(read(100 + i), image(100 + i, seedOf[i])) << i;
  }
}

}  // namespace
