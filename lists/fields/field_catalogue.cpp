/*
 * Builds, looks up and shares the descriptors that tell how a field id is read. Build sizes the
 * slots, writes the member-file rows that hold for the region, resets the computed slots and fills
 * the constant ones, and writes the computed fields last, since the reset would wipe them.
 * GetFieldCatalogue keeps one catalogue per region variant in a static array, so callers share
 * what they change through the writable GetFinfo. Catalogue and descriptor pointers hold until
 * DeleteFieldCatalogues runs.
 */
#include "lists/fields/field_catalogue.h"

#include <new>

#include "lists/fields/static_allocations_cleanup.h"
#include "lists/records/data_type.h"

namespace {

// Descriptors that no row writes are marked with this type so that they
// read as empty instead of as a bit of the record header.
constexpr std::int32_t kUnwrittenType = -1;

// The region variants the catalogue's rows can tell apart.
enum RegionVariant { kVariantUS, kVariantAU, kVariantCA, kVariantGB, kVariantOther, kVariantCount };

RegionVariant VariantOf(CKVString const& region) {
  if (region == "en_US") return kVariantUS;
  if (region == "en_AU") return kVariantAU;
  if (region == "en_CA") return kVariantCA;
  if (region == "en_GB") return kVariantGB;
  return kVariantOther;
}

// The tests overlap: en_US takes the kAll and kNotAU rows, while a region outside the four named
// ones takes kAll, kNotAU and kNotUS.
bool RowApplies(CatalogueRegion row, RegionVariant variant) {
  switch (row) {
    case CatalogueRegion::kAll: return true;
    case CatalogueRegion::kAU: return variant == kVariantAU;
    case CatalogueRegion::kNotAU: return variant != kVariantAU;
    case CatalogueRegion::kNotUS: return variant != kVariantUS;
    case CatalogueRegion::kCA: return variant == kVariantCA;
    case CatalogueRegion::kGB: return variant == kVariantGB;
  }
  return false;
}

// The computed fields: (field id, routine, link, currency, type, length).
struct CalcFieldRow {
  std::int16_t field;
  int routine;
  int link;
  int currency;
  std::int32_t type;
  int length;
};
// Field 27737 shares routine 27736 with field 27736, but its link 4728 makes the routine run for
// the record that link names.
constexpr CalcFieldRow kCalcFields[] = {
    {25258, 25258, 0, 5799, 14, 14},  {25967, 25967, 0, 0, 3, 1},
    {26087, 26087, 0, 0, 17, 8},      {27059, 27059, 0, 0, 17, 21},
    {27734, 27734, 0, 0, 17, 2},      {27735, 27735, 0, 0, 17, 2},
    {27736, 27736, 0, 0, 17, 255},    {27737, 27736, 4728, 0, 17, 255},
    {27738, 27738, 0, 0, 17, 255},    {27739, 27739, 0, 0, 17, 255},
};

// The string tables of the constant slots 53, 54 and 55.
constexpr std::int16_t kConstantTables[] = {990, 992, 993};

std::array<std::unique_ptr<FieldCatalogue>, kVariantCount>& Catalogues() {
  static std::array<std::unique_ptr<FieldCatalogue>, kVariantCount> catalogues;
  return catalogues;
}

}  // namespace

std::unique_ptr<FieldCatalogue> FieldCatalogue::Build(CKVString const& region) {
  std::unique_ptr<FieldCatalogue> catalogue(new (std::nothrow) FieldCatalogue);
  if (catalogue == nullptr || !catalogue->AllocateDFStorage()) return nullptr;
  catalogue->WriteRows(region);
  for (int slot = kFirstCalcSlot; slot <= kLastCalcSlot; ++slot) {
    for (std::size_t i = 1; i < catalogue->mSlots[slot].size(); ++i) {
      // The type changes from -1 to 0 here, so GetFinfo returns these entries and RWGetField can
      // log a computed field that was not set up, instead of taking it for an unknown field.
      catalogue->mSlots[slot][i] = Finfo{.location = -1};
    }
  }
  for (int slot = kFirstConstantSlot; slot <= kLastConstantSlot; ++slot) {
    auto& entries = catalogue->mSlots[slot];
    for (std::size_t i = 1; i < entries.size(); ++i) {
      // For a constant text the location is the string number and the part its table: entry 7 of
      // the first constant slot is string 7 of table 990.
      entries[i] = Finfo{.location = static_cast<std::int32_t>(i),
                         .type = kDataTypeConstant,
                         .part = kConstantTables[slot - kFirstConstantSlot]};
    }
  }
  catalogue->InitializeCalcFields();
  return catalogue;
}

bool FieldCatalogue::AllocateDFStorage() {
  try {
    for (CatalogueSlotSize const& size : CatalogueSlotSizes()) {
      // One extra entry keeps index 0 unused, so a count of 10 makes indexes 1 to 10 valid.
      mSlots[size.slot].assign(static_cast<std::size_t>(size.count) + 1,
                               Finfo{.type = kUnwrittenType});
    }
  } catch (std::bad_alloc const&) {
    return false;
  }
  return true;
}

void FieldCatalogue::WriteRows(CKVString const& region) {
  RegionVariant const variant = VariantOf(region);
  for (CatalogueRow const& row : CatalogueRows()) {
    if (!RowApplies(row.region, variant)) continue;
    Set(row.field, Finfo{row.location, row.link, row.currency, row.type, row.length, row.bit, row.part});
  }
}

void FieldCatalogue::InitializeCalcFields() {
  for (CalcFieldRow const& row : kCalcFields) {
    InitializeCalcField(row.field, row.routine, row.link, row.type, row.length, row.currency);
  }
}

void FieldCatalogue::InitializeCalcField(std::int16_t field, int routine, int link,
                                         std::int32_t type, int length, int currency) {
  // The length must fit in 8 bits; 255, the longest in kCalcFields, just does.
  Set(field, Finfo{.location = routine == 0 ? field : routine,
                   .link = static_cast<std::int16_t>(link),
                   .currency = static_cast<std::int16_t>(currency),
                   .type = type,
                   .length = static_cast<std::uint8_t>(length)});
}

// Skips an id that is not positive, has index 0 or lies past its slot's storage. The id's slot
// must be below kDataFieldSlotCount, as it indexes the array directly.
void FieldCatalogue::Set(std::int16_t field, Finfo const& info) {
  if (field <= 0) return;
  auto& entries = mSlots[GetFileIdFromDataField(field)];
  std::size_t const index = static_cast<std::size_t>(GetIndexFromDataField(field));
  if (index == 0 || index >= entries.size()) return;
  entries[index] = info;
}

Finfo const* FieldCatalogue::GetFinfo(std::int16_t field) const {
  if (field <= 0) return nullptr;
  int const slot = GetFileIdFromDataField(field);
  if (slot >= kDataFieldSlotCount) return nullptr;
  auto const& entries = mSlots[slot];
  std::size_t const index = static_cast<std::size_t>(GetIndexFromDataField(field));
  if (index == 0 || index >= entries.size() || entries[index].type == kUnwrittenType) return nullptr;
  return &entries[index];
}

Finfo* FieldCatalogue::GetFinfo(std::int16_t field) {
  return const_cast<Finfo*>(static_cast<FieldCatalogue const&>(*this).GetFinfo(field));
}

int FieldCatalogue::GetCount(int slot) const {
  // An empty slot is caught first, as its size minus 1 would give -1.
  if (slot < 0 || slot >= kDataFieldSlotCount || mSlots[slot].empty()) return 0;
  return static_cast<int>(mSlots[slot].size()) - 1;
}

FieldCatalogue* GetFieldCatalogue(CKVString const& region) {
  std::unique_ptr<FieldCatalogue>& catalogue = Catalogues()[VariantOf(region)];
  if (catalogue == nullptr) {
    // Catalogues() has already built its array, so an instance first created here is destroyed
    // before the array and can still reset the entries at process end.
    StaticAllocationsCleanup::Instance();
    catalogue = FieldCatalogue::Build(region);
  }
  return catalogue.get();
}

void DeleteFieldCatalogues() {
  for (auto& catalogue : Catalogues()) catalogue.reset();
}
