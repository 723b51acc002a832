// The four kinds of list parameters: card, item, transaction and account
// lists add their own names and defaults to the base ones of ListUIData.
// Their values live in the one store, so the wire form is that of
// ListUIData for every kind. Text getters give the empty text for a missing
// entry; numbers read 0 or false.
#pragma once

#include <cstdint>

#include "foundation/accounting_date.h"
#include "foundation/kv_string.h"
#include "lists/request/list_ui_data.h"

// The three custom lists that card and transaction lists search by: the
// record ids under "customList1RecordId" to "customList3RecordId" (long).
class CustomListSearchUIData : public ListUIData {
 public:
  using ListUIData::ListUIData;

  std::int32_t GetSearchCustomList1RecordId() const { return GetCustomList(0); }
  void SetSearchCustomList1RecordId(std::int32_t value) { SetCustomList(0, value); }
  std::int32_t GetSearchCustomList2RecordId() const { return GetCustomList(1); }
  void SetSearchCustomList2RecordId(std::int32_t value) { SetCustomList(1, value); }
  std::int32_t GetSearchCustomList3RecordId() const { return GetCustomList(2); }
  void SetSearchCustomList3RecordId(std::int32_t value) { SetCustomList(2, value); }

 protected:
  // Custom list 1 to 3 at `which` 0 to 2.
  std::int32_t GetCustomList(int which) const;
  void SetCustomList(int which, std::int32_t value);
};

// "searchNameString", "fromZipCodeString", "toZipCodeString" (empty),
// "identifierFlags" (4 zero bytes), "customList1RecordId" to
// "customList3RecordId", "lastContactDate", "recontactDate" (long 0),
// "sortBy" 2, and "currencyRecordId" and "includedType" 0 again.
class CardListUIData : public CustomListSearchUIData {
 public:
  explicit CardListUIData(ListFileReads const& file_access);
  // The base constructor of the same arguments (included type, search-by
  // type and sort-by 0), then the card entries above.
  CardListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                 bool time_billing_supported, bool i_payments_supported);

  CKVString GetSearchNameString() const;
  void SetSearchNameString(CKVString const& value);
  CKVString GetSearchFromZipCodeString() const;
  void SetSearchFromZipCodeString(CKVString const& value);
  CKVString GetSearchToZipCodeString() const;
  void SetSearchToZipCodeString(CKVString const& value);
  // The 32-bit word of the 4-byte "identifierFlags" block (big-endian); 0,
  // and the line "CardListUIData::GetSearchIdentifierFlags problem
  // retrieving data. data length = %d" logged with the block's length (0
  // when missing), for any other block.
  std::uint32_t GetSearchIdentifierFlags() const;
  void SetSearchIdentifierFlags(std::uint32_t flags);
  std::int32_t GetSearchLastContactDate() const;
  void SetSearchLastContactDateId(std::int32_t value);
  std::int32_t GetSearchRecontactDate() const;
  void SetSearchRecontactDate(std::int32_t value);
  // False when the search-by type is -1, else whether the search name is
  // not empty.
  bool UseEnhancedSearch() const;

 private:
  void SetCardDefaults();
};

// "searchItemNumberString" (empty) and "searchByType" -1.
class ItemListUIData : public ListUIData {
 public:
  explicit ItemListUIData(ListFileReads const& file_access);
  ItemListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                 bool time_billing_supported, bool i_payments_supported);

  CKVString GetSearchItemNumberString() const;
  void SetSearchItemNumberString(CKVString const& value);
  // False when the included type (not the search-by type) is -1, else
  // whether the item number search text is not empty.
  bool UseEnhancedSearch() const;
};

// Transaction lists: which kinds of entry are included, amount and date
// ranges, id-string ranges, the window and journal they come from. A date
// travels as its day number under its name ("unsigned long:") and its
// period-13 flag under the name with "Is13" appended ("bool:").
class TransactionListUIData : public CustomListSearchUIData {
 public:
  explicit TransactionListUIData(ListFileReads const& file_access);
  // Active only false and "isBalanceSheetIncluded" true; otherwise as above.
  TransactionListUIData(ListFileReads const& file_access, std::int32_t user_id, bool time_billing_supported,
                        bool i_payments_supported);

  std::int32_t GetFilterByRecordId() const;
  void SetFilterByRecordId(std::int32_t value);
  std::int32_t GetCardRecordId() const;
  void SetCardRecordId(std::int32_t value);
  int GetJournalId() const;
  void SetJournalId(int value);
  int GetWindowOwnerId() const;
  void SetWindowOwnerId(int value);
  int GetReportId() const;
  void SetReportId(int value);
  int GetSourceWindow() const;
  void SetSourceWindow(int value);
  bool IsBalanceSheetIncluded() const;
  void SetIsBalanceSheetIncluded(bool value);
  bool AreGeneralJournalEntriesIncluded() const;
  void SetAreGeneralJournalEntriesIncluded(bool value);
  bool AreDepositsIncluded() const;
  void SetAreDepositsIncluded(bool value);
  bool AreChecksIncluded() const;
  void SetAreChecksIncluded(bool value);
  // The entry "checkIfPasswordProtected".
  bool GetCheckIfPasswordRestricted() const;
  void SetCheckIfPasswordRestricted(bool value);
  bool GetIsExtra() const;
  void SetIsExtra(bool value);
  double GetFromAmount() const;
  void SetFromAmount(double value);
  double GetToAmount() const;
  void SetToAmount(double value);
  short GetListsFileId() const;
  void SetListsFileId(short value);

  // The six id-string setters store the text without leading and trailing
  // white space; SetMemo stores it unchanged.
  CKVString GetFromIdString() const;
  void SetFromIdString(CKVString const& value);
  CKVString GetToIdString() const;
  void SetToIdString(CKVString const& value);
  CKVString GetFromSalePurchaseIdString() const;
  void SetFromSalePurchaseIdString(CKVString const& value);
  CKVString GetToSalePurchaseIdString() const;
  void SetToSalePurchaseIdString(CKVString const& value);
  CKVString GetFromTheirSalePurchaseIdString() const;
  void SetFromTheirSalePurchaseIdString(CKVString const& value);
  CKVString GetToTheirSalePurchaseIdString() const;
  void SetToTheirSalePurchaseIdString(CKVString const& value);
  CKVString GetMemo() const;
  void SetMemo(CKVString const& value);

  CAccountingDate GetFromDate() const;
  void SetFromDate(CAccountingDate const& date);
  CAccountingDate GetToDate() const;
  void SetToDate(CAccountingDate const& date);
  CAccountingDate GetSecondFromDate() const;
  void SetSecondFromDate(CAccountingDate const& date);
  CAccountingDate GetSecondToDate() const;
  void SetSecondToDate(CAccountingDate const& date);

  // The from date lies after the to date (by year, month, day) with the same
  // period-13 flag, or in a later year; false when it does not lie after.
  bool IsDateRangeEmpty() const;

 private:
  void SetTransactionDefaults(bool balance_sheet_included);
  CAccountingDate GetDate(char const* name, char const* is13_name) const;
  void SetDate(char const* name, char const* is13_name, CAccountingDate const& date);
  CKVString GetText(char const* name) const;
  void SetTrimmedText(char const* name, CKVString const& value);
};

// No entries of its own.
class AccountListUIData : public ListUIData {
 public:
  explicit AccountListUIData(ListFileReads const& file_access);
  // Included type -1, search-by type 0 and sort-by 0.
  AccountListUIData(ListFileReads const& file_access, std::int32_t user_id, bool active_only,
                    bool time_billing_supported, bool i_payments_supported);
};
