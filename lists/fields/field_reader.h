#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "foundation/kv_string.h"
#include "lists/fields/calc_routines.h"
#include "lists/fields/field_catalogue.h"
#include "lists/records/list_file_reads.h"

class RecordView;
class StringResourceLoader;

// Reads the value of a field id for a record: through the field catalogue
// of the request's region, the request's record reads and its computed
// fields. The selection criteria and the sort own one per request. Values
// go into a value buffer of kValueBufferSize (256) bytes, numbers in host
// layout. Reads never leave a record: a field past a short record's end
// reads as zeros, a text stops at 255 characters or the record's end. A
// field id without a descriptor, or in a record that cannot be read, reads
// as an empty value (8 zero bytes). Non-copyable.
class FieldReader {
 public:
  // `catalogue` may be null (memory ran out): every field then reads empty.
  FieldReader(ListFileReads const& access, CalcRoutines const& calc, FieldCatalogue* catalogue);
  ~FieldReader();
  FieldReader(FieldReader const&) = delete;
  FieldReader& operator=(FieldReader const&) = delete;

  FieldCatalogue* GetCatalogue() const { return mCatalogue; }
  Finfo const* GetFinfo(std::int16_t field) const;

  // The value of the field for the listed record: a computed field through
  // CalcRoutines, a constant text from its string table, else the field of
  // the record that RWTrace names.
  void RWGetField(std::int32_t recordId, std::int16_t field, char* out) const;
  void RWGetField(std::int32_t recordId, std::int16_t field, CKVString& out) const;
  // The value of the field in the record with this id (its absolute
  // value); no link followed.
  void RWGetData(std::int32_t recordId, std::int16_t field, char* out) const;
  // The id of the record that holds the field, starting from the listed
  // record; 0 when a link names no record.
  std::int32_t RWTrace(std::int32_t recordId, std::int16_t field) const;

  // String `number` of string table `table` for the request's region,
  // looked up once per reader: a missing table logs once, not per read.
  CKVString GetResourceString(int table, int number) const;

 private:
  std::int32_t Trace(std::int32_t recordId, std::int16_t field, int depth) const;
  void ReadRecordField(std::int32_t recordId, std::int16_t field, Finfo const& info, char* out) const;

  ListFileReads const& mAccess;
  CalcRoutines const& mCalc;
  FieldCatalogue* mCatalogue;
  mutable std::unique_ptr<StringResourceLoader> mStrings;
  mutable std::map<std::pair<int, int>, CKVString> mResourceCache;
  // The record a field is read from, reused from read to read.
  std::unique_ptr<RecordView> mView;
};
