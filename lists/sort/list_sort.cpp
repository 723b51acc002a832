#include "lists/sort/list_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "foundation/system_log.h"
#include "lists/sort/packed_sort.h"

namespace {

constexpr std::int32_t kFirstTextType = 16;
constexpr int kLess = 0;
constexpr int kEqual = 2;
constexpr int kGreater = 4;
constexpr short kFirstMemberFile = 1;
constexpr short kLastMemberFile = 47;

// One key as the sort reads it.
struct Key {
  std::int32_t fieldId = 0;
  std::int32_t dataType = 0;
  std::uint16_t flags = 0;
  bool described = false;  // without a descriptor every element is equal
  bool text = false;
  std::size_t width = 0;             // of a text: its length + 1
  // A text's values are kept as keys of its collating ranks where the
  // source gives them (compared as bytes), else as the texts.
  bool ranked = false;
  CollatingRanks ranks{};
  std::size_t entry = 0;             // of a cached text: 2 × width ranked, else width
  // A number's values compare as their keys of this order where the
  // source gives one.
  NumberOrder order = NumberOrder::kNone;
  // A number that is bytes of the sort file's record (FieldRange): read
  // where the record lies in memory, when it does.
  bool inPlace = false;
  std::uint32_t at = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> cache;   // element count × entry; empty: read again
  // The values being compared when copied: zero beyond what each copy
  // writes.
  std::array<std::uint8_t, kSortValueSize> left{}, right{};
};

// The key of a text as the sort keeps it: of at most width - 1
// characters, as a kept text holds; zeros after it.
void WriteRankedKey(Key const& key, std::uint8_t const* text, std::uint8_t* out) {
  std::size_t length = 0;
  while (length + 1 < key.width && text[length] != 0) ++length;
  WriteCollatingKey(key.ranks, std::string_view(reinterpret_cast<char const*>(text), length), out);
}

class Sorter {
 public:
  Sorter(std::span<Key> keys, std::size_t n, SortFieldSource& source)
      : mKeys(keys), mN(n), mSource(source) {}

  // Allocates the index, the copy, the slots and the merge buffer; false
  // when memory runs out.
  bool Allocate(char** list) {
    try {
      mCopy.resize(mN);
      mIndex.resize(mN);
      mSlots.assign(mN * mKeys.size() * kSortNumberSize, 0);
      mBuffer.resize(mN);
      mElementAt.resize(mN);
      mVisitRecords.resize(mN);
    } catch (std::bad_alloc const&) {
      return false;
    }
    std::memcpy(mCopy.data(), *list, mN * sizeof(std::int32_t));
    for (Key& key : mKeys) {
      if (!key.text) continue;
      try {
        key.cache.assign(mN * key.entry, 0);
      } catch (std::bad_alloc const&) {
        key.cache.clear();
        key.cache.shrink_to_fit();
      }
    }
    return true;
  }

  // Reads every element's keys, the records in the order of their
  // identifiers and the list's last element last: the engine's data-page
  // cache serves reads that go on in file order, and the Data Manager ends
  // as a visit in list order leaves it, its last record read and given
  // back being the list's last element's. Each element's keys go to its
  // place in the visit, one after another: at the element's place in the
  // list the order of the records scattered them over arrays larger than
  // the processor's caches. The index then starts with each element's
  // place, in list order, which is the order the sort keeps for ties.
  void ReadKeys(short file_id) {
    bool const holds = file_id >= kFirstMemberFile && file_id <= kLastMemberFile;
    OrderVisit(mElementAt.data());
    for (std::size_t v = 0; v < mN; ++v) mIndex[mElementAt[v]] = static_cast<std::uint32_t>(v);
    bool const ranged = holds && KeepFieldRanges(file_id);
    bool const inPlace = holds && NumbersInPlace(file_id);
    if (holds) HintRecords(file_id);
    std::uint8_t value[kSortValueSize];
    for (std::size_t v = 0; v < mN; ++v) {
      std::int32_t const record_id = mVisitRecords[v];
      bool const kept = holds && v + 1 < mN && mSource.KeepRecord(file_id, record_id);
      bool const held = holds && !kept && mSource.UseRecord(file_id, record_id);
      // These reads read nothing, so they may come before the others.
      bool const numbersRead = inPlace && ReadNumbersInPlace(file_id, record_id, v);
      for (std::size_t k = 0; k < mKeys.size(); ++k) {
        Key& key = mKeys[k];
        if (!key.described || (key.text && key.cache.empty()) || (numbersRead && key.inPlace)) continue;
        // Only the bytes the key takes from the value are read after it.
        std::memset(value, 0, key.text ? key.width : kSortNumberSize);
        mSource.ReadField(record_id, key.fieldId, value);
        if (key.ranked) {
          WriteRankedKey(key, value, &key.cache[v * key.entry]);
        } else if (key.text) {
          std::memcpy(&key.cache[v * key.entry], value, key.width - 1);
        } else {
          std::memcpy(Slot(v, k), value, kSortNumberSize);
        }
      }
      if (held) mSource.ReleaseRecord(file_id, record_id);
    }
    if (ranged) mSource.KeepFieldRanges(file_id, nullptr, 0);
  }

  // Sorts by packed keys where every key's kept values compare as bytes
  // (see list_sort.h); false, nothing changed, where one does not or memory
  // runs out: the merges then sort.
  bool SortPacked(std::size_t first_sorted) {
    std::size_t numberBytes = 0;
    for (Key const& key : mKeys) {
      if (!key.described) continue;
      if (key.text ? !key.ranked || key.cache.empty() : key.order == NumberOrder::kNone) return false;
      if (!key.text) numberBytes += NumberKeySize(key.order);
    }
    // The numbers' keys beside their values, which the merges read should
    // this sort not be made; the runs' numbers, big-endian.
    std::vector<std::uint8_t> numbers;
    std::vector<std::uint8_t> runs;
    try {
      numbers.resize(mN * numberBytes);
      if (first_sorted > 0) runs.resize(mN * sizeof(std::uint32_t));
    } catch (std::bad_alloc const&) {
      return false;
    }
    std::array<std::size_t, kMaxSortKeys> numberAt{};
    std::size_t at = 0;
    for (std::size_t k = 0; k < mKeys.size(); ++k) {
      Key const& key = mKeys[k];
      if (!key.described || key.text) continue;
      numberAt[k] = at;
      for (std::size_t i = 0; i < mN; ++i) {
        // A NaN is equal to every amount: no bytes order it so.
        if (!WriteNumberKey(key.order, Slot(i, k), &numbers[i * numberBytes + at])) return false;
      }
      at += NumberKeySize(key.order);
    }
    std::array<PackedField, kMaxSortKeys + 1> fields;
    std::size_t count = 0;
    // The leading grouped keys are not sorted: they divide the list into
    // runs of neighbours equal on them, and the runs keep their order.
    if (first_sorted > 0) {
      std::uint32_t run = 0;
      for (std::uint32_t i = 0; i < mN; ++i) {
        if (i > 0 && !EqualOnKeysBefore(mIndex[i - 1], mIndex[i], first_sorted)) ++run;
        codec::store_be32(&runs[mIndex[i] * sizeof(std::uint32_t)], run);
      }
      fields[count++] = {runs.data(), sizeof(std::uint32_t), sizeof(std::uint32_t), false};
    }
    for (std::size_t k = first_sorted; k < mKeys.size(); ++k) {
      Key const& key = mKeys[k];
      if (!key.described) continue;
      bool const descending = (key.flags & SortType::kDescending) != 0;
      if (key.text) {
        fields[count++] = {key.cache.data(), key.entry, key.entry, descending};
      } else {
        fields[count++] = {&numbers[numberAt[k]], numberBytes, NumberKeySize(key.order), descending};
      }
    }
    return SortByPackedFields(std::span<PackedField const>(fields.data(), count), mN, mIndex.data());
  }

  void Sort(std::size_t first_sorted) {
    for (std::size_t k = first_sorted; k < mKeys.size(); ++k) {
      if (k == 0) {
        MergeSort(0, mN, k);
        continue;
      }
      std::size_t start = 0;
      while (start < mN) {
        std::size_t end = start + 1;
        while (end < mN && EqualOnKeysBefore(mIndex[end - 1], mIndex[end], k)) ++end;
        MergeSort(start, end, k);
        start = end;
      }
    }
  }

  void WriteBack(char** list) const {
    for (std::size_t i = 0; i < mN; ++i) {
      std::memcpy(*list + i * sizeof(std::int32_t), &mCopy[mElementAt[mIndex[i]]], sizeof(std::int32_t));
    }
  }

 private:
  // The visit's order: every element but the last by its record, elements
  // of one record as they stand; the last stays last.
  void OrderVisit(std::uint32_t* visit) {
    for (std::size_t i = 0; i < mN; ++i) visit[i] = static_cast<std::uint32_t>(i);
    std::size_t const m = mN - 1;
    std::vector<PackedPair> pairs;
    std::vector<PackedPair> scratch;
    try {
      pairs.resize(m);
      scratch.resize(m);
    } catch (std::bad_alloc const&) {
      std::sort(visit, visit + m, [this](std::uint32_t a, std::uint32_t b) {
        std::int32_t const x = RecordOf(a), y = RecordOf(b);
        return x != y ? x < y : a < b;
      });
      for (std::size_t v = 0; v < mN; ++v) mVisitRecords[v] = RecordOf(visit[v]);
      return;
    }
    // RecordOf is never negative: its 31 bits are the key's first four bytes.
    for (std::size_t i = 0; i < m; ++i) {
      pairs[i] = {static_cast<std::uint64_t>(RecordOf(i)) << 32, static_cast<std::uint32_t>(i)};
    }
    RadixSortPairs(pairs.data(), scratch.data(), m, 4);
    for (std::size_t v = 0; v < m; ++v) {
      visit[v] = pairs[v].element;
      mVisitRecords[v] = static_cast<std::int32_t>(pairs[v].key >> 32);
    }
    mVisitRecords[m] = RecordOf(m);
  }

  // Tells the source which records KeepRecord will be asked for, once
  // each. Only when the list's last element names a record: its hold is
  // then the last Data Manager call of the visit whatever the source reads
  // ahead, so the Data Manager ends where it ended before.
  // Where every key read is bytes of the record itself, the records kept
  // are read for those bytes alone; answers whether they are.
  bool KeepFieldRanges(short file_id) {
    std::array<std::uint32_t, 2 * kMaxSortKeys> ranges{};
    std::size_t count = 0;
    for (Key const& key : mKeys) {
      if (!key.described || (key.text && key.cache.empty())) continue;
      std::size_t const chars = key.text ? key.width - 1 : kSortNumberSize;
      if (count == static_cast<std::size_t>(kMaxSortKeys) ||
          !mSource.FieldRange(file_id, key.fieldId, chars, ranges[2 * count], ranges[2 * count + 1])) {
        return false;
      }
      ++count;
    }
    if (count == 0) return false;
    mSource.KeepFieldRanges(file_id, ranges.data(), count);
    return true;
  }

  // Marks the number keys that are bytes of the record itself; answers
  // whether any is.
  bool NumbersInPlace(short file_id) {
    bool any = false;
    for (Key& key : mKeys) {
      key.inPlace = key.described && !key.text &&
                    mSource.FieldRange(file_id, key.fieldId, kSortNumberSize, key.at, key.length);
      any = any || key.inPlace;
    }
    return any;
  }

  // The number keys that are bytes of the record at `place` in the visit,
  // where the source holds the record in memory: the value ReadField gives,
  // with no value written and read back between (a load over the value's
  // smaller stores waits for every store before it). False, nothing
  // written, where the record is not in memory.
  bool ReadNumbersInPlace(short file_id, std::int32_t record_id, std::size_t place) {
    std::uint8_t const* bytes = nullptr;
    std::int32_t size = 0;
    if (record_id < 1 || !mSource.RecordInMemory(file_id, record_id, bytes, size)) return false;
    auto const held = static_cast<std::uint64_t>(std::max(size, 0));
    for (std::size_t k = 0; k < mKeys.size(); ++k) {
      Key const& key = mKeys[k];
      if (!key.inPlace) continue;
      std::uint8_t value[kSortNumberSize] = {};
      if (std::uint64_t{key.at} + key.length <= held) CopyNumberBytes(bytes + key.at, key.length, value);
      std::memcpy(Slot(place, k), value, kSortNumberSize);
    }
    return true;
  }

  // The first `length` bytes of a number (at most kSortNumberSize used),
  // copied by lengths the compiler knows: a call to copy a few bytes cost
  // more than the copy.
  static void CopyNumberBytes(std::uint8_t const* from, std::size_t length, std::uint8_t* to) {
    switch (std::min<std::size_t>(length, kSortNumberSize)) {
      case 8: std::memcpy(to, from, 8); return;
      case 4: std::memcpy(to, from, 4); return;
      case 2: std::memcpy(to, from, 2); return;
      default:
        for (std::size_t b = 0; b < std::min<std::size_t>(length, kSortNumberSize); ++b) to[b] = from[b];
        return;
    }
  }

  void HintRecords(short file_id) {
    if (mN < 2 || RecordOf(mN - 1) < 1) return;
    std::vector<std::int32_t> ids;
    try {
      ids.reserve(mN - 1);
    } catch (std::bad_alloc const&) {
      return;
    }
    for (std::size_t v = 0; v + 1 < mN; ++v) {
      std::int32_t const id = mVisitRecords[v];
      if (id >= 1 && (ids.empty() || ids.back() != id)) ids.push_back(id);
    }
    if (!ids.empty()) mSource.KeepRecords(file_id, ids);
  }

  // The record an element is read from: the positive identifier. The most
  // negative identifier has none and reads as no record.
  std::int32_t RecordOf(std::size_t element) const {
    std::int32_t const id = mCopy[element];
    if (id >= 0) return id;
    return id == INT32_MIN ? 0 : -id;
  }

  // Where the element at `place` in the visit keeps its key k's value.
  std::uint8_t* Slot(std::size_t place, std::size_t k) {
    return &mSlots[(place * mKeys.size() + k) * kSortNumberSize];
  }

  // The value the element at `place` in the visit compares with. A cached
  // text entry is compared where it lies: it ends in a zero. A number is
  // copied into the 256 zero-filled bytes the comparison may read as a
  // text when its DataType is none it knows.
  std::uint8_t const* ValueOf(Key& key, std::size_t k, std::uint32_t place,
                              std::array<std::uint8_t, kSortValueSize>& value) {
    if (!key.text) {
      std::memcpy(value.data(), Slot(place, k), kSortNumberSize);
    } else if (!key.cache.empty()) {
      return &key.cache[place * key.entry];
    } else {
      value.fill(0);
      mSource.ReadField(mVisitRecords[place], key.fieldId, value.data());
      value[kSortValueSize - 1] = 0;
    }
    return value.data();
  }

  int Compare(std::uint32_t a, std::uint32_t b, std::size_t k) {
    Key& key = mKeys[k];
    if (!key.described) return kEqual;
    if (key.ranked && !key.cache.empty()) {
      int const c = std::memcmp(&key.cache[a * key.entry], &key.cache[b * key.entry], key.entry);
      return c < 0 ? kLess : c > 0 ? kGreater : kEqual;
    }
    return mSource.CompareData(key.dataType, ValueOf(key, k, a, key.left), ValueOf(key, k, b, key.right));
  }

  bool EqualOnKeysBefore(std::uint32_t a, std::uint32_t b, std::size_t k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (Compare(a, b, j) != kEqual) return false;
    }
    return true;
  }

  // Bottom-up merge of runs of width 1, 2, 4, ... from the range's start,
  // the right run shorter at the end; the right element goes first only
  // when the left one compares after it.
  void MergeSort(std::size_t first, std::size_t last, std::size_t k) {
    std::size_t const m = last - first;
    if (m < 2) return;
    int const right_first = (mKeys[k].flags & SortType::kDescending) != 0 ? kLess : kGreater;
    std::uint32_t* const base = &mIndex[first];
    std::uint32_t* const out = &mBuffer[0];
    for (std::size_t w = 1; w < m; w *= 2) {
      for (std::size_t s = 0; s + w < m; s += 2 * w) {
        std::size_t const mid = s + w;
        std::size_t const end = std::min(s + 2 * w, m);
        std::size_t i = s, j = mid, o = 0;
        while (i < mid && j < end) {
          if (Compare(base[i], base[j], k) == right_first) {
            out[o++] = base[j++];
          } else {
            out[o++] = base[i++];
          }
        }
        while (i < mid) out[o++] = base[i++];
        // What is left of the right run is in place already.
        std::memcpy(base + s, out, o * sizeof(std::uint32_t));
      }
    }
  }

  std::span<Key> mKeys;
  std::size_t mN;
  SortFieldSource& mSource;
  std::vector<std::int32_t> mCopy;
  // Places in the visit, in list order before the sort and sorted after.
  std::vector<std::uint32_t> mIndex;
  std::vector<std::uint32_t> mBuffer;
  // The element at each place of the visit (OrderVisit), and its record:
  // the visit reads them in turn rather than each at its element's place.
  std::vector<std::uint32_t> mElementAt;
  std::vector<std::int32_t> mVisitRecords;
  std::vector<std::uint8_t> mSlots;
};

}  // namespace

bool SortRecordList(char** list, short file_id, std::span<SortType const> keys, SortFieldSource& source) {
  std::size_t const n = static_cast<std::size_t>(muHandleSize(list)) / sizeof(std::int32_t);
  if (keys.empty() || n == 0) return true;
  if (keys.size() > kMaxSortKeys) {
    SystemLog("ComparisonCriteria::SortList: %zu sort keys, the list is sorted by the first %d", keys.size(),
              kMaxSortKeys);
    keys = keys.first(kMaxSortKeys);
  }
  std::array<Key, kMaxSortKeys> taken;
  std::span<Key> const used(taken.data(), keys.size());
  std::size_t first_sorted = keys.size();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    Key& key = used[k];
    key.fieldId = keys[k].fieldId;
    key.flags = keys[k].flags;
    SortFieldSource::Field field;
    key.described = source.DescribeField(key.fieldId, field);
    if (key.described) {
      key.dataType = field.dataType;
      key.text = field.dataType >= kFirstTextType;
      key.width = static_cast<std::size_t>(std::clamp(field.length, 0, kSortValueSize - 1)) + 1;
      key.ranked = key.text && source.TextRanks(key.dataType, key.ranks);
      key.entry = key.ranked ? 2 * key.width : key.width;
      if (!key.text) key.order = source.NumberOrderOf(key.dataType);
    }
    if (first_sorted == keys.size() && (key.flags & SortType::kGrouped) == 0) first_sorted = k;
  }
  if (first_sorted == keys.size() || n < 2) return true;
  Sorter sorter(used, n, source);
  if (!sorter.Allocate(list)) return false;
  sorter.ReadKeys(file_id);
  if (!sorter.SortPacked(first_sorted)) sorter.Sort(first_sorted);
  sorter.WriteBack(list);
  return true;
}
