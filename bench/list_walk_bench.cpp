// The list engine's walks: 10,000 records of one member walked by index 1
// through the Data Manager's entry functions, three ways, against SQLite's
// ordered scan by the same index:
//
//   next-record   DMFirstRecord, then DMNextRecord to the end, each record
//                 held and released
//   next-batch    DMStartIndexBatch, DMFirstRecordBatch, DMNextRecordBatch
//                 to the end, DMEndIndexBatch, each record held and released
//   next-key      DMFirstKey, then DMNextKey to the end, keys only
//   sqlite        SELECT id, body FROM rec ORDER BY id, every row read
//
// Records per second of each, and the ratio of every walk to SQLite's, in
// the same run.
//
//   list_walk_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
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

// "ihist": a fixed-length member whose records fit a batch buffer.
constexpr std::int16_t kMember = 6;
constexpr std::int16_t kIndex = 1;
// Both fills write this many records and walked() checks against the same number, so the two sides
// can't drift apart in size.
constexpr std::int32_t kRecords = 10000;
const char* const kPhase = "walk";
const char* const kPeer = "sqlite";

// Set in main before the benchmarks run, because the registered functions take no argument except
// the state. The statement and the connection are closed at the end of main.
DMHandle gHandle = 0;
sqlite3* gDb = nullptr;
sqlite3_stmt* gScan = nullptr;

// The walks hand back only a pointer to the record's data, while a release needs the identifier,
// so it is read from the record itself: four big-endian bytes at offset 8.
std::uint32_t idOf(char** data) { return codec::load_be32(reinterpret_cast<std::uint8_t*>(*data) + 8); }

// Counts one walk's records; a walk that falls short fails the run.
bool walked(benchmark::State& s, std::int64_t count, std::int64_t& total) {
  total += count;
  // The test is for equality, so a walk of 10,001 records fails just as one of 9,999 does.
  if (count == kRecords) return true;
  s.SkipWithError(("walked " + std::to_string(count) + " records, error " + std::to_string(DMGetError(gHandle))).c_str());
  // SkipWithError does not leave the caller's loop, so each caller breaks on false.
  return false;
}

void nextRecord(benchmark::State& s) {
  std::int64_t total = 0;
  for (auto _ : s) {
    std::int64_t count = 0;
    for (char** d = DMFirstRecord(gHandle, kMember, kIndex, nullptr); d != nullptr;
         d = DMNextRecord(gHandle, kMember, kIndex, nullptr)) {
      ++count;
      // Released before the loop steps on, so the walk holds one record at a time; the step is
      // passed neither the pointer nor the identifier.
      DMReleaseRecord(gHandle, kMember, static_cast<std::int32_t>(idOf(d)));
    }
    if (!walked(s, count, total)) break;
  }
  // Items are records, not walks: three iterations report 30,000, which makes the rate records per
  // second.
  s.SetItemsProcessed(total);
}

void nextBatch(benchmark::State& s) {
  std::int64_t total = 0;
  for (auto _ : s) {
    std::int64_t count = 0;
    // Opening and closing the batch sit inside the timed loop, so their cost is part of this
    // walk's rate.
    DMStartIndexBatch(gHandle, kMember, kIndex);
    for (char** d = DMFirstRecordBatch(gHandle, kMember, kIndex, nullptr); d != nullptr;
         d = DMNextRecordBatch(gHandle, kMember, kIndex, nullptr)) {
      ++count;
      DMReleaseRecord(gHandle, kMember, static_cast<std::int32_t>(idOf(d)));
    }
    // Ended before the count is checked, so a short walk doesn't leave the batch open.
    DMEndIndexBatch(gHandle, kMember, kIndex);
    if (!walked(s, count, total)) break;
  }
  s.SetItemsProcessed(total);
}

void nextKey(benchmark::State& s) {
  std::int64_t total = 0;
  for (auto _ : s) {
    std::int64_t count = 0;
    std::uint8_t key[4] = {};
    std::int32_t at = 0;
    // No record is held here, so there is nothing to release.
    for (bool found = DMFirstKey(gHandle, kMember, kIndex, 0, key, sizeof key, &at); found;
         found = DMNextKey(gHandle, kMember, kIndex, 0, key, sizeof key, &at)) {
      ++count;
    }
    if (!walked(s, count, total)) break;
  }
  s.SetItemsProcessed(total);
}

void sqliteScan(benchmark::State& s) {
  std::int64_t total = 0;
  for (auto _ : s) {
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    // An error ends this loop just as the last row does; the count then shows that the scan fell
    // short.
    while (sqlite3_step(gScan) == SQLITE_ROW) {
      ++count;
      bytes += sqlite3_column_bytes(gScan, 1);
    }
    // Rewinds the one prepared statement, so the next iteration starts again from the first row.
    sqlite3_reset(gScan);
    benchmark::DoNotOptimize(bytes);
    if (!walked(s, count, total)) break;
  }
  s.SetItemsProcessed(total);
}

bool fillMember(std::uint32_t length) {
  for (std::int32_t i = 0; i < kRecords; ++i) {
    std::int32_t id = 0;
    char** data = nullptr;
    // The order matters: the record is held by the identifier that DMNewRecord has just stored in
    // id.
    if (!DMNewRecord(gHandle, kMember, 0, &id) || (data = DMUseRecord(gHandle, kMember, id)) == nullptr) return false;
    bench::CompanyFileSession::fill(reinterpret_cast<std::uint8_t*>(*data), length, id);
    if (!DMReleaseRecord(gHandle, kMember, id)) return false;
  }
  return true;
}

bool fillPeer(std::uint32_t length) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_exec(gDb,
                   "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
                   "CREATE TABLE rec (id INTEGER PRIMARY KEY, body BLOB NOT NULL); BEGIN;",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(gDb, "INSERT INTO rec (id, body) VALUES (?1, ?2)", -1, &insert, nullptr) != SQLITE_OK) {
    return false;
  }
  std::vector<std::uint8_t> body(length);
  bool ok = true;
  for (std::int32_t id = 1; id <= kRecords && ok; ++id) {
    // The same fill function and length as on the engine's side, so both store bodies of equal
    // size.
    bench::CompanyFileSession::fill(body.data(), length, id);
    sqlite3_bind_int64(insert, 1, id);
    // SQLITE_STATIC makes SQLite read body in place; it stays unchanged until the step is done.
    sqlite3_bind_blob(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return ok && sqlite3_exec(gDb, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(gDb, "SELECT id, body FROM rec ORDER BY id", -1, &gScan, nullptr) == SQLITE_OK;
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first and so destroyed last, after the session and the company file.
  TemporaryDataRoot root;
  if (!root.ok()) return 1;
  DataManagerSession session;
  gHandle = session.handle();
  if (gHandle == 0) return 1;
  bench::CompanyFileSession companyFile(gHandle);
  if (!companyFile.ok()) return 1;
  const std::uint32_t length = companyFile.state().GetMemFCB(kMember).GetDefinedRecordLength();
  if (!fillMember(length)) {
    std::cerr << "the member could not be filled: error " << DMGetError(gHandle) << "\n";
    return 1;
  }
  const std::string sqlitePath = root.path() + "/peer.sqlite";
  // sqlite3_open normally sets the handle even when it fails, so the message below can be read
  // from it.
  if (sqlite3_open(sqlitePath.c_str(), &gDb) != SQLITE_OK || !fillPeer(length)) {
    std::cerr << "sqlite: " << sqlite3_errmsg(gDb) << "\n";
    return 1;
  }

  using bench::benchmark_name;
  // These names both register the walks and select them for the report, so the two uses must
  // match.
  const std::vector<std::string> walks = {"next-record", "next-batch", "next-key"};
  benchmark::RegisterBenchmark(benchmark_name(kPhase, walks[0]).c_str(), nextRecord);
  benchmark::RegisterBenchmark(benchmark_name(kPhase, walks[1]).c_str(), nextBatch);
  benchmark::RegisterBenchmark(benchmark_name(kPhase, walks[2]).c_str(), nextKey);
  benchmark::RegisterBenchmark(benchmark_name(kPhase, kPeer).c_str(), sqliteScan);
  benchmark::Initialize(&argc, argv);
  bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rates);
  for (const std::string& walk : walks) {
    bench::print_ratio_report(std::cout, rates, {kPhase}, {kPeer}, walk.c_str());
  }

  // Finalized first, since sqlite3_close refuses a connection that still has a prepared statement.
  sqlite3_finalize(gScan);
  sqlite3_close(gDb);
  benchmark::Shutdown();
  return 0;
}
