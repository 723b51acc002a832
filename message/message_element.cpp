/*
 * Reads one typed element in place from bytes that the message owns. SetOverlay gives the start
 * and the number of bytes left in the store; the size methods derive the element's extent from its
 * type byte and, for variable types, its size word. The GetData overloads reach the bytes through
 * FixedData or VariableData, or test IsInside themselves, so an extent claimed by the element is
 * compared with the bytes left before data is loaded. A failed read clears the destination, unless
 * that is a null pointer, and returns false.
 */
#include "message/message_element.h"

#include <climits>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/handles.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

}  // namespace

// Null and zero length collapse into one state, so a non-null mElement has at least its type byte
// to read.
void CMessageElement::SetOverlay(std::uint8_t const* element, std::uint64_t available) {
  if (element == nullptr || available == 0) {
    mElement = nullptr;
    mAvailable = 0;
  } else {
    mElement = element;
    mAvailable = available;
  }
}

// The result has three cases that callers branch on: a positive width for a fixed type (type 11
// gives kWidths[10], 8), 0 for a variable type, and -1 for an unknown one.
int CMessageElement::GetSizeOfData(std::uint8_t type) {
  // Widths of the types 1 to 11, in type order.
  static constexpr int kWidths[] = {1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 8};
  if (type >= 1 && type <= 11) return kWidths[type - 1];
  if (IsVariableSizedElement(type)) return 0;
  return -1;
}

// A size word of all ones makes the element count as not variable, so VariableData refuses it,
// although GetDataSize still reports the word as it stands.
bool CMessageElement::IsVariableSizedElement() const {
  if (!IsVariableSizedElement(GetType()) || mAvailable < kElementVariableDataOffset) return false;
  return codec::load_be32(mElement + kElementSizeOffset) != kAllOnes;
}

std::uint64_t CMessageElement::GetDataSize() const {
  std::uint8_t const type = GetType();
  int const width = GetSizeOfData(type);
  if (width > 0) return static_cast<std::uint64_t>(width);
  if (width == 0 && mAvailable >= kElementVariableDataOffset) {
    return codec::load_be32(mElement + kElementSizeOffset);
  }
  return 0;
}

// An unknown type counts as its type byte alone, so its size is never 0. The sum is 64-bit because
// a size word near 4 GiB plus the offset would wrap in 32 bits and then seem to fit.
std::uint64_t CMessageElement::GetSize() const {
  if (mElement == nullptr) return 0;
  int const width = GetSizeOfData(GetType());
  if (width > 0) return 1 + static_cast<std::uint64_t>(width);
  if (width < 0) return 1;
  return kElementVariableDataOffset + GetDataSize();
}

bool CMessageElement::IsInside() const {
  if (mElement == nullptr) return false;
  if (IsVariableSizedElement(GetType()) && mAvailable < kElementVariableDataOffset) return false;
  return GetSize() <= mAvailable;
}

// -1 tells "no size word to read" apart from a variable element of size 0.
std::int64_t CMessageElement::GetVariableSizedDataSize() const {
  if (!IsVariableSizedElement(GetType()) || mAvailable < kElementVariableDataOffset) return -1;
  return static_cast<std::int64_t>(GetDataSize());
}

std::uint8_t const* CMessageElement::GetVaribleSizedDataPtr() const {
  if (!IsVariableSizedElement(GetType()) || mAvailable < kElementVariableDataOffset) return nullptr;
  return mElement + kElementVariableDataOffset;
}

// The requested width is checked as well as the element's own: a 1-byte element at the very end of
// the store is inside with 2 bytes left, but a 4-byte read needs 5 and gets null.
std::uint8_t const* CMessageElement::FixedData(std::uint32_t width) const {
  if (!IsInside() || std::uint64_t{1} + width > mAvailable) return nullptr;
  return mElement + 1;
}

// An empty element gives a non-null pointer with size 0, so callers that need data must test both.
std::uint8_t const* CMessageElement::VariableData(std::uint64_t& size) const {
  size = 0;
  if (!IsVariableSizedElement() || !IsInside()) return nullptr;
  size = GetDataSize();
  return mElement + kElementVariableDataOffset;
}

template <typename T, typename Load>
bool CMessageElement::ReadFixed(T& value, std::uint32_t width, Load load) const {
  std::uint8_t const* p = FixedData(width);
  value = p != nullptr ? load(p) : T{};
  return p != nullptr;
}

bool CMessageElement::GetData(unsigned char& value) const {
  return ReadFixed(value, 1, [](std::uint8_t const* p) { return p[0]; });
}

bool CMessageElement::GetData(char& value) const {
  return ReadFixed(value, 1, [](std::uint8_t const* p) { return static_cast<char>(p[0]); });
}

bool CMessageElement::GetData(unsigned short& value) const {
  return ReadFixed(value, 2, [](std::uint8_t const* p) { return codec::load_be16(p); });
}

bool CMessageElement::GetData(short& value) const {
  return ReadFixed(value, 2, [](std::uint8_t const* p) { return static_cast<short>(codec::load_be16(p)); });
}

bool CMessageElement::GetData(bool& value) const {
  // A bool occupies a 32-bit word, and any bit set in it reads as true.
  return ReadFixed(value, 4, [](std::uint8_t const* p) { return codec::load_be32(p) != 0; });
}

bool CMessageElement::GetData(unsigned int& value) const {
  return ReadFixed(value, 4, [](std::uint8_t const* p) { return codec::load_be32(p); });
}

bool CMessageElement::GetData(int& value) const {
  return ReadFixed(value, 4, [](std::uint8_t const* p) { return static_cast<int>(codec::load_be32(p)); });
}

bool CMessageElement::GetDataULong(std::uint32_t& value) const {
  return ReadFixed(value, 4, [](std::uint8_t const* p) { return codec::load_be32(p); });
}

bool CMessageElement::GetDataLong(std::int32_t& value) const {
  return ReadFixed(value, 4,
                   [](std::uint8_t const* p) { return static_cast<std::int32_t>(codec::load_be32(p)); });
}

bool CMessageElement::GetData(float& value) const {
  return ReadFixed(value, 4, [](std::uint8_t const* p) { return codec::load_be_f32(p); });
}

bool CMessageElement::GetData(double& value) const {
  return ReadFixed(value, 8, [](std::uint8_t const* p) { return codec::load_be_f64(p); });
}

bool CMessageElement::GetData(CKVString& value) const {
  // Clearing first means that each early return below leaves an empty string.
  value.Empty();
  std::uint64_t size = 0;
  std::uint8_t const* p = VariableData(size);
  if (p == nullptr || size < 1) return false;
  // The length prefix grows by escape values: one byte up to 254, then 255 followed by 16 bits,
  // then 65535 followed by 32 bits. The bytes 255, 1, 44 give length 300 with the characters from
  // offset 3, so the element must hold at least 303 bytes.
  std::uint64_t length = p[0];
  std::uint64_t start = 1;
  if (length == 255) {
    if (size < 3) return false;
    length = codec::load_be16(p + 1);
    start = 3;
    if (length == 65535) {
      if (size < 7) return false;
      length = codec::load_be32(p + 3);
      start = 7;
    }
  }
  // The characters must fit in the element; a CKVString holds an int count.
  if (start + length > size || length > INT_MAX) return false;
  // A stored empty string is a success. It returns here because an empty result after the
  // construction below counts as failure.
  if (length == 0) return true;
  value = CKVString(reinterpret_cast<char const*>(p + start), static_cast<int>(length));
  return !value.IsEmpty();
}

bool CMessageElement::GetData(CPointer& value) const {
  value.Empty();
  std::uint64_t size = 0;
  std::uint8_t const* p = VariableData(size);
  if (p == nullptr || size == 0) return false;
  // The cast loses nothing, since the size came from a 32-bit word.
  return value.Copy(p, static_cast<std::uint32_t>(size));
}

bool CMessageElement::GetData(char**& value) const {
  value = nullptr;
  std::span<std::uint8_t const> data;
  if (!GetData(data)) return false;
  // The span overload has already refused sizes of 0 and above INT32_MAX, so the signed cast keeps
  // its value. The Handle is a new block, independent of the message's bytes.
  value = muAllocHandle(static_cast<std::int32_t>(data.size()));
  if (value == nullptr) return false;
  std::memcpy(*value, data.data(), data.size());
  return true;
}

// The span points into the message's own bytes, so it must not be used after the store is changed
// or freed.
bool CMessageElement::GetData(std::span<std::uint8_t const>& value) const {
  value = {};
  std::uint64_t size = 0;
  std::uint8_t const* p = VariableData(size);
  // No larger than a Handle can be, as the copy into one would be.
  if (p == nullptr || size == 0 || size > INT32_MAX) return false;
  value = {p, static_cast<std::size_t>(size)};
  return true;
}

// The copy is all or nothing: 10 data bytes do not go into a destination of 8, which is
// zero-filled instead. When 4 bytes go into 8, the last 4 keep their old contents. Numbers arrive
// in the message's byte order, not converted.
bool CMessageElement::GetData(void* destination, std::uint32_t size) const {
  if (destination == nullptr) return false;
  std::uint64_t data_size = 0;
  std::uint8_t const* data = nullptr;
  if (IsInside()) {
    int const width = GetSizeOfData(GetType());
    if (width > 0) {
      data_size = static_cast<std::uint64_t>(width);
      data = mElement + 1;
    } else if (width == 0) {
      data = VariableData(data_size);
    }
  }
  if (data != nullptr && data_size > 0 && data_size <= size) {
    std::memcpy(destination, data, data_size);
    return true;
  }
  if (size > 0) std::memset(destination, 0, size);
  return false;
}
