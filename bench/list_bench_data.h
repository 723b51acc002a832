// The list benchmark's data and its two sides: rows generated from a seed,
// written to a company file through the Data Manager's entry functions and
// to SQLite with equivalent tables and indexes, and each list of the
// benchmark built on both sides as a sequence of record identifiers.
//
// SQLite's side: a table per member file the lists read, holding the fields
// the lists read; an index per engine index the lists walk; texts compared
// by a collation that calls the company file's collating compare;
// statements prepared once; WAL with synchronous=OFF.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamanager/dm_global.h"

class FileAccess;

namespace bench {

struct ListBenchSize {
  int cards = 10000;
  int lines = 100000;
};

// Generated rows; same seed and size, same rows.
struct ListBenchRows {
  struct Job {
    std::int32_t id;
    std::string name;
    std::int32_t group;  // 772, a 32-bit field the criterion reads
  };
  struct Sale {
    std::int32_t id;
    std::string text;    // 140: few texts, so the sort meets ties
    std::uint16_t word;  // 132: orders the index within a text
  };
  struct Line {
    std::int32_t id;
    std::int32_t set;
    std::int32_t line;
    std::uint32_t date;  // 84: a day number over five years
    double amount;       // 16
  };
  std::vector<Job> jobs;
  std::vector<Sale> sales;
  std::vector<Line> lines;
  std::int32_t sets = 0;
};

// One job per ten cards, one sale per card, the lines in sets of 1 to 4.
ListBenchRows GenerateListBenchRows(std::uint32_t seed, ListBenchSize size);

// Writes the rows to the company file open on `handle` (new records,
// filled while held, released). False on the first refusal.
bool WriteCompanyFile(DMHandle handle, ListBenchRows& rows);

// One list of the benchmark, built either way.
struct ListCase {
  std::string name;
  // The engine: the list through the Data Manager's list build. The
  // encoding of a reply is not part of it.
  std::vector<std::int32_t> (*engine)(FileAccess& access, ListBenchRows const& rows);
  // SQLite: the same list from its tables.
  std::vector<std::int32_t> (*sqlite)(sqlite3* db, ListBenchRows const& rows);
};
std::vector<ListCase> const& ListCases();

// The SQLite side over a database file at `path`.
class SqliteLists {
 public:
  SqliteLists() = default;
  ~SqliteLists();
  SqliteLists(SqliteLists const&) = delete;
  SqliteLists& operator=(SqliteLists const&) = delete;

  // Opens the database, registers the collation over `collate`, and
  // creates and fills the tables unless `reuse` and they are there.
  bool Open(std::string const& path, FileAccess const& collate, ListBenchRows const& rows, bool reuse);
  sqlite3* db() const { return db_; }
  std::string error() const;

 private:
  sqlite3* db_ = nullptr;
};

// Compares every case's two lists once; an empty text when all agree, else
// the first disagreement named by the list, the size and the position.
std::string CompareListCases(FileAccess& access, sqlite3* db, ListBenchRows const& rows, std::string const& size);

}  // namespace bench
