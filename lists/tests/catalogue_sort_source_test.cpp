// The bytes of its record a sort's key of a field is read from, where the
// sort may read those bytes alone: a record holding nothing else gives the
// key the whole record gives, for every kind of field read so, and no
// range is given for a field whose value comes from anything else.
#include "lists/sort/catalogue_sort_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lists/fields/field_reader.h"
#include "lists/records/data_type.h"
#include "schema/member_record_sizes.h"
#include "testing/lists/memory_file_reads.h"

namespace {

using R = MemoryFileReads;

constexpr std::int16_t kAccounts = 4;
constexpr std::int32_t kWhole = 77;
constexpr std::int32_t kRanged = 78;
constexpr std::int16_t kField = 2154;  // of the accounts, its descriptor rewritten by each case
// Differs from the letters that fill the whole record and is not zero, so a read outside the range
// changes the key instead of passing for padding or a text's end.
constexpr std::uint8_t kNotRead = 0xEE;

// The members are built in the order declared, and each takes references to earlier ones, so that
// order must stay. The comparison calls all values equal because these tests look at key bytes and
// never at an order.
struct SourceFixture {
  MemoryFileReads access;
  CalcRoutines calc{&access, nullptr};
  std::unique_ptr<FieldCatalogue> catalogue = FieldCatalogue::Build("en_US");
  FieldReader reader{access, calc, catalogue.get()};
  CatalogueSortSource source{reader, access, [](std::int32_t, std::uint8_t const*, std::uint8_t const*) { return 2; }};

  // Reads as the sort does, into a zero-filled buffer, and keeps only the bytes the sort would use
  // as the key.
  std::vector<std::uint8_t> Key(std::int32_t id, std::size_t bytes) {
    std::vector<std::uint8_t> value(kValueBufferSize, 0);
    source.ReadField(id, kField, value.data());
    value.resize(bytes);
    return value;
  }
};

struct RangedCase {
  const char* what;
  Finfo info;
  std::string bytes;  // at the field's place, the record's end cutting them
  std::size_t chars;  // the sort's key: characters of a text
  // The range expected, in bytes. A text whose line-end pairs become one character needs two bytes
  // for each character kept, so 8 characters ask for 16; a text with its line ends kept needs one
  // each.
  std::uint32_t length;
};

TEST(CatalogueSortSource, ARecordOfTheFieldsBytesAloneGivesTheKeyTheWholeRecordGives) {
  std::string pairs;
  // Forty bytes of pairs: the first 8 characters use up all 16 bytes of the range, so a shorter
  // range would let filler into the key.
  for (int i = 0; i < 20; ++i) pairs += "\r\n";
  const std::size_t record = schema::defaultRecordLength(kAccounts);
  // Six bytes before the record's end: an 8-byte text is cut to six there, and no terminator
  // follows it.
  const std::uint32_t last = static_cast<std::uint32_t>(record) - 6;
  const RangedCase cases[] = {
      {"a text", {.location = 100, .type = kDataTypeText}, "Halvorsen", 8, 16},
      {"a text of line-end pairs, each one character", {.location = 100, .type = kDataTypeText}, pairs + "tail", 8,
       16},
      {"a text of CRs and pairs", {.location = 100, .type = kDataTypeTextNoCase}, "\r\r\n\r\r\n\n\rab", 6, 12},
      {"a text running into the record's end", {.location = static_cast<std::int32_t>(last), .type = kDataTypeText},
       "abcdefgh", 8, 16},
      {"a text with its line ends kept", {.location = 100, .type = kDataTypeTextLines}, "ab\r\ncd\r\nef", 6, 6},
      {"a text's first character", {.location = 100, .type = kDataTypeFirstText}, "Zed", 1, 1},
      {"a short", {.location = 40, .type = kDataTypeShort}, "\x80\x01", 0, 2},
      {"a record id", {.location = 40, .type = kDataTypeRecordId}, "\x01\x02\x03\x04", 0, 4},
      {"an unsigned long", {.location = 40, .type = kDataTypeUnsignedLong}, "\xFF\x02\x03\x04", 0, 4},
      {"a double", {.location = 40, .type = kDataTypeDouble}, "\x40\x29\0\0\0\0\0\x01", 0, 8},
      {"an amount", {.location = 40, .type = kDataTypeAmount}, "\xC0\x29\0\0\0\0\0\x02", 0, 8},
  };
  for (const RangedCase& c : cases) {
    SCOPED_TRACE(c.what);
    SourceFixture f;
    *f.catalogue->GetFinfo(kField) = c.info;
    std::vector<std::uint8_t>& whole = f.access.AddRecord(kAccounts, kWhole, record);
    // Letters throughout, with no zero byte, so a text ends only at the terminator written below
    // or at the record's end.
    for (std::size_t b = 0; b < record; ++b) whole[b] = static_cast<std::uint8_t>('a' + b % 26);
    const auto at = static_cast<std::size_t>(c.info.location);
    std::memcpy(whole.data() + at, c.bytes.data(), std::min(c.bytes.size(), record - at));
    if (at + c.bytes.size() < record) whole[at + c.bytes.size()] = 0;
    R::PutLong(whole, 8, kWhole);
    // Copied before the second record is added, so the reference `whole` is not used after another
    // AddRecord.
    const std::vector<std::uint8_t> stored = whole;

    std::uint32_t from = 0;
    std::uint32_t length = 0;
    ASSERT_TRUE(f.source.FieldRange(kAccounts, kField, c.chars, from, length));
    EXPECT_EQ(from, c.info.location);
    EXPECT_EQ(length, c.length);
    std::vector<std::uint8_t>& ranged = f.access.AddRecord(kAccounts, kRanged, record);
    std::fill(ranged.begin(), ranged.end(), kNotRead);
    // A range may reach past the record: the text six bytes before the end still reports 16, of
    // which only six can be copied.
    const std::size_t to = std::min<std::size_t>(from + length, record);
    std::copy(stored.begin() + from, stored.begin() + static_cast<std::ptrdiff_t>(to), ranged.begin() + from);
    // The record's own id at 8 is the one thing it holds besides the range and the filler.
    R::PutLong(ranged, 8, kRanged);
    // Numbers are compared over all 8 key bytes, so for a short the six bytes after its own two
    // have to agree as well; letters or filler taken in there would differ.
    const std::size_t bytes = c.chars > 0 ? c.chars : static_cast<std::size_t>(kSortNumberSize);
    EXPECT_EQ(f.Key(kRanged, bytes), f.Key(kWhole, bytes));
  }
}

// A false answer matters as much as a right range: the sort would otherwise take stored bytes for
// a value that is worked out from them or found elsewhere. Each case rewrites the same descriptor,
// and the last keeps a plain short but asks on behalf of file 7, whose records do not hold it.
TEST(CatalogueSortSource, AFieldWhoseValueComesFromMoreThanItsBytesHasNoRange) {
  const struct {
    const char* what;
    std::int16_t file;
    Finfo info;
  } cases[] = {
      {"a bit", kAccounts, {.location = 40, .type = kDataTypeBit}},
      {"a boolean, which may be inverted", kAccounts, {.location = 40, .type = kDataTypeBoolean}},
      {"identifier letters", kAccounts, {.location = 40, .type = kDataTypeIdentLetters}},
      {"a listed text", kAccounts, {.location = 40, .type = kDataTypeListed}},
      {"a constant", kAccounts, {.location = 40, .type = kDataTypeConstant}},
      {"a part text of another record", kAccounts, {.location = 40, .type = kDataTypeAddressPart, .part = 1}},
      {"a field of a linked record", kAccounts, {.location = 40, .link = 2101, .type = kDataTypeShort}},
      {"a field before the record", kAccounts, {.location = -4, .type = kDataTypeShort}},
      {"a type without a width", kAccounts, {.location = 40, .type = 31}},
      {"a field of another file than the sort's", 7, {.location = 40, .type = kDataTypeShort}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SourceFixture f;
    *f.catalogue->GetFinfo(kField) = c.info;
    std::uint32_t from = 0;
    std::uint32_t length = 0;
    EXPECT_FALSE(f.source.FieldRange(c.file, kField, 8, from, length));
  }
  // A fresh fixture, its catalogue as built, for ids that are refused without any rewritten
  // descriptor. 70000 does not fit 16 bits and would become 4464 if cut to them, so it has to be
  // refused before any such narrowing.
  SourceFixture f;
  std::uint32_t from = 0;
  std::uint32_t length = 0;
  EXPECT_FALSE(f.source.FieldRange(kAccounts, 48 * kFieldsPerFile + 1, 8, from, length)) << "a computed field";
  EXPECT_FALSE(f.source.FieldRange(kAccounts, 70000, 8, from, length)) << "no field";
}

}  // namespace
