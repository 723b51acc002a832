#include "isam/access/key_assembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "isam/access/isam_record.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/initialise.h"
#include "isam/record/record_convert.h"
#include "isam/store/isam_definition.h"
#include "isam/store/layout_image.h"
#include "isam/tests/support/engine_test_support.h"
#include "testing/hex_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using isam::KeySegment;
using testing_support::hexBytes;

// The ISAM tables as their source hands them out.
struct Tables {
  struct Row {
    ixkeyrow row;
    std::array<KeySegment, isam::kMaxKeySegments> segments{};
  };
  std::map<int, Row> rows;
};
Tables* tables = nullptr;

bool row_of(int filno, ixkeyrow* row) {
  const auto it = tables->rows.find(filno);
  if (it == tables->rows.end()) return false;
  *row = it->second.row;
  row->segments = it->second.segments.data();
  return true;
}
// The card file's layout as the schema gives it: one row per field.
constexpr DATOBJ kCardFields[] = {
    {"number", 0, 41, 0, 0}, {"code", 0, 154, 0, 0},  {"balance", 0, 51, 0, 0}, {"short", 0, 0, 0, 0},
    {"rate", 0, 103, 0, 0},  {"memo", 0, 162, 0, 0},  {"tag", 0, 128, 4, 0},
};

// The card record in host layout, 41 bytes; its data file's fixed part is 30.
// Offset: field (layout type) = bytes
//    0: 0 u16 (29) = 258            2: 1 prefixed text (9A) = 03 "abc"
//    6: 2 i32 (33) = -2            10: 3 delimited (92) = "xy" 00
//   13: one padding byte           14: 4 double (67) = 2.0
//   22: 5 prefixed text (A2) = 00 02 "pq"
//   26: 6 text (80, 4) = "abcd"
//   30: after the fixed part, delimited fields "mn" 00 and "zzz" 00 "rsXX"
Bytes card_record() {
  return hexBytes(
      "01 02  03 61 62 63  FF FF FF FE  78 79 00  EE  40 00 00 00 00 00 00 00"
      "00 02 70 71  61 62 63 64  6D 6E 00 7A 7A 7A 00 72 73 58 58");
}

class KeyAssemblyTest : public InitialisedEngineTest {
 protected:
  static constexpr std::int16_t kData = 0;
  static constexpr std::uint16_t kFixedPart = 30;

  void SetUp() override {
    InitialisedEngineTest::SetUp();
    tables = &tables_;
    ixkeyrow_source = row_of;
    ASSERT_EQ(CREDAT(kData, path("cards.dat").c_str(), kFixedPart, 0, 0x0800), 0);
    ixslotimage map;
    ASSERT_EQ(isam::build_layout_map(kCardFields, map), 0);
    ASSERT_EQ(ixsetlayout(*tstfnm(kData), map.span()), 0);
  }
  void TearDown() override {
    ixkeyrow_source = nullptr;
    tables = nullptr;
    InitialisedEngineTest::TearDown();
  }

  // Creates index `filno` of the card file from its definition and gives it
  // the row that opening the set makes of that definition.
  void add_index(std::int16_t filno, std::vector<iseg> segments, std::int16_t dup = 0,
                 std::int16_t null_key = 0, std::int16_t empty = 0x20, std::int16_t data = kData) {
    iidx def;
    def.key_length = dup != 0 ? 4 : 0;
    for (const iseg& s : segments) def.key_length = static_cast<std::int16_t>(def.key_length + s.length);
    def.duplicates = dup;
    def.null_key = null_key;
    def.empty_char = empty;
    def.segment_count = static_cast<std::int16_t>(segments.size());
    def.segments = segments.data();

    const std::string name = path(("cards" + std::to_string(filno) + ".idx").c_str());
    ASSERT_EQ(CREIDX(filno, name.c_str(), static_cast<std::uint16_t>(def.key_length), 0,
                     static_cast<std::uint8_t>(def.duplicates), 0, 0, 0), 0);
    ixkeyrowschanged();   // as opening the set moves it on
    Tables::Row& row = tables_.rows[filno];
    row.row = {data, static_cast<std::int16_t>(filno - 1), static_cast<std::uint16_t>(def.null_key),
               static_cast<std::uint8_t>(def.empty_char), nullptr};
    for (int i = 0; i < def.segment_count; ++i) {
      const iseg& s = def.segments[i];
      row.segments[static_cast<std::size_t>(i)] = {s.offset, static_cast<std::uint16_t>(s.length),
                                                   static_cast<std::uint16_t>(s.mode)};
    }
  }

  void drop_layout() { ASSERT_EQ(ixsetlayout(*tstfnm(kData), {}), 0); }

  Bytes key_of(std::int16_t keyno, const Bytes& record, std::uint32_t recpos = 0x00012345) {
    Bytes key(tstfnm(keyno)->hdr.key_length, 0xCC);
    const int length = frmkey(keyno, record.data(), key.data(), recpos, static_cast<std::uint32_t>(record.size()));
    key.resize(static_cast<std::size_t>(length));
    return key;
  }

  Tables tables_;
};

TEST_F(KeyAssemblyTest, KeysOfOneRecordBySeveralSegmentLists) {
  add_index(1, {{0, 2, 1}, {26, 4, 2}});                        // offsets
  add_index(2, {{2, 4, 12}, {1, 5, 15}}, 1);                    // layout fields, duplicates
  add_index(3, {{4, 8, 0x1C}});                                 // descending double
  add_index(4, {{1, 3, 5}, {0, 4, 4}});                         // delimited fields
  add_index(5, {{6, 4, 8}, {10, 2, 0x40}});                     // signed, right-justified
  const Bytes record = card_record();

  EXPECT_EQ(key_of(1, record), hexBytes("01 02 41 42 43 44"));
  EXPECT_EQ(key_of(2, record), hexBytes("7F FF FF FE 41 42 43 20 20 00 01 23 45"));
  EXPECT_EQ(key_of(3, record), hexBytes("3F FF FF FF FF FF FF FF"));
  EXPECT_EQ(key_of(4, record), hexBytes("5A 5A 5A 6D 6E 20 20"));
  EXPECT_EQ(key_of(5, record), hexBytes("7F FF FF FE 79 78"));
  EXPECT_EQ(ixWNGV->isam_err, 0);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
}

TEST_F(KeyAssemblyTest, AMapHeadWithoutFieldsStillGivesPadAndDelimiter) {
  // What setting the pad and delimiter bytes leaves in a data file without a
  // layout: the map head alone, its three words in the processor's order.
  std::uint8_t head[16] = {2, 2, ';', '.'};
  const std::uint32_t words[3] = {16, 0, 0};
  std::memcpy(head + 4, words, sizeof words);
  ASSERT_EQ(ixsetlayout(*tstfnm(kData), head), 0);
  add_index(1, {{1, 4, 4}});
  Bytes record(kFixedPart, 'F');
  for (char c : std::string("ab;cd;")) record.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(key_of(1, record), hexBytes("63 64 2E 2E"));
}

TEST_F(KeyAssemblyTest, NullKeyRule) {
  add_index(1, {{26, 4, 2}}, 0, 1, 0x20);   // null-key flag 1, empty character blank
  add_index(2, {{26, 4, 2}}, 0, 2, 0x20);   // another flag value: always stored
  add_index(3, {{26, 4, 0}}, 0, 1, 0x00);
  Bytes blank = card_record();
  std::memset(blank.data() + 26, ' ', 4);
  Bytes zeros = card_record();
  std::memset(zeros.data() + 26, 0, 4);

  Bytes key(4);
  EXPECT_EQ(ixasskey(1, blank.data(), key.data(), 41), 0);
  EXPECT_EQ(ixWNGV->isam_err, 0);
  EXPECT_EQ(ixasskey(1, zeros.data(), key.data(), 41), 4);
  EXPECT_EQ(ixasskey(2, blank.data(), key.data(), 41), 4);
  EXPECT_EQ(ixasskey(3, zeros.data(), key.data(), 41), 0);
  EXPECT_EQ(ixasskey(3, blank.data(), key.data(), 41), 4);

  // The image is marked empty by a record without a key, and full again by one with a key.
  ASSERT_NE(ixputk(1, card_record().data(), 7, 0, 41), nullptr);
  EXPECT_TRUE(tstfnm(1)->key_image_held[0]);
  EXPECT_EQ(ixputk(1, blank.data(), 7, 0, 41), nullptr);
  EXPECT_FALSE(tstfnm(1)->key_image_held[0]);
  EXPECT_EQ(ixWNGV->isam_err, 0);
}

// A record read judges a null-key index by the verdict kept with it: no
// key exactly when every one of its segments holds nothing but the empty
// character, as forming the key finds, on the first read and on the reads
// after it, and again once the row's segments change.
TEST_F(KeyAssemblyTest, AKeptNullKeyVerdictJudgesEverySegment) {
  add_index(1, {{0, 2, 0}, {26, 4, 0}}, 0, 1, 0x20);          // two segments
  add_index(2, {{0, 2, 0}, {14, 1, 0}, {26, 4, 0}}, 1, 1, 0x20);  // three, duplicates with room for the position
  add_index(3, {{26, 4, 0}}, 0, 1, 0x00);                     // one, empty character 0
  const auto with = [](std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
    Bytes r(41, 0x20);
    for (const auto& [at, b] : bytes) r[static_cast<std::size_t>(at)] = b;
    return r;
  };
  struct Case {
    const char* name;
    Bytes record;
    int outcomes[3];   // indexes 1, 2 and 3
  };
  const int none = ixkeyoutlook::null_key, key = ixkeyoutlook::forms;
  const Case cases[] = {
      {"all blank", with({}), {none, none, key}},
      {"first segment not blank", with({{1, 'a'}}), {key, key, key}},
      {"last segment not blank", with({{29, 'a'}}), {key, key, key}},
      {"middle segment not blank", with({{14, 'a'}}), {none, key, key}},
      {"blank outside the segments only", with({{2, 'a'}, {30, 'a'}}), {none, none, key}},
      {"zeros in the last segment", with({{26, 0}, {27, 0}, {28, 0}, {29, 0}}), {key, key, none}},
  };
  const auto judge = [&](const Case& c) {
    for (std::int16_t k = 1; k <= 3; ++k) {
      wfils& index = *tstfnm(k);
      const ixknowndata known{kData, tstfnm(kData)};
      const ixkeyoutlook outlook = ixkeycertainkept(k, index, c.record.data(), 41, known);
      EXPECT_EQ(outlook.outcome, c.outcomes[k - 1]) << c.name << ", index " << k;
      const std::uint8_t* image = ixputk(k, c.record.data(), 7, 0, 41);
      EXPECT_EQ(image != nullptr, outlook.outcome == ixkeyoutlook::forms) << c.name << ", index " << k;
      if (outlook.outcome == ixkeyoutlook::null_key) {
        // The image holds what the read leaves there for a record without a key.
        const std::uint8_t* gathered = ixkeyimage(index, 0);
        EXPECT_EQ(Bytes(gathered, gathered + outlook.covered), Bytes(outlook.covered, outlook.empty)) << c.name;
        EXPECT_FALSE(index.key_image_held[0]) << c.name;
      }
    }
  };
  for (std::int16_t k = 1; k <= 3; ++k) ASSERT_EQ(ixgetkbf(*tstfnm(k), tstfnm(k)->hdr.key_length), 0);
  for (int pass = 0; pass < 2; ++pass)   // the verdicts made, then kept
    for (const Case& c : cases) judge(c);

  // The second index's row now takes byte 14 alone: the kept verdict follows.
  Tables::Row& row = tables_.rows[2];
  row.segments[0] = {14, 1, 0};
  row.segments[1] = {};
  row.segments[2] = {};
  ixkeyrowschanged();
  const Bytes blank = with({}), middle = with({{14, 'a'}}), first = with({{1, 'a'}});
  const ixknowndata known{kData, tstfnm(kData)};
  EXPECT_EQ(ixkeycertainkept(2, *tstfnm(2), blank.data(), 41, known).outcome, ixkeyoutlook::null_key);
  EXPECT_EQ(ixkeycertainkept(2, *tstfnm(2), first.data(), 41, known).outcome, ixkeyoutlook::null_key);
  EXPECT_EQ(ixkeycertainkept(2, *tstfnm(2), middle.data(), 41, known).outcome, ixkeyoutlook::forms);
  EXPECT_EQ(ixputk(2, first.data(), 7, 0, 41), nullptr);
  EXPECT_NE(ixputk(2, middle.data(), 7, 0, 41), nullptr);
}

TEST_F(KeyAssemblyTest, ErrorsNameTheFileConcerned) {
  add_index(1, {{0, 2, 1}, {26, 6, 0}});          // runs past a 30-byte record
  add_index(2, {{0, 2, 11}});                      // mode not supported
  add_index(3, {{7, 4, 12}});                      // field beyond the layout
  add_index(4, {{3, 1, 4}});                       // no fourth delimited field
  add_index(5, {{0, 2, 1}}, 0, 0, 0x20, 9);        // its data file is not open
  add_index(6, {{0, 2, 0x101}});
  const Bytes record = card_record();
  Bytes key(16, 0);

  struct Case {
    const char* name;
    std::int16_t keyno;
    std::uint32_t reclen;
    int isam_err;
    std::int16_t isam_fil;
  };
  const Case cases[] = {
      {"segment beyond the record", 1, 30, IX_SEG_BEYOND_RECORD, 1},
      {"record length 0", 1, 0, IX_SEG_BEYOND_RECORD, 1},
      {"field beyond the layout", 3, 41, IX_SEG_BEYOND_LAYOUT, 3},
      {"delimited field beyond the record", 4, 41, IX_SEG_BEYOND_RECORD, kData},
      {"data file not open", 5, 41, IX_FILNO_NOT_OPEN, 9},
      {"negative index number", -1, 41, IX_BAD_KEY_NUMBER, -1},
      {"index number past the file numbers", 247, 41, IX_BAD_KEY_NUMBER, 247},
      {"number without a row", 7, 41, IX_BAD_KEY_NUMBER, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ixasskey(c.keyno, record.data(), key.data(), c.reclen), 0) << c.name;
    EXPECT_EQ(ixWNGV->isam_err, c.isam_err) << c.name;
    EXPECT_EQ(ixWNGV->isam_fil, c.isam_fil) << c.name;
  }
  EXPECT_EQ(ixasskey(1, record.data(), nullptr, 41), 0);
  EXPECT_EQ(ixWNGV->isam_err, IX_BAD_KEY_NUMBER);

  for (std::int16_t keyno : {2, 6}) {
    EXPECT_EQ(frmkey(keyno, record.data(), key.data(), 0, 41), 0);
    EXPECT_EQ(ixWNGV->isam_err, IX_NOT_ON_MEMBER_IDX);
    EXPECT_EQ(ixWNGV->isam_fil, keyno);
    EXPECT_EQ(ixWNGV->uerr_cod, IX_NOT_ON_MEMBER_IDX);
    EXPECT_EQ(ixputk(keyno, record.data(), 0, 1, 41), nullptr);
    EXPECT_FALSE(tstfnm(keyno)->key_image_held[1]);
  }

  drop_layout();
  EXPECT_EQ(ixasskey(3, record.data(), key.data(), 41), 0);
  EXPECT_EQ(ixWNGV->isam_err, IX_NO_LAYOUT);
}

TEST_F(KeyAssemblyTest, TargetKeysAndTheirUndoing) {
  add_index(1, {{0, 2, 1}, {6, 4, 8}});
  add_index(2, {{0, 2, 1}, {6, 4, 0x18}}, 1);
  add_index(3, {{26, 3, 0x22}});

  Bytes target = hexBytes("01 02 FF FF FF FE");
  ASSERT_EQ(TFRMKEY(1, target.data()), target.data());
  EXPECT_EQ(target, hexBytes("01 02 7F FF FF FE"));
  ASSERT_EQ(uTFRMKEY(1, target.data()), target.data());
  EXPECT_EQ(target, hexBytes("01 02 FF FF FF FE"));

  // A duplicates index's target ends in position 0: the first of equal keys.
  Bytes dup_target = hexBytes("01 02 FF FF FF FE CC CC CC CC");
  ASSERT_NE(TFRMKEY(2, dup_target.data()), nullptr);
  EXPECT_EQ(dup_target, hexBytes("01 02 80 00 00 01 00 00 00 00"));
  ASSERT_NE(uTFRMKEY(2, dup_target.data()), nullptr);
  EXPECT_EQ(dup_target, hexBytes("01 02 FF FF FF FE 00 00 00 00"));

  // Without a sequence option 0x20 passes; with one each byte collates by it.
  Bytes text = hexBytes("61 62 7A");
  ASSERT_NE(TFRMKEY(3, text.data()), nullptr);
  EXPECT_EQ(text, hexBytes("41 42 5A"));
  wfils* index = tstfnm(3);
  index->alt_sequence.reset(new std::uint8_t[512]);
  for (int b = 0; b < 256; ++b) {
    const auto entry = static_cast<std::uint16_t>(0x0100 | (0xFF - b));  // reverse order, high byte ignored
    std::memcpy(index->alt_sequence.get() + 2 * b, &entry, 2);
  }
  text = hexBytes("61 62 7A");
  ASSERT_NE(TFRMKEY(3, text.data()), nullptr);
  EXPECT_EQ(text, hexBytes("BE BD A5"));
}

TEST_F(KeyAssemblyTest, RecordsKeptInFileOrder) {
  add_index(1, {{0, 2, 1}, {6, 4, 8}, {5, 2, 12}}, 1);
  ixWNGV->user_profile |= IX_PROFILE_NO_CONVERSION;
  // The layout's two-byte prefix is then least significant byte first too.
  Bytes record = card_record();
  record[0] = 0x02; record[1] = 0x01;
  record[6] = 0xFE; record[7] = 0xFF; record[8] = 0xFF; record[9] = 0xFF;
  record[22] = 0x02; record[23] = 0x00;
  EXPECT_EQ(key_of(1, record, 0x0A0B0C0D), hexBytes("01 02 7F FF FF FE 70 71 0A 0B 0C 0D"));
}

TEST_F(KeyAssemblyTest, PutKeyFillsTheImageItIsAskedFor) {
  add_index(1, {{0, 2, 1}, {26, 4, 2}}, 1);
  wfils* index = tstfnm(1);
  const std::uint16_t length = index->hdr.key_length;
  ASSERT_EQ(length, 10);
  const Bytes record = card_record();

  std::uint8_t* current = ixputk(1, record.data(), 0x100, 0, 41);
  std::uint8_t* second = ixputk(1, record.data(), 0x200, 1, 41);
  ASSERT_NE(current, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(current, index->key_buffers.get() + length);
  EXPECT_EQ(second, index->key_buffers.get() + 2 * length);
  EXPECT_EQ(Bytes(current, current + length), hexBytes("01 02 41 42 43 44 00 00 01 00"));
  EXPECT_EQ(Bytes(second, second + length), hexBytes("01 02 41 42 43 44 00 00 02 00"));
  EXPECT_TRUE(index->key_image_held[0]);
  EXPECT_TRUE(index->key_image_held[1]);

  EXPECT_EQ(ixputk(1, record.data(), 0x300, 1, 20), nullptr);  // segment past a short record
  EXPECT_FALSE(index->key_image_held[1]);
  EXPECT_TRUE(index->key_image_held[0]);
  EXPECT_EQ(ixWNGV->isam_err, IX_SEG_BEYOND_RECORD);

  EXPECT_EQ(ixputk(8, record.data(), 0, 0, 41), nullptr);  // not open
  EXPECT_EQ(ixWNGV->isam_err, IX_FILNO_NOT_OPEN);
}

TEST_F(KeyAssemblyTest, VariableFieldTestOfADataFile) {
  EXPECT_EQ(chkvfin(kData, 2, 4), 1);  // after a prefixed text
  EXPECT_EQ(chkvfin(kData, 0, 2), 0);
  EXPECT_EQ(chkvfin(kData, 7, 2), -IX_SEG_BEYOND_LAYOUT);
  EXPECT_EQ(ixWNGV->isam_err, IX_SEG_BEYOND_LAYOUT);
  EXPECT_EQ(ixWNGV->isam_fil, kData);
  drop_layout();
  EXPECT_EQ(chkvfin(kData, 0, 2), -IX_NO_LAYOUT);
  EXPECT_EQ(ixWNGV->isam_err, IX_NO_LAYOUT);
}

}  // namespace
