// Creating a complete company file through the Data Manager's entry: the
// superfile host, its 47 members with their layouts, indexes and zero
// records, and the transaction list "trnpr", each iteration on a fresh name.
// Each file is measured and deleted with the timer stopped.
//
//   company_file_create_bench [Google Benchmark flags]
//
// Files are named as a client names them: a plain name below the server
// folder's "Databases", created at the path the server makes of it and
// deleted by the name. Everything is made below a temporary data root that
// is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "bench/data_manager_session.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/state/dm_global.h"
#include "foundation/data_root.h"
#include "foundation/posix_fs.h"
#include "serverfolders/server_folders.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/datamanager/startup_record.h"

using bench::DataManagerSession;
using bench::TemporaryDataRoot;

namespace {

// 47 members and "trnpr".
constexpr int kMembersPerFile = schema::kMemberFileCount + 1;

std::string describe(const DMError& e) {
  return "error " + std::to_string(e.fErrorCode) + " (" + std::to_string(e.fDMFunction) + ", " +
         std::to_string(e.fNativeFunction) + ", " + std::to_string(e.fNativeErrorCode) + ")";
}

// The lists a client sends, packed once: every member's field names with the
// filler names, and (for the second benchmark) one empty expression per index.
struct CreationLists {
  PackedList names;
  PackedList expressions;
};

DMCreateInfo creationInfo(const CreationLists& lists, bool withExpressions) {
  DMCreateInfo info;
  info.fFieldNames = lists.names.bytes.get();
  info.fFieldNamesLength = lists.names.length;
  info.fFillerNames = 1;
  if (withExpressions) {
    info.fCondIndexExprs = lists.expressions.bytes.get();
    info.fCondIndexExprsLength = lists.expressions.length;
  }
  info.fMemberEndTag = kMemberTag;
  info.fListEndTag = kListTag;
  return info;
}

// Bytes of the item at a ':' path; 0 when it cannot be found.
std::uint64_t fileBytes(const char* path) {
  foundation::ResolvedPath resolved;
  foundation::ItemInfo item;
  if (foundation::ResolveMacPath(path, &resolved) != 0 || foundation::StatItem(resolved.posix, &item) != 0) return 0;
  return item.size;
}

// A company file of the run: its plain name and its path in Databases.
struct CompanyFileName {
  std::string name;
  CKVString path;
};

// Creates and deletes one file untimed, so that a creation that cannot
// succeed here is reported once, with its error, before anything is timed.
bool trialCreation(DMHandle handle, const CreationLists& lists) {
  const CompanyFileName file{"Trial", MakeDatabasePath("Trial")};
  if (file.path.IsEmpty()) {
    std::cerr << "the server folder's Databases could not be made\n";
    return false;
  }
  DMCreateInfo info = creationInfo(lists, true);
  info.fDataFilePath = file.path;
  if (!DMCreateTAVODat(handle, &info, 0)) {
    std::cerr << "the trial creation failed: " << describe(DMGVar->GetCurrentError()) << "\n";
    return false;
  }
  if (!DMDeleteDatabase(handle, file.name.c_str())) {
    std::cerr << "the trial file could not be deleted\n";
    return false;
  }
  return true;
}

DMHandle gHandle = 0;
const CreationLists* gLists = nullptr;
std::uint64_t gSerial = 0;  // numbers the files of the whole run, so every name is fresh

// Names the next file of the run.
CompanyFileName nextFile() {
  CompanyFileName file;
  file.name = "Books" + std::to_string(++gSerial);
  file.path = MakeDatabasePath(file.name.c_str());
  return file;
}

void runCreations(benchmark::State& state, bool withExpressions) {
  DMCreateInfo info = creationInfo(*gLists, withExpressions);
  CompanyFileName file = nextFile();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    info.fDataFilePath = file.path;
    if (!DMCreateTAVODat(gHandle, &info, 0)) {
      state.SkipWithError(("creation failed: " + describe(DMGVar->GetCurrentError())).c_str());
      break;
    }

    state.PauseTiming();
    // Found through the volumes: a file the engine made anywhere but below
    // the data root is not found and ends the run.
    bytes = fileBytes(file.path);
    const bool deleted = DMDeleteDatabase(gHandle, file.name.c_str());
    file = nextFile();
    state.ResumeTiming();
    if (bytes == 0 || !deleted) {
      state.SkipWithError(bytes == 0 ? "the created file was not found" : "the created file could not be deleted");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["members/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kMembersPerFile, benchmark::Counter::kIsRate);
}

void BM_CreateCompanyFile(benchmark::State& state) { runCreations(state, false); }
void BM_CreateCompanyFileWithExpressions(benchmark::State& state) { runCreations(state, true); }

// Wall-clock time: most of a creation is file writes, and the client waits
// for all of it.
BENCHMARK(BM_CreateCompanyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateCompanyFileWithExpressions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const TemporaryDataRoot root;
  if (!root.ok() || InitServer() == nullptr) return 1;
  int status = 1;
  {
    const DataManagerSession session;
    if (session.handle() != 0) {
      // The member definitions size records by the current state, so the
      // lists are built once the session has started.
      const CreationLists lists{pack(schemaFieldNames(true)), pack(unconditionalExpressions())};
      if (trialCreation(session.handle(), lists)) {
        gHandle = session.handle();
        gLists = &lists;
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
      }
    }
  }
  benchmark::Shutdown();
  return status;
}
