/*
 * Draws the benchmark's rows from a seed, writes them as records of a company file and fills a
 * SQLite database with the same rows, so that one list can be built both ways and compared id by
 * id. Generated rows start with ids of 0; writing the company file numbers them, or
 * NumberListBenchRows does so from first ids already known. Only then may SQLite be filled,
 * because the ids are its primary keys and the links between its tables. Queries go through a
 * cache of prepared statements shared by the whole process, which the database's destructor clears
 * of its own statements before closing.
 */
#include "bench/list_bench_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <utility>

#include "bench/list_bench_query.h"
#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/accounting_date.h"
#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/records/member_file_numbers.h"

namespace bench {
namespace {

// Fill's insert and the sale query both write this 22 as a literal in their SQL, so a change here
// must be made there too.
constexpr std::uint16_t kSaleKind = 22;
constexpr std::uint16_t kItemKind = 8;
constexpr std::uint16_t kCustomerKind = 15;
constexpr std::uint16_t kSupplierKind = 16;
constexpr std::uint16_t kRestrictedWindowsKind = 206;
constexpr int kGroups = 100;
// The cards' text records, and where a card names its own.
constexpr std::int16_t kCardTextFile = 2;
constexpr std::uint32_t kCardTextsAt = 160;
// The two texts of a card's text record that list 17's sort reads, by
// number from 1; the texts before them are empty.
constexpr int kFirstSortedText = 22;
// Five values for each text give 25 pairs, so with more than 25 cards some are equal in both texts
// and the identifier decides their order. Two values differ only in case, which brings the
// collation's treatment of case into the sort.
constexpr char const* kCardTextValues[2][5] = {{"NORTH", "SOUTH", "EAST", "WEST", "CENTRAL"},
                                               {"RETAIL", "TRADE", "ONLINE", "export", "Export"}};
// Texts of a text record begin here, each ended by a zero.
constexpr std::size_t kFirstTextAt = 22;
// Five years of days from 1 January 2020 (day numbers in seconds).
constexpr std::uint32_t kFirstDay = 3786825600u;
// Day offsets run from 0 to 1825, so the latest date drawn is kFirstDay + 1825 * 86400. That is
// exactly the upper bound of the lists that cover the whole range, and their SQL takes it in with
// BETWEEN.
constexpr std::uint32_t kDays = 5 * 365 + 1;
// Entry windows of the sets: most none, some that the restricted user may
// not see (19 and 22), some that the journal never hides (8 is hidden only
// when restricted, and it is not).
constexpr std::int16_t kWindows[] = {0, 0, 0, 0, 0, 8, 19, 22, 35, 0};
// The restricted journal's SQL leaves out the same two numbers as literals. Each is one of the ten
// entries of kWindows, so about a fifth of the sets are hidden from the restricted user.
constexpr int kRestrictedWindows[] = {19, 22};
// The memo list searches for WIDGET, on both sides. Being one word of eight, it is met by about an
// eighth of the sets, and no other word contains it.
constexpr char const* kMemoWords[] = {"RENT", "WIDGET", "FREIGHT", "WAGES", "SUPPLIES", "REPAIRS", "INTEREST", "FEES"};

// Each new record of a file must follow the one before: the rows' numbers
// are kept in the stamp of a kept company file and must mean the same.
class Numbering {
 public:
  // Keeps a reference to the caller's variable, which must outlive this object and receives the id
  // of the first record made.
  explicit Numbering(std::int32_t& first) : first_(first) {}
  bool Next(std::int32_t id) {
    // The first id is accepted whatever it is and sets the base. If it is 501, the next calls must
    // bring 502 and 503; a gap or a step back gives false, and the callers then stop writing.
    if (count_ == 0) first_ = id;
    return id == first_ + count_++;
  }

 private:
  std::int32_t& first_;
  std::int32_t count_ = 0;
};

// A new record of the member file, its fields set while it is held.
template <typename Set>
bool NewRecord(DMHandle handle, std::int16_t file, std::uint16_t kind, Numbering& numbering, Set set) {
  std::int32_t id = 0;
  char** data = nullptr;
  // The order matters: the record is held only once it exists and its id has followed on, so the
  // failing exits here have nothing to release. The setter writes straight into the held record's
  // bytes, so its pointer must not be kept after the release.
  if (!DMNewRecord(handle, file, static_cast<std::int16_t>(kind), &id) || !numbering.Next(id) ||
      (data = DMUseRecord(handle, file, id)) == nullptr) {
    return false;
  }
  set(reinterpret_cast<std::uint8_t*>(*data));
  return DMReleaseRecord(handle, file, id);
}

// A new text record: its header as made, then the texts, each ended by a
// zero, handed to the held record.
bool NewTextRecord(DMHandle handle, std::int16_t file, std::vector<std::string> const& texts, Numbering& numbering) {
  std::int32_t id = 0;
  char** data = nullptr;
  if (!DMNewRecord(handle, file, 0, &id) || !numbering.Next(id) || (data = DMUseRecord(handle, file, id)) == nullptr) {
    return false;
  }
  // The header bytes are copied from the new record before its contents are replaced, so what the
  // Data Manager put there is kept. Copying size() + 1 characters takes in each text's ending
  // zero: a memo of "RENT 1" and an empty text give 22 + 7 + 1 = 30 bytes.
  std::vector<char> image(*data, *data + kFirstTextAt);
  for (std::string const& text : texts) image.insert(image.end(), text.c_str(), text.c_str() + text.size() + 1);
  char** filled = nullptr;
  if (!muSetHandleData(&filled, image.data(), static_cast<std::int32_t>(image.size())) ||
      !DMSetRecHandle(handle, file, filled, id)) {
    // Until the record has taken the new handle it belongs to this function, so a failure disposes
    // of it here. It is still null if no handle was made. The record is held at this point and has
    // to be released on this path as well.
    if (filled != nullptr) muDisposeHandle(filled);
    DMReleaseRecord(handle, file, id);
    return false;
  }
  return DMReleaseRecord(handle, file, id);
}

// Clears the whole field first, so no old bytes remain behind a short text. At most width - 1
// characters are copied, which leaves a zero at the end: a field of 10 holds 9 characters. The
// width must be at least 1.
void PutText(std::uint8_t* record, std::uint32_t at, std::string const& text, std::size_t width) {
  std::memset(record + at, 0, width);
  std::memcpy(record + at, text.data(), std::min(text.size(), width - 1));
}

// The format must take exactly one int. A result of more than 31 characters would be cut by
// snprintf; the longest format used here gives 17 for a seven-digit number.
std::string Numbered(char const* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// 0 to n - 1 in an order of the seed's.
std::vector<int> Shuffled(int n, std::mt19937& random) {
  std::vector<int> numbers(static_cast<std::size_t>(n));
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), random);
  return numbers;
}

// One of n, the first few far more often than the rest: about a fifth of
// the draws fall on the first, the busy one.
int Skewed(int n, std::mt19937& random) {
  // Only 0 is favoured. It comes up with a chance of 1/5 + 4/5 * 1/n, which is 0.3 for n = 8 and
  // close to 0.2 for n = 1000. With n = 1 this draw is skipped, so the number of draws taken from
  // the generator depends on n.
  if (n > 1 && random() % 5 == 0) return 0;
  return static_cast<int>(random() % static_cast<unsigned>(n));
}

// Runs all the statements of the text in turn and stops at the first that fails. No message is
// collected here; it stays with the connection, where SqliteLists::error reads it.
bool Exec(sqlite3* db, char const* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// SQLite passes both texts with their lengths and without promising an ending zero, so the strings
// are built from pointer and length. The context is the FileAccess registered in Open, which gives
// the SQL order the company file's own comparison.
int Collate(void* context, int lengthA, void const* a, int lengthB, void const* b) {
  auto const* access = static_cast<FileAccess const*>(context);
  return access->CompareUsingAlternateSequenceTable(CKVString(static_cast<char const*>(a), lengthA),
                                                     CKVString(static_cast<char const*>(b), lengthB));
}

// Inserts every row of `items` through one prepared statement; `bind`
// binds one row.
template <typename Rows, typename Bind>
bool InsertAll(sqlite3* db, char const* sql, Rows const& items, Bind bind) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  bool ok = true;
  for (auto const& row : items) {
    bind(statement, row);
    ok = sqlite3_step(statement) == SQLITE_DONE;
    // A statement must be reset before it can be bound again. Reset keeps the old bindings, so the
    // binder has to set every parameter for each row, or a value of the row before would be
    // inserted again.
    sqlite3_reset(statement);
    if (!ok) break;
  }
  sqlite3_finalize(statement);
  return ok;
}

// SQLITE_STATIC makes no copy, so the string must stay unchanged in memory until the statement has
// been stepped. The strings of the rows do; a temporary would not.
void BindText(sqlite3_stmt* s, int at, std::string const& text) {
  sqlite3_bind_text(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool Fill(sqlite3* db, ListBenchRows const& rows) {
  // The indexes name the zv collation, so it must be registered on the connection before this
  // runs. Their columns follow the lists: line_4, for example, has the exact order of the journal
  // queries, which lets SQLite read the index instead of sorting. BEGIN comes last, so the inserts
  // below share one transaction.
  if (!Exec(db,
            "CREATE TABLE job (id INTEGER PRIMARY KEY, level INTEGER, name TEXT, grp INTEGER);"
            "CREATE INDEX job_3 ON job (level, name COLLATE zv, id);"
            "CREATE TABLE sale (id INTEGER PRIMARY KEY, kind INTEGER, text TEXT, word INTEGER);"
            "CREATE INDEX sale_2 ON sale (kind, text COLLATE zv, word, id);"
            "CREATE TABLE card (id INTEGER PRIMARY KEY, kind INTEGER, name TEXT, ident TEXT, address INTEGER,"
            " cl1 INTEGER, cl2 INTEGER, cl3 INTEGER, texts INTEGER);"
            "CREATE INDEX card_3 ON card (ident COLLATE zv, id);"
            "CREATE TABLE address (id INTEGER PRIMARY KEY, zip TEXT);"
            "CREATE TABLE card_text (id INTEGER PRIMARY KEY, t22 TEXT, t23 TEXT);"
            "CREATE TABLE memo (id INTEGER PRIMARY KEY, text TEXT);"
            "CREATE TABLE line (id INTEGER PRIMARY KEY, set_id INTEGER, line INTEGER, day INTEGER, amount REAL,"
            " journal INTEGER, window INTEGER, account INTEGER, card INTEGER, item INTEGER, memo INTEGER,"
            " idtext TEXT);"
            "CREATE INDEX line_2 ON line (set_id, line);"
            "CREATE INDEX line_4 ON line (journal, day, idtext COLLATE zv, set_id, line, id);"
            "CREATE INDEX line_5 ON line (account, day, journal, idtext COLLATE zv, set_id, line, id);"
            "CREATE INDEX line_6 ON line (card, day, journal, idtext COLLATE zv, set_id, line, id);"
            "CREATE INDEX line_19 ON line (item, day, journal, idtext COLLATE zv, set_id, line, id);"
            "BEGIN;")) {
    return false;
  }
  using Rows = ListBenchRows;
  // The && chain stops at the first table that fails, and COMMIT then isn't reached. ANALYZE runs
  // after the rows are in, since it gathers the statistics the query planner uses from the tables'
  // contents.
  bool const ok =
      InsertAll(db, "INSERT INTO job VALUES (?1, 0, ?2, ?3)", rows.jobs,
                [](sqlite3_stmt* s, Rows::Job const& j) {
                  sqlite3_bind_int64(s, 1, j.id);
                  BindText(s, 2, j.name);
                  sqlite3_bind_int64(s, 3, j.group);
                }) &&
      InsertAll(db, "INSERT INTO sale VALUES (?1, 22, ?2, ?3)", rows.sales,
                [](sqlite3_stmt* s, Rows::Sale const& x) {
                  sqlite3_bind_int64(s, 1, x.id);
                  BindText(s, 2, x.text);
                  sqlite3_bind_int64(s, 3, x.word);
                }) &&
      InsertAll(db, "INSERT INTO card VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", rows.cards,
                [](sqlite3_stmt* s, Rows::Card const& c) {
                  sqlite3_bind_int64(s, 1, c.id);
                  sqlite3_bind_int64(s, 2, c.kind);
                  BindText(s, 3, c.name);
                  BindText(s, 4, c.identifier);
                  sqlite3_bind_int64(s, 5, c.addressId);
                  for (int n = 0; n < 3; ++n) sqlite3_bind_int64(s, 6 + n, c.customLists[n]);
                  sqlite3_bind_int64(s, 9, c.textsId);
                }) &&
      InsertAll(db, "INSERT INTO card_text VALUES (?1, ?2, ?3)", rows.cards,
                [](sqlite3_stmt* s, Rows::Card const& c) {
                  // The card's own record of texts becomes a row keyed by textsId, the same id
                  // that the card's row holds in its texts column. The join of the linked-text
                  // query relies on the two being equal, as the zip query does for addressId.
                  sqlite3_bind_int64(s, 1, c.textsId);
                  BindText(s, 2, c.texts[0]);
                  BindText(s, 3, c.texts[1]);
                }) &&
      InsertAll(db, "INSERT INTO address VALUES (?1, ?2)", rows.cards,
                [](sqlite3_stmt* s, Rows::Card const& c) {
                  sqlite3_bind_int64(s, 1, c.addressId);
                  BindText(s, 2, c.zip);
                }) &&
      InsertAll(db, "INSERT INTO memo VALUES (?1, ?2)", rows.memos,
                [](sqlite3_stmt* s, Rows::Memo const& m) {
                  sqlite3_bind_int64(s, 1, m.id);
                  BindText(s, 2, m.text);
                }) &&
      InsertAll(db, "INSERT INTO line VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)", rows.lines,
                [&rows](sqlite3_stmt* s, Rows::Line const& l) {
                  sqlite3_bind_int64(s, 1, l.id);
                  sqlite3_bind_int64(s, 2, l.set);
                  sqlite3_bind_int64(s, 3, l.line);
                  sqlite3_bind_int64(s, 4, l.date);
                  sqlite3_bind_double(s, 5, l.amount);
                  sqlite3_bind_int64(s, 6, l.journal);
                  sqlite3_bind_int64(s, 7, l.window);
                  // A generated line holds positions in the row vectors, not ids. They are turned
                  // into record ids here, so the rows must have been numbered first.
                  sqlite3_bind_int64(s, 8, rows.AccountId(l.account));
                  sqlite3_bind_int64(s, 9, rows.CardId(l.card));
                  sqlite3_bind_int64(s, 10, rows.ItemId(l.item));
                  sqlite3_bind_int64(s, 11, rows.MemoId(l.memo));
                  std::string const text = SetIdText(l.set);
                  // The text is a local of this binder and is gone before the statement is
                  // stepped, so SQLite has to take a copy.
                  sqlite3_bind_text(s, 12, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                });
  return ok && Exec(db, "COMMIT; ANALYZE;");
}

// Gives the rows consecutive ids in vector order: with a first id of 501 the third row gets 503.
// This holds only if the records were made in that same order, which Numbering checks while they
// are written.
template <typename Row>
void Renumber(std::vector<Row>& items, std::int32_t first) {
  for (std::size_t i = 0; i < items.size(); ++i) items[i].id = first + static_cast<std::int32_t>(i);
}

}  // namespace

// Set 37 becomes "00000037". The padding makes text order agree with number order up to 99999999,
// and eight characters fit the 10-byte field of the line record. The record and SQLite's idtext
// column both take their text from here, so they can't drift apart.
std::string SetIdText(std::int32_t set) { return Numbered("%08d", set); }

// The same seed and size give the same rows again only while the order of the draws stays as it
// is. An added, removed or moved draw changes what follows it in the stream. If lines are asked
// for, size.cards must be at least 1, as it is a divisor below.
ListBenchRows GenerateListBenchRows(std::uint32_t seed, ListBenchSize size) {
  std::mt19937 random(seed);
  ListBenchRows rows;
  int const jobs = std::max(1, size.cards / 10);
  for (int n : Shuffled(jobs, random)) {
    rows.jobs.push_back({0, Numbered("JOB%06d", n), static_cast<std::int32_t>(random() % kGroups)});
  }
  for (int i = 0; i < size.cards; ++i) {
    // Values in a braced list are evaluated from left to right, so the text is drawn before the
    // word. Only 50 texts exist, so many sales share one and the second sort key, the id, settles
    // their order.
    rows.sales.push_back({0, Numbered("T%02u", static_cast<int>(random() % 50)),
                          static_cast<std::uint16_t>(random() % 1000)});
  }
  int const accounts = std::max(8, size.cards / 100);
  for (int n : Shuffled(accounts, random)) rows.accounts.push_back({0, 10000 + n, Numbered("ACCOUNT %05d", n)});
  // Two separate permutations: names and identifiers are each distinct, and neither follows the
  // order in which the cards are written. Lists by identifier therefore have no ties.
  std::vector<int> const names = Shuffled(size.cards, random);
  std::vector<int> const identifiers = Shuffled(size.cards, random);
  for (int i = 0; i < size.cards; ++i) {
    ListBenchRows::Card card{};
    card.kind = random() % 3 == 0 ? kSupplierKind : kCustomerKind;
    card.name = Numbered("CARD NAME %07d", names[static_cast<std::size_t>(i)]);
    card.identifier = Numbered("C%07d", identifiers[static_cast<std::size_t>(i)]);
    card.zip = Numbered("%04d", 1000 + static_cast<int>(random() % 9000));
    for (auto& list : card.customLists) list = 1 + static_cast<std::int32_t>(random() % kCustomListEntries);
    rows.cards.push_back(card);
  }
  // From a stream of their own, so the rows drawn before these texts were
  // added stay as they were.
  std::mt19937 textRandom(seed ^ 0x9e3779b9u);
  for (ListBenchRows::Card& card : rows.cards) {
    for (int t = 0; t < 2; ++t) card.texts[t] = kCardTextValues[t][textRandom() % std::size(kCardTextValues[t])];
  }
  int const items = std::max(4, size.cards / 10);
  for (int n : Shuffled(items, random)) rows.items.push_back({0, Numbered("ITEM-%06d", n), Numbered("PART %06d", n)});

  while (static_cast<int>(rows.lines.size()) < size.lines) {
    ++rows.sets;
    // Date, journal, window, card and memo are drawn once and shared by the set's lines. SQLite's
    // register queries depend on this: within one id text they need only the line number to put
    // the lines in order.
    std::uint32_t const date = kFirstDay + static_cast<std::uint32_t>(random() % kDays) * 86400u;
    auto const journal = static_cast<std::int16_t>(random() % 6);
    std::int16_t const window = kWindows[random() % std::size(kWindows)];
    auto const card = static_cast<std::int32_t>(random() % static_cast<unsigned>(size.cards));
    std::string memo = kMemoWords[random() % std::size(kMemoWords)];
    memo += Numbered(" %d", rows.sets);
    rows.memos.push_back({0, memo});
    int const count = 1 + static_cast<int>(random() % 4);  // below the accounts' number
    // The lines of a set meet an account or an item once at most.
    std::vector<std::int32_t> setAccounts, setItems;
    // The second condition cuts the last set short so that the total is exactly size.lines: with 9
    // of 10 lines made and a count of 4, one line is added.
    for (int l = 0; l < count && static_cast<int>(rows.lines.size()) < size.lines; ++l) {
      std::int32_t account = 0;
      // Draws again until the account is new to the set. This ends because at most three are taken
      // already and there are at least eight.
      do account = Skewed(accounts, random);
      while (std::find(setAccounts.begin(), setAccounts.end(), account) != setAccounts.end());
      setAccounts.push_back(account);
      std::int32_t item = -1;
      if (random() % 2 == 0) {
        item = Skewed(items, random);
        // A repeated item isn't drawn again; the line goes without one, marked by -1, just like
        // the half of the lines that draw no item.
        if (std::find(setItems.begin(), setItems.end(), item) != setItems.end()) item = -1;
        if (item >= 0) setItems.push_back(item);
      }
      // Each set adds one memo and sets count from 1, so the memo just added is at position sets -
      // 1.
      rows.lines.push_back({0, rows.sets, l, date, static_cast<double>(random() % 100000) / 100.0, journal, window,
                            account, card, item, rows.sets - 1});
    }
  }
  return rows;
}

// Sets ids in memory only and writes no record. Each card has one address and one text record,
// made in card order, so both ids follow from the card's position. Calling it again replaces the
// earlier ids, which WriteCompanyFile makes use of.
void NumberListBenchRows(ListBenchRows& rows, ListBenchRows::FirstIds const& first) {
  rows.firstIds = first;
  Renumber(rows.jobs, first.jobs);
  Renumber(rows.sales, first.sales);
  Renumber(rows.accounts, first.accounts);
  Renumber(rows.cards, first.cards);
  for (std::size_t i = 0; i < rows.cards.size(); ++i) {
    rows.cards[i].addressId = first.addresses + static_cast<std::int32_t>(i);
    rows.cards[i].textsId = first.cardTexts + static_cast<std::int32_t>(i);
  }
  Renumber(rows.items, first.items);
  Renumber(rows.memos, first.memos);
  Renumber(rows.lines, first.lines);
}

// Records that others name are written before those that name them: addresses and texts before
// cards; accounts, cards, items and memos before lines. The first failure returns false and leaves
// the records made so far in the file.
bool WriteCompanyFile(DMHandle handle, ListBenchRows& rows) {
  ListBenchRows::FirstIds first;
  // Each Numbering refers to a member of first, which is filled in when the first record of its
  // kind is made. The card loop can read the address and text ids from it only because those loops
  // have finished.
  Numbering jobs(first.jobs), sales(first.sales), accounts(first.accounts), cards(first.cards),
      addresses(first.addresses), cardTexts(first.cardTexts), items(first.items), memos(first.memos),
      lines(first.lines);
  for (auto const& a : rows.accounts) {
    if (!NewRecord(handle, kAccountFile, 0, accounts, [&a](std::uint8_t* r) {
          codec::store_be32(r + 484, static_cast<std::uint32_t>(a.number));
          codec::store_be16(r + 500, 1);
          PutText(r, 510, a.name, 32);
        })) {
      return false;
    }
  }
  // The street, the city, the state and the zip code.
  for (auto const& c : rows.cards) {
    if (!NewTextRecord(handle, kAddressFile, {"1 MAIN STREET", "SPRINGFIELD", "ST", c.zip}, addresses)) return false;
  }
  for (auto const& c : rows.cards) {
    std::vector<std::string> texts(kFirstSortedText - 1);
    texts.insert(texts.end(), {c.texts[0], c.texts[1]});
    if (!NewTextRecord(handle, kCardTextFile, texts, cardTexts)) return false;
  }
  for (auto const& j : rows.jobs) {
    if (!NewRecord(handle, kJobFile, 0, jobs, [&j](std::uint8_t* r) {
          codec::store_be16(r + 786, 0);
          // The criterion of the job list also names 772 for the group, so the two must be changed
          // together.
          codec::store_be32(r + 772, static_cast<std::uint32_t>(j.group));
          PutText(r, 788, j.name, 16);
        })) {
      return false;
    }
  }
  for (auto const& s : rows.sales) {
    if (!NewRecord(handle, kSaleFile, kSaleKind, sales, [&s](std::uint8_t* r) {
          PutText(r, 140, s.text, 10);
          codec::store_be16(r + 132, s.word);
        })) {
      return false;
    }
  }
  for (auto const& i : rows.items) {
    if (!NewRecord(handle, kItemFile, kItemKind, items, [&i](std::uint8_t* r) {
          PutText(r, 138, i.number, 32);
          PutText(r, 170, i.name, 32);
        })) {
      return false;
    }
  }
  for (auto const& m : rows.memos) {
    if (!NewTextRecord(handle, kMemoFile, {m.text, ""}, memos)) return false;
  }
  // The cards name their address and text records, so those are numbered
  // first.
  std::int32_t at = 0;
  for (auto const& c : rows.cards) {
    std::int32_t const address = first.addresses + at;
    // The position moves on only after both ids are taken, so the third card gets addresses + 2
    // and cardTexts + 2. Both are captured by value, as they belong to this round of the loop.
    std::int32_t const texts = first.cardTexts + at++;
    if (!NewRecord(handle, kCardFile, c.kind, cards, [&c, address, texts](std::uint8_t* r) {
          PutText(r, 68, c.name, 54);
          PutText(r, 122, c.identifier, 16);
          codec::store_be32(r + 140, static_cast<std::uint32_t>(address));
          codec::store_be32(r + kCardTextsAt, static_cast<std::uint32_t>(texts));
          for (int n = 0; n < 3; ++n) codec::store_be32(r + 192 + 4 * n, static_cast<std::uint32_t>(c.customLists[n]));
        })) {
      return false;
    }
  }
  // Lines name accounts, cards, items and memos by their identifiers, and
  // keep the financial year and period of their date as the company file
  // reckons them.
  ListBenchRows::FirstIds numbered = first;
  // The first line id isn't known until a line has been written, yet the lines need the ids of
  // accounts, cards, items and memos now. The lines get provisional ids from 0, which the loop
  // below never reads.
  numbered.lines = 0;
  NumberListBenchRows(rows, numbered);
  FileAccess const access(handle);
  for (auto const& l : rows.lines) {
    int year = 0;
    int period = 0;
    access.GetYearAndPeriod(CAccountingDate(l.date, false), year, period);
    std::string const text = SetIdText(l.set);
    if (!NewRecord(handle, kCashFile, 0, lines, [&](std::uint8_t* r) {
          codec::store_be_f64(r + 16, l.amount);
          codec::store_be32(r + 40, static_cast<std::uint32_t>(rows.AccountId(l.account)));
          // The card of the inquiry's index, and the one the journal's
          // custom lists read.
          codec::store_be32(r + 44, static_cast<std::uint32_t>(rows.CardId(l.card)));
          codec::store_be32(r + 48, static_cast<std::uint32_t>(rows.CardId(l.card)));
          codec::store_be32(r + 64, static_cast<std::uint32_t>(rows.MemoId(l.memo)));
          codec::store_be32(r + 68, static_cast<std::uint32_t>(l.set));
          codec::store_be32(r + 72, static_cast<std::uint32_t>(l.line));
          // Numbers are stored high byte first, and the date goes in as the same seconds value
          // that SQLite keeps in its day column.
          codec::store_be32(r + 84, l.date);
          codec::store_be16(r + 100, static_cast<std::uint16_t>(l.journal));
          codec::store_be16(r + 102, static_cast<std::uint16_t>(period));
          codec::store_be16(r + 104, static_cast<std::uint16_t>(year));
          codec::store_be16(r + 108, static_cast<std::uint16_t>(l.window));
          PutText(r, 112, text, 10);
          codec::store_be32(r + 152, static_cast<std::uint32_t>(rows.ItemId(l.item)));
        })) {
      return false;
    }
  }
  // By now the first line's id is known, so this second numbering replaces the provisional line
  // ids with those of the records. SQLite and the sort case take their line ids from here.
  NumberListBenchRows(rows, first);
  // The restricted user's windows: bit 7 - n % 8 of byte 24 + n / 8.
  std::int32_t unused = 0;
  // Only one record of this kind is made and its id isn't kept: as the first of its Numbering, any
  // id is accepted.
  Numbering any(unused);
  return NewRecord(handle, kMiscFile, kRestrictedWindowsKind, any, [](std::uint8_t* r) {
    codec::store_be32(r + 16, static_cast<std::uint32_t>(kRestrictedUser));
    // Window 19 falls in byte 26 with mask 0x80 >> 3 = 0x10, and window 22 in the same byte with
    // 0x80 >> 6 = 0x02. The OR is needed so that the second keeps the bit of the first; together
    // they add 0x12.
    for (int w : kRestrictedWindows) r[24 + w / 8] |= static_cast<std::uint8_t>(0x80 >> (w % 8));
  });
}

// Keeps the first column and drops the second. A statement that can't be prepared gives an empty
// list, the same as one that finds no rows.
std::vector<std::int32_t> QueryIds(sqlite3* db, char const* sql, std::initializer_list<std::int64_t> binds) {
  std::vector<std::int32_t> ids;
  for (auto const& [id, second] : QueryIdPairs(db, sql, binds)) ids.push_back(id);
  return ids;
}

namespace {

// Statements prepared once per text and database, kept until the database
// closes.
std::vector<std::pair<std::string, sqlite3_stmt*>>& Prepared() {
  static std::vector<std::pair<std::string, sqlite3_stmt*>> prepared;
  return prepared;
}

void FinalizeQueries(sqlite3* db) {
  auto& prepared = Prepared();
  // The connection is asked of the statement before it is finalized, since a finalized statement
  // may not be used again. Entries of other connections stay in the cache.
  std::erase_if(prepared, [db](auto const& entry) {
    if (sqlite3_db_handle(entry.second) != db) return false;
    sqlite3_finalize(entry.second);
    return true;
  });
}

}  // namespace

std::vector<std::pair<std::int32_t, std::int32_t>> QueryIdPairs(sqlite3* db, char const* sql,
                                                                std::initializer_list<std::int64_t> binds) {
  auto& prepared = Prepared();
  sqlite3_stmt* statement = nullptr;
  for (auto& [text, s] : prepared) {
    // Text alone isn't enough to match, because a statement belongs to the connection that
    // prepared it. An entry is added only when none matches, so there is at most one for each
    // pair.
    if (text == sql && sqlite3_db_handle(s) == db) statement = s;
  }
  if (statement == nullptr) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return {};
    prepared.emplace_back(sql, statement);
  }
  // SQLite counts parameters from 1. Values of an earlier call stay bound after a reset, so each
  // call must pass as many values as the text has parameters.
  int at = 1;
  for (std::int64_t value : binds) sqlite3_bind_int64(statement, at++, value);
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  bool const two = sqlite3_column_count(statement) > 1;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    rows.emplace_back(static_cast<std::int32_t>(sqlite3_column_int64(statement, 0)),
                      two ? static_cast<std::int32_t>(sqlite3_column_int64(statement, 1)) : 0);
  }
  // Leaves the cached statement ready to be bound by the next call and ends its read of the
  // database.
  sqlite3_reset(statement);
  return rows;
}

SqliteLists::~SqliteLists() {
  if (db_ == nullptr) return;
  // Must come before the close: sqlite3_close_v2 keeps a connection alive while it has unfinalized
  // statements, and the cache would go on holding them.
  FinalizeQueries(db_);
  sqlite3_close_v2(db_);
}

bool SqliteLists::Open(std::string const& path, FileAccess const& collate, ListBenchRows const& rows, bool reuse) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return false;
  // SQLite keeps the pointer to collate without owning it, so that object must outlive this
  // connection. Registration comes before any query or index that names zv. The const_cast only
  // serves the void pointer parameter; Collate makes it const again.
  if (sqlite3_create_collation_v2(db_, "zv", SQLITE_UTF8, const_cast<FileAccess*>(&collate), &Collate, nullptr) !=
          SQLITE_OK ||
      !Exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;")) {
    return false;
  }
  // If reuse is set and the line table exists, the stored rows are kept as they are and rows isn't
  // read, so both must come from the same seed, size and numbering. Otherwise the tables are made
  // and filled.
  if (reuse && !QueryIds(db_, "SELECT 1 FROM sqlite_master WHERE name = 'line'").empty()) return true;
  return Fill(db_, rows);
}

std::string SqliteLists::error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

// Runs each case on both sides and stops at the first that disagrees, returning its description;
// an empty string means that all agreed. Order counts as well as content.
std::string CompareListCases(FileAccess& access, sqlite3* db, ListBenchRows const& rows, std::string const& size) {
  for (ListCase const& c : ListCases()) {
    std::vector<std::int32_t> const ours = c.engine(access, rows);
    std::vector<std::int32_t> const theirs = c.sqlite(db, rows);
    std::size_t at = 0;
    while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
    // Reaching both ends is needed, as one list may just begin with the other: {5, 7} against {5,
    // 7, 9} stops at position 2 and is reported. Two empty lists are reported too, since a build
    // or query that fails also gives an empty list.
    if (at == ours.size() && at == theirs.size() && !ours.empty()) continue;
    char text[256];
    std::snprintf(text, sizeof text, "list \"%s\" at size %s: the lists differ at position %zu (%zu and %zu ids)",
                  c.name.c_str(), size.c_str(), at, ours.size(), theirs.size());
    return text;
  }
  return {};
}

}  // namespace bench
