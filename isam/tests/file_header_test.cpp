#include "isam/format/file_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "isam/format/convert.h"

namespace isam {
namespace {

// Every field holds a different value, so a field read from or written to the
// wrong offset, with the wrong width or in the wrong order shows up. The
// fields that files of this engine keep at zero hold non-zero bytes here to
// show that they are carried unchanged.
constexpr std::array<std::uint8_t, kFileHeaderSize> kGolden{
    0xFF, 0x01, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,  //   0 physical end, deleted head
    0x7F, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,  //   8 logical end, resource anchor
    0x05, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,  //  16 member link, serial number
    0x2A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,  //  24 active count, root node
    0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2, 0xB1,  //  32 zero, zero
    0x81, 0x00, 0x00, 0x08, 0x80, 0x00, 0x34, 0x12,  //  40 version, node size, record length, extension
    0x06, 0x00, 0xF4, 0x86, 0xE0, 0x07, 0xEE, 0x07,  //  48 mode, permanent mode, leaf and non-leaf key space
    0x63, 0x04, 0x01, 0x02, 0x20, 0x02, 0x03, 0x04,  //  56 update state .. layout default 3
    0x02, 0x00, 0x0C, 0x00, 0x1F, 0x00, 0x07, 0x00,  //  64 file type, key length, member count, member number
    0x00, 0x10, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,  //  72 leftmost leaf, member ordinal
    0xEF, 0xCD, 0xAB, 0x00, 0x00, 0x0C, 0x00, 0x00,  //  80 header position, first member
    0xC4, 0xC3, 0xC2, 0xC1, 0x06, 0x00, 0x00, 0x02,  //  88 zero, superfile kind, leaf entry limit
    0xFF, 0x00, 0xFF, 0xFF, 0x6F, 0x00, 0x00, 0x00,  //  96 name length bound, flags, features
    0x21, 0x43, 0x65, 0x87, 0x03, 0x00, 0x00, 0x00,  // 104 set aside, write counter
    0x08, 0xF7, 0xE6, 0xD5, 0x01, 0x00, 0x00, 0x00,  // 112 close time, must be zero
    0xE4, 0xE3, 0xE2, 0xE1, 0xF4, 0xF3, 0xF2, 0xF1,  // 120 zero, zero
};

FileHeader golden_fields() {
  return FileHeader{
      .physical_end = 0x000001FF, .deleted_head = 0x11223344, .logical_end = 0x0000017F,
      .resource_anchor = 0x80, .member_link = 5, .serial_number = 0x01020304,
      .active_count = 42, .root_node = 0x800, .zero32 = 0xA1A2A3A4, .zero36 = 0xB1B2B3B4,
      .version = 129, .node_size = 2048, .record_length = 128, .extension_size = 0x1234,
      .file_mode = 0x0006, .permanent_mode = 0x86F4, .leaf_key_space = 0x07E0,
      .nonleaf_key_space = 2030, .update_state = kUpdateCorrupt, .key_type = 0x04,
      .duplicates = 1, .key_type_bit10 = 2, .key_pad = 0x20, .layout_default1 = 2,
      .record_alignment = 3, .layout_default3 = 4, .file_type = 2, .key_length = 12,
      .member_count = 31, .member_number = 7, .leftmost_leaf = 0x1000, .member_ordinal = 9,
      .header_position = 0x00ABCDEF, .first_member = 0xC00, .zero88 = 0xC1C2C3C4,
      .superfile_kind = 6, .leaf_entry_limit = 512, .name_length_bound = 255,
      .flags = 0xFFFF, .features = 0x6F, .set_aside = 0x87654321, .write_counter = 3,
      .close_time = 0xD5E6F708, .must_be_zero = 1, .zero120 = 0xE1E2E3E4,
      .zero124 = 0xF1F2F3F4};
}

TEST(FileHeader, DecodesEveryFieldOfTheGoldenImage) {
  EXPECT_EQ(decode(kGolden), golden_fields());
}

TEST(FileHeader, EncodesToTheGoldenImage) {
  std::array<std::uint8_t, kFileHeaderSize> out{};
  out.fill(0x5A);
  encode(golden_fields(), out);
  EXPECT_EQ(out, kGolden);

  std::array<std::uint8_t, kShortHeaderSize> short_out{};
  encode_short(golden_fields(), short_out);
  EXPECT_TRUE(std::equal(short_out.begin(), short_out.end(), kGolden.begin()));
}

TEST(FileHeader, NewFixedLengthFileHeaderBytes) {
  // A 128-byte-record data file with resources: 256 bytes long, anchor at 128.
  FileHeader h{.physical_end = 255, .logical_end = 255, .resource_anchor = 128,
               .version = kHeaderVersion, .features = 0x6F};
  std::array<std::uint8_t, kFileHeaderSize> out{};
  encode(h, out);
  const std::vector<std::uint8_t> head(out.begin(), out.begin() + 16);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0x80, 0, 0, 0}));
  EXPECT_EQ(out[40], 0x81);
  EXPECT_EQ(out[41], 0x00);
  EXPECT_EQ((std::vector<std::uint8_t>(out.begin() + 100, out.begin() + 104)),
            (std::vector<std::uint8_t>{0x6F, 0, 0, 0}));
}

TEST(FileHeader, HeaderTableReversesEachFieldByItsWidth) {
  // Widths in order: 10 u32, 8 u16, 8 u8, 4 u16, 5 u32, 4 u16, 7 u32.
  std::vector<int> widths;
  for (auto [count, width] : {std::pair{10, 4}, {8, 2}, {8, 1}, {4, 2}, {5, 4}, {4, 2}, {7, 4}})
    widths.insert(widths.end(), count, width);
  std::array<std::uint8_t, kFileHeaderSize> expected = kGolden;
  std::size_t at = 0;
  for (int w : widths) {
    std::reverse(expected.begin() + at, expected.begin() + at + w);
    at += w;
  }
  ASSERT_EQ(at, kFileHeaderSize);

  std::array<std::uint8_t, kFileHeaderSize> buf = kGolden;
  ASSERT_EQ(convert_structure(buf, ixhdrcmap, ixhdrcfld, kToHost, std::endian::big), 0);
  EXPECT_EQ(buf, expected);
}

}  // namespace
}  // namespace isam
