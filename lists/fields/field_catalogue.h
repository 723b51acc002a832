#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/kv_string.h"

// One field's descriptor: where its value lies and how it is read and
// compared. In-process only (never stored or sent).
struct Finfo {
  // Computed-field slots: the routine id (-1: not set up). Other slots: the
  // byte offset in the record, or a constant text's string number.
  std::int32_t location = 0;
  // Field id of the link whose value names the record holding this field;
  // 0 when it lies in the listed record.
  std::int16_t link = 0;
  // Amounts (DataTypes 14, 15): field id of their currency, -1 none; carried.
  std::int16_t currency = 0;
  std::int32_t type = 0;
  // Texts: the characters the sort keeps. DataTypes 0 and 3: negative as a
  // signed byte inverts the boolean.
  std::uint8_t length = 0;
  // DataType 0: bit number from the most significant bit of the byte at the
  // offset, running on into the following bytes.
  std::uint8_t bit = 0;
  // Text parts (22 to 25, 27 to 30): the part from 1; texts 20, 21: table.
  std::int16_t part = 0;

  bool IsInverted() const { return static_cast<std::int8_t>(length) < 0; }
};

// Which of the region tests a row of the catalogue's content holds under.
enum class CatalogueRegion : std::uint8_t { kAll, kAU, kNotAU, kNotUS, kCA, kGB };

// One row of the member-file descriptors (field_catalogue_rows.cpp).
struct CatalogueRow {
  CatalogueRegion region;
  std::int16_t field;
  std::int32_t location;
  std::int16_t link;
  std::int16_t currency;
  std::int32_t type;
  std::uint8_t length;
  std::uint8_t bit;
  std::int16_t part;
};

// The member-file rows in the order they are written; a later row for the
// same field replaces an earlier one.
std::vector<CatalogueRow> const& CatalogueRows();

// The storage of each slot: (slot, count), in allocation order.
struct CatalogueSlotSize {
  std::int16_t slot;
  std::int16_t count;
};
std::vector<CatalogueSlotSize> const& CatalogueSlotSizes();

// The field catalogue of one region: 56 slots, each null or holding its
// count of descriptors (index 1 to count). Non-copyable.
class FieldCatalogue {
 public:
  // Builds the catalogue for a region identifier ("en_US", ...; an empty or
  // unknown one is neither of the four named regions). Null when memory runs
  // out.
  static std::unique_ptr<FieldCatalogue> Build(CKVString const& region);

  FieldCatalogue(FieldCatalogue const&) = delete;
  FieldCatalogue& operator=(FieldCatalogue const&) = delete;

  // The descriptor of a field id; null when its slot has no storage, the
  // index is 0 or above the slot's count, or no row wrote the descriptor
  // (such a field reads and sorts as empty).
  Finfo const* GetFinfo(std::int16_t field) const;
  // The same, writable: the sort keeps a constant text's length in it.
  Finfo* GetFinfo(std::int16_t field);
  // The slot's count of descriptors, 0 without storage.
  int GetCount(int slot) const;

 private:
  FieldCatalogue() = default;
  bool AllocateDFStorage();
  void WriteRows(CKVString const& region);
  void InitializeCalcFields();
  void Set(std::int16_t field, Finfo const& info);
  // The calc-field writer: location = routine, or the field id for 0.
  void InitializeCalcField(std::int16_t field, int routine, int link, std::int32_t type, int length,
                           int currency);

  // Index 0 of each slot is unused; an entry no row wrote holds type -1.
  std::array<std::vector<Finfo>, 56> mSlots;
};

// The process-wide catalogues, one per region variant, each built when a
// request of that region first needs it. Null when memory runs out (the
// next request builds again).
FieldCatalogue* GetFieldCatalogue(CKVString const& region);
// Frees every catalogue (at process end, through StaticAllocationsCleanup).
void DeleteFieldCatalogues();
