// Search-by walks over transaction lines: for one element of a search-by
// list, the lines between two dates on an index whose keys begin with
// (element, fiscal year, period, day number). A key walk answers from the
// keys alone; a record walk reads each line for the tests that need it. The
// choice is a matter of cost: each walk takes its key walk only when the
// tests that need the record are absent, so both give the same list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "codec/byte_order.h"
#include "lists/access/file_access.h"
#include "lists/builders/file_order_ranges.h"
#include "lists/builders/file_order_walk.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/records/member_file_numbers.h"
#include "lists/records/transaction_line_fields.h"
#include "lists/request/disjoint_lists.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

using namespace transaction_lines;

// The keys of the six walked indexes share one form.
constexpr int kSearchKeyLength = 12;  // element, fiscal year, period, day number
constexpr int kKeyElementAt = 0;
constexpr int kKeyYearAt = 4;
constexpr int kKeyPeriodAt = 6;
constexpr int kKeyDayAt = 8;
constexpr int kKeyJournalAt = 12;
constexpr int kKeyIdTextAt = 24;  // the id text as it stands (conversion flag 0x4)
constexpr int kKeyRecordIdAt = 42;
constexpr int kKeyLength = 46;
constexpr std::int16_t kPeriod13 = 13;

constexpr std::uint16_t kKeyFlags = kFAKeyValueIn | kFAKeyValueOut;
constexpr std::uint16_t kKeyFlagsWithIdText = kKeyFlags | kFAKeyValueOutAlt;

constexpr int kEveryJournal = 6;

// A pass over the ranges of many elements holds this many times the keys
// one walk may hold (at the default bound about 60 MiB of keys, entries
// and their order): each pass reads every page its lines lie on, and the
// lines of a large file's elements lie all over it, so fewer passes read
// far fewer pages.
constexpr std::size_t kRangesPassShare = 4;

// Where the lines of one walk keep what the walks read.
struct LineLayout {
  std::int16_t file;
  int index;
  std::int32_t elementAt;
  std::int32_t dateAt;
  std::int32_t flagsAt;
  std::uint16_t period13Mask;
  std::int32_t journalAt;
  std::int32_t idTextAt;
};

constexpr LineLayout CashLines(int index, std::int32_t element_at) {
  return {kCashFile, index, element_at, kDateAt, kFlagsAt, kPeriod13Flag, kJournalAt, kIdTextAt};
}
constexpr LineLayout kAccountLines = CashLines(5, kAccountAt);
constexpr LineLayout kCardLines = CashLines(6, kCardAt);
constexpr LineLayout kSaleLines = CashLines(7, kSaleAt);
constexpr LineLayout kPayrollLines = CashLines(8, kPayrollCategoryAt);
constexpr LineLayout kItemLines = CashLines(19, kItemAt);
constexpr LineLayout kAllocations = {kJobLineFile,       5,
                                     kAllocationElementAt, kAllocationDateAt,
                                     kAllocationFlagsAt,   kAllocationPeriod13Flag,
                                     kAllocationJournalAt, kAllocationIdTextAt};

// The "includedType" of categories, whose balance-sheet rule the
// allocations' value decides.
constexpr int kCategoryType = 6;

// The items register's disjoint lists (jobs: list 4) and the allocation
// kind of list 7.
constexpr std::int32_t kCardsList = 3;
constexpr std::int32_t kAllocationsList = 7;
constexpr std::int32_t kListEight = 8;
constexpr std::int32_t kCurrenciesList = 9;
constexpr int kOtherAllocationKind = 130;

using Search = ListBuilder::SearchBy;

// One line as a key walk meets it.
struct KeyLine {
  std::int32_t id;
  int journal;
  std::uint8_t const* idText;  // kIdTextLength bytes of the key
};

CKVString IdText(std::uint8_t const* bytes) {
  int length = 0;
  while (length < kIdTextLength && bytes[length] != 0) ++length;
  return CKVString(reinterpret_cast<char const*>(bytes), length);
}

CKVString IdText(HeldRecord const& line, std::int32_t at) {
  std::uint8_t bytes[kIdTextLength];
  line.CopyBytes(at, kIdTextLength, bytes);
  return IdText(bytes);
}

CAccountingDate DateOf(HeldRecord const& line, std::int32_t date_at, std::int32_t flags_at, std::uint16_t mask) {
  auto const flags = static_cast<std::uint16_t>(line.GetShort(flags_at));
  return CAccountingDate(static_cast<std::uint32_t>(line.GetLong(date_at)), (flags & mask) != 0);
}

TransactionListUIData const* TransactionParameters(ListBuilder const& builder) {
  return dynamic_cast<TransactionListUIData const*>(builder.GetListUIData());
}

// The tests that several walks share.
class LineTests {
 public:
  LineTests(ListBuilder const& builder, Search const& search) : mBuilder(builder), mSearch(search) {}

  bool Journal(int journal) const { return mSearch.journal == kEveryJournal || mSearch.journal == journal; }
  // The id text is read only when a bound is set.
  bool Id(std::uint8_t const* key_text) const { return !mSearch.IdBounded() || IdInRange(IdText(key_text)); }
  bool Id(HeldRecord const& line, std::int32_t at) const {
    return !mSearch.IdBounded() || IdInRange(IdText(line, at));
  }
  bool Memo(std::int32_t line_id) const {
    return mSearch.memo.IsEmpty() || mBuilder.AdvancedInquiryFiltersMemoFilter(line_id, mSearch.memo);
  }
  bool Memo(HeldRecord const& line) const {
    return mSearch.memo.IsEmpty() || mBuilder.AdvancedInquiryFiltersMemoFilter(line, mSearch.memo);
  }
  bool Amount(std::int32_t line_id) const {
    return !mSearch.AmountBounded() ||
           mBuilder.AdvancedInquiryFiltersAmountFilter(line_id, mSearch.fromAmount, mSearch.toAmount);
  }
  // Memo and amount of the cash line that a job allocation belongs to.
  bool AllocationMemo(std::int32_t allocation_id) const {
    return mSearch.memo.IsEmpty() || mBuilder.AdvancedInquiryFiltersCategoryMemoFilter(allocation_id, mSearch.memo);
  }
  bool AllocationAmount(std::int32_t allocation_id) const {
    return !mSearch.AmountBounded() ||
           mBuilder.AdvancedInquiryFiltersCategoryAmountFilter(allocation_id, mSearch.fromAmount, mSearch.toAmount);
  }
  bool Window(std::int32_t window) const {
    return !mSearch.checkRestrictions || !mBuilder.IsWindowPasswordRestricted(window);
  }
  // The common key walk's tests.
  bool JournalAndId(KeyLine const& line) const { return Journal(line.journal) && Id(line.idText); }

 private:
  bool IdInRange(CKVString const& text) const {
    return mBuilder.GetFileAccess().IsIdInRange(text, mSearch.fromId, mSearch.toId);
  }

  ListBuilder const& mBuilder;
  Search const& mSearch;
};

void StoreSearchKey(FileAccess const& access, std::int32_t element, CAccountingDate const& date,
                    std::uint8_t (&key)[kSearchKeyLength]) {
  int year = 0;
  int period = 0;
  access.GetYearAndPeriod(date, year, period);
  codec::store_be32(key + kKeyElementAt, static_cast<std::uint32_t>(element));
  codec::store_be16(key + kKeyYearAt, static_cast<std::uint16_t>(year));
  codec::store_be16(key + kKeyPeriodAt, static_cast<std::uint16_t>(period));
  codec::store_be32(key + kKeyDayAt, date.GetDateInSeconds());
}

bool Restricted(ListBuilder const& builder, Search const& search) {
  return search.checkRestrictions && builder.SourceRestrictionsApply(kCashFile);
}

// Whether the first line of an element's walk lets it list anything: it
// must be the element's and not past the to-date.
bool FirstLinePasses(FileAccess const& access, LineLayout const& layout, std::int32_t element,
                     CAccountingDate const& to, HeldRecord const& line) {
  CAccountingDate const date = DateOf(line, layout.dateAt, layout.flagsAt, layout.period13Mask);
  return line.GetLong(layout.elementAt) == element && !access.IsPostDated(date, to);
}

// The record walks of several elements (`search.elements`, in the list's
// order) made as one: their ranges of keys are collected in the order of
// their ids, so that the searches sweep the index rather than jump about
// it, the lines of all of them are read in one pass in file order, and
// each element's lines are listed in its turn as its own walk lists them.
// An element whose range cannot be read so goes to `walk_alone` in its
// turn. False, having done nothing, when the index's records cannot be
// read so at all, or memory lacks.
template <typename RecordTest, typename WalkAlone>
bool WalkElementsInFileOrder(ListBuilder& builder, LineLayout const& layout, Search const& search,
                             RecordTest record_test, WalkAlone walk_alone) {
  FileAccess const& access = builder.GetFileAccess();
  file_order::Ranges ranges(access, layout.file, layout.index, builder.GetFileOrderMost() * kRangesPassShare);
  if (!ranges.On()) return false;
  // Each element once, and for each where its listed lines lie in `listed`.
  struct Answer {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool alone = false;
  };
  std::vector<std::int32_t> ids;
  std::vector<Answer> answers;
  std::vector<std::size_t> taken;  // the place in `ids` of each range collected
  std::vector<std::int32_t> listed;
  try {
    ids.assign(search.elements.begin(), search.elements.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    answers.resize(ids.size());
    taken.reserve(ids.size());
  } catch (std::bad_alloc const&) {
    return false;
  }
  auto const first_passes = [&](std::size_t r, HeldRecord const& line) {
    return FirstLinePasses(access, layout, ids[taken[r]], search.to, line);
  };
  auto const answer_taken = [&] {
    ranges.Read(first_passes, record_test);
    for (std::size_t r = 0; r < taken.size(); ++r) {
      Answer& answer = answers[taken[r]];
      answer.begin = listed.size();
      try {
        answer.alone = !ranges.Answer(r, [&](std::int32_t id, std::uint8_t) { listed.push_back(id); });
      } catch (std::bad_alloc const&) {
        listed.resize(answer.begin);
        answer.alone = true;
      }
      answer.end = listed.size();
    }
    ranges.Clear();
    taken.clear();
  };
  // The dates' years and periods are every element's.
  std::uint8_t from_key[kSearchKeyLength];
  std::uint8_t to_key[kSearchKeyLength];
  StoreSearchKey(access, 0, search.from, from_key);
  StoreSearchKey(access, 0, search.to, to_key);
  for (std::size_t u = 0; u < ids.size();) {
    codec::store_be32(from_key + kKeyElementAt, static_cast<std::uint32_t>(ids[u]));
    codec::store_be32(to_key + kKeyElementAt, static_cast<std::uint32_t>(ids[u]));
    file_order::Range const range{layout.file, layout.index, from_key, kSearchKeyLength, to_key, kSearchKeyLength};
    switch (ranges.Collect(range)) {
      case file_order::Ranges::Take::kTaken: taken.push_back(u++); break;
      case file_order::Ranges::Take::kFull: answer_taken(); break;
      case file_order::Ranges::Take::kAlone: answers[u++].alone = true; break;
    }
  }
  answer_taken();
  for (std::int32_t const element : search.elements) {
    Answer const& answer = answers[static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), element) -
                                                            ids.begin())];
    if (answer.alone) {
      walk_alone(element);
      continue;
    }
    for (std::size_t k = answer.begin; k < answer.end; ++k) builder.AddToList(listed[k]);
  }
  return true;
}

bool ChooseKeyWalk(ListBuilder const& builder, bool by_rule) {
  switch (builder.GetSearchWalkForTesting()) {
    case ListBuilder::SearchWalkForTesting::kKeyWalk: return true;
    case ListBuilder::SearchWalkForTesting::kRecordWalk: return false;
    case ListBuilder::SearchWalkForTesting::kByRule: break;
  }
  return by_rule;
}

// The walk over the element's lines from the from-date's key up to the
// to-date's: the first entry found must be the element's and not past the
// to-date, every later one comes while its first 12 key bytes are at most
// the to-date's.
template <typename KeyTest, typename RecordTest>
void WalkLines(ListBuilder& builder, LineLayout const& layout, Search const& search, bool key_walk,
               KeyTest key_test, RecordTest record_test) {
  if (!search.elements.empty()) {
    Search one = search;
    one.elements = {};
    auto const walk_alone = [&](std::int32_t element) {
      one.element = element;
      WalkLines(builder, layout, one, key_walk, key_test, record_test);
    };
    if (key_walk || !WalkElementsInFileOrder(builder, layout, search, record_test, walk_alone)) {
      for (std::int32_t const element : search.elements) walk_alone(element);
    }
    return;
  }
  if (search.element == 0) return;
  FileAccess const& access = builder.GetFileAccess();
  std::uint8_t from_key[kSearchKeyLength];
  std::uint8_t to_key[kSearchKeyLength];
  StoreSearchKey(access, search.element, search.from, from_key);
  StoreSearchKey(access, search.element, search.to, to_key);

  if (key_walk) {
    std::uint16_t const flags = search.IdBounded() ? kKeyFlagsWithIdText : kKeyFlags;
    // Where the listed lines are read ahead for a sort, the keys come in
    // stored form, with their positions, several in one call, and are
    // converted here as the walk would convert them.
    file_order::ReadAhead ahead(access, layout.file, layout.index, builder.GetFileOrderMost());
    std::uint16_t const asked = ahead.On() ? kFAKeyValueIn : flags;
    auto const value_out = static_cast<std::uint16_t>(flags & (kFAKeyValueOut | kFAKeyValueOutAlt));
    constexpr int kSteps = FileAccess::kKeyStepsAtMost;
    int const steps = ahead.On() ? kSteps : 1;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(kSteps) * ListBuilder::kMaxKeyBufferLength);
    std::vector<std::uint8_t> keys(stored.size());
    std::int32_t positions[kSteps] = {};
    int length = ListBuilder::kMaxKeyBufferLength;
    bool more = access.FirstKeyMatch(layout.file, layout.index, asked, from_key, kSearchKeyLength, kCmprGE,
                                     keys.data(), &length, &positions[0]);
    int n = more ? 1 : 0;
    bool first = true;
    while (n > 0) {
      auto const stride = static_cast<std::size_t>(length);
      if (ahead.On()) {
        std::memcpy(stored.data(), keys.data(), stride * static_cast<std::size_t>(n));
        access.UntransformIXKeys(layout.file, layout.index, value_out, keys.data(), length, n);
      }
      for (int i = 0; i < n; ++i) {
        std::uint8_t const* key = keys.data() + stride * static_cast<std::size_t>(i);
        if (first) {
          first = false;
          if (length < kKeyLength) return;
          auto const element = static_cast<std::int32_t>(codec::load_be32(key + kKeyElementAt));
          bool const in_period13 = static_cast<std::int16_t>(codec::load_be16(key + kKeyPeriodAt)) == kPeriod13;
          CAccountingDate const first_date(codec::load_be32(key + kKeyDayAt), in_period13);
          if (element != search.element || access.IsPostDated(first_date, search.to)) return;
        }
        if (length >= kKeyLength) {
          KeyLine const line{static_cast<std::int32_t>(codec::load_be32(key + kKeyRecordIdAt)),
                             static_cast<std::int16_t>(codec::load_be16(key + kKeyJournalAt)),
                             key + kKeyIdTextAt};
          if (key_test(line)) {
            builder.AddToList(line.id);
            ahead.Add(positions[i], stored.data() + stride * static_cast<std::size_t>(i), length);
          }
        }
      }
      if (!more) break;
      length = ListBuilder::kMaxKeyBufferLength;
      n = access.NextKeyMatches(layout.file, layout.index, asked, to_key, kSearchKeyLength, kCmprLE, keys.data(),
                                steps, &length, &more, positions);
    }
    ahead.Read();
    return;
  }

  auto const first_passes = [&](HeldRecord const& line) {
    return FirstLinePasses(access, layout, search.element, search.to, line);
  };
  file_order::Range const range{layout.file, layout.index,     from_key, kSearchKeyLength,
                                to_key,      kSearchKeyLength, builder.GetFileOrderMost()};
  if (file_order::Walk(
          access, range, first_passes, [&](HeldRecord const& line, std::int32_t) { return record_test(line); },
          [&](std::int32_t id, std::uint8_t) { builder.AddToList(id); })) {
    return;
  }
  // Each line is read once into a view; nothing is held.
  RecordView view;
  bool found = access.FirstRecordMatch(layout.file, layout.index, from_key, kSearchKeyLength, kCmprGE, view);
  if (found && !first_passes(HeldRecord(access, view))) return;
  while (found) {
    HeldRecord const line(access, view);
    if (record_test(line)) builder.AddToList(line.GetRecordId());
    found = access.NextRecordMatch(layout.file, layout.index, to_key, kSearchKeyLength, kCmprLE, view);
  }
}

int JournalOf(HeldRecord const& line, LineLayout const& layout) { return line.GetShort(layout.journalAt); }

// The record walk's tests of a cash line other than the walk's own, in the
// order that the account and sale walks make them.
bool JournalIdWindowMemoAmount(LineTests const& tests, LineLayout const& layout, HeldRecord const& line) {
  std::int32_t const id = line.GetRecordId();
  return tests.Journal(JournalOf(line, layout)) && tests.Id(line, layout.idTextAt) &&
         tests.Window(line.GetShort(kWindowAt)) && tests.Memo(line) && tests.Amount(id);
}

// The same tests in the order of the card, item and payroll walks.
bool IdMemoAmount(LineTests const& tests, LineLayout const& layout, HeldRecord const& line) {
  std::int32_t const id = line.GetRecordId();
  return tests.Id(line, layout.idTextAt) && tests.Memo(line) && tests.Amount(id);
}
bool JournalWindow(LineTests const& tests, LineLayout const& layout, HeldRecord const& line) {
  return tests.Journal(JournalOf(line, layout)) && tests.Window(line.GetShort(kWindowAt));
}

bool IsComplete(CAccountingDate const& date) {
  DateTimeRec const calendar = date.GetDateTimeRec();
  return date.GetDateInSeconds() != 0 && calendar.year != 0 && calendar.month != 0 && calendar.day != 0;
}

// The items register's own tests, in their order, with what they need of
// the request read once per walk.
class RegisterTests {
 public:
  RegisterTests(ListBuilder const& builder, LineTests const& tests)
      : mBuilder(builder), mAccess(builder.GetFileAccess()), mLists(*builder.GetDisjointLists()), mTests(tests) {
    if (TransactionListUIData const* parameters = TransactionParameters(builder)) {
      mSecondFrom = parameters->GetSecondFromDate();
      mSecondTo = parameters->GetSecondToDate();
    }
    // Each second bound applies when it is a whole date; one left empty is
    // open rather than a bound at day 0.
    mBySecondFrom = IsComplete(mSecondFrom);
    mBySecondTo = IsComplete(mSecondTo);
    mByCards = Chosen(kCardsList);
    mByJobs = Chosen(kJobsList);
    mByAllocations = Chosen(kAllocationsList);
    mByCurrencies = Chosen(kCurrenciesList);
    mByListEight = Chosen(kListEight);
  }

  bool Pass(HeldRecord const& line) const {
    std::int32_t const id = line.GetRecordId();
    if (mByCards) {
      HeldRecord const first(mAccess, kCashFile, mAccess.FirstCashInSet(id));
      if (first.IsValid() && !mLists.IsElementInList(kCardsList, first.GetLong(kCardAt))) return false;
    }
    if (mByJobs) {
      bool const split = (static_cast<std::uint16_t>(line.GetShort(kSecondFlagsAt)) & kSplitOverJobsFlag) != 0;
      if (split ? !mBuilder.FilterMultipleJobs(id) : !mLists.IsElementInList(kJobsList, line.GetLong(kJobAt))) {
        return false;
      }
    }
    if (mByAllocations &&
        !mLists.IsElementInList(kAllocationsList, mAccess.FindJCashByCash(id, 0, true, kOtherAllocationKind))) {
      return false;
    }
    if (mByCurrencies &&
        !mLists.IsElementInList(kCurrenciesList,
                                mAccess.GetRecordsCurrencyId(kCurrencyLinkFile, line.GetLong(kCurrencyLinkAt), true))) {
      return false;
    }
    if (!mTests.Id(line, kItemLines.idTextAt)) return false;
    if (mByListEight && !mLists.IsElementInList(kListEight, line.GetLong(kListEightAt))) return false;
    if (mBySecondFrom || mBySecondTo) {
      CAccountingDate const second = DateOf(line, kSecondDateAt, kItemLines.flagsAt, kItemLines.period13Mask);
      if (mBySecondTo && mAccess.IsPostDated(second, mSecondTo)) return false;
      if (mBySecondFrom && mAccess.IsPreDated(second, mSecondFrom)) return false;
    }
    if (!mTests.Memo(line) || !mTests.Amount(id) || !mTests.Journal(JournalOf(line, kItemLines))) return false;
    if ((static_cast<std::uint16_t>(line.GetShort(kItemLines.flagsAt)) & kRegisterLeftOutFlag) != 0) return false;
    return mTests.Window(line.GetShort(kWindowAt));
  }

 private:
  bool Chosen(std::int32_t list_id) const { return mLists.GetCurrentListCount(list_id) != 0; }

  ListBuilder const& mBuilder;
  FileAccess const& mAccess;
  DisjointLists const& mLists;
  LineTests const& mTests;
  CAccountingDate mSecondFrom;
  CAccountingDate mSecondTo;
  bool mBySecondFrom = false;
  bool mBySecondTo = false;
  bool mByCards = false;
  bool mByJobs = false;
  bool mByAllocations = false;
  bool mByCurrencies = false;
  bool mByListEight = false;
};

// The card walk's test of the sale or purchase a line links to, by the
// request's four sale and purchase id bounds; none set passes.
struct SaleIdBounds {
  CKVString from;
  CKVString to;
  CKVString theirFrom;
  CKVString theirTo;

  bool AnySet() const { return !from.IsEmpty() || !to.IsEmpty() || !theirFrom.IsEmpty() || !theirTo.IsEmpty(); }
};

SaleIdBounds SaleIdBoundsOf(ListBuilder const& builder) {
  TransactionListUIData const* parameters = TransactionParameters(builder);
  if (parameters == nullptr) return {};
  return {parameters->GetFromSalePurchaseIdString(), parameters->GetToSalePurchaseIdString(),
          parameters->GetFromTheirSalePurchaseIdString(), parameters->GetToTheirSalePurchaseIdString()};
}

}  // namespace

void ListBuilder::BuildSearchByAccountList(Search const& search) {
  LineTests const tests(*this, search);
  bool const key_walk = ChooseKeyWalk(*this, !Restricted(*this, search) && search.RecordFiltersAbsent());
  WalkLines(
      *this, kAccountLines, search, key_walk, [&](KeyLine const& line) { return tests.JournalAndId(line); },
      [&](HeldRecord const& line) { return JournalIdWindowMemoAmount(tests, kAccountLines, line); });
}

void ListBuilder::BuildSearchByCardList(Search const& search) {
  LineTests const tests(*this, search);
  SaleIdBounds const sale_ids = SaleIdBoundsOf(*this);
  // The keys hold no sale or purchase: with one of its bounds set, only
  // the records can answer.
  bool const key_walk =
      ChooseKeyWalk(*this, !Restricted(*this, search) && search.RecordFiltersAbsent() && !sale_ids.AnySet());
  WalkLines(
      *this, kCardLines, search, key_walk, [&](KeyLine const& line) { return tests.JournalAndId(line); },
      [&](HeldRecord const& line) {
        if (!IdMemoAmount(tests, kCardLines, line) || !JournalWindow(tests, kCardLines, line)) return false;
        if (!sale_ids.AnySet()) return true;
        std::int32_t const sale = line.GetLong(kSaleAt);
        return sale != 0 && AreInvoiceNumbersInRange(sale, sale_ids.from, sale_ids.to, sale_ids.theirFrom,
                                                     sale_ids.theirTo);
      });
}

void ListBuilder::BuildSearchByItemList(Search const& search) {
  LineTests const tests(*this, search);
  // The register leaves out lines flagged in a word the keys do not hold:
  // it always reads the records.
  bool const register_list = mListId == 259;
  RegisterTests const register_tests(*this, tests);
  bool const key_walk =
      ChooseKeyWalk(*this, !register_list && !Restricted(*this, search) && search.RecordFiltersAbsent());
  WalkLines(
      *this, kItemLines, search, key_walk, [&](KeyLine const& line) { return tests.JournalAndId(line); },
      [&](HeldRecord const& line) {
        if (register_list) return register_tests.Pass(line);
        return IdMemoAmount(tests, kItemLines, line) && JournalWindow(tests, kItemLines, line);
      });
}

void ListBuilder::BuildSearchByInvoiceOrOrderList(Search const& search) {
  LineTests const tests(*this, search);
  bool const key_walk = ChooseKeyWalk(*this, !Restricted(*this, search));
  WalkLines(
      *this, kSaleLines, search, key_walk,
      [&](KeyLine const& line) { return tests.JournalAndId(line) && tests.Memo(line.id) && tests.Amount(line.id); },
      [&](HeldRecord const& line) { return JournalIdWindowMemoAmount(tests, kSaleLines, line); });
}

void ListBuilder::BuildSearchByPayrollCategoryList(Search const& search) {
  LineTests const tests(*this, search);
  bool const by_card = search.card > 0;
  bool const key_walk =
      ChooseKeyWalk(*this, !Restricted(*this, search) && search.RecordFiltersAbsent() && !by_card);
  WalkLines(
      *this, kPayrollLines, search, key_walk, [&](KeyLine const& line) { return tests.JournalAndId(line); },
      [&](HeldRecord const& line) {
        return IdMemoAmount(tests, kPayrollLines, line) &&
               (!by_card || AdvancedInquiryFiltersCardFilter(line.GetRecordId(), search.card)) &&
               JournalWindow(tests, kPayrollLines, line);
      });
}

void ListBuilder::BuildSearchByCategoryOrJobList(Search const& search) {
  LineTests const tests(*this, search);
  TransactionListUIData const* parameters = TransactionParameters(*this);
  bool const balance_sheet_included = parameters != nullptr && parameters->IsBalanceSheetIncluded();
  bool const only_unvalued = !balance_sheet_included && mParameters->GetIncludedType() == kCategoryType;
  bool const key_walk = ChooseKeyWalk(
      *this, balance_sheet_included && !Restricted(*this, search) && !search.RecordFiltersAbsent());
  WalkLines(
      *this, kAllocations, search, key_walk,
      [&](KeyLine const& line) {
        return tests.JournalAndId(line) && tests.AllocationMemo(line.id) && tests.AllocationAmount(line.id);
      },
      [&](HeldRecord const& line) {
        std::int32_t const id = line.GetRecordId();
        return tests.Id(line, kAllocations.idTextAt) && tests.AllocationMemo(id) &&
               tests.AllocationAmount(id) && tests.Journal(JournalOf(line, kAllocations)) &&
               tests.Window(GetFileAccess().GetEntryWindowOfJCashRecordId(id)) &&
               (!only_unvalued || line.GetShort(kAllocationBalanceAt) == 0);
      });
}
