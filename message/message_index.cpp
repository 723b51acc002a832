/*
 * Finds, reads and replaces the elements of a message by their zero-based index. Elements differ
 * in size and no table of offsets is kept, so a lookup walks forward from the header or from the
 * last place found, which RememberElement keeps for the next call. ReplaceElement expects the new
 * element already appended at the end: it copies it out, undoes the append and splices the copy
 * over the old one. After a splice the read cursor is seated again, as its byte offset may no
 * longer be the start of an element.
 */
#include <cstdlib>
#include <cstring>

#include "foundation/handles.h"
#include "message/message.h"
#include "message/receive_settings.h"

namespace {

// One process-wide count: messages live on one thread (the server's loop or
// a client's request).
std::uint64_t sElementSteps = 0;

// A filler is a type 2 element holding 0.
constexpr std::uint32_t kFillerSize = 2;

}  // namespace

std::uint64_t CMessage::GetElementSteps() { return sElementSteps; }

// The pair holds only while GetRewrites() still returns the value stored here; after that
// LocateElement ignores it.
void CMessage::RememberElement(std::int32_t index, std::uint64_t offset) const {
  mFoundIndex = index;
  mFoundOffset = static_cast<std::uint32_t>(offset);
  mFoundRewrites = GetRewrites();
}

// Succeeds when the elements before index all fit. The one at index is not checked, so offset may
// be the very end of the bytes, and GetElementAndRange tests IsInside() again. With a char (2
// bytes) and an int (5 bytes) in front, index 2 gives kHeaderSize + 7.
bool CMessage::LocateElement(std::int32_t index, std::uint64_t& offset) const {
  std::int32_t at = 0;
  offset = kHeaderSize;
  // The walk only goes forward, so a remembered place beyond index is of no use and the search
  // starts at the header.
  if (mFoundIndex >= 0 && mFoundIndex <= index && mFoundRewrites == GetRewrites()) {
    at = mFoundIndex;
    offset = mFoundOffset;
  }
  std::uint32_t const length = GetLength();
  // Bounded by the bytes as well as by the index: each step moves at least
  // one byte, and an element that does not fit ends the walk.
  for (; at < index; ++at) {
    ++sElementSteps;
    CElement const element(Bytes(), offset, length);
    if (!element.IsInside()) {
      // Keep the place of the element that does not fit: a later search beyond it stops here after
      // one step instead of walking up to it again.
      RememberElement(at, offset);
      return false;
    }
    offset += element.GetSize();
  }
  RememberElement(index, offset);
  return true;
}

CMessage::CElement CMessage::GetElement(std::int32_t index) const {
  MessageRange range;
  return GetElementAndRange(index, range);
}

CMessage::CElement CMessage::GetElementAndRange(std::int32_t index, MessageRange& range) const {
  // Every failure returns a null element with this empty range, so a caller that looks only at the
  // range finds length 0.
  range = {kHeaderSize, 0};
  if (!IsValidGetIndex(index)) return CElement();
  std::uint64_t offset = 0;
  if (!LocateElement(index, offset)) return CElement();
  CElement const element(Bytes(), offset, GetLength());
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
    // ReseatCursor takes its target from mCurrentIndex, so the index has to be set first.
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
  // Both tests are needed: the type byte comes from the message but the length from the caller,
  // whose range may be too short to hold a size word.
  bool const variable = IsVariableAt(Bytes(), GetLength(), element.location) &&
                        element.length >= kElementVariableDataOffset;
  return {element.location + kElementSizeOffset, variable ? 4u : 0u};
}

// A raw element with 3 data bytes at location 20 has length 8: its type is {20, 1}, its size {21,
// 4} and its data {25, 3}. A char there has length 2 and no size word, so its data is {21, 1}.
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
  if (index <= mCount) return true;
  if (mCount < 0) return false;
  // A store without a whole header gets a fresh one, counting from 0.
  bool const has_header = GetLength() >= kHeaderSize;
  std::uint64_t const from = has_header ? static_cast<std::uint64_t>(mCount) : 0;
  // Count 2 and index 5 need 3 fillers, 6 bytes. The sum below is made in 64 bits, so it cannot
  // wrap, and the limit is tested before the store is touched.
  std::uint64_t const fillers = static_cast<std::uint64_t>(index) - from;
  std::uint64_t const before = has_header ? GetLength() : kHeaderSize;
  if (before + fillers * kFillerSize > GetReceiveSettings().max_message_length) return false;
  if (!EnsureHeader()) return false;
  std::uint8_t* filler = AppendSpace(static_cast<std::size_t>(fillers * kFillerSize));
  if (filler == nullptr) return false;
  for (std::uint64_t i = 0; i < fillers; ++i, filler += kFillerSize) {
    filler[0] = static_cast<std::uint8_t>(MessageElementType::kChar);
    filler[1] = 0;
  }
  mCount = index;
  WriteHeaderCount();
  return true;
}

// Saves the state that UndoAppend puts back. The header bytes are part of it because an append
// rewrites the count there, which cutting the store back to its old length would not restore.
CMessage::AppendMark CMessage::MarkAppend() const {
  AppendMark mark{GetLength(), mCount, mCurrentIndex, mExtractionOffset, {}};
  std::uint32_t const start = GetLength() < kHeaderSize ? GetLength() : kHeaderSize;
  if (start > 0) std::memcpy(mark.start, Bytes(), start);
  return mark;
}

void CMessage::UndoAppend(AppendMark const& mark) {
  if (mark.length >= kHeaderSize) {
    Truncate(mark.length);
    std::memcpy(Bytes(), mark.start, kHeaderSize);
  } else {
    // The first append replaced these few bytes by a header.
    CDynamicBuffer::Assign(mark.start, mark.length);
  }
  mCount = mark.count;
  mCurrentIndex = mark.current_index;
  mExtractionOffset = mark.extraction_offset;
}

// The mark must date from just before the append: everything past mark.length is taken to be the
// new element.
bool CMessage::ReplaceElement(std::int32_t index, AppendMark const& mark) {
  std::uint32_t const appended = GetLength() - mark.length;
  MessageRange range;
  if (GetElementAndRange(index, range).IsNull()) {
    UndoAppend(mark);
    return false;
  }
  // The new element needs memory of its own, since UndoAppend cuts it off the store before Splice
  // reads it.
  void* element = std::malloc(appended);
  if (element == nullptr) {
    UndoAppend(mark);
    return false;
  }
  std::memcpy(element, Bytes() + mark.length, appended);
  UndoAppend(mark);
  bool const spliced = Splice(range.location, range.length, element, appended);
  std::free(element);
  if (!spliced) return false;
  WriteHeaderCount();
  // A 5-byte int in place of a 2-byte char moves all later elements by 3 bytes, so the cursor's
  // offset is worked out again from its index.
  ReseatCursor();
  // The elements before index kept their places, and the new one starts
  // where the old one did.
  RememberElement(index, range.location);
  return true;
}

// AddULong gives the element type 8; Add with the same 32-bit value would make it type 6.
bool CMessage::SetULongAt(std::int32_t index, std::uint32_t value) {
  return SetAtWith(index, [value](CMessage& m) { return m.AddULong(value); });
}

bool CMessage::SetLongAt(std::int32_t index, std::int32_t value) {
  return SetAtWith(index, [value](CMessage& m) { return m.AddLong(value); });
}

bool CMessage::SetAt(std::int32_t index, void const* bytes, std::uint32_t length) {
  return SetAtWith(index, [bytes, length](CMessage& m) { return m.Add(bytes, length); });
}

// Works on plain bytes: neither a size word nor the element count is adjusted, so a caller that
// changes the length of an element's data has to keep them in step. Null bytes delete the range.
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
  // Summed in 64 bits so that a location near 2^32 cannot wrap to a small number. An empty range
  // at the very end passes.
  if (std::uint64_t{range.location} + range.length > GetLength()) return false;
  if (range.length > 0) std::memcpy(destination, Bytes() + range.location, range.length);
  return true;
}

void CMessage::GetAt(std::int32_t index, FileSpec& spec) const {
  CKVString path;
  GetAt(index, path);
  spec.Set(path);
}
