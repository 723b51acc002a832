/*
 * Gives the parameters of card, item, transaction and account lists typed accessors over the entry
 * store inherited from ListUIData. A setter writes an entry and a getter looks it up again, so the
 * two meet only when they use the same name and the same value type. Constructors let the base
 * write its defaults first and then store those of their own kind, replacing base entries of the
 * same key; entries read later from a request replace these in turn. The search tests and the date
 * range test work out their answers from the stored entries on every call.
 */
#include "lists/request/list_ui_data_kinds.h"

#include <vector>

#include "codec/byte_order.h"
#include "foundation/system_log.h"

namespace {

constexpr std::int32_t kNoRecordID = 0;
// The type matters as much as the value: it picks the short overload of AddData, and so the
// "short:" entry that GetListsFileId reads. A plain 0 would be stored under "int:", where that
// getter does not look.
constexpr short kNoFileID = 0;

// The getter's answer can be dropped because a missing entry gives the neutral value anyway. T
// chooses the overload and with it the tag searched, so Read<int> does not find a value stored as
// a short.
template <typename T>
T Read(ListUIData const& data, char const* name) {
  T value{};
  data.GetData(name, value);
  return value;
}

// Separate from Read because std::int32_t is int here: Read<std::int32_t> would search "int:" and
// miss what AddDataLong stored under "long:".
std::int32_t ReadLong(ListUIData const& data, char const* name) {
  std::int32_t value = 0;
  data.GetDataLong(name, value);
  return value;
}

// A missing text leaves the variable untouched, so the result is then the empty string it started
// as.
CKVString ReadText(ListUIData const& data, char const* name) {
  CKVString value;
  data.GetData(name, value);
  return value;
}

}  // namespace

// ---- CustomListSearchUIData ---------------------------------------------------

namespace {
// Indexed from zero although the names count from one: index 0 is "customList1RecordId". The texts
// are the names a client sends, so a change on one side alone would make the entry read as
// missing.
constexpr char const* kCustomLists[] = {"customList1RecordId", "customList2RecordId", "customList3RecordId"};
}  // namespace

// The index must be 0, 1 or 2, as it goes straight into the table of three names.
std::int32_t CustomListSearchUIData::GetCustomList(int which) const { return ReadLong(*this, kCustomLists[which]); }
void CustomListSearchUIData::SetCustomList(int which, std::int32_t value) { AddDataLong(kCustomLists[which], value); }

// ---- CardListUIData ---------------------------------------------------------

namespace card {
constexpr char kSearchName[] = "searchNameString";
constexpr char kFromZip[] = "fromZipCodeString";
constexpr char kToZip[] = "toZipCodeString";
constexpr char kIdentifierFlags[] = "identifierFlags";
constexpr char kLastContactDate[] = "lastContactDate";
constexpr char kRecontactDate[] = "recontactDate";
constexpr int kSortByName = 2;
}  // namespace card

CardListUIData::CardListUIData(ListFileReads const& file_access) : CustomListSearchUIData(file_access) {
  SetCardDefaults();
}

CardListUIData::CardListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                               bool time_billing_supported, bool i_payments_supported)
    : CustomListSearchUIData(file_access, user_id, active_only, time_billing_supported, i_payments_supported) {
  SetCardDefaults();
}

// Runs after the base constructor, so sortBy ends as 2 instead of the base's 0. The user id,
// activeOnly and the two "supported" flags are not touched here, which keeps the values passed to
// the longer constructor.
void CardListUIData::SetCardDefaults() {
  SetSearchNameString(CKVString());
  SetSearchFromZipCodeString(CKVString());
  SetSearchToZipCodeString(CKVString());
  // Stores four zero bytes, not an absent entry. Without it GetSearchIdentifierFlags would log a
  // length problem for each request that sends no flags.
  SetSearchIdentifierFlags(0);
  SetSearchCustomList1RecordId(kNoRecordID);
  SetSearchCustomList2RecordId(kNoRecordID);
  SetSearchCustomList3RecordId(kNoRecordID);
  SetSearchLastContactDateId(0);
  SetSearchRecontactDate(0);
  SetSortBy(card::kSortByName);
  SetCurrencyRecordId(kNoRecordID);
  SetIncludedType(0);
}

CKVString CardListUIData::GetSearchNameString() const { return ReadText(*this, card::kSearchName); }
void CardListUIData::SetSearchNameString(CKVString const& value) { AddData(card::kSearchName, value); }
CKVString CardListUIData::GetSearchFromZipCodeString() const { return ReadText(*this, card::kFromZip); }
void CardListUIData::SetSearchFromZipCodeString(CKVString const& value) { AddData(card::kFromZip, value); }
CKVString CardListUIData::GetSearchToZipCodeString() const { return ReadText(*this, card::kToZip); }
void CardListUIData::SetSearchToZipCodeString(CKVString const& value) { AddData(card::kToZip, value); }

// The flags are kept as a "data:" entry of four bytes, the most significant first: 00 00 01 02
// reads as 258.
std::uint32_t CardListUIData::GetSearchIdentifierFlags() const {
  std::vector<std::uint8_t> block;
  GetData(card::kIdentifierFlags, block);
  // A missing entry ends here too, with an empty block and a logged length of 0. The test keeps
  // load_be32 from reading beyond a short block; a longer block is refused as well, not cut to
  // four bytes.
  if (block.size() != 4) {
    SystemLog("CardListUIData::GetSearchIdentifierFlags problem retrieving data. data length = %d",
              static_cast<int>(block.size()));
    return 0;
  }
  return codec::load_be32(block.data());
}

void CardListUIData::SetSearchIdentifierFlags(std::uint32_t flags) {
  std::vector<std::uint8_t> block(4);
  // The byte order is fixed and does not depend on the machine: 258 becomes 00 00 01 02, as the
  // getter expects.
  codec::store_be32(block.data(), flags);
  AddData(card::kIdentifierFlags, std::move(block));
}

std::int32_t CardListUIData::GetSearchLastContactDate() const { return ReadLong(*this, card::kLastContactDate); }
// A signed "long:" entry, unlike the dates of a transaction list, which are stored as "unsigned
// long:" with a second entry for period 13.
void CardListUIData::SetSearchLastContactDateId(std::int32_t value) { AddDataLong(card::kLastContactDate, value); }
std::int32_t CardListUIData::GetSearchRecontactDate() const { return ReadLong(*this, card::kRecontactDate); }
void CardListUIData::SetSearchRecontactDate(std::int32_t value) { AddDataLong(card::kRecontactDate, value); }

// A searchByType of -1 switches the enhanced search off even when a name is given. With the
// defaults, searchByType 0 and an empty name, the second test answers false. The name is tested as
// stored, without trimming.
bool CardListUIData::UseEnhancedSearch() const {
  if (GetSearchByType() == -1) return false;
  return GetSearchNameString().IsNotEmpty();
}

// ---- ItemListUIData ---------------------------------------------------------

namespace item {
constexpr char kSearchItemNumber[] = "searchItemNumberString";
}  // namespace item

ItemListUIData::ItemListUIData(ListFileReads const& file_access) : ListUIData(file_access) {
  SetSearchItemNumberString(CKVString());
  // The base constructor used here leaves searchByType at 0, so -1 has to be stored afterwards;
  // the longer constructor hands -1 to the base instead.
  SetSearchByType(-1);
}

// The three numbers at the end of the base call are includedType 0, searchByType -1 and sortBy 0.
ItemListUIData::ItemListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                               bool time_billing_supported, bool i_payments_supported)
    : ListUIData(file_access, user_id, active_only, time_billing_supported, i_payments_supported, 0, -1, 0) {
  SetSearchItemNumberString(CKVString());
}

CKVString ItemListUIData::GetSearchItemNumberString() const { return ReadText(*this, item::kSearchItemNumber); }
void ItemListUIData::SetSearchItemNumberString(CKVString const& value) { AddData(item::kSearchItemNumber, value); }

// Here includedType is the entry whose -1 switches the enhanced search off, where the card list
// tests searchByType. Both constructors start includedType at 0 and the item number empty, so the
// default answer is false, given by the second test.
bool ItemListUIData::UseEnhancedSearch() const {
  if (GetIncludedType() == -1) return false;
  return GetSearchItemNumberString().IsNotEmpty();
}

// ---- TransactionListUIData --------------------------------------------------

namespace transaction {
constexpr char kChecks[] = "checksAreIncluded";
constexpr char kDeposits[] = "depositsAreIncluded";
constexpr char kGeneralJournal[] = "generalJournalEntriesAreIncluded";
// The accessors of this entry say "Restricted" in their names, but the key says "Protected", and
// the key is what a client has to send.
constexpr char kCheckIfPasswordProtected[] = "checkIfPasswordProtected";
constexpr char kBalanceSheet[] = "isBalanceSheetIncluded";
constexpr char kIsExtra[] = "isExtra";
constexpr char kFilterBy[] = "filterByRecordId";
constexpr char kCard[] = "cardRecordId";
constexpr char kFromAmount[] = "fromAmount";
constexpr char kToAmount[] = "toAmount";
constexpr char kFromDate[] = "fromDate";
constexpr char kToDate[] = "toDate";
constexpr char kSecondFromDate[] = "secondFromDate";
constexpr char kSecondToDate[] = "secondToDate";
constexpr char kFromDate13[] = "fromDateIs13";
constexpr char kToDate13[] = "toDateIs13";
constexpr char kSecondFromDate13[] = "secondFromDateIs13";
constexpr char kSecondToDate13[] = "secondToDateIs13";
constexpr char kFromId[] = "fromIdString";
constexpr char kToId[] = "toIdString";
constexpr char kFromSalePurchaseId[] = "fromSalePurchaseIdString";
constexpr char kToSalePurchaseId[] = "toSalePurchaseIdString";
constexpr char kFromTheirSalePurchaseId[] = "fromTheirSalePurchaseIdString";
constexpr char kToTheirSalePurchaseId[] = "toTheirSalePurchaseIdString";
constexpr char kMemo[] = "memo";
constexpr char kJournal[] = "journalId";
constexpr char kReport[] = "reportId";
constexpr char kSourceWindow[] = "sourceWindow";
constexpr char kWindowOwner[] = "windowOwnerId";
constexpr char kListsFile[] = "listsFileId";
}  // namespace transaction

TransactionListUIData::TransactionListUIData(ListFileReads const& file_access) : CustomListSearchUIData(file_access) {
  SetTransactionDefaults(false);
}

// Takes no active_only: the base is given false. The kind's own defaults differ from those of the
// shorter constructor in one entry only, isBalanceSheetIncluded, which starts true here and false
// there.
TransactionListUIData::TransactionListUIData(ListFileReads const& file_access, std::int32_t user_id,
                                             bool time_billing_supported, bool i_payments_supported)
    : CustomListSearchUIData(file_access, user_id, false, time_billing_supported, i_payments_supported) {
  SetTransactionDefaults(true);
}

// The C++ type of each value decides the tag it is stored under, so it has to match the type the
// getter reads: 0.0 for the amounts gives "double:", while 0 for the journal, report and source
// window gives "int:".
void TransactionListUIData::SetTransactionDefaults(bool balance_sheet_included) {
  using namespace transaction;
  for (char const* name : {kChecks, kDeposits, kGeneralJournal}) AddData(name, true);
  AddData(kCheckIfPasswordProtected, false);
  AddData(kBalanceSheet, balance_sheet_included);
  AddData(kIsExtra, true);
  // AddDataLong is needed because kNoRecordID is an int to the overloads: AddData would store it
  // under "int:", and ReadLong would not find it.
  for (char const* name : {kFilterBy, kCard}) AddDataLong(name, kNoRecordID);
  for (int which = 0; which < 3; ++which) SetCustomList(which, kNoRecordID);
  AddData(kFromAmount, 0.0);
  AddData(kToAmount, 0.0);
  // One default-made date serves all four dates. Each setter stores two entries, the date's number
  // and its period 13 flag, so eight entries come from here.
  CAccountingDate const empty;
  SetFromDate(empty);
  SetToDate(empty);
  SetSecondFromDate(empty);
  SetSecondToDate(empty);
  for (char const* name : {kFromId, kToId, kFromSalePurchaseId, kToSalePurchaseId, kFromTheirSalePurchaseId,
                           kToTheirSalePurchaseId, kMemo}) {
    AddData(name, CKVString());
  }
  for (char const* name : {kJournal, kReport, kSourceWindow}) AddData(name, 0);
  // This default differs from the neutral value: once Empty has removed the entries,
  // GetWindowOwnerId reads 0 and not -1.
  AddData(kWindowOwner, -1);
  AddData(kListsFile, kNoFileID);
}

std::int32_t TransactionListUIData::GetFilterByRecordId() const { return ReadLong(*this, transaction::kFilterBy); }
void TransactionListUIData::SetFilterByRecordId(std::int32_t v) { AddDataLong(transaction::kFilterBy, v); }
std::int32_t TransactionListUIData::GetCardRecordId() const { return ReadLong(*this, transaction::kCard); }
void TransactionListUIData::SetCardRecordId(std::int32_t v) { AddDataLong(transaction::kCard, v); }
int TransactionListUIData::GetJournalId() const { return Read<int>(*this, transaction::kJournal); }
void TransactionListUIData::SetJournalId(int v) { AddData(transaction::kJournal, v); }
int TransactionListUIData::GetWindowOwnerId() const { return Read<int>(*this, transaction::kWindowOwner); }
void TransactionListUIData::SetWindowOwnerId(int v) { AddData(transaction::kWindowOwner, v); }
int TransactionListUIData::GetReportId() const { return Read<int>(*this, transaction::kReport); }
void TransactionListUIData::SetReportId(int v) { AddData(transaction::kReport, v); }
int TransactionListUIData::GetSourceWindow() const { return Read<int>(*this, transaction::kSourceWindow); }
void TransactionListUIData::SetSourceWindow(int v) { AddData(transaction::kSourceWindow, v); }
bool TransactionListUIData::IsBalanceSheetIncluded() const { return Read<bool>(*this, transaction::kBalanceSheet); }
void TransactionListUIData::SetIsBalanceSheetIncluded(bool v) { AddData(transaction::kBalanceSheet, v); }
bool TransactionListUIData::AreGeneralJournalEntriesIncluded() const {
  return Read<bool>(*this, transaction::kGeneralJournal);
}
void TransactionListUIData::SetAreGeneralJournalEntriesIncluded(bool v) { AddData(transaction::kGeneralJournal, v); }
bool TransactionListUIData::AreDepositsIncluded() const { return Read<bool>(*this, transaction::kDeposits); }
void TransactionListUIData::SetAreDepositsIncluded(bool v) { AddData(transaction::kDeposits, v); }
bool TransactionListUIData::AreChecksIncluded() const { return Read<bool>(*this, transaction::kChecks); }
void TransactionListUIData::SetAreChecksIncluded(bool v) { AddData(transaction::kChecks, v); }
bool TransactionListUIData::GetCheckIfPasswordRestricted() const {
  return Read<bool>(*this, transaction::kCheckIfPasswordProtected);
}
void TransactionListUIData::SetCheckIfPasswordRestricted(bool v) {
  AddData(transaction::kCheckIfPasswordProtected, v);
}
bool TransactionListUIData::GetIsExtra() const { return Read<bool>(*this, transaction::kIsExtra); }
void TransactionListUIData::SetIsExtra(bool v) { AddData(transaction::kIsExtra, v); }
double TransactionListUIData::GetFromAmount() const { return Read<double>(*this, transaction::kFromAmount); }
void TransactionListUIData::SetFromAmount(double v) { AddData(transaction::kFromAmount, v); }
double TransactionListUIData::GetToAmount() const { return Read<double>(*this, transaction::kToAmount); }
void TransactionListUIData::SetToAmount(double v) { AddData(transaction::kToAmount, v); }
short TransactionListUIData::GetListsFileId() const { return Read<short>(*this, transaction::kListsFile); }
void TransactionListUIData::SetListsFileId(short v) { AddData(transaction::kListsFile, v); }

CKVString TransactionListUIData::GetText(char const* name) const { return ReadText(*this, name); }

// Trims a copy, since the caller's text is const. The setters of the six id texts come through
// here; their getters return the entry as stored, so they do not trim a text that was stored by
// another way.
void TransactionListUIData::SetTrimmedText(char const* name, CKVString const& value) {
  CKVString trimmed = value;
  trimmed.Trim(true);
  AddData(name, trimmed);
}

CKVString TransactionListUIData::GetFromIdString() const { return GetText(transaction::kFromId); }
void TransactionListUIData::SetFromIdString(CKVString const& v) { SetTrimmedText(transaction::kFromId, v); }
CKVString TransactionListUIData::GetToIdString() const { return GetText(transaction::kToId); }
void TransactionListUIData::SetToIdString(CKVString const& v) { SetTrimmedText(transaction::kToId, v); }
CKVString TransactionListUIData::GetFromSalePurchaseIdString() const {
  return GetText(transaction::kFromSalePurchaseId);
}
void TransactionListUIData::SetFromSalePurchaseIdString(CKVString const& v) {
  SetTrimmedText(transaction::kFromSalePurchaseId, v);
}
CKVString TransactionListUIData::GetToSalePurchaseIdString() const { return GetText(transaction::kToSalePurchaseId); }
void TransactionListUIData::SetToSalePurchaseIdString(CKVString const& v) {
  SetTrimmedText(transaction::kToSalePurchaseId, v);
}
CKVString TransactionListUIData::GetFromTheirSalePurchaseIdString() const {
  return GetText(transaction::kFromTheirSalePurchaseId);
}
void TransactionListUIData::SetFromTheirSalePurchaseIdString(CKVString const& v) {
  SetTrimmedText(transaction::kFromTheirSalePurchaseId, v);
}
CKVString TransactionListUIData::GetToTheirSalePurchaseIdString() const {
  return GetText(transaction::kToTheirSalePurchaseId);
}
void TransactionListUIData::SetToTheirSalePurchaseIdString(CKVString const& v) {
  SetTrimmedText(transaction::kToTheirSalePurchaseId, v);
}
CKVString TransactionListUIData::GetMemo() const { return GetText(transaction::kMemo); }
// Stored exactly as given: the memo does not go through SetTrimmedText as the id texts do.
void TransactionListUIData::SetMemo(CKVString const& v) { AddData(transaction::kMemo, v); }

// Joins the two entries written by SetDate into one date again. When both are missing the result
// is CAccountingDate(0, false); when only the flag is missing, the date counts as outside period
// 13.
CAccountingDate TransactionListUIData::GetDate(char const* name, char const* is13_name) const {
  std::uint32_t day_number = 0;
  GetDataULong(name, day_number);
  return CAccountingDate(day_number, Read<bool>(*this, is13_name));
}

// Both entries are written every time, so an ordinary date set over a period 13 date also resets
// the flag. The number must go in through AddDataULong, because GetDate searches "unsigned long:".
void TransactionListUIData::SetDate(char const* name, char const* is13_name, CAccountingDate const& date) {
  AddDataULong(name, date.GetDateInSeconds());
  AddData(is13_name, date.IsPeriod13());
}

CAccountingDate TransactionListUIData::GetFromDate() const {
  return GetDate(transaction::kFromDate, transaction::kFromDate13);
}
void TransactionListUIData::SetFromDate(CAccountingDate const& d) {
  SetDate(transaction::kFromDate, transaction::kFromDate13, d);
}
CAccountingDate TransactionListUIData::GetToDate() const { return GetDate(transaction::kToDate, transaction::kToDate13); }
void TransactionListUIData::SetToDate(CAccountingDate const& d) {
  SetDate(transaction::kToDate, transaction::kToDate13, d);
}
CAccountingDate TransactionListUIData::GetSecondFromDate() const {
  return GetDate(transaction::kSecondFromDate, transaction::kSecondFromDate13);
}
void TransactionListUIData::SetSecondFromDate(CAccountingDate const& d) {
  SetDate(transaction::kSecondFromDate, transaction::kSecondFromDate13, d);
}
CAccountingDate TransactionListUIData::GetSecondToDate() const {
  return GetDate(transaction::kSecondToDate, transaction::kSecondToDate13);
}
void TransactionListUIData::SetSecondToDate(CAccountingDate const& d) {
  SetDate(transaction::kSecondToDate, transaction::kSecondToDate13, d);
}

// Tells whether the first range can hold no date because it starts after it ends; the second pair
// of dates is not looked at. Equal dates are not an empty range, so the defaults, two equal dates,
// answer false.
bool TransactionListUIData::IsDateRangeEmpty() const {
  CAccountingDate const from = GetFromDate();
  CAccountingDate const to = GetToDate();
  DateTimeRec const f = from.GetDateTimeRec();
  DateTimeRec const t = to.GetDateTimeRec();
  // Month counts only when the years are equal, and day only when the months are equal too; a time
  // of day plays no part. From 2024-03-01 to 2024-02-28 the years tie and 3 > 2 makes the start
  // later, although day 1 is below 28.
  bool const from_later =
      f.year != t.year ? f.year > t.year : f.month != t.month ? f.month > t.month : f.day > t.day;
  if (!from_later) return false;
  // Within one year, calendar order settles the matter only if both dates or neither are in period
  // 13. From 12/31/2023 to 12/15/2023 is empty with equal flags, but not when just one date has
  // the flag. Across years the flags do not matter: from 1/5/2024 to 12/31/2023 is empty either
  // way.
  return from.IsPeriod13() == to.IsPeriod13() || f.year > t.year;
}

// ---- AccountListUIData ------------------------------------------------------

AccountListUIData::AccountListUIData(ListFileReads const& file_access) : ListUIData(file_access) {}

// The numbers passed to the base are includedType -1, searchByType 0 and sortBy 0. The shorter
// constructor leaves includedType at the base default of 0, so the two do not start alike. This
// kind adds no entries of its own in either constructor.
AccountListUIData::AccountListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                                     bool time_billing_supported, bool i_payments_supported)
    : ListUIData(file_access, user_id, active_only, time_billing_supported, i_payments_supported, -1, 0, 0) {}
