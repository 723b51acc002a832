// One record as a read-only list walk reads it: not held by the Data
// Manager, so there is nothing to give back. The bytes stay until the next
// read into the same view; one view per walk, reused from record to record.
// A view's buffer is its own while it lives, taken from those of views
// that ended on the same thread when there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lists/records/file_access_codes.h"

class RecordView {
 public:
  RecordView();
  ~RecordView();
  RecordView(RecordView const&) = delete;
  RecordView& operator=(RecordView const&) = delete;

  // Room for the largest record.
  static constexpr std::int32_t kCapacity = 6400;

  bool IsValid() const { return mLength > 0; }
  std::int16_t GetFile() const { return mFile; }
  std::uint8_t const* GetBytes() const { return mBytes.get(); }
  std::int32_t GetSize() const { return mLength; }
  // The identifier in the record's header; 0 without a record or for one
  // too short to hold it.
  std::int32_t GetRecordId() const;
  // The view holds `length` bytes (at most kCapacity) copied from `bytes`;
  // empty for none.
  void Assign(std::int16_t file, std::uint8_t const* bytes, std::int32_t length);

  // Empty, for `file`.
  void Clear(std::int16_t file);

  // What the reads that filled the view noted of where the bytes came
  // from (0 none); every fill, Assign and Clear sets it back to 0.
  std::uint64_t GetStamp() const { return mStamp; }
  void SetStamp(std::uint64_t stamp) { mStamp = stamp; }

  // For a read that writes the view in place (the company file's view
  // reads): Fill empties it for `file` and gives its kCapacity bytes to
  // write, Key the walked index's stored key (kFAKeyMatchLength bytes),
  // and Filled the length written (at most kCapacity).
  std::uint8_t* Fill(std::int16_t file) {
    Clear(file);
    return mBytes.get();
  }
  std::uint8_t* Key() {
    mKeyExtent = kFAKeyMatchLength;
    return mKey;
  }
  std::uint8_t const* Key() const { return mKey; }
  void Filled(std::int32_t length) { mLength = length; }
  // Sets Key to the first `length` bytes of `key` (at most
  // kFAKeyMatchLength), zeros after them.
  void SetKey(std::uint8_t const* key, std::size_t length);

 private:
  std::unique_ptr<std::uint8_t[]> mBytes;
  std::int32_t mLength = 0;
  std::int16_t mFile = 0;
  std::uint64_t mStamp = 0;
  // The walked index's stored key at the record, where the read gave one.
  std::uint8_t mKey[kFAKeyMatchLength] = {};
  // Every byte of mKey from here on is zero: a key set shorter than the
  // last clears only what the last one wrote.
  std::size_t mKeyExtent = 0;
};
