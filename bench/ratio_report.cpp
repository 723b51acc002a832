#include "bench/ratio_report.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace bench {

void RateCollector::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    const auto rate = run.counters.find("items_per_second");
    if (rate == run.counters.end()) continue;
    Sum& sum = rates_[run.run_name.function_name];
    sum.total += rate->second.value;
    ++sum.runs;
  }
  benchmark::ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RateCollector::rate(const std::string& name) const {
  const auto found = rates_.find(name);
  if (found == rates_.end() || found->second.runs == 0) return std::nullopt;
  return found->second.total / found->second.runs;
}

std::string benchmark_name(const std::string& phase, const std::string& system) { return phase + "/" + system; }

namespace {

void print_cell(std::ostream& out, const char* format, std::optional<double> value) {
  char cell[32];
  // A rate below 100 a second keeps two decimals, so that a slow list
  // does not read as 0.
  if (value && *value < 100 && std::string_view(format) == "%14.0f") format = "%14.2f";
  if (value) {
    std::snprintf(cell, sizeof cell, format, *value);
  } else {
    std::snprintf(cell, sizeof cell, "%14s", "-");
  }
  out << cell;
}

}  // namespace

void print_ratio_report(std::ostream& out, const RateCollector& rates, const std::vector<std::string>& phases,
                        const std::vector<std::string>& systems, const char* engine) {
  char cell[64];
  // The phase column fits the longest name.
  int width = 12;
  for (const std::string& phase : phases) width = std::max(width, static_cast<int>(phase.size()) + 1);
  out << "\nOperations per second";
  if (engine != nullptr) out << ", and this engine's rate divided by each peer's";
  out << "\n";
  std::snprintf(cell, sizeof cell, "%-*s", width, "phase");
  out << cell;
  for (const std::string& system : systems) {
    std::snprintf(cell, sizeof cell, "%14s", system.c_str());
    out << cell;
  }
  if (engine != nullptr) {
    std::snprintf(cell, sizeof cell, "%14s", engine);
    out << cell;
    for (const std::string& system : systems) {
      std::snprintf(cell, sizeof cell, "%14s", (std::string(engine) + "/" + system).c_str());
      out << cell;
    }
  }
  out << "\n";

  for (const std::string& phase : phases) {
    out << phase << std::string(static_cast<std::size_t>(width) - std::min(phase.size(), static_cast<std::size_t>(width)), ' ');
    for (const std::string& system : systems) print_cell(out, "%14.0f", rates.rate(benchmark_name(phase, system)));
    if (engine != nullptr) {
      const std::optional<double> mine = rates.rate(benchmark_name(phase, engine));
      print_cell(out, "%14.0f", mine);
      for (const std::string& system : systems) {
        const std::optional<double> theirs = rates.rate(benchmark_name(phase, system));
        std::optional<double> ratio;
        if (mine && theirs && *theirs > 0) ratio = *mine / *theirs;
        print_cell(out, "%14.2f", ratio);
      }
    }
    out << "\n";
  }
  if (engine == nullptr)
    out << "The engine's backend is not built (configured with -DZV_BENCH_ENGINE=OFF); only the peers ran.\n";
}

}  // namespace bench
