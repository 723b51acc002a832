/*
 * Checks the Mac Roman conversions against two included reference tables, then against byte
 * strings written by hand. The table tests go through the byte range one value at a time; the
 * UTF-8 and UTF-16 tests convert runs of text and look at where a conversion stops. The last test
 * compares strings with case and diacritics ignored or not.
 */
#include "foundation/mac_roman.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/text_utilities.h"

namespace {

using namespace std::string_literals;

constexpr char16_t kReference[256] = {
#include "data/mac_roman_reference.inc"
};

struct CasePair {
  unsigned char lower;
  unsigned char upper;
};
constexpr CasePair kCaseReference[] = {
#include "data/mac_roman_case_reference.inc"
};

TEST(MacRomanTableTest, AgreesWithTheReferenceInBothDirections) {
  std::set<char32_t> mapped;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(static_cast<uint32_t>(mac_roman::ToUnicode(static_cast<unsigned char>(b))),
              static_cast<uint32_t>(kReference[b]))
        << "byte " << b;
    EXPECT_EQ(mac_roman::FromUnicode(kReference[b]), b) << "byte " << b;
    mapped.insert(kReference[b]);
  }
  // A repeated reference entry would leave fewer than 256 here, and the sweep below needs the
  // exact set of mapped characters.
  ASSERT_EQ(mapped.size(), 256u);
  // Every other character of the basic plane, and everything beyond it, has
  // no Mac Roman byte.
  for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
    // cp is 32 bits wide because a char16_t would wrap from 0xFFFF to 0 and never end the loop.
    if (mapped.count(cp) == 0) {
      ASSERT_EQ(mac_roman::FromUnicode(cp), -1) << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_EQ(mac_roman::FromUnicode(0x1F600), -1);
  EXPECT_EQ(mac_roman::FromUnicode(0x10FFFF), -1);
}

TEST(MacRomanTableTest, CaseMappingAgreesWithTheReference) {
  unsigned char upper[256];
  unsigned char lower[256];
  // Both tables start as the identity, so a byte without a pair is expected back unchanged.
  for (int b = 0; b < 256; ++b) upper[b] = lower[b] = static_cast<unsigned char>(b);
  for (const CasePair& pair : kCaseReference) {
    upper[pair.lower] = pair.upper;
    lower[pair.upper] = pair.lower;
  }
  for (int b = 0; b < 256; ++b) {
    char up = static_cast<char>(b);
    char down = static_cast<char>(b);
    UppercaseText(&up, 1);
    LowercaseText(&down, 1);
    // Without the cast, a result of 0x8E would read as -114 where char is signed and not match
    // 142.
    EXPECT_EQ(static_cast<unsigned char>(up), upper[b]) << "byte " << b;
    EXPECT_EQ(static_cast<unsigned char>(down), lower[b]) << "byte " << b;
  }
}

TEST(MacRomanUtf8Test, ConvertsByHandWrittenFixtures) {
  struct Case {
    std::string mac_roman;
    std::string utf8;
  };
  // The last row needs the s suffix: a plain literal would end at its leading zero byte and give
  // an empty string.
  const Case cases[] = {
      {"Abc", "Abc"},
      {"caf\x8E", "caf\xC3\xA9"},             // é
      {"\xDB", "\xE2\x82\xAC"},               // euro sign
      {"\xF0", "\xEF\xA3\xBF"},               // private-use character
      {"\xCA\xA5", "\xC2\xA0\xE2\x80\xA2"},   // no-break space, bullet
      {"\x00\x7F"s, "\x00\x7F"s},
  };
  for (const Case& c : cases) {
    std::string utf8;
    ASSERT_TRUE(mac_roman::AppendUtf8(c.mac_roman.data(), c.mac_roman.size(), utf8));
    EXPECT_EQ(utf8, c.utf8);
    std::string back;
    ASSERT_TRUE(mac_roman::AppendFromUtf8(c.utf8, back));
    EXPECT_EQ(back, c.mac_roman);
  }

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8;
  ASSERT_TRUE(mac_roman::AppendUtf8(all.data(), all.size(), utf8));
  std::string back;
  ASSERT_TRUE(mac_roman::AppendFromUtf8(utf8, back));
  EXPECT_EQ(back, all);
}

TEST(MacRomanUtf8Test, RejectsMalformedAndUnmappableText) {
  struct Case {
    std::string utf8;
    // What out holds after the failure: the text ahead of the offending sequence stays, so the
    // U+0100 row keeps x and does not reach y.
    std::string converted_before;
  };
  const Case cases[] = {
      {"a\x80", "a"},                 // stray continuation byte
      {"a\xC0\xAF", "a"},             // overlong '/'
      {"a\xED\xA0\x80", "a"},         // encoded surrogate
      {"ab\xE2\x82", "ab"},           // cut short
      {"\xF0\x9F\x98\x80", ""},       // valid, outside the basic plane
      {"x\xC4\x80y", "x"},            // U+0100, not in Mac Roman
      {"\xF8\x88\x80\x80\x80", ""},   // five-byte form
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(mac_roman::AppendFromUtf8(c.utf8, out));
    EXPECT_EQ(out, c.converted_before);
  }
}

TEST(MacRomanUtf16Test, StopsAtUnmappableUnitsAndAtCapacity) {
  // The filler shows what was written: with room for 2 of 3 units, a and 0x8E land in front and
  // two '#' stay.
  char dest[4] = {'#', '#', '#', '#'};
  bool complete = true;
  const char16_t units[] = {u'a', 0x00E9, u'c'};
  EXPECT_EQ(mac_roman::FromUtf16(units, 3, dest, 2, &complete), 2u);
  EXPECT_FALSE(complete);
  EXPECT_EQ(std::string(dest, 4), "a\x8E##");

  // Neither half of a surrogate pair has a byte, so conversion stops after x although dest has
  // room for more.
  const char16_t with_surrogate[] = {u'x', 0xD83D, 0xDE00};
  EXPECT_EQ(mac_roman::FromUtf16(with_surrogate, 3, dest, 4, &complete), 1u);
  EXPECT_FALSE(complete);

  EXPECT_EQ(mac_roman::FromUtf16(units, 3, dest, 4, &complete), 3u);
  EXPECT_TRUE(complete);

  std::u16string out;
  ASSERT_TRUE(mac_roman::AppendUtf16("\x8E\xDB", 2, out));
  EXPECT_EQ(out, u"\u00E9\u20AC");
}

TEST(EqualStringTest, FoldsCaseAndDiacriticsOnlyWhenAsked) {
  struct Case {
    const char* a;
    const char* b;
    // Expected results for the four flag settings below, from both distinctions kept to both
    // ignored. A capital É against a plain e differs in both respects, so only the last setting
    // makes them equal.
    bool exact, no_case, no_diacritic, neither;
  };
  const Case cases[] = {
      {"abc", "abc", true, true, true, true},
      {"abc", "ABC", false, true, false, true},
      {"\x83t\x8E", "\x8Et\x8E", false, true, false, true},  // Été / été
      {"\x83t\x8E", "ete", false, false, false, true},
      {"caf\x8E", "cafe", false, false, true, true},
      {"ab", "abc", false, false, false, false},
      {"\xBE", "\xAE", false, true, false, true},            // æ / Æ
  };
  for (const Case& c : cases) {
    const int la = static_cast<int>(strlen(c.a));
    const int lb = static_cast<int>(strlen(c.b));
    EXPECT_EQ(EqualString(c.a, la, c.b, lb, true, true), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(EqualString(c.a, la, c.b, lb, false, true), c.no_case) << c.a << " " << c.b;
    EXPECT_EQ(EqualString(c.a, la, c.b, lb, true, false), c.no_diacritic) << c.a << " " << c.b;
    EXPECT_EQ(EqualString(c.a, la, c.b, lb, false, false), c.neither) << c.a << " " << c.b;
  }
}

}  // namespace
