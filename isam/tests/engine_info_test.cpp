/*
 * Checks the calls that report on the engine or adjust it: version numbers, operation flags, the
 * configuration report, I/O counters and the compatibility entries. Tests that need an instance
 * set it up themselves, then compare return values with the state reached through ixWNGV. Steps
 * inside a test keep their order, because flags, buffers and the stored error code carry over from
 * one call to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "isam/core/compat_entries.h"
#include "isam/core/engine_info.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"

namespace {

using EngineInfoTest = EngineTest;

TEST_F(EngineInfoTest, VersionInfo) {
  int16_t a = -1, b = -1, c = -1;
  EXPECT_EQ(IxTAVOGetVersionInfo(&a, &b, &c), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(IxTAVOGetVersionInfo(nullptr, &b, &c), 0);
  EXPECT_EQ(IxTAVOGetVersionInfo(&a, &b, nullptr), 0);
}

TEST_F(EngineInfoTest, SetopsChangesFlagsByMode) {
  ASSERT_EQ(REGISAM("ops"), 0);
  struct Step {
    uint32_t operations;
    int32_t mode;
    int32_t result;
    uint32_t flags_after;
  };
  // Rows share one opsflags word: each starts from the flags the row before left, so their order
  // matters. Replacing 0x00100003 with 0x40 gives 0x00100040. A refused row returns IX_BAD_MODE
  // and leaves the flags as they were.
  const Step steps[] = {
      {0x00000001, 2, 0x00000001, 0x00000001},   // add
      {0x00100002, 2, 0x00100003, 0x00100003},   // add a kept bit too
      {0x00000040, 1, 0x00100040, 0x00100040},   // replace, keeping 0x00100000
      {0x00000040, 0, 0x00100000, 0x00100000},   // remove
      {0x00000001, 3, 0x00100000, 0x00100000},   // leave
      {0x00000024, 1, 0x00100024, 0x00100024},   // lock bits alone: mode 1 counts as 2
      {0x00000004, 0, 0x00100020, 0x00100020},
      {0x00000010, 2, IX_BAD_MODE, 0x00100020},  // refused bit
      {0x01000000, 2, IX_BAD_MODE, 0x00100020},  // refused bit
      {0x00000025, 2, IX_BAD_MODE, 0x00100020},  // lock bits with others
      {0x00000004, 4, IX_BAD_MODE, 0x00100020},  // lock bits with mode 4
      {0x00000001, 7, IX_BAD_MODE, 0x00100020},  // unknown mode
      {0x00000008, 5, 0x00100028, 0x00100028},   // mode word: 5 stored, then added
      {0x00000000, 4, 5, 0x00100028},            // mode 4 returns the second word
      {0x00000008, -1, 0x00100020, 0x00100020},  // mode word: -1 stored, then removed
      {0x00000000, 4, -1, 0x00100020},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << s.operations << " mode " << s.mode);
    EXPECT_EQ(SETOPS(s.operations, s.mode), s.result);
    EXPECT_EQ(ixWNGV->opsflags, s.flags_after);
  }
  // The table ends at 0x00100020. The call clears the lock bit and returns what it cleared, 0x20,
  // so a second call returns 0.
  EXPECT_EQ(ixclrlockon(), 0x20u);
  EXPECT_EQ(ixWNGV->opsflags, 0x00100000u);
  EXPECT_EQ(ixclrlockon(), 0u);
}

TEST_F(EngineInfoTest, SyscfgReport) {
  EXPECT_EQ(SYSCFG(nullptr), IX_NO_BUFFER);

  uint32_t report[IX_SYSCFG_WORDS];
  // The pattern exposes any checked word that SYSCFG leaves unwritten; word 255 must come back as
  // 0.
  std::fill_n(report, IX_SYSCFG_WORDS, 0xDEADBEEFu);
  ASSERT_EQ(SYSCFG(report), 0);
  EXPECT_EQ(report[IX_CFG_INSTANCE], 47u);
  EXPECT_EQ(report[IX_CFG_OPEN_LIMIT], 500u);
  EXPECT_EQ(report[IX_CFG_FILE_NUMBERS], 0u);
  EXPECT_EQ(report[255], 0u);

  ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0);
  ASSERT_EQ(SYSCFG(report), 0);
  EXPECT_EQ(report[IX_CFG_INSTANCE], 1u);
  EXPECT_EQ(report[IX_CFG_OPEN_LIMIT], 500u);
  EXPECT_EQ(report[IX_CFG_FILE_NUMBERS], 247u);
  EXPECT_EQ(report[IX_CFG_NODE_SIZE], 2048u);
  EXPECT_EQ(report[IX_CFG_FORMAT_VERSION], 129u);
}

TEST_F(EngineInfoTest, IoPerformanceReports) {
  uint32_t counters[IX_PERFX_WORDS];
  // No instance exists yet, so both faults are present here, and the null buffer is the one
  // reported.
  EXPECT_EQ(IOPERFORMANCE(nullptr), IX_NO_BUFFER);
  EXPECT_EQ(IOPERFORMANCE(counters), IX_NOT_INITIALISED);

  ASSERT_EQ(REGISAM("io"), 0);
  // The two ranges differ so that a swapped or shifted block fails. The extended report holds 8
  // words of the first, 9 of the second, a 0 and the clock, 19 in all.
  for (int i = 0; i < IX_IO_COUNTERS; ++i) ixWNGV->plat.io_counters[i] = 100u + i;
  for (int i = 0; i < IX_PERF_COUNTERS; ++i) ixWNGV->perf_counters[i] = 200u + i;
  std::fill_n(counters, IX_PERFX_WORDS, 0xDEADBEEFu);
  ASSERT_EQ(IOPERFORMANCE(counters), 0);
  EXPECT_EQ(counters[0], 100u);
  EXPECT_EQ(counters[7], 107u);
  EXPECT_EQ(counters[8], 0xDEADBEEFu);   // exactly eight words

  ixsetclock(fixed_clock);
  ASSERT_EQ(IOPERFORMANCEX(counters), 0);
  const uint32_t expected[IX_PERFX_WORDS] = {100, 101, 102, 103, 104, 105, 106, 107,
                                             200, 201, 202, 203, 204, 205, 206, 207, 208,
                                             0, fixed_clock()};
  for (int i = 0; i < IX_PERFX_WORDS; ++i) EXPECT_EQ(counters[i], expected[i]) << "word " << i;
}

TEST_F(EngineInfoTest, CompatibilityEntries) {
  ASSERT_EQ(REGISAM("compat"), 0);
  struct Case {
    const char* name;
    int (*call)();
    int result;
    bool clears_error;
  };
  const Case cases[] = {
      {"SETNODE", SETNODE, 0, true},        {"STPSRV", STPSRV, 0, false},
      {"SECURITY", SECURITY, 0, false},     {"TRANSACTION", TRANSACTION, 0, true},
      {"ixtestfunc", ixtestfunc, 0, false}, {"ixotAlign", ixotAlign, 0, false},
      {"ixseek", ixseek, 0, false},         {"IXCHKPNT", IXCHKPNT, IX_NOT_SUPPORTED, false},
      {"SYSMON", SYSMON, IX_NOT_SUPPORTED, false}, {"ixLOKDMP", ixLOKDMP, IX_NOT_SUPPORTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Plants an error first, to tell an entry that resets uerr_cod from one that leaves it. The
    // IX_NOT_SUPPORTED entries in the table return their code without storing it, unlike IXSBLDX
    // below.
    uerr(IX_LOCKED);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(ixWNGV->uerr_cod, c.clears_error ? 0 : IX_LOCKED);
  }
  EXPECT_EQ(SETLOGPATH("/x"), IX_NOT_SUPPORTED);
  EXPECT_EQ(IXSBLDX("company.TAV"), IX_NO_REBUILD);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_REBUILD);
  unregister_all_instances();
  EXPECT_EQ(SETLOGPATH("/x"), IX_NOT_INITIALISED);
}

}  // namespace
