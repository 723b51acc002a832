#include <cstdlib>
#include <cstring>

#include "foundation/handles.h"
#include "message/message.h"

CMessage::CElement CMessage::GetElement(std::int32_t index) const {
  MessageRange range;
  return GetElementAndRange(index, range);
}

CMessage::CElement CMessage::GetElementAndRange(std::int32_t index, MessageRange& range) const {
  range = {kHeaderSize, 0};
  if (!IsValidGetIndex(index)) return CElement();
  std::uint32_t const length = GetLength();
  std::uint64_t offset = kHeaderSize;
  // Bounded by the bytes as well as by the index: each step moves at least
  // one byte, and an element that does not fit ends the walk.
  for (std::int32_t i = 0; i < index; ++i) {
    CElement const element(Bytes(), offset, length);
    if (!element.IsInside()) return CElement();
    offset += element.GetSize();
  }
  CElement const element(Bytes(), offset, length);
  if (!element.IsInside()) return CElement();
  range = {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(element.GetSize())};
  return element;
}

void CMessage::GetULongAt(std::int32_t index, std::uint32_t& value) const {
  GetElement(index).GetDataULong(value);
}

void CMessage::GetLongAt(std::int32_t index, std::int32_t& value) const {
  GetElement(index).GetDataLong(value);
}

void CMessage::GetAt(std::int32_t index, void* destination, std::uint32_t size) const {
  GetElement(index).GetData(destination, size);
}

void CMessage::SetCurrentIndex(std::int32_t index) {
  if (IsValidGetIndex(index)) {
    mCurrentIndex = index;
    ReseatCursor();
  } else if (index == 0 && mCount == 0) {
    ResetCurrentIndex();
  }
}

void CMessage::GetRangeAndType(std::int32_t index, MessageRange& range, std::uint8_t& type) const {
  type = GetElementAndRange(index, range).GetType();
}

MessageRange CMessage::GetCurrentRange() const {
  CElement const element = GetCurrentElement();
  if (!element.IsInside()) return {kHeaderSize, 0};
  return {mExtractionOffset, static_cast<std::uint32_t>(element.GetSize())};
}

namespace {

bool IsVariableAt(std::uint8_t const* bytes, std::uint32_t length, std::uint32_t location) {
  return location < length && CMessageElement::IsVariableSizedElement(bytes[location]);
}

}  // namespace

MessageRange CMessage::GetRangeOfType(MessageRange element) const {
  return {element.location, element.length > 1 ? 1u : 0u};
}

MessageRange CMessage::GetRangeOfSize(MessageRange element) const {
  bool const variable = IsVariableAt(Bytes(), GetLength(), element.location) &&
                        element.length >= kElementVariableDataOffset;
  return {element.location + kElementSizeOffset, variable ? 4u : 0u};
}

MessageRange CMessage::GetRangeOfData(MessageRange element) const {
  if (IsVariableAt(Bytes(), GetLength(), element.location) &&
      element.length >= kElementVariableDataOffset) {
    return {element.location + kElementVariableDataOffset,
            element.length - kElementVariableDataOffset};
  }
  return {element.location + 1, element.length > 0 ? element.length - 1 : 0};
}

// ---- writing by index --------------------------------------------------------

bool CMessage::FillupToIndex(std::int32_t index) {
  while (mCount < index) {
    if (!Add('\0')) return false;
  }
  return true;
}

bool CMessage::ReplaceElement(std::int32_t index, std::uint32_t appended_from) {
  std::uint32_t const appended = GetLength() - appended_from;
  auto drop_appended = [this, appended_from] {
    Truncate(appended_from);
    mCount = WrappingAdd(mCount, -1);
    WriteHeaderCount();
  };
  MessageRange range;
  if (GetElementAndRange(index, range).IsNull()) {
    drop_appended();
    return false;
  }
  void* element = std::malloc(appended);
  if (element == nullptr) {
    drop_appended();
    return false;
  }
  std::memcpy(element, Bytes() + appended_from, appended);
  drop_appended();
  bool const spliced = Splice(range.location, range.length, element, appended);
  std::free(element);
  WriteHeaderCount();
  ReseatCursor();
  return spliced;
}

bool CMessage::SetULongAt(std::int32_t index, std::uint32_t value) {
  return SetAtWith(index, [value](CMessage& m) { return m.AddULong(value); });
}

bool CMessage::SetLongAt(std::int32_t index, std::int32_t value) {
  return SetAtWith(index, [value](CMessage& m) { return m.AddLong(value); });
}

bool CMessage::SetAt(std::int32_t index, void const* bytes, std::uint32_t length) {
  return SetAtWith(index, [bytes, length](CMessage& m) { return m.Add(bytes, length); });
}

bool CMessage::ReplaceBytes(MessageRange range, void const* bytes, std::uint32_t length) {
  if (bytes == nullptr) length = 0;
  if (!Splice(range.location, range.length, bytes, length)) return false;
  ReseatCursor();
  return true;
}

bool CMessage::ReplaceBytes(MessageRange range, CKVString const& value) {
  return ReplaceBytes(range, static_cast<char const*>(value),
                      static_cast<std::uint32_t>(value.GetSizeOfString()));
}

bool CMessage::ReplaceBytes(MessageRange range, CPointer const& value) {
  return ReplaceBytes(range, value.GetData(), value.SizeOf());
}

bool CMessage::ReplaceBytes(MessageRange range, char** handle) {
  std::uint32_t const size = CMemory::SizeOf(handle);
  return ReplaceBytes(range, size > 0 ? *handle : nullptr, size);
}

bool CMessage::GetBufferData(MessageRange range, void* destination) const {
  if (destination == nullptr) return false;
  if (std::uint64_t{range.location} + range.length > GetLength()) return false;
  if (range.length > 0) std::memcpy(destination, Bytes() + range.location, range.length);
  return true;
}

void CMessage::GetAt(std::int32_t index, FileSpec& spec) const {
  CKVString path;
  GetAt(index, path);
  spec.Set(path);
}
