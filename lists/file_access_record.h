// Bounded reads of a record held by FileAccess: every field lies inside the
// record's handle or reads as 0 (a text as empty), so a cut or damaged
// record gives the neutral value and never a read past its end.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "foundation/kv_string.h"
#include "lists/file_access.h"

class RecordBytes {
 public:
  explicit RecordBytes(char** record)
      : fBytes(record != nullptr ? reinterpret_cast<const std::uint8_t*>(*record) : nullptr),
        fSize(fBytes != nullptr && muHandleSize(record) > 0 ? static_cast<std::uint32_t>(muHandleSize(record)) : 0) {}

  std::uint32_t size() const { return fSize; }
  bool holds(std::uint32_t offset, std::uint32_t width) const { return offset <= fSize && width <= fSize - offset; }

  std::uint16_t u16(std::uint32_t offset) const { return holds(offset, 2) ? codec::load_be16(fBytes + offset) : 0; }
  std::int16_t i16(std::uint32_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  std::int32_t i32(std::uint32_t offset) const {
    return holds(offset, 4) ? static_cast<std::int32_t>(codec::load_be32(fBytes + offset)) : 0;
  }
  double f64(std::uint32_t offset) const { return holds(offset, 8) ? codec::load_be_f64(fBytes + offset) : 0.0; }

  // The text at `offset` up to its terminator or the record's end.
  CKVString text(std::uint32_t offset) const { return CKVString(textStart(offset), textLength(offset)); }
  // Bytes of the text at `offset` before its terminator, within the record.
  int textLength(std::uint32_t offset) const {
    if (offset >= fSize) return 0;
    const void* end = std::memchr(fBytes + offset, 0, fSize - offset);
    return static_cast<int>(end != nullptr ? static_cast<const std::uint8_t*>(end) - (fBytes + offset)
                                           : fSize - offset);
  }

 private:
  const char* textStart(std::uint32_t offset) const {
    return offset < fSize ? reinterpret_cast<const char*>(fBytes + offset) : "";
  }

  const std::uint8_t* fBytes;
  std::uint32_t fSize;
};

// The record held, read, then released on its member file; the DM error
// left is that of the read. False (nothing read) for a null record.
template <typename Read>
bool FileAccess::ReadRecord(char** record, std::int16_t file, Read read) const {
  if (record == nullptr) return false;
  read(RecordBytes(record));
  ReleasedId(file, record);
  return true;
}
