/*
 * Collects the rates of finished benchmark runs and prints them side by side as a table. While
 * Google Benchmark runs, the collector sums rates per benchmark name and passes the runs on to the
 * console output. The table printer afterwards looks up each phase and system under the same
 * joined name used at registration, so it has to be called once the runs are over. A name without
 * a rate shows as a dash.
 */
#include "bench/ratio_report.h"

#include <algorithm>
#include <cstdio>

namespace bench {

void RateCollector::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as mean and stddev, reported for repeated runs, are left out because they
    // would be averaged in as if they were measurements.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    const auto rate = run.counters.find("items_per_second");
    if (rate == run.counters.end()) continue;
    // The function name is the registered name without suffixes such as "/real_time" or
    // "/iterations:1", so a lookup by "ping/server" finds its runs.
    Sum& sum = rates_[run.run_name.function_name];
    sum.total += rate->second.value;
    ++sum.runs;
  }
  // The base class gets the unfiltered list, so failed runs and aggregates still appear on the
  // console.
  benchmark::ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RateCollector::rate(const std::string& name) const {
  const auto found = rates_.find(name);
  if (found == rates_.end() || found->second.runs == 0) return std::nullopt;
  return found->second.total / found->second.runs;
}

std::string benchmark_name(const std::string& phase, const std::string& system) { return phase + "/" + system; }

namespace {

// A column is as wide as the widest of its title and a 13-character
// number, with at least one blank in front: "engine/sqlite" and longer
// titles would otherwise run into the title before them.
constexpr int kNumberWidth = 14;

// "zentrovalis/sqlite" has 18 characters and gets 19 columns; "sqlite" gets the minimum of 14.
int column_width(const std::string& title) { return std::max(kNumberWidth, static_cast<int>(title.size()) + 1); }

void print_title(std::ostream& out, int width, const std::string& title) {
  // The subtraction is unsigned, so width must not be less than the title's length; column_width
  // keeps it at least one greater.
  out << std::string(static_cast<std::size_t>(width) - title.size(), ' ') << title;
}

// `decimals` < 0: no decimals for a rate of 100 and above, two below, so
// that a slow list does not read as 0.
void print_cell(std::ostream& out, int width, int decimals, std::optional<double> value) {
  char cell[64];
  // 42.5 prints as 42.50 and 1234.6 as 1235.
  if (decimals < 0) decimals = value && *value < 100 ? 2 : 0;
  if (value) {
    std::snprintf(cell, sizeof cell, "%*.*f", width, decimals, *value);
  } else {
    std::snprintf(cell, sizeof cell, "%*s", width, "-");
  }
  out << cell;
}

}  // namespace

void print_ratio_report(std::ostream& out, const RateCollector& rates, const std::vector<std::string>& phases,
                        const std::vector<std::string>& systems, const char* engine) {
  // The phase column fits the longest name.
  int width = 12;
  for (const std::string& phase : phases) width = std::max(width, static_cast<int>(phase.size()) + 1);
  out << "\nOperations per second";
  if (engine != nullptr) out << ", and this engine's rate divided by each peer's";
  out << "\n";
  out << "phase" << std::string(static_cast<std::size_t>(width) - 5, ' ');
  for (const std::string& system : systems) print_title(out, column_width(system), system);
  if (engine != nullptr) {
    print_title(out, column_width(engine), engine);
    for (const std::string& system : systems) {
      const std::string title = std::string(engine) + "/" + system;
      print_title(out, column_width(title), title);
    }
  }
  out << "\n";

  for (const std::string& phase : phases) {
    out << phase << std::string(static_cast<std::size_t>(width) - std::min(phase.size(), static_cast<std::size_t>(width)), ' ');
    for (const std::string& system : systems)
      print_cell(out, column_width(system), -1, rates.rate(benchmark_name(phase, system)));
    if (engine != nullptr) {
      const std::optional<double> mine = rates.rate(benchmark_name(phase, engine));
      print_cell(out, column_width(engine), -1, mine);
      for (const std::string& system : systems) {
        const std::optional<double> theirs = rates.rate(benchmark_name(phase, system));
        std::optional<double> ratio;
        // Rates of 300 and 200 give 1.50; a missing rate on either side or a peer rate of zero
        // leaves the ratio empty.
        if (mine && theirs && *theirs > 0) ratio = *mine / *theirs;
        // The width comes from the same joined title as in the header, which keeps the ratios
        // under their titles.
        print_cell(out, column_width(std::string(engine) + "/" + system), 2, ratio);
      }
    }
    out << "\n";
  }
  if (engine == nullptr)
    out << "The engine's backend is not built (configured with -DZV_BENCH_ENGINE=OFF); only the peers ran.\n";
}

}  // namespace bench
