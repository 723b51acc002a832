// Counters of the Data Manager's record and key work, read by the list
// benchmark to show how much of it a list build does.
//
// The counts are the calling thread's own (a list build runs on one
// thread), so counting is one plain add with no lock or fence. Every path
// that answers a record or a key to the list engine counts through the
// functions below, the entry functions and any faster path alike, so that
// the figures stay comparable as the paths change.
#pragma once

#include <cstddef>
#include <cstdint>

struct DMCounters {
  // Entry calls that find, read, hold or release a record or find or step
  // a key, answered or not.
  std::uint64_t calls = 0;
  // Records answered.
  std::uint64_t recordsRead = 0;
  // Keys answered.
  std::uint64_t keysStepped = 0;
};

namespace dm_counters_detail {
inline thread_local DMCounters tCounters;
}  // namespace dm_counters_detail

// The calling thread's counts since its start or its last DMResetCounters.
DMCounters DMReadCounters();
// Sets the calling thread's counts to zero.
void DMResetCounters();

// One call that answered no record or key (a release, a miss).
inline void DMCountCall() { ++dm_counters_detail::tCounters.calls; }

// One call answering `record` (none counts as a call only). Answers it.
inline char** DMCountRecordRead(char** record) {
  DMCounters& c = dm_counters_detail::tCounters;
  ++c.calls;
  c.recordsRead += record != nullptr;
  return record;
}

// One call that read a record into the caller's buffer when `found`.
// Answers `found`.
inline bool DMCountRecordView(bool found) {
  DMCounters& c = dm_counters_detail::tCounters;
  ++c.calls;
  c.recordsRead += found;
  return found;
}

// The calls of a batch of `records` views, up to the first that failed,
// `read` of them reading a record. Answers `read`.
inline std::size_t DMCountRecordViews(std::size_t read, std::size_t records) {
  DMCounters& c = dm_counters_detail::tCounters;
  c.calls += read < records ? read + 1 : records;
  c.recordsRead += read;
  return read;
}

// One call answering a key when `found`. Answers `found`.
inline bool DMCountKeyStep(bool found) {
  DMCounters& c = dm_counters_detail::tCounters;
  ++c.calls;
  c.keysStepped += found;
  return found;
}

// One call answering *count keys (none for a null count). Answers `answered`.
inline bool DMCountKeySteps(bool answered, const std::int16_t* count) {
  DMCounters& c = dm_counters_detail::tCounters;
  ++c.calls;
  if (count != nullptr && *count > 0) c.keysStepped += static_cast<std::uint64_t>(*count);
  return answered;
}
