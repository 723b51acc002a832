/*
 * Checks the bounded C string routines by the bytes they leave in the whole destination, not just
 * by the text before the terminator. The copy, concatenation and format tests mostly write into a
 * GuardedBuffer, whose filler and guard bytes show what was cleared, what was left alone and
 * whether anything was written outside. The edit, compare and wildcard tests are tables of inputs
 * and exact results.
 */
#include "foundation/c_string_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A destination of `size` bytes between guard bytes, so a write past the
// buffer shows up as a changed guard.
struct GuardedBuffer {
  // The size must be at least 1, since size - 1 is computed unsigned and one byte is kept for the
  // terminator. Size 6 with "ab" gives 5A 'a' 'b' 00 77 77 77 5A; longer initial text is cut to
  // size - 1.
  explicit GuardedBuffer(int size, const std::string& initial = "")
      : bytes(static_cast<size_t>(size) + 2, '\x5A'), size(size) {
    std::fill(bytes.begin() + 1, bytes.end() - 1, '\x77');
    const size_t kept = std::min(initial.size(), static_cast<size_t>(size) - 1);
    std::copy_n(initial.begin(), kept, bytes.begin() + 1);
    bytes[1 + kept] = '\0';
  }
  char* dest() { return bytes.data() + 1; }
  // Returns all size bytes, embedded zeros included, so expected values need the s suffix; a plain
  // literal would end at its first zero.
  std::string contents() const { return bytes.substr(1, static_cast<size_t>(size)); }
  bool guards_intact() const { return bytes.front() == '\x5A' && bytes.back() == '\x5A'; }

  std::string bytes;
  int size;
};

TEST(StringCopyTest, CopiesTruncatesAndClearsTheRest) {
  struct Case {
    int size;
    const char* src;
    int n;  // -1: StringCopy, else StringNCopy with n
    std::string expected;
  };
  // Both n and size - 1 limit the copy, and the smaller wins: n 3 takes "abc", while n 9 into 6
  // bytes still yields "abcde".
  const Case cases[] = {
      {6, "abc", -1, "abc\0\0\0"s},
      {6, "abcdefgh", -1, "abcde\0"s},
      {6, "abcde", -1, "abcde\0"s},
      {6, nullptr, -1, "\0\0\0\0\0\0"s},
      {6, "", -1, "\0\0\0\0\0\0"s},
      {1, "abc", -1, "\0"s},
      {6, "abcdefgh", 3, "abc\0\0\0"s},
      {6, "ab", 4, "ab\0\0\0\0"s},
      {6, "abcdefgh", 5, "abcde\0"s},
      {6, "abcdefgh", 9, "abcde\0"s},
      {6, nullptr, 3, "\0\0\0\0\0\0"s},
      {6, "abc", 0, "\0\0\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size, "zzzz");
    char* result = c.n < 0 ? StringCopy(buffer.dest(), c.size, c.src)
                           : StringNCopy(buffer.dest(), c.size, c.src, c.n);
    EXPECT_EQ(result, buffer.dest());
    EXPECT_EQ(buffer.contents(), c.expected) << "size " << c.size << " n " << c.n;
    EXPECT_TRUE(buffer.guards_intact());
  }
  EXPECT_EQ(StringCopy(nullptr, 6, "abc"), nullptr);
}

TEST(StringConcatTest, AppendsWithinTheBufferAndClearsTheRest) {
  struct Case {
    const char* initial;
    int size;
    const char* src;
    int n;  // -1: StringConcat, else StringNConcat with n
    std::string expected;
  };
  // With "abc" in 8 bytes four characters still fit, so "defghij" is cut to "defg" even with n 6.
  // A null source writes nothing, so the filler after the old terminator remains.
  const Case cases[] = {
      {"abc", 8, "de", -1, "abcde\0\0\0"s},
      {"abc", 8, "defghij", -1, "abcdefg\0"s},
      {"abcdefg", 8, "xyz", -1, "abcdefg\0"s},  // full buffer: unchanged
      {"abc", 8, nullptr, -1, "abc\0\x77\x77\x77\x77"s},
      {"", 4, "wxyz", -1, "wxy\0"s},
      {"abc", 8, "defghij", 2, "abcde\0\0\0"s},
      {"abc", 8, "defghij", 6, "abcdefg\0"s},
      {"abc", 8, "d", 3, "abcd\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size, c.initial);
    if (c.n < 0) {
      StringConcat(buffer.dest(), c.size, c.src);
    } else {
      StringNConcat(buffer.dest(), c.size, c.src, c.n);
    }
    EXPECT_EQ(buffer.contents(), c.expected) << c.initial << " + " << (c.src ? c.src : "null");
    EXPECT_TRUE(buffer.guards_intact());
  }
}

TEST(StringFormatTest, FormatsIntoTheBufferWithoutOverrunningIt) {
  GuardedBuffer copy(6, "zz");
  StringCopyVarg(copy.dest(), 6, "%s-%d", "abc", 42);
  // Six bytes hold five characters, so "abc-42" loses its last digit to the terminator.
  EXPECT_EQ(copy.contents(), "abc-4\0"s);
  EXPECT_TRUE(copy.guards_intact());

  GuardedBuffer concat(10, "ab");
  StringConcatVarg(concat.dest(), 10, "%03d|%c", 7, 'x');
  EXPECT_EQ(concat.contents(), "ab007|x\0\0\0"s);

  // Output longer than the 8 KB work buffer is cut at 8,191 characters, not
  // written past it.
  const std::string long_text(10000, 'q');
  std::vector<char> big(9000, '\x77');
  StringCopyVarg(big.data(), static_cast<int>(big.size()), "%s", long_text.c_str());
  EXPECT_EQ(std::string(big.data()), std::string(8191, 'q'));
  // This byte was 77 before the call, so a zero shows that clearing reaches the end of the
  // destination.
  EXPECT_EQ(big.back(), '\0');

  EXPECT_EQ(StringCopyVarg(nullptr, 6, "%d", 1), nullptr);
  GuardedBuffer untouched(4, "ab");
  StringCopyVarg(untouched.dest(), 4, nullptr);
  EXPECT_EQ(untouched.contents(), "ab\0\x77"s);
}

TEST(StringEditTest, FitSqueezeCompressAndAsciiCase) {
  struct Case {
    const char* text;
    char* (*edit)(char*);
    const char* expected;
  };
  // The " a b " rows show the CompressString modes: 0 removes every space, 1 the leading ones, 2
  // the trailing ones, 3 both ends, and 4 changes nothing. SqueezeString stops at a tab.
  const Case cases[] = {
      {"ab", [](char* t) { return FitString(t, 4); }, "ab  "},
      {"abcdef", [](char* t) { return FitString(t, 4); }, "abcd"},
      {"ab  ", [](char* t) { return SqueezeString(t); }, "ab"},
      {"ab \t", [](char* t) { return SqueezeString(t); }, "ab \t"},
      {" a b ", [](char* t) { return CompressString(t, 0); }, "ab"},
      {" a b ", [](char* t) { return CompressString(t, 3); }, "a b"},
      {" a b ", [](char* t) { return CompressString(t, 2); }, " a b"},
      {" a b ", [](char* t) { return CompressString(t, 1); }, "a b "},
      {"   ", [](char* t) { return CompressString(t, 1); }, ""},
      {" a b ", [](char* t) { return CompressString(t, 4); }, " a b "},
      // Only a-z and A-Z change case; Mac Roman letters (0x8E) stay.
      {"aZ\x8E{", [](char* t) { return StringToUpper(t); }, "AZ\x8E{"},
      {"aZ\x83@", [](char* t) { return StringToLower(t); }, "az\x83@"},
  };
  for (const Case& c : cases) {
    char buffer[16] = {};
    StringCopy(buffer, sizeof buffer, c.text);
    EXPECT_STREQ(c.edit(buffer), c.expected) << '"' << c.text << '"';
  }
}

TEST(StricmpTest, FoldsOnlyAsciiLettersAndComparesSigned) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Bytes compare as signed, so E9 is negative and sorts before 'a'. The "[" (5B) sorts after "a"
  // because letters fold to upper case (41).
  const Case cases[] = {
      {"abc", "ABC", 0},     {"ab", "abc", -1},        {"abc", "ab", 1},
      {nullptr, "", -1},     {"", nullptr, 1},         {nullptr, nullptr, 0},
      {"", "", 0},           {"\xE9", "a", -1},        {"a", "\xE9", 1},
      {"\x8E", "\x83", 1},   {"abd", "ABC", 1},        {"[", "a", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stricmp(c.a, c.b), c.expected)
        << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
}

TEST(WildcardTest, MatchesWholeTextWithStarAndQuestionMark) {
  struct Case {
    const char* text;
    const char* pattern;
    bool exact;
    bool ignoring_case;
  };
  // In "abcbd" the star of "a*b?" must stretch past the first b to succeed. The long run of a's
  // covers a matcher that retries every star recursively, whose running time would explode before
  // it could report the missing b.
  const Case cases[] = {
      {"abc", "a*", true, true},     {"abc", "*c", true, true},
      {"abc", "a?c", true, true},    {"abc", "*", true, true},
      {"abc", "***", true, true},    {"abc", "abc*", true, true},
      {"abc", "ab", false, false},   {"abc", "?", false, false},
      {"abc", "ABC", false, true},   {"abc", "A?C", false, true},
      {"", "", true, true},          {"", "*", true, true},
      {"", "?", false, false},       {"abc", "", false, false},
      {"abcbc", "*bc", true, true},  {"abcbd", "a*b?", true, true},
      {"abcbd", "a*bc", false, false},
      {"Company.TAV", "*.tav", false, true},
      {"\x8E" "t\x8E", "\x83*", false, false},  // no folding beyond ASCII
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*b", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringMatchWild(c.text, c.pattern), c.exact) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(StringIMatchWild(c.text, c.pattern), c.ignoring_case) << c.text << " ~ " << c.pattern;
  }
}

}  // namespace
