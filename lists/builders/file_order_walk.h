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
#include <numeric>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/records/held_record.h"
#include "lists/records/record_view.h"

namespace file_order {

// The range: from the first key at or above `from` (value form, fromLength
// bytes), as far as keys whose first toLength bytes are at most `to`'s: the
// record walk's FirstRecordMatch(kCmprGE) then NextRecordMatch(kCmprLE).
struct Range {
  std::int16_t file = 0;
  int index = 0;
  void const* from = nullptr;
  int fromLength = 0;
  void const* to = nullptr;
  int toLength = 0;
  // Keys collected at most (ListBuilder::GetFileOrderMost).
  std::size_t most = 0;
};

// Walks the range: `firstPasses(line)` of the range's first record decides
// whether anything is listed (as the record walk's first record does);
// `test(line, position)` is each record's test, called in file order;
// `emit(id)` takes the identifiers of those that passed, in the index's
// order. False, with nothing emitted, when the walk cannot be made so (a
// member of variable-length records, more keys than the bound, memory, a
// record refused at its position): the caller makes the record walk.
template <typename FirstPasses, typename Test, typename Emit>
bool Walk(FileAccess const& access, Range const& range, FirstPasses firstPasses, Test test, Emit emit) {
  if (!FileAccess::IsFixedLengthMember(range.file)) return false;
  int const stored = access.GetStoredKeyLength(range.file, range.index);
  if (stored <= 0 || stored > kFAKeyMatchLength) return false;
  auto const width = static_cast<std::size_t>(stored);

  std::vector<std::int32_t> positions;
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> order;
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> passed;
  try {
    std::uint8_t key[kFAKeyMatchLength];
    int length = sizeof key;
    std::int32_t position = 0;
    bool found = access.FirstKeyMatch(range.file, range.index, kFAKeyValueIn, range.from, range.fromLength, kCmprGE,
                                      key, &length, &position);
    while (found) {
      if (positions.size() >= range.most || length != stored) return false;
      positions.push_back(position);
      keys.insert(keys.end(), key, key + width);
      length = sizeof key;
      found = access.NextKeyMatch(range.file, range.index, kFAKeyValueIn, range.to, range.toLength, kCmprLE, key,
                                  &length, &position);
    }
    if (positions.empty()) return true;
    order.resize(positions.size());
    ids.resize(positions.size());
    passed.resize(positions.size());
  } catch (std::bad_alloc const&) {
    return false;
  }

  RecordView view;
  std::uint8_t named[kFAKeyMatchLength] = {};
  auto const read = [&](std::size_t i) {
    std::memcpy(named, &keys[i * width], width);
    return access.ViewRecordOfKey(range.file, range.index, named, positions[i], view);
  };
  auto const visit = [&](std::size_t i) {
    HeldRecord const line(access, view);
    passed[i] = test(line, positions[i]) ? 1 : 0;
    ids[i] = line.GetRecordId();
  };
  if (!read(0)) return false;
  {
    HeldRecord const first(access, view);
    if (!firstPasses(first)) return true;
  }
  visit(0);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin() + 1, order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(positions[a]) <
                                                           static_cast<std::uint32_t>(positions[b]); });
  for (std::size_t o = 1; o < order.size(); ++o) {
    if (!read(order[o])) return false;
    visit(order[o]);
  }
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (passed[i] != 0) emit(ids[i]);
  }
  return true;
}

}  // namespace file_order
