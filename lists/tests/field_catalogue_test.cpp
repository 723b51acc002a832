/*
 * Checks the table that maps a field number to its descriptor: where the value lies in a record,
 * its type and length, and the field that links to that record. A field number is slot * 525 +
 * index, so 2101 is index 1 of slot 4, and lookups split it that way. Some tests compare chosen
 * rows with typed values for different regions; the last two walk the catalogue of each region and
 * check that reads stay inside their records and that link chains end.
 */
#include "lists/fields/field_catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "lists/fields/static_allocations_cleanup.h"
#include "lists/records/data_type.h"
#include "schema/member_record_sizes.h"

namespace {

struct Expected {
  std::int16_t field;
  std::int32_t location;
  std::int16_t link;
  std::int16_t currency;
  std::int32_t type;
  int length;
  int bit;
  std::int16_t part;
};

// A missing descriptor ends only this helper, before the null pointer is read, and the caller goes
// on with the next row. The trace names the field in any failure.
void ExpectRow(FieldCatalogue const& catalogue, Expected const& e) {
  SCOPED_TRACE(e.field);
  Finfo const* info = catalogue.GetFinfo(e.field);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->location, e.location);
  EXPECT_EQ(info->link, e.link);
  EXPECT_EQ(info->currency, e.currency);
  EXPECT_EQ(info->type, e.type);
  EXPECT_EQ(info->length, e.length);
  EXPECT_EQ(info->bit, e.bit);
  EXPECT_EQ(info->part, e.part);
}

// The telling rows, the sort-field rows and their link fields, typed from
// the descriptions: field, location, link, currency, type, length, bit, part.
constexpr Expected kMemberRows[] = {
    {2101, 8, 0, 0, 5, 5, 0, 0},         {2626, 8, 0, 0, 5, 5, 0, 0},
    {5776, 8, 0, 0, 5, 5, 0, 0},         {21526, 8, 0, 0, 5, 5, 0, 0},
    {2105, 32, 0, -1, 14, 13, 0, 0},     {2173, 16, 3679, 2175, 14, 14, 0, 0},
    {2153, 502, 0, 0, 21, 13, 0, 527},   {2154, 496, 0, 0, 0, 1, 0, 0},
    {3784, 96, 0, 0, 0, 255, 8, 0},      {5791, 180, 0, 0, 19, 26, 0, 0},
    {10505, 34, 2653, 0, 17, 30, 0, 0},  {909, 528, 3718, 0, 17, 26, 0, 0},
    {2169, 484, 3679, 0, 6, 6, 0, 0},    {2175, 544, 3679, 0, 5, 5, 0, 0},
    {2233, 502, 3679, 0, 4, 5, 0, 0},    {2234, 502, 4739, 0, 4, 5, 0, 0},
    {2235, 484, 4739, 0, 6, 6, 0, 0},    {3677, 16, 0, -1, 14, 14, 0, 0},
    {3691, 84, 0, 0, 7, 10, 0, 0},       {3702, 102, 0, 0, 4, 5, 0, 0},
    {3703, 104, 0, 0, 4, 5, 0, 0},       {3712, 100, 0, 0, 4, 5, 0, 0},
    {3713, 152, 0, 0, 5, 5, 0, 0},       {3785, 96, 0, 0, 0, 1, 8, 0},
    {4727, 16, 0, -1, 14, 14, 0, 0},     {4728, 24, 0, 0, 5, 5, 0, 0},
    {4731, 36, 0, 0, 0, 1, 0, 0},        {4734, 54, 0, 0, 4, 5, 0, 0},
    {4735, 52, 0, 0, 4, 5, 0, 0},        {4736, 44, 0, 0, 7, 10, 0, 0},
    {4737, 66, 0, 0, 21, 2, 0, 522},     {4740, 36, 0, 0, 0, 255, 0, 0},
    {5777, 12, 0, 0, 4, 5, 0, 0},        {5799, 212, 0, 0, 5, 5, 0, 0},
    {6934, 788, 3684, 0, 17, 5, 0, 0},   {6991, 788, 3767, 0, 17, 5, 0, 0},
    {7904, 140, 0, 0, 17, 8, 0, 0},      {12601, 12, 0, 0, 4, 5, 0, 0},
    {12618, 32, 0, 0, 17, 31, 0, 0},     {17889, 148, 2175, 0, 17, 8, 0, 0},
    {3679, 40, 0, 0, 5, 30, 0, 0},       {3684, 60, 0, 0, 5, 5, 0, 0},
    {3767, 60, 4728, 0, 5, 5, 0, 0},     {4739, 48, 0, 0, 5, 30, 0, 0},
};

// The computed fields: the routine is the location; the rest of the slots
// 48 to 52 is not set up (location -1).
constexpr Expected kCalcRows[] = {
    {25258, 25258, 0, 5799, 14, 14, 0, 0}, {25967, 25967, 0, 0, 3, 1, 0, 0},
    {26087, 26087, 0, 0, 17, 8, 0, 0},     {27059, 27059, 0, 0, 17, 21, 0, 0},
    {27734, 27734, 0, 0, 17, 2, 0, 0},     {27735, 27735, 0, 0, 17, 2, 0, 0},
    {27736, 27736, 0, 0, 17, 255, 0, 0},   {27737, 27736, 4728, 0, 17, 255, 0, 0},
    {27738, 27738, 0, 0, 17, 255, 0, 0},   {27739, 27739, 0, 0, 17, 255, 0, 0},
    {25201, -1, 0, 0, 0, 0, 0, 0},         {27301, -1, 0, 0, 0, 0, 0, 0},
};

// A count is the highest index of a slot, not the number of fields described: 2187 is index 87 of
// slot 4, below its count of 136, and still has no descriptor.
TEST(FieldCatalogue, StorageMatchesTheSlotCounts) {
  auto catalogue = FieldCatalogue::Build("en_US");
  ASSERT_NE(catalogue, nullptr);
  // (slot, count); 0 for the slots without storage.
  constexpr int kCounts[][2] = {
      {0, 0},    {1, 524},  {2, 0},    {3, 0},    {4, 136},  {5, 155},  {7, 112},  {10, 0},
      {11, 428}, {18, 3},   {22, 0},   {26, 80},  {27, 0},   {38, 119}, {42, 6},   {43, 0},
      {47, 0},   {48, 524}, {52, 439}, {53, 522}, {54, 499}, {55, 446},
  };
  for (auto const& [slot, count] : kCounts) EXPECT_EQ(catalogue->GetCount(slot), count) << slot;
  int withStorage = 0;
  for (int slot = 0; slot < kDataFieldSlotCount; ++slot) withStorage += catalogue->GetCount(slot) > 0;
  EXPECT_EQ(withStorage, 41);
}

TEST(FieldCatalogue, RowsHoldTheGivenValues) {
  auto catalogue = FieldCatalogue::Build("en_US");
  ASSERT_NE(catalogue, nullptr);
  for (Expected const& e : kMemberRows) ExpectRow(*catalogue, e);
  // The last two of these rows show how slots 48 to 52 differ from member files: an index that is
  // not set up still yields a descriptor, with location -1, instead of null.
  for (Expected const& e : kCalcRows) ExpectRow(*catalogue, e);
  // Constant texts: their own index in tables 990, 992 and 993.
  ExpectRow(*catalogue, {53 * 525 + 1, 1, 0, 0, 20, 0, 0, 990});
  // Index 499 equals the count of slot 54, so the last index is included.
  ExpectRow(*catalogue, {54 * 525 + 499, 499, 0, 0, 20, 0, 0, 992});
  ExpectRow(*catalogue, {55 * 525 + 7, 7, 0, 0, 20, 0, 0, 993});
}

TEST(FieldCatalogue, FieldsWithoutADescriptor) {
  auto catalogue = FieldCatalogue::Build("en_US");
  ASSERT_NE(catalogue, nullptr);
  // No row; index 0; beyond the count; a slot without storage; negative.
  for (std::int16_t field : {2187, 2100, 2262, 11559, 1050, 0, -2101, 27740, 56 * 525 + 1}) {
    // 2262 is index 162 of slot 4, past its 136. 27740 is index 440 of slot 52, one past 27739,
    // which is still valid. A caller can therefore pass any 16-bit number listed here and must
    // test the result for null.
    EXPECT_EQ(catalogue->GetFinfo(field), nullptr) << field;
  }
}

// The same field number can change type, length, bit or part with the region, or be absent. The
// empty region name also builds a catalogue, and there 5826 has the values it has for en_NZ.
TEST(FieldCatalogue, RegionVariants) {
  struct Case {
    char const* region;
    std::int16_t field;
    bool present;
    std::int32_t type;
    int length;
    int bit;
    std::int16_t part;
  };
  constexpr Case kCases[] = {
      {"en_GB", 13673, true, 23, 10, 0, 2},  {"en_US", 13673, false, 0, 0, 0, 0},
      {"en_US", 5826, true, 12, 14, 3, 0},   {"en_NZ", 5826, true, 10, 14, 2, 0},
      {"en_CA", 5827, true, 10, 14, 2, 0},   {"en_GB", 5827, true, 12, 14, 3, 0},
      {"en_AU", 5842, true, 21, 64, 0, 565}, {"en_US", 5842, true, 21, 15, 0, 568},
      {"en_AU", 6134, false, 0, 0, 0, 0},    {"en_US", 6134, true, 23, 12, 0, 22},
      {"en_AU", 5833, true, 5, 5, 0, 0},     {"en_US", 5833, false, 0, 0, 0, 0},
      {"en_AU", 9986, true, 11, 8, 3, 0},    {"", 5826, true, 10, 14, 2, 0},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.region << " " << c.field);
    auto catalogue = FieldCatalogue::Build(c.region);
    ASSERT_NE(catalogue, nullptr);
    Finfo const* info = catalogue->GetFinfo(c.field);
    // Presence is settled first, so a null that gets past this line is an expected one and the
    // remaining columns of such a case are not used.
    ASSERT_EQ(info != nullptr, c.present);
    if (info == nullptr) continue;
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->length, c.length);
    EXPECT_EQ(info->bit, c.bit);
    EXPECT_EQ(info->part, c.part);
  }
}

// Each region's request gets its own catalogue, whichever came first.
TEST(FieldCatalogue, OneCatalogueForEachRegion) {
  // Drops catalogues kept from earlier calls, so that en_GB is really the first one asked for and
  // en_US has to be told apart from it.
  StaticAllocationsCleanup::DeleteStaticAllocations();
  FieldCatalogue* gb = GetFieldCatalogue("en_GB");
  FieldCatalogue* us = GetFieldCatalogue("en_US");
  ASSERT_NE(gb, nullptr);
  ASSERT_NE(us, nullptr);
  EXPECT_NE(gb->GetFinfo(13673), nullptr);
  EXPECT_EQ(us->GetFinfo(13673), nullptr);
  // Asking again after another region returns the same object, so the catalogues are kept side by
  // side. The pointers are not used after the cleanup that follows.
  EXPECT_EQ(GetFieldCatalogue("en_GB"), gb);
  StaticAllocationsCleanup::DeleteStaticAllocations();
}

// Width of what a descriptor reads from its own record: an id for the part
// texts, a byte for the texts read in place, bit/8 + 1 for a bit.
int ReadWidth(Finfo const& info) {
  // Bits are counted from the field's first byte: bit 7 needs one byte, bit 8 needs two.
  if (info.type == kDataTypeBit) return info.bit / 8 + 1;
  if (info.type == kDataTypeIdentLetters) return 4;
  if (info.type == kDataTypeListed) return 2;
  // The single types above are tested before this range so that their own widths win. Types inside
  // the range yield a text or part found through an id, so only the four id bytes are read from
  // the record.
  if (info.type >= kDataTypeMemoPart && info.type != kDataTypeTextLines && info.type <= 30) return 4;
  return DataLength(info.type);
}

TEST(FieldCatalogue, EveryRowLiesInsideItsRecord) {
  for (char const* region : {"en_US", "en_AU", "en_CA", "en_GB", "en_NZ"}) {
    auto catalogue = FieldCatalogue::Build(region);
    ASSERT_NE(catalogue, nullptr);
    for (CatalogueRow const& row : CatalogueRows()) {
      Finfo const* info = catalogue->GetFinfo(row.field);
      // The row list is shared by all regions, so a row that does not apply to this one has no
      // descriptor and is passed over.
      if (info == nullptr) continue;
      int const slot = GetFileIdFromDataField(row.field);
      std::uint32_t const size = schema::defaultRecordLength(slot);
      SCOPED_TRACE(testing::Message() << region << " field " << row.field << " record size " << size);
      EXPECT_GE(info->location, 0);
      // The end may equal the record size: a four-byte id at size - 4 is the last that fits.
      EXPECT_LE(static_cast<std::uint32_t>(info->location + ReadWidth(*info)), size);
    }
  }
}

TEST(FieldCatalogue, LinkChainsEndWithinEightSteps) {
  for (char const* region : {"en_US", "en_AU", "en_CA", "en_GB", "en_NZ"}) {
    auto catalogue = FieldCatalogue::Build(region);
    ASSERT_NE(catalogue, nullptr);
    // Covers the numbers of slots 0 to 47, the member files; computed fields have no record to be
    // reached through a chain.
    for (int field = 1; field < 48 * kFieldsPerFile; ++field) {
      Finfo const* info = catalogue->GetFinfo(static_cast<std::int16_t>(field));
      int steps = 0;
      // Follows links until a field has none or its link is a computed field. From 17889 the walk
      // goes to 2175 and then to 3679, whose link is 0, so it ends after two steps.
      while (info != nullptr && info->link > 0 && !IsCalcSlot(GetFileIdFromDataField(info->link))) {
        // Besides limiting the depth to seven links, this ends the walk if links ever form a
        // cycle, which would otherwise loop forever.
        ASSERT_LT(++steps, 8) << region << " field " << field;
        info = catalogue->GetFinfo(info->link);
      }
      // A link that is a record identifier field holds a 32-bit id.
      if (info != nullptr && steps > 0) {
        // With no steps taken the field was not reached through a link and may have any width, so
        // only the end of a real chain is checked.
        EXPECT_EQ(DataLength(info->type), 4) << field;
      }
    }
  }
}

}  // namespace
