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

// The comparison reads whole words: a difference in any byte of any word,
// or in the tail after the last whole word, must still be found first, at
// its own position, with the sign of its own bytes, whatever follows it.
TEST(ByteRoutinesTest, IxcompFindsTheFirstDifferenceAtEveryPositionOfEveryLength) {
  const struct {
    uint8_t a;
    uint8_t b;
  } pairs[] = {{0x00, 0x01}, {0x01, 0x00}, {0x7F, 0x80}, {0x80, 0x7F}, {0x00, 0xFF}, {0xFE, 0xFF}};
  for (std::size_t n = 0; n <= 40; ++n) {
    uint8_t a[40];
    uint8_t b[40];
    std::memset(a, 0x5A, sizeof a);
    std::memset(b, 0x5A, sizeof b);
    EXPECT_EQ(IXCOMP(a, b, n), 0) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (const auto& p : pairs) {
        std::memset(a, 0x5A, sizeof a);
        std::memset(b, 0x5A, sizeof b);
        a[at] = p.a;
        b[at] = p.b;
        // Later bytes differ the other way round, and bytes past n differ too.
        for (std::size_t k = at + 1; k < sizeof a; ++k) a[k] = p.a < p.b ? 0xFF : 0x00;
        const int want = p.a > p.b ? static_cast<int>(at) + 1 : -static_cast<int>(at) - 1;
        EXPECT_EQ(IXCOMP(a, b, n), want) << "n " << n << " at " << at;
        EXPECT_EQ(ixcomp_bytes(a, b, n), want) << "n " << n << " at " << at;
      }
    }
  }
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
