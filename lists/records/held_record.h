#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/kv_string.h"
#include "lists/records/list_file_reads.h"

class RecordView;

// One record a list reads, read only inside its bytes: a field that does not
// fit before the record's end reads as zeros and a text stops at the end.
// Non-copyable; gives back on every path what it took over.
class HeldRecord {
 public:
  // By identifier: read in place where the reads keep it (ListFileReads::
  // KeptRecord), else into a view of its own (ViewRecord); nothing held, as
  // a list never writes; invalid when it cannot be read.
  HeldRecord(ListFileReads const& access, std::int16_t file, std::int32_t recordId);
  // A record already held (null: none): taken over and given back when
  // `release` is set (a matcher's record), else only read (a caller's).
  HeldRecord(ListFileReads const& access, std::int16_t file, char** record, bool release = true);
  // A record read into a view: only read, never given back.
  HeldRecord(ListFileReads const& access, RecordView const& view);
  // The `size` bytes at `bytes` of a record of `file` the reads hold in
  // memory (ListFileReads::RecordInMemory): only read, while they stay.
  HeldRecord(ListFileReads const& access, std::int16_t file, std::uint8_t const* bytes, std::int32_t size);
  ~HeldRecord();
  HeldRecord(HeldRecord const&) = delete;
  HeldRecord& operator=(HeldRecord const&) = delete;

  bool IsValid() const { return mBytes != nullptr; }
  std::int32_t GetSize() const { return mSize; }
  std::uint8_t const* GetBytes() const { return mBytes; }
  // The record id of the image (its header), 0 without a record.
  std::int32_t GetRecordId() const { return GetLong(8); }

  // True when `width` bytes at `offset` lie inside the record.
  bool Holds(std::int32_t offset, std::int32_t width) const;
  std::uint8_t GetByte(std::int32_t offset) const;
  std::int16_t GetShort(std::int32_t offset) const;
  std::int32_t GetLong(std::int32_t offset) const;
  double GetDouble(std::int32_t offset) const;
  // Copies `width` bytes at `offset` to out, or zeros when they do not fit.
  void CopyBytes(std::int32_t offset, std::int32_t width, void* out) const;
  // The zero-terminated text at offset: at most 255 characters, never past
  // the record's end; empty outside the record.
  CKVString GetText(std::int32_t offset) const;
  // The same text as a view of the record's bytes, valid while they are.
  std::string_view GetTextView(std::int32_t offset) const;
  // The n-th (from 1; below 2 the first) of the zero-terminated texts that
  // follow one another from `first`, the last ending at the record's end;
  // empty when it would start at or past the end.
  CKVString GetNthText(std::int32_t first, int n) const;
  // The same text as a view of the record's bytes, valid while they are.
  std::string_view GetNthTextView(std::int32_t first, int n) const;

 private:
  ListFileReads const& mAccess;
  std::int16_t mFile;
  std::int32_t mRecordId = 0;
  char** mRecord = nullptr;
  std::uint8_t const* mBytes = nullptr;
  std::int32_t mSize = 0;
  bool mRelease = true;
  std::unique_ptr<RecordView> mOwnView;
};
