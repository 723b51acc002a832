/*
 * Builds records and decides which of them an operation touches, using nothing but seeds and
 * counters. make_record derives a whole record from seed, identifier and version, so RecordModel
 * stores one version number per identifier and rebuilds the record when asked. Rewrites raise that
 * number and deletes replace it with kDeleted; live_count_ and delete_cursor_ have to move along
 * with the deletes, and reset sets all of them back.
 */
#include "bench/workload.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"

namespace bench {

namespace {

constexpr std::uint16_t kRecordKind = 1;
constexpr int kNamePrefixLength = 12;

// Writes `value` as `width` decimal digits, most significant first.
std::uint8_t* put_digits(std::uint8_t* out, std::uint32_t value, int width) {
  // Filling from the right pads with zeros, so 42 in width 7 gives 0000042; digits beyond the
  // width are dropped.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

int digits_of(std::uint32_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

}  // namespace

std::uint32_t record_id(const Record& record) {
  return codec::load_be32(record.data() + kIndexes[kIdIndex].offset);
}

std::uint32_t record_date(const Record& record) {
  return codec::load_be32(record.data() + kIndexes[kDateIndex].offset);
}

bool same_key(KeyView a, KeyView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

int compare_keys(KeyView a, KeyView b) {
  const std::size_t common = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::uint64_t SplitMix::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void make_record(std::uint64_t seed, std::uint32_t id, std::uint32_t version, Record& out) {
  SplitMix rng(seed ^ (std::uint64_t{id} << 32) ^ (std::uint64_t{version} * 0xD1B54A32D192ED03ull));
  out.fill(0);
  std::uint8_t* p = out.data();
  codec::store_be32(p + kIndexes[kIdIndex].offset, id);
  codec::store_be16(p + 12, kRecordKind);
  // Keeps the low 16 bits only: version 65536 stores 0 here, while the name carries the full
  // number.
  codec::store_be16(p + 14, static_cast<std::uint16_t>(version));

  // Name: 12 random capitals, a blank, the identifier in 7 digits, '.', the
  // version; blank-padded. 12 + 1 + 7 + 1 + 10 digits fit the 32 bytes.
  std::uint8_t* name = p + kIndexes[kNameIndex].offset;
  std::memset(name, ' ', kIndexes[kNameIndex].length);
  // Name, date and body draw from one generator in this order, so an added or moved draw changes
  // the bytes after it.
  for (int i = 0; i < kNamePrefixLength; ++i) name[i] = static_cast<std::uint8_t>('A' + rng.below(26));
  std::uint8_t* tail = put_digits(name + kNamePrefixLength + 1, id, 7);
  *tail++ = '.';
  put_digits(tail, version, digits_of(version));

  codec::store_be32(p + kIndexes[kDateIndex].offset, 1 + rng.below(kDateSpan));

  const std::size_t body = kIndexes[kDateIndex].offset + kIndexes[kDateIndex].length;
  for (std::size_t i = body; i < kRecordLength; ++i) p[i] = static_cast<std::uint8_t>(0x20 + rng.below(95));
}

WorkloadSize size_for(std::uint32_t records) {
  WorkloadSize size;
  size.records = records;
  // The floor of 1 keeps small runs from skipping an operation: 50 records give 5 finds, and 50 /
  // 100 = 0 scans becomes 1.
  size.finds = std::max<std::uint32_t>(1, records / 10);
  size.scans = std::max<std::uint32_t>(1, records / 100);
  size.scan_length = 100;
  size.rewrites = std::max<std::uint32_t>(1, records / 10);
  size.deletes = std::max<std::uint32_t>(1, records / 10);
  return size;
}

RecordModel::RecordModel(std::uint64_t seed, std::uint32_t records)
    : seed_(seed), records_(records), versions_(records), delete_order_(records) {
  for (std::uint32_t i = 0; i < records; ++i) delete_order_[i] = i + 1;
  SplitMix rng(seed ^ 0xDE1E7Eull);
  // Fisher-Yates shuffle from the end: slot i - 1 swaps with one of the first i entries, itself
  // included, so the order stays a permutation.
  for (std::uint32_t i = records; i > 1; --i) std::swap(delete_order_[i - 1], delete_order_[rng.below(i)]);
  reset();
}

bool RecordModel::is_live(std::uint32_t id) const {
  // The range test comes first, since id 0 would index far outside versions_.
  return id >= 1 && id <= records_ && versions_[id - 1] != kDeleted;
}

void RecordModel::current(std::uint32_t id, Record& out) const {
  make_record(seed_, id, versions_[id - 1], out);
}

void RecordModel::reset() {
  // delete_order_ is left alone, so deletes after a reset come in the same order again.
  std::fill(versions_.begin(), versions_.end(), 0u);
  live_count_ = records_;
  delete_cursor_ = 0;
}

std::vector<std::uint32_t> RecordModel::pick_live(std::uint64_t stream, std::uint32_t count) const {
  std::vector<std::uint32_t> ids;
  if (live_count_ == 0) return ids;
  ids.reserve(count);
  SplitMix rng(seed_ ^ (stream * 0x9E3779B97F4A7C15ull));
  while (ids.size() < count) {
    const std::uint32_t id = 1 + rng.below(records_);
    // Draws range over all identifiers and deleted ones are thrown away: with 400 of 1000 live, a
    // pick takes 2.5 draws on average.
    if (versions_[id - 1] != kDeleted) ids.push_back(id);
  }
  return ids;
}

// The identifier must be live: kDeleted is the highest 32-bit value, so one more would wrap to
// version 0.
std::uint32_t RecordModel::bump_version(std::uint32_t id) { return ++versions_[id - 1]; }

std::vector<std::uint32_t> RecordModel::take_for_delete(std::uint32_t count) {
  std::vector<std::uint32_t> ids;
  ids.reserve(count);
  // The cursor carries on from the last call, so successive calls hand out different identifiers
  // until the order is used up.
  while (ids.size() < count && delete_cursor_ < delete_order_.size()) {
    const std::uint32_t id = delete_order_[delete_cursor_++];
    if (versions_[id - 1] == kDeleted) continue;
    versions_[id - 1] = kDeleted;
    --live_count_;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace bench
