// The member-file control block: one connection's way into one member file
// of its company file. It holds the engine file number of the member's data
// file (index n is that number + n), the member's record and key geometry,
// and this connection's own view of where it stands in each index.
//
// The engine's current positions behind the key positions are shared by
// every connection on the company file; the last-access clients say which
// connection last moved them.
//
// Every operation requires the owner's engine instance to be current.
// The finders and record reads are in isam_fcb_find.cpp, the key operations
// and transformations in isam_fcb_keys.cpp, the layout, size and stored-
// definition operations in isam_fcb_layout.cpp; resources are IsamResFCB's.
#pragma once

#include <cstdint>

#include "datamanager/engine/dm_global_base.h"
#include "datamanager/members/batch_cursor.h"
#include "dmtypes/dm_error.h"
#include "dmtypes/member_file_init.h"
#include "foundation/mu_memory.h"
#include "isam/access/batch.h"

class MUArrayList;

// Key positions and last-access clients are kept for index 0 (the data file
// in physical order) and indexes 1..kMaxIndexesPerFile.
inline constexpr int kIsamKeyPositionCount = kMaxIndexesPerFile + 1;

// Members open with their own file mode, permanently (0x02) and with the
// record locks of other users checked (0x80).
inline constexpr std::int16_t kMemberOpenMode = 130;

// How much VerifyFile checks: the stored definition against the block, and
// with counts also every index's entry count against the record count.
enum IsamFCBVerifyLevel : std::int16_t { kIsamVerifyStructure = 0, kIsamVerifyCounts = 1 };

// How a finder moves: 0 to 4 by key, 5 and 6 the ends, 7 and 8 from the
// position handed in.
enum FindRecordType : std::int16_t {
  kFindEqual = 0,
  kFindGreaterOrEqual = 1,
  kFindGreater = 2,
  kFindLessOrEqual = 3,
  kFindLess = 4,
  kFindFirst = 5,
  kFindLast = 6,
  kFindNext = 7,
  kFindPrevious = 8,
};

// Key flags of FindKey and UntransformIndexKey.
inline constexpr std::uint16_t kKeyFlagTransformIn = 0x1;    // the key handed in is in value form
inline constexpr std::uint16_t kKeyFlagValueOut = 0x2;       // the key found goes back in value form
inline constexpr std::uint16_t kKeyFlagValueOutAlt = 0x4;    // as 0x2, the alternate sequence undone too

// Keys are handled in work areas of this size; longer key lengths count as it.
inline constexpr std::uint32_t kIsamWorkKeySize = 142;

// A batch buffer holds this many entries of {position, record} and a margin.
inline constexpr std::uint32_t kBatchRecords = 100;
inline constexpr std::uint32_t kBatchMargin = 400;

// Segment modes of the reverse key transformation (low four bits), and its flag bits.
inline constexpr std::uint8_t kSegModeSigned = 8;
inline constexpr std::uint8_t kSegModeFloat = 9;
inline constexpr std::uint8_t kSegDescending = 0x10;
inline constexpr std::uint8_t kSegAltSequence = 0x20;

class IsamFCB {
 public:
  IsamFCB();
  virtual ~IsamFCB();
  IsamFCB(const IsamFCB&) = delete;
  IsamFCB& operator=(const IsamFCB&) = delete;

  // The closed state: file number -1, geometry, key positions, last-access
  // clients, batch requests and batch entries zero. The field and segment
  // information, the batch flags and the batch buffers stay, since a block
  // always serves the same member file.
  void Clear();
  void Release() { Clear(); }

  // Shares `other`'s engine files: its file number, name, lengths, mode,
  // index count, key lengths and duplicates flags, under `owner`.
  void CopyFrom(DMGlobalBase* owner, const IsamFCB& other);

  // Takes the geometry of `init` (name cut to 5 characters) and the file
  // number, and each index's duplicates flag from the engine; clears the
  // indexes' batch flags and requests. False for a null definition, more
  // than kMaxIndexesPerFile indexes, or an index the engine does not know.
  bool Initialize(DMGlobalBase* owner, const IsamFCBInit* init, std::int16_t filno);

  // Opens member `init->fName` of the owner's company file in the owner's
  // engine instance and checks it against `init` (VerifyFile, structure);
  // builds the owner's inverse alternate collating table from the first
  // index that has a sequence, when the owner has none yet. After any
  // failure but kDMAlreadyOpen the block is closed and no engine file stays
  // open.
  // Errors (all kDMFnOpenFile): kDMAlreadyOpen already open; kDMInternal no
  // owner or definition; kDMEngineCallFailed (kIxFnOPNRFILX, IX_NAME_TOO_LONG)
  // no engine path or a name longer than 259 characters; kDMMemberNotFound no
  // such member (engine IX_OPEN_FAILED); kDMFileNumberRange no file number
  // (engine IX_FILNO_RANGE); kDMEngineCallFailed (kIxFnOPNRFILX, e) other open
  // errors; kDMNoMemory the duplicates flags cannot be read; kDMVerifyFailed
  // (kDMFnVerifyFile) a member that does not match.
  DMError OpenFile(DMGlobalBase* owner, const IsamFCBInit* init);
  // Closes the engine files and clears the block; kDMEngineCallFailed (kDMFnCloseFile, kIxFnCLRFIL,
  // e) after the clear when the engine refuses. A closed block: success.
  DMError CloseFile();

  // The engine file number of the data file, -1 while closed.
  std::int16_t GetFileNumber() const { return fFileNumber; }

  // The engine's current position in the data file, 0 for none.
  std::uint32_t GetRecPos() const;
  // Makes `position` the engine's current record unless it is already; with `read` its fixed part
  // is read too, which forms every index's current key. kDMInternal (0) for position 0;
  // kDMBufferTooSmall (kDMFnSetRecPos) a fixed part longer than the read area (872 bytes);
  // kDMEngineCallFailed (kDMFnSetRecPos, kIxFnSETCURI / kIxFnRRDREC, e).
  DMError SetRecPos(std::uint32_t position, bool read);
  // SetRecPos even when `position` is current already: another connection's
  // key walk moves an index's current key without moving the data file's
  // current record, so only a read forms this connection's keys again.
  DMError ReSeek(std::uint32_t position, bool read);

  // Record changes; each requires the owner's nested ISAM lock (kDMISAMNotLocked without). `length`
  // is the whole record for a variable-length member; a fixed one needs at least the record length
  // (kDMBufferTooSmall). Insert hands back the new record's position (0 on failure):
  // kDMISAMNotLocked / kDMBufferTooSmall / kDMEngineCallFailed (kDMFnInsertRecord, kIxFnADDREC, e).
  DMError InsertRecord(void* record, std::uint32_t length, std::uint32_t* position);
  // Rewrites the record at `position`; the new position may differ for a variable-length record (0
  // on failure): kDMISAMNotLocked / kDMBufferTooSmall (kDMFnUpdateRecord), SetRecPos's errors,
  // kDMEngineCallFailed (kDMFnUpdateRecord, kIxFnRWTREC, e).
  DMError UpdateRecord(std::uint32_t position, void* record, std::uint32_t length, std::uint32_t* newPosition);
  // kDMISAMNotLocked (kDMFnRemoveRecord), SetRecPos's errors, kDMEngineCallFailed
  // (kDMFnRemoveRecord, kIxFnDELREC, e).
  DMError RemoveRecord(std::uint32_t position);
  // Recovery of a change cut off between its record and its key writes; each walks every index of
  // the member whole. ResetRecordKeys makes the indexes hold exactly `record`'s keys for
  // `position`: kDMISAMNotLocked (kDMFnUpdateRecord), kDMEngineCallFailed (kDMFnUpdateRecord,
  // kIxFnRWTREC, e). RemoveRecordAnyKeys removes whatever keys point at `position` and frees the
  // record: kDMISAMNotLocked (kDMFnRemoveRecord), kDMEngineCallFailed (kDMFnRemoveRecord,
  // kIxFnDELREC, e).
  DMError ResetRecordKeys(std::uint32_t position, const void* record, std::uint32_t length);
  DMError RemoveRecordAnyKeys(std::uint32_t position);

  // The duplicates flag of index 1..index count; kDMBadIndex (kDMFnGetIndexDupsAllowed) outside.
  DMError GetIndexDupsAllowed(std::int16_t index, bool& allowed) const;
  // Indexes 1..kMaxIndexesPerFile; outside, the setter does nothing and the getter answers false.
  void SetIndexIsBatch(std::int16_t index, bool batch);
  bool GetIndexIsBatch(std::int16_t index) const;

  // Key positions of indexes 0..kMaxIndexesPerFile (outside: 0, or nothing).
  std::uint32_t GetKeyPosForIndex(std::int16_t index) const;
  void SetKeyPosForIndex(std::int16_t index, std::uint32_t position);
  void ClearKeyPosForIndex(std::int16_t index) { SetKeyPosForIndex(index, 0); }
  void SetKeyPosForAllIndexes(std::uint32_t position);

  DMGlobalBase* GetCurrentClient() const { return fOwner; }
  // Index -1: every entry; 0..kMaxIndexesPerFile: that one; otherwise nothing.
  void SetLastAccessClient(std::int16_t index, const DMGlobalBase* client);
  // Null outside 0..kMaxIndexesPerFile.
  const DMGlobalBase* GetLastAccessClient(std::int16_t index) const;
  // Tells every connection on the company file that `client` moved the
  // engine's position on `index` (-1: every index) of this member; a lone
  // block records it as SetLastAccessClient does.
  virtual void SetIdxLastAccessAllClients(std::int16_t index, const DMGlobalBase* client);

  // Finders. `key` (value form; the engine transforms a copy of its first key-length bytes) is read
  // by types 0 to 4 only. `length` holds the buffer length on entry and the record's length on
  // return; `position` holds the record to move from for next and previous, and receives the
  // position of the record found (0 before the search for other types). Fixed reads (fixedOnly, or
  // a fixed-length member) read the record length; variable ones the whole record. Refusals
  // (kDMFnFindRecord), nothing moved: kDMBadIndex an index outside 0..count or index 0 with a type
  // other than first and next; kDMBufferTooSmall a buffer shorter than the record length;
  // kDMBatchIndex a plain find on a batch-marked index; kDMInternal next or previous without
  // position. A batch find (on a batch-marked index 1..21: equal, greater or equal and first start
  // the batch, next serves from it) answers 101 through kDMEngineCallFailed at the end of the
  // batch, which is then cancelled. A variable record longer than the buffer: kDMBufferTooSmall
  // (kDMFnFindRecord), its length in `length`. Engine failures: kDMEngineCallFailed
  // (kDMFnFindRecord, kIxFnFinders, e), IX_NO_MORE for not found; lock conflicts (42) are tried
  // three times. Every find sets all key positions (0 before the search) and marks the owner as
  // last mover of every index. With `view`, a record the batch serves from memory is not copied to
  // `buffer`: *view points at it in the batch's buffer, valid until the next batch find on the
  // index or the batch's end; for any other outcome *view is null.
  DMError FindRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer, std::uint32_t* length,
                     bool fixedOnly, std::uint32_t* position, bool batch, std::int16_t significantKeyLength,
                     const std::uint8_t** view = nullptr);
  DMError FindFixedRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                          std::uint32_t bufferLength, std::uint32_t* position);
  // FindRecord's step of a fixed-length member (next, or previous when `backward`) on index
  // 0..count (0: in file order), not batch-marked, from the record at `position` into `buffer` (room for the record
  // length), when this connection moved the index last and that record is current still: the
  // engine's one call from the position. Answers true with `outcome` as FindRecord's (the record
  // found in `position` on success); false when the step is not made that way, nothing moved
  // and `outcome` untouched, for FindRecord to place the record and step as ever.
  bool StepFromCurrent(std::int16_t index, bool backward, void* buffer, std::uint32_t& position, DMError& outcome);

  // Reads the record at `position` (length 0 first). kDMBufferTooSmall (kDMFnReadRecord) a buffer
  // shorter than the record length; SetRecPos's errors; kDMEngineCallFailed (kDMFnReadRecord,
  // kIxFnRRDREC, e). Variable records are read as far as the buffer holds and `length` is their
  // whole length; fixed ones answer the record length.
  DMError ReadRecord(std::uint32_t position, void* buffer, std::uint32_t bufferLength, std::uint32_t* length);
  // The fixed part only: kDMBufferTooSmall / kDMEngineCallFailed (kDMFnReadFixedRecord,
  // kIxFnRRDREC, e).
  DMError ReadFixedRecord(std::uint32_t position, void* buffer, std::uint32_t bufferLength);
  // The record at `position` that `storedKey` of `index` (1..count; the stored key a key walk
  // found, kIsamWorkKeySize bytes, with its position suffix on an index with duplicates) names,
  // read into `buffer` (*length the record length; a variable-length member's whole record, as its
  // finders read it) without making it current: no position moves, no key of another index is
  // formed. kDMBadIndex (kDMFnReadRecordAt) an index out of range; kDMBadArgument
  // (kDMFnReadRecordAt) position 0, or a record there that is not in use (of this member) or does
  // not form that key; kDMBufferTooSmall (kDMFnReadRecord); kDMEngineCallFailed (kDMFnReadRecord,
  // kIxFnRRDREC, e). `idAt` is where the index's keys carry the record identifier (-1: nowhere). On a file only this process writes (ixfoundkeysstand),
  // a key found since the process last wrote a record of the member stands as a read through the
  // index takes it, so there the identifier alone tells a record that the key does not name.
  DMError ReadRecordOfKey(std::int16_t index, const void* storedKey, std::uint32_t position, void* buffer,
                          std::uint32_t bufferLength, std::uint32_t* length, std::int32_t idAt = -1);
  // ReadRecordOfKey of the `count` byte ranges at `ranges` (pairs of offset and length) only, for a
  // fixed-length member whose key's identifier (at `idAt`) alone tells the record (see above):
  // the engine copies them from its cached page (REDRECRANGES) into `buffer` at their offsets,
  // *length the record length. `taken` false, nothing to go by in `buffer`, wherever the whole read
  // must decide: the ranges must hold the record's in-use mark and its identifier, which are
  // checked as the whole read checks them. No error of its own: the whole read reports them.
  DMError ReadRecordRangesOfKey(std::int16_t index, const void* storedKey, std::uint32_t position, void* buffer,
                                const std::uint32_t* ranges, std::size_t count, std::int32_t idAt,
                                std::uint32_t* length, bool& taken);
  // Has the engine load ahead what ReadRecordOfKey's reads at `count` ascending `positions` will need
  // (ixrecprefetch): only a hint, which answers nothing and changes no error or position.
  void PrefetchRecords(const std::uint32_t* positions, std::size_t count) const;
  // The length of the record at `position`: the record length of a fixed
  // member; else its whole length, kDMEngineCallFailed (kDMFnGetRecordLength, kIxFnRRDREC / kIxFnGETVLEN, e).
  DMError GetRecordLength(std::uint32_t position, std::uint32_t* length);

  // Keys of index 1..count. `key` holds `keyLength` bytes (at least the index's key length; only
  // the first 142 are read and written). Types 0 to 4 search for the key (kKeyFlagTransformIn:
  // given in value form); 5 to 8 move; `reseek` first puts the engine back on this block's own key
  // of the index for next and previous. The found key (value form with 0x2 or 0x4) is written back,
  // min(keyLength, 142) bytes, and its record's position handed out (0 on failure). kDMBadIndex
  // (kDMFnFindKey) an index out of range or a short key; kDMEngineCallFailed (kDMFnTransKey,
  // kIxFnTFRMKEY, e) a key that cannot be transformed; kDMEngineCallFailed (kDMFnFindKey,
  // kIxFnFinders, e), IX_NO_MORE for not found.
  DMError FindKey(FindRecordType type, std::int16_t index, std::uint16_t keyFlags, void* key,
                  std::uint32_t keyLength, std::uint32_t* position, bool reseek);
  // FindKey(kFindNext, index, keyFlags, ...) up to `capacity` times in a row, as many calls would
  // answer them with no other use of the index between: the keys written `keyLength` bytes apart
  // into `keys` (min(keyLength, 142) bytes each), *count set. Ends early after the first key (as
  // handed out) whose first stopLength bytes sort after `stop`, or that does not sort before them
  // and holds a 0 record identifier in the 4 bytes at idAt (-1: none), or at a step that fails,
  // whose error is answered with the keys before it counted; `positions` (null: not asked) gets
  // each key's record position. kDMBadIndex (kDMFnFindKey) as FindKey, or for a null count, a
  // stop or identifier past min(keyLength, 142) bytes.
  DMError NextKeys(std::int16_t index, std::uint16_t keyFlags, const void* stop, std::uint32_t stopLength,
                   std::int32_t idAt, void* keys, std::uint32_t keyLength, std::uint32_t capacity,
                   std::uint32_t* count, bool reseek, std::uint32_t* positions = nullptr);
  // Value form to stored form in place, min(length, 142) bytes: kDMBadIndex
  // (kDMFnTransformIndexKey), kDMEngineCallFailed (kDMFnTransKey, kIxFnTFRMKEY, e).
  DMError TransformIndexKey(std::int16_t index, void* key, std::uint32_t length);
  // Stored form to value form in place (kKeyFlagValueOutAlt: the alternate
  // sequence undone too): kDMBadIndex (kDMFnUntransformIndexKey), UntransKey's errors.
  DMError UntransformIndexKey(std::int16_t index, std::uint16_t keyFlags, void* key, std::uint32_t length);
  // Reverses the engine's transformation of a stored key of `index` in
  // place, segment by segment; `key` holds the 142-byte work area. Errors:
  // the owner's inverse table missing (kDMInternal, kDMFnGetAntiAltSeq) when altSequence is set,
  // InitIFILKeyInfo's, kDMNoMemory (kDMFnUntransKey) the segment information cannot be locked.
  DMError UntransKey(std::int16_t index, void* key, bool altSequence);
  // The reverse transformation of one segment of `length` bytes by `mode`,
  // without the alternate sequence.
  static void UntransKeySeg(std::uint8_t mode, std::uint8_t* segment, std::uint32_t length);
  // The engine's transformation of a key of `index` in place (the key needs
  // room for the stored key length): kDMEngineCallFailed (kDMFnTransKey, kIxFnTFRMKEY, e).
  DMError TransKey(std::int16_t index, void* key);
  // Builds the segment information from the stored index definitions: kDMNoMemory
  // (kDMFnInitIFILKeyInfo) they cannot be read; kDMInternal (kDMFnInitIFILKeyInfo) a segment mode
  // of 256 or more, or a segment whose offset and length pass the 142-byte key area. On failure the
  // information is left empty.
  DMError InitIFILKeyInfo();

  // The stored record layout's size (kind rows): kDMEngineCallFailed (kDMFnGetLayoutSize,
  // kIxFnGETLAYOUT, e).
  DMError GetLayoutSize(std::uint32_t* size);
  // The stored record layout (kind rows) into `buffer`: kDMEngineCallFailed (kDMFnGetLayoutList,
  // kIxFnGETLAYOUT, e); kDMInternal (kDMFnGetLayoutList) larger than `length`. Rows point into the
  // buffer.
  DMError GetLayoutList(void* buffer, std::uint32_t length);
  // Builds the field information {type, length} from the stored layout: kDMInternal
  // (kDMFnInitLayoutFieldInfo) no scratch buffer; kDMEngineCallFailed (kDMFnGetLayoutList,
  // kIxFnGETLAYOUT, e); kDMInternal (kDMFnGetLayoutList) a layout beyond the scratch buffer;
  // kDMNoMemory (kDMFnInitLayoutFieldInfo) no memory.
  DMError InitLayoutFieldInfo();
  // Reverses the byte order of every number of a record image, field by field by the layout;
  // `toFile` says which way. The whole walk is checked first: a field type the engine does not
  // know, a field running past `length`, fields ending before or after it, or a length of 0 give
  // kDMBadRecordImage (kDMFnFlipRecordBasedOnLayout) with the image untouched.
  // InitLayoutFieldInfo's errors; kDMNoMemory (kDMFnFlipRecordBasedOnLayout) the information cannot
  // be locked.
  DMError FlipRecordBasedOnLayout(void* record, std::uint32_t length, bool toFile);
  // Appends the member's field names, then `marker`, as zero-filled 32-byte items: kDMInternal
  // (kDMFnAddLayoutNamesToList) no scratch buffer or a name of 32 characters or more; the layout's
  // errors (kDMFnGetLayoutList); kDMNoMemory (kDMFnAddLayoutNamesToList) the list refuses an item.
  DMError AddLayoutNamesToList(MUArrayList& list, const char* marker);
  // Writes each index's condition text (an empty string for none) and then `marker`, each with its
  // zero, into `buffer`; `length` holds the room on entry and the bytes used on success.
  // kDMEngineCallFailed (kDMFnAddConditionalIndexsToList, kIxFnGETCIDX, e); kDMInternal
  // (kDMFnAddConditionalIndexsToList) no room.
  DMError AddConditionalIndexsToList(char* buffer, std::uint32_t& length, const char* marker);
  // The approximate bytes of the member with `recordCount` records of `recordLength` bytes (-1 for
  // either: the member's own); superfile members add 18 bytes a record and 18 a node. Size 0 first;
  // kDMFileNotOpen (kDMFnCalculateApproxFileSize) a closed block; GetNumRecords's errors;
  // kDMEngineCallFailed (kDMFnCalculateApproxFileSize, kIxFnGETIFIL / kIxFnIDXENT /
  // kIxFnGETLAYOUT, e); kDMNoMemory
  // (kDMFnCalculateApproxFileSize) no memory.
  DMError CalculateApproxFileSize(std::uint32_t* size, bool superfileMember, std::int16_t recordLength,
                                  std::int32_t recordCount);

  // Opens member `name` of the owner's company file with the definition stored in the file itself
  // (no structure check): kDMAlreadyOpen (kDMFnOpenFileByName) already open; kDMEngineCallFailed
  // (kDMFnOpenFileByName, kIxFnOPNRFILX, e) the open; kDMNoMemory (kDMFnOpenFileByName) a
  // definition that cannot be read or used; the engine file is closed again after a failure.
  DMError OpenFileByName(DMGlobalBase* owner, const char* name);
  // The definition of open engine file `filno` as the file stores it: kDMNoMemory
  // (kDMFnSetIsamFCBInitFromIFIL) the engine or memory fails; kDMInternal
  // (kDMFnSetIsamFCBInitFromIFIL) no member name.
  static DMError SetIsamFCBInitFromIFIL(std::int16_t filno, IsamFCBInit* init);
  // The part of `path` after its last '!', empty when there is none.
  static const char* GetFileNameFromPath(const char* path);

  // The block's geometry.
  bool IsVariable() const { return (fFileMode & kFileModeVariable) != 0; }
  std::uint8_t GetIndexCount() const { return fIndexCount; }
  std::uint32_t GetDefinedRecordLength() const { return fRecordLength; }
  // A fixed-length member whose data file reads records of exactly the
  // defined length: a find may then read into a buffer of that length.
  bool ReadsDefinedLength() const { return fReadsDefinedLength; }
  // The key content length of index 1..count, 0 outside.
  std::uint8_t GetIndexKeyLength(std::int16_t index) const;
  const char* GetName() const { return fName; }

  // Records of the member: index 1's entries for a variable-length member, the data file's active
  // records otherwise. kDMEngineCallFailed (kDMFnGetNumRecords, kIxFnDATENT, e), count 0.
  DMError GetNumRecords(std::uint32_t* count) const;
  // Checks the stored definition: record length (low 16 bits; for a
  // fixed-length member also the data file's own record length), index count,
  // and each index's key length (plus 4 with duplicates); with counts, every
  // index without the null-key flag and without a condition holds one entry
  // per record. Any failure: kDMVerifyFailed (kDMFnVerifyFile).
  DMError VerifyFile(IsamFCBVerifyLevel level) const;

 protected:
  // Opens member `memberName` (cut to 5 characters) of the owner's company
  // file in `mode`: the engine file number, or -1 with the engine's error
  // (IX_NAME_TOO_LONG for no path or a name over 259 characters).
  static int OpenMemberFile(const DMGlobalBase* owner, const char* memberName, std::int16_t mode, int& engineError);
  // The engine error left by a call that answers a count or a file number.
  static int LastEngineError();
  // kDMISAMNotLocked (`dmFunction`) when the owner's nested ISAM lock is not held.
  DMError RequireISAMLock(std::int32_t dmFunction) const;

 private:
  // The batch forms of FindRecord on index 1..21.
  DMError FindBatchRecord(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                          std::uint32_t* position, std::int16_t significantKeyLength, const std::uint8_t** view);
  // Copies the current batch entry of `index` out (or, with `view`, points at it there) and makes
  // its position every key position.
  DMError TakeBatchEntry(std::int16_t index, void* buffer, std::uint32_t* position, const std::uint8_t** view);
  // Reads the stored layout as rows into a scratch buffer and hands each row to `row`.
  template <typename RowFn>
  DMError WalkLayoutRows(std::int32_t dmFunction, RowFn row);

  // MUMemory has no default constructor; an array of these stands in for
  // an array of empty blocks.
  struct BatchBuffer {
    MUMemory fBlock{0};
  };

  DMGlobalBase* fOwner = nullptr;
  std::int16_t fFileNumber = -1;
  char fName[kMemberNameSize] = {};
  std::uint32_t fRecordLength = 0;
  std::uint32_t fTypicalLength = 0;
  std::uint8_t fFileMode = 0;
  bool fReadsDefinedLength = false;
  std::uint8_t fIndexCount = 0;
  std::uint8_t fKeyLengths[kMaxIndexesPerFile] = {};
  std::uint8_t fDupsAllowed[kMaxIndexesPerFile] = {};
  std::uint32_t fKeyPositions[kIsamKeyPositionCount] = {};
  const DMGlobalBase* fLastAccessClients[kIsamKeyPositionCount] = {};
  MUMemory fFieldInfo{0};    // {16-bit field type, 16-bit field length} per layout field
  MUMemory fKeySegInfo{0};   // {index, segment mode, offset in the key, length} per key segment, by index
  std::int32_t fIndexIsBatch[kMaxIndexesPerFile] = {};
  // Entries of {32-bit data-file position, record of record length bytes}.
  BatchBuffer fBatchBuffers[kMaxIndexesPerFile];
  BATREQ fBatchRequests[kMaxIndexesPerFile] = {};
  std::int32_t fBatchEntries[kMaxIndexesPerFile] = {};   // current entry, counting from 1
  BatchCursor fBatchCursors[kMaxIndexesPerFile];          // how far each buffer is known sound
};
