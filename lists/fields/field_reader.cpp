/*
 * Turns a record id and a field id into a value in a caller's buffer. RWGetField looks up the
 * descriptor and picks a computed routine, a constant string or a record field; for a record
 * field, Trace follows the links to the record that holds it, and ReadRecordField decodes the
 * bytes by data type. Trace reads the link fields themselves through RWGetData. The const methods
 * share one record view and a string cache, so calls on one reader must not overlap between
 * threads.
 */
#include "lists/fields/field_reader.h"

#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "foundation/string_resource_loader.h"
#include "foundation/system_log.h"
#include "lists/fields/text_values.h"
#include "lists/records/data_type.h"
#include "lists/records/held_record.h"
#include "lists/records/record_view.h"

namespace {

// Longer chains than the catalogue holds (it needs at most 3) are a damaged
// descriptor; the walk stops instead of recursing on.
constexpr int kMaxLinkDepth = 8;
// Eight zero bytes serve several kinds of value at once: a double of 0.0, a zero id or flag, and
// an empty text.
constexpr int kEmptyValueBytes = 8;

void WriteEmpty(char* out) { std::memset(out, 0, kEmptyValueBytes); }

void WriteText(CKVString const& text, char* out) { Copy(text, out); }

// Member file of the text record a part-text type reads.
std::int16_t PartTextFile(std::int32_t type) {
  switch (type) {
    case kDataTypeMemoPart:
    case kDataTypeMemoPartLines: return 3;
    case kDataTypeAlphaPart:
    case kDataTypeAlphaPartLines: return 2;
    case kDataTypeAddressPart:
    case kDataTypeAddressPartLines: return 18;
    default: return 27;
  }
}

}  // namespace

FieldReader::FieldReader(ListFileReads const& access, CalcRoutines const& calc, FieldCatalogue* catalogue)
    : mAccess(access), mCalc(calc), mCatalogue(catalogue), mView(std::make_unique<RecordView>()) {}

// Defined here because the unique pointers need the full types of RecordView and
// StringResourceLoader, which the header only declares.
FieldReader::~FieldReader() = default;

Finfo const* FieldReader::GetFinfo(std::int16_t field) const {
  return mCatalogue == nullptr ? nullptr : mCatalogue->GetFinfo(field);
}

CKVString FieldReader::GetResourceString(int table, int number) const {
  auto const key = std::make_pair(table, number);
  auto found = mResourceCache.find(key);
  if (found != mResourceCache.end()) return found->second;
  if (mStrings == nullptr) {
    mStrings.reset(new (std::nothrow) StringResourceLoader(mAccess.GetRegionIdentifier()));
  }
  CKVString text = mStrings == nullptr ? CKVString() : mStrings->GetResourceString(table, number);
  try {
    mResourceCache.emplace(key, text);
  } catch (std::bad_alloc const&) {
    // Without room for the cache the string is looked up again next time.
  }
  return text;
}

void FieldReader::RWGetField(std::int32_t recordId, std::int16_t field, char* out) const {
  Finfo const* info = GetFinfo(field);
  if (info == nullptr) {
    WriteEmpty(out);
    return;
  }
  int const slot = GetFileIdFromDataField(field);
  if (IsCalcSlot(slot)) {
    if (info->location == -1) {
      SystemLog("ComparisonCriteria::RWGetField is accessing a calc field that was not set up! Add call to "
                "InitializeCalcField within InitializeCalcFields for calc File %d field %d.",
                slot, GetIndexFromDataField(field));
    }
    mCalc.CallRoutine(static_cast<std::int16_t>(info->location), RWTrace(recordId, field), out);
    return;
  }
  if (info->type == kDataTypeConstant) {
    WriteText(GetResourceString(info->part, info->location), out);
    return;
  }
  // RWGetData(RWTrace(recordId, field), field, out) with the descriptor
  // looked up once: sorts and criteria read fields of every record.
  std::int32_t const holder = info->link <= 0 ? recordId : Trace(recordId, field, 0);
  ReadRecordField(holder, field, *info, out);
}

void FieldReader::RWGetField(std::int32_t recordId, std::int16_t field, CKVString& out) const {
  // Zeroed first because CallRoutine leaves the buffer unchanged for an id without a routine, and
  // the text must then be empty.
  char value[kValueBufferSize] = {};
  RWGetField(recordId, field, value);
  value[kMaxValueText] = 0;
  out = value;
}

std::int32_t FieldReader::RWTrace(std::int32_t recordId, std::int16_t field) const {
  return Trace(recordId, field, 0);
}

// Resolves the links from the far end back. If field F has link A, and A has link B, which has
// none, the recursion first reads B in the listed record; that names the record holding A, and A
// read there names the record holding F.
std::int32_t FieldReader::Trace(std::int32_t recordId, std::int16_t field, int depth) const {
  Finfo const* info = GetFinfo(field);
  if (info == nullptr || info->link <= 0) return recordId;
  // At most 8 links are followed, which also ends a cycle of links. Id 0 names no record.
  if (depth >= kMaxLinkDepth) return 0;
  std::int16_t const link = info->link;
  Finfo const* linkInfo = GetFinfo(link);
  // A link without a descriptor names no record: the field reads empty.
  if (linkInfo == nullptr) return 0;
  std::int32_t const holder = Trace(recordId, link, depth + 1);
  char value[kValueBufferSize] = {};
  RWGetData(holder, link, value);
  int const width = DataLength(linkInfo->type);
  std::int32_t linked = 0;
  // The link's data type sets how many bytes its id takes. For a width that cannot be converted,
  // the record holding the link itself is returned after logging.
  if (ReadLinkValue(reinterpret_cast<std::uint8_t const*>(value), width, linked)) return linked;
  SystemLog("RWTrace: theLen is not handled! theLen = %d", width);
  return holder;
}

void FieldReader::RWGetData(std::int32_t recordId, std::int16_t field, char* out) const {
  Finfo const* info = GetFinfo(field);
  if (info == nullptr) {
    WriteEmpty(out);
    return;
  }
  if (IsCalcSlot(GetFileIdFromDataField(field))) {
    mCalc.CallRoutine(field, recordId, out);
    return;
  }
  ReadRecordField(recordId, field, *info, out);
}

void FieldReader::ReadRecordField(std::int32_t recordId, std::int16_t field, Finfo const& info,
                                  char* out) const {
  std::int32_t const type = info.type;
  int const width = DataLength(type);
  std::int16_t const file = GetFileIdFromDataField(field);
  // INT32_MIN has no positive counterpart and names no record.
  std::int32_t const id = recordId < 0 && recordId != INT32_MIN ? -recordId : recordId;
  // Written before the early returns below, so an id of 0 or an unreadable record leaves an empty
  // value.
  WriteEmpty(out);
  if (id <= 0) return;
  // Read, not held: the value is copied out before the next read, so a
  // record the reads hold in memory is read there, not copied into the view.
  std::uint8_t const* bytes = nullptr;
  std::int32_t size = 0;
  bool const inMemory = mAccess.RecordInMemory(file, id, bytes, size);
  if (!inMemory && !mAccess.ViewRecord(file, id, *mView)) return;
  HeldRecord const record = inMemory ? HeldRecord(mAccess, file, bytes, size) : HeldRecord(mAccess, *mView);

  std::int32_t const offset = static_cast<std::int16_t>(info.location);
  switch (type) {
    case kDataTypeBit: {
      // Bit 10 at offset 4 lies in byte 5 under mask 0x20, since 10 / 8 is 1 and 0x80 >> 2 is
      // 0x20.
      int const byte = offset + info.bit / 8;
      bool set = record.Holds(byte, 1) && (record.GetByte(byte) & (0x80 >> (info.bit % 8))) != 0;
      // Inverted only when the record holds the byte; a record too short for the field gives 0
      // either way, not 1.
      if (record.Holds(byte, 1) && info.IsInverted()) set = !set;
      out[0] = set ? 1 : 0;
      return;
    }
    case kDataTypeBoolean: {
      std::uint8_t const value = record.GetByte(offset);
      // A plain boolean keeps its stored byte, so 5 stays 5; an inverted one becomes exactly 0 or
      // 1.
      out[0] = static_cast<char>(info.IsInverted() && record.Holds(offset, 1) ? (value == 0 ? 1 : 0) : value);
      return;
    }
    case kDataTypeFirstText:
      out[0] = static_cast<char>(record.GetByte(offset));
      out[1] = 0;
      return;
    case kDataTypeText:
    case kDataTypeTextNoCase:
      CopyTextCrLfToSpace(record.GetTextView(offset), out);
      return;
    case kDataTypeTextLines:
      CopyText(record.GetTextView(offset), out);
      return;
    case kDataTypeIdentLetters: {
      unsigned char bits[4];
      record.CopyBytes(offset, 4, bits);
      // A first byte of 0xA0 with the others zero sets bits 0 and 2 and gives "AC".
      WriteText(IdentString(bits), out);
      return;
    }
    // RWGetField answers constants without a record; one that arrives through RWGetData keeps the
    // empty value written above.
    case kDataTypeConstant:
      return;
    case kDataTypeListed:
      // The record counts from 0 and the table from 1, so a stored 0 reads string 1.
      WriteText(GetResourceString(info.part, record.GetShort(offset) + 1), out);
      return;
    case kDataTypeMemoPart:
    case kDataTypeAlphaPart:
    case kDataTypeAddressPart:
    case kDataTypeInvoiceTextPart:
    case kDataTypeMemoPartLines:
    case kDataTypeAlphaPartLines:
    case kDataTypeAddressPartLines:
    case kDataTypeInvoiceTextPartLines: {
      std::int32_t const textId = record.GetLong(offset);
      CKVString const text = mAccess.GetAnyAlpha(PartTextFile(type), info.part, textId);
      // Relies on the numbering of the data types: the part types that put spaces for line breaks
      // must not lie above kDataTypeInvoiceTextPart, and the Lines types must.
      if (type <= kDataTypeInvoiceTextPart) {
        std::string_view const chars(static_cast<char const*>(text), static_cast<std::size_t>(text.GetSizeOfString()));
        CopyTextCrLfToSpace(chars, out);
      } else {
        WriteText(text, out);
      }
      return;
    }
    default:
      // Values narrower than 8 bytes are followed by the zeros written above.
      record.CopyBytes(offset, width, out);
      return;
  }
}
