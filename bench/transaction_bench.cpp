// Transactions of ten and of a hundred record changes, committed and
// aborted: the data manager's transactions (each change's before-image in
// the transaction list, then the member write, all held in memory until
// the commit's write-ahead barriers) against SQLite making the same changes
// in one transaction, in a write-ahead log with synchronous=FULL (its
// commit syncs too).
//
//   transaction_bench [Google Benchmark flags]
//
// Everything is made below a temporary data root that is removed at the
// end. Both wait on the disk, so rates are of real time; the closing table
// gives the transactions per second of both and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/data_manager_session.h"
#include "bench/ratio_report.h"
#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/state/dm_global.h"
#include "isam/file/file_flush.h"
#include "testing/datamanager/company_file_lists.h"
#include "testing/datamanager/company_file_open.h"
#include "testing/datamanager/host_record.h"

using bench::DataManagerSession;
using bench::TemporaryDataRoot;

namespace {

// The records each side holds; a transaction changes the first 10 or 100.
constexpr int kChanges = 100;
constexpr std::int16_t kMember = 1;
constexpr std::int16_t kLockKind = 1;
// A 4-byte field of member 1's records that each change rewrites.
constexpr std::size_t kAmountOffset = 16;

constexpr char kEngine[] = "engine";
constexpr char kSqlite[] = "sqlite";
constexpr char kCommitted[] = "commit 10 changes";
constexpr char kAborted[] = "abort 10 changes";
constexpr char kCommitted100[] = "commit 100 changes";
constexpr char kAborted100[] = "abort 100 changes";

// "Data:Books" created and opened for transactions, with kChanges records
// in member 1.
class EngineTransactions {
 public:
  bool open(DMHandle handle) {
    state_ = DM_GLOBAL::FindLive(handle);
    if (state_ == nullptr) return fail("no state");
    for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) altSequence_[i] = static_cast<std::int16_t>(255 - i);
    names_ = pack(schemaFieldNames(true));
    expressions_ = pack(unconditionalExpressions());
    const DMCreateInfo info = booksCreateInfo(altSequence_, names_, expressions_);
    if (!DMCreateTAVODat(handle, &info, 0)) return fail("creation", state_->GetCurrentError());
    if (!openCompanyFileForTransactions(*state_, "Data:", "Books", kLockKind)) return fail("open");
    opened_ = true;
    MEMFCB& member = state_->GetMemFCB(kMember);
    for (int i = 0; i < kChanges; ++i) {
      std::vector<std::uint8_t> record = memberHostRecord(member, static_cast<std::uint32_t>(i + 1));
      if (record.empty()) return fail("layout");
      std::uint32_t position = 0;
      const DMIsamLockHold lock(*state_);
      const DMError e = member.InsertRecord(record.data(), static_cast<std::uint32_t>(record.size()), &position);
      if (e.fErrorCode != 0) return fail("insert", e);
      records_.push_back(record);
      positions_.push_back(position);
    }
    return IXFLUSH(IX_FLUSH_ALL) == 0 || fail("flush");
  }
  ~EngineTransactions() {
    if (opened_) closeCompanyFileForTransactions(*state_, kLockKind);
  }

  // One transaction of `changes` updates, each with its before-image first.
  bool run(bool commit, std::uint32_t amount, int changes) {
    DMTransController& controller = state_->GetTransController();
    MEMFCB& member = state_->GetMemFCB(kMember);
    const std::vector<std::vector<std::uint8_t>> originals = records_;
    DMError e = controller.BeginTrans();
    for (int i = 0; i < changes && e.fErrorCode == 0; ++i) {
      std::vector<std::uint8_t>& record = records_[i];
      std::vector<std::uint8_t> before(record);
      const auto length = static_cast<std::uint32_t>(record.size());
      e = controller.AddTrans(kTransOpUpdate, kMember, codec::load_be32(record.data() + schema::kRecordIdOffset),
                              before.data(), length);
      if (e.fErrorCode != 0) break;
      codec::store_be32(record.data() + kAmountOffset, amount);
      std::vector<std::uint8_t> after(record);
      const DMIsamLockHold lock(*state_);
      e = lock.error();
      if (e.fErrorCode == 0) e = member.UpdateRecord(positions_[i], after.data(), length, &positions_[i]);
    }
    if (e.fErrorCode == 0) e = controller.EndTrans(commit);
    if (!commit) {
      // The rollback put the before-images back, where a record whose
      // length changed may have moved: the next run starts from them.
      records_ = originals;
      for (int i = 0; i < changes && e.fErrorCode == 0; ++i) e = find(records_[i], &positions_[i]);
    }
    return e.fErrorCode == 0 || fail("transaction", e);
  }

  const std::string& error() const { return error_; }

 private:
  // The position of the record named by `record`'s identifier.
  DMError find(const std::vector<std::uint8_t>& record, std::uint32_t* position) {
    std::uint8_t key[kIsamWorkKeySize] = {};
    std::memcpy(key, record.data() + schema::kRecordIdOffset, 4);
    *position = 0;
    return state_->GetMemFCB(kMember).FindKey(kFindEqual, 1, kKeyFlagTransformIn, key, sizeof key, position, false);
  }
  bool fail(const char* what, const DMError& e = {}) {
    error_ = std::string(what) + " failed: " + std::to_string(e.fErrorCode) + " (" + std::to_string(e.fDMFunction) +
             ", native " + std::to_string(e.fNativeErrorCode) + ")";
    return false;
  }

  DM_GLOBAL* state_ = nullptr;
  bool opened_ = false;
  std::int16_t altSequence_[IX_ALT_SEQUENCE_ENTRIES] = {};
  PackedList names_;
  PackedList expressions_;
  std::vector<std::vector<std::uint8_t>> records_;
  std::vector<std::uint32_t> positions_;
  std::string error_;
};

// The same ten rows, each a record of the same length, in one table.
class SqliteTransactions {
 public:
  bool open(const std::string& folder, std::size_t recordLength) {
    const std::string path = folder + "/transactions.sqlite";
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      return fail("open");
    }
    if (sqlite3_exec(db_,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                     "CREATE TABLE rec (id INTEGER PRIMARY KEY, body BLOB NOT NULL);",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      return fail("schema");
    }
    body_.assign(recordLength, 1);
    if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO rec (id, body) VALUES (?1, ?2)", -1, &write_, nullptr) !=
        SQLITE_OK) {
      return fail("prepare");
    }
    for (int i = 0; i < kChanges; ++i) {
      if (!change(i, 0)) return false;
    }
    return true;
  }
  ~SqliteTransactions() {
    sqlite3_finalize(write_);
    sqlite3_close(db_);
  }

  bool run(bool commit, std::uint32_t amount, int changes) {
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("begin");
    for (int i = 0; i < changes; ++i) {
      if (!change(i, amount)) return false;
    }
    return sqlite3_exec(db_, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK || fail("end");
  }

  const std::string& error() const { return error_; }

 private:
  bool change(int id, std::uint32_t amount) {
    codec::store_be32(body_.data() + kAmountOffset, amount);
    sqlite3_reset(write_);
    if (sqlite3_bind_int(write_, 1, id) != SQLITE_OK ||
        sqlite3_bind_blob(write_, 2, body_.data(), static_cast<int>(body_.size()), SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_step(write_) != SQLITE_DONE) {
      return fail("write");
    }
    return true;
  }
  bool fail(const char* what) {
    error_ = std::string(what) + " failed: " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no database");
    return false;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* write_ = nullptr;
  std::vector<std::uint8_t> body_;
  std::string error_;
};

template <typename System>
void runTransactions(benchmark::State& state, System& system, bool commit, int changes) {
  std::uint32_t amount = 0;
  for (auto _ : state) {
    if (!system.run(commit, ++amount, changes)) {
      state.SkipWithError(system.error().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  TemporaryDataRoot root;
  if (!root.ok()) return 1;
  DataManagerSession session;
  if (session.handle() == 0) return 1;

  EngineTransactions engine;
  if (!engine.open(session.handle())) {
    std::cerr << "the engine's company file: " << engine.error() << "\n";
    return 1;
  }
  SqliteTransactions sqlite;
  const std::size_t recordLength =
      memberHostRecord(DM_GLOBAL::FindLive(session.handle())->GetMemFCB(kMember), 0).size();
  if (!sqlite.open(root.path(), recordLength)) {
    std::cerr << "SQLite: " << sqlite.error() << "\n";
    return 1;
  }

  for (const int changes : {10, 100}) {
    for (const bool commit : {true, false}) {
      const char* phase = changes == 10 ? (commit ? kCommitted : kAborted) : (commit ? kCommitted100 : kAborted100);
      benchmark::RegisterBenchmark(
          bench::benchmark_name(phase, kEngine).c_str(),
          [&engine, commit, changes](benchmark::State& s) { runTransactions(s, engine, commit, changes); })
          ->UseRealTime();
      benchmark::RegisterBenchmark(
          bench::benchmark_name(phase, kSqlite).c_str(),
          [&sqlite, commit, changes](benchmark::State& s) { runTransactions(s, sqlite, commit, changes); })
          ->UseRealTime();
    }
  }
  bench::RateCollector rates(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&rates);
  bench::print_ratio_report(std::cout, rates, {kCommitted, kAborted, kCommitted100, kAborted100}, {kSqlite}, kEngine);
  benchmark::Shutdown();
  return 0;
}
