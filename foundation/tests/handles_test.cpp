/*
 * Checks memory blocks reached through a double pointer, where the caller keeps h while a resize
 * may put another block behind *h. The mu functions take the address of the handle and CMemory
 * takes the handle by reference, and both must leave the old block and its bytes intact when
 * memory runs out. HeapRefusal brings that failure about for as long as it is in scope, so the
 * tests look at the surviving block after its scope has ended.
 */
#include "foundation/handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/foundation/heap_refusal.h"

namespace {

// Takes both address and length from the handle at the time of the call, so one comparison covers
// size and contents even after a block has moved.
std::vector<unsigned char> bytes_of(char** h) {
  auto const* p = reinterpret_cast<unsigned char const*>(*h);
  return std::vector<unsigned char>(p, p + muHandleSize(h));
}

char** handle_with(std::vector<unsigned char> const& bytes) {
  char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
  // The data pointer of an empty vector may be null, which memcpy must not be given even for a
  // length of 0.
  if (h != nullptr && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

TEST(Handles, AllocationIsZeroFilledAndSized) {
  for (std::int32_t size : {0, 1, 8, 6400}) {
    char** h = muAllocHandle(size);
    ASSERT_NE(h, nullptr) << size;
    EXPECT_NE(*h, nullptr) << "a live block has an address even at size 0";
    EXPECT_EQ(muHandleSize(h), size);
    EXPECT_EQ(bytes_of(h), std::vector<unsigned char>(static_cast<std::size_t>(size), 0));
    EXPECT_EQ(muDisposeHandle(h), nullptr);
  }
  char* p = muAllocPtr(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, std::vector<char>(16, 0).data(), 16), 0);
  EXPECT_EQ(muDisposePtr(p), nullptr);
}

TEST(Handles, RefusedRequestsGiveNullOrFalse) {
  EXPECT_EQ(muAllocHandle(-1), nullptr);
  EXPECT_EQ(muAllocPtr(-1), nullptr);
  EXPECT_EQ(muHandleSize(nullptr), 0);
  EXPECT_EQ(muDisposeHandle(nullptr), nullptr);
  EXPECT_EQ(muDisposePtr(nullptr), nullptr);
  char** none = nullptr;
  EXPECT_FALSE(muSetHandleSize(nullptr, 4));
  // A null handle is refused as well as a null address: these calls resize and never make a new
  // handle, unlike muSetHandleData.
  EXPECT_FALSE(muSetHandleSize(&none, 4));
  EXPECT_FALSE(muReallocHandle(&none, 4));
  {
    HeapRefusal refusal(0);
    EXPECT_EQ(muAllocHandle(8), nullptr);
    EXPECT_EQ(muAllocPtr(8), nullptr);
    EXPECT_EQ(CMemory::AllocateHandle(8), nullptr);
  }
}

TEST(Handles, SetHandleSizeKeepsContentsAndZeroesGrowth) {
  char** h = handle_with({1, 2, 3, 4, 5, 6, 7, 8});
  // Growing from 8 to 16 keeps the eight bytes and clears the eight new ones; shrinking to 3 keeps
  // the first three.
  ASSERT_TRUE(muSetHandleSize(&h, 16));
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(muSetHandleSize(&h, 3));
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_FALSE(muSetHandleSize(&h, -1));
  EXPECT_EQ(muHandleSize(h), 3);
  muDisposeHandle(h);
}

TEST(Handles, RefusedResizeKeepsBlockAndContents) {
  std::vector<unsigned char> const before{9, 8, 7, 6};
  for (bool keep_contents : {true, false}) {
    char** h = handle_with(before);
    char* block = *h;
    {
      HeapRefusal refusal(0);
      // muReallocHandle would discard the contents on success, yet on failure they must survive,
      // so the old block may not be freed before the new one is there.
      EXPECT_FALSE(keep_contents ? muSetHandleSize(&h, 1 << 20) : muReallocHandle(&h, 1 << 20));
      char** same = h;
      EXPECT_FALSE(CMemory::ReallocateHandle(same, 1 << 20));
    }
    EXPECT_EQ(*h, block);
    EXPECT_EQ(bytes_of(h), before);
    muDisposeHandle(h);
  }
}

TEST(Handles, ReallocHandleGivesNewZeroedBlock) {
  char** h = handle_with({1, 2, 3, 4});
  // All six bytes are zero, including the four that held data; muSetHandleSize is the call that
  // keeps them.
  ASSERT_TRUE(muReallocHandle(&h, 6));
  EXPECT_EQ(bytes_of(h), std::vector<unsigned char>(6, 0));
  muDisposeHandle(h);
}

TEST(Handles, SetHandleDataMakesOrResizes) {
  unsigned char const data[] = {0xAA, 0xBB, 0xCC};
  EXPECT_FALSE(muSetHandleData(nullptr, data, 3));

  char** h = nullptr;
  ASSERT_TRUE(muSetHandleData(&h, data, 3));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{0xAA, 0xBB, 0xCC}));

  // The handle value must stay the same when data is replaced, because other holders of h would
  // otherwise be left with a stale pointer.
  char** existing = h;
  ASSERT_TRUE(muSetHandleData(&h, data + 1, 2));
  EXPECT_EQ(h, existing);
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{0xBB, 0xCC}));

  {
    HeapRefusal refusal(0);
    EXPECT_FALSE(muSetHandleData(&h, data, 3000));
    char** fresh = nullptr;
    EXPECT_FALSE(muSetHandleData(&fresh, data, 3));
    EXPECT_EQ(fresh, nullptr);
  }
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{0xBB, 0xCC}));
  muDisposeHandle(h);
}

TEST(Handles, CMemoryReallocateEmptiesRevivesAndGrows) {
  char** h = CMemory::AllocateHandle(4);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "abcd", 4);

  ASSERT_TRUE(CMemory::ReallocateHandle(h, 8));
  EXPECT_EQ(bytes_of(h), (std::vector<unsigned char>{'a', 'b', 'c', 'd', 0, 0, 0, 0}));

  // Size 0 gives up the block but keeps the handle, so *h is null here, whereas muAllocHandle(0)
  // yields a block with an address.
  ASSERT_TRUE(CMemory::ReallocateHandle(h, 0));
  ASSERT_NE(h, nullptr) << "an emptied Handle stays valid";
  EXPECT_EQ(*h, nullptr);
  EXPECT_EQ(CMemory::SizeOf(h), 0u);

  ASSERT_TRUE(CMemory::ReallocateHandle(h, 20));
  EXPECT_EQ(bytes_of(h), std::vector<unsigned char>(20, 0));

  char** none = nullptr;
  EXPECT_FALSE(CMemory::ReallocateHandle(none, 4));
  // Nothing has to be done to bring a null handle to size 0, so that counts as success, while any
  // growth needs a real handle.
  EXPECT_TRUE(CMemory::ReallocateHandle(none, 0));
  EXPECT_EQ(CMemory::SizeOf(nullptr), 0u);

  // The handle is passed by reference and set to null, which makes the second call harmless.
  CMemory::DisposeHandle(h);
  EXPECT_EQ(h, nullptr);
  CMemory::DisposeHandle(h);
}

}  // namespace
