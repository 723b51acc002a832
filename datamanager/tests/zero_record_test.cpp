/*
 * Checks the image that dmAddZeroRec hands the engine for a new member against bytes written by
 * hand, and how it reports an engine failure. A fake addResource in the engine call table keeps
 * what it is given in file-level variables and returns a preset answer, so the test sets gAnswer
 * before a call and reads the capture after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datamanager/engine/engine_calls.h"
#include "datamanager/files/zero_record.h"
#include "datamanager/members/member_file_defs.h"
#include "testing/datamanager/dm_test_support.h"

namespace {

using ZeroRecord = DMStateTest;

// Written by hand: type 70002 and number -1 as this host (little-endian)
// holds them, "AlphaRecZ" with two blanks and a zero, next record ID 1 and
// every other counter 0, little-endian.
const std::uint8_t kAlphaZeroRecord[kZeroRecImageSize] = {
    0x72, 0x11, 0x01, 0x00,  0xFF, 0xFF, 0xFF, 0xFF,
    'A', 'l', 'p', 'h', 'a', 'R', 'e', 'c', 'Z', ' ', ' ', 0x00,
    0x01, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,
};

std::vector<std::uint8_t> gAdded;
int gAddedTo = 0;
int gAnswer = 0;
int addResource(int filno, const void* data, std::uint32_t length) {
  gAddedTo = filno;
  // Copied, as the test compares the bytes only after dmAddZeroRec has returned.
  gAdded.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
  return gAnswer;
}

TEST_F(ZeroRecord, ANewMembersImageIsAddedAsItsResource) {
  ASSERT_NE(start(0), 0u);
  MEMFCBInit alpha;
  ASSERT_TRUE(dmGetMEMFCBInit(2, &alpha));
  const DMEngineCalls previous = dmSetEngineCalls({.addResource = &addResource});

  gAnswer = 0;
  EXPECT_EQ(dmAddZeroRec(alpha, 17), DMError{});
  EXPECT_EQ(gAddedTo, 17);
  ASSERT_EQ(gAdded.size(), kZeroRecImageSize);
  EXPECT_EQ(std::memcmp(gAdded.data(), kAlphaZeroRecord, kZeroRecImageSize), 0);

  // The engine's answer comes back as the last field of the error.
  gAnswer = 405;
  EXPECT_EQ(dmAddZeroRec(alpha, 17), (DMError{-3000, 5060, 7001, 405}));
  dmSetEngineCalls(previous);
}

}  // namespace
