/*
 * Compares the definitions of the 47 member files and of the transaction list file with expected
 * names, lengths, modes and index counts, and two of them byte for byte in encoded form. A member
 * definition can be had only while a state is current, so the tests that read one call start
 * first, and the refusal test also asks once before it. The limits and the transaction list are
 * checked without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datamanager/members/member_file_defs.h"
#include "testing/datamanager/dm_test_support.h"
#include "testing/hex_bytes.h"

namespace {

using MemberFileDefinitions = DMStateTest;

// Columns: member, name, record length (fixed members rounded up to 16),
// typical length, file mode, index count.
struct Member {
  std::int16_t n;
  const char* name;
  std::uint32_t record;
  // Equal to the record length in the rows of mode 0. In mode 4 the record length is the fixed
  // part, and the typical length adds the usual variable part, as in 22 and 180 for iptxt.
  std::uint32_t typical;
  std::uint8_t mode;
  std::uint8_t indexes;
};
// The lengths are written as plain numbers, so a change in a record's layout shows up as a
// mismatch here.
const Member kMembers[] = {
    {1, "misc", 784, 784, 0, 3},     {2, "alpha", 22, 110, 4, 1},     {3, "memo", 22, 110, 4, 1},
    {4, "chacc", 576, 576, 0, 14},   {5, "items", 560, 560, 0, 21},   {6, "ihist", 336, 336, 0, 2},
    {7, "ctran", 208, 208, 0, 21},   {8, "rcash", 192, 192, 0, 15},   {9, "jcash", 80, 80, 0, 7},
    {10, "cal", 80, 80, 0, 2},       {11, "cards", 448, 448, 0, 19},  {12, "shist", 304, 304, 0, 2},
    {13, "job", 816, 816, 0, 6},     {14, "log", 48, 48, 0, 3},       {15, "inv", 208, 208, 0, 12},
    {16, "iline", 144, 144, 0, 8},   {17, "auto", 48, 48, 0, 3},      {18, "addr", 22, 110, 4, 2},
    {19, "tax", 80, 80, 0, 5},       {20, "cmnt", 66, 72, 4, 2},      {21, "rinv", 176, 176, 0, 11},
    {22, "ril", 128, 128, 0, 7},     {23, "prtax", 128, 128, 0, 6},   {24, "prcat", 144, 144, 0, 4},
    {25, "prlst", 112, 112, 0, 2},   {26, "prhst", 272, 272, 0, 5},   {27, "iptxt", 22, 180, 4, 1},
    {28, "jhist", 288, 288, 0, 3},   {29, "terms", 48, 48, 0, 2},     {30, "txcod", 96, 96, 0, 6},
    {31, "prtbl", 80, 80, 0, 2},     {32, "slips", 144, 144, 0, 20},  {33, "slpiv", 48, 48, 0, 3},
    {34, "curcy", 160, 160, 0, 16},  {35, "curtg", 48, 48, 0, 3},     {36, "contc", 32, 32, 0, 3},
    {37, "prmsc", 128, 128, 0, 4},   {38, "preoy", 304, 304, 0, 3},   {39, "atalp", 22, 72, 4, 1},
    {40, "atent", 80, 80, 0, 4},     {41, "locn", 80, 80, 0, 2},      {42, "stock", 48, 48, 0, 3},
    {43, "negin", 96, 96, 0, 5},     {44, "ibox", 20, 20, 4, 1},      {45, "leave", 48, 48, 0, 1},
    {46, "ical", 112, 112, 0, 3},    {47, "shcut", 96, 96, 0, 2},
};

TEST_F(MemberFileDefinitions, EveryMemberIsSizedByTheCurrentState) {
  ASSERT_NE(start(0), 0u);
  // Catches a row dropped from the table, which the loop alone would not notice.
  ASSERT_EQ(std::size(kMembers), 47u);
  for (const Member& m : kMembers) {
    MEMFCBInit init;
    ASSERT_TRUE(dmGetMEMFCBInit(m.n, &init)) << m.n;
    EXPECT_STREQ(init.fName, m.name);
    EXPECT_EQ(init.fRecordLength, m.record) << m.name;
    EXPECT_EQ(init.fTypicalLength, m.typical) << m.name;
    EXPECT_EQ(init.fFileMode, m.mode) << m.name;
    EXPECT_EQ(init.fIndexCount, m.indexes) << m.name;
    EXPECT_EQ(init.fKeyLengths[0], 4) << m.name;  // index 1: the record identifier
    EXPECT_EQ(init.fMemberFileNumber, m.n);
    EXPECT_EQ(init.fZeroRecSize, 36) << m.name;
    // Names are padded with spaces to 11 characters, which with the terminator fill the 12 bytes
    // seen in the encoded image.
    EXPECT_EQ(std::strlen(init.fZeroRecName), 11u) << m.name;
  }
}

// Pins the encoded form, in which numbers are stored low byte first: 16000000 is 22, b4000000 is
// 180 and 1b00 is member 27. The parts add up to 54 bytes, the first 38 laid out like the
// transaction list's image further down.
TEST_F(MemberFileDefinitions, TheTextMemberImageIsExact) {
  ASSERT_NE(start(0), 0u);
  MEMFCBInit init;
  ASSERT_TRUE(dmGetMEMFCBInit(27, &init));
  // The buffer is not initialised, so the encoder has to write all of it, the spare byte and the
  // padding of the name included.
  std::uint8_t image[kMEMFCBInitSize];
  encodeMEMFCBInit(init, std::span<std::uint8_t, kMEMFCBInitSize>(image));
  const auto expected = testing_support::hexBytes(
      "69707478 7400"        // "iptxt"
      "16000000"             // record length 22
      "b4000000"             // typical length 180
      "04 01"                // variable length, one index
      "04 00000000 00000000 00000000 00000000 00000000"  // key lengths of 21 indexes
      "00"                   // spare
      "1b00 2400"            // member 27, zero record of 36 bytes
      "49707478 74526563 5a202000");  // "IptxtRecZ  "
  EXPECT_EQ(std::vector<std::uint8_t>(image, image + kMEMFCBInitSize), expected);
}

TEST_F(MemberFileDefinitions, NumbersOutsideTheTableAndNoCurrentStateAreRefused) {
  MEMFCBInit untouched;
  // A marker value: if it is still there at the end, none of the refused calls wrote to the
  // definition.
  untouched.fRecordLength = 0xABCD;
  EXPECT_FALSE(dmGetMEMFCBInit(1, &untouched)) << "no state is current";

  ASSERT_NE(start(0), 0u);
  // Takes the numbers just outside both ends of the table, 0 and 48, and then a negative and the
  // largest 16-bit value.
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{48}, std::int16_t{-1}, std::int16_t{32767}}) {
    EXPECT_FALSE(dmGetMEMFCBInit(n, &untouched)) << n;
  }
  EXPECT_FALSE(dmGetMEMFCBInit(1, nullptr));
  EXPECT_EQ(untouched.fRecordLength, 0xABCDu);
}

TEST(MemberFileTableLimits, LongestKeyZeroRecordAndTransactionList) {
  // The longest key has 138 bytes and the record position adds 4, which makes 142.
  EXPECT_EQ(dmGetMaxKeySize(), 142);  // items index 9: 138 and the record position
  EXPECT_EQ(dmGetMaxZeroRecSize(), 36);

  IsamFCBInit trans;
  dmGetTransFileIsamFCBInit(&trans);
  std::uint8_t image[kIsamFCBInitSize];
  encodeIsamFCBInit(trans, std::span<std::uint8_t, kIsamFCBInitSize>(image));
  const auto expected = testing_support::hexBytes(
      "74726e70 7200"        // "trnpr"
      "18000000 00000000"    // fixed part 24, typical length 0
      "04 01"                // variable length, one index
      "04 00000000 00000000 00000000 00000000 00000000"
      "00");
  EXPECT_EQ(std::vector<std::uint8_t>(image, image + kIsamFCBInitSize), expected);
  // There is no result to compare: the call has to accept a null target and return.
  dmGetTransFileIsamFCBInit(nullptr);
}

}  // namespace
