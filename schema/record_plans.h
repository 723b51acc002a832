#pragma once

#include <cstdint>
#include <span>

namespace schema {

// The fix-up plans of the member files: what of a record the engine's field
// conversion leaves alone and the fix-up converts between file and host
// layout. A plan is selected by member file, record kind and, in "prcat",
// the record's layout flag; only files 1 to 43 have plans.

// Rows whose kind is kEveryKind apply to every record of their file, rows
// with a kind to records of exactly that kind. Record kinds are read as
// signed values and no row names a negative kind, so 0x8000-0xFFFF match
// only the kEveryKind rows.
inline constexpr std::int16_t kEveryKind = -1;

// Multi-bit fields that exist only while the record's layout flag is clear.
enum class BitFieldVariant : std::uint8_t { kAlways, kLayoutFlagClear };

// A run of bytes whose bit order is reversed byte by byte.
struct BitAreaRow {
  std::uint8_t member;
  std::int16_t kind;
  std::uint16_t start;
  std::uint16_t length;
};

// A field of `width` adjacent bits from allocation index `firstBit` in the
// 4-byte bit-field word at byte `word`; fields not listed are single bits.
struct MultiBitFieldRow {
  std::uint8_t member;
  std::int16_t kind;
  BitFieldVariant variant;
  std::uint16_t word;
  std::uint8_t firstBit;
  std::uint8_t width;
};

// `count` adjacent numbers of `width` bytes (2, 4 or 8) from byte `start`,
// each reversed on its own.
struct SwapRunRow {
  std::uint8_t member;
  std::int16_t kind;
  std::uint16_t start;
  std::uint16_t count;
  std::uint8_t width;
  constexpr std::uint32_t end() const { return start + std::uint32_t{count} * width; }
};

// Files numbered above this have no plan.
inline constexpr int kLastPlannedMember = 43;

// The file whose bit-field word depends on the record's layout flag, and
// where the flag stands: bit 0 of the word at byte 16, which is the bit
// 0x01 of that byte in file layout and the bit 0x80 in host layout.
inline constexpr int kLayoutFlagMember = 24;  // "prcat"
inline constexpr std::uint16_t kLayoutFlagByte = 16;

// Where the fix-up reads the record kind: fRecordKind of the record header,
// big-endian in host layout.
inline constexpr std::uint16_t kRecordKindOffset = 12;

// The rows of member file n, every kind; empty outside 1..kLastPlannedMember.
std::span<const BitAreaRow> bitAreaRows(int n);
std::span<const MultiBitFieldRow> multiBitFieldRows(int n);
std::span<const SwapRunRow> swapRunRows(int n);

// True for the files whose tail's layout depends on the record kind.
bool isMultiKindFile(int n);

// The first byte of the text part of member file n, or -1 when n is not one
// of the six text files.
int textStart(int n);

// Every row of every file, for checks over the whole table.
std::span<const BitAreaRow> allBitAreaRows();
std::span<const MultiBitFieldRow> allMultiBitFieldRows();
std::span<const SwapRunRow> allSwapRunRows();

// The plan of one record: its file's rows narrowed to its kind and layout flag.
struct RecordPlan {
  std::span<const BitAreaRow> areas;
  std::span<const MultiBitFieldRow> fields;
  std::span<const SwapRunRow> swaps;
  std::int16_t kind = kEveryKind;
  bool layoutFlagSet = false;
  std::uint32_t reach = 0;  // the record must be at least this long

  constexpr bool applies(std::int16_t rowKind) const {
    return rowKind == kEveryKind || rowKind == kind;
  }
  constexpr bool applies(const BitAreaRow& row) const { return applies(row.kind); }
  constexpr bool applies(const SwapRunRow& row) const { return applies(row.kind); }
  constexpr bool applies(const MultiBitFieldRow& row) const {
    return applies(row.kind) &&
           !(row.variant == BitFieldVariant::kLayoutFlagClear && layoutFlagSet);
  }
};

// Selects the plan of the record `record` of member file n, which is in file
// layout when toFile is false and in host layout when it is true. Reads the
// kind (multi-kind files) and the layout flag ("prcat") from the record.
// The plan's rows run from the first of the file's rows that applies to the
// last: those outside apply to none of its records.
// False when the record is too short for that or for the bytes the plan
// converts; `out` is then unspecified.
bool selectRecordPlan(int n, std::span<const std::uint8_t> record, bool toFile, RecordPlan& out);

}  // namespace schema
