// The write-ahead order as the platform layer sees it: every write and
// sync that reaches the company file, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "datamanager/tests/support/trans_fixture.h"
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
  EXPECT_EQ(gEvents.back().kind, ixtrace_event::sync) << "status 0 made durable";
  EXPECT_LT(status0.last, static_cast<int>(gEvents.size()) - 1);
}

}  // namespace

namespace {

// The syncs of a transaction: one per entry before its change, then three
// for a commit (every change, status 2, the removals and status 0) and two
// for an abort (every undo, the removals and status 0); none without entries.
TEST_F(TransBarrierTest, ATransactionSyncsOncePerEntryAndTwiceOrThriceAtItsEnd) {
  for (std::uint32_t id = 100; id < 103; ++id) ASSERT_EQ(insert(image(id, 1)), kTransOK);
  ASSERT_EQ(state().FlushDataFileToDisk(), kTransOK);
  const struct {
    std::uint32_t changes;
    bool commit;
    std::ptrdiff_t beforeEnd;
    std::ptrdiff_t atEnd;
  } cases[] = {{3, true, 3, 3}, {3, false, 3, 2}, {1, true, 1, 3}, {0, true, 0, 0}, {0, false, 0, 0}};
  std::uint8_t seed = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changes << (c.commit ? " committed" : " aborted"));
    gEvents.clear();
    ixtrace_set(&noteEvent);
    ASSERT_EQ(controller().BeginTrans(), kTransOK);
    for (std::uint32_t i = 0; i < c.changes; ++i) ASSERT_EQ(transUpdate(image(100 + i, seed)), kTransOK);
    const std::size_t end = gEvents.size();
    ASSERT_EQ(controller().EndTrans(c.commit), kTransOK);
    ixtrace_set(nullptr);
    const auto syncs = [](auto from, auto to) {
      return std::count_if(from, to, [](const Event& e) { return e.kind == ixtrace_event::sync; });
    };
    EXPECT_EQ(syncs(gEvents.begin(), gEvents.begin() + static_cast<std::ptrdiff_t>(end)), c.beforeEnd);
    EXPECT_EQ(syncs(gEvents.begin() + static_cast<std::ptrdiff_t>(end), gEvents.end()), c.atEnd);
    ++seed;
  }
}

}  // namespace
