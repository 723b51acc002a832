/*
 * Gives typed, bounds-checked reads of one big-endian record image, whether its bytes are kept by
 * the reads, copied into a view, behind a handle or plain memory. Each constructor settles the
 * start and size of the bytes, and the getters work from that pair, so a record that could not be
 * read behaves like an empty one. The destructor then returns what was taken: the handle to the
 * file access, the view to a small pool for the next lookup.
 */
#include "lists/records/held_record.h"

#include <cstring>
#include <new>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/records/data_type.h"
#include "lists/records/record_view.h"

namespace {

// Views given back by records read by identifier, for the next ones: a
// lookup per line then allocates nothing. Only a few are kept, as records
// read by identifier nest only a few deep.
constexpr std::size_t kSpareViews = 4;
// One pool per thread, so views are taken and given back without a lock.
thread_local std::vector<std::unique_ptr<RecordView>> tSpareViews;

// A pooled view may still carry its last record; the caller looks at its bytes only after
// ViewRecord has succeeded.
std::unique_ptr<RecordView> TakeView() {
  if (tSpareViews.empty()) return std::make_unique<RecordView>();
  std::unique_ptr<RecordView> view = std::move(tSpareViews.back());
  tSpareViews.pop_back();
  return view;
}

// Runs from the destructor, so an exception from push_back must not escape: it would end the
// program.
void GiveBackView(std::unique_ptr<RecordView> view) {
  if (view == nullptr || tSpareViews.size() >= kSpareViews) return;
  try {
    tSpareViews.push_back(std::move(view));
  } catch (std::bad_alloc const&) {
    // Without room the view is freed.
  }
}

}  // namespace

HeldRecord::HeldRecord(ListFileReads const& access, std::int16_t file, std::int32_t recordId)
    : mAccess(access), mFile(file), mRecordId(recordId), mRelease(false) {
  // A record the reads keep is read where they keep it: a line's memo or
  // card, looked up line after line, is then never copied.
  if (access.KeptRecord(file, recordId, mBytes, mSize)) return;
  // mRecord stays null on this path, so the destructor releases no handle.
  mOwnView = TakeView();
  if (access.ViewRecord(file, recordId, *mOwnView)) {
    mBytes = mOwnView->GetBytes();
    mSize = mOwnView->GetSize();
  }
}

HeldRecord::HeldRecord(ListFileReads const& access, std::int16_t file, char** record, bool release)
    : mAccess(access), mFile(file), mRecord(record), mRelease(release) {
  if (mRecord != nullptr) {
    mBytes = reinterpret_cast<std::uint8_t const*>(*mRecord);
    mSize = muHandleSize(mRecord);
    // Needs mBytes and mSize set first, since GetLong checks its bounds against them. The id is
    // stored because the destructor releases by it.
    mRecordId = GetLong(8);
  }
}

HeldRecord::HeldRecord(ListFileReads const& access, RecordView const& view)
    : mAccess(access), mFile(view.GetFile()), mRelease(false) {
  if (view.IsValid()) {
    mBytes = view.GetBytes();
    mSize = view.GetSize();
    mRecordId = GetLong(8);
  }
}

HeldRecord::HeldRecord(ListFileReads const& access, std::int16_t file, std::uint8_t const* bytes, std::int32_t size)
    : mAccess(access), mFile(file), mRelease(false) {
  if (bytes != nullptr && size > 0) {
    mBytes = bytes;
    mSize = size;
    mRecordId = GetLong(8);
  }
}

HeldRecord::~HeldRecord() {
  if (mRecord != nullptr && mRelease) mAccess.ReleaseRecord(mFile, mRecordId);
  GiveBackView(std::move(mOwnView));
}

bool HeldRecord::Holds(std::int32_t offset, std::int32_t width) const {
  // Subtracting the width avoids overflow in offset + width. With 178 bytes, a 2-byte field at 176
  // fits (176 <= 176), a 4-byte one does not (176 <= 174).
  return mBytes != nullptr && offset >= 0 && width >= 0 && offset <= mSize - width;
}

std::uint8_t HeldRecord::GetByte(std::int32_t offset) const {
  return Holds(offset, 1) ? GetBytes()[offset] : 0;
}

std::int16_t HeldRecord::GetShort(std::int32_t offset) const {
  return Holds(offset, 2) ? static_cast<std::int16_t>(codec::load_be16(GetBytes() + offset)) : 0;
}

std::int32_t HeldRecord::GetLong(std::int32_t offset) const {
  return Holds(offset, 4) ? static_cast<std::int32_t>(codec::load_be32(GetBytes() + offset)) : 0;
}

double HeldRecord::GetDouble(std::int32_t offset) const {
  return Holds(offset, 8) ? codec::load_be_f64(GetBytes() + offset) : 0.0;
}

// Never copies part of a field: out is filled wholly from the record or wholly with zeros. A width
// of 0 or less leaves it untouched.
void HeldRecord::CopyBytes(std::int32_t offset, std::int32_t width, void* out) const {
  if (width <= 0) return;
  if (Holds(offset, width)) {
    std::memcpy(out, GetBytes() + offset, static_cast<std::size_t>(width));
  } else {
    std::memset(out, 0, static_cast<std::size_t>(width));
  }
}

CKVString HeldRecord::GetText(std::int32_t offset) const {
  std::string_view const text = GetTextView(offset);
  if (text.empty()) return CKVString();
  return CKVString(text.data(), static_cast<int>(text.size()));
}

std::string_view HeldRecord::GetTextView(std::int32_t offset) const {
  if (!Holds(offset, 1)) return {};
  auto const* start = reinterpret_cast<char const*>(GetBytes() + offset);
  // With 300 bytes and offset 290, at most 10 characters are searched; without a terminator all 10
  // are the text.
  std::int32_t const room = mSize - offset;
  std::int32_t const limit = room < kMaxValueText ? room : kMaxValueText;
  void const* end = std::memchr(start, 0, static_cast<std::size_t>(limit));
  auto const length = end == nullptr ? static_cast<std::size_t>(limit)
                                     : static_cast<std::size_t>(static_cast<char const*>(end) - start);
  return {start, length};
}

CKVString HeldRecord::GetNthText(std::int32_t first, int n) const {
  std::string_view const text = GetNthTextView(first, n);
  if (text.empty()) return CKVString();
  return CKVString(text.data(), static_cast<int>(text.size()));
}

// Unlike GetTextView, this sets no 255-character limit.
std::string_view HeldRecord::GetNthTextView(std::int32_t first, int n) const {
  if (mBytes == nullptr || first < 0) return {};
  // Where the text at `at` ends: its terminator, or the record's end.
  auto endOf = [&](std::int32_t at) -> std::int32_t {
    void const* end = std::memchr(mBytes + at, 0, static_cast<std::size_t>(mSize - at));
    return end != nullptr ? static_cast<std::int32_t>(static_cast<std::uint8_t const*>(end) - mBytes) : mSize;
  };
  std::int32_t at = first;
  // For the five bytes A, B, 0, 0, C from 0: n = 2 starts at 3 and is empty, n = 3 gives "C", and
  // n = 4 moves to 6, past the end. Stopping there keeps endOf from searching outside the record.
  for (int i = 1; i < n && at < mSize; ++i) at = endOf(at) + 1;
  if (at >= mSize) return {};
  return {reinterpret_cast<char const*>(mBytes) + at, static_cast<std::size_t>(endOf(at) - at)};
}
