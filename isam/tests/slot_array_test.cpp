/*
 * Checks ixdallc, which returns the index of the next unused slot and, when the array is full,
 * enlarges it by a given step, updating the caller's count, used number and pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>

#include "isam/control/slot_array.h"
#include "isam/platform/memory.h"

namespace {

TEST(SlotArrayTest, SlotsAreHandedOutInOrderAndTheArrayGrowsByItsStep) {
  int32_t count = 0;
  int32_t used = 0;
  void* array = nullptr;
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(ixdallc(&count, &used, &array, sizeof(uint32_t), 2), i);
    // The pointer is read afresh each time, since growing may move the array.
    static_cast<uint32_t*>(array)[i] = 100u + static_cast<uint32_t>(i);
  }
  // Steps of two take the array from 0 to 2, 4 and then 6 slots for five requests.
  EXPECT_EQ(count, 6);
  EXPECT_EQ(used, 5);
  // Growing kept what the slots held, and new slots start zeroed.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<uint32_t*>(array)[i], 100u + static_cast<uint32_t>(i));
  EXPECT_EQ(static_cast<uint32_t*>(array)[5], 0u);
  memoryfreeMac(array);
}

TEST(SlotArrayTest, AnArrayThatCannotGrowIsLeftAsItWas) {
  int32_t count = 0;
  int32_t used = 0;
  void* array = nullptr;
  ASSERT_EQ(ixdallc(&count, &used, &array, 8, 1), 0);
  void* const before = array;
  EXPECT_EQ(ixdallc(&count, &used, &array, 8, 0), IX_SLOT_NO_MEMORY);   // full, no step
  // The single slot is in use, so the array would have to grow to five elements.
  EXPECT_EQ(ixdallc(&count, &used, &array, SIZE_MAX / 2, 4), IX_SLOT_NO_MEMORY);   // size overflows
  EXPECT_EQ(array, before);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(used, 1);
  int32_t bad_used = 2;
  EXPECT_EQ(ixdallc(&count, &bad_used, &array, 8, 1), IX_SLOT_NO_MEMORY);   // more used than there is
  EXPECT_EQ(ixdallc(nullptr, &used, &array, 8, 1), IX_SLOT_NO_MEMORY);
  memoryfreeMac(array);
}

}  // namespace
