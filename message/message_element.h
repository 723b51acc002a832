// CMessageElement (CMessage::CElement): a read-only view of one element of a
// message: a type byte, then its data.
//
// Element types and their data after the type byte (all numbers big-endian):
//   1 unsigned char, 2 char: 1 byte          3 unsigned short, 4 short: 2
//   5 bool: 4-byte word, non-zero is true    6 unsigned int, 7 int: 4
//   8 unsigned long, 9 long: 4 (32-bit)      10 float: 4, 11 double: 8
//   12 string, 13 counted block, 14 handle, 15 raw bytes: a 32-bit size word
//   S, then S bytes.
// A type byte of 0 or above 15 is an element of the type byte alone.
//
// The view knows how many bytes of the message follow its type byte, so no
// reader ever looks past the message: an element that does not fit in them
// reads as no element (0, false, empty or null). Sizes are 64-bit so that a
// size word near 2^32 cannot wrap.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/c_pointer.h"
#include "foundation/kv_string.h"

enum class MessageElementType : std::uint8_t {
  kUnsignedChar = 1,
  kChar = 2,
  kUnsignedShort = 3,
  kShort = 4,
  kBool = 5,
  kUnsignedInt = 6,
  kInt = 7,
  kUnsignedLong = 8,
  kLong = 9,
  kFloat = 10,
  kDouble = 11,
  kString = 12,
  kPointer = 13,
  kHandle = 14,
  kRaw = 15,
};

// Offsets inside an element.
inline constexpr std::uint32_t kElementSizeOffset = 1;
inline constexpr std::uint32_t kElementVariableDataOffset = 5;

class CMessageElement {
 public:
  // No element.
  CMessageElement() = default;
  // The element whose type byte is at element, with available bytes of the
  // message from there on (0 or a null pointer: no element).
  CMessageElement(std::uint8_t const* element, std::uint64_t available) {
    SetOverlay(element, available);
  }
  // The element at offset in a store of total bytes at base.
  CMessageElement(std::uint8_t const* base, std::uint64_t offset, std::uint64_t total)
      : CMessageElement(offset < total && base != nullptr ? base + offset : nullptr,
                        offset < total ? total - offset : 0) {}
  void SetOverlay(std::uint8_t const* element, std::uint64_t available);

  bool IsNull() const { return mElement == nullptr; }
  // The type byte; 0 for no element.
  std::uint8_t GetType() const { return mElement != nullptr ? mElement[0] : 0; }

  // 1, 2, 4 or 8 for the fixed types, 0 for the variable ones, -1 otherwise.
  static int GetSizeOfData(std::uint8_t type);
  static bool IsVariableSizedElement(std::uint8_t type) { return type >= 12 && type <= 15; }
  // A variable type whose size word is readable and not all ones.
  bool IsVariableSizedElement() const;

  // The whole element (type byte, size word, data) lies inside the message.
  bool IsInside() const;
  // The fixed width or S; 0 for no element, type 0, an out-of-range type or
  // an unreadable size word.
  std::uint64_t GetDataSize() const;
  // 1 + width, 5 + S, or 1 for an out-of-range type; 0 for no element, 5
  // for a variable type whose size word is cut off.
  std::uint64_t GetSize() const;
  // S, or -1 for a fixed type (or an unreadable size word).
  std::int64_t GetVariableSizedDataSize() const;
  // The byte after the size word; null for a fixed type.
  std::uint8_t const* GetVaribleSizedDataPtr() const;
  static constexpr std::uint32_t GetOffsetOfSize() { return kElementSizeOffset; }
  static constexpr std::uint32_t GetOffsetOfData() { return kElementVariableDataOffset; }
  std::uint8_t const* GetElementLayout() const { return mElement; }

  // Typed reads. The fixed-width ones take their width of bytes after the
  // type byte whatever the type byte says (a sender writes each argument
  // with the type its reader expects). Each yields 0, false, empty or null,
  // and returns false, when the element or the bytes read are not inside
  // the message.
  bool GetData(unsigned char& value) const;
  bool GetData(char& value) const;
  bool GetData(unsigned short& value) const;
  bool GetData(short& value) const;
  bool GetData(bool& value) const;
  bool GetData(unsigned int& value) const;
  bool GetData(int& value) const;
  bool GetDataULong(std::uint32_t& value) const;  // type 8
  bool GetDataLong(std::int32_t& value) const;    // type 9
  bool GetData(float& value) const;
  bool GetData(double& value) const;
  // The string of a variable-size element: the length prefix (one byte
  // below 255; 255 and 16 bits below 65535; 255, 65535 and 32 bits) and the
  // characters, which must fit in S. Empty for anything else.
  bool GetData(CKVString& value) const;
  // A copy of the data of a variable-size element; empty for size 0 or a
  // fixed type (false also when memory runs out).
  bool GetData(CPointer& value) const;
  // A new Handle with the data of a variable-size element, which the caller
  // disposes; null for size 0, a fixed type or no memory.
  bool GetData(char**& value) const;
  // The data of a variable-size element where it lies in the message (valid
  // while the message's bytes are): the bytes GetData(char**&) would copy
  // into a new Handle; empty where that gives null for want of data.
  bool GetData(std::span<std::uint8_t const>& value) const;
  // Copies the element's D data bytes (fixed width or S) to destination when
  // 0 < D <= size and leaves the rest of it as it was; otherwise zero-fills
  // size bytes. Nothing for a null destination.
  bool GetData(void* destination, std::uint32_t size) const;

 private:
  // The data of a fixed-width read of width bytes, or null when the element
  // or those bytes are not inside the message.
  std::uint8_t const* FixedData(std::uint32_t width) const;
  template <typename T, typename Load>
  bool ReadFixed(T& value, std::uint32_t width, Load load) const;
  // The data and size of a variable-size element that lies inside the
  // message, or null.
  std::uint8_t const* VariableData(std::uint64_t& size) const;

  std::uint8_t const* mElement = nullptr;
  std::uint64_t mAvailable = 0;
};
