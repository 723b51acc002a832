#include "bench/bench_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace bench {

namespace {

// Inputs are made in batches with the timer stopped, so that generating
// records costs the measured systems nothing and memory stays small at 10^6.
constexpr std::uint32_t kBatch = 4096;

// Runs `op(i)` for i in [0, count), calling `prepare(first, n)` before each
// batch, with the timer of `state` stopped (no state: nothing is timed).
// Stops at the first op that returns false.
template <typename Prepare, typename Op>
bool batched(benchmark::State* state, std::uint32_t count, Prepare prepare, Op op) {
  for (std::uint32_t first = 0; first < count; first += kBatch) {
    const std::uint32_t n = std::min(kBatch, count - first);
    if (state != nullptr) state->PauseTiming();
    prepare(first, n);
    if (state != nullptr) state->ResumeTiming();
    for (std::uint32_t i = 0; i < n; ++i)
      if (!op(i)) return false;
  }
  return true;
}

// Runs `op` on the current record of each identifier in `ids`.
template <typename Op>
bool over_current(benchmark::State& state, const RecordModel& model, const std::vector<std::uint32_t>& ids, Op op) {
  std::vector<Record> records(std::min<std::size_t>(kBatch, ids.size()));
  return batched(
      &state, static_cast<std::uint32_t>(ids.size()),
      [&](std::uint32_t first, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) model.current(ids[first + i], records[i]);
      },
      [&](std::uint32_t i) { return op(records[i]); });
}

}  // namespace

BenchSession::BenchSession(std::unique_ptr<BenchBackend> backend, std::string folder, std::uint64_t seed,
                           std::uint32_t records)
    : backend_(std::move(backend)), folder_(std::move(folder)), model_(seed, records), size_(size_for(records)) {}

BenchSession::~BenchSession() { backend_->close(); }

bool BenchSession::fail(benchmark::State& state, const std::string& what) {
  broken_ = true;
  const std::string text = std::string(name()) + ": " + what;
  state.SkipWithError(text.c_str());
  return false;
}

// The session's folder holds nothing but this backend's files of this run,
// so emptying it again for a repeated insert phase cannot touch anything else.
bool BenchSession::fresh_database(benchmark::State& state) {
  backend_->close();
  loaded_ = false;
  std::error_code ec;
  if (std::filesystem::exists(folder_, ec)) std::filesystem::remove_all(folder_, ec);
  if (ec) return fail(state, "cannot empty " + folder_ + ": " + ec.message());
  if (::mkdir(folder_.c_str(), 0770) != 0) return fail(state, "cannot create " + folder_ + ": " + std::strerror(errno));
  if (!backend_->create(folder_)) return fail(state, "create: " + backend_->error());
  model_.reset();
  return true;
}

// Timed, only the inserts count: making the empty database does not. After
// a failure the timer stays stopped, which ends the run with its error.
bool BenchSession::load(benchmark::State& state, bool timed) {
  if (timed) state.PauseTiming();
  if (!fresh_database(state)) return false;
  if (timed) state.ResumeTiming();
  std::vector<Record> batch(kBatch);
  const bool ok = batched(
      timed ? &state : nullptr, size_.records,
      [&](std::uint32_t first, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) make_record(model_.seed(), first + i + 1, 0, batch[i]);
      },
      [&](std::uint32_t i) { return backend_->insert(batch[i]); });
  if (!ok) return fail(state, "insert: " + backend_->error());
  loaded_ = true;
  return true;
}

void BenchSession::run(benchmark::State& state, Phase phase, int index) {
  ++runs_;
  if (broken_) {
    state.SkipWithError("an earlier phase of this system failed");
    return;
  }
  if (phase == Phase::insert) {
    for (auto _ : state) {
      if (!load(state, true)) break;
    }
    state.SetItemsProcessed(size_.records);
    return;
  }
  if (!loaded_ && !load(state, false)) return;
  switch (phase) {
    case Phase::find: find(state, index); break;
    case Phase::scan: scan(state, index); break;
    case Phase::rewrite: rewrite(state); break;
    case Phase::remove: remove(state); break;
    case Phase::insert: break;
  }
}

void BenchSession::find(benchmark::State& state, int index) {
  const std::vector<std::uint32_t> ids = model_.pick_live(runs_, size_.finds);
  Record found;
  std::string wrong;
  for (auto _ : state) {
    const bool ok = over_current(state, model_, ids, [&](const Record& query) {
      const KeyView key = key_of(query, index);
      if (!backend_->find(index, key, found)) {
        wrong = backend_->error().empty() ? "a live key was not found" : backend_->error();
        return false;
      }
      // On the duplicates index another record of the same day is right.
      if (!same_key(key_of(found, index), key) || !model_.is_live(record_id(found))) {
        wrong = "found a record with another key";
        return false;
      }
      return true;
    });
    if (!ok) fail(state, std::string("find by ") + kIndexes[index].name + ": " + wrong);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(ids.size()));
}

void BenchSession::scan(benchmark::State& state, int index) {
  const std::vector<std::uint32_t> ids = model_.pick_live(runs_, size_.scans);
  std::vector<Record> out;
  out.reserve(size_.scan_length);
  std::int64_t records_read = 0;
  std::string wrong;
  for (auto _ : state) {
    const bool ok = over_current(state, model_, ids, [&](const Record& start) {
      const KeyView from = key_of(start, index);
      if (!backend_->scan(index, from, size_.scan_length, out)) {
        wrong = backend_->error();
        return false;
      }
      // The start key exists, so the scan begins on it and goes up.
      if (out.empty() || !same_key(key_of(out.front(), index), from)) {
        wrong = "the scan did not start at the key asked for";
        return false;
      }
      for (std::size_t r = 1; r < out.size(); ++r) {
        if (compare_keys(key_of(out[r - 1], index), key_of(out[r], index)) > 0) {
          wrong = "records out of order";
          return false;
        }
      }
      records_read += static_cast<std::int64_t>(out.size());
      return true;
    });
    if (!ok) fail(state, std::string("scan by ") + kIndexes[index].name + ": " + wrong);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(ids.size()));
  state.counters["records_per_second"] = benchmark::Counter(static_cast<double>(records_read), benchmark::Counter::kIsRate);
}

void BenchSession::rewrite(benchmark::State& state) {
  const std::vector<std::uint32_t> ids = model_.pick_live(runs_, size_.rewrites);
  std::vector<Record> updates(kBatch);
  for (auto _ : state) {
    const bool ok = batched(
        &state, static_cast<std::uint32_t>(ids.size()),
        [&](std::uint32_t first, std::uint32_t n) {
          for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t id = ids[first + i];
            make_record(model_.seed(), id, model_.bump_version(id), updates[i]);
          }
        },
        [&](std::uint32_t i) { return backend_->rewrite(updates[i]); });
    if (!ok) fail(state, "rewrite: " + backend_->error());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(ids.size()));
}

void BenchSession::remove(benchmark::State& state) {
  const std::vector<std::uint32_t> ids = model_.take_for_delete(size_.deletes);
  if (ids.empty()) {
    state.SkipWithError("no records left to delete");
    return;
  }
  for (auto _ : state) {
    for (std::uint32_t id : ids) {
      if (!backend_->remove(id)) {
        fail(state, "delete: " + backend_->error());
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(ids.size()));
}

}  // namespace bench
