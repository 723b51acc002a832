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
#include <string>
#include <vector>

#include "datamanager/state/dm_global.h"

class FileAccess;

namespace bench {

struct ListBenchSize {
  int cards = 10000;
  int lines = 100000;
};

// Generated rows; same seed and size, same rows. Record identifiers are
// those the company file gives its new records, in the order written
// (NumberListBenchRows); references between rows are indexes into the
// vectors until then.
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
  struct Account {
    std::int32_t id;
    std::int32_t number;  // 484
    std::string name;     // 510
  };
  // A card's first address is a record of its own (member file 18).
  struct Card {
    std::int32_t id;
    std::int32_t addressId;
    std::uint16_t kind;           // 12
    std::string name;             // 68
    std::string identifier;       // 122: unique, the order of list 17
    std::string zip;              // the address's fourth text
    // Texts 22 and 23 of the card's text record (member file 2, named at
    // 160): few values, so a sort by them meets ties.
    std::int32_t textsId;
    std::string texts[2];
    std::int32_t customLists[3];  // 192, 196, 200: 1 to kCustomListEntries
  };
  struct Item {
    std::int32_t id;
    std::string number;  // 138
    std::string name;    // 170
  };
  struct Memo {
    std::int32_t id;
    std::string text;  // member file 3, the first text
  };
  // A transaction line. The lines of one set share date, journal, card,
  // window, memo and id text; each line of a set has an account and an item
  // of its own (item -1: none).
  struct Line {
    std::int32_t id;
    std::int32_t set;   // 68
    std::int32_t line;  // 72: 0 opens the set
    std::uint32_t date;  // 84: a day number over five years
    double amount;       // 16
    std::int16_t journal;  // 100: 0 to 5
    std::int16_t window;   // 108
    std::int32_t account;  // index into accounts, 40
    std::int32_t card;     // index into cards, 44 and 48
    std::int32_t item;     // index into items or -1, 152
    std::int32_t memo;     // index into memos, 64
  };
  std::vector<Job> jobs;
  std::vector<Sale> sales;
  std::vector<Account> accounts;
  std::vector<Card> cards;
  std::vector<Item> items;
  std::vector<Memo> memos;
  std::vector<Line> lines;
  std::int32_t sets = 0;
  // Where the identifiers of each kind of row begin (see NumberListBenchRows).
  struct FirstIds {
    std::int32_t jobs = 0, sales = 0, accounts = 0, cards = 0, addresses = 0, cardTexts = 0, items = 0, memos = 0,
                 lines = 0;
  } firstIds;

  std::int32_t AccountId(std::int32_t at) const { return accounts[static_cast<std::size_t>(at)].id; }
  std::int32_t CardId(std::int32_t at) const { return cards[static_cast<std::size_t>(at)].id; }
  std::int32_t ItemId(std::int32_t at) const { return at < 0 ? 0 : items[static_cast<std::size_t>(at)].id; }
  std::int32_t MemoId(std::int32_t at) const { return memos[static_cast<std::size_t>(at)].id; }
};

// The set's id text: its number in eight digits.
std::string SetIdText(std::int32_t set);

// Custom lists take values 1 to this.
inline constexpr std::int32_t kCustomListEntries = 8;
// The user whose restricted-window record hides some entry windows.
inline constexpr std::int32_t kRestrictedUser = 7;

// One job per ten cards, one sale per card, accounts and items, a memo per
// set; the lines in sets of 1 to 4 over five years, a few accounts and
// items busier than the rest.
ListBenchRows GenerateListBenchRows(std::uint32_t seed, ListBenchSize size);

// Gives every row its record identifier from `first` (what a fresh company
// file answers, one after another from there).
void NumberListBenchRows(ListBenchRows& rows, ListBenchRows::FirstIds const& first);

// Writes the rows to the company file open on `handle` (new records,
// filled while held, released), and the restricted user's windows; numbers
// the rows with the identifiers given. False on the first refusal, or when
// a file does not number its new records one after another.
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
