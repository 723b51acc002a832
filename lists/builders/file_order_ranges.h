// Many key ranges of one index walked as file_order::Walk walks each, with
// the records of all of them read in one pass in file order. A build that
// walks a short range for each of many elements (the lines of every card)
// meets the same pages of the file again and again, each time at another
// random place: past the data-page cache every range costs a read of each
// of its pages, where one pass over all of them loads runs of neighbouring
// pages and loads each page once.
//
// The ranges' lists are the ones Walk gives each range, so a caller may
// collect its ranges in whatever order searches the index best and answer
// them in its own. As with Walk, the tests only read, and a build writes
// nothing. Memory is bounded as Walk's is: the ranges collected at once
// hold at most `most` keys together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/file_order_walk.h"
#include "lists/records/held_record.h"
#include "lists/records/record_view.h"

namespace file_order {

class Ranges {
 public:
  // Whether a range could be taken.
  enum class Take {
    kTaken,  // its keys collected, as the range numbered Count() - 1
    kFull,   // the ranges collected leave too little room: Read, Clear, then take it again
    kAlone,  // it cannot be walked so (Walk would refuse it): the caller walks it alone
  };

  Ranges(FileAccess const& access, std::int16_t file, int index, std::size_t most)
      : mAccess(access), mFile(file), mIndex(index), mMost(most) {
    mWidth = most == 0 ? 0 : FileOrderWidth(access, file, index);
  }
  Ranges(Ranges const&) = delete;
  Ranges& operator=(Ranges const&) = delete;

  // Whether ranges of this index can be walked so at all.
  bool On() const { return mWidth != 0; }
  std::size_t Count() const { return mRanges.size(); }

  // Collects `range`'s keys (its file and index are this one's; its `most`
  // is unused).
  Take Collect(Range const& range) {
    if (!On()) return Take::kAlone;
    std::size_t const had = mPositions.size();
    try {
      if (mPositions.capacity() == 0) Reserve();
      Collected const collected = CollectKeys(mAccess, range, mWidth, mMost - had, mPositions, mKeys);
      if (collected == Collected::kAll) {
        mEntries.resize(mPositions.size(), {static_cast<std::uint32_t>(mRanges.size()), 0, 0, false});
        if (mPositions.size() > had) mEntries[had].first = true;
        mRanges.push_back({had, mPositions.size(), kListed});
        return Take::kTaken;
      }
      Forget(had);
      return collected == Collected::kTooMany && had > 0 ? Take::kFull : Take::kAlone;
    } catch (std::bad_alloc const&) {
      Forget(had);
      return had > 0 ? Take::kFull : Take::kAlone;
    }
  }

  // Reads the records of every range collected in file order:
  // `firstPasses(r, line)` of range r's first record in the index decides
  // whether it lists anything, `test(line)` is each record's verdict (0 or
  // false: not listed), and the records listed are kept as Walk keeps them.
  template <typename FirstPasses, typename Test>
  void Read(FirstPasses firstPasses, Test test) {
    if (mPositions.empty()) return;
    RecordView view;
    auto const visit = [&](std::size_t i) {
      HeldRecord const line(mAccess, view);
      Entry& entry = mEntries[i];
      if (entry.first && !firstPasses(static_cast<std::size_t>(entry.range), line)) {
        mRanges[entry.range].state = kNone;
      }
      entry.passed = static_cast<std::uint8_t>(test(line));
      entry.id = line.GetRecordId();
      if (entry.passed != 0) mAccess.KeepViewed(view);
    };
    // A range with a record refused is walked alone: Walk gives it up.
    auto const refused = [&](std::size_t i) {
      mRanges[mEntries[i].range].state = kAlone;
      return true;
    };
    // The entries are met at scattered places, as the keys are.
    auto const soon = [&](std::size_t i) { __builtin_prefetch(&mEntries[i], 1); };
    if (!ReadInFileOrder(mAccess, mFile, mIndex, mPositions, mKeys, mWidth, 0, view, visit, refused, soon)) {
      for (Listed& range : mRanges) range.state = kAlone;
    }
  }

  // After Read: calls emit(id, verdict) for range r's records listed, in
  // the index's order (none when its first record did not pass), as Walk
  // would. False, having called nothing, when the range must be walked
  // alone (a record refused, memory lacking).
  template <typename Emit>
  bool Answer(std::size_t r, Emit emit) const {
    Listed const& range = mRanges[r];
    if (range.state == kAlone) return false;
    if (range.state == kNone) return true;
    for (std::size_t i = range.begin; i < range.end; ++i) {
      if (mEntries[i].passed != 0) emit(mEntries[i].id, mEntries[i].passed);
    }
    return true;
  }

  // Forgets every range, keeping the memory for the next ones.
  void Clear() {
    mPositions.clear();
    mKeys.clear();
    mEntries.clear();
    mRanges.clear();
  }

 private:
  enum State : std::uint8_t { kListed, kNone, kAlone };
  struct Listed {
    std::size_t begin;  // its keys' places in mPositions
    std::size_t end;
    State state;
  };
  // A key's range, and once read its record's identifier and verdict.
  struct Entry {
    std::uint32_t range;
    std::int32_t id;
    std::uint8_t passed;
    bool first;  // the range's first key in the index
  };

  // Room for the bound at once: the memory is had as it is used, and no
  // growth copies what came before. Only a hint.
  void Reserve() noexcept {
    try {
      mPositions.reserve(mMost);
      mKeys.reserve(mMost * mWidth);
      mEntries.reserve(mMost);
    } catch (std::exception const&) {
    }
  }

  // Forgets the keys from the `keys`-th on (shrinking allocates nothing).
  void Forget(std::size_t keys) {
    mPositions.resize(keys);
    mKeys.resize(keys * mWidth);
    if (mEntries.size() > keys) mEntries.resize(keys);
  }

  FileAccess const& mAccess;
  std::int16_t mFile;
  int mIndex;
  std::size_t mMost;
  std::size_t mWidth = 0;
  std::vector<std::int32_t> mPositions;
  std::vector<std::uint8_t> mKeys;
  std::vector<Entry> mEntries;  // at each key's place in mPositions
  std::vector<Listed> mRanges;
};

}  // namespace file_order
