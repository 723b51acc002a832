// The journal list (lists 40 and 369) and the bank register (list 238): the
// two lists that walk the transaction lines of member file 7 directly.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/accounting_date.h"
#include "foundation/kv_string.h"
#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "lists/builders/file_order_walk.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/disjoint_lists.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

constexpr int kRecordIdIndex = 1;
constexpr int kSetOrderIndex = 2;  // (group, line): a transaction's lines in order
constexpr int kJournalIndex = 4;   // (journal, year, period, day, id text, group, line, record id)
constexpr int kAccountIndex = 5;   // (account, year, period, day, journal, ...)

// Transaction line fields.
constexpr std::int32_t kAccountAt = 40;
constexpr std::int32_t kCardAt = 48;
constexpr std::int32_t kCategoryAt = 56;
constexpr std::int32_t kGroupAt = 68;
constexpr std::int32_t kLineAt = 72;  // 0 on the line that opens a group
constexpr std::int32_t kDayAt = 84;
constexpr std::int32_t kFlagsAt = 96;
constexpr std::int32_t kJournalAt = 100;
constexpr std::int32_t kKindAt = 106;
constexpr std::int32_t kWindowAt = 108;
constexpr std::int32_t kIdTextAt = 112;
constexpr std::int32_t kIdTextWidth = 10;
constexpr std::int32_t kPreviousLinkAt = 128;

constexpr std::uint16_t kPeriod13Flag = 0x0040;
constexpr std::uint16_t kPayrollFlag = 0x0008;
constexpr std::uint16_t kComparedWithPreviousFlag = 0x0001;

// Positions in a value-form key of index 4.
constexpr int kKeyJournalAt = 0;
constexpr int kKeyPeriodAt = 4;
constexpr int kKeyDayAt = 6;
constexpr int kKeyIdTextAt = 20;  // the unconverted copy of the id text
constexpr int kKeyGroupAt = 30;
constexpr int kKeyLineAt = 34;
constexpr int kKeyRecordIdAt = 38;
constexpr int kKeyLength = 42;

constexpr int kJournalSearchLength = 10;
constexpr int kAccountSearchLength = 12;
constexpr int kEveryJournal = 6;
constexpr int kPeriod13 = 13;

// Key modes of the key walk: value form in and out, and with the alternate
// collating sequence undone, which only an id-range test needs.
constexpr std::uint16_t kKeyMode = kFAKeyValueIn | kFAKeyValueOut;
constexpr std::uint16_t kKeyModeWithText = kKeyMode | kFAKeyValueOutAlt;
// Keys returned as stored, where no id text is read: every other segment
// the walk reads (journal, period, day, group, line, identifier) is
// unsigned, the same bytes in both forms, and the year, the one signed
// segment, is not read. So no key is converted back by a call of its own.
constexpr std::uint16_t kKeyStoredMode = kFAKeyValueIn;

// Card custom lists 1 to 3.
constexpr std::int32_t kCardCustomListAt[3] = {192, 196, 200};

// The entry windows whose lines the journal hides from a restricted user.
constexpr int kJournalWindows[] = {8, 9, 19, 22, 23, 26, 27, 35, 36, 98, 113, 149, 185, 206, 232};

constexpr int kJournalListId = 40;

// List 369.
constexpr int kPayrollListId = 369;
constexpr std::int16_t kPayrollLineKind = 113;
constexpr int kPayrollReport = 108;
constexpr int kAllCategoriesReport = 81;
constexpr std::int32_t kPayrollCardList = 0;  // disjoint list of the cards wanted
constexpr int kCategoryTypeA = 38;
constexpr int kCategoryTypeWages = 50;
constexpr int kCategoryTypeContribution = 205;
constexpr int kCategoryTypeB = 41;

bool IsJournalWindow(int window) {
  for (int w : kJournalWindows) {
    if (w == window) return true;
  }
  return false;
}

// The text of `width` bytes at most at `at`, up to its terminator.
CKVString FixedText(std::uint8_t const* at, int width) {
  void const* end = std::memchr(at, 0, static_cast<std::size_t>(width));
  int const length = end == nullptr ? width : static_cast<int>(static_cast<std::uint8_t const*>(end) - at);
  return CKVString(reinterpret_cast<char const*>(at), length);
}

CKVString LineIdText(HeldRecord const& line) {
  if (!line.Holds(kIdTextAt, 1)) return CKVString();
  int const room = line.GetSize() - kIdTextAt;
  return FixedText(line.GetBytes() + kIdTextAt, room < kIdTextWidth ? room : kIdTextWidth);
}

CAccountingDate LineDate(HeldRecord const& line) {
  bool const period13 = (static_cast<std::uint16_t>(line.GetShort(kFlagsAt)) & kPeriod13Flag) != 0;
  return CAccountingDate(static_cast<std::uint32_t>(line.GetLong(kDayAt)), period13);
}

// The leading bytes of a key of index 4 or 5 after its first field: the
// financial year and period of the date, then its day number.
void PutYearPeriodDay(FileAccess const& access, CAccountingDate const& date, std::uint8_t* at) {
  int year = 0;
  int period = 0;
  access.GetYearAndPeriod(date, year, period);
  codec::store_be16(at, static_cast<std::uint16_t>(year));
  codec::store_be16(at + 2, static_cast<std::uint16_t>(period));
  codec::store_be32(at + 4, date.GetDateInSeconds());
}

// Appends a line to the journal list; with group markers a line that opens a
// group (its line number 0) is preceded by 0 (ending the group before, if
// any) and its negated id.
void AppendJournalLine(ListBuilder& builder, bool markers, std::int32_t id, bool opens) {
  if (markers && opens) {
    if (builder.GetElementCount() > 0) builder.AddToList(0);
    builder.AddToList(-id);
  }
  builder.AddToList(id);
}

}  // namespace

// ---- Journal list ------------------------------------------------------------------

namespace {

// What one journal list request asks for.
struct JournalRequest {
  TransactionListUIData const& parameters;
  int journal;
  CAccountingDate from;
  CAccountingDate to;
  CKVString fromId;
  CKVString toId;
  bool checkWindows;
  bool markers;
  std::int32_t customLists[3];
  // List 369: the company's rules differ in "en_CA".
  bool canadian = false;
  std::int32_t wagesCategory = 0;

  bool AnyCustomList() const { return customLists[0] != 0 || customLists[1] != 0 || customLists[2] != 0; }
};

// The card of the line matches every custom list asked for; a line without
// a card that can be read passes.
bool PassesCustomLists(FileAccess const& access, JournalRequest const& request, std::int32_t card_id) {
  if (!request.AnyCustomList()) return true;
  HeldRecord card(access, kCardFile, card_id);
  if (!card.IsValid()) return true;
  for (int n = 0; n < 3; ++n) {
    if (request.customLists[n] != 0 && card.GetLong(kCardCustomListAt[n]) != request.customLists[n]) return false;
  }
  return true;
}

// The rules of the payroll list, first to last; false leaves the line out.
bool PassesPayrollRules(ListBuilder const& builder, JournalRequest const& request, HeldRecord const& line) {
  FileAccess const& access = builder.GetFileAccess();
  if (line.GetShort(kKindAt) != kPayrollLineKind) return false;
  std::int32_t const category = line.GetLong(kCategoryAt);
  int const type = access.GetPayrollCategoryType(category);
  bool const flag8 = (static_cast<std::uint16_t>(line.GetShort(kFlagsAt)) & kPayrollFlag) != 0;
  int const report = request.parameters.GetReportId();
  if (report == kPayrollReport && flag8 && type == kCategoryTypeA) return false;
  DisjointLists const* lists = builder.GetDisjointLists();
  if (lists != nullptr && lists->GetCurrentListCount(kPayrollCardList) > 0 &&
      !lists->IsElementInList(kPayrollCardList, line.GetLong(kCardAt))) {
    return false;
  }
  auto not_printable = [&] {
    return report != kAllCategoriesReport && !access.IsPayrollCategoryPrintableOnPayStub(category);
  };
  if (request.canadian) {
    if (report == kPayrollReport && category == request.wagesCategory) return false;
  } else if (type == kCategoryTypeWages && not_printable()) {
    return false;
  }
  if (type == kCategoryTypeContribution) {
    if (report == kPayrollReport && flag8 &&
        FileAccess::IsPayrollContributionAnExpense(access.GetPayrollCategoryEmployerExpenseType(category))) {
      return false;
    }
    if (not_printable()) return false;
  }
  if (type == kCategoryTypeB && ((report == kPayrollReport && !flag8) || not_printable())) return false;
  return true;
}

// The 10-byte search key of index 4: the journal, then the date's year,
// period and day.
struct JournalKey {
  JournalKey(FileAccess const& access, int journal, CAccountingDate const& date) {
    codec::store_be16(bytes, static_cast<std::uint16_t>(journal));
    PutYearPeriodDay(access, date, bytes + 2);
  }
  std::uint8_t bytes[kJournalSearchLength];
};

// Where a walk of index 4 that must meet every key from `date` on starts:
// the search key of the day before it in the same year and period. A seek
// pads the key past its search bytes with fill whose stored form (through
// the collating table) need not be the lowest, so a seek from the day
// itself can pass over keys of that day (the one-journal walks start so,
// as they always have); every key of the day lies after any key of the day
// before.
struct JournalStart : JournalKey {
  JournalStart(FileAccess const& access, int journal, CAccountingDate const& date) : JournalKey(access, journal, date) {
    std::uint32_t const day = codec::load_be32(bytes + 6);
    if (day > 0) codec::store_be32(bytes + 6, day - 1);
  }
};

// The lines of journal `journal` (its unsigned key value) in the request's
// dates and id range from the keys of index 4 alone, in that index's order,
// the walk starting from `from`: `take(id, group, line)` for each. False
// when a key without an identifier ended the walk; a key found first
// outside the journal takes nothing, and `next` (when given) gets the
// journal of that key, else 0x10000.
template <typename Take>
bool JournalKeys(FileAccess const& access, JournalRequest const& request, std::uint32_t journal,
                 JournalKey const& from, Take take, std::uint32_t* next = nullptr) {
  auto const value = static_cast<int>(static_cast<std::int16_t>(journal));
  JournalKey const to(access, value, request.to);
  bool const id_range = !request.fromId.IsEmpty() || !request.toId.IsEmpty();
  std::uint16_t const mode = id_range ? kKeyModeWithText : kKeyStoredMode;
  std::uint8_t key[ListBuilder::kMaxKeyBufferLength] = {};
  int length = sizeof key;
  bool found = access.FirstKeyMatch(kCashFile, kJournalIndex, mode, from.bytes, kJournalSearchLength, kCmprGE, key,
                                    &length, nullptr);
  if (next != nullptr) *next = found ? codec::load_be16(key + kKeyJournalAt) : 0x10000u;
  if (found && codec::load_be16(key + kKeyJournalAt) != journal) found = false;
  while (found && length >= kKeyLength) {
    auto const id = static_cast<std::int32_t>(codec::load_be32(key + kKeyRecordIdAt));
    if (id == 0) return false;
    CAccountingDate const date(codec::load_be32(key + kKeyDayAt), codec::load_be16(key + kKeyPeriodAt) == kPeriod13);
    // Empty bounds hold every id: its text is not read.
    if (date.IsInRange(request.from, request.to) &&
        (!id_range || access.IsIdInRange(FixedText(key + kKeyIdTextAt, kIdTextWidth), request.fromId, request.toId))) {
      take(id, codec::load_be32(key + kKeyGroupAt), codec::load_be32(key + kKeyLineAt));
    }
    length = sizeof key;
    found = access.NextKeyMatch(kCashFile, kJournalIndex, mode, to.bytes, kJournalSearchLength, kCmprLE, key, &length,
                                nullptr);
  }
  return true;
}

// One journal from the keys of index 4 alone.
void JournalKeyWalk(ListBuilder& builder, JournalRequest const& request) {
  FileAccess const& access = builder.GetFileAccess();
  JournalKey const from(access, request.journal, request.from);
  JournalKeys(access, request, static_cast<std::uint16_t>(request.journal), from,
              [&](std::int32_t id, std::uint32_t, std::uint32_t line) {
                AppendJournalLine(builder, request.markers, id, line == 0);
              });
}

// Every journal from the keys of index 4 alone: each journal's keys in the
// dates, gathered and put in the order of index 2 (group, then line, both
// unsigned; the index is unique), the order in which the record walk finds
// them. False, nothing added, where only the record walk can tell the list:
// a line without an identifier (it ends that walk wherever it stands in
// index 2), two lines of one place in index 2, or no memory.
bool EveryJournalKeyWalk(ListBuilder& builder, JournalRequest const& request) {
  FileAccess const& access = builder.GetFileAccess();
  // Index 1 is unsigned and holds every line: a line without an identifier
  // would be its first key. No key at all is left to the record walk too.
  if (access.GetRecordIDOffset(kCashFile, kRecordIdIndex) != 0 || access.FirstKeyID(kCashFile, kRecordIdIndex) == 0) {
    return false;
  }
  struct Placed {
    std::uint32_t group;
    std::uint32_t line;
    std::int32_t id;
  };
  std::vector<Placed> lines;
  try {
    // Each journal's walk lands first on a key of the next journal present.
    std::uint32_t journal = 0;
    while (journal <= 0xFFFFu) {
      std::uint32_t next = 0;
      JournalStart const from(access, static_cast<std::int16_t>(journal), request.from);
      bool const whole = JournalKeys(
          access, request, journal, from,
          [&](std::int32_t id, std::uint32_t group, std::uint32_t line) { lines.push_back({group, line, id}); }, &next);
      if (!whole) return false;
      journal = next > journal ? next : journal + 1;
    }
  } catch (std::bad_alloc const&) {
    return false;
  }
  std::sort(lines.begin(), lines.end(), [](Placed const& a, Placed const& b) {
    return a.group != b.group ? a.group < b.group : a.line < b.line;
  });
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].group == lines[i - 1].group && lines[i].line == lines[i - 1].line) return false;
  }
  for (Placed const& l : lines) AppendJournalLine(builder, request.markers, l.id, l.line == 0);
  // The file ends where the record walk leaves it: past the last line of
  // index 2.
  RecordView view;
  if (access.LastRecordMatch(kCashFile, kSetOrderIndex, nullptr, 0, kCmprLE, view)) {
    access.NextRecordMatch(kCashFile, kSetOrderIndex, nullptr, 0, kCmprLE, view);
  }
  return true;
}

// One journal in the order of index 4, or every journal in the order of
// index 2, reading each line once into a view: nothing is held. One
// journal's lines are read in file order after the walk of their keys where
// that can be made (file_order_walk.h): the same list, and the walk of
// index 4 ends where the record walk's ends.
void JournalRecordWalk(ListBuilder& builder, JournalRequest const& request) {
  FileAccess const& access = builder.GetFileAccess();
  bool const one_journal = request.journal < kEveryJournal;
  JournalKey const from(access, request.journal, request.from);
  JournalKey const to(access, request.journal, request.to);
  // Every journal walks index 2 whole: no search key, so the first and
  // each next record match.
  int const index = one_journal ? kJournalIndex : kSetOrderIndex;
  int const search_length = one_journal ? kJournalSearchLength : 0;
  // Without an id range every line is in it: its id text is not read.
  bool const id_range = !request.fromId.IsEmpty() || !request.toId.IsEmpty();
  // A line's verdict: left out, listed, or listed and opening its group.
  enum Verdict : std::uint8_t { kLeftOut, kListed, kListedOpening };
  auto const verdict = [&](HeldRecord const& line) {
    if ((!id_range || access.IsIdInRange(LineIdText(line), request.fromId, request.toId)) &&
        (request.journal == kEveryJournal || line.GetShort(kJournalAt) == request.journal)) {
      int const window = line.GetShort(kWindowAt);
      bool const hidden = request.checkWindows && IsJournalWindow(window) && builder.IsWindowPasswordRestricted(window);
      if (!hidden && LineDate(line).IsInRange(request.from, request.to) &&
          (builder.GetListId() != kPayrollListId || PassesPayrollRules(builder, request, line)) &&
          PassesCustomLists(access, request, line.GetLong(kCardAt))) {
        return line.GetLong(kLineAt) == 0 ? kListedOpening : kListed;
      }
    }
    return kLeftOut;
  };
  if (one_journal) {
    // The record walk tests its first line as any other. It ends at a line
    // without an identifier, which no read at a key's position gives: the
    // walk in file order is given up there.
    file_order::Range const range{kCashFile, kJournalIndex,        from.bytes, kJournalSearchLength,
                                  to.bytes,  kJournalSearchLength, builder.GetFileOrderMost()};
    if (file_order::Walk(
            access, range, [](HeldRecord const&) { return true; },
            [&](HeldRecord const& line, std::int32_t) { return verdict(line); },
            [&](std::int32_t id, std::uint8_t v) {
              AppendJournalLine(builder, request.markers, id, v == kListedOpening);
            })) {
      return;
    }
  }
  RecordView view;
  bool found = access.FirstRecordMatch(kCashFile, index, from.bytes, search_length, kCmprGE, view);
  // A line without an identifier ends the walk, as it always has.
  while (found && view.GetRecordId() != 0) {
    HeldRecord const line(access, view);
    if (Verdict const v = verdict(line); v != kLeftOut) {
      AppendJournalLine(builder, request.markers, line.GetRecordId(), v == kListedOpening);
    }
    found = access.NextRecordMatch(kCashFile, index, to.bytes, search_length, kCmprLE, view);
  }
}

}  // namespace

void ListBuilder::BuildTransactionList() {
  auto const* parameters = dynamic_cast<TransactionListUIData const*>(GetListUIData());
  if (parameters == nullptr) return;
  JournalRequest request{
      .parameters = *parameters,
      .journal = parameters->GetJournalId(),
      .from = parameters->GetFromDate(),
      .to = parameters->GetToDate(),
      .fromId = parameters->GetFromIdString(),
      .toId = parameters->GetToIdString(),
      .checkWindows = parameters->GetCheckIfPasswordRestricted(),
      .markers = parameters->GetIsExtra(),
      .customLists = {parameters->GetSearchCustomList1RecordId(), parameters->GetSearchCustomList2RecordId(),
                      parameters->GetSearchCustomList3RecordId()},
  };
  if (request.journal < 0 || parameters->IsDateRangeEmpty()) return;
  FileAccess const& access = GetFileAccess();
  if (GetListId() == kPayrollListId && access.GetRegionIdentifier() == "en_CA") {
    request.canadian = true;
    request.wagesCategory = access.GetPayrollWagesRecord();
  }

  // Client sort keys would gather the 0 markers in front and break every
  // group apart: a marked list keeps its walk order, and its keys.
  if (request.markers && GetSorter().SortCount() > 0) {
    SystemLog("BuildTransactionList: a list with group markers is not sorted; %d sort keys left unused.",
              GetSorter().SortCount());
    LeaveListUnsorted();
  }

  bool const one_journal = request.journal < kEveryJournal;
  // The key walk cannot see windows or cards: whenever either may leave a
  // line out, the records are read.
  bool const keys_suffice = GetListId() == kJournalListId && !request.AnyCustomList() &&
                            (!request.checkWindows || !SourceRestrictionsApply(kCashFile));
  if (keys_suffice && one_journal) {
    JournalKeyWalk(*this, request);
  } else if (!keys_suffice || request.journal != kEveryJournal || !EveryJournalKeyWalk(*this, request)) {
    JournalRecordWalk(*this, request);
  }
  if (request.markers && GetElementCount() > 0) AddToList(0);
}

// ---- Bank register -------------------------------------------------------------------

namespace {

struct RegisterSort {
  int sortBy;
  std::int32_t keys[5];  // 0 ends the keys
};
constexpr RegisterSort kRegisterSorts[] = {
    {0, {26087, 3703, 3702, 3691, 3712}},
    {1, {3703, 3702, 3691, 3712, 26087}},
    {5, {}},
    {6, {27734, 3691, 26087}},
    {7, {27739, 3691, 26087}},
    {8, {27738, 3691, 26087}},
    {9, {3785, 3677, 3691, 26087}},
    {10, {3784, 3677, 3691, 26087}},
};

void AddRegisterSortKeys(ListSorter& sorter, int sort_by) {
  sorter.SetFileId(kCashFile);
  for (RegisterSort const& row : kRegisterSorts) {
    if (row.sortBy != sort_by) continue;
    for (std::int32_t field : row.keys) {
      if (field != 0) sorter.AddSort(field);
    }
    return;
  }
  SystemLog("BuildBankRegisterList: Unhandled sort type encountered. Add type %d", sort_by);
}

// A flagged line repeats the one before it in its transaction when that line
// is of the same group and account and carries a link at 128. `position` is
// the line's, `previous` the walk's second view, for the line before.
bool RepeatsPreviousLine(FileAccess const& access, HeldRecord const& line, std::int32_t position,
                         RecordView& previous_view) {
  if (position == 0 || !access.SetCurrentIndexPosition(kCashFile, kSetOrderIndex, position)) return false;
  if (!access.PrevRecordMatch(kCashFile, kSetOrderIndex, nullptr, 0, kCmprLE, previous_view)) return false;
  HeldRecord const previous(access, previous_view);
  return previous.GetLong(kGroupAt) == line.GetLong(kGroupAt) &&
         previous.GetLong(kAccountAt) == line.GetLong(kAccountAt) && previous.GetLong(kPreviousLinkAt) != 0;
}

}  // namespace

void ListBuilder::BuildBankRegisterList() {
  auto const* parameters = dynamic_cast<TransactionListUIData const*>(GetListUIData());
  if (parameters == nullptr) return;
  std::int32_t const account = parameters->GetFilterByRecordId();
  CAccountingDate const from = parameters->GetFromDate();
  CAccountingDate const to = parameters->GetToDate();
  if (account == 0 || from.GetDateInSeconds() == 0 || to.GetDateInSeconds() == 0) return;

  FileAccess const& access = GetFileAccess();
  bool const restricted = SourceRestrictionsApply(kCashFile);
  std::uint8_t key[kAccountSearchLength];
  codec::store_be32(key, static_cast<std::uint32_t>(account));
  PutYearPeriodDay(access, from, key + 4);
  std::uint8_t to_key[kAccountSearchLength];
  std::memcpy(to_key, key, sizeof to_key);
  PutYearPeriodDay(access, to, to_key + 4);
  RecordView previous_view;
  auto const first_passes = [&](HeldRecord const& first) {
    return first.GetLong(kAccountAt) == account && !access.IsPostDated(LineDate(first), to);
  };
  // `position_of()` gives the line's position, asked only of a flagged line.
  auto const listed = [&](HeldRecord const& line, auto position_of) {
    bool const shown = !access.IsPostDated(LineDate(line), to) &&
                       !(restricted && IsWindowPasswordRestricted(line.GetShort(kWindowAt)));
    if (!shown) return false;
    bool const flagged = (static_cast<std::uint16_t>(line.GetShort(kFlagsAt)) & kComparedWithPreviousFlag) != 0;
    return !flagged || !RepeatsPreviousLine(access, line, position_of(), previous_view);
  };
  file_order::Range const range{kCashFile,    kAccountIndex,        key, kAccountSearchLength,
                                to_key,       kAccountSearchLength, GetFileOrderMost()};
  if (!file_order::Walk(
          access, range, first_passes,
          [&](HeldRecord const& line, std::int32_t position) { return listed(line, [position] { return position; }); },
          [&](std::int32_t id, std::uint8_t) { AddToList(id); })) {
    // Each line is read once into a view and nothing is held.
    RecordView view;
    bool found = access.FirstRecordMatch(kCashFile, kAccountIndex, key, kAccountSearchLength, kCmprGE, view);
    if (found) found = first_passes(HeldRecord(access, view));
    while (found) {
      HeldRecord const line(access, view);
      if (listed(line, [&] { return access.GetCurrentIndexPosition(kCashFile, kAccountIndex); })) {
        AddToList(line.GetRecordId());
      }
      found = access.NextRecordMatch(kCashFile, kAccountIndex, to_key, kAccountSearchLength, kCmprLE, view);
    }
  }
  AddRegisterSortKeys(GetSorter(), GetListUIData()->GetSortBy());
}
