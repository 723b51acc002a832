// Feeds arbitrary bytes to a message as if they had just arrived from a
// client, then reads them with every reader, by cursor and by index.
//
// Whatever the header and the size words claim, no read may leave the
// bytes, and a walk by cursor must end within one read per byte held (plus
// one): a count far above what the bytes hold must not keep a reader going.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "foundation/kv_string.h"
#include "message/byte_order_helpers.h"
#include "message/message.h"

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

// Each index access walks from the first element, so the first few indexes
// and the last one claimed stand for all of them.
void WalkByIndex(CMessage const& m) {
  constexpr std::int32_t kFirst = 32;
  std::int32_t const last = m.GetElements() < kFirst ? m.GetElements() : kFirst;
  for (std::int32_t i = 0; i < last; ++i) ReadAt(m, i);
  if (m.GetElements() > last) ReadAt(m, m.GetElements() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  CMessage m(data, size);
  bool const valid = m.IsValid();
  require(!valid || m.IsMessageBuffered());
  for (int reader = -1; reader < kReaders; ++reader) WalkByCursor(m, reader);
  WalkByIndex(m);

  // What the handlers do with what they read: convert it and answer.
  CPointer table;
  m.GetAt(0, table);
  CNetworkToHostByteOrderHelper::StringTable(table);
  CNetworkToHostByteOrderHelper::PList(table.GetData(), table.SizeOf(), 2);
  m.Empty();
  require(m.GetLength() == CMessage::kHeaderSize && (m.GetID() == 0 || m.IsValid()));
  return 0;
}
