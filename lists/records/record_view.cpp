#include "lists/records/record_view.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/records/list_file_reads.h"
#include "schema/member_files.h"

namespace {

// Buffers of views that ended, for the next views: a walk makes a view of
// its own, and a fresh request of kCapacity bytes each time costs the
// allocator far more than the walk of a short range does. Every live view
// owns its buffer, so the views of nested walks never share one; only as
// many are kept as views nest deep.
constexpr std::size_t kSpareBuffers = 8;
struct SpareBuffers {
  std::unique_ptr<std::uint8_t[]> buffers[kSpareBuffers];
  std::size_t count = 0;
  ~SpareBuffers();
};
// Views that other thread-local stores keep may end after the spares do:
// this flag has no destructor, so it can still be read then.
thread_local bool tSparesGone = false;
thread_local SpareBuffers tSpares;
SpareBuffers::~SpareBuffers() { tSparesGone = true; }

std::unique_ptr<std::uint8_t[]> TakeBuffer() {
  if (!tSparesGone && tSpares.count > 0) return std::move(tSpares.buffers[--tSpares.count]);
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[RecordView::kCapacity]);
}

void GiveBackBuffer(std::unique_ptr<std::uint8_t[]> buffer) {
  if (buffer == nullptr || tSparesGone || tSpares.count >= kSpareBuffers) return;
  tSpares.buffers[tSpares.count++] = std::move(buffer);
}

}  // namespace

RecordView::RecordView() : mBytes(TakeBuffer()) {}

RecordView::~RecordView() { GiveBackBuffer(std::move(mBytes)); }

void RecordView::SetKey(std::uint8_t const* key, std::size_t length) {
  length = std::min<std::size_t>(length, kFAKeyMatchLength);
  std::memcpy(mKey, key, length);
  if (mKeyExtent > length) std::memset(mKey + length, 0, mKeyExtent - length);
  mKeyExtent = length;
}

std::int32_t RecordView::GetRecordId() const {
  if (mLength < schema::kRecordIdOffset + 4) return 0;
  return static_cast<std::int32_t>(codec::load_be32(mBytes.get() + schema::kRecordIdOffset));
}

void RecordView::Clear(std::int16_t file) {
  mFile = file;
  mLength = 0;
  mStamp = 0;
}

void RecordView::Assign(std::int16_t file, std::uint8_t const* bytes, std::int32_t length) {
  Clear(file);
  if (bytes == nullptr || length <= 0) return;
  mLength = std::min(length, kCapacity);
  std::memcpy(mBytes.get(), bytes, static_cast<std::size_t>(mLength));
}

bool ListFileReads::ViewRecord(std::int16_t file, std::int32_t recordId, RecordView& view) const {
  view.Assign(file, nullptr, 0);
  char** record = UseRecord(file, recordId);
  if (record == nullptr) return false;
  if (*record != nullptr) {
    view.Assign(file, reinterpret_cast<std::uint8_t const*>(*record), muHandleSize(record));
  }
  ReleaseRecord(file, recordId);
  return view.IsValid();
}
