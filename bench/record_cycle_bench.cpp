// The record cycles of a client through the Data Manager's entry functions,
// against SQLite doing the same work row by row:
//
//   new        DMNewRecord, DMUseRecord, the bytes filled, DMReleaseRecord
//              (an insert) / one INSERT statement per row
//   rewrite    DMUseRecord, DMSetFldChanged, DMReleaseRecord (a rewrite
//              after the stamp check) / one UPDATE statement per row
//
// The company file is open exclusively without transactions, and nothing
// is synced (SQLite: journal_mode=WAL, synchronous=OFF, autocommit); the
// ratio of the two is printed at the end of the same run.
//
//   record_cycle_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/company_file_session.h"
#include "bench/data_manager_session.h"
#include "bench/ratio_report.h"
#include "datamanager/interface/dm_entry.h"

using bench::DataManagerSession;
using bench::TemporaryDataRoot;

namespace {

// "ihist": a fixed-length member with two indexes.
constexpr std::int16_t kMember = 6;
constexpr std::int16_t kFieldID = kMember * 525 + 1;
const char* const kEngine = "zentrovalis";
const char* const kPeer = "sqlite";

DMHandle gHandle = 0;
std::uint32_t gRecordLength = 0;
std::vector<std::int32_t> gIDs;  // the records the new-record runs made
sqlite3* gDb = nullptr;

std::string failure() { return "error " + std::to_string(DMGetError(gHandle)); }

void newRecords(benchmark::State& s) {
  for (auto _ : s) {
    std::int32_t id = 0;
    char** data = nullptr;
    if (!DMNewRecord(gHandle, kMember, 0, &id) || (data = DMUseRecord(gHandle, kMember, id)) == nullptr) {
      s.SkipWithError(("new record: " + failure()).c_str());
      break;
    }
    bench::CompanyFileSession::fill(reinterpret_cast<std::uint8_t*>(*data), gRecordLength, id);
    if (!DMReleaseRecord(gHandle, kMember, id)) {
      s.SkipWithError(("release: " + failure()).c_str());
      break;
    }
    gIDs.push_back(id);
  }
  s.SetItemsProcessed(s.iterations());
}

void rewriteRecords(benchmark::State& s) {
  if (gIDs.empty()) {
    s.SkipWithError("no records to rewrite");
    return;
  }
  std::size_t next = 0;
  for (auto _ : s) {
    const std::int32_t id = gIDs[next++ % gIDs.size()];
    if (DMUseRecord(gHandle, kMember, id) == nullptr || !DMSetFldChanged(gHandle, kFieldID, id) ||
        !DMReleaseRecord(gHandle, kMember, id)) {
      s.SkipWithError(("rewrite: " + failure()).c_str());
      break;
    }
  }
  s.SetItemsProcessed(s.iterations());
}

// Prepared once; each row is its own statement (autocommit).
sqlite3_stmt* gInsert = nullptr;
sqlite3_stmt* gUpdate = nullptr;

bool sqliteStep(sqlite3_stmt* st, std::int64_t id, const std::vector<std::uint8_t>& body) {
  sqlite3_bind_int64(st, 1, id);
  sqlite3_bind_blob(st, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
  const bool done = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return done;
}

std::int64_t gSqliteRows = 0;

void sqliteInserts(benchmark::State& s) {
  std::vector<std::uint8_t> body(gRecordLength);
  for (auto _ : s) {
    const std::int64_t id = ++gSqliteRows;
    bench::CompanyFileSession::fill(body.data(), gRecordLength, static_cast<std::int32_t>(id));
    if (!sqliteStep(gInsert, id, body)) {
      s.SkipWithError(sqlite3_errmsg(gDb));
      break;
    }
  }
  s.SetItemsProcessed(s.iterations());
}

void sqliteUpdates(benchmark::State& s) {
  if (gSqliteRows == 0) {
    s.SkipWithError("no rows to update");
    return;
  }
  std::vector<std::uint8_t> body(gRecordLength);
  std::int64_t next = 0;
  for (auto _ : s) {
    const std::int64_t id = next++ % gSqliteRows + 1;
    bench::CompanyFileSession::fill(body.data(), gRecordLength, static_cast<std::int32_t>(id));
    if (!sqliteStep(gUpdate, id, body)) {
      s.SkipWithError(sqlite3_errmsg(gDb));
      break;
    }
  }
  s.SetItemsProcessed(s.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  TemporaryDataRoot root;
  if (!root.ok()) return 1;
  DataManagerSession session;
  gHandle = session.handle();
  if (gHandle == 0) return 1;

  bench::CompanyFileSession companyFile(gHandle);
  if (!companyFile.ok()) return 1;
  DM_GLOBAL& state = companyFile.state();
  gRecordLength = state.GetMemFCB(kMember).GetDefinedRecordLength();

  const std::string sqlitePath = root.path() + "/peer.sqlite";
  if (sqlite3_open(sqlitePath.c_str(), &gDb) != SQLITE_OK ||
      sqlite3_exec(gDb,
                   "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
                   "CREATE TABLE rec (id INTEGER PRIMARY KEY, body BLOB NOT NULL);",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(gDb, "INSERT INTO rec (id, body) VALUES (?1, ?2)", -1, &gInsert, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(gDb, "UPDATE rec SET body = ?2 WHERE id = ?1", -1, &gUpdate, nullptr) != SQLITE_OK) {
    std::cerr << "sqlite: " << sqlite3_errmsg(gDb) << "\n";
    return 1;
  }

  using bench::benchmark_name;
  benchmark::RegisterBenchmark(benchmark_name("new", kEngine).c_str(), newRecords);
  benchmark::RegisterBenchmark(benchmark_name("new", kPeer).c_str(), sqliteInserts);
  benchmark::RegisterBenchmark(benchmark_name("rewrite", kEngine).c_str(), rewriteRecords);
  benchmark::RegisterBenchmark(benchmark_name("rewrite", kPeer).c_str(), sqliteUpdates);
  benchmark::Initialize(&argc, argv);
  bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rates);
  bench::print_ratio_report(std::cout, rates, {"new", "rewrite"}, {kPeer}, kEngine);

  sqlite3_finalize(gInsert);
  sqlite3_finalize(gUpdate);
  sqlite3_close(gDb);
  benchmark::Shutdown();
  return 0;
}
