/*
 * Tests a resizable, zero-filled memory block of at most 65535 bytes, reached through a counted
 * Lock and Unlock. While the count is above zero the size is pinned, and a resize that cannot be
 * met leaves the block and its size as they were.
 */
#include "foundation/mu_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/foundation/heap_refusal.h"

namespace {

TEST(MUMemory, ConstructionSizes) {
  struct Case {
    std::uint32_t size;
    bool has_block;
  };
  // 65535 is the largest size granted. The two larger requests give an object without a block,
  // just like a request for 0 bytes.
  for (Case c : {Case{0, false}, Case{1, true}, Case{65535, true}, Case{65536, false}, Case{1u << 31, false}}) {
    MUMemory m(c.size);
    EXPECT_EQ(m.GetSize(), c.has_block ? c.size : 0u) << c.size;
    void* p = m.Lock();
    EXPECT_EQ(p != nullptr, c.has_block) << c.size;
    if (p != nullptr) {
      EXPECT_EQ(static_cast<unsigned char*>(p)[0], 0);
      EXPECT_EQ(static_cast<unsigned char*>(p)[c.size - 1], 0);
      m.Unlock();
    }
  }
}

TEST(MUMemory, RefusedAllocationLeavesNoBlock) {
  // Allocation is refused for as long as this object lives, here the whole test.
  HeapRefusal refusal(0);
  MUMemory m(100);
  EXPECT_EQ(m.GetSize(), 0u) << "no size without a block";
  EXPECT_EQ(m.Lock(), nullptr);
  EXPECT_FALSE(m.SetSize(50));
  EXPECT_EQ(m.GetSize(), 0u);
}

TEST(MUMemory, LocksNestAndPinTheSize) {
  MUMemory m(8);
  void* first = m.Lock();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m.Lock(), first);
  m.Unlock();
  EXPECT_TRUE(m.SetSize(8)) << "the current size is granted while locked";
  EXPECT_FALSE(m.SetSize(16)) << "still locked once";
  EXPECT_FALSE(m.SetSize(0));
  EXPECT_EQ(m.GetSize(), 8u);
  m.Unlock();
  m.Unlock();  // a third Unlock does nothing
  EXPECT_TRUE(m.SetSize(16));
  EXPECT_NE(m.Lock(), nullptr) << "the count did not go below zero";
  EXPECT_FALSE(m.SetSize(32));
  m.Unlock();
}

TEST(MUMemory, ResizeKeepsPrefixAndRefusesBeyondLimit) {
  MUMemory m(8);
  std::memcpy(m.Lock(), "ABCDEFGH", 8);
  m.Unlock();
  ASSERT_TRUE(m.SetSize(16));
  EXPECT_EQ(std::memcmp(m.Lock(), "ABCDEFGH", 8), 0);
  m.Unlock();
  EXPECT_FALSE(m.SetSize(65536));
  EXPECT_EQ(m.GetSize(), 16u);

  {
    // The inner scope ends the refusal before the resize to 4 further down.
    HeapRefusal refusal(0);
    EXPECT_FALSE(m.SetSize(32));
  }
  EXPECT_EQ(m.GetSize(), 16u);
  EXPECT_EQ(std::memcmp(m.Lock(), "ABCDEFGH", 8), 0) << "a refused resize keeps the block";
  m.Unlock();

  ASSERT_TRUE(m.SetSize(4));
  EXPECT_EQ(std::memcmp(m.Lock(), "ABCD", 4), 0);
  m.Unlock();
}

TEST(MUMemory, FreedBlockComesBackZeroFilled) {
  MUMemory m(100);
  // The 0xFF bytes would show up below if the later block were not cleared.
  std::memset(m.Lock(), 0xFF, 100);
  m.Unlock();
  ASSERT_TRUE(m.SetSize(0));
  EXPECT_EQ(m.GetSize(), 0u);
  EXPECT_EQ(m.Lock(), nullptr);
  // The Lock above failed and took no count, so this Unlock must leave the count at zero.
  m.Unlock();
  ASSERT_TRUE(m.SetSize(100));
  auto* p = static_cast<unsigned char*>(m.Lock());
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  m.Unlock();
}

TEST(MUMemory, LockCountDoesNotWrap) {
  MUMemory m(4);
  for (int i = 0; i < 65535; ++i) ASSERT_NE(m.Lock(), nullptr) << i;
  // The refused Lock is not counted, so exactly 65535 Unlocks release the size again.
  EXPECT_EQ(m.Lock(), nullptr) << "a wrapped count would unpin the block";
  EXPECT_FALSE(m.SetSize(8));
  for (int i = 0; i < 65535; ++i) m.Unlock();
  EXPECT_TRUE(m.SetSize(8));
}

}  // namespace
