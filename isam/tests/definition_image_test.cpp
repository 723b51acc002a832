/*
 * Tests two opposite conversions of a file definition: cptifil flattens an ifil with its indexes,
 * segments and names into one block of bytes, and makifil turns such a block back into a view. The
 * expected bytes are written out by hand, so writer and reader are both held to the layout and not
 * merely to each other. cptifil works in host order; to_disk and to_host carry images to and from
 * the disk form. Later tests give makifil the short form, which it rewrites inside the caller's
 * buffer, and cut or patched images, which it must refuse with a set error.
 */
#include "isam/store/definition_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/core/errors.h"
#include "isam/format/convert.h"
#include "isam/format/file_header.h"
#include "isam/store/convert_definition.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

// With both bits set, makifil takes index entries as 32 bytes long, including words for the
// alternate sequence and the pad byte. The short-form tests pass 0 instead and supply 20-byte
// entries.
constexpr std::uint32_t kLong = kFeatureLongDefinition | kFeatureAltSequences;

// Two indexes, three segments: the first index named "ix1" and stored in the
// data file's own index file, the second starting index file "cust2" with a
// pad byte; first field name "id", no last field name.
struct SmallDefinition {
  // Offset, length and mode. The first index takes the first two segments through its count of 2,
  // the second index takes the third.
  iseg segs[3] = {{8, 4, 1}, {16, 4, 1}, {20, 6, 34}};
  std::uint8_t pad = 0x20;
  iidx idx[2];
  // def points at idx, and idx at segs and pad, so a copy of this object would still refer to the
  // original's arrays. Construct a new one instead of copying.
  ifil def;

  SmallDefinition() {
    idx[0] = iidx{8, 0, 0, 0, 0, 2, &segs[0], "ix1", nullptr, nullptr, nullptr};
    idx[1] = iidx{10, 0, 1, 1, 0x20, 1, &segs[2], nullptr, "cust2", nullptr, &pad};
    def = ifil{"cust", 5, 64, 4096, 0x0002, 2, 2048, 0x0002, idx, "id", nullptr, -1};
  }
};

// Slot 0 of SmallDefinition as it lies on disk, written out from the layout
// of the stored definition: 36 + 2 x 32 + 3 x 6 + 5 + 128 + 4 + 6 + 4 + 16 = 281.
const Bytes kSmallImage = hex(
    "01000000 0500 4000 0010 0200 0200 0008 0200 0000"   //   0 file part
    "01000000 01000000 00000000 ffff 0000"               //  20 pointer words, result
    "0800 0000 0000 0000 0000 0200 01000000 01000000 00000000 00000000 00000000"  // 36 index 1
    "0a00 0000 0100 0100 2000 0100 01000000 00000000 01000000 00000000 01000000"  // 68 index 2
    "0800 0400 0100 | 1000 0400 0100 | 1400 0600 2200"   // 100 segments
    "63757374 00"                                        // 118 "cust"
    "6964 00000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000"  // 123 "id", 64 bytes
    "00000000000000000000000000000000 00000000000000000000000000000000"
    "00000000000000000000000000000000 00000000000000000000000000000000"  // 187 no last field
    "69783100 637573743200 20000000"                     // 251 "ix1", "cust2", pad
    "2e646174 00000000 2e696478 00000000");              // 265 ".dat", ".idx"

// Converts a copy, so the image itself stays in host order. The check is an EXPECT because ASSERT
// can't be used in a function that returns a value.
Bytes to_disk(const ixslotimage& image) {
  Bytes bytes(image.bytes.get(), image.bytes.get() + image.length);
  EXPECT_EQ(convert_fil2(bytes, kToDisk, true), 0);
  return bytes;
}

// Takes the bytes by value, so converting them leaves the shared constant kSmallImage in its disk
// form.
Bytes to_host(Bytes disk) {
  EXPECT_EQ(convert_fil2(disk, kToHost, true), 0);
  return disk;
}

TEST(DefinitionImage, SmallDefinitionMatchesTheStoredLayoutByteForByte) {
  ASSERT_EQ(kSmallImage.size(), 281u);
  SmallDefinition d;
  ixslotimage image;
  ASSERT_EQ(cptifil(&d.def, ".dat", ".idx", image), 0);
  // The comparison includes filler: the pad byte must occupy four bytes as 20 00 00 00, and the
  // 64-byte field name areas and 8-byte extensions must be zero after their text.
  EXPECT_EQ(to_disk(image), kSmallImage);
}

TEST(DefinitionImage, MakifilGivesTheDefinitionBack) {
  Bytes image = to_host(kSmallImage);
  ifilview view;
  char dat[8], idx[8];
  std::uint32_t used = 0;
  ASSERT_EQ(makifil(image, kLong, dat, idx, view, &used), 0);
  // The count ends before the two 8-byte extensions, 281 - 16 = 265, although both were asked for.
  // They come back through dat and idx instead.
  EXPECT_EQ(used, 265u);
  EXPECT_STREQ(dat, ".dat");
  EXPECT_STREQ(idx, ".idx");

  const ifil& def = view.def;
  EXPECT_STREQ(def.file_name, "cust");
  EXPECT_EQ(def.data_filno, 5);
  EXPECT_EQ(def.record_length, 64);
  EXPECT_EQ(def.data_extension, 4096);
  EXPECT_EQ(def.data_mode, 2);
  EXPECT_EQ(def.index_count, 2);
  EXPECT_EQ(def.index_extension, 2048);
  EXPECT_EQ(def.index_mode, 2);
  EXPECT_EQ(def.result_filno, -1);
  EXPECT_STREQ(def.first_field, "id");
  EXPECT_EQ(def.last_field, nullptr);
  // The definition refers to index entries held by the view, because the image stores presence
  // words where an iidx has pointers. Keep the view for as long as def is in use.
  ASSERT_EQ(def.indexes, view.indexes);

  const iidx& a = def.indexes[0];
  EXPECT_EQ(a.key_length, 8);
  EXPECT_EQ(a.segment_count, 2);
  EXPECT_STREQ(a.index_name, "ix1");
  EXPECT_EQ(a.index_file_name, nullptr);
  EXPECT_EQ(a.alt_sequence, nullptr);
  EXPECT_EQ(a.pad_byte, nullptr);
  const iidx& b = def.indexes[1];
  EXPECT_EQ(b.key_length, 10);
  EXPECT_EQ(b.duplicates, 1);
  EXPECT_EQ(b.null_key, 1);
  EXPECT_EQ(b.empty_char, 0x20);
  EXPECT_EQ(b.index_name, nullptr);
  EXPECT_STREQ(b.index_file_name, "cust2");
  ASSERT_NE(b.pad_byte, nullptr);
  EXPECT_EQ(*b.pad_byte, 0x20);
  // Each index's segments pointer at its own segments.
  ASSERT_EQ(b.segments, a.segments + 2);
  // The image holds the three segments in one run from offset 100, so the second index finds its
  // own by skipping the two that the first index counts.
  EXPECT_EQ(a.segments[1].offset, 16);
  EXPECT_EQ(b.segments[0].offset, 20);
  EXPECT_EQ(b.segments[0].length, 6);
  EXPECT_EQ(b.segments[0].mode, 34);
  // Names point into the image itself.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(def.file_name), image.data() + 118);
}

// Both indexes share one segment and one table in memory, but the image stores them once per
// index: 2 x 6 bytes of segments and 2 x 512 bytes of tables.
TEST(DefinitionImage, AlternateSequencesAndAnyNonZeroPresenceWord) {
  std::int16_t table[IX_ALT_SEQUENCE_ENTRIES];
  for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) table[i] = static_cast<std::int16_t>(0x100 + i);
  iseg seg{0, 2, 32};
  iidx idx[2] = {{2, 0, 0, 0, 0, 1, &seg, nullptr, nullptr, table, nullptr},
                 {2, 0, 0, 0, 0, 1, &seg, nullptr, "second", table, nullptr}};
  ifil def{"f", -1, 8, 0, 0, 2, 0, 0, idx, nullptr, nullptr, -1};
  ixslotimage image;
  ASSERT_EQ(cptifil(&def, nullptr, nullptr, image), 0);
  // 36 + 64 + 12 + 2 + 128 + 512 + 7 + 512 + 16
  ASSERT_EQ(image.length, 1289u);

  // Another writer may put any non-zero value in a presence word.
  Bytes bytes(image.bytes.get(), image.bytes.get() + image.length);
  // An entry has six 2-byte numbers and then five 4-byte words, so offset 24 is the word for the
  // alternate sequence. The value is non-zero in either byte order.
  std::memcpy(bytes.data() + 36 + 24, "\x78\x56\x34\x12", 4);
  ifilview view;
  ASSERT_EQ(makifil(bytes, kLong, nullptr, nullptr, view, nullptr), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(view.def.indexes[i].alt_sequence, nullptr);
    EXPECT_EQ(view.def.indexes[i].alt_sequence[0], 0x100);
    EXPECT_EQ(view.def.indexes[i].alt_sequence[255], 0x1FF);
  }
  EXPECT_STREQ(view.def.indexes[1].index_file_name, "second");
  EXPECT_EQ(view.def.first_field, nullptr);
}

TEST(DefinitionImage, OneIndexOneSegmentLengthAndIndexExtensionRule) {
  iseg seg{8, 4, 1};
  iidx idx{4, 0, 0, 0, 0, 1, &seg, nullptr, nullptr, nullptr, nullptr};
  ifil def{"data", -1, 16, 0, 0, 1, 0, 0, &idx, nullptr, nullptr, -1};
  ixslotimage image;
  ASSERT_EQ(cptifil(&def, ".dat", ".idx", image), 0);
  EXPECT_EQ(image.length, 36u + 32 + 6 + 5 + 128 + 16);
  // The image ends with the data extension and then the index extension, 8 bytes each, so the last
  // 8 bytes are the index one.
  const std::uint8_t* ext = image.bytes.get() + image.length - 8;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ext)), ".idx");

  // An index file named by the first index takes no default name: no
  // index-file extension is stored.
  idx.index_file_name = "own";
  // Reuses the image that still holds the previous result, so the last 8 bytes must be zero from
  // this call and not carry over ".idx".
  ASSERT_EQ(cptifil(&def, ".dat", ".idx", image), 0);
  EXPECT_EQ(Bytes(image.bytes.get() + image.length - 8, image.bytes.get() + image.length), Bytes(8, 0));
}

TEST(DefinitionImage, RefusesDefinitionsItCannotStore) {
  iseg seg{0, 4, 1};
  iidx good{4, 0, 0, 0, 0, 1, &seg, nullptr, nullptr, nullptr, nullptr};
  // Each of the 33 entries is valid by itself, so the count alone can cause the refusal.
  iidx many[33];
  for (iidx& x : many) x = good;
  iidx no_segments = good;
  no_segments.segments = nullptr;
  // Only one real segment stands behind this pointer, so the count of 13 has to be refused before
  // the segments are read.
  iidx thirteen = good;
  thirteen.segment_count = 13;
  struct Case {
    const char* what;
    ifil def;
    // An extension area has 8 bytes including the closing zero: ".toolong" has 8 characters and
    // would need 9. That case has no indexes, which shows that a null index array is accepted when
    // the count is 0.
    const char* data_ext;
    int error;
  } cases[] = {
      {"no file name", {nullptr, -1, 8, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, -1}, nullptr, IX_NO_DEFINITION},
      {"no index array", {"f", -1, 8, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr, -1}, nullptr, IX_NO_DEFINITION},
      {"index without segments", {"f", -1, 8, 0, 0, 1, 0, 0, &no_segments, nullptr, nullptr, -1}, nullptr, IX_NO_DEFINITION},
      {"33 indexes", {"f", -1, 8, 0, 0, 33, 0, 0, many, nullptr, nullptr, -1}, nullptr, IX_TOO_MANY_INDEXES},
      {"negative index count", {"f", -1, 8, 0, 0, -1, 0, 0, many, nullptr, nullptr, -1}, nullptr, IX_TOO_MANY_INDEXES},
      {"13 segments", {"f", -1, 8, 0, 0, 1, 0, 0, &thirteen, nullptr, nullptr, -1}, nullptr, IX_TOO_MANY_SEGMENTS},
      {"extension of 8 characters", {"f", -1, 8, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, -1}, ".toolong", IX_NAME_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ixslotimage image;
    EXPECT_EQ(cptifil(&c.def, c.data_ext, nullptr, image), c.error);
  }
  ixslotimage image;
  EXPECT_EQ(cptifil(nullptr, nullptr, nullptr, image), IX_NO_DEFINITION);
}

// A field name that is too long is cut and not refused, unlike an extension. Of the 70 characters
// 63 are kept, and the last byte of the 64-byte area stays zero to end the string.
TEST(DefinitionImage, FieldNamesAreKeptToTheirArea) {
  const std::string longer(70, 'x');
  ifil def{"f", -1, 8, 0, 0, 0, 0, 0, nullptr, longer.c_str(), nullptr, -1};
  ixslotimage image;
  ASSERT_EQ(cptifil(&def, nullptr, nullptr, image), 0);
  Bytes bytes(image.bytes.get(), image.bytes.get() + image.length);
  ifilview view;
  ASSERT_EQ(makifil(bytes, kLong, nullptr, nullptr, view, nullptr), 0);
  EXPECT_EQ(std::string(view.def.first_field), std::string(63, 'x'));
}

// One index of one segment with an index name, stored by an older writer:
// 20-byte index entries, then 12 bytes of room at the end for the widening.
TEST(DefinitionImage, ShortFormWidensInPlace) {
  Bytes image = hex(
      "01000000 ffff 1000 0000 0000 0100 0000 0000 0000"
      "01000000 00000000 00000000 0300 0000"
      "0400 0000 0000 0000 0000 0100 01000000 01000000"   // 20-byte entry
      "0800 0400 0100"                                    // segment
      "6f6c6400"                                          // "old"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "6b657900"                                          // index name "key"
      "000000000000000000000000");                        // room
  // The room is the difference between the two entry sizes, 32 - 20 = 12 bytes for one index.
  // Without it the later parts would have nowhere to move.
  ASSERT_EQ(image.size(), 36u + 20 + 6 + 4 + 128 + 4 + 12);
  ifilview view;
  std::uint32_t used = 0;
  ASSERT_EQ(makifil(image, 0, nullptr, nullptr, view, &used), 0);
  // The count is that of the widened form: 198 stored bytes + 12 = 210, which is the whole buffer.
  EXPECT_EQ(used, image.size());
  EXPECT_STREQ(view.def.file_name, "old");
  EXPECT_EQ(view.def.result_filno, 3);
  const iidx& x = view.def.indexes[0];
  EXPECT_EQ(x.key_length, 4);
  EXPECT_STREQ(x.index_name, "key");
  // A short entry has words for its segments and index name only, so the other three pointers come
  // back null.
  EXPECT_EQ(x.index_file_name, nullptr);
  EXPECT_EQ(x.alt_sequence, nullptr);
  EXPECT_EQ(x.pad_byte, nullptr);
  EXPECT_EQ(x.segments[0].offset, 8);
  // The buffer now holds the long form: a 32-byte entry whose last three words are 0.
  EXPECT_EQ(slice(image, 36, 32),
            hex("0400 0000 0000 0000 0000 0100 01000000 01000000 00000000 00000000 00000000"));
  // The segment moved from 36 + 20 = 56 to 36 + 32 = 68, and what follows it moved by the same 12
  // bytes.
  EXPECT_EQ(slice(image, 68, 6), hex("0800 0400 0100"));
}

// Lengths are checked part by part against the end of the image. Nine indexes are within the count
// limit, for instance, but their entries would end at 36 + 9 x 32 = 324, past the 281 bytes
// present.
TEST(DefinitionImage, DamagedImagesAreRefused) {
  const Bytes good = to_host(kSmallImage);
  // Each case patches the good image, or cuts it to a length.
  struct Case {
    const char* what;
    // Offset 12 is the index count in the file part, and 36 + 10 the segment count of the first
    // entry.
    std::size_t at;
    Bytes patch;
    std::size_t cut;  // 0: keep the length
    // Extensions are checked when the caller asks for them. A cut to 270 bytes would pass without
    // them, since the rest of the definition ends at 265.
    bool extensions;
    int error;
  } cases[] = {
      {"shorter than the file part", 0, {}, 35, false, IX_DEF_TOO_LARGE},
      {"33 indexes", 12, hex("2100"), 0, false, IX_TOO_MANY_INDEXES},
      {"negative index count", 12, hex("ffff"), 0, false, IX_TOO_MANY_INDEXES},
      {"index entries past the slot", 12, hex("0900"), 0, false, IX_DEF_TOO_LARGE},
      {"13 segments", 36 + 10, hex("0d00"), 0, false, IX_TOO_MANY_SEGMENTS},
      {"negative segment count", 36 + 10, hex("ffff"), 0, false, IX_TOO_MANY_SEGMENTS},
      {"segments past the slot", 0, {}, 110, false, IX_DEF_TOO_LARGE},
      {"file name without its zero", 0, {}, 121, false, IX_DEF_TOO_LARGE},
      {"field names cut short", 0, {}, 200, false, IX_DEF_TOO_LARGE},
      {"first field name without a zero", 123, Bytes(64, 'a'), 0, false, IX_DEF_TOO_LARGE},
      {"index name without its zero", 0, {}, 253, false, IX_DEF_TOO_LARGE},
      {"pad byte past the slot", 0, {}, 263, false, IX_DEF_TOO_LARGE},
      {"sequence marked present but missing", 36 + 24, hex("01000000"), 0, false, IX_DEF_TOO_LARGE},
      {"extensions asked for but cut", 0, {}, 270, true, IX_DEF_TOO_LARGE},
      {"extension without a zero", 265, hex("2e6461746161 6161"), 0, true, IX_DEF_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    // Patches keep the length and are written before the cut, so their offsets refer to the full
    // image. An empty patch changes nothing.
    std::copy(c.patch.begin(), c.patch.end(), image.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (c.cut != 0) image.resize(c.cut);
    ifilview view;
    char dat[8], idx[8];
    EXPECT_EQ(makifil(image, kLong, c.extensions ? dat : nullptr, c.extensions ? idx : nullptr, view, nullptr),
              c.error);
    // A refusal must leave no half-built definition in the view, even when the damage lies near
    // the end of the image.
    EXPECT_EQ(view.def.file_name, nullptr);
    EXPECT_EQ(view.def.indexes, nullptr);
  }
}

TEST(DefinitionImage, ShortFormWithoutRoomIsRefused) {
  // Two indexes need 24 bytes of room; the image has the stored bytes only.
  Bytes image(36 + 40, 0);
  // Sets the low byte of the index count to 2. The short entries end at 36 + 40 = 76, exactly the
  // buffer size, while the widened ones would end at 36 + 64 = 100.
  image[12] = 2;
  ifilview view;
  EXPECT_EQ(makifil(image, 0, nullptr, nullptr, view, nullptr), IX_DEF_TOO_LARGE);
}

}  // namespace
}  // namespace isam::testing
