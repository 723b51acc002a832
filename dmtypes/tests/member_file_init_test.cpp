/*
 * Encodes one sample definition as a file image and as a member image and compares both with
 * literal bytes. The member image must equal the file image followed by the 16-byte tail.
 */
#include "dmtypes/member_file_init.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

// Every field a different value, so that a field written at the wrong
// offset or width shows.
MEMFCBInit sampleInit() {
  MEMFCBInit init;
  // Five letters and the literal's closing zero fill all six bytes.
  std::memcpy(init.fName, "items", 6);
  init.fRecordLength = 0x00000230;
  init.fTypicalLength = 0x01020304;
  init.fFileMode = 0x04;
  init.fIndexCount = 21;
  // The lengths run from 0x41 to 0x55 (k = 20), so a shifted or shortened copy shows.
  for (int k = 0; k < kMaxIndexesPerFile; ++k) init.fKeyLengths[k] = static_cast<std::uint8_t>(0x41 + k);
  init.fSpare = 0x99;
  // Two different bytes reveal the byte order: little-endian gives 05 01.
  init.fMemberFileNumber = 0x0105;
  init.fZeroRecSize = 36;
  // Nine letters, two blanks and the closing zero make 12 bytes.
  std::memcpy(init.fZeroRecName, "ItemsRecZ  ", 12);
  return init;
}

TEST(MemberFileInit, ImagesArePackedLittleEndian) {
  const MEMFCBInit init = sampleInit();
  const auto fileDefinition = hexBytes(
      "69 74 65 6d 73 00"
      "30 02 00 00"
      "04 03 02 01"
      "04 15"
      "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51 52 53 54 55"
      "99");
  const auto memberTail = hexBytes(
      "05 01"
      "24 00"
      "49 74 65 6d 73 52 65 63 5a 20 20 00");

  std::array<std::uint8_t, kIsamFCBInitSize> isam{};
  encodeIsamFCBInit(init, isam);
  EXPECT_EQ(std::vector<std::uint8_t>(isam.begin(), isam.end()), fileDefinition);

  std::array<std::uint8_t, kMEMFCBInitSize> member{};
  encodeMEMFCBInit(init, member);
  std::vector<std::uint8_t> expected = fileDefinition;
  expected.insert(expected.end(), memberTail.begin(), memberTail.end());
  EXPECT_EQ(std::vector<std::uint8_t>(member.begin(), member.end()), expected);
}

}  // namespace
