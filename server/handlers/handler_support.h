// What the request handlers share: argument readers, the handle of a
// connection, record answers, key buffers and owned Handles.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datamanager/interface/data_manager.h"
#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "message/byte_order_helpers.h"
#include "message/message.h"
#include "server/handlers/server_dm.h"

namespace server_handlers {

// Keys are at most this long; the Data Manager writes up to this many bytes
// of a key back whatever key length it is given.
inline constexpr std::int32_t kMaxKeyLength = 142;

// An alternate collating sequence: 256 16-bit entries.
inline constexpr std::uint32_t kAlternateSequenceSize = 512;

inline DMHandle HandleOf(const DM_GLOBAL* state) { return reinterpret_cast<DMHandle>(state); }
inline DM& Manager() { return dmHandlerDataManager(); }

// The next argument as the reader of its letter reads it: 0, false or empty
// when the request has no such element.
template <typename T>
T Next(CMessage& message) {
  T value{};
  message.GetNext(value);
  return value;
}
inline std::int32_t NextLong(CMessage& message) {
  std::int32_t value = 0;
  message.GetNextLong(value);
  return value;
}

// The reply: the message emptied (its ID stays) and one b.
inline void AnswerBool(CMessage& message, bool value) {
  message.Empty();
  message.Add(value);
}

// A Handle this handler owns, disposed when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(char** handle = nullptr) : fHandle(handle) {}
  ~OwnedHandle() { muDisposeHandle(fHandle); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  char** get() const { return fHandle; }
  // Gives the Handle up (its new owner disposes it).
  char** release() {
    char** const h = fHandle;
    fHandle = nullptr;
    return h;
  }

 private:
  char** fHandle;
};

// Appends a record Handle that the server holds: converted to network
// layout for its member file, appended (size 0 when null), converted back
// so that the server's copy stays in host layout.
inline void AddServerRecord(CMessage& message, char** record, std::int16_t file) {
  CHostToNetworkByteOrderHelper::HRecord(record, file);
  message.Add(record);
  CNetworkToHostByteOrderHelper::HRecord(record, file);
}

// The buffer handed to a key operation: the client's block, zero-extended
// to at least kMaxKeyLength bytes (and to `writes` bytes, what the
// operation may write), so that no key length makes the operation read or
// write past it. ReplySize is what the reply's P carries: the larger of
// the client's block and `answered`.
class KeyBuffer {
 public:
  KeyBuffer(const CPointer& block, std::uint32_t answered, std::uint32_t writes = kMaxKeyLength)
      : fBytes(std::max<std::size_t>({block.SizeOf(), writes, std::size_t{kMaxKeyLength}}), 0),
        fReplySize(std::max(block.SizeOf(), answered)) {
    if (block.SizeOf() > 0) std::memcpy(fBytes.data(), static_cast<const void*>(block), block.SizeOf());
  }
  void* data() { return fBytes.data(); }
  // Appends the reply's P.
  void AddTo(CMessage& message) const { message.Add(CPointer(fBytes.data(), fReplySize)); }

 private:
  std::vector<std::uint8_t> fBytes;
  std::uint32_t fReplySize;
};

// A key length from a client, clamped to 0..kMaxKeyLength.
inline std::int32_t ClampKeyLength(std::int32_t length) { return std::clamp(length, 0, kMaxKeyLength); }

// A company-file name as the Data Manager takes it: a plain file name
// (IsPlainFileName) with no NUL anywhere in the client's text.
bool IsCompanyFileName(const CKVString& name);
// The ':' path of the named company file in the Databases folder; empty
// when the name is not a company-file name or the path cannot be made.
CKVString CompanyFilePath(const CKVString& name);

}  // namespace server_handlers
