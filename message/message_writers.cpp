/*
 * Appends elements to the end of a message, numbers in big-endian form. A typed value takes three
 * steps: AppendElement makes room and writes the type byte, the caller fills in the data, and
 * IncrementElementCount raises the count in mCount and in the header. Counting comes last, so an
 * append that fails is not counted. AddFixed runs these steps for numbers and AddVariable for
 * sized blocks, while strings build their own length prefix.
 */
#include <cstring>

#include "foundation/handles.h"
#include "message/message.h"

// Returns the place just after the type byte, or null. For a variable type data_size includes the
// 4-byte size word. The pointer has to be used before the next append, which can move the store.
std::uint8_t* CMessage::AppendElement(MessageElementType type, std::size_t data_size) {
  if (!EnsureHeader()) return nullptr;
  std::uint8_t* element = AppendSpace(1 + data_size);
  if (element == nullptr) return nullptr;
  element[0] = static_cast<std::uint8_t>(type);
  return element + 1;
}

void CMessage::IncrementElementCount() {
  mCount = WrappingAdd(mCount, 1);
  WriteHeaderCount();
}

// The store callback gets the address of width bytes and must fill them all, as nothing else here
// sets them.
template <typename Store>
bool CMessage::AddFixed(MessageElementType type, std::size_t width, Store store) {
  std::uint8_t* data = AppendElement(type, width);
  if (data == nullptr) return false;
  store(data);
  IncrementElementCount();
  return true;
}

bool CMessage::Add(unsigned char value) {
  return AddFixed(MessageElementType::kUnsignedChar, 1, [value](std::uint8_t* d) { d[0] = value; });
}

bool CMessage::Add(char value) {
  return AddFixed(MessageElementType::kChar, 1,
                  [value](std::uint8_t* d) { d[0] = static_cast<std::uint8_t>(value); });
}

bool CMessage::Add(unsigned short value) {
  return AddFixed(MessageElementType::kUnsignedShort, 2,
                  [value](std::uint8_t* d) { codec::store_be16(d, value); });
}

// The cast keeps the two's complement bits: -2 is stored as FF FE.
bool CMessage::Add(short value) {
  return AddFixed(MessageElementType::kShort, 2, [value](std::uint8_t* d) {
    codec::store_be16(d, static_cast<std::uint16_t>(value));
  });
}

bool CMessage::Add(bool value) {
  // Always a whole word, never one byte.
  return AddFixed(MessageElementType::kBool, 4,
                  [value](std::uint8_t* d) { codec::store_be32(d, value ? 1 : 0); });
}

bool CMessage::Add(unsigned int value) {
  return AddFixed(MessageElementType::kUnsignedInt, 4,
                  [value](std::uint8_t* d) { codec::store_be32(d, value); });
}

bool CMessage::Add(int value) {
  return AddFixed(MessageElementType::kInt, 4, [value](std::uint8_t* d) {
    codec::store_be32(d, static_cast<std::uint32_t>(value));
  });
}

// The parameter has 32 bits, so the element keeps 4 data bytes even where unsigned long has 8.
bool CMessage::AddULong(std::uint32_t value) {
  return AddFixed(MessageElementType::kUnsignedLong, 4,
                  [value](std::uint8_t* d) { codec::store_be32(d, value); });
}

bool CMessage::AddLong(std::int32_t value) {
  return AddFixed(MessageElementType::kLong, 4, [value](std::uint8_t* d) {
    codec::store_be32(d, static_cast<std::uint32_t>(value));
  });
}

bool CMessage::Add(float value) {
  return AddFixed(MessageElementType::kFloat, 4, [value](std::uint8_t* d) { codec::store_be_f32(d, value); });
}

bool CMessage::Add(double value) {
  return AddFixed(MessageElementType::kDouble, 8, [value](std::uint8_t* d) { codec::store_be_f64(d, value); });
}

// The size word counts the prefix and the characters. For 3 characters the prefix is the byte 3
// and the size 4, 9 bytes in all with type byte and size word. For 300 the prefix is 255 and then
// 300 in 16 bits, and the size is 303.
bool CMessage::Add(CKVString const& value) {
  std::uint32_t const length = static_cast<std::uint32_t>(value.GetSizeOfString());
  // The prefix form by length; 65534 and 65535 never travel in 16 bits, as
  // 65535 there announces the 32-bit form.
  std::uint32_t prefix_size = 1;
  if (length >= 65534) {
    prefix_size = 7;
  } else if (length >= 255) {
    prefix_size = 3;
  }
  std::uint64_t const size = std::uint64_t{prefix_size} + length;
  // A length so near 2^32 that prefix and characters overflow the size word is refused before
  // anything is appended.
  if (size > UINT32_MAX) return false;
  std::uint8_t* data = AppendElement(MessageElementType::kString, 4 + size);
  if (data == nullptr) return false;
  codec::store_be32(data, static_cast<std::uint32_t>(size));
  std::uint8_t* prefix = data + 4;
  if (prefix_size == 1) {
    prefix[0] = static_cast<std::uint8_t>(length);
  } else {
    prefix[0] = 255;
    if (prefix_size == 3) {
      codec::store_be16(prefix + 1, static_cast<std::uint16_t>(length));
    } else {
      codec::store_be16(prefix + 1, 65535);
      codec::store_be32(prefix + 3, length);
    }
  }
  if (length > 0) std::memcpy(prefix + prefix_size, static_cast<char const*>(value), length);
  IncrementElementCount();
  return true;
}

// Null bytes still make an element, a type byte and a size word of 0, and the count goes up by
// one.
bool CMessage::AddVariable(MessageElementType type, void const* bytes, std::uint32_t size) {
  if (bytes == nullptr) size = 0;
  std::uint8_t* data = AppendElement(type, std::size_t{4} + size);
  if (data == nullptr) return false;
  codec::store_be32(data, size);
  if (size > 0) std::memcpy(data + 4, bytes, size);
  IncrementElementCount();
  return true;
}

bool CMessage::Add(CPointer const& value) {
  return AddVariable(MessageElementType::kPointer, value.GetData(), value.SizeOf());
}

bool CMessage::Add(char** handle) {
  std::uint32_t const size = CMemory::SizeOf(handle);
  return AddVariable(MessageElementType::kHandle, size > 0 ? *handle : nullptr, size);
}

bool CMessage::Add(void const* bytes, std::uint32_t length) {
  return AddVariable(MessageElementType::kRaw, bytes, length);
}

// Elements hold no offsets, so those of the other message are copied as one run of bytes, without
// its header. A message of 3 elements added to itself ends with a count of 6.
bool CMessage::Add(CMessage const& other) {
  if (!EnsureHeader()) return false;
  std::uint32_t const other_length = other.GetLength();
  if (other_length > kHeaderSize) {
    // The other message may be this one, whose store the append can move.
    if (!AppendBytes(other.Bytes() + kHeaderSize, other_length - kHeaderSize)) return false;
  }
  mCount = WrappingAdd(mCount, other.mCount);
  WriteHeaderCount();
  return true;
}

// Appends the type byte alone and, unlike the Add methods, leaves the count as it was.
bool CMessage::AddTypeID(MessageElementType type) {
  if (!EnsureHeader()) return false;
  std::uint8_t const byte = static_cast<std::uint8_t>(type);
  return AppendBytes(&byte, 1);
}
