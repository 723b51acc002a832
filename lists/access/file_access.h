// FileAccess: the list engine's only road into a company file, and the
// ListFileReads that the field readers, computed fields and criteria use. One object
// per list request, on the connection's Data Manager handle. Every read goes
// through the Data Manager's entry functions, each followed by DMGetError,
// so that GetDMError always holds the code of the last Data Manager step
// (a key step that succeeds holds 0 without asking: it records no error).
// The object's own error (lists/records/file_access_codes.h) is set only where a
// function below says so, and never for a Data Manager not found (-101).
//
// Records handed out are held in use by the Data Manager; the caller
// releases them (ReleaseRecord). Every walk releases each record it visits
// before moving on, except the one it returns.
//
// The object is used on the server's single thread during one request.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "datamanager/state/dm_global.h"
#include "foundation/accounting_date.h"
#include "foundation/kv_string.h"
#include "lists/access/record_cache.h"
#include "lists/records/file_access_codes.h"
#include "lists/records/list_file_reads.h"
#include "lists/records/record_view.h"

class FileAccess : public ListFileReads {
 public:
  // Stores the handle, user id 0, errors 0, and loads the collating table.
  // `keptLimit`: the record bytes one build keeps at most (RecordCache).
  explicit FileAccess(DMHandle handle, std::size_t keptLimit = RecordCache::kDefaultLimit);
  ~FileAccess() override;
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  // ---- Handle, errors, user -------------------------------------------------
  // A different handle clears both errors and reloads the collating table.
  void SetPDMG(DMHandle handle);
  DMHandle GetPDMG() const { return fHandle; }
  bool IsFileAccessAllowed() const;  // DMIsFileOpen

  int GetError() const { return fError; }
  void SetError(int error) const { fError = error; }
  void ClearError() const { fError = 0; }
  int GetAndClearError() const;
  bool ErrorOccured() const { return fError != 0; }
  int GetDMError() const { return fDMError; }
  void ClearDMError() const { fDMError = 0; }
  int GetAndClearDMError() const;
  bool DMErrorOccured() const { return fDMError != 0; }
  // DM error = DMGetError of the handle.
  void SyncDMError() const;

  std::int32_t GetUserId() const { return fUserId; }
  void SetUserId(std::int32_t id) { fUserId = id; }

  // ---- Collating sequence ---------------------------------------------------
  // A new all-zero table; filled from member file 1, index 3 when a company
  // file is open (the DM error is recorded), else left zero with a log line.
  void LoadAlternateSequenceTable();
  const std::int16_t* GetAlternateSequenceTable() const { return fTable.get(); }
  // -1, 0 or 1: weights of the upper-cased texts, then of the texts as they
  // stand, then the lengths.
  int CompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const override;
  int CompareCollated(std::string_view a, std::string_view b, bool fold_case) const override;
  bool MakeTextRanks(bool fold_case, CollatingRanks& ranks) const override;
  bool IsGreaterThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const;
  bool IsLessThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const;
  bool IsEqualCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const;
  // Empty bounds are open.
  bool IsInRange(const CKVString& s, const CKVString& from, const CKVString& to) const;
  // As IsInRange; digit-only bounds (and a digit-only id with them) are
  // compared padded with '0' to 8 characters.
  bool IsIdInRange(const CKVString& id, const CKVString& from, const CKVString& to) const;
  // Difference of the first unequal unsigned bytes (a - b); 0 for n < 1.
  static int ByteCompare(const void* a, const void* b, int n);

  // ---- Index facts (member file 1..47, index 1..21) --------------------------
  // The key content length; 0 with error kFANoKeyLength (and a log line,
  // see the source) for a pair the schema does not define.
  int GetKeyLength(std::int16_t file, int index) const;
  // Key content length plus the 4-byte position suffix of a duplicates
  // index: what the engine stores. 0 for an undefined pair (error as above).
  int GetStoredKeyLength(std::int16_t file, int index) const;
  // Where the record identifier sits in the key: 0 for index 1, -1 when the
  // key does not end with it, for undefined pairs and for 7/20, 7/21, 16/8
  // and 22/7. Sets no error.
  int GetRecordIDOffset(std::int16_t file, int index) const;
  bool KeyIDSearchSupported(std::int16_t file, int index) const { return GetRecordIDOffset(file, index) != -1; }
  // The identifier in a value-form key; 0 for a null key or no position.
  std::int32_t GetRecordIdFromKey(std::int16_t file, int index, const void* key) const;
  // Writes the value-form key of `record` into `key`, which must hold the
  // key content length: the fill byte first, then the segments in order.
  // *length is lowered to the key content length, never raised. Nothing for
  // a null record, a null key or an undefined pair (kFANoKeyLength).
  void SetKeyFromRecord(std::int16_t file, int index, char** record, void* key, int* length, int fill) const;
  // SetKeyFromRecord (256, fill 0) then DMTransformKey over its length.
  bool BuildKeyFromRecord(std::int16_t file, int index, char** record, void* key) const;

  // ---- Key wrappers ---------------------------------------------------------
  // *length must be at least the stored key length and key not null, else
  // the wrapper's error (kFAGTEKeyBuffer..kFAPrevKeyBuffer) and false.
  // *length is set to the stored key length before the call.
  bool FirstKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool LastKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool NextKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool PrevKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool GTEKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool GTKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool LTEKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  bool LTKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length, std::int32_t* position) const;
  // The identifier of the key found, 0 for none; kFAFirstKeyIDNoPosition..
  // kFAPrevKeyIDNoPosition when the index has no identifier position.
  std::int32_t FirstKeyID(std::int16_t file, int index) const;
  std::int32_t LastKeyID(std::int16_t file, int index) const;
  std::int32_t NextKeyID(std::int16_t file, int index) const;
  std::int32_t PrevKeyID(std::int16_t file, int index) const;

  bool TransformIXKey(std::int16_t file, int index, void* key, int length) const;
  // True without a call for a null key or length 0.
  bool UntransformIXKey(std::int16_t file, int index, std::uint16_t flags, void* key, int length) const;
  // UntransformIXKey of `count` keys `length` bytes apart, in one Data Manager call, with the
  // access's errors left as they were: a walk converting the keys it has just stepped over ends
  // with the errors of its last step. True without a call for none or length 0.
  bool UntransformIXKeys(std::int16_t file, int index, std::uint16_t flags, void* keys, int length,
                         int count) const;
  // DMBuildKey unless the key is null or the id 0; true in every case.
  bool BuildIXKey(std::int16_t file, int index, std::int32_t id, void* key) const;
  bool AreDuplicatesAllowed(std::int16_t file, int index) const;

  // ---- Index positions ------------------------------------------------------
  // 0 with kFAGetPositionFailed when the Data Manager refuses.
  std::int32_t GetCurrentIndexPosition(std::int16_t file, int index) const;
  // kFASetPositionFailed when the Data Manager refuses.
  bool SetCurrentIndexPosition(std::int16_t file, int index, std::int32_t position) const;
  // Positions the index at the record; answers the DM error of the last
  // step, 0 when the record is not found.
  int SetIndexPositionToRecordId(std::int16_t file, int index, std::int32_t id) const;

  // ---- Record wrappers (record held in use, or null) --------------------------
  char** FirstRecord(std::int16_t file, int index) const;
  char** LastRecord(std::int16_t file, int index) const;
  char** NextRecord(std::int16_t file, int index) const;
  char** PrevRecord(std::int16_t file, int index) const;
  // `key` in value form, holding the index's key content length (the
  // engine's finders convert it to stored form). Errors kFAGTEPositionFailed,
  // kFAGTPositionFailed, kFALTEPositionFailed, kFALTPositionFailed.
  char** GTERecord(std::int16_t file, int index, const void* key) const;
  char** GTRecord(std::int16_t file, int index, const void* key) const;
  char** LTERecord(std::int16_t file, int index, const void* key) const;
  char** LTRecord(std::int16_t file, int index, const void* key) const;
  char** UseRecord(std::int16_t file, std::int32_t id) const override;  // null for id < 1
  bool ReleaseRecord(std::int16_t file, std::int32_t id) const override;
  bool ReleaseRecord(std::int16_t file, char** record) const;  // false for null
  bool DeleteRecord(std::int16_t file, std::int32_t id) const;  // false for id < 1
  std::int32_t NewRecord(std::int16_t file, std::int16_t kind) const;  // 0 on failure
  // The identifier of the record the wrapper of the same name reads, which
  // is released at once; 0 for none.
  std::int32_t FirstRecordID(std::int16_t file, int index) const;
  std::int32_t LastRecordID(std::int16_t file, int index) const;
  std::int32_t NextRecordID(std::int16_t file, int index) const;
  std::int32_t PrevRecordID(std::int16_t file, int index) const;
  std::int32_t GetRecordCount(std::int16_t file) const;
  // 0 for id 0; kFARecordPositionFailed on a failure other than -101.
  std::int32_t GetRecordPosition(std::int16_t file, std::int32_t id) const;

  // ---- Batches --------------------------------------------------------------
  // kFAIndexBatchFailed when the Data Manager refuses.
  bool StartIndexBatch(std::int16_t file, int index) const;
  bool EndIndexBatch(std::int16_t file, int index) const;
  // Errors kFAFirstBatchFailed, kFANextBatchFailed, kFAGTEPositionFailed.
  // The keys are value form (held to at least `length` bytes), `length`
  // the significant length.
  char** FirstRecordBatch(std::int16_t file, int index) const;
  char** NextRecordBatch(std::int16_t file, int index) const;
  char** EQLRecordBatch(std::int16_t file, int index, const void* key, int length) const;
  char** GTERecordBatch(std::int16_t file, int index, const void* key, int length) const;

  // ---- Matchers -------------------------------------------------------------
  // Walks from a start derived from the search key (at most 260 bytes; null
  // or length < 1: none) and the comparison; true when a key satisfies it.
  // The key found goes to value form with flags 0x2/0x4; min(*outLength,
  // stored length) bytes are copied to outKey and *outLength lowered to the
  // stored length. Search keys are value form with flag 0x1, else stored.
  bool FirstKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search, int searchLength,
                     CmprType cmpr, void* outKey, int* outLength, std::int32_t* outPosition) const;
  bool NextKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search, int searchLength,
                    CmprType cmpr, void* outKey, int* outLength, std::int32_t* outPosition) const;
  bool LastKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search, int searchLength,
                    CmprType cmpr, void* outKey, int* outLength, std::int32_t* outPosition) const;
  bool PrevKeyMatch(std::int16_t file, int index, std::uint16_t flags, const void* search, int searchLength,
                    CmprType cmpr, void* outKey, int* outLength, std::int32_t* outPosition) const;
  // The keys that NextKeyMatch(file, index, flags, search, searchLength, cmpr, key, &length,
  // nullptr) would answer call after call for kCmprEQ or kCmprLE (any other: one step), from the
  // steps of one Data Manager call (up to `steps`
  // of them, or one step where the search runs past the stored key or flags ask for value form):
  // written *length (the stored key length) bytes apart into `keys`, which holds steps *
  // kFAKeyMatchLength bytes. Answers how many; *more false once the walk has ended, the errors
  // then set as the NextKeyMatch that answers false sets them. Nothing else may use the index
  // until the keys are handed out. `positions` (null: not asked; else holds `steps`) gets each
  // key's record position, as NextKeyMatch's outPosition.
  int NextKeyMatches(std::int16_t file, int index, std::uint16_t flags, const void* search, int searchLength,
                     CmprType cmpr, std::uint8_t* keys, int steps, int* length, bool* more,
                     std::int32_t* positions = nullptr) const;
  // The identifiers that NextKeyMatchID(file, index, search, searchLength, kCmprEQ) would answer
  // call after call up to its first 0, from the steps of one Data Manager call as NextKeyMatches
  // takes them (at most kKeyStepsAtMost): written to `ids`, which holds `steps`. Answers how
  // many; *more false once the next call would answer 0, which leaves the index and the errors
  // as that call leaves them.
  // `positions` (null: not asked; else holds `steps`) gets each identifier's record position where
  // the steps were taken in one call, 0 where the one-step walk answered.
  static constexpr int kKeyStepsAtMost = 32;
  int NextKeyMatchIDs(std::int16_t file, int index, const void* search, int searchLength, std::int32_t* ids, int steps,
                      bool* more, std::int32_t* positions = nullptr) const;
  // Flags 0x3; the identifier of the key found, 0 for none; errors
  // kFAFirstKeyMatchIDNoPosition..kFAPrevKeyMatchIDNoPosition.
  std::int32_t FirstKeyMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t NextKeyMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t LastKeyMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t PrevKeyMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;

  // The matching record held in use, or null. Search keys in value form, at
  // most 256 bytes.
  char** FirstRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                          CmprType cmpr) const override;
  char** NextRecordMatch(std::int16_t file, int index, const void* search, int searchLength,
                         CmprType cmpr) const override;
  char** LastRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  char** PrevRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t FirstRecordMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t NextRecordMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t LastRecordMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  std::int32_t PrevRecordMatchID(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr) const;
  // On an index marked with StartIndexBatch; the file's position is not moved.
  char** FirstRecordMatchBatch(std::int16_t file, int index, const void* search, int searchLength,
                               CmprType cmpr) const;
  char** NextRecordMatchBatch(std::int16_t file, int index, const void* search, int searchLength,
                              CmprType cmpr) const;

  // ---- Read-only record matchers (a list never writes) ----------------------
  // As the record matchers of the same name, with the same walk, index
  // positions and errors, but the record is read into `view` and not held:
  // nothing to give back. False, the view empty, when none matches.
  bool FirstRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                        RecordView& view) const;
  bool NextRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                       RecordView& view) const;
  bool LastRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                       RecordView& view) const;
  bool PrevRecordMatch(std::int16_t file, int index, const void* search, int searchLength, CmprType cmpr,
                       RecordView& view) const;
  // The record at `position` that `storedKey` names: the stored key (at
  // least kFAKeyMatchLength bytes) and the position that a key walk of
  // `index` (flags without kFAKeyValueOut) found, read into `view` as the
  // view walks read it, and kept as they keep theirs; nothing is held and
  // no index position moves. False, the view empty, when the member's
  // records are not of fixed length or the Data Manager refuses: the
  // record there does not form that key.
  // The view's Key takes the first `storedLength` bytes of `storedKey`
  // (the index's stored key length, when the caller knows it; past it the
  // key must be zero), zeros after them.
  bool ViewRecordOfKey(std::int16_t file, int index, const void* storedKey, std::int32_t position,
                       RecordView& view, std::size_t storedLength = kFAKeyMatchLength) const;
  // Before ViewRecordOfKey's reads at `count` ascending (as unsigned) `positions` of `file`: has
  // the engine load ahead, in few reads, what they will need. Only a hint: no error of the access
  // or of the Data Manager changes.
  void PrefetchRecordsAt(std::int16_t file, const std::int32_t* positions, std::size_t count) const;
  // Keeps the record that ViewRecordOfKey read into `view` when the scope keeps its walks. A
  // walk keeps only the records it lists: those alone does its sort read again.
  void KeepViewed(RecordView const& view) const;
  // Before up to `count` KeepViewed calls: makes room for them among the kept records at once
  // rather than as they come. Only a hint: nothing kept or found changes.
  void ReserveKeptRecords(std::size_t count) const;
  // Whether ViewRecordOfKey can read the member's records.
  static bool IsFixedLengthMember(std::int16_t file);
  // UseRecord's read into the view, not held; false for id < 1 or none.
  // During a build a record read into a view before is read from memory.
  bool ViewRecord(std::int16_t file, std::int32_t id, RecordView& view) const override;
  bool RecordInMemory(std::int16_t file, std::int32_t id, std::uint8_t const*& bytes,
                      std::int32_t& length) const override;

  // ---- Records of one list build ----------------------------------------------
  // Within the kept-reads scope (a build's or a sort's) every record read
  // into a view by identifier is kept (RecordCache), and so is every record
  // a matcher's walk reads into a view when the scope keeps its walks;
  // ViewRecord hands them out again without a Data Manager call. A delete
  // or new record through this access forgets what was kept.
  void BeginKeptReads(bool keepWalks = true) const override { fRecords.Begin(keepWalks); }
  void EndKeptReads() const override { fRecords.End(); }
  // Whether the scope keeps what the walks read (a sort reads it again).
  bool KeepsWalkedRecords() const { return fRecords.KeepsWalks(); }
  bool KeepRecord(std::int16_t file, std::int32_t id) const override;
  // Has KeepRecord read the records of `ids` not kept yet by one key walk
  // of index 1 from the first to the last of them, each record asked for
  // read at its key's position, when they are dense enough in that range
  // for a walk to cost less than a find each and the member's records are
  // of fixed length (the reads at a position take the fixed part only).
  // The walk goes a batch of keys at a time as KeepRecord comes to them,
  // in ascending order, and each record it reads is pinned, not kept: a
  // sort reads a record only for its own keys, so its records pass
  // through memory once instead of all being held for it. A later
  // KeepRecords, a forget or the end of the build ends the walk.
  // The connection's error and the access's errors stay as they were; a
  // refusal only leaves the rest to the finds.
  // Records a key walk noted the positions of (NoteKeyPositions) are read
  // there, with no walk of index 1 and whatever their density; the others
  // are left to the finds.
  void KeepRecords(std::int16_t file, std::span<std::int32_t const> ids) const override;
  void KeepFieldRanges(std::int16_t file, std::uint32_t const* ranges, std::size_t count) const override;
  // Within the kept-reads scope: notes that a key walk of `file` found
  // records `ids` at `positions` (`count` of each; a position of 0 names
  // none), for a KeepRecords of the same generation to read them there.
  // Only a hint: nothing read, kept or found changes, and memory that runs
  // out only forgets what was noted.
  void NoteKeyPositions(std::int16_t file, const std::int32_t* ids, const std::int32_t* positions,
                        std::size_t count) const;
  bool KeptRecord(std::int16_t file, std::int32_t id, std::uint8_t const*& bytes,
                  std::int32_t& length) const override {
    return id >= 1 && fRecords.Find(file, id, bytes, length);
  }
  // The records of member `file` kept in this build.
  std::size_t KeptRecordCount(std::int16_t file) const;
  // Keeps every record of member `file` not kept yet by one walk of index
  // 1, for a build that expects to read `expected` of them by
  // identifier: one pass in key order instead of a find each. Only when
  // that is at least half the member's records, some are kept already and
  // the rest, at their length, leave half the kept records' room; the
  // errors and the index-1 place as KeepRecords leaves them.
  void KeepEveryRecord(std::int16_t file, std::size_t expected) const;

  // Fills `key` (length bytes) with the lowest or highest range fill; nothing
  // for a null key or a length below 1.
  void SetMinMaxKey(std::int16_t file, int index, void* key, int length, bool highest) const;

  // ---- Company and user settings (re-read on every call) --------------------
  static bool IsCompanyPreference(int number);
  // 0 or 1; 0 without the record or for a number with no bit.
  int GetPreferenceSetting(int number) const override;
  bool IsMultiCurrencyOn() const { return GetPreferenceSetting(735) == 1; }
  char** GetCompanyMiscRecord() const;  // held in use, or null
  char** GetUserMiscRecord() const;
  std::int32_t GetCompanyMiscRecordId() const;
  std::int32_t GetUserMiscRecordId() const;
  std::int32_t GetLocalCurrencyRecordID() const;
  bool IsLocalCurrency(std::int32_t currencyId) const;
  // -1 when multi-currency is off or t is outside 0..23, else the currency
  // record's slot of t (-1 for the types without one).
  int ConvertToCurrencyLinkType(LinkedAccountType t) const;
  // The linked account of type t (0..23; 0 outside), for a foreign currency
  // from its currency record when that has a slot for t.
  std::int32_t GetDefaultAccount(LinkedAccountType t, std::int32_t currencyId) const;
  std::int32_t GetElectronicPaymentsLinkedAccount() const { return GetDefaultAccount(3, 0); }
  int GetCompanyFiscalMonth() const;
  int GetCompanyFiscalYear() const;
  std::int32_t GetPayrollWagesRecord() const;
  // Financial year and period of the date; returns the period.
  int GetYearAndPeriod(const CAccountingDate& date, int& year, int& period) const;
  bool IsPostDated(const CAccountingDate& date, const CAccountingDate& reference) const;
  bool IsPreDated(const CAccountingDate& date, const CAccountingDate& reference) const;
  // The region of the company's country code; empty, with a log line, for
  // an unknown code.
  CKVString GetRegionIdentifier() const override;

  // ---- Record lookups -------------------------------------------------------
  // The n-th text (from 1; n < 2 the first) of a text record of member file
  // 2, 3, 18 or 27; empty when it would start at or past the record's end.
  CKVString GetAnyAlpha(std::int16_t file, int n, std::int32_t id) const override;
  CKVString GetAlpha(std::int32_t id, int n) const { return GetAnyAlpha(2, n, id); }
  CKVString GetMemo(std::int32_t id, int n) const { return GetAnyAlpha(3, n, id); }
  CKVString GetAddress(std::int32_t id, int n) const { return GetAnyAlpha(18, n, id); }
  CKVString GetInvoiceOrPurchaseText(std::int32_t id, int n) const { return GetAnyAlpha(27, n, id); }
  // "Name, First" for an individual with a first name, else the name.
  CKVString GetCardName(std::int32_t cardId) const;
  CKVString GetAccountName(std::int32_t accountId) const;
  CKVString GetAccountNumber(std::int32_t accountId) const;
  CKVString GetAccountNumberOrName(std::int32_t accountId) const override;
  CKVString GetPayrollCategoryName(std::int32_t categoryId) const;

  std::int32_t GetBalanceSheetRecordId() const;
  std::int32_t GetProfitAndLossRecordId() const;
  std::int32_t GetRecordIdOfFirstAccountOfType(int type) const;
  std::int32_t FindJCashByCash(std::int32_t cashId, std::int32_t secondId, bool first, int kind) const;
  std::int32_t GetJCashParentCashRecordId(std::int32_t jobLineId) const;
  // The first line of the cash line's set. When the line is that first line
  // index 7/2 is positioned on it (errors kFASetPositionFailed,
  // kFARecordPositionFailed).
  std::int32_t FirstCashInSet(std::int32_t cashId) const;
  std::int32_t GetFirstCashInSetsAccountRecordId(std::int32_t cashId) const;
  std::int32_t GetEntryWindowOfJCashRecordId(std::int32_t jobLineId) const;
  std::int32_t GetCardRecordIdForCashRecordsSet(std::int32_t cashId) const;
  std::int32_t GetCardAddressId(char** card, AddressType t) const;
  std::int32_t GetCardAddressId(std::int32_t cardId, AddressType t) const override;
  // The currency that applies to a record, following at most 8 links; 0
  // for a record that cannot be read, a member file without a rule, or a
  // damaged link.
  std::int32_t GetRecordsCurrencyId(std::int16_t file, std::int32_t id, bool direct) const;

  double GetCashAmount(std::int32_t cashId) const;
  int GetPayrollCategoryType(std::int32_t categoryId) const;
  bool IsPayrollCategoryPrintableOnPayStub(std::int32_t categoryId) const;
  int GetPayrollCategoryEmployerExpenseType(std::int32_t categoryId) const;
  static bool IsPayrollContributionAnExpense(int type);

 private:
  enum class Walk { kForward, kBackward };
  enum class KeyStart { kFirst, kLast, kNext, kPrev, kGTE, kGT, kLTE, kLT };
  enum class RecordSource { kPlain, kBatch };

  // DM error = DMGetError; answers `ok` so wrappers read as one line.
  template <typename T>
  T Synced(T result) const {
    SyncDMError();
    return result;
  }
  void SetErrorUnlessNotFound(int error) const;
  // KeepRecords' walk, when it is on for `file` in this generation: pins
  // record `id` read at the position of its key, walking the next batch of
  // keys when the sort has come past those walked. False, nothing pinned,
  // for an identifier the walk does not reach (not asked for, asked out of
  // order, or not in the file) and once a read is refused (the walk then
  // ends): KeepRecord's find reads it.
  bool PinWalkedRecord(std::int16_t file, std::int32_t id) const;
  // KeepRecord of `id` of `file`: where it is the next of the last
  // KeepRecords' identifiers, asks the processor for the kept slot of one
  // a few ahead. Changes nothing that is read.
  void PrefetchAsked(std::int16_t file, std::int32_t id) const;
  // The keys of index 1 from the first identifier of the walk not walked
  // yet, up to a batch of those asked for, their records loaded ahead; the
  // index's place and the errors stay as they were. False when none is left.
  bool WalkIdentifierBatch() const;
  // Reads a batch of noted positions' records, one after another, up to
  // the first read refused: PinWalkedRecord then copies them from there.
  void ReadWalkedBatch() const;
  // ReadWalkedBatch of a walk that reads its file's ranges alone: the
  // batch's reads in one Data Manager entry.
  void ReadWalkedRanges() const;
  bool TakeNotedPositions(std::int16_t file) const;
  // KeepEveryRecord's walk: keeps every record index 1 holds that is not
  // kept yet, read at the positions its keys give; it stops at the first
  // read refused or not kept.
  void KeepWalkedIdentifiers(std::int16_t file) const;
  // Calls take(id, position) for the keys of index 1 from `first` to
  // `last` in turn, while it answers true.
  template <typename Take>
  void WalkIdentifierKeys(std::int16_t file, std::int32_t first, std::int32_t last, Take take) const;
  // PrefetchRecordsAt for positions that are in file order; nothing else.
  void PrefetchInFileOrder(std::int16_t file, const std::int32_t* positions, std::size_t count) const;
  // Runs `walk` (a walk of index 1 with 4-byte identifiers as its keys) and
  // leaves the connection's place in index 1 and the errors as they were.
  template <typename Body>
  void WalkIdentifiersInPlace(std::int16_t file, Body walk) const;
  bool KeyCall(KeyStart start, int bufferError, std::int16_t file, int index, std::uint16_t flags, void* key,
               int* length, std::int32_t* position) const;
  std::int32_t KeyID(KeyStart start, int noPositionError, std::int16_t file, int index) const;
  char** RecordByKey(FindRecordType find, int error, std::int16_t file, int index, const void* key, int length) const;
  char** BatchByKey(bool equal, std::int16_t file, int index, const void* key, int length,
                    int significantLength) const;
  bool KeyMatch(KeyStart start, Walk walk, std::int16_t file, int index, std::uint16_t flags, const void* search,
                int searchLength, CmprType cmpr, void* outKey, int* outLength, std::int32_t* outPosition) const;
  std::int32_t KeyMatchID(KeyStart start, int noPositionError, std::int16_t file, int index, const void* search,
                          int searchLength, CmprType cmpr) const;
  // Whether NextKeyMatches' steps can be taken several in one call for these flags and s search
  // bytes: the stored key length in *stored (0 for a pair the schema lacks).
  bool KeyStepsBatchable(std::int16_t file, int index, std::uint16_t flags, int s, int* stored) const;
  // One Data Manager call of up to `steps` next-key steps that end after the first key past the s
  // stop bytes (the search in stored form, kept in `buffer` or StepSearchKey's) or, for idAt >= 0,
  // on one holding a 0 identifier there: `count` keys in `keys`, `stored` bytes apart; `answered`
  // false when the last step failed.
  struct KeySteps {
    const std::uint8_t* stop = nullptr;
    int count = 0;
    bool answered = false;
  };
  KeySteps TakeKeySteps(std::int16_t file, int index, std::uint16_t flags, const void* search, int s, int idAt,
                        int stored, std::uint8_t* keys, int steps, std::uint8_t (&buffer)[kFAKeyMatchLength],
                        std::int32_t* positions = nullptr) const;
  // The errors after a run of steps, as the one-step matcher's last call leaves them (the Data
  // Manager's asked only when a step failed); answers `more` unless failed.
  bool EndKeySteps(bool failed, bool more) const;
  // The stored form of a step's search bytes (s of them, s > 0, over
  // `fill`), kept from the step before when they are the same: a walk asks
  // with the same bytes at every step. Answers the kept bytes, valid until
  // the next call, or `stored` filled when they were not kept.
  const std::uint8_t* StepSearchKey(std::int16_t file, int index, const void* search, int s, std::uint8_t fill,
                     std::uint8_t (&stored)[kFAKeyMatchLength]) const;
  // The s given bytes (s returned, at most 256) over `fill`, in stored form.
  int ComparisonKey(std::int16_t file, int index, const void* search, int searchLength, std::uint8_t fill,
                    std::uint8_t (&key)[kFAKeyMatchLength]) const;
  char** RecordMatch(char** first, RecordSource source, Walk walk, const char* unhandledLine, std::int16_t file,
                     int index, const std::uint8_t* search, int searchLength, CmprType cmpr) const;
  // A first (forward) or last (backward) record match: compared over 0x00
  // or 0xFF fill, from the search key padded low or high by the relation,
  // or from the index's first or last record. A step (next, previous)
  // compares over 0x00 from the record after or before the position.
  char** EndRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index, const void* search,
                        int searchLength, CmprType cmpr) const;
  char** StepRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index, const void* search,
                         int searchLength, CmprType cmpr) const;
  // One read of a view walk: `find` from `key` (value form) or from the
  // index's record position; `error` set as RecordByKey sets it.
  // Within the kept-reads scope the record read is kept when `keep`.
  bool ViewStep(FindRecordType find, int error, std::int16_t file, int index, const void* key, RecordView& view,
                bool keep) const;
  bool ViewMatch(bool found, Walk walk, const char* unhandledLine, std::int16_t file, int index,
                 const std::uint8_t* search, int searchLength, CmprType cmpr, RecordView& view) const;
  // The same two walks read into a view.
  bool EndRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index, const void* search,
                      int searchLength, CmprType cmpr, RecordView& view) const;
  bool StepRecordMatch(Walk walk, const char* unhandledLine, std::int16_t file, int index, const void* search,
                       int searchLength, CmprType cmpr, RecordView& view) const;
  std::int32_t ReleasedId(std::int16_t file, char** record) const;

  // Settings and lookups read through this: the record held during `read`,
  // released after; false when it cannot be held.
  template <typename Read>
  bool ReadRecord(char** record, std::int16_t file, Read read) const;
  // The same over the record with identifier `id`, read into a view: nothing held.
  template <typename Read>
  bool ReadRecord(std::int16_t file, std::int32_t id, Read read) const;
  char** MiscRecord(bool user) const;
  // The company record (user false) or the user's, read into a view for the
  // length of `read`: nothing held. False when there is none.
  template <typename Read>
  bool ReadMiscRecord(bool user, Read read) const;
  // Whether ReadMiscRecord(user, ...) answers from what this build kept,
  // with no Data Manager call and nothing of the access's errors changed.
  bool MiscRecordKept(bool user) const;
  // GetYearAndPeriod of a date given as its calendar date.
  int YearAndPeriodOf(const DateTimeRec& calendar, bool period13, int& year, int& period) const;
  // -1 or 1 for a date in an earlier or a later financial period than the
  // reference, and within the same period for an earlier or a later day;
  // 0 for the same day of the same period.
  int OrderOfDates(const CAccountingDate& date, const CAccountingDate& reference) const;
  std::int32_t CurrencyOf(std::int16_t file, std::int32_t id, bool direct, int depth) const;
  std::int32_t WalkSetForCard(std::int32_t setId) const;

  DMHandle fHandle = 0;
  std::unique_ptr<std::int16_t[]> fTable;
  mutable int fError = 0;
  mutable int fDMError = 0;
  std::int32_t fUserId = 0;
  // The last search bytes StepSearchKey converted; cleared with the handle
  // and the collating table, which the stored form depends on.
  struct StepKey {
    bool valid = false;
    std::int16_t file = 0;
    int index = 0;
    int length = 0;
    std::uint8_t fill = 0;
    std::uint8_t value[kFAKeyMatchLength] = {};
    std::uint8_t stored[kFAKeyMatchLength] = {};
  };
  std::unique_ptr<StepKey> fStepKey = std::make_unique<StepKey>();
  mutable RecordCache fRecords;
  // The company's record and the user's as ReadMiscRecord found them in
  // the build of fRecords' generation: the settings of every line's date.
  struct MiscKept {
    bool sought = false;  // found or not, without an error
    bool found = false;
    std::int32_t userId = 0;
    std::uint64_t generation = 0;
    RecordView view;
  };
  std::unique_ptr<MiscKept[]> fMisc = std::make_unique<MiscKept[]>(2);
  // The record KeepRecord read last (a sort's element for its keys): kept
  // beside the cache, as a sort needs each record only for its own keys.
  struct Pinned {
    bool valid = false;
    std::int16_t file = 0;
    std::int32_t id = 0;
    std::uint64_t generation = 0;
    RecordView view;
    // Of the pinned record (fPinned) only: where its bytes are, in the view
    // or in the walk's batch it was read ahead into (IdentifierWalk::read),
    // which the pin then points at rather than copying.
    std::uint8_t const* bytes = nullptr;
    std::int32_t size = 0;
    // Only the walk's field ranges of it were read (KeepFieldRanges).
    bool partial = false;
  };
  std::unique_ptr<Pinned> fPinned = std::make_unique<Pinned>();
  // Notes the pinned view as record `id` of `file` in this generation,
  // valid when `read` and the view holds bytes; answers whether it is.
  bool PinRead(std::int16_t file, std::int32_t id, bool read) const;
  // Notes the `size` bytes at `bytes` (a batch's read ahead) as the pinned
  // record `id` of `file` in this generation; answers whether they are one.
  bool PinBytes(std::int16_t file, std::int32_t id, std::uint8_t const* bytes, std::int32_t size) const;
  // KeepRecords' walk of index 1: the identifiers asked for, and the batch
  // of their keys walked last with the positions of their records.
  struct IdentifierWalk {
    static constexpr std::size_t kBatch = 256;
    // A batch from noted positions is read ahead whole: this few records
    // stay in the first-level cache from their read to the sort's.
    static constexpr std::size_t kNotedBatch = 32;
    bool on = false;
    std::int16_t file = 0;
    std::uint64_t generation = 0;
    std::vector<std::int32_t> ids;  // asked for and not kept, ascending
    std::size_t unwalked = 0;       // of ids: the first not walked yet
    std::size_t count = 0;          // of the batch
    std::size_t next = 0;           // of the batch: the first not passed
    std::int32_t ids_walked[kBatch] = {};
    std::int32_t positions[kBatch] = {};
    // The first `read_count` records of a batch from noted positions, read
    // ahead into `read` one after another, each at `read_at` for
    // `read_length` bytes: a record read between the sort's key reads of
    // the one before paid for the reading code anew each time.
    std::size_t read_count = 0;
    std::uint32_t read_at[kNotedBatch] = {};
    std::uint32_t read_length[kNotedBatch] = {};
    bool read_partial[kNotedBatch] = {};
    // The stored keys of index 1 of a batch read by ranges: each its
    // record's identifier, the rest zero.
    std::uint8_t read_keys[kNotedBatch][kFAKeyMatchLength] = {};
    // KeepFieldRanges': the file and its (offset, length) pairs.
    std::int16_t ranges_file = 0;
    std::size_t range_count = 0;
    std::uint32_t ranges[16] = {};
    std::vector<std::uint8_t> read;
    // The batches come from the positions a key walk noted, not from index 1:
    // noted_at holds the position of each of ids.
    bool from_noted = false;
    std::vector<std::int32_t> noted_at;
    // Of ids: those below were loaded ahead (a batch from noted positions
    // loads the next one's while it is read).
    std::size_t loaded_ahead = 0;
    // What NoteKeyPositions noted: (identifier, position) pairs of one file
    // in one generation, in the walk's order until a KeepRecords sorts them.
    std::int16_t noted_file = 0;
    std::uint64_t noted_generation = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> noted;
    // The identifiers of the last KeepRecords in the order KeepRecord is
    // to be asked for them, and the next one expected: KeepRecord asks the
    // processor for the kept slot of one a few ahead. Only a hint.
    std::int16_t asked_file = 0;
    std::vector<std::int32_t> asked;
    std::size_t asked_next = 0;
  };
  std::unique_ptr<IdentifierWalk> fWalk = std::make_unique<IdentifierWalk>();
  // The last records ViewRecord read by identifier and found no room for
  // among the kept ones, the least recently used given up first: the
  // lines of one set, read one after another, name one memo (and one
  // card), which is then read once.
  static constexpr std::size_t kLookedUp = 4;
  struct LookedUp {
    Pinned record;
    std::uint64_t used = 0;
  };
  std::unique_ptr<LookedUp[]> fLookedUp = std::make_unique<LookedUp[]>(kLookedUp);
  mutable std::uint64_t fLookedUpClock = 0;
  // The stamp of a view ViewRecord filled from the kept records (or from
  // the pinned one) in this generation; never 0.
  std::uint64_t MemoryStamp(bool pinned) const { return (fRecords.Generation() + 1) << 1 | (pinned ? 1u : 0u); }
  bool Holds(Pinned const& aside, std::int16_t file, std::int32_t id) const {
    return fRecords.Active() && aside.valid && aside.file == file && aside.id == id &&
           aside.generation == fRecords.Generation();
  }
  bool IsPinned(std::int16_t file, std::int32_t id) const { return Holds(*fPinned, file, id); }
  bool IsPinnedWhole(std::int16_t file, std::int32_t id) const { return IsPinned(file, id) && !fPinned->partial; }
};
