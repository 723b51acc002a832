#include "lists/fields/text_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lists/records/data_type.h"

namespace {

// The one-pass spacing of `text` is the string road's, cut to a value.
void ExpectSpacedAsTheStringRoadSpaces(std::string const& text) {
  char expected[kValueBufferSize] = {};
  Copy(CrLfToSpace(CKVString(text.c_str())), expected);
  char spaced[kValueBufferSize];
  std::memset(spaced, 0x55, sizeof spaced);
  CopyTextCrLfToSpace(text, spaced);
  EXPECT_STREQ(spaced, expected);
}

// The copies made without a string between give what the string road
// gives: each CR LF one space, then each CR left one space, at most 255
// characters, a CR cut from its LF at the 255th kept as a lone CR.
TEST(TextValues, CopiesWithoutAStringGiveWhatTheStringRoadGives) {
  std::string const long_text = std::string(254, 'x') + "\r\nrest";
  std::string const cases[] = {"",        "plain",   "a\r\nb",  "\r\r\n",  "\n\r",      "a\rb",
                               "x\r",     "\r",      "\r\n\r\n", "\n\n",   "a\r\n\rb\n", long_text,
                               std::string(300, 'y')};
  for (std::string const& text : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    // What a record's text read gives: at most 255 characters.
    std::string const read = text.substr(0, kMaxValueText);
    ExpectSpacedAsTheStringRoadSpaces(read);

    char plain_expected[kValueBufferSize] = {};
    Copy(CKVString(read.c_str()), plain_expected);
    char plain[kValueBufferSize];
    std::memset(plain, 0x55, sizeof plain);
    CopyText(read, plain);
    EXPECT_STREQ(plain, plain_expected);
  }
}

// A whole text record's text, longer than a value holds, spaced in one pass
// gives the first 255 characters of the string road's spacing of it all:
// a pair across the 255th character is one space, not a CR.
TEST(TextValues, LongTextsSpacedInOnePassGiveTheStringRoadsFirst255) {
  std::string const cases[] = {std::string(254, 'x') + "\r\nrest", std::string(254, 'x') + "\r\r\n" + std::string(9, 'z'),
                               std::string(200, '\r') + std::string(200, 'y'), std::string(150, 'a') + std::string(200, '\n'),
                               [] {
                                 std::string pairs;
                                 for (int i = 0; i < 200; ++i) pairs += "ab\r\n";
                                 return pairs;
                               }()};
  for (std::string const& text : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    ExpectSpacedAsTheStringRoadSpaces(text);
  }
}

}  // namespace
