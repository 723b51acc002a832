// The write-ahead order as the platform layer sees it: every write and
// sync that reaches the company file or its journal, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "datamanager/tests/support/trans_fixture.h"
#include "isam/control/file_control.h"
#include "isam/control/held_writes.h"
#include "isam/platform/fault_injection.h"

namespace {

struct Event {
  ixtrace_event kind;
  int fd;
  std::vector<std::uint8_t> bytes;
};
std::vector<Event> gEvents;

void noteEvent(const ixtrace_io& io) {
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  gEvents.push_back({io.event, io.fd, std::vector<std::uint8_t>(p, p + io.length)});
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
  // The first and last event writing `pattern` in place (to the file of
  // `fd`); -1 for none.
  struct Span {
    int first;
    int last;
  };
  static Span writes(const std::vector<std::uint8_t>& pattern, int fd) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(gEvents.size()); ++i) {
      const Event& e = gEvents[i];
      if (e.kind != ixtrace_event::write || e.fd != fd) continue;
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

  const int company = tstfnm(state().GetIsamFileNumber())->fd;
  const auto status1 = writes(infoOnDisk(kTransListOpen), company);
  // A slice of each that the other does not share.
  const auto slice = [](const std::vector<std::uint8_t>& r) {
    return std::vector<std::uint8_t>(r.begin() + 12, r.begin() + 44);
  };
  ASSERT_NE(slice(beforeOnDisk), slice(afterOnDisk));
  const auto entry = writes(slice(beforeOnDisk), company);
  const auto change = writes(slice(afterOnDisk), company);
  const auto status2 = writes(infoOnDisk(kTransListCommitting), company);
  const auto status0 = writes(infoOnDisk(kTransListIdle), company);
  ASSERT_GE(status1.first, 0);
  ASSERT_GE(entry.first, 0);
  ASSERT_GE(change.first, 0);
  ASSERT_GE(status2.first, 0);
  ASSERT_GE(status0.first, 0);
  // In place, the group keeps the order a kill may cut.
  EXPECT_LT(status1.last, entry.first) << "status 1 before the entry";
  EXPECT_LT(entry.first, change.first) << "the entry before its change";
  EXPECT_LT(change.last, status2.first) << "every change before status 2";
  EXPECT_LT(status2.last, status0.first) << "status 2 before the removals";
  // Before any of it, the journal holds the entry and the change and is
  // synced; the company file is synced once, after all of it.
  int journalSynced = -1;
  int companySyncs = 0;
  for (int i = 0; i < static_cast<int>(gEvents.size()); ++i) {
    const Event& e = gEvents[i];
    if (e.fd == company) {
      if (e.kind == ixtrace_event::sync) {
        ++companySyncs;
        EXPECT_GT(i, status0.last) << "the company file synced after the group";
      }
      continue;
    }
    if (e.kind == ixtrace_event::sync && journalSynced < 0) journalSynced = i;
    if (e.kind == ixtrace_event::write && journalSynced < 0) {
      const auto holds = [&](const std::vector<std::uint8_t>& pattern) {
        return std::search(e.bytes.begin(), e.bytes.end(), pattern.begin(), pattern.end()) != e.bytes.end();
      };
      EXPECT_TRUE(holds(slice(beforeOnDisk)) && holds(slice(afterOnDisk)) && holds(infoOnDisk(kTransListIdle)));
    }
  }
  EXPECT_GE(journalSynced, 0);
  EXPECT_LT(journalSynced, status1.first) << "the journal synced before anything in place";
  EXPECT_EQ(companySyncs, 1);
}

}  // namespace

namespace {

// The syncs of a transaction, whatever its number of changes: none while it
// runs and two at a commit (the journal, the company file), right after a
// commit as well; none, and not a write, for an abort whose changes never
// left memory. With room for few writes the changes spill, each spill a
// group of its own (two syncs); an abort after spills undoes in one more.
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
      {1, true, true, 0, 2},      {10, true, true, 0, 2},     {1000, true, true, 0, 2},
      {10, true, false, 0, 2},    {10, false, true, 0, 0},    {1000, false, false, 0, 0},
      {0, true, true, 0, 0},      {0, false, true, 0, 0},     {1000, true, true, 1 << 20, 2},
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
    EXPECT_EQ(syncs(gEvents.begin(), gEvents.begin() + end), 2 * spills) << "two syncs per spill while it runs";
    if (spills == 0) {
      EXPECT_EQ(end, 0) << "nothing written while it runs";
      if (!c.commit) {
        EXPECT_EQ(static_cast<std::ptrdiff_t>(gEvents.size()), end)
            << "nothing written by an abort that never reached the disk";
      }
    }
    EXPECT_EQ(syncs(gEvents.begin() + end, gEvents.end()), c.atEnd + 2 * spillsAtEnd);
    // The end's group holds status 2 and the removals: with little room it
    // spills too.
    if (c.room == 0) {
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
