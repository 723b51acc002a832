// ListBuilder: one list request turned into a list, a Handle of 32-bit
// record identifiers (host order) in the order the client shows them.
//
// The Data Manager makes one builder per request, builds once, takes a copy
// of the list (GetCopyOfList) and deletes the builder. Every record is read
// through the request's FileAccess; records are filtered by the request's
// ComparisonCriteria; options come from the request's ListUIData; the list
// is put in order by SortList with the request's ListSorter.
//
// Invariants: 0 <= count <= capacity; the Handle, when there is one, holds
// capacity slots of 4 bytes of which the first count are used. Builders
// append in the order records are found, so a list is in walk order until
// the sort.
//
// Errors: GetError answers the FileAccess's error, which the Data Manager
// reports when a build answers false. A list that cannot grow, or sort work
// that cannot be allocated, fails the build with kListErrorMemory there
// (a shorter list is never answered as the list); the builder's own error
// (GetOwnError) records that an identifier was dropped.
//
// The builders themselves live in one file per family of lists (named at
// each group below); this file's own part is in list_builder.cpp and the
// table of list identifiers in list_builder_dispatch.cpp.
//
// One request, the server's single thread; holds no record between walks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/accounting_date.h"
#include "foundation/kv_string.h"

class ComparisonCriteria;
class DisjointLists;
class FileAccess;
class HeldRecord;
class ListSorter;
class ListUIData;

class ListBuilder {
 public:
  // The room of a new list: most lists are short, and a first block this
  // small costs the allocator far less than a step does.
  static constexpr std::int32_t kListFirstSize = 64;
  // The room grows twofold up to this, then by this many identifiers a time.
  static constexpr std::int32_t kListIncrementSize = 1024;
  // The key buffer of every key walk.
  static constexpr int kMaxKeyBufferLength = 260;
  // Keys collected at most by a walk that reads its records in file order
  // (each with its stored key: some 15 MiB in all).
  static constexpr std::size_t kFileOrderMostRecords = std::size_t{1} << 18;

  // `parameters` may be null: the factory's parameters for the list id are
  // made (a plain ListUIData when it has none) and owned by the builder.
  // Sets the file access's user to the parameters' "userId" and loads that
  // user's restricted windows.
  ListBuilder(FileAccess& access, int list_id, ComparisonCriteria& criteria, ListUIData* parameters,
              ListSorter& sorter);
  virtual ~ListBuilder();
  ListBuilder(ListBuilder const&) = delete;
  ListBuilder& operator=(ListBuilder const&) = delete;

  // ---- Builds (list_builder.cpp) ---------------------------------------------
  // Builds the list of the builder's list id from an empty list. False, no
  // list, for an id CanBuildList refuses (the file access's error stands),
  // and with kListErrorMemory as the file access's error when the list
  // cannot be allocated or grown or its sort cannot be, or with the error
  // its builder refused it with (RefuseList). Otherwise true (an empty list
  // counts): the list trimmed, sorted when the sorter has keys, the list is
  // not empty and its builder did not leave it unsorted, and the sorter
  // then emptied.
  bool BuildList();
  // A link list (link_list.cpp): every record of `file` whose key on
  // `index` begins with the `length` key bytes, in index order or its
  // reverse; not sorted, the list id not tested. True when a list exists;
  // false with kListErrorMemory as for BuildList().
  bool BuildList(std::int16_t file, int index, void const* key, int length, bool ascending, bool restrict);

  bool CanBuildList() const;
  // The rule for any list id and region: the 78 ids of the dispatch table,
  // and 211 outside "en_AU".
  static bool CanBuildList(int list_id, CKVString const& region);

  // ---- The list ----------------------------------------------------------------
  // A new Handle with a copy of the count identifiers, owned by the caller;
  // null without a list or when memory runs out.
  char** GetCopyOfList() const;
  // After FinishList: a Handle of the count identifiers as GetCopyOfList
  // answers, owned by the caller: the builder's own when it holds exactly
  // the count (the builder is then left without a list), else a copy.
  char** TakeList();
  char** GetList() const { return mList; }
  int GetListId() const { return mListId; }
  std::int32_t GetElementCount() const { return mCount; }
  std::int32_t GetCapacity() const { return mCapacity; }
  // The identifier at `position`; 0 outside 0 .. count - 1.
  std::int32_t GetElement(std::int32_t position) const;
  // Empties the list and gives it the first room, kListFirstSize (no list
  // when that cannot be allocated).
  void InitList();
  // Inserts at `position` (clamped to the count); nothing without a list.
  // When the list cannot grow the identifier is dropped (at the count limit
  // the own error becomes kListErrorMemory).
  void InsertInList(std::int32_t id, std::int32_t position);
  void AddToList(std::int32_t id) { InsertInList(id, mCount); }
  // Trims the Handle to the count.
  void FinishList();
  // No list, count and capacity 0, own error 0.
  void EmptyList();

  // ---- Errors ------------------------------------------------------------------
  int GetError() const;
  void ClearError();
  int GetAndClearError();
  bool ErrorOccured() const;
  int GetOwnError() const { return mError; }

  // ---- Restricted windows ------------------------------------------------------
  // Reloads the set now from the restricted-window record (misc kind 206)
  // of the access's user; without one every window is allowed. A builder
  // reads it for the user it was made for when a list first asks below:
  // most lists never do.
  void InitializePasswordWindowRestrictions();
  // False for any window outside 0 to 255.
  bool IsWindowPasswordRestricted(int window) const;
  // Whether the set affects lists of `file`: only member files 7 and 15 can.
  bool SourceRestrictionsApply(std::int16_t file) const;

  CAccountingDate GetEarliestDateForRange() const;
  CAccountingDate GetLatestDateForRange() const;

  // The debug dump: list id, count, the parameters' and criteria's dumps,
  // then one identifier per line.
  CKVString ToText() const;

  // ---- Link lists (link_list.cpp) -------------------------------------------------
  // Appends the identifiers of the link list; always true. Key walk when
  // there are no criteria, no restrictions apply and the index's key ends
  // with the identifier; else a record walk testing the criteria and the
  // source window (offset 108 in file 7, 130 in file 15).
  bool BuildLinkList(std::int16_t file, int index, void const* key, int length, bool ascending, bool restrict);

  // ---- Account, card, item and category lists (master_lists.cpp) ----------------
  // Each appends what its walk finds; a walk ends at the first call that
  // finds nothing more (the file access's error then tells why).
  // The record with `first_id` and the records after it on `index` whose
  // 16-bit level at `level_offset` is deeper, when they pass the criteria.
  // Data field 0 becomes that level field, whatever the client sent there.
  void BuildTreeList(int level_offset, std::int16_t file, int index, std::int32_t first_id);
  // Accounts of member file 4 listed for currencies (field 506 is 1) in the
  // local currency or "currencyRecordId", which becomes 0 when it names the
  // local currency. Index 5, or 6 when `by_name`.
  void BuildCurrencyAccountList(bool by_name);
  // Items of record `kind` on `index` (2 to 9; any other lists nothing),
  // from the key; indexes 4 to 9 only those whose flag of the index is 1.
  // List 78 also applies PassesSearchCriteriaViewItem.
  void BuildItemList(int kind, int index, bool active_only);
  // Cards by "includedType" (0 every card, else that record kind) and
  // "sortBy" (0 by identifier, else by name), from the key. The currency
  // form also takes every card for a kind below 0 and keeps the cards in
  // the local currency or "currencyRecordId".
  void BuildCardList();
  void BuildCurrencyCardList();
  // Cards (kind "includedType" + 14) that pass the CardListUIData search
  // values; nothing without card parameters. Sets the sorter's file to 11
  // and adds the sort keys of "sortBy" 3, 4 and 5 after the client's.
  void BuildCardLinkList();
  // Whether BuildCardLinkList adds sort keys for the request's "sortBy".
  bool CardLinkListAddsSortKeys() const;
  // Member file 13 in the order of index 6.
  void BuildCategoryList();
  // Payroll categories but hidden ones and the wages record; adds the sort
  // keys by name and kind (sorter file 24).
  void BuildPayrollCategoryList();

  // ---- Search filters of master records (search_filters_master.cpp) --------------
  // Each reads through the file access and gives back what it held.
  // Upper-case match: "searchHow" 0 at the text's start, else anywhere.
  bool EnhancedSearchFindString(CKVString const& text, CKVString const& search) const;
  bool EnhancedSearchFoundString(int position) const;
  // False for kNoRecordID (0) or an item that cannot be read; true without
  // an item search. Otherwise the text of "searchByType" must match.
  bool PassesSearchCriteriaViewItem(std::int32_t item_id);
  // A held card (not released here): false for null, true without a card
  // search or for a "searchByType" without a test.
  bool PassesSearchCriteriaViewCard(char** card);
  // True for a null card; else every wanted bit is set in the card's flags.
  bool MatchesIdentifiers(std::uint32_t wanted, char** card);

  // ---- Search filters of transaction lines (search_filters_lines.cpp) ------------
  // Each answers keep (true) or leave out, reading through the FileAccess
  // and giving every record back. Texts compare upper-cased.
  // The memo text occurs in text 1 or 2 of the cash line's memo or in text 1
  // of its second memo; text 2 is skipped for an electronic payment
  // ("isIPaymentsSupported", kinds 22, 113, 31, paid from the linked
  // account). An empty memo passes; a missing line has empty texts.
  bool AdvancedInquiryFiltersMemoFilter(std::int32_t line_id, CKVString const& memo) const;
  // The same over a line already read (a record walk's).
  bool AdvancedInquiryFiltersMemoFilter(HeldRecord const& line, CKVString const& memo) const;
  // The cash line's amount within the bounds, 0.0 being an open bound.
  bool AdvancedInquiryFiltersAmountFilter(std::int32_t id, double lowest, double highest) const;
  // The line's second card is the card; a line that cannot be read passes.
  bool AdvancedInquiryFiltersCardFilter(std::int32_t line_id, std::int32_t card_id) const;
  // The two filters above for the cash line that a job allocation
  // allocates; an allocation that cannot be read passes.
  bool AdvancedInquiryFiltersCategoryMemoFilter(std::int32_t allocation_id, CKVString const& memo) const;
  bool AdvancedInquiryFiltersCategoryAmountFilter(std::int32_t allocation_id, double lowest, double highest) const;
  // One of the line's allocations (kind 12) is to a job of disjoint list 4.
  bool FilterMultipleJobs(std::int32_t line_id) const;
  // A sale or purchase whose first identifier lies in from1..to1 and second
  // in from2..to2 (empty bounds open, see FileAccess::IsIdInRange); false
  // when it cannot be read.
  bool AreInvoiceNumbersInRange(std::int32_t id, CKVString const& from1, CKVString const& to1,
                                CKVString const& from2, CKVString const& to2) const;
  // Neither before `from` nor after `to`, periods 13 counted.
  bool IsDateInRange(CAccountingDate const& date, CAccountingDate const& from, CAccountingDate const& to) const;

  // ---- Journal list and bank register (journal_lists.cpp) --------------------------
  void BuildTransactionList();
  void BuildBankRegisterList();
  // BuildList() then leaves the list in walk order and the sorter's keys as
  // they are (a journal list with group markers).
  void LeaveListUnsorted() { mLeaveUnsorted = true; }
  // BuildList() then answers false, no list, with `error` as the file
  // access's error (a list its builder cannot filter as asked).
  void RefuseList(int error) { mRefusal = error; }

  // ---- Sales, purchases, payables and recurring lists (register_lists.cpp) ---------
  void BuildSalesAndPurchasesRegisterList();
  void BuildAnalyzePayablesAndReceivablesList();
  void BuildRecurringTransactionsList();

  // ---- Transaction inquiry, items register, search-by (inquiry_lists.cpp) -----------
  // List 41: the lines of one element (or every element) of the search-by
  // list that "includedType" names, within the request's ranges and filters.
  // Nothing for a reversed date or id range (not checked for sales and
  // purchases, t 3 and 4) or an "includedType" outside 0 to 7.
  void BuildTransactionInquiryList();
  // List 259: the cash lines of one item, or of every item, then sort key
  // 3713 (the line's item) after the keys of "sortBy".
  void BuildItemsRegisterList();
  // The bounds of one search-by search, as the request gives them: the
  // element (kEveryElement -1: each element of the search-by list; 0:
  // nothing), the journal (-1 every journal), the two dates, the id-text
  // and amount ranges (empty and 0 unbounded), the memo (empty: any), the
  // card of payroll lines (0: any), and whether lines of windows the user
  // may not open are left out.
  struct SearchBy {
    std::int32_t element;
    int journal;
    CAccountingDate from;
    CAccountingDate to;
    CKVString fromId;
    CKVString toId;
    double fromAmount;
    double toAmount;
    CKVString memo;
    std::int32_t card;
    bool checkRestrictions;
    // When not empty, the walk searches each of these elements (ids above
    // 0) in turn, as one call per element would, instead of `element`.
    std::span<std::int32_t const> elements{};

    bool IdBounded() const { return !fromId.IsEmpty() || !toId.IsEmpty(); }
    bool AmountBounded() const { return fromAmount != 0.0 || toAmount != 0.0; }
    bool RecordFiltersAbsent() const { return !AmountBounded() && memo.IsEmpty(); }
  };
  // One search, or with element -1 one search per element of the search-by
  // list built by a second builder as the request's user (element ids of -1
  // or below in that list are skipped, 0 lists nothing). The sort keys of
  // "sortBy" are added once per request search, by its first element.
  void BuildSearchByList(int search_by_list_id, SearchBy const& search);

  // ---- Search-by walks over transaction lines (search_by_walks.cpp) -----------------
  // Each appends, in the order of fiscal year, period and date, the lines of
  // one element (0: none) between the two dates that pass the walk's tests;
  // by each walk's rule from the index keys alone (the key walk) or from the
  // records (the record walk). Read failures inside a test pass the line;
  // the reads leave their errors in the FileAccess.
  void BuildSearchByAccountList(SearchBy const& search);
  void BuildSearchByCardList(SearchBy const& search);
  void BuildSearchByItemList(SearchBy const& search);
  void BuildSearchByInvoiceOrOrderList(SearchBy const& search);
  void BuildSearchByPayrollCategoryList(SearchBy const& search);
  void BuildSearchByCategoryOrJobList(SearchBy const& search);
  // Test-only: forces every search-by walk to its key walk or its record
  // walk whatever its rule says, so that a test can show that both give the
  // same list where both apply the same tests.
  enum class SearchWalkForTesting { kByRule, kKeyWalk, kRecordWalk };
  void SetSearchWalkForTesting(SearchWalkForTesting walk) { mSearchWalkForTesting = walk; }
  SearchWalkForTesting GetSearchWalkForTesting() const { return mSearchWalkForTesting; }
  // The most keys a walk collects to read its records in file order
  // (lists/builders/file_order_walk.h); a test lowers it, to 0 for the
  // record walk in index order, to show that every road gives one list.
  void SetFileOrderMostForTesting(std::size_t most) { mFileOrderMost = most; }
  std::size_t GetFileOrderMost() const { return mFileOrderMost; }

 private:
  SearchWalkForTesting mSearchWalkForTesting = SearchWalkForTesting::kByRule;
  std::size_t mFileOrderMost = kFileOrderMostRecords;
  // False only between the first and the last element of an every-element
  // search, so that its sort keys are added once.
  bool mAddSort = true;

 public:
  // ---- The request's objects ------------------------------------------------------
  FileAccess& GetFileAccess() const { return mAccess; }
  ComparisonCriteria& GetCriteria() const { return mCriteria; }
  ListUIData* GetListUIData() const { return mParameters; }
  ListSorter& GetSorter() const { return mSorter; }
  DisjointLists* GetDisjointLists() const { return mDisjointLists; }

 private:
  // Runs the builder of the dispatch table's row for the list id
  // (list_builder_dispatch.cpp); false for an id without a row.
  bool Dispatch();
  // Before the walk: whether the build may read the records its walks read
  // again, as its sort will (the client's sort keys, or keys the builder
  // adds); false only where the row knows its builder adds none. It
  // decides whether those records are worth keeping, never the list.
  bool MayReadWalkedRecordsAgain() const;

  FileAccess& mAccess;
  ComparisonCriteria& mCriteria;
  ListUIData* mParameters;
  std::unique_ptr<ListUIData> mOwnParameters;
  ListSorter& mSorter;
  DisjointLists* mDisjointLists = nullptr;
  char** mList = nullptr;
  std::int32_t mCount = 0;
  std::int32_t mCapacity = 0;
  int mListId;
  int mError = 0;
  // Window n is bit 7 - n % 8 of byte n / 8; a set bit is a window the
  // user may not open.
  mutable std::array<std::uint8_t, 32> mRestrictedWindows{};
  mutable bool mRestrictionsRead = false;
  std::int32_t mRestrictionsUser = 0;
  void ReadPasswordWindowRestrictions(std::int32_t user) const;
  void EnsurePasswordWindowRestrictions() const {
    if (!mRestrictionsRead) ReadPasswordWindowRestrictions(mRestrictionsUser);
  }
  // Set by the journal and register builders for the current BuildList().
  bool mLeaveUnsorted = false;
  int mRefusal = 0;
};
