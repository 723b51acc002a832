// One storage system taken through the phases of the workload: insert all
// records, find by each index, scan by each index, rewrite records with new
// keys, delete records. Each phase is one Google Benchmark run of a fixed
// number of operations, so that every system does exactly the same work;
// inputs are prepared with the timer paused, in batches.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/backend.h"
#include "bench/workload.h"

namespace bench {

enum class Phase { insert, find, scan, rewrite, remove };

class BenchSession {
 public:
  // `folder` is where the backend keeps its files; the session creates it
  // and may empty it again when the insert phase is repeated.
  BenchSession(std::unique_ptr<BenchBackend> backend, std::string folder, std::uint64_t seed,
               std::uint32_t records);
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;
  ~BenchSession();

  const char* name() const { return backend_->name(); }
  const WorkloadSize& size() const { return size_; }

  // Runs one phase (index is used by find and scan). A failure or a wrong
  // answer ends the run with SkipWithError. Phases that need data load it,
  // untimed, when the insert phase has not run (a filtered run).
  void run(benchmark::State& state, Phase phase, int index);

 private:
  bool load(benchmark::State& state, bool timed);
  bool fresh_database(benchmark::State& state);
  void find(benchmark::State& state, int index);
  void scan(benchmark::State& state, int index);
  void rewrite(benchmark::State& state);
  void remove(benchmark::State& state);
  bool fail(benchmark::State& state, const std::string& what);

  std::unique_ptr<BenchBackend> backend_;
  std::string folder_;
  RecordModel model_;
  WorkloadSize size_;
  bool loaded_ = false;
  bool broken_ = false;
  std::uint64_t runs_ = 0;  // phases run so far; seeds each phase's choices
};

}  // namespace bench
