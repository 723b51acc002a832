// The list engine's builds against SQLite: the same generated rows in a
// company file (written through the Data Manager) and in SQLite tables
// with equivalent indexes, and each list built both ways.
//
//   list_build_bench [--cards N] [--lines N] [Google Benchmark flags]
//
// Before any timing every list is built both ways and compared; a mismatch
// names the list, the size and the first differing position and fails the
// run. The table at the end gives each list's two rates and their ratio,
// measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/company_file_session.h"
#include "bench/data_manager_session.h"
#include "bench/list_bench_data.h"
#include "bench/ratio_report.h"
#include "lists/file_access.h"
#include "lists/list_builds.h"

using bench::DataManagerSession;
using bench::TemporaryDataRoot;

namespace {

constexpr char kEngine[] = "engine";
constexpr char kPeer[] = "sqlite";
constexpr std::uint32_t kSeed = 20261216;

FileAccess* gAccess = nullptr;
sqlite3* gDb = nullptr;
bench::ListBenchRows const* gRows = nullptr;

void RunEngine(benchmark::State& s, bench::ListCase const* c) {
  std::int64_t ids = 0;
  for (auto _ : s) ids += static_cast<std::int64_t>(c->engine(*gAccess, *gRows).size());
  s.SetItemsProcessed(s.iterations());
  s.counters["ids"] = benchmark::Counter(static_cast<double>(ids), benchmark::Counter::kAvgIterations);
}

void RunPeer(benchmark::State& s, bench::ListCase const* c) {
  std::int64_t ids = 0;
  for (auto _ : s) ids += static_cast<std::int64_t>(c->sqlite(gDb, *gRows).size());
  s.SetItemsProcessed(s.iterations());
  s.counters["ids"] = benchmark::Counter(static_cast<double>(ids), benchmark::Counter::kAvgIterations);
}

// Takes --cards and --lines off the command line.
bench::ListBenchSize TakeSize(int& argc, char** argv) {
  bench::ListBenchSize size;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--cards") == 0) {
      size.cards = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--lines") == 0) {
      size.lines = std::atoi(argv[++i]);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  bench::ListBenchSize const size = TakeSize(argc, argv);
  std::string const sizeName = std::to_string(size.cards) + " cards/" + std::to_string(size.lines) + " lines";
  TemporaryDataRoot root;
  if (!root.ok()) return 1;
  DataManagerSession session;
  if (session.handle() == 0) return 1;
  bench::CompanyFileSession companyFile(session.handle());
  if (!companyFile.ok()) return 1;
  InstallListBuilds();

  bench::ListBenchRows rows = bench::GenerateListBenchRows(kSeed, size);
  if (!bench::WriteCompanyFile(session.handle(), rows)) {
    std::cerr << "the company file could not be filled: error " << DMGetError(session.handle()) << "\n";
    return 1;
  }
  FileAccess access(session.handle());
  bench::SqliteLists peer;
  if (!peer.Open(root.path() + "/peer.sqlite", access, rows, false)) {
    std::cerr << "sqlite: " << peer.error() << "\n";
    return 1;
  }
  gAccess = &access;
  gDb = peer.db();
  gRows = &rows;

  std::string const mismatch = bench::CompareListCases(access, gDb, rows, sizeName);
  if (!mismatch.empty()) {
    std::cerr << mismatch << "\n";
    return 1;
  }
  std::cout << "every list agrees with SQLite at " << sizeName << "\n";

  std::vector<std::string> phases;
  for (bench::ListCase const& c : bench::ListCases()) {
    phases.push_back(c.name);
    benchmark::RegisterBenchmark(bench::benchmark_name(c.name, kEngine).c_str(), RunEngine, &c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(bench::benchmark_name(c.name, kPeer).c_str(), RunPeer, &c)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rates);
  std::cout << "\n" << sizeName << "\n";
  bench::print_ratio_report(std::cout, rates, phases, {kPeer}, kEngine);
  benchmark::Shutdown();
  return 0;
}
