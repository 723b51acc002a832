// Record operations of this engine against SQLite and LMDB on one workload
// (bench/workload.h): insert N records, find by each index, scan by each
// index, rewrite with new keys, delete. Prints Google Benchmark's table and
// then operations per second of each system with the engine's ratios.
//
//   record_ops_bench [--records N] [--keep DIR] [Google Benchmark flags]
//
// Without --keep the databases live in a temporary folder that is removed at
// the end; with it they stay in DIR/<system>, which must not exist yet.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/backend.h"
#include "bench/bench_session.h"
#include "bench/ratio_report.h"
#include "bench/workload.h"
#if ZV_BENCH_ENGINE
#include "bench/engine_backend.h"
#endif

namespace {

using namespace bench;

constexpr std::uint32_t kDefaultRecords = 100'000;

struct Options {
  std::uint32_t records = kDefaultRecords;
  std::string keep;  // empty: a temporary folder
};

void print_usage(std::ostream& out) {
  out << "usage: record_ops_bench [--records N] [--keep DIR] [Google Benchmark flags]\n"
         "  --records N  records to insert, 1 to " << kMaxRecords << " (default " << kDefaultRecords << ")\n"
         "  --keep DIR   keep the databases in DIR/<system> (which must not exist yet)\n";
}

// Takes --records and --keep (as "--opt value" or "--opt=value") out of argv
// and leaves the rest for Google Benchmark. Nothing on error.
std::optional<Options> take_options(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view value;
    std::string_view option;
    for (std::string_view name : {"--records", "--keep"}) {
      if (arg == name) {
        if (i + 1 >= argc) {
          std::cerr << name << " needs a value\n";
          return std::nullopt;
        }
        option = name;
        value = argv[++i];
      } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        option = name;
        value = arg.substr(name.size() + 1);
      }
    }
    if (option.empty()) {
      if (arg == "--help") print_usage(std::cout);
      argv[kept++] = argv[i];
    } else if (option == "--keep") {
      if (value.empty()) {
        std::cerr << "--keep needs a folder\n";
        return std::nullopt;
      }
      options.keep = std::string(value);
    } else {
      std::uint32_t n = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxRecords) {
        std::cerr << "--records must be a number from 1 to " << kMaxRecords << "\n";
        return std::nullopt;
      }
      options.records = n;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return options;
}

// The folder that holds one subfolder per system: the kept folder (made when
// missing), or a new temporary one. Empty on failure, with the reason printed.
std::string make_root(const Options& options, bool& temporary) {
  std::error_code ec;
  if (!options.keep.empty()) {
    temporary = false;
    if (std::filesystem::create_directories(options.keep, ec))
      std::filesystem::permissions(options.keep, std::filesystem::perms::owner_all | std::filesystem::perms::group_all, ec);
    if (ec || !std::filesystem::is_directory(options.keep)) {
      std::cerr << "cannot use " << options.keep << " as the folder to keep: "
                << (ec ? ec.message() : "not a folder") << "\n";
      return {};
    }
    return options.keep;
  }
  temporary = true;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/record_ops_bench.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::cerr << "cannot make a temporary folder " << pattern << ": " << std::strerror(errno) << "\n";
    return {};
  }
  return pattern;
}

struct PhaseRow {
  const char* label;
  Phase phase;
  int index;
};

// Registration order is run order: every system goes through these phases
// one after the other, each on the state the previous phase left.
constexpr PhaseRow kPhases[] = {
    // label        phase           index
    {"insert",      Phase::insert,  0},
    {"find_id",     Phase::find,    kIdIndex},
    {"find_name",   Phase::find,    kNameIndex},
    {"find_date",   Phase::find,    kDateIndex},
    {"scan_id",     Phase::scan,    kIdIndex},
    {"scan_name",   Phase::scan,    kNameIndex},
    {"scan_date",   Phase::scan,    kDateIndex},
    {"rewrite",     Phase::rewrite, 0},
    {"delete",      Phase::remove,  0},
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> options = take_options(argc, argv);
  if (!options) {
    print_usage(std::cerr);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  std::vector<std::unique_ptr<BenchBackend>> backends;
  backends.push_back(make_sqlite_backend());
  backends.push_back(make_lmdb_backend(options->records));
  const char* engine = nullptr;
#if ZV_BENCH_ENGINE
  backends.push_back(make_engine_backend());
  engine = backends.back()->name();
#endif

  bool temporary = false;
  const std::string root = make_root(*options, temporary);
  if (root.empty()) return 1;
  for (const auto& backend : backends) {
    const std::string folder = root + "/" + backend->name();
    if (!temporary && std::filesystem::exists(folder)) {
      std::cerr << folder << " exists already; remove it or keep the files in another folder\n";
      return 1;
    }
  }

  std::vector<std::string> peers;
  std::vector<std::unique_ptr<BenchSession>> sessions;
  for (auto& backend : backends) {
    const std::string name = backend->name();
    if (engine == nullptr || name != engine) peers.push_back(name);
    sessions.push_back(std::make_unique<BenchSession>(std::move(backend), root + "/" + name, kDefaultSeed,
                                                      options->records));
  }

  std::vector<std::string> phase_labels;
  for (const PhaseRow& row : kPhases) phase_labels.emplace_back(row.label);
  for (const auto& session : sessions) {
    BenchSession* s = session.get();
    for (const PhaseRow& row : kPhases) {
      const Phase phase = row.phase;
      const int index = row.index;
      benchmark::RegisterBenchmark(benchmark_name(row.label, s->name()).c_str(),
                                   [s, phase, index](benchmark::State& state) { s->run(state, phase, index); })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }

  const WorkloadSize& size = sessions.front()->size();
  std::cout << "Workload: " << size.records << " records of " << kRecordLength << " bytes, indexes id, name"
            << " (unique) and date (duplicates); " << size.finds << " finds and " << size.scans << " scans of up to "
            << size.scan_length << " records per index, " << size.rewrites << " rewrites with new keys, "
            << size.deletes << " deletes.\nFiles in " << root << (temporary ? " (removed at the end)" : "") << "\n";

  RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rates);
  print_ratio_report(std::cout, rates, phase_labels, peers, engine);

  sessions.clear();  // closes every database before its files go
  if (temporary) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (ec) std::cerr << "could not remove " << root << ": " << ec.message() << "\n";
  }
  benchmark::Shutdown();
  return 0;
}
