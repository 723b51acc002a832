// CPointer: an owned byte block with its length (a CDataBuffer) that can
// also hand out a Handle copy of its bytes for the data manager.
//
// The conversion operators all give the data pointer (NULL when empty).
// There are none to long or unsigned long: those are 64-bit here, and the
// values in these blocks are 32-bit.
#pragma once

#include <cstdint>

#include "foundation/data_buffer.h"

class CPointer : public CDataBuffer {
 public:
  CPointer() = default;
  // A copy of length bytes from data (uninitialised bytes when data is NULL).
  CPointer(void const* data, std::uint32_t length);
  // Its own copy of the other's bytes; no Handle copy.
  CPointer(CPointer const& other);
  // A copy of the Handle's bytes; a NULL Handle gives an empty CPointer.
  CPointer(char** h);
  ~CPointer() override;

  // Copy of the other's bytes; nothing on self-assignment; the Handle copy
  // stays as it is.
  CPointer& operator=(CPointer const& other);
  // Copy of the Handle's bytes; a NULL Handle empties the CPointer.
  CPointer& operator=(char** h);

  bool Copy(void const* data, std::uint32_t length) { return SetBuffer(data, length); }
  bool Append(void const* data, std::uint32_t length) { return AppendToBuffer(data, length); }

  bool IsEmpty() const { return GetData() == nullptr; }
  std::uint32_t SizeOf() const { return GetLength(); }

  operator void const*() const { return GetData(); }
  operator void const*() { return GetData(); }
  operator void*() const { return GetData(); }
  operator void*() { return GetData(); }
  operator char*() const { return static_cast<char*>(GetData()); }
  operator char const*() const { return static_cast<char const*>(GetData()); }
  operator unsigned char*() const { return static_cast<unsigned char*>(GetData()); }
  operator unsigned char const*() const { return static_cast<unsigned char const*>(GetData()); }
  operator short*() const { return static_cast<short*>(GetData()); }
  operator short const*() const { return static_cast<short const*>(GetData()); }
  operator unsigned short*() const { return static_cast<unsigned short*>(GetData()); }
  operator unsigned short const*() const { return static_cast<unsigned short const*>(GetData()); }
  operator int*() const { return static_cast<int*>(GetData()); }
  operator int const*() const { return static_cast<int const*>(GetData()); }
  operator unsigned int*() const { return static_cast<unsigned int*>(GetData()); }
  operator unsigned int const*() const { return static_cast<unsigned int const*>(GetData()); }
  operator double*() const { return static_cast<double*>(GetData()); }
  operator double const*() const { return static_cast<double const*>(GetData()); }

  // The Handle copy, refreshed from the data: the same Handle every call,
  // owned by the CPointer (the caller must not dispose it). NULL when memory
  // is short; the Handle copy is then not refreshed.
  operator char**();

  // Identity of the blocks (same length, same data block), not equality of
  // their bytes.
  bool operator==(CPointer const& other) const;
  bool operator!=(CPointer const& other) const { return !(*this == other); }
  bool operator==(char const* p) const { return GetData() == p; }
  bool operator==(unsigned char const* p) const { return GetData() == p; }
  bool operator!=(char const* p) const { return GetData() != p; }
  bool operator!=(unsigned char const* p) const { return GetData() != p; }

 private:
  char** mHandleCopy = nullptr;
};
