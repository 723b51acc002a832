#include "bench/list_bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

#include "codec/byte_order.h"
#include "datamanager/dm_entry.h"
#include "foundation/handles.h"
#include "lists/comparison_criteria.h"
#include "lists/criteria_sort.h"
#include "lists/file_access.h"
#include "lists/list_sorter.h"
#include "lists/list_ui_data.h"

namespace bench {
namespace {

constexpr std::int16_t kLineFile = 7;
constexpr std::int16_t kJobFile = 13;
constexpr std::int16_t kSaleFile = 15;
constexpr std::uint16_t kSaleKind = 22;
// Catalogue fields: the sale's text and id, the line's date.
constexpr std::int32_t kSaleText = 7904;
constexpr std::int32_t kSaleId = 7876;
constexpr std::int32_t kLineDate = 3691;
// Half the jobs pass the criterion.
constexpr std::int32_t kGroups = 100;
constexpr std::int32_t kGroupLimit = 50;
// Link lists built per run: the lines of this many transactions.
constexpr std::int32_t kLinkSets = 1000;
// The sort case's list.
constexpr std::size_t kSortedIds = 100000;

using Ids = std::vector<std::int32_t>;

Ids TakeIds(char** list) {
  Ids ids(static_cast<std::size_t>(muHandleSize(list) / 4));
  if (!ids.empty()) std::memcpy(ids.data(), *list, ids.size() * 4);
  muDisposeHandle(list);
  return ids;
}

// ---- The engine's side ------------------------------------------------------------

Ids EngineList(FileAccess& access, std::int32_t listId, ComparisonCriteria& criteria, ListSorter& sorter) {
  ListUIData parameters(access);
  int error = 0;
  return TakeIds(DMBuildList(access, listId, criteria, parameters, sorter, error));
}

Ids EngineJobs(FileAccess& access, ListBenchRows const&) {
  ComparisonCriteria criteria(access);
  ListSorter sorter;
  return EngineList(access, 80, criteria, sorter);
}

Ids EngineJobsOfGroups(FileAccess& access, ListBenchRows const&) {
  ComparisonCriteria criteria(access);
  criteria.AddCriteriaAndDataField(kGroupLimit, kCmprLT, kJobFile, 772, kDataTypeRecordId);
  ListSorter sorter;
  return EngineList(access, 80, criteria, sorter);
}

Ids EngineSalesByText(FileAccess& access, ListBenchRows const&) {
  ComparisonCriteria criteria(access);
  ListSorter sorter(kSaleFile);
  sorter.AddSort(kSaleText);
  sorter.AddSort(kSaleId);
  return EngineList(access, 26, criteria, sorter);
}

Ids EngineSetLines(FileAccess& access, ListBenchRows const& rows) {
  ComparisonCriteria criteria(access);
  Ids all;
  for (std::int32_t set = 1; set <= std::min(kLinkSets, rows.sets); ++set) {
    std::uint8_t key[4];
    codec::store_be32(key, static_cast<std::uint32_t>(set));
    int error = 0;
    Ids const lines = TakeIds(DMBuildLinkList(access, 0, kLineFile, 2, key, sizeof key, true, false, criteria, error));
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}

// The lines in the reverse of the order sought: latest date first, and
// within a date the highest id first.
Ids ReverseDateOrder(ListBenchRows const& rows) {
  std::vector<ListBenchRows::Line> lines(rows.lines.begin(),
                                         rows.lines.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(kSortedIds, rows.lines.size())));
  std::sort(lines.begin(), lines.end(), [](auto const& a, auto const& b) {
    return a.date != b.date ? a.date > b.date : a.id > b.id;
  });
  Ids ids;
  for (auto const& l : lines) ids.push_back(l.id);
  return ids;
}

Ids EngineSortByDate(FileAccess& access, ListBenchRows const& rows) {
  // Made on the first call (the oracle's, outside the timed runs).
  static Ids kept;
  if (kept.size() != std::min(kSortedIds, rows.lines.size())) kept = ReverseDateOrder(rows);
  char** list = muAllocHandle(static_cast<std::int32_t>(kept.size() * 4));
  if (list == nullptr) return {};
  if (!kept.empty()) std::memcpy(*list, kept.data(), kept.size() * 4);
  ComparisonCriteria criteria(access);
  ListUIData parameters(access);
  ListSorter sorter(kLineFile);
  sorter.AddSort(kLineDate);
  if (!SortList(criteria, list, parameters, sorter)) {
    muDisposeHandle(list);
    return {};
  }
  return TakeIds(list);
}

// ---- SQLite's side ---------------------------------------------------------------

Ids Query(sqlite3* db, char const* sql, std::initializer_list<std::int64_t> binds = {}) {
  // Prepared once per text, kept for the run.
  static std::vector<std::pair<std::string, sqlite3_stmt*>> prepared;
  sqlite3_stmt* statement = nullptr;
  for (auto& [text, s] : prepared) {
    if (text == sql && sqlite3_db_handle(s) == db) statement = s;
  }
  if (statement == nullptr) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return {};
    prepared.emplace_back(sql, statement);
  }
  int at = 1;
  for (std::int64_t value : binds) sqlite3_bind_int64(statement, at++, value);
  Ids ids;
  while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(static_cast<std::int32_t>(sqlite3_column_int64(statement, 0)));
  sqlite3_reset(statement);
  return ids;
}

Ids SqliteJobs(sqlite3* db, ListBenchRows const&) {
  return Query(db, "SELECT id FROM job WHERE level = 0 ORDER BY name COLLATE zv, id");
}
Ids SqliteJobsOfGroups(sqlite3* db, ListBenchRows const&) {
  return Query(db, "SELECT id FROM job WHERE level = 0 AND grp < ?1 ORDER BY name COLLATE zv, id", {kGroupLimit});
}
Ids SqliteSalesByText(sqlite3* db, ListBenchRows const&) {
  return Query(db, "SELECT id FROM sale WHERE kind = 22 ORDER BY text COLLATE zv, id");
}
Ids SqliteSetLines(sqlite3* db, ListBenchRows const& rows) {
  Ids all;
  for (std::int32_t set = 1; set <= std::min(kLinkSets, rows.sets); ++set) {
    Ids const lines = Query(db, "SELECT id FROM line WHERE set_id = ?1 ORDER BY line", {set});
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}
Ids SqliteSortByDate(sqlite3* db, ListBenchRows const&) {
  return Query(db, "SELECT id FROM line WHERE id IN (SELECT id FROM line ORDER BY id LIMIT ?1) "
                   "ORDER BY day, id DESC",
               {static_cast<std::int64_t>(kSortedIds)});
}

int Collate(void* context, int lengthA, void const* a, int lengthB, void const* b) {
  auto const* access = static_cast<FileAccess const*>(context);
  return access->CompareUsingAlternateSequenceTable(CKVString(static_cast<char const*>(a), lengthA),
                                                     CKVString(static_cast<char const*>(b), lengthB));
}

bool Exec(sqlite3* db, char const* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Fill(sqlite3* db, ListBenchRows const& rows) {
  if (!Exec(db,
            "CREATE TABLE job (id INTEGER PRIMARY KEY, level INTEGER, name TEXT, grp INTEGER);"
            "CREATE INDEX job_3 ON job (level, name COLLATE zv, id);"
            "CREATE TABLE sale (id INTEGER PRIMARY KEY, kind INTEGER, text TEXT, word INTEGER);"
            "CREATE INDEX sale_2 ON sale (kind, text COLLATE zv, word, id);"
            "CREATE TABLE line (id INTEGER PRIMARY KEY, set_id INTEGER, line INTEGER, day INTEGER, amount REAL);"
            "CREATE INDEX line_2 ON line (set_id, line);"
            "BEGIN;")) {
    return false;
  }
  sqlite3_stmt* job = nullptr;
  sqlite3_stmt* sale = nullptr;
  sqlite3_stmt* line = nullptr;
  bool ok = sqlite3_prepare_v2(db, "INSERT INTO job VALUES (?1, 0, ?2, ?3)", -1, &job, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO sale VALUES (?1, 22, ?2, ?3)", -1, &sale, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO line VALUES (?1, ?2, ?3, ?4, ?5)", -1, &line, nullptr) == SQLITE_OK;
  auto step = [&ok](sqlite3_stmt* s) {
    ok = ok && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
  };
  for (auto const& j : rows.jobs) {
    if (!ok) break;
    sqlite3_bind_int64(job, 1, j.id);
    sqlite3_bind_text(job, 2, j.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(job, 3, j.group);
    step(job);
  }
  for (auto const& s : rows.sales) {
    if (!ok) break;
    sqlite3_bind_int64(sale, 1, s.id);
    sqlite3_bind_text(sale, 2, s.text.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(sale, 3, s.word);
    step(sale);
  }
  for (auto const& l : rows.lines) {
    if (!ok) break;
    sqlite3_bind_int64(line, 1, l.id);
    sqlite3_bind_int64(line, 2, l.set);
    sqlite3_bind_int64(line, 3, l.line);
    sqlite3_bind_int64(line, 4, l.date);
    sqlite3_bind_double(line, 5, l.amount);
    step(line);
  }
  sqlite3_finalize(job);
  sqlite3_finalize(sale);
  sqlite3_finalize(line);
  return ok && Exec(db, "COMMIT; ANALYZE;");
}

// A new record of the member file, its fields set while it is held.
template <typename Set>
bool NewRecord(DMHandle handle, std::int16_t file, std::uint16_t kind, std::int32_t& id, Set set) {
  char** data = nullptr;
  if (!DMNewRecord(handle, file, static_cast<std::int16_t>(kind), &id) || (data = DMUseRecord(handle, file, id)) == nullptr) {
    return false;
  }
  set(reinterpret_cast<std::uint8_t*>(*data));
  return DMReleaseRecord(handle, file, id);
}

void PutText(std::uint8_t* record, std::uint32_t at, std::string const& text, std::size_t width) {
  std::memset(record + at, 0, width);
  std::memcpy(record + at, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

ListBenchRows GenerateListBenchRows(std::uint32_t seed, ListBenchSize size) {
  std::mt19937 random(seed);
  ListBenchRows rows;
  int const jobs = std::max(1, size.cards / 10);
  std::vector<int> numbers(static_cast<std::size_t>(jobs));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (int n : numbers) {
    char name[16];
    std::snprintf(name, sizeof name, "JOB%06d", n);
    rows.jobs.push_back({0, name, static_cast<std::int32_t>(random() % kGroups)});
  }
  for (int i = 0; i < size.cards; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "T%02u", static_cast<unsigned>(random() % 50));
    rows.sales.push_back({0, text, static_cast<std::uint16_t>(random() % 1000)});
  }
  // Five years of days from 1 January 2020 (day numbers in seconds).
  constexpr std::uint32_t kFirstDay = 3786825600u;
  while (static_cast<int>(rows.lines.size()) < size.lines) {
    ++rows.sets;
    std::uint32_t const date = kFirstDay + static_cast<std::uint32_t>(random() % (5 * 365)) * 86400u;
    int const count = 1 + static_cast<int>(random() % 4);
    for (int l = 0; l < count && static_cast<int>(rows.lines.size()) < size.lines; ++l) {
      rows.lines.push_back({0, rows.sets, l, date, static_cast<double>(random() % 100000) / 100.0});
    }
  }
  return rows;
}

bool WriteCompanyFile(DMHandle handle, ListBenchRows& rows) {
  for (auto& j : rows.jobs) {
    if (!NewRecord(handle, kJobFile, 0, j.id, [&j](std::uint8_t* r) {
          codec::store_be16(r + 786, 0);
          codec::store_be32(r + 772, static_cast<std::uint32_t>(j.group));
          PutText(r, 788, j.name, 16);
        })) {
      return false;
    }
  }
  for (auto& s : rows.sales) {
    if (!NewRecord(handle, kSaleFile, kSaleKind, s.id, [&s](std::uint8_t* r) {
          PutText(r, 140, s.text, 10);
          codec::store_be16(r + 132, s.word);
        })) {
      return false;
    }
  }
  for (auto& l : rows.lines) {
    if (!NewRecord(handle, kLineFile, 0, l.id, [&l](std::uint8_t* r) {
          codec::store_be_f64(r + 16, l.amount);
          codec::store_be32(r + 68, static_cast<std::uint32_t>(l.set));
          codec::store_be32(r + 72, static_cast<std::uint32_t>(l.line));
          codec::store_be32(r + 84, l.date);
        })) {
      return false;
    }
  }
  return true;
}

std::vector<ListCase> const& ListCases() {
  static std::vector<ListCase> const cases = {
      {"80-jobs-key-walk", &EngineJobs, &SqliteJobs},
      {"80-jobs-criterion", &EngineJobsOfGroups, &SqliteJobsOfGroups},
      {"26-sales-two-sort-keys", &EngineSalesByText, &SqliteSalesByText},
      {"118-lines-of-1000-sets", &EngineSetLines, &SqliteSetLines},
      {"sort-100k-from-reverse", &EngineSortByDate, &SqliteSortByDate},
  };
  return cases;
}

SqliteLists::~SqliteLists() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool SqliteLists::Open(std::string const& path, FileAccess const& collate, ListBenchRows const& rows, bool reuse) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return false;
  if (sqlite3_create_collation_v2(db_, "zv", SQLITE_UTF8, const_cast<FileAccess*>(&collate), &Collate, nullptr) !=
          SQLITE_OK ||
      !Exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;")) {
    return false;
  }
  if (reuse && !Query(db_, "SELECT 1 FROM sqlite_master WHERE name = 'line'").empty()) return true;
  return Fill(db_, rows);
}

std::string SqliteLists::error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

std::string CompareListCases(FileAccess& access, sqlite3* db, ListBenchRows const& rows, std::string const& size) {
  for (ListCase const& c : ListCases()) {
    Ids const ours = c.engine(access, rows);
    Ids const theirs = c.sqlite(db, rows);
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    if (at == ours.size() && at == theirs.size() && !ours.empty()) continue;
    char text[256];
    std::snprintf(text, sizeof text, "list \"%s\" at size %s: the lists differ at position %zu (%zu and %zu ids)",
                  c.name.c_str(), size.c_str(), at, ours.size(), theirs.size());
    return text;
  }
  return {};
}

}  // namespace bench
