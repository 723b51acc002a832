/*
 * Checks how internal errors are reported: ixfail and ixcatend log and hand an error code back to
 * the caller, while terr logs and ends the process. The clock is fixed before REGISAM so that the
 * log's time stamps can be compared literally.
 */
#include <gtest/gtest.h>

#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

using FatalTest = EngineTest;

TEST_F(FatalTest, IxfailLogsAndFailsTheCallWithoutEnding) {
  ixsetclock(fixed_clock);
  ASSERT_EQ(REGISAM("damaged"), 0);
  // The log line shows this earlier code, 3, although uerr_cod is 9495 afterwards: the old value
  // must be logged before it is replaced.
  uerr(IX_KEY_OTHER_REC);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ixfail(IX_FATAL_INSERT_9495), 9495);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ixWNGV->uerr_cod, 9495);
  EXPECT_EQ(status_log(),
            "Tue Jan 2 03:04:05 2001\n\tUnexpected internal ISAM error #9495 (uerr_cod=3)\n");
}

TEST_F(FatalTest, IxcatendFailsTheCallWithTheEngineError) {
  ixsetclock(fixed_clock);
  ASSERT_EQ(REGISAM("walk"), 0);
  testing::internal::CaptureStderr();
  // With no error pending the result is IX_NO_LEAF; a pending one, as in the second call, is
  // returned unchanged.
  EXPECT_EQ(ixcatend(0, 57, 5, 0x1800), IX_NO_LEAF);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_LEAF);
  uerr(IX_LOCKED);
  EXPECT_EQ(ixcatend(0, 57, 5, 0xFFFFFFFF), IX_LOCKED);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status_log(),
            "Tue Jan 2 03:04:05 2001\n\tctcatend: M0 L57 F5 P1800x  ErrorCode=0\n"
            "Tue Jan 2 03:04:05 2001\n\tctcatend: M0 L57 F5 Pffffffffx  ErrorCode=42\n");
}

TEST_F(FatalTest, TerrEndsTheProcessWithTheCodeAfterLogging) {
  ixsetclock(fixed_clock);
  ASSERT_EQ(REGISAM("broken"), 0);
  uerr(26);
  // The parent sees only the low byte of the code: 7495 - 29 x 256 = 71.
  EXPECT_EXIT(terr(IX_FATAL_POOL_WRONG_CLASS), testing::ExitedWithCode(7495 & 0xFF), "");
  EXPECT_EQ(status_log(),
            "Tue Jan 2 03:04:05 2001\n\tUnexpected internal ISAM error #7495 (uerr_cod=26)\n");
}

TEST_F(FatalTest, TerrNeverExitsWithSuccess) {
  // 512 would reach the parent as status 0.
  EXPECT_EXIT(terr(512), testing::ExitedWithCode(1), "");
}

}  // namespace
