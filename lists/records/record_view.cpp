#include "lists/records/record_view.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/records/list_file_reads.h"
#include "schema/member_files.h"

RecordView::RecordView() : mBytes(new std::uint8_t[kCapacity]) {}

RecordView::~RecordView() = default;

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
