/*
 * Tests text comparison, range checks, byte comparison and the error slot of a FileAccess built
 * with handle 0, that is, with no company file. Each test builds its own access inside
 * captured_stderr, because the constructor logs that the collating table is being cleared. With
 * that zero table lengths decide text order, so the expected results show lengths and padding, not
 * the alphabet.
 */
#include <gtest/gtest.h>

#include "lists/access/file_access.h"
#include "testing/captured_stderr.h"

namespace {

using testing_support::captured_stderr;

// Without an open company file the collating table is all zeros: every
// comparison falls through both passes to the lengths.
TEST(FileAccessText, WithoutAFileTheTableIsZeroAndLengthDecides) {
  std::string log;
  std::unique_ptr<FileAccess> access;
  log = captured_stderr([&] { access = std::make_unique<FileAccess>(0); });
  EXPECT_NE(log.find("]: LoadAlternateSequenceTable is being cleared\n"), std::string::npos) << log;
  const std::int16_t* table = access->GetAlternateSequenceTable();
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], 0) << i;

  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"abc", "ABC", 0}, {"zz", "aaa", -1}, {"aaa", "zz", 1}, {"", "", 0}, {"", "a", -1},
  };
  for (const Case& c : cases) {
    // The result is the sign of the length difference: "zz" against "aaa" is 2 against 3, hence
    // -1.
    EXPECT_EQ(access->CompareUsingAlternateSequenceTable(c.a, c.b), c.order) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(access->IsLessThanCompareUsingAlternateSequenceTable("zz", "aaa"));
  EXPECT_TRUE(access->IsGreaterThanCompareUsingAlternateSequenceTable("aaa", "zz"));
  EXPECT_TRUE(access->IsEqualCompareUsingAlternateSequenceTable("abc", "xyz"));
}

TEST(FileAccessText, RangesAndIdentifierPadding) {
  std::unique_ptr<FileAccess> access;
  captured_stderr([&] { access = std::make_unique<FileAccess>(0); });
  // Lengths decide with the zero table, which shows where padding happened.
  EXPECT_TRUE(access->IsIdInRange("123", "100", "200"));   // 00000123 within 00000100..00000200
  EXPECT_FALSE(access->IsIdInRange("99A", "100", "200"));  // unpadded: shorter than the padded bounds
  EXPECT_FALSE(access->IsIdInRange("123", "1", "ZZ"));     // bounds not all digits: unpadded, "123" > "ZZ"
  EXPECT_TRUE(access->IsIdInRange("123", "", ""));
  EXPECT_TRUE(access->IsInRange("abc", "", ""));
  // An empty bound leaves its side open. Against the lower bound "abc", "ab" has 2 characters to 3
  // and falls below it.
  EXPECT_FALSE(access->IsInRange("ab", "abc", ""));
  EXPECT_TRUE(access->IsInRange("abc", "ab", ""));
  EXPECT_FALSE(access->IsInRange("abcd", "ab", "abc"));
  EXPECT_TRUE(access->IsInRange("abc", "ab", "xyz"));
}

TEST(FileAccessText, ByteCompareAndErrors) {
  const std::uint8_t a[] = {1, 0x80, 3};
  const std::uint8_t b[] = {1, 0x7F, 9};
  // Index 1 decides: 0x80 is 128 and 0x7F is 127, so a is greater and the later 3 against 9 has no
  // say. As signed bytes the result would flip.
  EXPECT_EQ(FileAccess::ByteCompare(a, b, 3), 1);  // unsigned bytes
  EXPECT_EQ(FileAccess::ByteCompare(a, b, 1), 0);
  EXPECT_EQ(FileAccess::ByteCompare(a, b, 0), 0);
  EXPECT_EQ(FileAccess::ByteCompare(b, a, -4), 0);

  std::unique_ptr<FileAccess> access;
  captured_stderr([&] { access = std::make_unique<FileAccess>(0); });
  access->SetError(1215);
  EXPECT_TRUE(access->ErrorOccured());
  // This read also resets the error, so the check that one is set has to come first.
  EXPECT_EQ(access->GetAndClearError(), 1215);
  EXPECT_FALSE(access->ErrorOccured());
  EXPECT_FALSE(access->IsFileAccessAllowed());
  EXPECT_EQ(access->UseRecord(4, 0), nullptr);
  EXPECT_FALSE(access->DeleteRecord(4, -1));
  EXPECT_EQ(access->GetRecordPosition(4, 0), 0);
  EXPECT_FALSE(access->ReleaseRecord(4, static_cast<char**>(nullptr)));
  // With nothing open the two key calls report true even for a null key, whereas deleting and
  // releasing report false.
  EXPECT_TRUE(access->UntransformIXKey(4, 2, 0x2, nullptr, 8));
  EXPECT_TRUE(access->BuildIXKey(4, 2, 0, nullptr));
  EXPECT_TRUE(FileAccess::IsPayrollContributionAnExpense(6));
  EXPECT_FALSE(FileAccess::IsPayrollContributionAnExpense(4));
}

}  // namespace
