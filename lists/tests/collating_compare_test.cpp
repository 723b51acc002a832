#include "lists/access/collating_compare.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/kv_string.h"
#include "lists/tests/support/collating_reference.h"

using lists_testing::LetterWeights;
using lists_testing::ReferenceCollatingCompare;

namespace {

TEST(CollatingCompare, UpperCaseFirstThenAsTheyStandThenLength) {
  std::array<std::int16_t, 256> const w = LetterWeights();
  struct Case {
    char const* a;
    char const* b;
    bool fold;
    int order;
  };
  Case const cases[] = {
      {"abc", "abd", false, -1},
      {"abc", "ABC", false, -1},      // equal upper-cased; lower case weighs less
      {"Abc", "aBC", false, 1},       // the first place that differs decides
      {"abc", "ABC", true, 0},        // both upper-cased before comparing
      {"b", "Ab", false, 1},          // case matters only after the letters
      {"\x8E", "e", false, 0},        // é weighs as e in both passes: equal
      {"\x8E", "E", false, -1},
      {"\x8E", "E", true, 0},         // É once upper-cased
      {"caf\x8E", "CAF\x83", false, -1},
      {"ax", "ay", false, 0},         // x and y weigh the same
      {"ab", "abc", false, -1},       // the terminator weighs least
      {"", "a", false, -1},
      {"", "", false, 0},
      {"10", "9", false, -1},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(CompareCollating(w.data(), c.a, c.b, c.fold), c.order) << c.a << " / " << c.b << " fold " << c.fold;
    EXPECT_EQ(CompareCollating(w.data(), c.b, c.a, c.fold), -c.order) << c.b << " / " << c.a << " fold " << c.fold;
  }
  // Without weights only the lengths count.
  EXPECT_EQ(CompareCollating(nullptr, "zz", "aaa"), -1);
  EXPECT_EQ(CompareCollating(nullptr, "abc", "xyz"), 0);
}

TEST(CollatingCompare, AgreesWithTheTwoPassReference) {
  std::array<std::int16_t, 256> const letters = LetterWeights();
  // Character 0 weighing more than letters: at the shorter text's end its
  // terminator can then win, or tie with a letter of the same weight.
  std::array<std::int16_t, 256> heavyEnd = letters;
  heavyEnd[0] = letters['b'];
  // Negative weights, and ties between unrelated characters.
  std::array<std::int16_t, 256> folded{};
  for (int c = 0; c < 256; ++c) folded[static_cast<std::size_t>(c)] = static_cast<std::int16_t>((c * 37) % 11 - 5);
  std::int16_t const* const tables[] = {letters.data(), heavyEnd.data(), folded.data(), nullptr};

  std::string const alphabet = "aAbBxyXY0\x8E\x83\x8A\x80";
  std::mt19937 random(1216);
  std::vector<std::string> texts = {"", "a", "A", "b", "ab", "aB", "abc"};
  for (int i = 0; i < 150; ++i) {
    std::string text;
    for (std::size_t n = random() % 5; n > 0; --n) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (std::int16_t const* table : tables) {
    for (std::string const& a : texts) {
      for (std::string const& b : texts) {
        CKVString x(a.c_str()), y(b.c_str());
        ASSERT_EQ(CompareCollating(table, a, b), ReferenceCollatingCompare(table, x, y)) << a << " / " << b;
        x.MakeUpper();
        y.MakeUpper();
        ASSERT_EQ(CompareCollating(table, a, b, true), ReferenceCollatingCompare(table, x, y)) << a << " / " << b;
      }
    }
  }
}

}  // namespace
