/*
 * Runs each row of one table through muSwapBytes and muFlipBytes, giving each function its own
 * fresh copy of the input because both reverse in place, and expects the same bytes from both.
 */
#include "foundation/byte_swap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ByteSwap, ReversesInPlace) {
  struct Case {
    std::vector<unsigned char> in;
    int n;
    std::vector<unsigned char> out;
  };
  const Case cases[] = {
      {{0x01, 0x02, 0x03, 0x04}, 4, {0x04, 0x03, 0x02, 0x01}},
      {{0x01, 0x02, 0x03}, 3, {0x03, 0x02, 0x01}},
      {{0x12, 0x34}, 2, {0x34, 0x12}},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      // Only the first n bytes take part.
      {{0xAA, 0xBB, 0xCC, 0xDD}, 2, {0xBB, 0xAA, 0xCC, 0xDD}},
      {{0xAA, 0xBB}, 1, {0xAA, 0xBB}},
      {{0xAA, 0xBB}, 0, {0xAA, 0xBB}},
      {{0xAA, 0xBB}, -2, {0xAA, 0xBB}},
  };
  for (Case const& c : cases) {
    std::vector<unsigned char> swapped = c.in;
    muSwapBytes(reinterpret_cast<char*>(swapped.data()), c.n);
    EXPECT_EQ(swapped, c.out) << "n=" << c.n;
    std::vector<unsigned char> flipped = c.in;
    muFlipBytes(flipped.data(), c.n);
    EXPECT_EQ(flipped, c.out) << "n=" << c.n;
  }
  // A null pointer with a positive count has no result to compare; the calls pass by returning
  // without a crash.
  muSwapBytes(nullptr, 4);
  muFlipBytes(nullptr, 4);
}

}  // namespace
