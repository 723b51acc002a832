#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "isam/platform/memory.h"

namespace {

TEST(PlatformMemoryTest, BlocksAreZeroedAndSizedByCountTimesSize) {
  auto* p = static_cast<unsigned char*>(memoryMac(10, 30));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(ixmemlive(p));
  EXPECT_TRUE(std::all_of(p, p + 300, [](unsigned char b) { return b == 0; }));
  p[299] = 1;   // the whole size is usable
  mbfree(p);
  EXPECT_FALSE(ixmemlive(p));
}

TEST(PlatformMemoryTest, ZeroAndOverflowingRequests) {
  EXPECT_EQ(memoryMac(0, 8), nullptr);
  EXPECT_EQ(memoryMac(8, 0), nullptr);
  EXPECT_EQ(memoryMac(std::numeric_limits<std::size_t>::max() / 2, 4), nullptr);

  void* one = mballc(0, 0);   // mballc makes a 1-byte block instead
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(ixmemlive(one));
  mbfree(one);
}

TEST(PlatformMemoryTest, DoubleAndForeignReleasesAreIgnored) {
  void* p = memoryMac(1, 64);
  ASSERT_NE(p, nullptr);
  memoryfreeMac(p);
  memoryfreeMac(p);   // second release: ignored, the freed memory is not read
  ixafree(p);

  int on_stack = 0;
  mbfree(&on_stack);
  mbfree(nullptr);
  void* heap = ixsysalloc(16);   // memory the block allocator did not hand out
  mbfree(heap);
  ixsysfree(heap);

  void* q = memoryMac(2, 2);
  mbfren(&q);
  EXPECT_EQ(q, nullptr);
  mbfren(&q);
}

}  // namespace
