// The lists of the benchmark, each built through the Data Manager's list
// build and by SQLite over the same rows.
#include <algorithm>
#include <cstring>

#include "bench/list_bench_data.h"
#include "bench/list_bench_query.h"
#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/accounting_date.h"
#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/sort/criteria_sort.h"

namespace bench {
namespace {

// Catalogue fields: the sale's text and id, the line's date.
constexpr std::int32_t kSaleText = 7904;
constexpr std::int32_t kSaleId = 7876;
constexpr std::int32_t kLineDate = 3691;
// Half the jobs pass the criterion.
constexpr std::int32_t kGroupLimit = 50;
// Link lists built per run: the lines of this many transactions.
constexpr std::int32_t kLinkSets = 1000;
// Texts 22 and 23 of a card's text record, read through the record the
// card names: list 17's criteria only sort, so these are its sort keys.
constexpr std::int32_t kCardText22 = 6134;
constexpr std::int32_t kCardText23 = 6135;
// The sort case's list.
constexpr std::size_t kSortedIds = 100000;

// The five years of the rows, and the two in the middle.
constexpr std::uint32_t kFirstDay = 3786825600u;
constexpr std::uint32_t kLastDay = kFirstDay + 5 * 365 * 86400u;
constexpr std::uint32_t kSecondYear = kFirstDay + 366 * 86400u;
constexpr std::uint32_t kFourthYear = kFirstDay + (366 + 2 * 365) * 86400u - 86400u;

// The journal of the one-journal lists, and the every-journal one.
constexpr int kJournal = 1;
constexpr int kEveryJournal = 6;
// The zip codes and the custom list of list 22's search.
constexpr char kFromZip[] = "2000";
constexpr char kToZip[] = "4999";
constexpr std::int32_t kCustomList = 3;
// The memo filter of list 41 by every card.
constexpr char kMemoWord[] = "WIDGET";
// "searchByType": 0 every element of the search-by list, else one.
constexpr int kOneElement = 1;

using Ids = std::vector<std::int32_t>;

Ids TakeIds(char** list) {
  Ids ids(static_cast<std::size_t>(muHandleSize(list) / 4));
  if (!ids.empty()) std::memcpy(ids.data(), *list, ids.size() * 4);
  muDisposeHandle(list);
  return ids;
}

CAccountingDate Day(std::uint32_t day) { return CAccountingDate(day, false); }

// The busy account and item: the first of each, that a fifth of the draws
// fall on.
std::int32_t BusyAccount(ListBenchRows const& rows) { return rows.AccountId(0); }
std::int32_t BusyItem(ListBenchRows const& rows) { return rows.ItemId(0); }

// ---- The engine's side ------------------------------------------------------------

Ids EngineList(FileAccess& access, std::int32_t listId, ComparisonCriteria& criteria, ListUIData& parameters,
               ListSorter& sorter) {
  int error = 0;
  return TakeIds(DMBuildList(access, listId, criteria, parameters, sorter, error));
}

Ids EngineList(FileAccess& access, std::int32_t listId, ListUIData& parameters) {
  ComparisonCriteria criteria(access);
  ListSorter sorter;
  return EngineList(access, listId, criteria, parameters, sorter);
}

Ids EngineJobs(FileAccess& access, ListBenchRows const&) {
  ListUIData parameters(access);
  return EngineList(access, 80, parameters);
}

Ids EngineJobsOfGroups(FileAccess& access, ListBenchRows const&) {
  ComparisonCriteria criteria(access);
  criteria.AddCriteriaAndDataField(kGroupLimit, kCmprLT, kJobFile, 772, kDataTypeRecordId);
  ListUIData parameters(access);
  ListSorter sorter;
  return EngineList(access, 80, criteria, parameters, sorter);
}

Ids EngineSalesByText(FileAccess& access, ListBenchRows const&) {
  ComparisonCriteria criteria(access);
  ListUIData parameters(access);
  ListSorter sorter(kSaleFile);
  sorter.AddSort(kSaleText);
  sorter.AddSort(kSaleId);
  return EngineList(access, 26, criteria, parameters, sorter);
}

Ids EngineSetLines(FileAccess& access, ListBenchRows const& rows) {
  ComparisonCriteria criteria(access);
  Ids all;
  for (std::int32_t set = 1; set <= std::min(kLinkSets, rows.sets); ++set) {
    std::uint8_t key[4];
    codec::store_be32(key, static_cast<std::uint32_t>(set));
    int error = 0;
    Ids const lines = TakeIds(DMBuildLinkList(access, 0, kCashFile, 2, key, sizeof key, true, false, criteria, error));
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}

// Every card in the order of its identifier, from the keys alone.
Ids EngineCards(FileAccess& access, ListBenchRows const&) {
  CardListUIData parameters(access);
  parameters.SetIncludedType(0);
  parameters.SetSortBy(0);
  return EngineList(access, 17, parameters);
}

// Every card by two texts of its text record, cards equal in both in the
// order of their identifier (the key walk's, which the sort keeps).
Ids EngineCardsByLinkedTexts(FileAccess& access, ListBenchRows const&) {
  CardListUIData parameters(access);
  parameters.SetIncludedType(0);
  parameters.SetSortBy(0);
  ComparisonCriteria criteria(access);
  ListSorter sorter(kCardFile);
  sorter.AddSort(kCardText22);
  sorter.AddSort(kCardText23);
  return EngineList(access, 17, criteria, parameters, sorter);
}

// The cards of one custom list whose first address has a zip code in a
// range, reading each card and its address.
Ids EngineCardsByZip(FileAccess& access, ListBenchRows const&) {
  CardListUIData parameters(access);
  parameters.SetIncludedType(0);
  parameters.SetSortBy(0);
  parameters.SetSearchFromZipCodeString(CKVString(kFromZip));
  parameters.SetSearchToZipCodeString(CKVString(kToZip));
  parameters.SetSearchCustomList1RecordId(kCustomList);
  return EngineList(access, 22, parameters);
}

// One journal's lines in the whole five years, each set behind its marker.
Ids EngineJournal(FileAccess& access, int journal, bool markers, bool restricted, std::uint32_t from,
                  std::uint32_t to) {
  TransactionListUIData parameters(access);
  parameters.SetJournalId(journal);
  parameters.SetFromDate(Day(from));
  parameters.SetToDate(Day(to));
  parameters.SetIsExtra(markers);
  parameters.SetCheckIfPasswordRestricted(restricted);
  parameters.SetUserId(restricted ? kRestrictedUser : 0);
  return EngineList(access, 40, parameters);
}
Ids EngineJournalMarked(FileAccess& access, ListBenchRows const&) {
  return EngineJournal(access, kJournal, true, false, kFirstDay, kLastDay);
}
Ids EngineJournalRestricted(FileAccess& access, ListBenchRows const&) {
  return EngineJournal(access, kJournal, true, true, kFirstDay, kLastDay);
}
Ids EngineEveryJournal(FileAccess& access, ListBenchRows const&) {
  return EngineJournal(access, kEveryJournal, false, false, kSecondYear, kFourthYear);
}

// The bank register of the busy account, "sortBy" 0.
Ids EngineRegister(FileAccess& access, ListBenchRows const& rows) {
  TransactionListUIData parameters(access);
  parameters.SetFilterByRecordId(BusyAccount(rows));
  parameters.SetFromDate(Day(kFirstDay));
  parameters.SetToDate(Day(kLastDay));
  parameters.SetSortBy(0);
  return EngineList(access, 238, parameters);
}

// Transaction inquiry: "includedType" 0 (accounts) for the busy one, and
// 1 (cards) for every card with a memo filter.
Ids EngineInquiry(FileAccess& access, int includedType, std::int32_t element, char const* memo) {
  TransactionListUIData parameters(access);
  parameters.SetIncludedType(includedType);
  parameters.SetSearchByType(element == 0 ? 0 : kOneElement);
  parameters.SetFilterByRecordId(element);
  parameters.SetJournalId(kEveryJournal);
  parameters.SetFromDate(Day(kFirstDay));
  parameters.SetToDate(Day(kLastDay));
  parameters.SetSortBy(0);
  if (memo != nullptr) parameters.SetMemo(CKVString(memo));
  return EngineList(access, 41, parameters);
}
Ids EngineInquiryByAccount(FileAccess& access, ListBenchRows const& rows) {
  return EngineInquiry(access, 0, BusyAccount(rows), nullptr);
}
Ids EngineInquiryByCardsMemo(FileAccess& access, ListBenchRows const&) {
  return EngineInquiry(access, 1, 0, kMemoWord);
}

// The items register of the busy item.
Ids EngineItemsRegister(FileAccess& access, ListBenchRows const& rows) {
  TransactionListUIData parameters(access);
  parameters.SetSearchByType(kOneElement);
  parameters.SetFilterByRecordId(BusyItem(rows));
  parameters.SetFromDate(Day(kFirstDay));
  parameters.SetToDate(Day(kLastDay));
  parameters.SetSortBy(0);
  return EngineList(access, 259, parameters);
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
  static ListBenchRows const* keptFor = nullptr;
  if (keptFor != &rows || kept.size() != std::min(kSortedIds, rows.lines.size())) {
    kept = ReverseDateOrder(rows);
    keptFor = &rows;
  }
  char** list = muAllocHandle(static_cast<std::int32_t>(kept.size() * 4));
  if (list == nullptr) return {};
  if (!kept.empty()) std::memcpy(*list, kept.data(), kept.size() * 4);
  ComparisonCriteria criteria(access);
  ListUIData parameters(access);
  ListSorter sorter(kCashFile);
  sorter.AddSort(kLineDate);
  if (!SortList(criteria, list, parameters, sorter)) {
    muDisposeHandle(list);
    return {};
  }
  return TakeIds(list);
}

// ---- SQLite's side ---------------------------------------------------------------

Ids SqliteJobs(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM job WHERE level = 0 ORDER BY name COLLATE zv, id");
}
Ids SqliteJobsOfGroups(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM job WHERE level = 0 AND grp < ?1 ORDER BY name COLLATE zv, id", {kGroupLimit});
}
Ids SqliteSalesByText(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM sale WHERE kind = 22 ORDER BY text COLLATE zv, id");
}
Ids SqliteSetLines(sqlite3* db, ListBenchRows const& rows) {
  Ids all;
  for (std::int32_t set = 1; set <= std::min(kLinkSets, rows.sets); ++set) {
    Ids const lines = QueryIds(db, "SELECT id FROM line WHERE set_id = ?1 ORDER BY line", {set});
    all.insert(all.end(), lines.begin(), lines.end());
  }
  return all;
}
Ids SqliteSortByDate(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM line WHERE id IN (SELECT id FROM line ORDER BY id LIMIT ?1) "
                      "ORDER BY day, id DESC",
                  {static_cast<std::int64_t>(kSortedIds)});
}

Ids SqliteCards(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM card ORDER BY ident COLLATE zv, id");
}
Ids SqliteCardsByLinkedTexts(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db,
                  "SELECT card.id FROM card JOIN card_text ON card_text.id = card.texts "
                  "ORDER BY card_text.t22 COLLATE zv, card_text.t23 COLLATE zv, card.ident COLLATE zv, card.id");
}
Ids SqliteCardsByZip(sqlite3* db, ListBenchRows const&) {
  // The zip texts are bound as numbers would be: they are digits.
  return QueryIds(db,
                  "SELECT card.id FROM card JOIN address ON address.id = card.address WHERE card.cl1 = ?1 AND "
                  "address.zip >= '2000' COLLATE zv AND address.zip <= '4999' COLLATE zv "
                  "ORDER BY card.ident COLLATE zv, card.id",
                  {kCustomList});
}

// The journal's lines with the markers of the engine's list: before the
// first line of each set 0 (after the set before) and the set's first
// line's id negated; 0 after the last.
Ids WithMarkers(std::vector<std::pair<std::int32_t, std::int32_t>> const& lines) {
  Ids ids;
  for (auto const& [id, line] : lines) {
    if (line == 0) {
      if (!ids.empty()) ids.push_back(0);
      ids.push_back(-id);
    }
    ids.push_back(id);
  }
  if (!ids.empty()) ids.push_back(0);
  return ids;
}
Ids SqliteJournalMarked(sqlite3* db, ListBenchRows const&) {
  return WithMarkers(QueryIdPairs(db,
                                  "SELECT id, line FROM line WHERE journal = ?1 AND day BETWEEN ?2 AND ?3 "
                                  "ORDER BY journal, day, idtext COLLATE zv, set_id, line, id",
                                  {kJournal, kFirstDay, kLastDay}));
}
Ids SqliteJournalRestricted(sqlite3* db, ListBenchRows const&) {
  return WithMarkers(QueryIdPairs(db,
                                  "SELECT id, line FROM line WHERE journal = ?1 AND day BETWEEN ?2 AND ?3 "
                                  "AND window NOT IN (19, 22) "
                                  "ORDER BY journal, day, idtext COLLATE zv, set_id, line, id",
                                  {kJournal, kFirstDay, kLastDay}));
}
Ids SqliteEveryJournal(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db, "SELECT id FROM line WHERE day BETWEEN ?1 AND ?2 ORDER BY set_id, line",
                  {kSecondYear, kFourthYear});
}

// "sortBy" 0: the id text, the financial year and period, the date and
// the journal; lines equal in all of them keep the walk's order, which is
// the line's within its set. A set's id text is its own.
Ids SqliteRegister(sqlite3* db, ListBenchRows const& rows) {
  return QueryIds(db,
                  "SELECT id FROM line WHERE account = ?1 AND day BETWEEN ?2 AND ?3 "
                  "ORDER BY idtext COLLATE zv, line, id",
                  {BusyAccount(rows), kFirstDay, kLastDay});
}
Ids SqliteInquiryByCardsMemo(sqlite3* db, ListBenchRows const&) {
  return QueryIds(db,
                  "SELECT line.id FROM line JOIN memo ON memo.id = line.memo "
                  "WHERE instr(memo.text, 'WIDGET') > 0 AND line.day BETWEEN ?1 AND ?2 "
                  "ORDER BY line.idtext COLLATE zv, line.line, line.id",
                  {kFirstDay, kLastDay});
}
Ids SqliteItemsRegister(sqlite3* db, ListBenchRows const& rows) {
  return QueryIds(db,
                  "SELECT id FROM line WHERE item = ?1 AND day BETWEEN ?2 AND ?3 "
                  "ORDER BY idtext COLLATE zv, line, id",
                  {BusyItem(rows), kFirstDay, kLastDay});
}

}  // namespace

std::vector<ListCase> const& ListCases() {
  static std::vector<ListCase> const cases = {
      {"17-cards-key-walk", &EngineCards, &SqliteCards},
      {"17-cards-two-linked-texts", &EngineCardsByLinkedTexts, &SqliteCardsByLinkedTexts},
      {"22-cards-zip-custom-list", &EngineCardsByZip, &SqliteCardsByZip},
      {"40-journal-markers", &EngineJournalMarked, &SqliteJournalMarked},
      {"40-journal-markers-restricted", &EngineJournalRestricted, &SqliteJournalRestricted},
      {"40-journal-6", &EngineEveryJournal, &SqliteEveryJournal},
      {"238-busy-account-sort-0", &EngineRegister, &SqliteRegister},
      {"41-busy-account", &EngineInquiryByAccount, &SqliteRegister},
      {"41-every-card-memo", &EngineInquiryByCardsMemo, &SqliteInquiryByCardsMemo},
      {"259-busy-item", &EngineItemsRegister, &SqliteItemsRegister},
      {"80-jobs-key-walk", &EngineJobs, &SqliteJobs},
      {"80-jobs-criterion", &EngineJobsOfGroups, &SqliteJobsOfGroups},
      {"26-sales-two-sort-keys", &EngineSalesByText, &SqliteSalesByText},
      {"118-lines-of-1000-sets", &EngineSetLines, &SqliteSetLines},
      {"sort-100k-from-reverse", &EngineSortByDate, &SqliteSortByDate},
  };
  return cases;
}

}  // namespace bench
