// The registers of sales and purchases (lists 206, 207), the lists that
// analyse payables and receivables (38, 39) and the recurring transactions
// (29).
#include <cstdint>

#include "codec/byte_order.h"
#include "foundation/accounting_date.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/records/list_errors.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

// Key walks of member file 15 by key mode 3: value form in and out.
constexpr std::uint16_t kKeyMode = kFAKeyValueIn | kFAKeyValueOut;

// A walk over member file 15 and where its keys carry the day and the id.
struct SaleWalk {
  int index;
  int dayAt;
  int recordIdAt;
};
constexpr SaleWalk kByKind = {2, 26, 30};            // (kind, invoice, ..., day, id)
constexpr SaleWalk kByKindAndStatus = {3, 8, 32};    // (kind, status, year, period, day, ...)
constexpr SaleWalk kByCardAndStatus = {4, 10, 34};   // (card, status, year, period, day, ...)
constexpr int kSaleKeyStatusAt = 4;                  // in a key of index 4

constexpr std::int16_t kSaleKind = 22;
constexpr std::int16_t kPurchaseKind = 23;
constexpr std::int32_t kSaleRegisterSortKey = 7904;

// includedType of the registers: 0 every status, 1 to 5 one status (t - 1),
// 4 and 6 without dates, 6 the recurring templates.
constexpr int kEveryStatus = 0;
constexpr int kLastStatusType = 5;
constexpr int kUndatedStatusType = 4;
constexpr int kTemplatesType = 6;

// Recurring sales and purchases: kind journal + 30; the template kind that
// needs time billing.
constexpr int kRecurringSaleIndex = 3;
constexpr std::int16_t kRecurringKindBase = 30;
constexpr std::int32_t kTemplateKindAt = 80;
constexpr std::int16_t kTimeBillingTemplate = 3;

// Recurring cash: by window owner, or every one by name.
constexpr int kRecurringCashByOwner = 4;
constexpr int kRecurringCashByName = 3;
constexpr std::int32_t kRecurringCashFilterAt = 56;  // 0 on the recurring entries themselves
// The entry window that owns the recurring entries of a journal.
struct OwnerWindow {
  int journal;
  int window;
};
constexpr OwnerWindow kOwnerWindows[] = {{0, 19}, {3, 22}, {4, 23}};

// Payables and receivables.
constexpr int kCardKindIndex = 4;
constexpr std::int16_t kCustomerKind = 15;
constexpr std::int16_t kSupplierKind = 16;
constexpr std::int16_t kFirstOpenStatus = 2;
constexpr std::int16_t kClosedStatus = 4;  // at or above: no amount left
constexpr int kLinesByCategory = 7;

constexpr int kEveryJournal = 6;

bool HasDate(CAccountingDate const& date) {
  DateTimeRec const calendar = date.GetDateTimeRec();
  return calendar.year != 0 && calendar.month != 0 && calendar.day != 0;
}

// a before b by year, then month, then day.
bool IsBefore(CAccountingDate const& a, CAccountingDate const& b) {
  DateTimeRec const x = a.GetDateTimeRec();
  DateTimeRec const y = b.GetDateTimeRec();
  if (x.year != y.year) return x.year < y.year;
  if (x.month != y.month) return x.month < y.month;
  return x.day < y.day;
}

// Criterion n on data field m of the listed record, the first free ones:
// links of the client's criteria may use more data fields than there are
// criteria. False, the criteria unchanged, when either is full.
template <typename Value>
bool AddOwnCriterion(ComparisonCriteria& criteria, std::int16_t file, int disp, std::int32_t type, CmprType rel,
                     Value value) {
  int const n = criteria.GetCriteriaCount();
  int const m = criteria.GetDataFieldCount();
  if (n >= ComparisonCriteria::kMaxCriteria || m >= ComparisonCriteria::kMaxDataFields) return false;
  criteria.SetDataField(m, file, ComparisonCriteria::kUnlinkedDataField, disp, 0, type);
  criteria.SetCriteria(n, static_cast<std::int16_t>(m), rel, value);
  criteria.SetCriteriaCount(n + 1);
  return true;
}

void Store16(std::uint8_t* at, int value) { codec::store_be16(at, static_cast<std::uint16_t>(value)); }
void Store32(std::uint8_t* at, std::int32_t value) { codec::store_be32(at, static_cast<std::uint32_t>(value)); }

}  // namespace

// ---- Sales and purchases registers ------------------------------------------------------

void ListBuilder::BuildSalesAndPurchasesRegisterList() {
  auto const* parameters = dynamic_cast<TransactionListUIData const*>(GetListUIData());
  if (parameters == nullptr) return;
  FileAccess const& access = GetFileAccess();
  bool const sales = GetListId() == 206;
  int const t = parameters->GetIncludedType();
  bool const by_card = parameters->GetSearchByType() != 0;

  if (t == kTemplatesType) {
    std::uint8_t kind[2];
    Store16(kind, kRecurringKindBase + (sales ? 0 : 1));
    bool const time_billing = parameters->IsTimeBillingSupported();
    char** found = access.FirstRecordMatch(kRecurringSaleFile, kRecurringSaleIndex, kind, sizeof kind, kCmprEQ);
    while (found != nullptr) {
      {
        HeldRecord record(access, kRecurringSaleFile, found);
        if (time_billing || record.GetShort(kTemplateKindAt) != kTimeBillingTemplate) AddToList(record.GetRecordId());
      }
      found = access.NextRecordMatch(kRecurringSaleFile, kRecurringSaleIndex, kind, sizeof kind, kCmprEQ);
    }
    return;
  }
  if (t < kEveryStatus || t > kLastStatusType) return;

  CAccountingDate const from = parameters->GetFromDate();
  CAccountingDate const to = parameters->GetToDate();
  bool const dated = t != kUndatedStatusType;
  bool const from_on = dated && HasDate(from);
  bool const to_on = dated && HasDate(to);
  if (from_on && to_on && IsBefore(to, from) && !(to.IsPeriod13() && !from.IsPeriod13())) return;

  std::uint8_t search[6];
  int length = 0;
  SaleWalk walk = kByKind;
  if (by_card) {
    walk = kByCardAndStatus;
    Store32(search, parameters->GetFilterByRecordId());
    length = 4;
  } else {
    walk = t == kEveryStatus ? kByKind : kByKindAndStatus;
    Store16(search, sales ? kSaleKind : kPurchaseKind);
    length = 2;
  }
  if (t != kEveryStatus) {
    Store16(search + length, t - 1);
    length += 2;
  }

  std::uint32_t const lowest = from.GetDateInSeconds();
  std::uint32_t const highest = to.GetDateInSeconds();
  std::uint8_t key[kMaxKeyBufferLength] = {};
  int key_length = sizeof key;
  bool found = access.FirstKeyMatch(kSaleFile, walk.index, kKeyMode, search, length, kCmprEQ, key, &key_length, nullptr);
  while (found && key_length >= walk.recordIdAt + 4) {
    std::uint32_t const day = codec::load_be32(key + walk.dayAt);
    if ((!from_on || day >= lowest) && (!to_on || day <= highest)) {
      AddToList(static_cast<std::int32_t>(codec::load_be32(key + walk.recordIdAt)));
    }
    key_length = sizeof key;
    found = access.NextKeyMatch(kSaleFile, walk.index, kKeyMode, search, length, kCmprEQ, key, &key_length, nullptr);
  }
  if (t == kEveryStatus && by_card) {
    GetSorter().SetFileId(kSaleFile);
    GetSorter().AddSort(kSaleRegisterSortKey);
  }
}

// ---- Payables and receivables ------------------------------------------------------------

void ListBuilder::BuildAnalyzePayablesAndReceivablesList() {
  auto const* parameters = dynamic_cast<TransactionListUIData const*>(GetListUIData());
  if (parameters == nullptr) return;
  FileAccess const& access = GetFileAccess();
  int const t = parameters->GetIncludedType();
  bool const zero_amounts = parameters->GetIncludeZeroAmounts();
  std::int32_t const filter = parameters->GetFilterByRecordId();

  if (t == 0) {
    std::uint8_t kind[2];
    Store16(kind, GetListId() == 38 ? kCustomerKind : kSupplierKind);
    for (std::int32_t card = access.FirstKeyMatchID(kCardFile, kCardKindIndex, kind, sizeof kind, kCmprEQ); card != 0;
         card = access.NextKeyMatchID(kCardFile, kCardKindIndex, kind, sizeof kind, kCmprEQ)) {
      // The card's lowest open status comes first in index 4.
      std::uint8_t search[6];
      Store32(search, card);
      Store16(search + 4, kFirstOpenStatus);
      std::uint8_t key[kMaxKeyBufferLength] = {};
      int length = sizeof key;
      if (!access.FirstKeyMatch(kSaleFile, kByCardAndStatus.index, kKeyMode, search, sizeof search, kCmprGE, key,
                                &length, nullptr) ||
          length < kSaleKeyStatusAt + 2) {
        continue;
      }
      bool const same_card = static_cast<std::int32_t>(codec::load_be32(key)) == card;
      auto const status = static_cast<std::int16_t>(codec::load_be16(key + kSaleKeyStatusAt));
      if (same_card && (zero_amounts || status < kClosedStatus)) AddToList(card);
    }
    return;
  }
  if (filter == 0) return;
  if (t == 1) {
    std::int16_t const last = zero_amounts ? kClosedStatus : kClosedStatus - 1;
    for (std::int16_t status = kFirstOpenStatus; status <= last; ++status) {
      std::uint8_t key[6];
      Store32(key, filter);
      Store16(key + 4, status);
      BuildLinkList(kSaleFile, kByCardAndStatus.index, key, sizeof key, true, false);
    }
  } else if (t == 2) {
    std::uint8_t key[4];
    Store32(key, filter);
    BuildLinkList(kCashFile, kLinesByCategory, key, sizeof key, true, true);
  }
}

// ---- Recurring transactions ----------------------------------------------------------------

void ListBuilder::BuildRecurringTransactionsList() {
  auto* parameters = dynamic_cast<TransactionListUIData*>(GetListUIData());
  if (parameters == nullptr) return;
  int const journal = parameters->GetJournalId();
  ComparisonCriteria& criteria = GetCriteria();

  switch (parameters->GetListsFileId()) {
    case kRecurringCashFile: {
      if (journal < kEveryJournal && parameters->GetWindowOwnerId() == -1) {
        for (OwnerWindow const& row : kOwnerWindows) {
          if (row.journal == journal) parameters->SetWindowOwnerId(row.window);
        }
      }
      if (!AddOwnCriterion(criteria, kRecurringCashFile, kRecurringCashFilterAt, kDataTypeRecordId, kCmprEQ,
                           std::int32_t{0})) {
        RefuseList(kListErrorBadCriteria);
        return;
      }
      if (journal < kEveryJournal) {
        std::uint8_t owner[2];
        Store16(owner, parameters->GetWindowOwnerId());
        BuildLinkList(kRecurringCashFile, kRecurringCashByOwner, owner, sizeof owner, true, false);
      } else {
        BuildLinkList(kRecurringCashFile, kRecurringCashByName, nullptr, 0, true, false);
      }
      return;
    }
    case kRecurringSaleFile: {
      if (!parameters->IsTimeBillingSupported() &&
          !AddOwnCriterion(criteria, kRecurringSaleFile, kTemplateKindAt, kDataTypeShort, kCmprNE,
                           kTimeBillingTemplate)) {
        RefuseList(kListErrorBadCriteria);
        return;
      }
      std::uint8_t kind[2];
      Store16(kind, journal + kRecurringKindBase);
      BuildLinkList(kRecurringSaleFile, kRecurringSaleIndex, kind, sizeof kind, true, false);
      return;
    }
    default:
      return;
  }
}
