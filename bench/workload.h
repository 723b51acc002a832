// The workload that every storage system under comparison runs: fixed-length
// records of 200 bytes with three indexes, generated from a fixed seed, and
// the state of which records are live so that every system is asked exactly
// the same questions in the same order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace bench {

inline constexpr std::size_t kRecordLength = 200;
inline constexpr int kIndexCount = 3;
inline constexpr std::uint64_t kDefaultSeed = 0x5EED'2026'0001ull;
inline constexpr std::uint32_t kMaxRecords = 1'000'000;

using Record = std::array<std::uint8_t, kRecordLength>;
using KeyView = std::span<const std::uint8_t>;

// Each index is one contiguous segment of the record. Keys compare as bytes
// (memcmp order); the integer segments are stored most significant byte first
// so that byte order and numeric order agree in every system.
struct IndexShape {
  const char* name;
  std::uint16_t offset;
  std::uint16_t length;
  bool duplicates;
};

// Record image: 0-7 reserved (zero), 8-11 record identifier, 12-13 kind,
// 14-15 change stamp, 16-47 name, 48-51 day number, 52-199 body.
inline constexpr IndexShape kIndexes[kIndexCount] = {
    // name    offset length duplicates
    {"id",     8,     4,     false},
    {"name",   16,    32,    false},
    {"date",   48,    4,     true},
};

inline constexpr int kIdIndex = 0;
inline constexpr int kNameIndex = 1;
inline constexpr int kDateIndex = 2;

// Days over which the date index spreads its records: about N/3650 records
// share each key, which exercises the duplicates path of every system.
inline constexpr std::uint32_t kDateSpan = 3650;

inline KeyView key_of(const Record& record, int index) {
  const IndexShape& shape = kIndexes[index];
  return KeyView(record.data() + shape.offset, shape.length);
}

std::uint32_t record_id(const Record& record);
std::uint32_t record_date(const Record& record);
bool same_key(KeyView a, KeyView b);
// Negative, zero or positive as a sorts before, with or after b.
int compare_keys(KeyView a, KeyView b);

// Deterministic 64-bit generator (splitmix64); the same seed gives the same
// stream on every machine.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound); bound > 0.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

// The record with identifier `id` (1 or more) as it is after `version`
// rewrites. Names are unique over all (id, version) pairs: a random prefix
// spreads them over the name index, the identifier and version end them.
void make_record(std::uint64_t seed, std::uint32_t id, std::uint32_t version, Record& out);

// Operation counts of one run, derived from the number of records.
struct WorkloadSize {
  std::uint32_t records = 0;
  std::uint32_t finds = 0;        // per index
  std::uint32_t scans = 0;        // per index
  std::uint32_t scan_length = 0;  // records read by one scan at most
  std::uint32_t rewrites = 0;
  std::uint32_t deletes = 0;
};
WorkloadSize size_for(std::uint32_t records);

// Which records exist and in which version. Every phase draws its operations
// from here, seeded by the phase and by how often it ran, so that each system
// sees the same sequence as long as the phases run in the same order.
class RecordModel {
 public:
  RecordModel(std::uint64_t seed, std::uint32_t records);

  std::uint64_t seed() const { return seed_; }
  std::uint32_t records() const { return records_; }
  std::uint32_t live_count() const { return live_count_; }
  bool is_live(std::uint32_t id) const;
  void current(std::uint32_t id, Record& out) const;

  // Back to the state right after all records were inserted.
  void reset();
  // `count` live identifiers drawn at random (with repeats) by a generator
  // seeded from `stream`.
  std::vector<std::uint32_t> pick_live(std::uint64_t stream, std::uint32_t count) const;
  // Counts the rewrite of a live record; returns its new version.
  std::uint32_t bump_version(std::uint32_t id);
  // The next `count` live identifiers of a fixed shuffled order, marked
  // deleted; fewer when not enough are left.
  std::vector<std::uint32_t> take_for_delete(std::uint32_t count);

 private:
  static constexpr std::uint32_t kDeleted = 0xFFFFFFFFu;

  std::uint64_t seed_;
  std::uint32_t records_;
  std::uint32_t live_count_ = 0;
  std::vector<std::uint32_t> versions_;      // index id - 1; kDeleted when gone
  std::vector<std::uint32_t> delete_order_;  // a permutation of 1..records
  std::size_t delete_cursor_ = 0;
};

}  // namespace bench
