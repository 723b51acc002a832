/*
 * Checks the computed-field routines, called by number, against records built in memory. Each test
 * that reads records makes a CalcFixture, writes raw fields at fixed offsets into its
 * MemoryFileReads, and calls a routine through Text, Amount or CallRoutine itself. The fixture's
 * params stand for the list's settings and may change between calls. Tests of routines that go
 * through lines, cards and memos end by asking for a HeldCount of zero, since a record taken for
 * use has to be given back on the empty and unreadable paths too.
 */
#include "lists/fields/calc_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "codec/byte_order.h"
#include "lists/records/data_type.h"
#include "schema/member_record_sizes.h"
#include "testing/lists/memory_file_reads.h"

namespace {

using R = MemoryFileReads;

struct IncludedType : ListParameterReads {
  // Chooses the lines routine 26087 reads: with 0 the text at 112 of file 7, with 5 or 6 the text
  // at 56 of file 9.
  int value = 0;
  int GetIncludedType() const override { return value; }
};

struct CalcFixture {
  MemoryFileReads access;
  IncludedType params;
  // Takes the addresses of the two members above, so they have to be declared first; a later
  // change to params.value counts from the next call.
  CalcRoutines calc{&access, &params};

  std::vector<std::uint8_t>& Add(std::int16_t file, std::int32_t id) {
    return access.AddRecord(file, id, schema::defaultRecordLength(file));
  }
  // The 0xAA fill holds no zero byte, so an expected empty text proves that the routine wrote a
  // terminator at the start. strnlen stops at the buffer's end if none was written.
  std::string Text(std::int16_t routine, std::int32_t id) {
    char out[kValueBufferSize];
    std::memset(out, 0xAA, sizeof out);
    calc.CallRoutine(routine, id, out);
    return std::string(out, ::strnlen(out, sizeof out));
  }
  double Amount(std::int16_t routine, std::int32_t id) {
    std::uint8_t out[kValueBufferSize] = {};
    calc.CallRoutine(routine, id, reinterpret_cast<char*>(out));
    return codec::load_be_f64(out);
  }
  // A cash line of set `set` posting to `account` with the flags at 96.
  void Line(std::int32_t id, std::int32_t set, std::int32_t account, std::int16_t flags = 0) {
    auto& line = Add(7, id);
    R::PutLong(line, 68, set);
    R::PutLong(line, 40, account);
    R::PutShort(line, 96, flags);
  }
};

// Kind 16 turns the stored amount's sign round, 100 giving -100, while kinds 15 and 3 give it as
// stored. Routine 25967 answers 1 for kinds 15 and 16 and 0 for kind 3.
TEST(CalcRoutines, CardBalanceAndKind) {
  struct Case {
    std::int16_t kind;
    double amount;
    double balance;
    bool signBit;
    int hasBalance;
  };
  constexpr Case kCases[] = {
      {16, 100.0, -100.0, true, 1},  {16, 0.0, 0.0, false, 1},
      {15, 100.0, 100.0, false, 1},
      {3, 100.0, 100.0, false, 0},
  };
  for (Case const& c : kCases) {
    CalcFixture f;
    auto& card = f.Add(11, 9);
    R::PutShort(card, 12, c.kind);
    R::PutDouble(card, 248, c.amount);
    double const balance = f.Amount(25258, 9);
    EXPECT_EQ(balance, c.balance) << c.kind << " " << c.amount;
    // Negating 0.0 would give -0.0, which compares equal to 0.0, so only the sign bit shows that
    // an empty balance stays positive.
    EXPECT_EQ(std::signbit(balance), c.signBit) << c.kind << " " << c.amount;
    // Starts as neither answer, so a routine that leaves the flag alone fails.
    char flag = 7;
    f.calc.CallRoutine(25967, 9, &flag);
    EXPECT_EQ(flag, c.hasBalance);
  }
  // Card 12 was never added: a missing card has to give a zero amount.
  CalcFixture f;
  EXPECT_EQ(f.Amount(25258, 12), 0.0);
}

TEST(CalcRoutines, TextRoutines) {
  CalcFixture f;
  auto& line = f.Add(7, 5);
  R::PutShort(line, 100, 3);
  R::PutText(line, 112, "123");
  R::PutLong(line, 64, 61);
  auto& letters = f.Add(7, 6);
  R::PutShort(letters, 100, 6);
  R::PutText(letters, 112, "12a");
  R::PutLong(letters, 64, 62);
  auto& jobLine = f.Add(9, 4);
  R::PutShort(jobLine, 66, 0);
  R::PutText(jobLine, 56, "77");
  f.access.AddTextRecord(3, 61, {"first\rsecond", "other"});
  f.access.AddTextRecord(3, 62, {"", "only two"});
  auto& card = f.Add(11, 9);
  R::PutLong(card, 140, 40);
  // Routine 27059 goes from card 9 through the id at 140 to this record and takes its seventh
  // text. Its ten digits, without brackets, space and dash, are filled with eleven zeros on the
  // left to 21 characters.
  f.access.AddTextRecord(18, 40, {"1", "2", "3", "4", "5", "6", "(03) 9555-1234"});

  // The string tables are not there: the abbreviations are their keys.
  EXPECT_EQ(f.Text(27734, 5), "CD");
  EXPECT_EQ(f.Text(27734, 6), "");
  EXPECT_EQ(f.Text(27734, 0), "");
  EXPECT_EQ(f.Text(27734, 8), "GJ");            // unreadable: journal 0
  EXPECT_EQ(f.Text(27735, 4), "GJ");
  EXPECT_EQ(f.Text(26087, 5), "00000123");
  EXPECT_EQ(f.Text(26087, 6), "12a");
  // The same routine now reads file 9, so id 4 finds the "77" put at 56 of jobLine.
  f.params.value = 5;
  EXPECT_EQ(f.Text(26087, 4), "00000077");
  EXPECT_EQ(f.Text(27059, 9), std::string(11, '0') + "0395551234");
  EXPECT_EQ(f.Text(27059, 19), "");              // no such card
  // The memo's first text counts up to its CR; where that text is empty, as in memo 62, the second
  // is taken.
  EXPECT_EQ(f.Text(27738, 5), "first");
  EXPECT_EQ(f.Text(27738, 6), "only two");
  // With this preference at 1 the second text comes first, so the same line now gives "other".
  f.access.SetPreference(746, 1);
  EXPECT_EQ(f.Text(27738, 5), "other");
  EXPECT_EQ(f.Text(27736, 5), "other");          // no inquiry memo: the register memo
  EXPECT_EQ(f.access.HeldCount(), 0);
}

// A text of digits alone is made eight characters wide: "123" gets five zeros in front, and twelve
// digits keep their first eight. One character that is no digit, be it a sign, a point or a
// leading space, leaves the text as it is, and an empty text stays empty rather than becoming
// zeros.
TEST(CalcRoutines, SortByIdText) {
  struct Case {
    char const* text;  // the line's id text; null: no such line
    char const* expected;
  };
  // One object reads the cases in turn, as a sort does: nothing of one
  // line's text may show in the next one's.
  constexpr Case kCases[] = {
      {"123", "00000123"},
      {"1", "00000001"},
      {"12345678", "12345678"},
      {"123456789012", "12345678"},  // digits past the width are cut
      {"00042", "00000042"},
      {"12a", "12a"},
      {"1.5", "1.5"},
      {"-5", "-5"},
      {" 12", " 12"},
      {"", ""},
      {nullptr, ""},
      {"7", "00000007"},
  };
  for (int included : {0, 5, 6}) {
    for (bool inMemory : {false, true}) {
      CalcFixture f;
      f.params.value = included;
      // Reads that hold the lines in memory give the same texts, read in place.
      f.access.SetInMemory(inMemory);
      std::int16_t const file = included == 0 ? 7 : 9;
      int const at = included == 0 ? 112 : 56;
      std::int32_t id = 0;
      for (Case const& c : kCases) {
        ++id;
        // Ids follow the table, so the case without a text leaves a gap at id 11, and id 12 is
        // read straight after that failed read.
        if (c.text != nullptr) R::PutText(f.Add(file, id), at, c.text);
      }
      id = 0;
      for (Case const& c : kCases) {
        ++id;
        std::string const what = std::to_string(included) + (inMemory ? " in memory " : " ") +
                                 (c.text == nullptr ? "(none)" : c.text);
        EXPECT_EQ(f.Text(26087, id), c.expected) << what;
        // The direct getter has to agree with the numbered routine, having just been asked for the
        // same line.
        EXPECT_EQ(std::string(static_cast<char const*>(f.calc.GetSortByIDNum(id))), c.expected) << what;
      }
      // Ids of zero and below name no line and give an empty text.
      EXPECT_EQ(f.Text(26087, 0), "");
      EXPECT_EQ(f.Text(26087, -3), "");
      EXPECT_EQ(f.access.HeldCount(), 0);
      if (inMemory) {
        EXPECT_EQ(f.access.UseCount(), 0) << "every line read in place";
      }
    }
  }
  // With neither reads nor parameters attached, the routine still has to end its output: the first
  // byte goes from 0xAA to 0.
  CalcRoutines const unattached(nullptr, nullptr);
  char out[kValueBufferSize];
  std::memset(out, 0xAA, sizeof out);
  unattached.CallRoutine(26087, 5, out);
  EXPECT_EQ(out[0], 0);
}

// The text names the account on the other side of a line's set: that of the other lines if they
// share one, "Split" if they differ, nothing if there are none. Lines with account 0 or with flag
// 0x01 or 0x10 do not count, so the third case still comes down to account 300.
TEST(CalcRoutines, BankRegisterAccount) {
  struct Case {
    char const* what;
    std::vector<std::array<std::int32_t, 3>> others;  // id, account, flags
    char const* expected;
  };
  std::vector<Case> const cases = {
      {"one account", {{11, 300, 0}, {12, 300, 0}}, "1-1200"},
      {"two accounts", {{11, 300, 0}, {12, 301, 0}}, "Split"},
      {"skipped lines", {{11, 300, 0}, {12, 0, 0}, {13, 301, 0x01}, {14, 302, 0x10}}, "1-1200"},
      {"only the line", {}, ""},
  };
  for (Case const& c : cases) {
    CalcFixture f;
    f.access.SetAccountText(300, "1-1200");
    // Its own account, 299, must not count, or the first case would become "Split".
    f.Line(10, 7, 299);
    for (auto const& [id, account, flags] : c.others) f.Line(id, 7, account, static_cast<std::int16_t>(flags));
    f.Line(20, 8, 999);                          // another set
    EXPECT_EQ(f.Text(27739, 10), c.expected) << c.what;
    EXPECT_EQ(f.access.HeldCount(), 0) << c.what;
  }
}

// An unknown number must write nothing at all, not even a terminator.
TEST(CalcRoutines, UnknownRoutineLeavesTheBuffer) {
  CalcFixture f;
  char out[4] = {1, 2, 3, 4};
  f.calc.CallRoutine(25000, 1, out);
  EXPECT_EQ(std::memcmp(out, "\1\2\3\4", 4), 0);
}

}  // namespace
