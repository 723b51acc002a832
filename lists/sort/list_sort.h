// The sort of a built list: a Handle of 32-bit record identifiers ordered in
// place by a sequence of keys, each a list field. Every key value is read
// once per element, with the element's record held while its keys are read
// (unless the reads keep it: then only the last is held),
// the elements visited by record identifier and the list's last one last
// (the source told first which records the visit will ask for); text
// values are kept in one block of fixed-width entries per key, as keys of
// the collating ranks compared as bytes where the source gives ranks, each
// element's at its place in the visit. The sort then orders an index of
// those places, in list order to begin with, by the first sorted key and
// each run of elements equal on the earlier keys by the next, with a stable
// bottom-up merge that takes the right element exactly when the element
// ahead of it compares greater (less, for a descending key), so its order is
// that of an in-place merge of the same runs, ties and unordered values
// (NaN amounts) included, at O(n log n).
#pragma once

#include <cstdint>
#include <span>

#include "lists/records/collating_ranks.h"
#include "lists/records/number_order.h"
#include "lists/request/list_sorter.h"

// What the sort reads: the descriptors of the field catalogue, the records
// of the company file and the comparison of two values of one DataType.
class SortFieldSource {
 public:
  struct Field {
    std::int32_t dataType = 0;  // 16 and above: a text
    std::int32_t length = 0;    // of a text, without its terminator
  };

  virtual ~SortFieldSource() = default;
  // The descriptor of a field id; false when the catalogue holds none (the
  // key then sorts as empty: every element equal on it).
  virtual bool DescribeField(std::int32_t field_id, Field& field) = 0;
  // Holds the record of the sort file (1 to 47) for the key reads of one
  // element, and gives it back afterwards; a record that UseRecord could
  // not hold (false) is not given back.
  virtual bool UseRecord(short file_id, std::int32_t record_id) = 0;
  virtual void ReleaseRecord(short file_id, std::int32_t record_id) = 0;
  // True when the reads keep the record (read now if they had not) and give
  // its fields without a hold: the sort then holds only the list's last
  // element, which the Data Manager ends on as before.
  virtual bool KeepRecord(short, std::int32_t) { return false; }
  // Before the key reads: the records the sort will ask KeepRecord for,
  // ascending and each at least 1, so that reads that keep records may
  // read them in one walk.
  virtual void KeepRecords(short, std::span<std::int32_t const>) {}
  // Where the key of field_id that keeps `chars` characters of a text (or
  // a number's bytes) takes them from: the `length` bytes at `at` of the
  // sort file's record alone, as ReadField reads them; false for a field
  // whose value comes from anything else (a computed field, a link, a
  // resource, a part text, a bit).
  // A number's value is then those bytes as the record holds them, zeros
  // when it ends before them, zeros after.
  virtual bool FieldRange(short, std::int32_t, std::size_t, std::uint32_t&, std::uint32_t&) { return false; }
  // Where the reads hold the sort file's record in memory (kept, or the one
  // KeepRecord read last), its bytes in place, valid until the next read
  // through the source; false for any other. The sort reads a number key
  // with a FieldRange there, as ReadField would read it.
  virtual bool RecordInMemory(short, std::int32_t, std::uint8_t const*&, std::int32_t&) { return false; }
  // Until called again with none: the records KeepRecord keeps are read
  // for the `count` (offset, length) pairs at `ranges` only, every key of
  // the sort being those bytes (ListFileReads::KeepFieldRanges).
  virtual void KeepFieldRanges(short, std::uint32_t const*, std::size_t) {}
  // The field's value of the record into value, 256 zero-filled bytes.
  virtual void ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) = 0;
  // 0, 2 or 4: a below, equal to or above b as values of the DataType. A
  // number comes in 256 bytes, zero beyond its own; a text may come as the
  // sort keeps it, its bytes up to and including its terminator only.
  virtual int CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) = 0;
  // For a text DataType: the ranks under which CompareData of two texts is
  // a byte compare of their keys (MakeCollatingRanks), so the sort may
  // keep keys and compare bytes; false: the sort calls CompareData.
  virtual bool TextRanks(std::int32_t, CollatingRanks&) { return false; }
  // For a number DataType: the order under which CompareData of two values
  // is a byte compare of their keys (WriteNumberKey), so the sort may keep
  // keys and compare bytes; kNone: the sort calls CompareData.
  virtual NumberOrder NumberOrderOf(std::int32_t) { return NumberOrder::kNone; }
};

// The keys a sort uses; further keys are logged once and not used.
inline constexpr int kMaxSortKeys = 10;
// A field value as the sort reads it: texts of at most 255 characters and a
// terminator, numbers of at most 8 bytes.
inline constexpr int kSortValueSize = 256;
inline constexpr int kSortNumberSize = 8;

// Sorts list by keys, reading through source. Negative identifiers are read
// as the record of the positive one and written back unchanged; with a sort
// file outside 1 to 47 no record is held. Nothing changes when the list
// holds fewer than two identifiers, no key is given, or every key is
// SortType::kGrouped. False, the list unchanged, when the sort work cannot
// be allocated; a text block that cannot be allocated only makes its key's
// values read at each comparison instead.
bool SortRecordList(char** list, short file_id, std::span<SortType const> keys, SortFieldSource& source);
