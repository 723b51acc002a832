#include "lists/access/collating_compare.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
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

// Keys of the ranks compared as bytes give the comparison's order wherever
// ranks are made: every pair of texts of a mixed alphabet, both passes,
// with and without case folding, texts of every length up to 6 against
// one another. Where a character weighs what the terminator weighs, or
// there are no weights, no ranks are made: the order of two texts of
// different lengths could then come from the second pass.
TEST(CollatingRanks, KeysComparedAsBytesGiveTheCollatingOrder) {
  std::array<std::int16_t, 256> const letters = LetterWeights();
  // The terminator heavier than any letter, weights below zero, ties.
  std::array<std::int16_t, 256> heavyEnd{};
  for (int c = 0; c < 256; ++c) heavyEnd[static_cast<std::size_t>(c)] = static_cast<std::int16_t>((c * 37) % 11 - 5);
  heavyEnd[0] = 300;
  std::array<std::int16_t, 256> sharedEnd = letters;
  sharedEnd['Q'] = letters[0];
  // Only an upper-cased letter may meet the terminator's weight: the
  // first pass reads upper-cased characters alone.
  std::array<std::int16_t, 256> lowerAtEnd = letters;
  lowerAtEnd['q'] = letters[0];
  lowerAtEnd['Q'] = 55;
  struct Table {
    char const* what;
    std::int16_t const* weights;
    bool ranked;
  };
  Table const tables[] = {
      {"letters", letters.data(), true},
      {"heavy terminator, negative weights", heavyEnd.data(), true},
      {"an upper-case letter weighing as the terminator", sharedEnd.data(), false},
      {"a lower-case letter weighing as the terminator", lowerAtEnd.data(), true},
      {"no weights", nullptr, false},
  };
  std::string const alphabet = "aAbBqQxyXY0 \x8E\x83\x8A\x80\xFF";
  std::mt19937 random(20261217);
  std::vector<std::string> texts = {"", "a", "A", "q", "Q", "aq", "ab", "aB", "abc", "\xFF"};
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (std::size_t n = random() % 7; n > 0; --n) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  for (Table const& table : tables) {
    for (bool const fold : {false, true}) {
      SCOPED_TRACE(std::string(table.what) + (fold ? ", folded" : ""));
      CollatingRanks ranks;
      ASSERT_EQ(MakeCollatingRanks(table.weights, fold, ranks), table.ranked);
      if (!table.ranked) continue;
      for (std::string const& a : texts) {
        for (std::string const& b : texts) {
          std::array<std::uint8_t, 32> x{}, y{};
          WriteCollatingKey(ranks, a, x.data());
          WriteCollatingKey(ranks, b, y.data());
          ASSERT_EQ(sign(std::memcmp(x.data(), y.data(), x.size())), CompareCollating(table.weights, a, b, fold))
              << a << " / " << b;
        }
      }
    }
  }
}

}  // namespace
