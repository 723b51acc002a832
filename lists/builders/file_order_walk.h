// The records of one key range of an index, read in file order and answered
// in the index's. A walk whose tests need fields its keys lack reads every
// record of the range; in index order those lie at random places of the
// file, and past the data-page cache each is a read of its own. Here the key
// walk comes first and hands each record's position with its key, the
// records are read in ascending position (those sharing a page, or pages
// that follow each other, in one load), and the records that pass are
// answered in the index's order: the list the record walk makes, in the
// same order.
//
// The tests only read, and a build writes nothing, so the records read
// later in the build are those the walk would have met. Memory is bounded:
// a range of more keys than the walk's bound is left to the record walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/records/held_record.h"
#include "lists/records/record_view.h"
#include "lists/sort/packed_sort.h"

namespace file_order {

// The range: from the first key at or above `from` (value form, fromLength
// bytes), as far as keys whose first toLength bytes are at most `to`'s: the
// record walk's FirstRecordMatch(kCmprGE) then NextRecordMatch(kCmprLE).
// With `equal` set, the keys that begin with `from` instead (`to` unused):
// the record walk's FirstRecordMatch and NextRecordMatch(kCmprEQ), whose
// keys are taken several in one Data Manager call.
struct Range {
  std::int16_t file = 0;
  int index = 0;
  void const* from = nullptr;
  int fromLength = 0;
  void const* to = nullptr;
  int toLength = 0;
  // Keys collected at most (ListBuilder::GetFileOrderMost).
  std::size_t most = 0;
  bool equal = false;
};

// A stored key as a read takes it: kFAKeyMatchLength bytes, zero past the
// index's `width`, which every key of one walk shares.
struct NamedKey {
  std::uint8_t bytes[kFAKeyMatchLength] = {};
};

// Reads the record at `position` whose stored key of `index` is `key`
// (`width` bytes) into `view`, the key put into `named` (whose bytes past
// `width` stay zero).
inline bool ReadOfKey(FileAccess const& access, std::int16_t file, int index, std::int32_t position,
                      std::uint8_t const* key, std::size_t width, NamedKey& named, RecordView& view) {
  std::memcpy(named.bytes, key, width);
  return access.ViewRecordOfKey(file, index, named.bytes, position, view, width);
}

// Reads the records of `positions` (each with its stored key of `index`,
// `width` bytes at the same place of `keys`) in ascending position, from
// the `from`-th of them in the order given, into `view`, calling
// `visit(i)` after each read of the i-th, and `refused(i)` for the i-th
// when it is refused, which answers whether to go on; `soon(i)` is told
// of the i-th a few reads before it, for the caller to ask the processor
// for what its visit will touch. False when memory lacks, or at a record
// refused that ends it, the rest unread.
template <typename Visit, typename Refused, typename Soon>
bool ReadInFileOrder(FileAccess const& access, std::int16_t file, int index, std::vector<std::int32_t> const& positions,
                     std::vector<std::uint8_t> const& keys, std::size_t width, std::size_t from, RecordView& view,
                     Visit visit, Refused refused, Soon soon) {
  if (from >= positions.size()) return true;
  // Each entry is a position (its key's top four bytes) with its place in
  // `positions`, sorted on the position alone: an index holds one key a
  // record, so no two positions are equal and the place never decides the
  // order. Long ranges sort by radix (which leaves records written in the
  // order of their keys as they are), a short one by comparison, which
  // costs less than clearing the radix counts.
  constexpr std::size_t kFewestRadixSorted = 256;
  std::vector<PackedPair> order;
  try {
    order.resize(positions.size() - from);
  } catch (std::bad_alloc const&) {
    return false;
  }
  for (std::size_t i = from; i < positions.size(); ++i)
    order[i - from] = {std::uint64_t{static_cast<std::uint32_t>(positions[i])} << 32, static_cast<std::uint32_t>(i)};
  if (order.size() < kFewestRadixSorted) {
    std::sort(order.begin(), order.end(), [](PackedPair const& a, PackedPair const& b) { return a.key < b.key; });
  } else {
    std::vector<PackedPair> scratch;
    try {
      scratch.resize(order.size());
    } catch (std::bad_alloc const&) {
      return false;
    }
    RadixSortPairs(order.data(), scratch.data(), order.size(), 4);
  }
  // The pages of the records ahead are loaded a window at a time, in a few
  // reads, rather than each by the first read that needs it.
  constexpr std::size_t kAhead = 256;
  constexpr std::size_t kKeyAhead = 16;
  std::int32_t ahead[kAhead];
  NamedKey named;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k % kAhead == 0) {
      std::size_t const n = std::min(kAhead, order.size() - k);
      for (std::size_t j = 0; j < n; ++j) ahead[j] = static_cast<std::int32_t>(order[k + j].key >> 32);
      access.PrefetchRecordsAt(file, ahead, n);
    }
    // The keys are read in the order of the positions, at scattered places;
    // each position comes with its entry instead.
    if (k + kKeyAhead < order.size()) {
      std::size_t const later = order[k + kKeyAhead].element;
      __builtin_prefetch(&keys[later * width]);
      soon(later);
    }
    std::size_t const i = order[k].element;
    auto const position = static_cast<std::int32_t>(order[k].key >> 32);
    if (!ReadOfKey(access, file, index, position, &keys[i * width], width, named, view)) {
      if (!refused(i)) return false;
      continue;
    }
    visit(i);
  }
  return true;
}

// The same, ending at the first record refused, with room made among the
// kept records for every record it reads, which a short walk keeps most
// of; a pass that keeps few of many records leaves them to grow as needed.
template <typename Visit>
bool ReadInFileOrder(FileAccess const& access, std::int16_t file, int index, std::vector<std::int32_t> const& positions,
                     std::vector<std::uint8_t> const& keys, std::size_t width, std::size_t from, RecordView& view,
                     Visit visit) {
  if (from < positions.size()) access.ReserveKeptRecords(positions.size() - from);
  return ReadInFileOrder(
      access, file, index, positions, keys, width, from, view, visit, [](std::size_t) { return false; },
      [](std::size_t) {});
}

// The stored key length of `file`'s index `index` when its records can be
// read at their keys' positions (a fixed-length member, a key a read can
// take), else 0.
inline std::size_t FileOrderWidth(FileAccess const& access, std::int16_t file, int index) {
  if (!FileAccess::IsFixedLengthMember(file)) return 0;
  int const stored = access.GetStoredKeyLength(file, index);
  return stored > 0 && stored <= kFAKeyMatchLength ? static_cast<std::size_t>(stored) : 0;
}

enum class Collected { kAll, kTooMany, kOtherLength };

// Appends the positions and stored keys of `range`'s keys (`width` bytes
// each, the index's stored key length) to `positions` and `keys`, in the
// index's order: kAll, or kTooMany when there are more than `room`, or
// kOtherLength at a key of another length, having appended some. May
// throw std::bad_alloc.
inline Collected CollectKeys(FileAccess const& access, Range const& range, std::size_t width, std::size_t room,
                             std::vector<std::int32_t>& positions, std::vector<std::uint8_t>& keys) {
  std::size_t const most = positions.size() + room;
  auto const collect = [&](std::uint8_t const* key, int length, std::int32_t position) {
    if (positions.size() >= most) return Collected::kTooMany;
    if (static_cast<std::size_t>(length) != width) return Collected::kOtherLength;
    positions.push_back(position);
    keys.insert(keys.end(), key, key + width);
    return Collected::kAll;
  };
  constexpr int kSteps = FileAccess::kKeyStepsAtMost;
  std::uint8_t key[kSteps * kFAKeyMatchLength];
  std::int32_t at[kSteps];
  int length = kFAKeyMatchLength;
  bool const found = access.FirstKeyMatch(range.file, range.index, kFAKeyValueIn, range.from, range.fromLength,
                                          range.equal ? kCmprEQ : kCmprGE, key, &length, &at[0]);
  if (found) {
    if (Collected const c = collect(key, length, at[0]); c != Collected::kAll) return c;
  }
  void const* const to = range.equal ? range.from : range.to;
  int const toLength = range.equal ? range.fromLength : range.toLength;
  for (bool more = found; more;) {
    int const n = access.NextKeyMatches(range.file, range.index, kFAKeyValueIn, to, toLength,
                                        range.equal ? kCmprEQ : kCmprLE, key, kSteps, &length, &more, at);
    for (int i = 0; i < n; ++i) {
      Collected const c = collect(key + static_cast<std::size_t>(i) * static_cast<std::size_t>(length), length, at[i]);
      if (c != Collected::kAll) return c;
    }
  }
  return Collected::kAll;
}

// Walks the range: `firstPasses(line)` of the range's first record decides
// whether anything is listed (as the record walk's first record does);
// `test(line, position)` is each record's test, called in file order (a
// test that takes the RecordView itself gets that instead of `line`), and
// answers its verdict (0 or false: not listed; a caller may tell listed
// records apart by other small numbers); `emit(id, verdict)` takes the
// identifiers of those listed, in the index's order. False, with nothing
// emitted, when the walk cannot be made so (a member of variable-length
// records, more keys than the bound, memory, a record refused at its
// position, as a record without an identifier always is): the caller makes
// the record walk.
template <typename FirstPasses, typename Test, typename Emit>
bool Walk(FileAccess const& access, Range const& range, FirstPasses firstPasses, Test test, Emit emit) {
  if (range.most == 0) return false;
  std::size_t const width = FileOrderWidth(access, range.file, range.index);
  if (width == 0) return false;

  std::vector<std::int32_t> positions;
  std::vector<std::uint8_t> keys;
  // Each record's identifier and verdict, at its place in `positions`.
  struct Verdict {
    std::int32_t id;
    std::uint8_t passed;
  };
  std::vector<Verdict> verdicts;
  try {
    // Most ranges are short: room for a few keys at once, not one growth
    // after another.
    constexpr std::size_t kFirstRoom = 8;
    positions.reserve(std::min(kFirstRoom, range.most));
    keys.reserve(std::min(kFirstRoom, range.most) * width);
    if (CollectKeys(access, range, width, range.most, positions, keys) != Collected::kAll) return false;
    if (positions.empty()) return true;
    verdicts.resize(positions.size());
  } catch (std::bad_alloc const&) {
    return false;
  }

  RecordView view;
  auto const visit = [&](std::size_t i) {
    if constexpr (std::is_invocable_v<Test, RecordView const&, std::int32_t>) {
      verdicts[i].passed = static_cast<std::uint8_t>(test(std::as_const(view), positions[i]));
      verdicts[i].id = view.GetRecordId();
    } else {
      HeldRecord const line(access, view);
      verdicts[i].passed = static_cast<std::uint8_t>(test(line, positions[i]));
      verdicts[i].id = line.GetRecordId();
    }
    if (verdicts[i].passed != 0) access.KeepViewed(view);
  };
  // The first record alone decides whether there is a list at all.
  NamedKey named;
  if (!ReadOfKey(access, range.file, range.index, positions[0], keys.data(), width, named, view)) return false;
  if (!firstPasses(HeldRecord(access, view))) return true;
  visit(0);
  if (!ReadInFileOrder(access, range.file, range.index, positions, keys, width, 1, view, visit)) return false;
  for (Verdict const& verdict : verdicts) {
    if (verdict.passed != 0) emit(verdict.id, verdict.passed);
  }
  return true;
}

// The records of a key walk's list that a sort reads again next (the
// access keeps walked records): read in file order as the walk ends, they
// are kept for the sort, which then finds them instead of reading each by
// its identifier at its random place. Reading ahead only spares the sort
// reads: past the bound, or after a refusal, the sort reads the rest.
class ReadAhead {
 public:
  ReadAhead(FileAccess const& access, std::int16_t file, int index, std::size_t most)
      : mAccess(access), mFile(file), mIndex(index), mMost(most) {
    int const stored = access.GetStoredKeyLength(file, index);
    mOn = most > 0 && access.KeepsWalkedRecords() && FileAccess::IsFixedLengthMember(file) && stored > 0 &&
          stored <= kFAKeyMatchLength;
    mWidth = mOn ? static_cast<std::size_t>(stored) : 0;
  }
  // Whether the walk is to hand its keys in stored form (and convert them itself).
  bool On() const { return mOn; }
  // The position and stored key (`length` bytes) of a listed record.
  void Add(std::int32_t position, std::uint8_t const* key, int length) {
    if (!mOn || mPositions.size() >= mMost || length != static_cast<int>(mWidth)) return;
    try {
      mKeys.insert(mKeys.end(), key, key + mWidth);
      mPositions.push_back(position);
    } catch (std::bad_alloc const&) {
      mKeys.resize(mPositions.size() * mWidth);
      mMost = mPositions.size();
    }
  }
  void Read() {
    if (mPositions.empty()) return;
    RecordView view;
    ReadInFileOrder(mAccess, mFile, mIndex, mPositions, mKeys, mWidth, 0, view,
                    [&](std::size_t) { mAccess.KeepViewed(view); });
  }

 private:
  FileAccess const& mAccess;
  std::int16_t mFile;
  int mIndex;
  std::size_t mMost;
  bool mOn = false;
  std::size_t mWidth = 0;
  std::vector<std::int32_t> mPositions;
  std::vector<std::uint8_t> mKeys;
};

}  // namespace file_order
