// The list engine's builds against SQLite: the same generated rows in a
// company file (written through the Data Manager) and in SQLite tables
// with equivalent indexes, and each list built both ways.
//
//   list_build_bench [--cards N] [--lines N] [--keep DIR] [Google Benchmark flags]
//
// With --keep the company file and the SQLite database stay in DIR, with a
// stamp of the seed, the size and the rows' first identifiers; a later run
// of the same seed and size reuses them, any other makes them anew.
//
// Before any timing every list is built both ways and compared; a mismatch
// names the list, the size and the first differing position and fails the
// run. The engine's runs count the Data Manager's record and key calls,
// records read and keys stepped per list. The table at the end gives each
// list's two rates and their ratio, measured in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/company_file_session.h"
#include "bench/data_manager_session.h"
#include "bench/list_bench_data.h"
#include "bench/ratio_report.h"
#include "datamanager/interface/dm_counters.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builds.h"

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
  DMResetCounters();
  for (auto _ : s) ids += static_cast<std::int64_t>(c->engine(*gAccess, *gRows).size());
  DMCounters const counted = DMReadCounters();
  s.SetItemsProcessed(s.iterations());
  auto perList = [](std::uint64_t n) { return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations); };
  s.counters["ids"] = perList(static_cast<std::uint64_t>(ids));
  s.counters["dm_calls"] = perList(counted.calls);
  s.counters["records"] = perList(counted.recordsRead);
  s.counters["keys"] = perList(counted.keysStepped);
}

void RunPeer(benchmark::State& s, bench::ListCase const* c) {
  std::int64_t ids = 0;
  for (auto _ : s) ids += static_cast<std::int64_t>(c->sqlite(gDb, *gRows).size());
  s.SetItemsProcessed(s.iterations());
  s.counters["ids"] = benchmark::Counter(static_cast<double>(ids), benchmark::Counter::kAvgIterations);
}

// Takes --cards, --lines and --keep off the command line.
bench::ListBenchSize TakeOptions(int& argc, char** argv, std::string& keep) {
  bench::ListBenchSize size;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--cards") == 0) {
      size.cards = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--lines") == 0) {
      size.lines = std::atoi(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "--keep") == 0) {
      keep = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return size;
}

// The stamp of a kept folder: what made it, and where the rows' record
// identifiers begin. Written last, so a run cut short leaves none.
constexpr char kStampName[] = "list_bench.stamp";
constexpr char kPeerName[] = "peer.sqlite";

std::string StampOf(std::uint32_t seed, bench::ListBenchSize size, bench::ListBenchRows::FirstIds const& f) {
  std::ostringstream out;
  out << "seed " << seed << " cards " << size.cards << " lines " << size.lines << " ids " << f.jobs << ' ' << f.sales
      << ' ' << f.accounts << ' ' << f.cards << ' ' << f.addresses << ' ' << f.cardTexts << ' ' << f.items << ' '
      << f.memos << ' ' << f.lines << "\n";
  return out.str();
}

// The first identifiers of a kept folder made with this seed and size;
// none when its stamp is missing or tells of another.
bool ReadStamp(std::string const& folder, std::uint32_t seed, bench::ListBenchSize size,
               bench::ListBenchRows::FirstIds& f) {
  std::ifstream in(folder + "/" + kStampName);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text);
  std::string word;
  std::uint32_t stampSeed = 0;
  bench::ListBenchSize stampSize;
  fields >> word >> stampSeed >> word >> stampSize.cards >> word >> stampSize.lines >> word >> f.jobs >> f.sales >>
      f.accounts >> f.cards >> f.addresses >> f.cardTexts >> f.items >> f.memos >> f.lines;
  return fields && stampSeed == seed && stampSize.cards == size.cards && stampSize.lines == size.lines &&
         text == StampOf(seed, size, f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep;
  bench::ListBenchSize const size = TakeOptions(argc, argv, keep);
  std::string const sizeName = std::to_string(size.cards) + " cards/" + std::to_string(size.lines) + " lines";
  bench::ListBenchRows rows = bench::GenerateListBenchRows(kSeed, size);
  bench::ListBenchRows::FirstIds first;
  bool const reuse = !keep.empty() && ReadStamp(keep, kSeed, size, first);
  if (!keep.empty() && !reuse) {
    // What is there was made by another seed or size, or not finished.
    std::error_code ec;
    std::filesystem::remove_all(keep, ec);
  }
  std::unique_ptr<TemporaryDataRoot> root =
      keep.empty() ? std::make_unique<TemporaryDataRoot>() : std::make_unique<TemporaryDataRoot>(keep);
  if (!root->ok()) return 1;
  DataManagerSession session;
  if (session.handle() == 0) return 1;
  bench::CompanyFileSession companyFile(session.handle(), !reuse);
  if (!companyFile.ok()) return 1;
  InstallListBuilds();

  // The setup's phases are timed: at the large size they take minutes.
  auto clock = std::chrono::steady_clock::now();
  auto phase = [&clock](char const* what) {
    auto const now = std::chrono::steady_clock::now();
    std::cout << what << " in " << std::chrono::duration<double>(now - clock).count() << " s" << std::endl;
    clock = now;
  };
  if (reuse) {
    bench::NumberListBenchRows(rows, first);
    std::cout << "reusing the company file and the database in " << keep << "\n";
  } else if (!bench::WriteCompanyFile(session.handle(), rows)) {
    std::cerr << "the company file could not be filled: error " << DMGetError(session.handle()) << "\n";
    return 1;
  } else {
    phase("the company file was filled");
  }
  FileAccess access(session.handle());
  bench::SqliteLists peer;
  if (!peer.Open(root->path() + "/" + kPeerName, access, rows, reuse)) {
    std::cerr << "sqlite: " << peer.error() << "\n";
    return 1;
  }
  if (!reuse) phase("the database was filled");
  if (!keep.empty() && !reuse) {
    DMSync(session.handle());
    std::ofstream(keep + "/" + kStampName) << StampOf(kSeed, size, rows.firstIds);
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
  phase("the lists were compared");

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
