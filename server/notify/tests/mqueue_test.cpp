/*
 * Checks a byte ring that stores messages behind 4-byte length prefixes and hands them back in
 * order. Its size is the longest message plus the prefix, times the message count, so (12 + 4) * 4
 * gives 64. Initialisation must come before adding or taking, and a refused take leaves the
 * message in place for another try.
 */
#include "server/notify/im_mqueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "server/notify/im_notify.h"

namespace {

// The values count up from the seed and wrap at 256, so lost, shifted or swapped bytes show up in
// a comparison.
std::vector<std::uint8_t> Filled(std::int32_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed + i);
  return bytes;
}

TEST(IMMQueue, TwoMessagesOfTheLongestLengthHoldOneAndRefuseTheSecond) {
  IMMQueue queue;
  ASSERT_FALSE(queue.Initialize(kIMMaxMessageLength, 2).IsError());
  EXPECT_EQ(queue.GetSize(), 1164);
  std::vector<std::uint8_t> const message = Filled(578, 1);
  ASSERT_FALSE(queue.AddLastMessage(message.data(), 578).IsError());
  // One message uses 578 + 4 = 582 of the 1164 bytes. The second needs exactly the 582 left and is
  // still refused, so the ring cannot be filled to its last byte.
  EXPECT_EQ(queue.AddLastMessage(message.data(), 578), imMakeError(kIMQueueFull, kIMFnMQueueAddLastMessage));
  EXPECT_TRUE(queue.HasOverflowed());

  std::vector<std::uint8_t> out(578);
  std::int32_t length = 0;
  ASSERT_FALSE(queue.GetFirstMessage(out.data(), 578, length).IsError());
  EXPECT_EQ(length, 578);
  EXPECT_EQ(out, message);
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(IMMQueue, AMessageLongerThanTheBufferStaysFirst) {
  IMMQueue queue;
  ASSERT_FALSE(queue.Initialize(kIMMaxMessageLength, 2).IsError());
  std::vector<std::uint8_t> const message = Filled(300, 7);
  ASSERT_FALSE(queue.AddLastMessage(message.data(), 300).IsError());
  std::vector<std::uint8_t> out(300);
  std::int32_t length = -1;
  // The vector has room for 300 bytes, but the call is told 200. The length starts at -1 to show
  // that a refusal sets it to 0.
  EXPECT_EQ(queue.GetFirstMessage(out.data(), 200, length),
            imMakeError(kIMBufferTooSmall, kIMFnMQueueGetFirstMessage));
  EXPECT_EQ(length, 0);
  ASSERT_FALSE(queue.GetFirstMessage(out.data(), 300, length).IsError());
  EXPECT_EQ(length, 300);
  EXPECT_EQ(out, message);
}

// Lengths chosen so that both length prefixes and message bytes cross the
// end of the 64-byte ring at different places.
TEST(IMMQueue, MessagesAcrossTheEndOfTheRingComeOutWholeAndInOrder) {
  IMMQueue queue;
  ASSERT_FALSE(queue.Initialize(12, 4).IsError());
  ASSERT_EQ(queue.GetSize(), 64);
  std::uint8_t seed = 0;
  // A round moves 23 message bytes and 12 prefix bytes, 35 in all, so successive rounds start at
  // 0, 35, 6, 41 and so on, modulo 64. The second round splits a message at the end, the fourth a
  // prefix.
  for (int round = 0; round < 12; ++round) {
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::int32_t n : {11, 3, 9}) {
      sent.push_back(Filled(n, seed++));
      ASSERT_FALSE(queue.AddLastMessage(sent.back().data(), n).IsError()) << round;
    }
    for (auto const& expected : sent) {
      std::uint8_t out[12];
      std::int32_t length = 0;
      ASSERT_FALSE(queue.GetFirstMessage(out, sizeof out, length).IsError());
      EXPECT_EQ(std::vector<std::uint8_t>(out, out + length), expected) << round;
    }
    ASSERT_TRUE(queue.IsEmpty());
  }
}

TEST(IMMQueue, WithoutABufferEveryCallFailsWithNoMemory) {
  IMMQueue queue;
  std::uint8_t byte = 0;
  std::int32_t length = 0;
  // The queue has not been initialised, so it has no ring to work on.
  EXPECT_EQ(queue.AddLastMessage(&byte, 1).fErrorCode, kIMNoMemory);
  EXPECT_EQ(queue.GetFirstMessage(&byte, 1, length).fErrorCode, kIMNoMemory);
}

}  // namespace
