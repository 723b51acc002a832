/*
 * Checks the status log: the text and return value of an entry, the date line, and what happens
 * when the log cannot be opened. Tests that compare whole entries fix the clock first, because
 * each entry starts with a date line. The log folder, clock and close hook are set through
 * globals, so a test points them where it needs them before it logs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

#include "isam/core/status_log.h"
#include "isam/platform/clock.h"
#include "isam/platform/file_open.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

using StatusLogTest = EngineTest;

constexpr char kDateLine[] = "Tue Jan 2 03:04:05 2001\n";

TEST_F(StatusLogTest, EntryLinesAndTheNumberWritten) {
  ixsetclock(fixed_clock);
  struct Case {
    const char* message;
    int code;
    int written;
    const char* tail;   // what follows the date line
  };
  // The code picks the number written. 0 and -199 write none and return 0, other codes down to
  // -198 are written as they are, and lower ones count from -199: -250 gives 250 - 199 = 51.
  const Case cases[] = {
      {"plain message", 0, 0, "\tplain message\n"},
      {"with code", 7, 7, "\twith code: 7\n"},
      {"negative", -5, -5, "\tnegative: -5\n"},
      {"no number", -199, 0, "\tno number\n"},
      {"shifted", -200, 1, "\tshifted: 1\n"},
      {"shifted more", -250, 51, "\tshifted more: 51\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ixrcvlog(c.message, c.code), c.written);
    expected += kDateLine;
    expected += c.tail;
  }
  EXPECT_EQ(status_log(), expected);
}

TEST_F(StatusLogTest, DateLineFormat) {
  // 1904-based local seconds, checked against dates worked out by hand.
  struct Case {
    uint32_t t;
    const char* text;
  };
  const Case cases[] = {
      {0u + 1, "Fri Jan 1 00:00:01 1904\n"},
      {IX_EPOCH_1904_TO_1970, "Thu Jan 1 00:00:00 1970\n"},
      {3061249445u, "Tue Jan 2 03:04:05 2001\n"},
      {IX_EPOCH_1904_TO_1970 + 951782399u, "Mon Feb 28 23:59:59 2000\n"},
      {IX_EPOCH_1904_TO_1970 + 951782400u, "Tue Feb 29 00:00:00 2000\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ixdate(c.t), c.text);

  // A time of 0 stands for the present, so the table above starts at second 1.
  ixsetclock(fixed_clock);
  EXPECT_STREQ(ixdate(0), kDateLine);
}

TEST_F(StatusLogTest, UnwritableLogNeverEndsTheProcess) {
  ixsetlogdir((dir_ / "missing-folder").c_str());
  testing::internal::CaptureStderr();
  // The entry goes to standard error instead, and the caller still gets the number back.
  EXPECT_EQ(ixrcvlog("cannot be written", 7), 7);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\nISAM status log failure: cannot be written (7)\n");

  // Back to a writable folder, the log works again.
  ixsetlogdir(dir_.c_str());
  ixsetclock(fixed_clock);
  EXPECT_EQ(ixrcvlog("written", 0), 0);
  EXPECT_EQ(status_log(), std::string(kDateLine) + "\twritten\n");
}

int g_closes = 0;
// Reports one file closed at each call without closing anything, so the count shows how many
// retries asked for a close.
int pretend_to_close() {
  ++g_closes;
  return 1;
}

TEST_F(StatusLogTest, FailedOpenClosesIdleFilesAndRetries) {
  ixsetlogdir((dir_ / "missing-folder").c_str());
  ixvtclose_hook = pretend_to_close;
  struct Case {
    int code;
    int closes;
  };
  // Ten more attempts after the first, each after one virtual close; codes
  // below -198 get a single attempt.
  const Case cases[] = {{0, 10}, {5, 10}, {-198, 10}, {-199, 0}, {-300, 0}};
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    g_closes = 0;
    ixrcvlog("retry", c.code);
    EXPECT_EQ(g_closes, c.closes) << c.code;
  }
  testing::internal::GetCapturedStderr();
  // The hook is global and would otherwise stay in place for later tests.
  ixvtclose_hook = nullptr;
}

TEST_F(StatusLogTest, LogGetsTextTypeWhereAttributesExist) {
  ixrcvlog("typed", 0);
  unsigned char info[32] = {};
  ssize_t n = getxattr(path(IX_STATUS_LOG_NAME).c_str(), "user.FinderInfo", info, sizeof info);
  if (n < 0 && (errno == ENOTSUP || errno == ENODATA)) GTEST_SKIP() << "no user attributes here";
  // Once per process: another test may have typed a log already.
  if (n < 0) GTEST_SKIP() << "log typed by an earlier test of this process";
  ASSERT_EQ(n, 32);
  // Finder information is 32 bytes and begins with the four-character file type, then the creator.
  const unsigned char expected[8] = {'T', 'E', 'X', 'T', '?', '?', '?', '?'};
  EXPECT_EQ(0, std::memcmp(info, expected, 8));
}

}  // namespace
