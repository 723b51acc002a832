// Feeds arbitrary bytes to a message as if they had just arrived from a
// client, then reads them with every reader, by cursor and by index, and
// sets and reads elements at indexes that the input's last bytes choose.
//
// Whatever the header and the size words claim, no read may leave the
// bytes, and a walk by cursor must end within one read per byte held (plus
// one): a count far above what the bytes hold must not keep a reader going.
// An index lookup steps over no more elements than the bytes can hold, an
// ascending walk over all indexes over each element once, and a SetAt
// either changes nothing or appends no more filler than the index asks for
// and the receive cap allows.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "foundation/kv_string.h"
#include "message/byte_order_helpers.h"
#include "message/message.h"
#include "message/receive_settings.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr int kReaders = 16;

// Reads the element under the cursor with reader number `which`.
void ReadOne(CMessage& m, int which) {
  switch (which) {
    case 0: { unsigned char v; m.GetNext(v); break; }
    case 1: { char v; m.GetNext(v); break; }
    case 2: { unsigned short v; m.GetNext(v); break; }
    case 3: { short v; m.GetNext(v); break; }
    case 4: { bool v; m.GetNext(v); break; }
    case 5: { unsigned int v; m.GetNext(v); break; }
    case 6: { int v; m.GetNext(v); break; }
    case 7: { std::uint32_t v; m.GetNextULong(v); break; }
    case 8: { std::int32_t v; m.GetNextLong(v); break; }
    case 9: { float v; m.GetNext(v); break; }
    case 10: { double v; m.GetNext(v); break; }
    case 11: {
      CKVString v;
      m.GetNext(v);
      require(v.GetSizeOfString() <= static_cast<int>(m.GetLength()));
      break;
    }
    case 12: {
      CPointer v;
      m.GetNext(v);
      require(v.SizeOf() <= m.GetLength());
      break;
    }
    case 13: {
      char** v = nullptr;
      m.GetNext(v);
      require(muHandleSize(v) <= static_cast<std::int32_t>(m.GetLength()));
      muDisposeHandle(v);
      break;
    }
    case 14: {
      std::uint8_t v[24];
      m.GetNext(v, sizeof v);
      break;
    }
    default: {
      CKVString path;
      m.GetNext(path);
      break;
    }
  }
}

// reader -1 walks the whole message; a single reader walks its first
// elements only, which keeps each input quick.
void WalkByCursor(CMessage m, int reader) {
  std::uint64_t reads = 0;
  while (m.CanGetNext() && (reader < 0 || reads < 64)) {
    MessageRange const range = m.GetCurrentRange();
    require(std::uint64_t{range.location} + range.length <= m.GetLength());
    // A mixed walk takes the reader from the type byte, so every reader
    // meets every kind of element.
    ReadOne(m, reader >= 0 ? reader : m.GetCurrentElementType() % kReaders);
    require(++reads <= std::uint64_t{m.GetLength()} + 1);
  }
}

// ReadAt's lookups of its index.
constexpr std::uint64_t kLookupsPerRead = 4;

void ReadAt(CMessage const& m, std::int32_t i) {
  MessageRange range;
  std::uint8_t type = 0;
  m.GetRangeAndType(i, range, type);
  require(std::uint64_t{range.location} + range.length <= m.GetLength());
  std::uint8_t data[16];
  m.GetBufferData(m.GetRangeOfData(range), range.length <= sizeof data ? data : nullptr);
  CKVString text;
  m.GetAt(i, text);
  double d = 0;
  m.GetAt(i, d);
  std::uint8_t raw[16];
  m.GetAt(i, raw, sizeof raw);
}

// The most elements the bytes can hold: one per byte after the header.
std::uint64_t ElementsTheBytesHold(CMessage const& m) {
  return m.GetLength() > CMessage::kHeaderSize ? m.GetLength() - CMessage::kHeaderSize : 0;
}

// Every index the bytes could hold, ascending, then the last one claimed:
// each element is stepped over once in all, and each lookup steps at most
// once more, onto an element that does not fit.
void WalkByIndex(CMessage const& m) {
  std::uint64_t const hold = ElementsTheBytesHold(m);
  std::int64_t const last = m.GetElements() < 0 ? 0 : std::int64_t{m.GetElements()};
  std::int64_t const stop = last < static_cast<std::int64_t>(hold) + 1 ? last : static_cast<std::int64_t>(hold) + 1;
  std::uint64_t const before = CMessage::GetElementSteps();
  for (std::int32_t i = 0; i < stop; ++i) ReadAt(m, i);
  if (last > stop) ReadAt(m, static_cast<std::int32_t>(last - 1));
  require(CMessage::GetElementSteps() - before <= hold + kLookupsPerRead * (static_cast<std::uint64_t>(stop) + 1));
}

// Element index's range found the plain way, from the first element.
MessageRange RangeByWalk(CMessage const& m, std::int32_t index) {
  MessageRange const none{CMessage::kHeaderSize, 0};
  if (index < 0 || index >= m.GetElements()) return none;
  std::uint64_t offset = CMessage::kHeaderSize;
  for (std::int32_t i = 0;; ++i) {
    CMessageElement const element(m.GetBuffer(), offset, m.GetLength());
    if (!element.IsInside()) return none;
    if (i == index) return {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(element.GetSize())};
    offset += element.GetSize();
  }
}

// The count's elements fill the bytes after the header exactly.
bool HoldsJustItsElements(CMessage const& m) {
  if (m.GetLength() < CMessage::kHeaderSize || m.GetElements() < 0) return false;
  std::uint64_t offset = CMessage::kHeaderSize;
  for (std::int32_t i = 0; i < m.GetElements(); ++i) {
    CMessageElement const element(m.GetBuffer(), offset, m.GetLength());
    if (!element.IsInside()) return false;
    offset += element.GetSize();
  }
  return offset == m.GetLength();
}

// An index from three input bytes: near the start, near the count, any
// 24-bit value, or near the ends of the 32-bit range.
std::int32_t ChooseIndex(CMessage const& m, std::uint8_t mode, std::uint8_t a, std::uint8_t b) {
  std::int64_t const count = m.GetElements();
  std::int64_t index = 0;
  switch (mode % 4) {
    case 0: index = a % 8 - 1; break;
    case 1: index = count + a % 5 - 2; break;
    case 2: index = std::int64_t{a} << 8 | b; break;
    default: index = a % 2 == 0 ? std::int64_t{INT32_MAX} - b : std::int64_t{INT32_MIN} + b; break;
  }
  if (index > INT32_MAX) index = INT32_MAX;
  if (index < INT32_MIN) index = INT32_MIN;
  return static_cast<std::int32_t>(index);
}

// What SetOne appends at most: type, size word, a string's 1-byte prefix
// and 8 characters.
constexpr std::uint64_t kLargestSetElement = 1 + 4 + 1 + 8;

bool SetOne(CMessage& m, std::uint8_t which, std::int32_t index, std::uint8_t length) {
  static std::uint8_t const kBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  switch (which % 5) {
    case 0: return m.SetAt(index, static_cast<short>(index));
    case 1: return m.SetAt(index, 'c');
    case 2: return m.SetLongAt(index, index);
    case 3: return m.SetAt(index, CKVString("abcdefgh", length % 9));
    default: return m.SetAt(index, static_cast<void const*>(kBytes), length % 9u);
  }
}

// Up to 48 operations, four bytes each, taken from the input's end.
void SetAndGetAt(CMessage m, std::uint8_t const* data, std::size_t size) {
  std::uint32_t const cap = GetReceiveSettings().max_message_length;
  for (std::size_t op = 0; op < 48 && (op + 1) * 4 <= size; ++op) {
    std::uint8_t const* p = data + size - (op + 1) * 4;
    std::int32_t const index = ChooseIndex(m, p[1], p[2], p[3]);
    std::uint64_t const hold = ElementsTheBytesHold(m);
    std::uint64_t const steps = CMessage::GetElementSteps();
    if (p[0] % 2 == 0) {
      MessageRange range;
      std::uint8_t type = 0;
      m.GetRangeAndType(index, range, type);
      require(CMessage::GetElementSteps() - steps <= hold + 1);
      MessageRange const want = RangeByWalk(m, index);
      require(range == want);
      require(type == (want.length > 0 ? m.GetBuffer()[want.location] : 0));
      // "No element" is the range (12, 0), which only a header holds.
      if (m.GetLength() >= CMessage::kHeaderSize) ReadAt(m, index);
      continue;
    }
    CMessage const before(m);
    std::uint64_t const set_steps = CMessage::GetElementSteps();
    bool const set = SetOne(m, p[0] / 2, index, p[3]);
    // The lookup of the element replaced, then the cursor put back; both
    // walk bytes that already hold the new element (at most 20 bytes).
    require(CMessage::GetElementSteps() - set_steps <= 2 * (hold + kLargestSetElement + 1));
    if (!set) {
      require(m.GetLength() == before.GetLength() && m.GetElements() == before.GetElements());
      require(before.GetLength() == 0 ||
              std::memcmp(m.GetBuffer(), before.GetBuffer(), before.GetLength()) == 0);
      continue;
    }
    require(index >= 0);
    // The value is element index when it replaced one, or when the bytes
    // held just the elements counted.
    if (index < before.GetElements() || (HoldsJustItsElements(before) && index < INT32_MAX)) {
      require(RangeByWalk(m, index).length > 0 && m.GetElementTypeAt(index) != 0);
    }
    if (index >= before.GetElements()) {
      // Filled from a count that is not negative, within the cap.
      std::uint64_t const from = before.GetLength() < CMessage::kHeaderSize ? 0 : before.GetElements();
      std::uint64_t const start = before.GetLength() < CMessage::kHeaderSize ? CMessage::kHeaderSize : before.GetLength();
      require(before.GetElements() >= 0 || before.GetLength() < CMessage::kHeaderSize);
      std::uint64_t const filled = start + 2 * (static_cast<std::uint64_t>(index) - from);
      require(static_cast<std::uint64_t>(index) == from || filled <= cap);
      require(m.GetLength() <= filled + kLargestSetElement);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A small cap keeps each input's filler small.
  ReceiveSettings settings;
  settings.max_message_length = 1u << 12;
  SetReceiveSettings(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  CMessage m(data, size);
  bool const valid = m.IsValid();
  require(!valid || m.IsMessageBuffered());
  for (int reader = -1; reader < kReaders; ++reader) WalkByCursor(m, reader);
  WalkByIndex(m);
  SetAndGetAt(m, data, size);

  // What the handlers do with what they read: convert it and answer.
  CPointer table;
  m.GetAt(0, table);
  CNetworkToHostByteOrderHelper::StringTable(table);
  CNetworkToHostByteOrderHelper::PList(table.GetData(), table.SizeOf(), 2);
  m.Empty();
  require(m.GetLength() == CMessage::kHeaderSize && (m.GetID() == 0 || m.IsValid()));
  return 0;
}
