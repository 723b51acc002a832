// The write-ahead order as the platform layer sees it: every write and
// sync that reaches the company file or its journal, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "datamanager/tests/support/trans_fixture.h"
#include "isam/control/file_control.h"
#include "isam/control/held_writes.h"
#include "isam/control/redo_journal.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/fault_injection.h"

namespace {

struct Event {
  ixtrace_event kind;
  int fd;
  std::uint32_t position;
  std::vector<std::uint8_t> bytes;
};
std::vector<Event> gEvents;

void noteEvent(const ixtrace_io& io) {
  const auto* p = static_cast<const std::uint8_t*>(io.bytes);
  gEvents.push_back({io.event, io.fd, io.position, std::vector<std::uint8_t>(p, p + io.length)});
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
};

TEST_F(TransBarrierTest, ACommitsGroupSyncsItsJournalEntryThenWritesItsExtentsInPlaceInFileOrder) {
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
  // A slice of each that the other does not share.
  const auto slice = [](const std::vector<std::uint8_t>& r) {
    return std::vector<std::uint8_t>(r.begin() + 12, r.begin() + 44);
  };
  ASSERT_NE(slice(beforeOnDisk), slice(afterOnDisk));
  // First the journal: one entry holding the group's final bytes (the
  // change and status 0, which wrote over status 1 and 2 within the
  // group), then its sync; the company file is not synced: until a
  // checkpoint the journal keeps what its writes in place may lose.
  int journalSynced = -1;
  int companySyncs = 0;
  ixjournalentry entry;
  bool decoded = false;
  for (int i = 0; i < static_cast<int>(gEvents.size()); ++i) {
    const Event& e = gEvents[i];
    if (e.fd == company) {
      if (e.kind == ixtrace_event::sync) ++companySyncs;
      continue;
    }
    if (e.kind == ixtrace_event::sync && journalSynced < 0) journalSynced = i;
    if (e.kind == ixtrace_event::write && journalSynced < 0 && e.bytes.size() > IX_JOURNAL_HEADER) {
      const auto holds = [&](const std::vector<std::uint8_t>& pattern) {
        return std::search(e.bytes.begin(), e.bytes.end(), pattern.begin(), pattern.end()) != e.bytes.end();
      };
      EXPECT_TRUE(holds(slice(afterOnDisk)) && holds(infoOnDisk(kTransListIdle)));
      EXPECT_FALSE(holds(infoOnDisk(kTransListOpen)) || holds(infoOnDisk(kTransListCommitting)))
          << "only the newest bytes of each place";
      EXPECT_FALSE(decoded) << "one entry";
      decoded = ixjournaldecode(e.bytes.data(), e.bytes.size(), entry);
      EXPECT_TRUE(decoded);
    }
  }
  ASSERT_TRUE(decoded);
  ASSERT_GE(journalSynced, 0);
  // Then in place exactly the entry's extents, in file order, one write
  // each, all after the journal's sync (a kill among them is the replay's
  // to complete).
  std::vector<const Event*> inPlace;
  for (int i = 0; i < static_cast<int>(gEvents.size()); ++i) {
    const Event& e = gEvents[i];
    if (e.fd != company || e.kind != ixtrace_event::write) continue;
    EXPECT_GT(i, journalSynced) << "the journal synced before anything in place";
    inPlace.push_back(&e);
  }
  ASSERT_EQ(inPlace.size(), entry.extents.size());
  for (std::size_t k = 0; k < inPlace.size(); ++k) {
    SCOPED_TRACE(k);
    const ixjournalextent& x = entry.extents[k];
    if (k > 0) {
      EXPECT_GT(x.position, entry.extents[k - 1].position + entry.extents[k - 1].length) << "apart, in file order";
    }
    EXPECT_EQ(inPlace[k]->position, x.position);
    EXPECT_EQ(inPlace[k]->bytes, std::vector<std::uint8_t>(x.bytes, x.bytes + x.length));
  }
  EXPECT_EQ(companySyncs, 0);
}

}  // namespace

namespace {

// The syncs of a transaction, whatever its number of changes: none while it
// runs and one at a commit (the journal's), right after a commit as well;
// none, and not a write, for an abort whose changes never left memory.
// With room for few writes the changes spill, each spill a group of its
// own (one sync); an abort after spills undoes in one more. A checkpoint
// (the company file synced, the journal emptied and synced) adds two,
// where the journal passes its bound; a commit after writes outside a
// transaction syncs the company file first.
TEST_F(TransBarrierTest, ATransactionSyncsAtAFixedNumberOfBarriers) {
  constexpr std::uint32_t kRecords = 10;
  for (std::uint32_t id = 100; id < 100 + kRecords; ++id) ASSERT_EQ(insert(image(id, 1)), kTransOK);
  std::vector<std::uint8_t> seedOf(kRecords, 1);
  // What comes before the case: a flush, the case before (a commit or an
  // abort), or a rewrite outside a transaction after it.
  enum Before { kFlush, kCaseBefore, kWriteOutside };
  const struct {
    std::uint32_t changes;
    bool commit;
    Before before;
    std::uint32_t room;    // bytes the engine may hold, 0 its default
    std::uint32_t bound;   // the journal's bound, 0 its default
    std::ptrdiff_t atEnd;  // syncs of the end, spills and checkpoints left out
  } cases[] = {
      {1, true, kFlush, 0, 0, 1},          {10, true, kFlush, 0, 0, 1},
      {1000, true, kFlush, 0, 0, 1},       {10, true, kCaseBefore, 0, 0, 1},
      {1000, true, kCaseBefore, 0, 0, 1},  {10, false, kFlush, 0, 0, 0},
      {1000, false, kCaseBefore, 0, 0, 0}, {0, true, kFlush, 0, 0, 0},
      {0, false, kFlush, 0, 0, 0},         {10, true, kCaseBefore, 0, 0, 1},
      {0, true, kCaseBefore, 0, 0, 1},     {10, true, kWriteOutside, 0, 0, 2},
      {10, true, kCaseBefore, 0, 1, 1},    {1000, true, kFlush, 1 << 20, 0, 1},
      {1000, false, kFlush, 1 << 20, 0, 1}, {1000, true, kCaseBefore, 1 << 20, 1 << 20, 1},
  };
  std::uint8_t seed = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changes << (c.commit ? " committed" : " aborted") << ", room " << c.room
                                    << ", bound " << c.bound << ", before " << c.before);
    if (c.before == kFlush) {
      ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
    }
    if (c.before == kWriteOutside) {
      ASSERT_EQ(rewrite(image(100, seedOf[0])), kTransOK);
    }
    ixholdsetcapacity(c.room);
    ixjournalsetbound(c.bound);
    const unsigned spillsBefore = ixholdspills();
    const unsigned checkpointsBefore = ixjournalcheckpoints();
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
    const auto checkpoints = static_cast<std::ptrdiff_t>(ixjournalcheckpoints() - checkpointsBefore);
    ASSERT_EQ(controller().EndTrans(c.commit), kTransOK);
    ixtrace_set(nullptr);
    ixholdsetcapacity(0);
    ixjournalsetbound(0);
    // An abort that spilled undoes its changes through the engine, whose
    // writes spill again as they pass the room.
    const auto spillsAtEnd = static_cast<std::ptrdiff_t>(ixholdspills() - spillsBefore) - spills;
    const auto checkpointsAtEnd =
        static_cast<std::ptrdiff_t>(ixjournalcheckpoints() - checkpointsBefore) - checkpoints;
    const auto syncs = [](auto from, auto to) {
      return std::count_if(from, to, [](const Event& e) { return e.kind == ixtrace_event::sync; });
    };
    EXPECT_EQ(spills > 0, c.room != 0 && c.changes != 0);
    // The default bound is far above what these cases journal; a bound of
    // a byte checkpoints after the commit's group.
    if (c.room == 0) {
      EXPECT_EQ(checkpoints, 0);
      EXPECT_EQ(checkpointsAtEnd, c.bound != 0 ? 1 : 0);
    }
    // 1,000 changes with room for 1 MiB spill past a bound of 1 MiB.
    if (c.bound > 1) {
      EXPECT_GT(checkpoints, 0);
    }
    EXPECT_EQ(syncs(gEvents.begin(), gEvents.begin() + end), spills + 2 * checkpoints)
        << "one sync per spill while it runs, two per checkpoint";
    if (spills == 0) {
      EXPECT_EQ(end, 0) << "nothing written while it runs";
      if (!c.commit) {
        EXPECT_EQ(static_cast<std::ptrdiff_t>(gEvents.size()), end)
            << "nothing written by an abort that never reached the disk";
      }
    }
    EXPECT_EQ(syncs(gEvents.begin() + end, gEvents.end()), c.atEnd + spillsAtEnd + 2 * checkpointsAtEnd);
    // The end's group holds status 2 and the removals: with little room it
    // spills too.
    if (c.room == 0) {
      EXPECT_EQ(spillsAtEnd, 0);
    }
    if (spills != 0) {
      std::printf("%u changes, room %u, bound %u: %td spills and %td checkpoints while it ran, %td and %td in its "
                  "end\n",
                  c.changes, c.room, c.bound, spills, checkpoints, spillsAtEnd, checkpointsAtEnd);
    }
    if (c.commit) seedOf = seeds;
    for (std::uint32_t i = 0; i < kRecords; ++i) EXPECT_EQ(read(100 + i), image(100 + i, seedOf[i])) << i;
  }
}

}  // namespace

namespace {

// A commit whose journal entry could not be written: what of the entry may
// be on disk only the next open's replay can tell, so until then the file
// takes no write that the entry could be replayed over, and the next open
// finds the disk as it was before the commit.
TEST_F(TransBarrierTest, AFailedJournalWriteLeavesTheFileRefusingWritesUntilTheNextOpen) {
  ASSERT_EQ(insert(image(100, 1)), kTransOK);
  ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
  ASSERT_EQ(controller().BeginTrans(), kTransOK);
  ASSERT_EQ(transUpdate(image(100, 9)), kTransOK);
  // The group's first write is its journal entry.
  ixfault_arm(ixfault_kind::write, 1, EIO);
  EXPECT_NE(controller().EndTrans(true), kTransOK);
  ixfault_clear();
  EXPECT_NE(insert(image(101, 1)), kTransOK) << "a write outside a transaction";
  EXPECT_NE(state().FlushDataFileToDisk(), kTransOK) << "a sync";
  closeAll();
  ASSERT_TRUE(openAll());
  ASSERT_EQ(controller().RecoverCompanyFile(), kTransOK);
  EXPECT_EQ(read(100), image(100, 1));
  EXPECT_FALSE(read(101).has_value());
}

}  // namespace
