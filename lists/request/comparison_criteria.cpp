/*
 * Decides whether a record belongs to a list by testing it against criteria that must all hold.
 * Criteria and data fields come from the setters or a message and sit in two fixed arrays; a
 * criterion names its data field by index, and that field may link to another that holds a record
 * id. A test follows the links with Trace, copies the value out with GetData, orders it against
 * the stored value with CompareData and checks the relation with Holds. Const tests share mRead
 * and mListed, so one object can serve only one test at a time.
 */
#include "lists/request/comparison_criteria.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/system_log.h"
#include "lists/fields/field_catalogue.h"
#include "lists/fields/text_values.h"
#include "lists/records/held_record.h"
#include "lists/records/list_errors.h"
#include "lists/records/record_view.h"
#include "message/message.h"

namespace {

// With neither flag set the answer is kCmprEQ, which is how a NaN, neither less nor greater than
// anything, ends up equal to every number.
int Order(bool less, bool greater) { return less ? kCmprLT : (greater ? kCmprGT : kCmprEQ); }

template <typename T>
int OrderOf(T a, T b) {
  return Order(a < b, b < a);
}

// `c` is one of kCmprLT, kCmprEQ and kCmprGT. The default case serves those three as relations; a
// relation outside the enum's handled values, which a message can carry, equals none of them, so
// its criterion fails for every record.
bool Holds(CmprType rel, int c) {
  switch (rel) {
    case kCmprLE: return c == kCmprLT || c == kCmprEQ;
    case kCmprGE: return c == kCmprGT || c == kCmprEQ;
    case kCmprNE: return c != kCmprEQ;
    default: return c == rel;
  }
}

}  // namespace

// The members are built in the order the header declares them: mCalc has to stay before mReader,
// whose constructor is given it. `access` is kept by reference and must outlive this object.
ComparisonCriteria::ComparisonCriteria(ListFileReads const& access)
    : mAccess(access),
      mCalc(&access, nullptr),
      mReader(access, mCalc, GetFieldCatalogue(access.GetRegionIdentifier())),
      mRead(std::make_unique<RecordView>()) {}

// Defined here because the unique_ptr to RecordView needs the complete type to delete it, and the
// header only declares that class.
ComparisonCriteria::~ComparisonCriteria() = default;

// Every slot is reset, not just the counts. InitWithMessage relies on this: a criterion whose
// value it does not read keeps the zero bytes put here.
void ComparisonCriteria::EmptyAllCriteria() {
  mCriteriaCount = 0;
  mDataFieldCount = 0;
  mCriteria.fill(Comparison{});
  mDataFields.fill(DataField{});
}

// Setting an index beyond the count brings the slots between into use as well. On an empty object,
// index 3 makes the count 4 while slots 0 to 2 still have file -1, which IsFollowable refuses, so
// fields are best set without gaps.
void ComparisonCriteria::SetDataField(int index, std::int16_t file, std::int32_t link, int disp, int bit,
                                      std::int32_t type) {
  if (index < 0 || index >= kMaxDataFields) return;
  mDataFields[index] = DataField{file, static_cast<std::int16_t>(link), static_cast<std::int16_t>(disp),
                                 static_cast<std::int16_t>(bit), type};
  if (mDataFieldCount < index + 1) mDataFieldCount = index + 1;
}

// Stores the low `size` bytes of `bits` big-endian from the start of theVal. CompareData later
// loads by the data field's type and not by this size, so the two widths must agree: a 32-bit 5 is
// stored as 00 00 00 05, and a 16-bit field of type 4 would load its first two bytes and compare
// with 0.
void ComparisonCriteria::PutCriterion(int index, std::int16_t field, CmprType rel, std::uint32_t size,
                                      std::uint64_t bits) {
  if (index < 0 || index >= kMaxCriteria) return;
  Comparison& c = mCriteria[index];
  // Replacing the whole slot clears the bytes after a short value, so nothing of an earlier, wider
  // value remains to be read as part of a text.
  c = Comparison{field, rel, size, {}};
  switch (size) {
    case 1: c.theVal[0] = static_cast<std::uint8_t>(bits); break;
    case 2: codec::store_be16(c.theVal, static_cast<std::uint16_t>(bits)); break;
    case 4: codec::store_be32(c.theVal, static_cast<std::uint32_t>(bits)); break;
    default: codec::store_be64(c.theVal, bits); break;
  }
}

void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, char value) {
  PutCriterion(index, field, rel, 1, static_cast<std::uint8_t>(value));
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, unsigned char value) {
  PutCriterion(index, field, rel, 1, value);
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, std::int16_t value) {
  PutCriterion(index, field, rel, 2, static_cast<std::uint16_t>(value));
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, std::uint16_t value) {
  PutCriterion(index, field, rel, 2, value);
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, bool value) {
  // True becomes the bytes 00 01, the form that a field of type 4 loads as 1.
  PutCriterion(index, field, rel, 2, value ? 1 : 0);
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, std::int32_t value) {
  PutCriterion(index, field, rel, 4, static_cast<std::uint32_t>(value));
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, std::uint32_t value) {
  PutCriterion(index, field, rel, 4, value);
}
void ComparisonCriteria::SetCriteria(int index, std::int16_t field, CmprType rel, double value) {
  // The bit pattern is passed on, not the number: a plain conversion to an integer would turn 2.5
  // into 2. CompareData gets the double back with load_be_f64.
  PutCriterion(index, field, rel, 8, std::bit_cast<std::uint64_t>(value));
}

// Raising the count past the slots that were set puts default criteria in force: field 0, kCmprLT,
// value zero.
void ComparisonCriteria::SetCriteriaCount(int count) {
  mCriteriaCount = count < 0 ? 0 : (count > kMaxCriteria ? kMaxCriteria : count);
}

bool ComparisonCriteria::AddCriteriaAndDataField(std::int32_t value, CmprType rel, std::int16_t file, int disp,
                                                 std::int32_t type) {
  // Both limits are checked before anything is written, so a refusal leaves no data field without
  // its criterion.
  if (mDataFieldCount >= kMaxDataFields || mCriteriaCount >= kMaxCriteria) return false;
  // The index has to be taken first, because SetDataField raises the count. The value is stored in
  // four bytes, so `type` should be one of the 32-bit types, 5 to 8.
  int const field = mDataFieldCount;
  SetDataField(field, file, kUnlinkedDataField, disp, 0, type);
  SetCriteria(mCriteriaCount, static_cast<std::int16_t>(field), rel, value);
  ++mCriteriaCount;
  return true;
}

int ComparisonCriteria::GetCriteriaMaxField() const {
  int most = -1;
  for (int i = 0; i < mCriteriaCount; ++i) {
    if (mCriteria[i].theField > most) most = mCriteria[i].theField;
  }
  return most;
}

bool ComparisonCriteria::PassCriteria(RecordView const& record) const {
  if (mCriteriaCount == 0) return true;
  // While this is set, GetData takes fields of the listed record from the view, including those of
  // a link that leads back to it. It is cleared before returning, since the view may be refilled
  // or destroyed afterwards.
  mListed = &record;
  bool const passed = PassCriteria(record.GetRecordId());
  mListed = nullptr;
  return passed;
}

bool ComparisonCriteria::PassCriteria(std::int32_t recordId) const {
  for (int i = 0; i < mCriteriaCount; ++i) {
    Comparison const& criterion = mCriteria[i];
    int const field = criterion.theField;
    if (field < 0 || field >= mDataFieldCount) return false;
    char value[kValueBufferSize];
    // A link that leads to no record gives id 0, for which GetData yields zeros. The criterion is
    // then tested against 0 or an empty text, and so may still pass.
    GetData(nullptr, Trace(recordId, field), field, value);
    std::int32_t const type = mDataFields[field].theType;
    // A text criterion's value is theVal as a text of up to 8 characters.
    char criterionValue[sizeof criterion.theVal + 1] = {};
    std::memcpy(criterionValue, criterion.theVal, sizeof criterion.theVal);
    if (!Holds(criterion.theRel, CompareData(type, value, criterionValue))) return false;
  }
  return true;
}

// Types 0 to 15 are numbers. Any other, the unset -1 included, gives kNone, and CompareData then
// reads both values as zero-terminated texts. TextRanks tests the same range by hand, so a new
// number type must be added in both places.
NumberOrder ComparisonCriteria::NumberOrderOf(std::int32_t type) {
  switch (static_cast<std::uint32_t>(type)) {
    case 0:
    case 1:
    case 2:
    case 3: return NumberOrder::kUnsigned8;
    case 4: return NumberOrder::kSigned16;
    case 5:
    case 6: return NumberOrder::kSigned32;
    case 7:
    case 8: return NumberOrder::kUnsigned32;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return NumberOrder::kFloat64;
    default: return NumberOrder::kNone;
  }
}

int ComparisonCriteria::CompareData(std::int32_t type, void const* a, void const* b) const {
  auto const* x = static_cast<std::uint8_t const*>(a);
  auto const* y = static_cast<std::uint8_t const*>(b);
  switch (NumberOrderOf(type)) {
    case NumberOrder::kUnsigned8: return OrderOf(x[0], y[0]);
    case NumberOrder::kSigned16:
      // The cast to a signed type decides the order: FF FF loads as 65535, but has to compare as
      // -1, below 0.
      return OrderOf(static_cast<std::int16_t>(codec::load_be16(x)), static_cast<std::int16_t>(codec::load_be16(y)));
    case NumberOrder::kSigned32:
      return OrderOf(static_cast<std::int32_t>(codec::load_be32(x)), static_cast<std::int32_t>(codec::load_be32(y)));
    case NumberOrder::kUnsigned32: return OrderOf(codec::load_be32(x), codec::load_be32(y));
    case NumberOrder::kFloat64: return OrderOf(codec::load_be_f64(x), codec::load_be_f64(y));
    case NumberOrder::kNone: break;
  }
  int const c = mAccess.CompareCollated(reinterpret_cast<char const*>(x), reinterpret_cast<char const*>(y),
                                        type == kDataTypeTextNoCase);
  // The collating compare is used for its sign alone, which is turned into the three results that
  // Holds expects.
  return Order(c < 0, c > 0);
}

bool ComparisonCriteria::TextRanks(std::int32_t type, CollatingRanks& ranks) const {
  if (type >= 0 && type <= 15) return false;
  return mAccess.MakeTextRanks(type == kDataTypeTextNoCase, ranks);
}

void ComparisonCriteria::GetData(char** record, std::int32_t recordId, int dataField, char* out) const {
  // Clearing comes before every return, so a failed read leaves the number 0 or an empty text. The
  // bytes of `out` after the first 8 are not touched here.
  std::memset(out, 0, 8);
  if (dataField < 0 || dataField >= kMaxDataFields || recordId == 0) return;
  DataField const& field = mDataFields[dataField];
  std::int32_t const type = field.theType;
  // The listed record read by the walk is the one a read by its id gives.
  bool const listed = record == nullptr && mListed != nullptr && mListed->GetFile() == field.theFile &&
                      mListed->GetRecordId() == recordId;
  // Any other record by its id is read, not held: the value is copied out
  // before the next read.
  if (!listed && record == nullptr && !mAccess.ViewRecord(field.theFile, recordId, *mRead)) return;
  // The value comes from the walk's view, from the record handle the caller passed, or from mRead,
  // which ViewRecord has just filled. The file is part of the test for the listed record because
  // ids in different member files can coincide.
  HeldRecord held = listed             ? HeldRecord(mAccess, *mListed)
                    : record != nullptr ? HeldRecord(mAccess, field.theFile, record, false)
                                        : HeldRecord(mAccess, *mRead);
  if (!held.IsValid()) return;
  if (type == kDataTypeText || type == kDataTypeTextNoCase) {
    Copy(held.GetText(field.theDisp), out);
    return;
  }
  held.CopyBytes(field.theDisp, DataLength(type), out);
  // The byte that holds the flag is reduced to 0 or 1, counting bits from the most significant.
  // With theBit 3 the mask is 0x10, so the byte 0x90 gives 1 and 0x80 gives 0. The range is tested
  // first because shifting by a negative count is undefined.
  if (type == kDataTypeBit) {
    std::uint8_t const byte = static_cast<std::uint8_t>(out[0]);
    out[0] = field.theBit >= 0 && field.theBit < 8 && (byte & (0x80 >> field.theBit)) != 0 ? 1 : 0;
  }
}

std::int32_t ComparisonCriteria::Trace(std::int32_t recordId, int dataField) const {
  return Trace(recordId, dataField, 0);
}

// Works back to the unlinked field, then reads forward. If field 2 links to 1 and 1 to 0, field 0
// is read from the listed record and gives record A, field 1 is read from A and gives B, and B is
// returned as the holder of field 2.
std::int32_t ComparisonCriteria::Trace(std::int32_t recordId, int dataField, int depth) const {
  if (dataField < 0 || dataField >= kMaxDataFields) return recordId;
  int const link = mDataFields[dataField].theLink;
  // Tested before the depth, so the longest proper chain still succeeds: with three data fields it
  // reaches its unlinked field at depth 2, under the limit of 3.
  if (link < 0) return recordId;
  // A chain longer than the data fields in use is a cycle.
  if (link >= mDataFieldCount || depth >= mDataFieldCount) return 0;
  std::int32_t const holder = Trace(recordId, link, depth + 1);
  char value[kValueBufferSize];
  GetData(nullptr, holder, link, value);
  int const width = DataLength(mDataFields[link].theType);
  std::int32_t linked = 0;
  // A link whose width cannot be read as an id is logged and not followed; the result is then the
  // record that holds the link itself.
  if (ReadLinkValue(reinterpret_cast<std::uint8_t const*>(value), width, linked)) return linked;
  SystemLog("ComparisonCriteria::Trace DataLength[nDataType] has a size of %d which is not handled", width);
  return holder;
}

void ComparisonCriteria::GetField(std::int32_t recordId, int dataField, char* out) const {
  GetData(nullptr, Trace(recordId, dataField), dataField, out);
}

// Checks what Trace and GetData depend on, over the slots in use. InitWithMessage calls it once
// both counts are set, since a link may point to a data field that comes later in the message.
bool ComparisonCriteria::IsFollowable() const {
  if (mCriteriaCount < 0 || mCriteriaCount > kMaxCriteria || mDataFieldCount < 0 ||
      mDataFieldCount > kMaxDataFields) {
    return false;
  }
  for (int i = 0; i < mCriteriaCount; ++i) {
    if (mCriteria[i].theField < 0 || mCriteria[i].theField >= mDataFieldCount) return false;
  }
  for (int i = 0; i < mDataFieldCount; ++i) {
    DataField const& field = mDataFields[i];
    if (field.theFile < 1 || field.theFile > 47) return false;
    if (field.theType < kDataTypeUnset || field.theType > kDataTypeLast) return false;
    if (field.theType == kDataTypeBit && (field.theBit < 0 || field.theBit > 7)) return false;
    // This range check has to be finished for all fields before the loop below uses theLink as an
    // index. A field linked to itself passes here and is caught there.
    if (field.theLink < kUnlinkedDataField || field.theLink >= mDataFieldCount) return false;
  }
  // Each chain reaches an unlinked field within the data fields in use.
  for (int i = 0; i < mDataFieldCount; ++i) {
    int at = i;
    int steps = 0;
    while (mDataFields[at].theLink != kUnlinkedDataField) {
      // Without a cycle, n fields allow at most n - 1 steps. Two fields linked to each other pass
      // steps 1 and 2 and are refused at the third.
      if (++steps > mDataFieldCount) return false;
      at = mDataFields[at].theLink;
    }
  }
  return true;
}

// The message holds the criteria count, then field, relation, size and value for each criterion,
// then the data field count and five shorts for each data field. EncodeWithMessage writes the same
// sequence, so a change to one needs the same change in the other.
int ComparisonCriteria::InitWithMessage(CMessage& message) {
  EmptyAllCriteria();
  int criteria = 0;
  message.GetNext(criteria);
  // The count is checked before the loop because it bounds the writes into mCriteria. The object
  // is still empty at this point, so there is nothing to undo.
  if (criteria < 0 || criteria > kMaxCriteria) return kListErrorBadCriteria;
  for (int i = 0; i < criteria; ++i) {
    short field = 0;
    short rel = 0;
    std::uint32_t size = 0;
    message.GetNext(field);
    message.GetNext(rel);
    message.GetNextULong(size);
    Comparison& c = mCriteria[i];
    c.theField = field;
    c.theRel = static_cast<CmprType>(rel);
    c.theValueSize = size;
    switch (size) {
      case 1: {
        char value = 0;
        message.GetNext(value);
        c.theVal[0] = static_cast<std::uint8_t>(value);
        break;
      }
      case 2: {
        short value = 0;
        message.GetNext(value);
        codec::store_be16(c.theVal, static_cast<std::uint16_t>(value));
        break;
      }
      case 4: {
        std::int32_t value = 0;
        message.GetNextLong(value);
        codec::store_be32(c.theVal, static_cast<std::uint32_t>(value));
        break;
      }
      case 8: {
        double value = 0;
        message.GetNext(value);
        codec::store_be_f64(c.theVal, value);
        break;
      }
      // For size 0 and unknown sizes no value is taken from the message, and reading goes on with
      // the next criterion. The encoder adds no value for them either, which keeps the two in
      // step.
      case 0: SystemLog("ComparisonCriteria::InitWithMessage val size = 0 (string) but this is not implemented"); break;
      default: SystemLog("ComparisonCriteria::InitWithMessage val size = is an unhandled size!!!"); break;
    }
  }
  mCriteriaCount = criteria;
  int fields = 0;
  message.GetNext(fields);
  if (fields < 0 || fields > kMaxDataFields) {
    EmptyAllCriteria();
    return kListErrorBadCriteria;
  }
  for (int j = 0; j < fields; ++j) {
    short values[5] = {};
    for (short& value : values) message.GetNext(value);
    // The order of the five shorts is that of DataField's members: file, link, displacement, bit,
    // type.
    mDataFields[j] = DataField{values[0], values[1], values[2], values[3], values[4]};
  }
  mDataFieldCount = fields;
  if (!IsFollowable()) {
    EmptyAllCriteria();
    return kListErrorBadCriteria;
  }
  return 0;
}

// Once an Add fails, `ok` stops the later ones, so a false result can leave the message partly
// written.
bool ComparisonCriteria::EncodeWithMessage(CMessage& message) const {
  bool ok = message.Add(mCriteriaCount);
  for (int i = 0; i < mCriteriaCount; ++i) {
    Comparison const& c = mCriteria[i];
    ok = ok && message.Add(c.theField) && message.Add(static_cast<short>(c.theRel)) &&
         message.AddULong(c.theValueSize);
    switch (c.theValueSize) {
      case 1: ok = ok && message.Add(static_cast<char>(c.theVal[0])); break;
      case 2: ok = ok && message.Add(static_cast<short>(codec::load_be16(c.theVal))); break;
      case 4: ok = ok && message.AddLong(static_cast<std::int32_t>(codec::load_be32(c.theVal))); break;
      case 8: ok = ok && message.Add(codec::load_be_f64(c.theVal)); break;
      case 0: SystemLog("ComparisonCriteria::EncodeWithMessage val size = 0 (string) but this is not implemented"); break;
      default: SystemLog("ComparisonCriteria::EncodeWithMessage val size = is an unhandled size!!!"); break;
    }
  }
  ok = ok && message.Add(mDataFieldCount);
  for (int j = 0; j < mDataFieldCount; ++j) {
    DataField const& f = mDataFields[j];
    ok = ok && message.Add(f.theFile) && message.Add(f.theLink) && message.Add(f.theDisp) &&
         message.Add(f.theBit) && message.Add(static_cast<short>(f.theType));
  }
  return ok;
}

CKVString ComparisonCriteria::ToText() const {
  CKVString text;
  if (mCriteriaCount == 0) return text;
  char line[160];
  auto append = [&](char const* format, auto... args) {
    // Each piece is formatted into the one shared buffer and cut at 159 characters if longer, so a
    // new line of the dump has to fit in that.
    std::snprintf(line, sizeof line, format, args...);
    text += line;
  };
  append("%s", "********* Comparison Criteria data follows **\n");
  append("criteria count = %d\n", mCriteriaCount);
  for (int i = 0; i < mCriteriaCount; ++i) {
    Comparison const& c = mCriteria[i];
    append("camparision %d =\n", i);
    append("\ttheField:%hi\n", c.theField);
    append("\ttheRel:%hi\n", static_cast<short>(c.theRel));
    append("\ttheValueSize:%u\n", c.theValueSize);
    append("\ttheVal.char:%c\ttheVal.short:%hi    theVal.long:%d\n", static_cast<char>(c.theVal[0]),
           static_cast<short>(codec::load_be16(c.theVal)), static_cast<int>(codec::load_be32(c.theVal)));
  }
  for (int j = 0; j < mDataFieldCount; ++j) {
    DataField const& f = mDataFields[j];
    append("dataField %d =\n", j);
    append("\ttheFile:%hi\n", f.theFile);
    append("\ttheLink:%hi\n", f.theLink);
    append("\ttheDisp:%hi\n", f.theDisp);
    append("\t theBit:%hi\n", f.theBit);
    append("\ttheType:%hi\n", static_cast<short>(f.theType));
  }
  append("%s", "********* Comparison Criteria end **\n");
  return text;
}
