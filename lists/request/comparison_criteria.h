#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/kv_string.h"
#include "lists/fields/calc_routines.h"
#include "lists/fields/field_reader.h"
#include "lists/records/cmpr_type.h"
#include "lists/records/data_type.h"
#include "lists/records/list_file_reads.h"
#include "lists/records/number_order.h"

class CMessage;
class RecordView;

// One criterion: data field `theField` compared by `theRel` with `theVal`,
// `theValueSize` (1, 2, 4 or 8) bytes in host layout at the start of the 8
// (the rest zero). A text field's value is theVal as a text of up to 8
// characters.
struct Comparison {
  std::int16_t theField = 0;
  CmprType theRel = kCmprLT;
  std::uint32_t theValueSize = 0;
  std::uint8_t theVal[8] = {};
};

// One field of a record: in member file `theFile` at `theDisp`; `theLink`
// is the data field whose value is the id of the record holding it, or
// kUnlinkedDataField for the listed record itself.
struct DataField {
  std::int16_t theFile = -1;
  std::int16_t theLink = -1;
  std::int16_t theDisp = 0;
  std::int16_t theBit = 0;
  std::int32_t theType = kDataTypeUnset;
};

// The selection criteria of one list request: a record belongs to the list
// when it passes every criterion. Also the owner of the request's field
// reader (the field catalogue of its region and the computed fields) that
// the sort uses. Lives for one request. Non-copyable.
//
// Invariants: at most kMaxCriteria criteria and kMaxDataFields data fields;
// every criterion's field and every link lies inside the data fields in use
// and links end at an unlinked field. InitWithMessage refuses criteria that
// break them; the code that adds criteria keeps them.
class ComparisonCriteria {
 public:
  static constexpr int kMaxCriteria = 12;
  static constexpr int kMaxDataFields = 13;
  static constexpr std::int16_t kUnlinkedDataField = -1;

  // Builds the region's field catalogue on first use (it is null only when
  // memory ran out: every catalogue field then reads empty).
  explicit ComparisonCriteria(ListFileReads const& access);
  virtual ~ComparisonCriteria();
  ComparisonCriteria(ComparisonCriteria const&) = delete;
  ComparisonCriteria& operator=(ComparisonCriteria const&) = delete;

  // Both counts 0, criteria zero, data fields {-1, -1, 0, 0, -1}.
  void EmptyAllCriteria();

  // Data field `index` (0 to 12; others are ignored); the count grows to
  // index + 1.
  void SetDataField(int index, std::int16_t file, std::int32_t link, int disp, int bit, std::int32_t type);
  // Criterion `index` (0 to 11; others are ignored) with the value's width;
  // a bool is stored as a 16-bit 0 or 1. The count does not change.
  void SetCriteria(int index, std::int16_t field, CmprType rel, char value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, unsigned char value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, std::int16_t value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, std::uint16_t value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, bool value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, std::int32_t value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, std::uint32_t value);
  void SetCriteria(int index, std::int16_t field, CmprType rel, double value);
  // Counts are kept within 0 and the maximum.
  void SetCriteriaCount(int count);
  int GetCriteriaCount() const { return mCriteriaCount; }
  int GetDataFieldCount() const { return mDataFieldCount; }
  // Appends an unlinked data field and a criterion on it; false when either
  // is full.
  bool AddCriteriaAndDataField(std::int32_t value, CmprType rel, std::int16_t file, int disp, std::int32_t type);
  // The largest theField in use, -1 without criteria.
  int GetCriteriaMaxField() const;
  Comparison const& GetComparison(int index) const { return mCriteria[index]; }
  DataField const& GetDataField(int index) const { return mDataFields[index]; }

  // True when the record of the listed member file passes every criterion
  // (true without criteria); later criteria are not read once one fails.
  bool PassCriteria(std::int32_t recordId) const;
  // The same for the listed record as a walk read it: its fields come from
  // the view instead of a read by its id.
  bool PassCriteria(RecordView const& record) const;
  // kCmprLT, kCmprEQ or kCmprGT for a against b, by DataType: bytes
  // unsigned, 16/32-bit signed, 32-bit unsigned, doubles (NaN equal to
  // everything) and texts through the collating sequence (18 without case).
  // Texts must be zero-terminated; numbers are in host layout.
  int CompareData(std::int32_t type, void const* a, void const* b) const;
  // How CompareData orders the values of a number type (WriteNumberKey's
  // keys compare as it does, NaN aside); kNone for the text types.
  static NumberOrder NumberOrderOf(std::int32_t type);
  // For a type CompareData compares as texts: the ranks under which its
  // order is a byte compare of the texts' keys (MakeCollatingRanks). False
  // for the number types and where the reads cannot write the order so.
  bool TextRanks(std::int32_t type, CollatingRanks& ranks) const;
  // Data field `dataField` of the record, or of the record with this id
  // when `record` is null, into `out` (kValueBufferSize bytes): zeros for id
  // 0, an unreadable record or bytes past its end; texts of types 17 and 18
  // up to 255 characters with their terminator.
  void GetData(char** record, std::int32_t recordId, int dataField, char* out) const;
  // The id of the record that holds the data field, from the listed record;
  // 0 when a chain is longer than the data fields in use.
  std::int32_t Trace(std::int32_t recordId, int dataField) const;
  void GetField(std::int32_t recordId, int dataField, char* out) const;

  // Reads the wire form at the message's cursor. 0, or kListErrorBadCriteria
  // when the criteria break the invariants (the object is then empty).
  int InitWithMessage(CMessage& message);
  // Appends the wire form; false when memory runs out.
  bool EncodeWithMessage(CMessage& message) const;
  // The debug dump's text; empty without criteria.
  CKVString ToText() const;

  // The field catalogue's readers of the request's region (FieldReader).
  Finfo const* GetFinfo(std::int16_t field) const { return mReader.GetFinfo(field); }
  void RWGetField(std::int32_t recordId, std::int16_t field, char* out) const {
    mReader.RWGetField(recordId, field, out);
  }
  void RWGetData(std::int32_t recordId, std::int16_t field, char* out) const {
    mReader.RWGetData(recordId, field, out);
  }
  std::int32_t RWTrace(std::int32_t recordId, std::int16_t field) const { return mReader.RWTrace(recordId, field); }
  // Frees every region's catalogue (at process end).
  static void DeleteStaticAllocations() { DeleteFieldCatalogues(); }

  FieldReader& GetFieldReader() { return mReader; }
  FieldReader const& GetFieldReader() const { return mReader; }
  ListFileReads const& GetFileAccess() const { return mAccess; }

 private:
  void PutCriterion(int index, std::int16_t field, CmprType rel, std::uint32_t size, std::uint64_t bits);
  bool IsFollowable() const;
  std::int32_t Trace(std::int32_t recordId, int dataField, int depth) const;

  int mCriteriaCount = 0;
  int mDataFieldCount = 0;
  std::array<Comparison, kMaxCriteria> mCriteria{};
  std::array<DataField, kMaxDataFields> mDataFields{};
  ListFileReads const& mAccess;
  CalcRoutines mCalc;
  FieldReader mReader;
  // The listed record during PassCriteria(RecordView), else null.
  mutable RecordView const* mListed = nullptr;
  // The record of a data field read by its id, reused from read to read.
  std::unique_ptr<RecordView> mRead;
};
