#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/kv_string.h"
#include "lists/records/list_file_reads.h"

class RecordView;
class StringResourceLoader;

// The computed fields of the catalogue's slots 48 to 52: values that no
// record holds directly, computed for one record. One per selection-criteria
// object. Results go into a value buffer of 256 bytes: a double as 8 bytes
// in host layout, a flag as 1 byte (0 or 1), a text as at most 255
// characters and a terminating zero. A record that cannot be read gives 0,
// 0.0 or an empty text. Non-copyable.
class CalcRoutines {
 public:
  // Neither pointer is owned; `params` may be null (included type 0).
  CalcRoutines(ListFileReads const* access, ListParameterReads const* params);
  virtual ~CalcRoutines();
  CalcRoutines(CalcRoutines const&) = delete;
  CalcRoutines& operator=(CalcRoutines const&) = delete;

  // Computes routine `routine` for the record. An id without a routine logs
  // the line naming its calc file and index and leaves the buffer unchanged.
  void CallRoutine(std::int16_t routine, std::int32_t recordId, char* buffer) const;

  // Journals 0 to 5: the localised "GJ", "SJ", "PJ", "CD", "CR", "IJ" (the
  // key when the table has none); empty for any other journal.
  CKVString GetSourceJournalAbbreviation(int journal) const;
  CKVString GetCashRecordSourceJournalAbbreviation(std::int32_t cashId) const;
  CKVString GetJCashRecordSourceJournalAbbreviation(std::int32_t jcashId) const;
  // The cash line's (or, for included types 5 and 6, the job line's) id
  // text; all digits are padded with zeros on the left to 8 characters.
  CKVString GetSortByIDNum(std::int32_t recordId) const;
  // The same text written into a value buffer, with no string made between:
  // a sort asks for it at every element.
  void WriteSortByIDNum(std::int32_t recordId, char* buffer) const;
  // The 7th text of the card's address of type 1, digits only, padded with
  // zeros on the left to 21 characters.
  CKVString GetCardPhoneNumberDigits(std::int32_t cardId) const;
  // Memo text 1 or 2 (preference 746 picks 2 first) of the cash line's memo,
  // cut before its first carriage return.
  CKVString GetRegisterCashMemo(std::int32_t cashId) const;
  CKVString GetAdvancedInquiryCashMemo(std::int32_t cashId) const;
  CKVString GetAdvancedInquiryJCashMemo(std::int32_t jcashId) const;
  // The one account the other lines of the cash line's set post to (its
  // number or name), the localised "Split" for several, empty for none.
  CKVString GetBankRegisterCashAccount(std::int32_t cashId) const;

  // The card's amount at 248, negated for a card of kind 16 (never -0.0).
  double GetCardBalance(std::int32_t cardId) const;
  // 1 when the card's kind is 15 or 16.
  bool GetCardHasBalance(std::int32_t cardId) const;
  static double FixSign(bool negate, double value);

  static void SetReturnBuffer(char* buffer, double value);
  static void SetReturnBuffer(char* buffer, bool value);
  static void SetReturnBuffer(char* buffer, CKVString const& value);

 private:
  // The localised text of a key, the key itself when the table has none;
  // looked up once per object.
  CKVString Localized(char const* key) const;
  // Calls `read` with the record where the reads hold it in memory, else
  // read into the object's one view (reused from call to call); `read`
  // copies what it takes out at once and reads no other record meanwhile.
  template <typename Read>
  void ReadOwn(std::int16_t file, std::int32_t recordId, Read read) const;

  ListFileReads const* mAccess;
  ListParameterReads const* mParams;
  mutable std::unique_ptr<StringResourceLoader> mStrings;
  mutable std::map<std::string, CKVString> mLocalized;
  mutable std::unique_ptr<RecordView> mView;
};
