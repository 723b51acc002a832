/*
 * Answers the sort's questions about fields and records by handing them to a field reader, the
 * record access and the caller's callbacks. The sort describes its keys first, then asks for byte
 * ranges and holds records while it reads their values, and compares last. Field ids arrive as 32
 * bits and are range-checked before being narrowed to the catalogue's 16.
 */
#include "lists/sort/catalogue_sort_source.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "lists/fields/field_catalogue.h"
#include "lists/fields/field_reader.h"
#include "lists/records/data_type.h"
#include "lists/records/list_file_reads.h"

namespace {

// Without this check the narrowing cast could turn a bad id into another field's: 65537 would
// become 1.
bool IsFieldId(std::int32_t field_id) {
  return field_id >= 0 && field_id <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

CatalogueSortSource::CatalogueSortSource(FieldReader const& reader, ListFileReads const& access, Compare compare,
                                         Ranks ranks, Orders orders)
    : mReader(reader), mAccess(access), mCompare(std::move(compare)), mRanks(std::move(ranks)), mOrders(orders) {}

bool CatalogueSortSource::DescribeField(std::int32_t field_id, Field& field) {
  if (!IsFieldId(field_id) || mReader.GetCatalogue() == nullptr) return false;
  std::int16_t const id = static_cast<std::int16_t>(field_id);
  Finfo* info = mReader.GetCatalogue()->GetFinfo(id);
  if (info == nullptr) return false;
  field.dataType = info->type;
  field.length = info->length;
  // The caller's length was copied above, so it keeps the old value while the catalogue's own
  // descriptor changes.
  if (info->type == kDataTypeConstant) {
    CKVString const text = mReader.GetResourceString(info->part, info->location);
    info->length = static_cast<std::uint8_t>(std::min(text.GetSizeOfString(), kMaxValueText));
  }
  return true;
}

// The sort pairs a true answer with one ReleaseRecord; after a successful KeepRecord it makes no
// such call.
bool CatalogueSortSource::UseRecord(short file_id, std::int32_t record_id) {
  return mAccess.UseRecord(file_id, record_id) != nullptr;
}

void CatalogueSortSource::ReleaseRecord(short file_id, std::int32_t record_id) {
  mAccess.ReleaseRecord(file_id, record_id);
}

bool CatalogueSortSource::KeepRecord(short file_id, std::int32_t record_id) {
  return mAccess.KeepRecord(file_id, record_id);
}

void CatalogueSortSource::KeepRecords(short file_id, std::span<std::int32_t const> record_ids) {
  mAccess.KeepRecords(file_id, record_ids);
}

// On false the sort reads the field through ReadField instead. The range is not checked against a
// record's size here; the sort does that before it copies a number in place.
bool CatalogueSortSource::FieldRange(short file_id, std::int32_t field_id, std::size_t chars, std::uint32_t& at,
                                     std::uint32_t& length) {
  if (!IsFieldId(field_id)) return false;
  std::int16_t const field = static_cast<std::int16_t>(field_id);
  Finfo const* info = mReader.GetFinfo(field);
  // RWGetField reads a field of the record itself: no computed slot, no link.
  if (info == nullptr || GetFileIdFromDataField(field) != file_id || info->link > 0) return false;
  // Read as signed 16 bits, a location of 0xFFFF becomes -1 and is refused below.
  std::int32_t const offset = static_cast<std::int16_t>(info->location);
  if (offset < 0) return false;
  std::size_t bytes = 0;
  switch (info->type) {
    case kDataTypeFirstText:
      bytes = 1;
      break;
    case kDataTypeText:
    case kDataTypeTextNoCase:
      // Each character kept takes one byte, or two of a CR LF pair.
      bytes = 2 * chars;
      break;
    case kDataTypeTextLines:
      bytes = chars;
      break;
    case kDataTypeBit:
    case kDataTypeBoolean:
      return false;
    default:
      if (IsTextDataType(info->type)) return false;
      bytes = static_cast<std::size_t>(DataLength(info->type));
      break;
  }
  if (bytes == 0) return false;
  at = static_cast<std::uint32_t>(offset);
  length = static_cast<std::uint32_t>(bytes);
  return true;
}

void CatalogueSortSource::KeepFieldRanges(short file_id, std::uint32_t const* ranges, std::size_t count) {
  mAccess.KeepFieldRanges(file_id, ranges, count);
}

bool CatalogueSortSource::RecordInMemory(short file_id, std::int32_t record_id, std::uint8_t const*& bytes,
                                         std::int32_t& length) {
  return mAccess.RecordInMemory(file_id, record_id, bytes, length);
}

// The buffer needs kMaxValueText + 1 bytes even for a number, since the closing zero is written
// regardless of type. A bad id leaves it untouched.
void CatalogueSortSource::ReadField(std::int32_t record_id, std::int32_t field_id, std::uint8_t* value) {
  if (!IsFieldId(field_id)) return;
  mReader.RWGetField(record_id, static_cast<std::int16_t>(field_id), reinterpret_cast<char*>(value));
  value[kMaxValueText] = 0;
}

int CatalogueSortSource::CompareData(std::int32_t data_type, std::uint8_t const* a, std::uint8_t const* b) {
  return mCompare(data_type, a, b);
}

// With no callback the answer is false, and the sort compares the texts through CompareData.
bool CatalogueSortSource::TextRanks(std::int32_t data_type, CollatingRanks& ranks) {
  return mRanks && mRanks(data_type, ranks);
}

// For a number key, kNone makes the sort give up packed keys and merge instead.
NumberOrder CatalogueSortSource::NumberOrderOf(std::int32_t data_type) {
  return mOrders == nullptr ? NumberOrder::kNone : mOrders(data_type);
}
