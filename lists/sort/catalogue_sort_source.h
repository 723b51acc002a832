// The sort's reads over the field catalogue: descriptors from the request's
// catalogue, values through its FieldReader, records held through the
// request's record reads, and the criteria's comparison of two values.
#pragma once

#include <cstdint>
#include <functional>

#include "lists/sort/list_sort.h"

class FieldReader;
class ListFileReads;

class CatalogueSortSource : public SortFieldSource {
 public:
  // CompareData of the selection criteria: 0, 2 or 4.
  using Compare = std::function<int(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b)>;
  // TextRanks of the selection criteria.
  using Ranks = std::function<bool(std::int32_t data_type, CollatingRanks& ranks)>;
  // NumberOrderOf of the selection criteria.
  using Orders = NumberOrder (*)(std::int32_t data_type);

  // The reader and the access must outlive the source.
  CatalogueSortSource(FieldReader const& reader, ListFileReads const& access, Compare compare, Ranks ranks = {},
                      Orders orders = nullptr);

  // A field id outside 16 bits, or one the catalogue has no descriptor
  // for, has none. A constant text (DataType 20) keeps its descriptor's
  // length, and its descriptor then holds the length of the constant's text
  // in the request's region, as the catalogue's readers expect of it.
  bool DescribeField(std::int32_t field_id, Field& field) override;
  bool UseRecord(short file_id, std::int32_t record_id) override;
  void ReleaseRecord(short file_id, std::int32_t record_id) override;
  bool KeepRecord(short file_id, std::int32_t record_id) override;
  void KeepRecords(short file_id, std::span<std::int32_t const> record_ids) override;
  bool FieldRange(short file_id, std::int32_t field_id, std::size_t chars, std::uint32_t& at,
                  std::uint32_t& length) override;
  void KeepFieldRanges(short file_id, std::uint32_t const* ranges, std::size_t count) override;
  bool RecordInMemory(short file_id, std::int32_t record_id, std::uint8_t const*& bytes,
                      std::int32_t& length) override;
  void ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) override;
  int CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) override;
  bool TextRanks(std::int32_t data_type, CollatingRanks& ranks) override;
  NumberOrder NumberOrderOf(std::int32_t data_type) override;

 private:
  FieldReader const& mReader;
  ListFileReads const& mAccess;
  Compare mCompare;
  Ranks mRanks;
  Orders mOrders;
};
