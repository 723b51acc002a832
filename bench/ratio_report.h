// The benchmark's closing table: operations per second of every system for
// every phase, and the ratio of this engine to each peer.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

// The console output of Google Benchmark, keeping the operations per second
// of every run that succeeded. Repeated runs of one benchmark are averaged.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  using benchmark::ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override;

  // Mean operations per second of the benchmark registered as `name`; none
  // when it did not run or failed.
  std::optional<double> rate(const std::string& name) const;

 private:
  struct Sum {
    double total = 0;
    int runs = 0;
  };
  std::map<std::string, Sum> rates_;
};

// The benchmark name of a phase on a system: "<phase>/<system>".
std::string benchmark_name(const std::string& phase, const std::string& system);

// Prints one row per phase with the rate of each system in `systems` and,
// when `engine` is given, its rate and its ratio to each system. Without an
// engine it says that the engine's backend is not built.
void print_ratio_report(std::ostream& out, const RateCollector& rates, const std::vector<std::string>& phases,
                        const std::vector<std::string>& systems, const char* engine);

}  // namespace bench
