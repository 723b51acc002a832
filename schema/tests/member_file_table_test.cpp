/*
 * Checks the constant table of member files and the definitions made from it. A row of
 * gMEMFCBInitList is found by member number; fillMEMFCBInit joins it with a record length and a
 * typical length, and the encode functions lay rows and definitions out as bytes. The expected
 * images fix field order, widths and little-endian numbers, while other tests compare the rows
 * with the index and layout definitions, which have to change together with them.
 */
#include "schema/member_file_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "schema/member_indexes.h"
#include "schema/member_layouts.h"
#include "schema/member_record_sizes.h"
#include "schema/tests/support/expected_members.h"
#include "testing/hex_bytes.h"

namespace schema {
namespace {

using testing_support::hexBytes;

// The number is used directly as the table index, so it must lie between 0 and 47. The encoder
// writes into a zeroed buffer.
std::vector<std::uint8_t> rowImage(int n) {
  std::array<std::uint8_t, kMemberTableRowSize> image{};
  encodeMemberTableRow(gMEMFCBInitList[n], image);
  return {image.begin(), image.end()};
}

// A row takes 46 bytes: 6 for the name, 1 each for mode and index count, 21 key lengths, a spare
// byte, two 16-bit numbers and 12 for the zero record's name.
TEST(MemberFileTable, RowImageOfMisc) {
  const auto expected = hexBytes(
      "6d 69 73 63 00 00"                          // "misc"
      "00"                                         // fixed length
      "03"                                         // three indexes
      "04 0e 20 00 00 00 00 00 00 00 00 00 00 00"  // key lengths 4, 14, 32
      "00 00 00 00 00 00 00"
      "00"                                         // spare
      "01 00"                                      // file number 1
      "24 00"                                      // zero record of 36 bytes
      "4d 69 73 63 52 65 63 5a 20 20 20 00");      // "MiscRecZ   "
  // Checked first, so that a miscounted literal is reported as such and not as an encoder
  // mismatch.
  ASSERT_EQ(expected.size(), kMemberTableRowSize);
  EXPECT_EQ(rowImage(1), expected);
}

// The counterpart of misc: mode 4 marks the variable length, and the five-letter name leaves two
// blanks after "RecZ" where misc has three.
TEST(MemberFileTable, RowImageOfVariableLengthAlpha) {
  const auto expected = hexBytes(
      "61 6c 70 68 61 00"                          // "alpha"
      "04"                                         // variable length
      "01"                                         // index 1 only
      "04 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00 00 00 00 00 00 00"
      "00"
      "02 00"
      "24 00"
      "41 6c 70 68 61 52 65 63 5a 20 20 00");      // "AlphaRecZ  "
  ASSERT_EQ(expected.size(), kMemberTableRowSize);
  EXPECT_EQ(rowImage(2), expected);
}

// The table repeats facts that the index and layout definitions also hold; this test keeps the
// copies equal. Changing an index there means changing the count and key length here.
TEST(MemberFileTable, RowsAgreeWithTheIndexDefinitions) {
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    const MemberTableRow& row = gMEMFCBInitList[m.number];
    EXPECT_STREQ(row.fName, m.name);
    EXPECT_EQ(row.fFileNumber, m.number);
    EXPECT_EQ(row.fIndexCount, memberIndexCount(m.number));
    // Runs over all the slots, past the member's last index, so that unused key lengths are held
    // to 0.
    for (int k = 1; k <= kMaxIndexesPerFile; ++k) {
      const IndexDefinition* def = memberIndex(m.number, k);
      EXPECT_EQ(row.fKeyLengths[k - 1], def ? def->keyContentLength() : 0) << "index " << k;
    }
    EXPECT_EQ(row.fFileMode, memberLayoutClass(m.number) == LayoutClass::kVariable ? kFileModeVariable : 0);
    EXPECT_EQ(row.fZeroRecSize, 36);

    // The member's name with a capital, "RecZ", blanks to 11 characters.
    std::string zeroName = m.name;
    zeroName[0] = static_cast<char>(zeroName[0] - 'a' + 'A');
    zeroName += "RecZ";
    zeroName.resize(11, ' ');
    // Twelve bytes are read by count, so the closing NUL is compared too. For misc that is
    // "MiscRecZ", three blanks and the NUL.
    EXPECT_EQ(std::string(row.fZeroRecName, 12), zeroName + '\0');
  }
  // Row 0 is an empty placeholder that lets member numbers serve as indexes without subtracting 1.
  const MemberTableRow& empty = gMEMFCBInitList[0];
  EXPECT_EQ(empty.fFileNumber, 0);
  EXPECT_EQ(empty.fIndexCount, 0);
}

// The definition puts two 32-bit lengths between the name and the mode. Record length 784 is
// 0x310, stored as 10 03 00 00.
TEST(MemberFileTable, DefinitionOfAMember) {
  MEMFCBInit misc;
  ASSERT_TRUE(fillMEMFCBInit(1, defaultRecordLength(1), &misc));
  std::array<std::uint8_t, kMEMFCBInitSize> image{};
  encodeMEMFCBInit(misc, image);
  const auto expected = hexBytes(
      "6d 69 73 63 00 00"
      "10 03 00 00"                                // record length 784
      "10 03 00 00"                                // typical length 784
      "00 03"
      "04 0e 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00"
      "01 00 24 00"
      "4d 69 73 63 52 65 63 5a 20 20 20 00");
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), expected);

  // For a variable-length member the two lengths part: iptxt has 22 fixed bytes but a typical
  // record of 180.
  MEMFCBInit iptxt;
  ASSERT_TRUE(fillMEMFCBInit(27, defaultRecordLength(27), &iptxt));
  EXPECT_EQ(iptxt.fRecordLength, 22u);
  EXPECT_EQ(iptxt.fTypicalLength, 180u);
  EXPECT_EQ(iptxt.fFileMode, kFileModeVariable);
  EXPECT_STREQ(iptxt.fZeroRecName, "IptxtRecZ  ");
}

// The marker value 7 shows that a refused number leaves the caller's record length alone. A null
// target is refused as well, even with a valid member number.
TEST(MemberFileTable, DefinitionRefusesNumbersOutsideTheMembers) {
  MEMFCBInit untouched;
  untouched.fRecordLength = 7;
  for (int n : {0, 48, -1}) {
    EXPECT_FALSE(fillMEMFCBInit(n, 100, &untouched)) << n;
    EXPECT_EQ(untouched.fRecordLength, 7u);
  }
  EXPECT_FALSE(fillMEMFCBInit(1, 100, nullptr));
}

// Follows each length from base to record to typical. Base 772 becomes 784 and 34 becomes 48, the
// next multiples of 16, while 272 already is one. Variable members such as 27 keep their base of
// 22 and differ in the typical length. Numbers outside the members give 0 throughout.
TEST(MemberFileTable, TypicalLengthsAndRounding) {
  struct Case { int member; std::uint32_t base; std::uint32_t record; std::uint32_t typical; };
  const Case cases[] = {
      {1, 772, 784, 784},  {2, 22, 22, 110},    {3, 22, 22, 110},   {18, 22, 22, 110},
      {20, 66, 66, 72},    {39, 22, 22, 72},    {27, 22, 22, 180},  {44, 20, 20, 20},
      {26, 272, 272, 272}, {35, 34, 48, 48},    {0, 0, 0, 0},       {48, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(baseRecordLength(c.member), c.base);
    EXPECT_EQ(defaultRecordLength(c.member), c.record);
    EXPECT_EQ(typicalRecordLength(c.member, c.record), c.typical);
  }
  // The data manager refuses a table whose records reach 833 bytes.
  std::uint32_t longest = 0;
  for (int n = 1; n <= kMemberFileCount; ++n) longest = std::max(longest, defaultRecordLength(n));
  // 832 is the last length the data manager accepts, so the longest default record can grow by 16
  // bytes at most.
  EXPECT_EQ(longest, 816u);
}

// This shorter definition ends after the spare byte, with no file number or zero record, and takes
// 38 bytes. The fixed part of 24 covers 20 bytes of fields and the blob's 4-byte length prefix.
TEST(MemberFileTable, TransListDefinition) {
  std::array<std::uint8_t, kIsamFCBInitSize> image{};
  encodeIsamFCBInit(gTransFileIsamFCBInit, image);
  const auto expected = hexBytes(
      "74 72 6e 70 72 00"                          // "trnpr"
      "18 00 00 00"                                // fixed part 24
      "00 00 00 00"                                // typical length 0
      "04 01"                                      // variable length, one index
      "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      "00");
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), expected);
}

}  // namespace
}  // namespace schema
