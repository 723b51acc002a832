// CMessage: one request or reply: a 12-byte header (ID, element count,
// total length; see stream_info.h) followed by typed elements (see
// message_element.h), in one contiguous byte store.
//
// The ID and count live both in fields and in the header; every operation
// that changes one writes both. The read cursor keeps the index and byte
// offset of the current element: the offset is 12 plus the sizes of the
// elements before it, or the end of the bytes once a read has run out of
// them.
//
// A count from outside is trusted only as far as the bytes can hold it:
// IsValid refuses a negative count and, past the header, more elements than
// body bytes, and Receive refuses such a message outright. Messages this
// process builds change their count wrapping as the 32-bit word does.
//
// Index lookups remember the last element found, so ascending and repeated
// indexes cost one element step each; a lookup never steps over more
// elements than the bytes hold. Since a lookup updates what it remembers,
// even a const message is read by one thread at a time.
//
// Reading is lenient and never leaves the message: a read past the last
// element, of an element that does not fit in the bytes held, or of the
// wrong kind, yields 0, false, an empty string or block, a null Handle or a
// zero-filled destination. Running out of bytes moves the cursor to the
// end, so a header that claims more elements than the bytes hold cannot
// keep a reader going.
//
// Writers append at the end and update the header; they return false, with
// the message unchanged, only when memory runs out or the message would
// pass 4 GiB. Types 8 and 9 (32-bit "unsigned long" and "long") have named
// writers and readers: int32_t is int here, which is type 7.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "codec/byte_order.h"
#include "foundation/c_pointer.h"
#include "foundation/file_reference.h"
#include "foundation/kv_string.h"
#include "message/dynamic_buffer.h"
#include "message/message_element.h"
#include "message/stream_info.h"

class CMessage : private CDynamicBuffer {
 public:
  using CElement = CMessageElement;

  static constexpr std::uint32_t kHeaderSize = StreamInfo::kSize;

  // The header {id, 0, 12}.
  explicit CMessage(std::int32_t id = 0);
  // A copy of received bytes: ID and count from the header, cursor on the
  // first element. No bytes give the header {0, 0, 12}; fewer than 12 are
  // kept as they are, with ID 0 and count 0 (not buffered yet).
  CMessage(std::uint8_t const* bytes, std::size_t n);
  // Bytes, ID and count copied; the cursor index carried over.
  CMessage(CMessage const& other);
  CMessage& operator=(CMessage const& other);
  ~CMessage() override = default;

  // Replaces the bytes by a copy of the given ones, as the constructor does.
  // False when memory runs out (the message is then empty, ID 0).
  bool Assign(std::uint8_t const* bytes, std::size_t n);

  // ---- header ---------------------------------------------------------------
  // An empty store gets ID 0, count 0 and the header {0, 0, 12}; the cursor
  // goes to the first element in every case.
  void Init();
  // On an empty store, first writes the header {id, 0, 12}.
  void SetID(std::int32_t id);
  void SetElements(std::int32_t count);
  // Writes the number of bytes held into the length word.
  void SetStreamSize();
  // Truncates to the header with count 0 and length 12; the ID stays.
  void Empty();

  std::int32_t GetID() const { return mID; }
  std::int32_t GetElements() const { return mCount; }
  std::int32_t GetCurrentIndex() const { return mCurrentIndex; }
  std::uint32_t GetLength() const { return CDynamicBuffer::GetLength(); }
  // The room of the store's block: a message kept for reuse (one per
  // connection) says by it how much memory it holds beyond its bytes.
  std::uint32_t GetCapacity() const { return CDynamicBuffer::GetCapacity(); }
  // The bytes, and the first byte after the header; null without storage
  // (or, for the second, without a whole header).
  std::uint8_t const* GetBuffer() const { return Bytes(); }
  std::uint8_t const* GetDataBuffer() const;
  bool IsEmpty() const { return mCount == 0; }
  bool IsLastCurrentIndex() const { return std::int64_t{mCurrentIndex} + 1 == mCount; }

  // The whole message has arrived: the length word equals the bytes held.
  bool IsMessageBuffered() const;
  // ID not 0; 12 bytes or fewer only as exactly 12; more than 12 with a
  // count of at least 1 and at most one element per body byte; a count
  // never negative; length word equal to the bytes held.
  bool IsValid() const;

  // ---- writers: one element appended, count and length updated ----------------
  bool Add(unsigned char value);
  bool Add(char value);
  bool Add(unsigned short value);
  bool Add(short value);
  bool Add(bool value);
  bool Add(unsigned int value);
  bool Add(int value);
  bool AddULong(std::uint32_t value);  // type 8
  bool AddLong(std::int32_t value);    // type 9
  bool Add(float value);
  bool Add(double value);
  // Type 12: size word, length prefix, characters.
  bool Add(CKVString const& value);
  // Type 12 carrying the specification's full ':' path.
  bool Add(FileSpec const& spec) { return Add(spec.GetFullFileName()); }
  // Type 13: the block's length, then its bytes.
  bool Add(CPointer const& value);
  // Type 14: the Handle's size, then its bytes; a null Handle gives size 0.
  bool Add(char** handle);
  // Type 15: length, then the bytes; a null pointer gives size 0.
  bool Add(void const* bytes, std::uint32_t length);
  // Appends the other message's elements and adds its count.
  bool Add(CMessage const& other);
  // Text and other pointers must not turn into a bool element silently;
  // "long" is 64-bit here and has no single element type.
  bool Add(char const*) = delete;
  bool Add(void const*) = delete;
  bool Add(long) = delete;
  bool Add(unsigned long) = delete;
  bool Add(long long) = delete;
  bool Add(unsigned long long) = delete;

  // Appends only a type byte; the count and length word stay as they are.
  bool AddTypeID(MessageElementType type);

  // ---- cursor and readers ---------------------------------------------------
  void ResetCurrentIndex();
  bool CanGetNext() const { return mCurrentIndex >= 0 && mCurrentIndex < mCount; }
  // The type byte under the cursor; 0 when there is no element there.
  std::uint8_t GetCurrentElementType() const;
  // The element under the cursor, or no element.
  CElement GetCurrentElement() const;
  // Moves on without reading.
  void IncrementCurrentIndex();

  // Each reads the element under the cursor (see CMessageElement::GetData)
  // and moves the cursor past it.
  void GetNext(unsigned char& value) { ReadNext(value); }
  void GetNext(char& value) { ReadNext(value); }
  void GetNext(unsigned short& value) { ReadNext(value); }
  void GetNext(short& value) { ReadNext(value); }
  void GetNext(bool& value) { ReadNext(value); }
  void GetNext(unsigned int& value) { ReadNext(value); }
  void GetNext(int& value) { ReadNext(value); }
  void GetNextULong(std::uint32_t& value);
  void GetNextLong(std::int32_t& value);
  void GetNext(float& value) { ReadNext(value); }
  void GetNext(double& value) { ReadNext(value); }
  void GetNext(CKVString& value) { ReadNext(value); }
  // The string of a type 12 element given to FileSpec::Set as a path; an
  // empty path when there is no string element.
  void GetNext(FileSpec& spec);
  void GetNext(CPointer& value) { ReadNext(value); }
  void GetNext(char**& value) { ReadNext(value); }
  void GetNext(std::span<std::uint8_t const>& value) { ReadNext(value); }
  void GetNext(void* destination, std::uint32_t size);

  // ---- random access by index (0 to count - 1) ---------------------------------
  bool IsValidGetIndex(std::int32_t index) const { return index >= 0 && index < mCount; }
  bool IsValidSetIndex(std::int32_t index) const { return index >= 0; }
  // Element index, found by walking from the last element found when that
  // lies at or before it, else from the first; no element when the index is
  // outside 0 to count - 1 or the walk runs out of bytes first.
  CElement GetElement(std::int32_t index) const;
  CElement GetElementAndRange(std::int32_t index, MessageRange& range) const;
  std::uint8_t GetElementTypeAt(std::int32_t index) const { return GetElement(index).GetType(); }

  // Read element index as the GetNext of the same type does; the cursor
  // does not move.
  template <typename T>
  void GetAt(std::int32_t index, T& value) const {
    static_assert(!std::is_same_v<T, long> && !std::is_same_v<T, unsigned long>,
                  "use GetLongAt or GetULongAt");
    GetElement(index).GetData(value);
  }
  void GetULongAt(std::int32_t index, std::uint32_t& value) const;
  void GetLongAt(std::int32_t index, std::int32_t& value) const;
  void GetAt(std::int32_t index, FileSpec& spec) const;
  void GetAt(std::int32_t index, void* destination, std::uint32_t size) const;

  // The cursor goes to element index when 0 <= index < count; index 0 on a
  // message without elements puts it on the first position; any other
  // index leaves it where it is.
  void SetCurrentIndex(std::int32_t index);
  // Byte range and type of element index; (12, 0) and type 0 when there is
  // no such element.
  void GetRangeAndType(std::int32_t index, MessageRange& range, std::uint8_t& type) const;
  MessageRange GetCurrentRange() const;
  // Parts of an element's range: the type byte; the size word (empty for a
  // fixed type); the data.
  MessageRange GetRangeOfType(MessageRange element) const;
  MessageRange GetRangeOfSize(MessageRange element) const;
  MessageRange GetRangeOfData(MessageRange element) const;

  // Elements stepped over by index lookups so far in this process, so that
  // tests and the fuzz target can bound the work of a lookup.
  static std::uint64_t GetElementSteps();

  // ---- writing by index ---------------------------------------------------
  // Appends elements of type 2 holding 0 until the count equals index; true
  // at once when index is not above the count. False, nothing changed, when
  // the count is negative (it marks no end to fill from) or the filler would
  // take the message past the receive cap (receive_settings.h), or when
  // memory runs out.
  bool FillupToIndex(std::int32_t index);
  // At or past the end: FillupToIndex(index), then Add, so the value becomes
  // element index. Inside the message: replaces element index. False, the
  // message unchanged, for a negative index, a fill that FillupToIndex
  // refuses, an element index that the bytes do not hold, or when memory
  // runs out.
  template <typename T>
  bool SetAt(std::int32_t index, T const& value) {
    return SetAtWith(index, [&value](CMessage& m) { return m.Add(value); });
  }
  bool SetULongAt(std::int32_t index, std::uint32_t value);
  bool SetLongAt(std::int32_t index, std::int32_t value);
  bool SetAt(std::int32_t index, void const* bytes, std::uint32_t length);

  // Replaces a byte range of the store by the raw bytes of a value: numbers
  // in the message's byte order, a string's characters, a block's or
  // Handle's bytes. The header is not updated. False when the range is not
  // inside the store or memory runs out.
  bool ReplaceBytes(MessageRange range, void const* bytes, std::uint32_t length);
  template <typename T>
    requires(std::is_arithmetic_v<T> && sizeof(T) <= 8 && !std::is_same_v<T, long double>)
  bool ReplaceBytes(MessageRange range, T value) {
    std::uint8_t raw[sizeof(T)];
    EncodeNumber(raw, value);
    return ReplaceBytes(range, raw, sizeof(T));
  }
  bool ReplaceBytes(MessageRange range, CKVString const& value);
  bool ReplaceBytes(MessageRange range, CPointer const& value);
  bool ReplaceBytes(MessageRange range, char** handle);
  // Copies a byte range of the store to destination; false (nothing copied)
  // for a null destination or a range outside the store.
  bool GetBufferData(MessageRange range, void* destination) const;

  // ---- client transport over a connected descriptor ---------------------------
  // Writes every byte held; true when all went out (no bytes: true).
  bool Send(int fd) const;
  // Empties the message and reads one message: the header within the
  // receive time-out of the ID (restarted after each read), then the rest.
  // True when a complete message arrived; otherwise the message is empty.
  // A length word below 12 or above the configured cap is refused before
  // anything is allocated for it, and so is a count that so many bytes
  // cannot hold (see IsValid).
  bool Receive(int fd);
  // Send, then Receive into the same message (its ID still the request's).
  bool SendAndReceive(int out_fd, int in_fd);
  // The receive time-out in seconds for the message's ID.
  double GetRecieveMessageTimeout() const;

 private:
  template <typename T>
  void ReadNext(T& value) {
    CElement const element = GetCurrentElement();
    element.GetData(value);
    AdvancePast(element);
  }
  // Moves the cursor past element (the one under it): to the next element
  // when it lies inside the message, else to the end.
  void AdvancePast(CElement const& element);
  // Recomputes the cursor's byte offset from its index after the bytes
  // before it may have changed.
  void ReseatCursor();
  // Rereads ID and count from the header (0 and 0 when there is none).
  void TakeHeader();
  // The count is not negative and, past the header, not above the number of
  // body bytes: what a message of length bytes from outside must claim.
  static bool CountFitsBytes(std::int32_t count, std::uint32_t length);
  void WriteHeaderCount();
  // A message with fewer than 12 bytes gets the header {ID, 0, 12} first.
  bool EnsureHeader();
  // Appends the type byte and room for data_size bytes; null on failure.
  std::uint8_t* AppendElement(MessageElementType type, std::size_t data_size);
  // Adds 1 to the count and writes count and length into the header.
  void IncrementElementCount();
  // Appends a fixed-width element whose data store() writes.
  template <typename Store>
  bool AddFixed(MessageElementType type, std::size_t width, Store store);
  bool AddVariable(MessageElementType type, void const* bytes, std::uint32_t size);
  template <typename AddValue>
  bool SetAtWith(std::int32_t index, AddValue add);
  // What appends change, kept so that a failed SetAt can put it back: the
  // length, the count, the cursor and the header (or the bytes of a store
  // shorter than a header, which the first append replaces by one).
  struct AppendMark {
    std::uint32_t length;
    std::int32_t count;
    std::int32_t current_index;
    std::uint32_t extraction_offset;
    std::uint8_t start[kHeaderSize];
  };
  AppendMark MarkAppend() const;
  void UndoAppend(AppendMark const& mark);
  // Moves what was appended after mark over element index; false, with the
  // message as at mark, when element index does not lie inside the bytes.
  bool ReplaceElement(std::int32_t index, AppendMark const& mark);
  // Walks to where element index starts, from the remembered element when
  // the bytes are as they were then and it lies at or before index. True
  // when every element before index lies inside the bytes; offset is then
  // where element index starts (which may itself not fit). Remembers the
  // furthest position reached either way.
  bool LocateElement(std::int32_t index, std::uint64_t& offset) const;
  void RememberElement(std::int32_t index, std::uint64_t offset) const;

  template <typename T>
  static void EncodeNumber(std::uint8_t* out, T value);
  // A received header may carry any count; changing it wraps as the 32-bit
  // word does instead of overflowing.
  static std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }

  std::int32_t mID = 0;
  std::int32_t mCurrentIndex = 0;
  std::int32_t mCount = 0;

  // The last position a lookup reached: element mFoundIndex starts at
  // mFoundOffset and every element before it lies inside the bytes, as long
  // as the store's rewrite count still equals mFoundRewrites. -1: none.
  mutable std::int32_t mFoundIndex = -1;
  mutable std::uint32_t mFoundOffset = 0;
  mutable std::uint64_t mFoundRewrites = 0;
};

template <typename AddValue>
bool CMessage::SetAtWith(std::int32_t index, AddValue add) {
  if (!IsValidSetIndex(index)) return false;
  AppendMark const mark = MarkAppend();
  if (index >= mCount) {
    if (!FillupToIndex(index)) return false;
    if (add(*this)) return true;
    UndoAppend(mark);
    return false;
  }
  // A store without a whole header holds no element to replace.
  if (GetLength() < kHeaderSize) return false;
  if (!add(*this)) return false;
  return ReplaceElement(index, mark);
}

template <typename T>
void CMessage::EncodeNumber(std::uint8_t* out, T value) {
  if constexpr (std::is_floating_point_v<T>) {
    if constexpr (sizeof(T) == 4) codec::store_be_f32(out, value);
    else codec::store_be_f64(out, static_cast<double>(value));
  } else if constexpr (sizeof(T) == 1) {
    out[0] = static_cast<std::uint8_t>(value);
  } else if constexpr (sizeof(T) == 2) {
    codec::store_be16(out, static_cast<std::uint16_t>(value));
  } else if constexpr (sizeof(T) == 4) {
    codec::store_be32(out, static_cast<std::uint32_t>(value));
  } else {
    codec::store_be64(out, static_cast<std::uint64_t>(value));
  }
}
