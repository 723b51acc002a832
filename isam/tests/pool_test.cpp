/*
 * Drives the engine's memory pools through both of their interfaces: blocks asked for by byte
 * count, and items asked for by class number. Each test takes memory from a freshly initialised
 * instance, then compares the in-use counters and the live table with what it still holds. The
 * live table covers both kinds, so a count there includes general blocks as well as class items.
 * Misuse that ends the process is run in a child process, which leaves the test's own pools as
 * they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "isam/core/errors.h"
#include "isam/core/pool.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

class PoolTest : public EngineTest {
 protected:
  // INTREEX must succeed before a test touches the pools. The tests then count from zero, which is
  // why they can expect exact values such as one block in use.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  }
  const ixpoolset& pools() const { return ixWNGV->pools; }
};

// Reads the pointer stored at the given pointer-sized slot of an item. In lists made by cntlist,
// slot 0 links to the next item and slot 1 holds the subclass item. Copying the bytes avoids
// reading raw pool memory through a pointer of another type.
void* word(void* item, int index) {
  void* w;
  std::memcpy(&w, static_cast<char*>(item) + index * sizeof(void*), sizeof w);
  return w;
}

TEST_F(PoolTest, GeneralRequestClasses) {
  struct Case {
    uint32_t n;
    int cls;
  };
  // Each class holds twice the bytes of the one before, from 16 in class 2 to 2048 in class 9. The
  // cases pair each limit with the size one past it: 32 still fits class 3, 33 needs class 4. Zero
  // and anything above 2048 have no class.
  const Case cases[] = {{0, -1},   {1, 2},    {16, 2},    {17, 3},    {32, 3},    {33, 4},
                        {64, 4},   {65, 5},   {128, 5},   {129, 6},   {256, 6},   {257, 7},
                        {512, 7},  {513, 8},  {1024, 8},  {1025, 9},  {2048, 9},  {2049, -1}};
  for (const Case& c : cases) EXPECT_EQ(ixmemclass(c.n), c.cls) << c.n;
}

TEST_F(PoolTest, GeneralRequestsAreZeroedAndReleased) {
  EXPECT_EQ(ixgetmem(0), nullptr);
  ixputmem(nullptr);

  // The last two sizes are above the largest class, yet must be served, zeroed and counted like
  // the others.
  for (uint32_t n : {1u, 17u, 2048u, 2049u, 100000u}) {
    SCOPED_TRACE(n);
    auto* p = static_cast<unsigned char*>(ixgetmem(n));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + n, [](unsigned char b) { return b == 0; }));
    // Dirties the whole block, so memory reused by a later request would show if it were not
    // cleared again.
    std::memset(p, 0xAB, n);
    EXPECT_EQ(pools().general_in_use, 1u);
    void* q = p;
    ixputmemn(&q);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(pools().general_in_use, 0u);
  }
  EXPECT_TRUE(pools().live.empty());
}

TEST_F(PoolTest, OversizedRequestFailsTheCallNotTheProcess) {
  EXPECT_NE(ixgetmem(IX_MEM_MAX_REQUEST), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ixgetmem(IX_MEM_MAX_REQUEST + 1), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FATAL_MEM_REQUEST);
  EXPECT_NE(status_log().find("Unexpected internal ISAM error #7490"), std::string::npos);
}

TEST_F(PoolTest, ClassItemsAreZeroedAndSizedAtLeastTheirClass) {
  auto* a = static_cast<unsigned char*>(ixgetlst(IX_POOL_NODE_MEMORY));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(std::all_of(a, a + 2308, [](unsigned char b) { return b == 0; }));
  std::memset(a, 0x5A, 2308);
  EXPECT_EQ(pools().in_use[IX_POOL_NODE_MEMORY], 1u);
  ixputlst(a, IX_POOL_NODE_MEMORY);
  EXPECT_EQ(pools().in_use[IX_POOL_NODE_MEMORY], 0u);

  // Owner-sized classes give nothing until their owner sets the size.
  EXPECT_EQ(ixgetlst(IX_POOL_FCB), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_POOL_NO_MEMORY);
  EXPECT_EQ(ixgetlst(22), nullptr);
  EXPECT_EQ(ixgetlst(-1), nullptr);
}

TEST_F(PoolTest, ReleaseChecksEndTheProcess) {
  void* general = ixgetmem(40);
  void* item = ixgetlst(11);
  ASSERT_NE(general, nullptr);
  ASSERT_NE(item, nullptr);
  int on_stack = 0;

  // EXPECT_EXIT runs the release in a child, so both blocks stay live here for the next check. An
  // exit status keeps only the low 8 bits: 7495 arrives as 71 and 7497 as 73.
  EXPECT_EXIT(ixputlst(item, 12), testing::ExitedWithCode(7495 & 0xFF), "");       // wrong class
  EXPECT_EXIT(ixputlst(general, 11), testing::ExitedWithCode(7495 & 0xFF), "");    // not an item
  EXPECT_EXIT(ixputmem(item), testing::ExitedWithCode(7495 & 0xFF), "");           // an item
  EXPECT_EXIT(ixputmem(&on_stack), testing::ExitedWithCode(7497 & 0xFF), "");      // foreign
  ixputmem(general);
  EXPECT_EXIT(ixputmem(general), testing::ExitedWithCode(7497 & 0xFF), "");        // twice
  ixputlst(item, 11);
  EXPECT_EXIT(ixputlst(item, 11), testing::ExitedWithCode(7495 & 0xFF), "");       // twice
}

// Lock-table entries come and go with every record add: one given back is
// taken again as a new one, zeroed and live, and the ones kept are freed
// with the instance (the sanitizers' leak check sees the rest).
TEST_F(PoolTest, LockEntriesGivenBackAreTakenAgainZeroedAndLive) {
  std::vector<void*> entries;
  for (int i = 0; i < 100; ++i) {
    entries.push_back(ixgetlst(IX_POOL_LOCK_ENTRY));
    ASSERT_NE(entries.back(), nullptr);
    // Without this fill, a reused entry could pass the zero check below merely because nobody had
    // written to it.
    std::memset(entries.back(), 0xA5, pools().item_size[IX_POOL_LOCK_ENTRY]);
  }
  for (void* e : entries) ixputlst(e, IX_POOL_LOCK_ENTRY);
  EXPECT_EQ(pools().in_use[IX_POOL_LOCK_ENTRY], 0u);
  EXPECT_TRUE(pools().live.empty());
  for (int round = 0; round < 3; ++round) {
    auto* e = static_cast<unsigned char*>(ixgetlst(IX_POOL_LOCK_ENTRY));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::all_of(e, e + pools().item_size[IX_POOL_LOCK_ENTRY], [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(pools().live.at(e).cls, IX_POOL_LOCK_ENTRY);
    EXPECT_EQ(pools().in_use[IX_POOL_LOCK_ENTRY], 1u);
    std::memset(e, 0x5A, pools().item_size[IX_POOL_LOCK_ENTRY]);
    ixputlst(e, IX_POOL_LOCK_ENTRY);
    EXPECT_EXIT(ixputlst(e, IX_POOL_LOCK_ENTRY), testing::ExitedWithCode(7495 & 0xFF), "") << "given back twice";
  }
  ASSERT_EQ(STPUSR(), 0);
}

TEST_F(PoolTest, CntlistLinksItemsWithTheirSubclassItems) {
  void* head = nullptr;
  ASSERT_EQ(cntlist(&head, 3, 16, 21), 0);
  int count = 0;
  for (void* it = head; it != nullptr; it = word(it, 0)) {
    ++count;
    void* sub = word(it, 1);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(pools().live.at(sub).cls, 21);
    EXPECT_EQ(pools().live.at(it).cls, 16);
  }
  EXPECT_EQ(count, 3);

  // Control blocks also take their places in the file table.
  ixWNGV->pools.item_size[IX_POOL_FCB] = 64;
  // A subclass of -1 asks for items without a partner. The size set above is needed first, since
  // this class gives nothing while its size is unset.
  ASSERT_EQ(cntlist(&head, 2, IX_POOL_FCB, -1), 0);
  EXPECT_EQ(static_cast<void*>(ixWNGV->file_table[0]), head);
  EXPECT_EQ(static_cast<void*>(ixWNGV->file_table[1]), word(head, 0));
  EXPECT_EQ(ixWNGV->file_table[2], nullptr);

  // A class that cannot be had stops the list short.
  EXPECT_EQ(cntlist(&head, 2, 16, IX_POOL_NODE_HEADER), 1);
  EXPECT_EQ(head, nullptr);
}

TEST_F(PoolTest, FreectlistAndShutDownReleaseWhatIsLeft) {
  for (int i = 0; i < 5; ++i) ASSERT_NE(ixgetlst(18), nullptr);
  void* other = ixgetlst(19);
  ASSERT_NE(ixgetmem(5000), nullptr);
  freectlist(18);
  EXPECT_EQ(pools().in_use[18], 0u);
  // What remains is the class 19 item and the 5000-byte general block; the five items of class 18
  // are gone.
  EXPECT_EQ(pools().live.size(), 2u);
  EXPECT_EQ(pools().live.count(other), 1u);

  // Lock-table entries go back through their lists.
  void* first = ixgetlst(IX_POOL_LOCK_ENTRY);
  void* second = ixgetlst(IX_POOL_LOCK_ENTRY);
  // Writes the link into the first word of the entry, so the second one can be reached only by
  // walking the list from the first.
  std::memcpy(first, &second, sizeof second);
  ixWNGV->lock_lists[3] = static_cast<ixlokent*>(first);
  ixfilok();
  EXPECT_EQ(ixWNGV->lock_lists[3], nullptr);
  EXPECT_EQ(pools().in_use[IX_POOL_LOCK_ENTRY], 0u);

  // The class 19 item and the general block are still held here, so shutdown has to succeed with
  // memory outstanding.
  ASSERT_EQ(STPUSR(), 0);
}

}  // namespace
