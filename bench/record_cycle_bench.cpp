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

#include "bench/data_manager_session.h"
#include "bench/ratio_report.h"
#include "codec/byte_order.h"
#include "datamanager/dm_entry.h"
#include "datamanager/dm_global.h"
#include "datamanager/member_file_defs.h"
#include "datamanager/tests/support/company_file_lists.h"
#include "isam/access/isam_set.h"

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

// Every field of the record after its header derived from its identifier,
// so that every index key is its own.
void fill(std::uint8_t* record, std::uint32_t length, std::int32_t id) {
  for (std::uint32_t at = 16; at + 4 <= length; at += 4) codec::store_be32(record + at, static_cast<std::uint32_t>(id));
}

// Opens the company file's members, lock file and transaction controller
// (without transactions) as its open does.
bool openCompanyFile(DM_GLOBAL& state) {
  const int filno = OPNRFIL(-1, state.GetEngineDataFile(), 2);
  if (filno < 0) return false;
  state.SetIsamFileNumber(static_cast<std::int16_t>(filno));
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCBInit init;
    if (!dmGetMEMFCBInit(n, &init) || state.GetMemFCB(n).OpenFile(&state, &init).fErrorCode != 0) return false;
  }
  if (state.GetLockFile().OpenFile("Data:", "Books", 1) != FileLockFile::kOpened) return false;
  return state.GetTransController().Initialize(false).fErrorCode == 0;
}

void closeCompanyFile(DM_GLOBAL& state) {
  state.GetTransController().Release();
  if (state.GetLockFile().IsOpen()) state.GetLockFile().CloseFile(1);
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) state.GetMemFCB(n).CloseFile(true);
  if (state.GetIsamFileNumber() >= 0) CLRFIL(state.GetIsamFileNumber());
  state.SetIsamFileNumber(-1);
}

std::string failure() { return "error " + std::to_string(DMGetError(gHandle)); }

void newRecords(benchmark::State& s) {
  for (auto _ : s) {
    std::int32_t id = 0;
    char** data = nullptr;
    if (!DMNewRecord(gHandle, kMember, 0, &id) || (data = DMUseRecord(gHandle, kMember, id)) == nullptr) {
      s.SkipWithError(("new record: " + failure()).c_str());
      break;
    }
    fill(reinterpret_cast<std::uint8_t*>(*data), gRecordLength, id);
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
    fill(body.data(), gRecordLength, static_cast<std::int32_t>(id));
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
    fill(body.data(), gRecordLength, static_cast<std::int32_t>(id));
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

  static std::int16_t sequence[IX_ALT_SEQUENCE_ENTRIES];
  for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) sequence[i] = static_cast<std::int16_t>(i);
  const PackedList names = pack(schemaFieldNames(true));
  const PackedList expressions = pack(schemaExpressionsBy([](int, int) { return std::string(); }));
  const DMCreateInfo info = booksCreateInfo(sequence, names, expressions);
  if (!DMCreateTAVODat(gHandle, &info, 0)) {
    std::cerr << "the company file could not be made: " << failure() << "\n";
    return 1;
  }
  DM_GLOBAL& state = *reinterpret_cast<DM_GLOBAL*>(gHandle);
  if (!openCompanyFile(state)) {
    std::cerr << "the company file could not be opened\n";
    closeCompanyFile(state);
    return 1;
  }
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
  closeCompanyFile(state);
  benchmark::Shutdown();
  return 0;
}
