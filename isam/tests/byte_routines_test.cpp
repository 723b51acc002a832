#include <gtest/gtest.h>

#include <cstring>

#include "isam/platform/byte_routines.h"

namespace {

TEST(ByteRoutinesTest, CpynbufAlwaysTerminates) {
  char buf[6];
  std::memset(buf, 'z', sizeof buf);
  cpynbuf(buf, "abcdefgh", sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  cpynbuf(buf, "ab", sizeof buf);
  EXPECT_STREQ(buf, "ab");
  std::memset(buf, 'z', sizeof buf);
  cpynbuf(buf, nullptr, sizeof buf);
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0\0\0", 6), 0);
  cpynbuf(buf, "x", 0);   // nothing to write into
  EXPECT_EQ(buf[0], '\0');
}

TEST(ByteRoutinesTest, BlockMoveOverlapsAndIxcfill) {
  char buf[] = "abcdef";
  BlockMove(buf, buf + 2, 4);
  EXPECT_STREQ(buf, "ababcd");
  BlockMove(buf, buf + 1, 0);
  BlockMove(buf, buf + 1, -3);
  EXPECT_STREQ(buf, "ababcd");

  const unsigned char pad[] = {0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(ixcfill(pad, 0xFF, 3), 0);
  EXPECT_EQ(ixcfill(pad, 0xFF, 4), 1);
  EXPECT_EQ(ixcfill(pad, 0xFF, 0), 0);
}

TEST(ByteRoutinesTest, FileNamesFoldCaseOnlyBeforeTheMemberSeparator) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"Company.TAV", "company.tav", 0},
      {"Company.TAV!cards", "COMPANY.tav!cards", 0},
      {"Company.TAV!cards", "Company.TAV!Cards", 1},   // 'c' > 'C'
      {"a!x", "a!y", -1},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int r = ixrt_filcmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(ByteRoutinesTest, IxcompGivesThePositionOfTheFirstDifference) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t n;
    int result;
  };
  const Case cases[] = {
      {"abcd", "abcd", 4, 0},  {"abcd", "abce", 4, -4}, {"abce", "abcd", 4, 4},
      {"xbcd", "abcd", 4, 1},  {"abcd", "abce", 3, 0},  {"\x80", "\x7f", 1, 1},   // unsigned bytes
  };
  for (const Case& c : cases) EXPECT_EQ(IXCOMP(c.a, c.b, c.n), c.result) << c.a << " " << c.b;
}

TEST(ByteRoutinesTest, SixtyFourBitHalvesCompareAsOneUnsignedValue) {
  struct Case {
    uint32_t ah, al, bh, bl;
    int result;
  };
  const Case cases[] = {
      {0, 1, 0, 2, -1},
      {0, 2, 0, 2, 0},
      {1, 0, 0, 0xFFFFFFFFu, 1},             // the high half decides first
      {0x80000000u, 0, 0x7FFFFFFFu, 0xFFFFFFFFu, 1},   // unsigned, not signed
      {0, 0x80000000u, 0, 0x7FFFFFFFu, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ixcmpdlng(c.ah, c.al, c.bh, c.bl), c.result);
}

}  // namespace
