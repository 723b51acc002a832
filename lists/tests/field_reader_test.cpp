#include "lists/fields/field_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codec/byte_order.h"
#include "lists/records/data_type.h"
#include "schema/member_record_sizes.h"
#include "testing/lists/memory_file_reads.h"

namespace {

using R = MemoryFileReads;

// A reader over a catalogue of its own (so that a test may rewrite a
// descriptor) and records held in memory.
struct ReaderFixture {
  MemoryFileReads access;
  CalcRoutines calc{&access, nullptr};
  std::unique_ptr<FieldCatalogue> catalogue = FieldCatalogue::Build("en_US");
  FieldReader reader{access, calc, catalogue.get()};

  std::vector<std::uint8_t>& Add(std::int16_t file, std::int32_t id) {
    return access.AddRecord(file, id, schema::defaultRecordLength(file));
  }
  // Reads into a buffer first filled with 0xAA so that what is written shows.
  std::vector<std::uint8_t> Get(std::int32_t id, std::int16_t field) {
    std::vector<std::uint8_t> out(kValueBufferSize, 0xAA);
    reader.RWGetField(id, field, reinterpret_cast<char*>(out.data()));
    return out;
  }
  std::string Text(std::int32_t id, std::int16_t field) {
    CKVString text;
    reader.RWGetField(id, field, text);
    return std::string(text);
  }
};

std::vector<std::uint8_t> Prefix(std::vector<std::uint8_t> const& v, std::size_t n) {
  return std::vector<std::uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(FieldReader, ReadsEachKindOfRecordField) {
  ReaderFixture f;
  auto& account = f.Add(4, 77);
  R::PutDouble(account, 32, 12.5);                 // 2105 amount
  account[496] = 0x80;                            // 2154 bit 0
  auto& line = f.Add(7, 5);
  line[96] = 0x00;                                // 3784 bit 8 of 96 is bit 0 of 97: inverted
  line[97] = 0x7F;
  R::PutShort(line, 102, -3);                     // 3702
  R::PutLong(line, 84, static_cast<std::int32_t>(0x80000001u));  // 3691 unsigned
  auto& card = f.Add(11, 9);
  card[180] = 0xA0;                               // 5791 letters: bits 0 and 2
  card[183] = 0x40;                               // bit 25
  R::PutLong(card, 212, 31);                      // 5799

  EXPECT_EQ(Prefix(f.Get(77, 2101), 4), (std::vector<std::uint8_t>{0, 0, 0, 77}));
  std::uint8_t amount[8];
  codec::store_be_f64(amount, 12.5);
  EXPECT_EQ(Prefix(f.Get(77, 2105), 8), std::vector<std::uint8_t>(amount, amount + 8));
  EXPECT_EQ(f.Get(77, 2154)[0], 1);
  EXPECT_EQ(f.Get(5, 3784)[0], 1);
  EXPECT_EQ(f.Get(5, 3785)[0], 0);
  EXPECT_EQ(Prefix(f.Get(5, 3702), 2), (std::vector<std::uint8_t>{0xFF, 0xFD}));
  EXPECT_EQ(Prefix(f.Get(5, 3691), 4), (std::vector<std::uint8_t>{0x80, 0, 0, 1}));
  EXPECT_EQ(f.Text(9, 5791), "ACZ");
  EXPECT_EQ(Prefix(f.Get(9, 5799), 4), (std::vector<std::uint8_t>{0, 0, 0, 31}));
  EXPECT_EQ(f.access.HeldCount(), 0);
}

TEST(FieldReader, RecordIdsZeroAndNegative) {
  ReaderFixture f;
  f.Add(4, 77);
  // Record 0 is never asked for: four zero bytes, nothing read.
  EXPECT_EQ(Prefix(f.Get(0, 2101), 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(f.access.UseCount(), 0);
  EXPECT_EQ(Prefix(f.Get(-77, 2101), 4), (std::vector<std::uint8_t>{0, 0, 0, 77}));
  EXPECT_EQ(Prefix(f.Get(INT32_MIN, 2101), 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Prefix(f.Get(78, 2101), 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(FieldReader, FollowsLinks) {
  ReaderFixture f;
  auto& line = f.Add(7, 5);
  R::PutLong(line, 40, 77);                       // 3679: the line's account
  auto& account = f.Add(4, 77);
  R::PutDouble(account, 16, -4.25);               // 2173 through 3679
  R::PutShort(account, 502, 3);                   // 2233 through 3679
  EXPECT_EQ(f.reader.RWTrace(5, 2233), 77);
  EXPECT_EQ(f.reader.RWTrace(5, 3679), 5);
  EXPECT_EQ(Prefix(f.Get(5, 2233), 2), (std::vector<std::uint8_t>{0, 3}));
  std::uint8_t amount[8];
  codec::store_be_f64(amount, -4.25);
  EXPECT_EQ(Prefix(f.Get(5, 2173), 8), std::vector<std::uint8_t>(amount, amount + 8));
  // A link holding 0 names no record: the field reads as zeros.
  R::PutLong(line, 40, 0);
  EXPECT_EQ(Prefix(f.Get(5, 2233), 2), (std::vector<std::uint8_t>{0, 0}));
  // A link to a field without a row (items 28) reads empty.
  f.Add(20, 3);
  EXPECT_EQ(f.reader.RWTrace(3, 10505), 0);
  EXPECT_EQ(f.Text(3, 10505), "");
  EXPECT_EQ(f.access.HeldCount(), 0);
}

TEST(FieldReader, FieldsWithoutADescriptorReadEmpty) {
  ReaderFixture f;
  f.Add(4, 77);
  for (std::int16_t field : {2187, 11559, 0, -5, 2262}) {
    EXPECT_EQ(Prefix(f.Get(77, field), 9), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0xAA})) << field;
  }
  // A constant or listed text whose table is not there reads empty too.
  EXPECT_EQ(f.Text(77, 53 * 525 + 1), "");
  EXPECT_EQ(f.Text(77, 2153), "");
}

// String tables are asked once per reader for each table and number, so a
// missing table is logged once, not once per record read or sorted.
TEST(FieldReader, StringTablesAreAskedOncePerReader) {
  ReaderFixture f;
  for (std::int32_t id = 1; id <= 3; ++id) f.Add(4, id);
  testing::internal::CaptureStderr();
  for (std::int32_t id = 1; id <= 3; ++id) f.Text(id, 2153);
  std::string const log = testing::internal::GetCapturedStderr();
  std::size_t lines = 0;
  for (std::size_t at = log.find("table 527"); at != std::string::npos; at = log.find("table 527", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST(FieldReader, ReadsStayInsideAShortRecord) {
  ReaderFixture f;
  auto& account = f.access.AddRecord(4, 77, 500);  // ends inside 2154's neighbours
  account[496] = 0x80;
  auto& card = f.access.AddRecord(11, 9, 183);    // letters at 180 need 184
  std::memset(card.data() + 16, 'x', 167);        // a text running to the end
  EXPECT_EQ(f.Get(77, 2154)[0], 1);
  EXPECT_EQ(Prefix(f.Get(77, 2175), 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Prefix(f.Get(77, 2153), 1), (std::vector<std::uint8_t>{0}));
  // Inverted bit past the end: 0, not 1.
  f.access.AddRecord(7, 5, 90);
  EXPECT_EQ(f.Get(5, 3784)[0], 0);
  // Letters past the end: empty.
  EXPECT_EQ(f.Text(9, 5791), "");
  // A text stops at 255 characters or the record's end.
  Finfo* text = f.catalogue->GetFinfo(5777);
  *text = Finfo{.location = 16, .type = kDataTypeText, .length = 255};
  EXPECT_EQ(f.Text(9, 5777), std::string(167, 'x'));
  auto& big = f.access.AddRecord(11, 10, 600);
  std::memset(big.data() + 16, 'y', 400);
  EXPECT_EQ(f.Text(10, 5777), std::string(255, 'y'));
}

TEST(FieldReader, BitNumbersRunIntoLaterBytes) {
  ReaderFixture f;
  auto& account = f.Add(4, 77);
  Finfo* info = f.catalogue->GetFinfo(2154);
  info->bit = 9;
  account[496] = 0xFF;
  account[497] = 0x40;
  EXPECT_EQ(f.Get(77, 2154)[0], 1);
  account[497] = 0xBF;
  EXPECT_EQ(f.Get(77, 2154)[0], 0);
}

TEST(FieldReader, TextsWithAndWithoutLineBreaks) {
  ReaderFixture f;
  auto& account = f.Add(4, 77);
  R::PutLong(account, 496, 40);
  f.access.AddTextRecord(18, 40, {"a\rb", "c\r\nd"});
  struct Case {
    std::int32_t type;
    std::int16_t part;
    char const* expected;
  };
  constexpr Case kCases[] = {
      {kDataTypeAddressPart, 1, "a b"},      {kDataTypeAddressPartLines, 1, "a\rb"},
      {kDataTypeAddressPart, 2, "c d"},      {kDataTypeAddressPartLines, 2, "c\r\nd"},
      {kDataTypeAddressPart, 3, ""},
  };
  Finfo* info = f.catalogue->GetFinfo(2154);
  for (Case const& c : kCases) {
    *info = Finfo{.location = 496, .type = c.type, .part = c.part};
    EXPECT_EQ(f.Text(77, 2154), c.expected) << c.type << " part " << c.part;
  }
  std::memcpy(account.data() + 100, "x\r\ny\rz", 7);
  for (auto [type, expected] : {std::pair{kDataTypeText, "x y z"}, std::pair{kDataTypeTextLines, "x\r\ny\rz"}}) {
    *info = Finfo{.location = 100, .type = type};
    EXPECT_EQ(f.Text(77, 2154), expected) << type;
  }
}

TEST(FieldReader, ComputedFieldsGoToTheRoutines) {
  ReaderFixture f;
  auto& card = f.Add(11, 9);
  R::PutShort(card, 12, 15);
  // DataType 3 at offset 0 would read the header's first byte (0): the
  // routine answers 1 for a card of kind 15.
  EXPECT_EQ(f.Get(9, 25967)[0], 1);
  R::PutShort(card, 12, 2);
  EXPECT_EQ(f.Get(9, 25967)[0], 0);
  // 27737 runs routine 27736 on the cash line its job line links to.
  auto& jobLine = f.Add(9, 4);
  R::PutLong(jobLine, 24, 5);
  auto& line = f.Add(7, 5);
  R::PutLong(line, 156, 61);
  f.access.AddTextRecord(3, 61, {"deposit"});
  EXPECT_EQ(f.Text(4, 27737), "deposit");
  // A computed field that is not set up asks for routine -1: nothing written.
  EXPECT_EQ(f.Get(9, 25201)[0], 0xAA);
  EXPECT_EQ(f.access.HeldCount(), 0);
}

}  // namespace
