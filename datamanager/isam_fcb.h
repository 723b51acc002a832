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
// The finders, key operations and transformations, batch reads, record
// reads, layout conversion and resources of the block come with the record
// operations.
#pragma once

#include <cstdint>

#include "datamanager/dm_global_base.h"
#include "dmtypes/dm_error.h"
#include "dmtypes/member_file_init.h"
#include "foundation/mu_memory.h"
#include "isam/access/batch.h"

// Key positions and last-access clients are kept for index 0 (the data file
// in physical order) and indexes 1..kMaxIndexesPerFile.
inline constexpr int kIsamKeyPositionCount = kMaxIndexesPerFile + 1;

// How much VerifyFile checks: the stored definition against the block, and
// with counts also every index's entry count against the record count.
enum IsamFCBVerifyLevel : std::int16_t { kIsamVerifyStructure = 0, kIsamVerifyCounts = 1 };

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
  // index that has a sequence, when the owner has none yet. Failures (all
  // 5030): -227 already open; -9999 no owner or definition; -3000 (7043,
  // 418) no engine path or a name longer than 259 characters; -222 no such
  // member (engine 12); -223 no file number (engine 22); -3000 (7043, e)
  // other open errors; -1 the duplicates flags cannot be read; -554 (5035)
  // a member that does not match. After any failure but -227 the block is
  // closed and no engine file stays open.
  DMError OpenFile(DMGlobalBase* owner, const IsamFCBInit* init);
  // Closes the engine files and clears the block; -3000 (5022, 7003, e)
  // after the clear when the engine refuses. A closed block: success.
  DMError CloseFile();

  // The engine file number of the data file, -1 while closed.
  std::int16_t GetFileNumber() const { return fFileNumber; }

  // The engine's current position in the data file, 0 for none.
  std::uint32_t GetRecPos() const;
  // Makes `position` the engine's current record unless it is already;
  // with `read` its fixed part is read too, which forms every index's
  // current key. -9999 (0) for position 0; -30 (5034) a fixed part longer
  // than the read area (872 bytes); -3000 (5034, 7060 / 7046, e).
  DMError SetRecPos(std::uint32_t position, bool read);

  // Record changes; each requires the owner's nested ISAM lock (-2 without).
  // `length` is the whole record for a variable-length member; a fixed one
  // needs at least the record length (-30). Insert hands back the new
  // record's position (0 on failure): -2 / -30 / -3000 (5029, 7002, e).
  DMError InsertRecord(void* record, std::uint32_t length, std::uint32_t* position);
  // Rewrites the record at `position`; the new position may differ for a
  // variable-length record (0 on failure): -2 / -30 (5036), SetRecPos's
  // errors, -3000 (5036, 7047, e).
  DMError UpdateRecord(std::uint32_t position, void* record, std::uint32_t length, std::uint32_t* newPosition);
  // -2 (5033), SetRecPos's errors, -3000 (5033, 7020, e).
  DMError RemoveRecord(std::uint32_t position);

  // The duplicates flag of index 1..index count; -502 (5052) outside.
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

  // Records of the member: index 1's entries for a variable-length member,
  // the data file's active records otherwise. -3000 (5026, 7041, e), count 0.
  DMError GetNumRecords(std::uint32_t* count) const;
  // Checks the stored definition: record length (low 16 bits), index count,
  // and each index's key length (plus 4 with duplicates); with counts, every
  // index without the null-key flag and without a condition holds one entry
  // per record. Any failure: -554 (5035).
  DMError VerifyFile(IsamFCBVerifyLevel level) const;

 private:
  bool IsVariable() const { return (fFileMode & kFileModeVariable) != 0; }
  // The engine error left by a call that answers a count or a file number.
  static int LastEngineError();
  // -2 (`dmFunction`) when the owner's nested ISAM lock is not held.
  DMError RequireISAMLock(std::int32_t dmFunction) const;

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
  std::uint8_t fIndexCount = 0;
  std::uint8_t fKeyLengths[kMaxIndexesPerFile] = {};
  std::uint8_t fDupsAllowed[kMaxIndexesPerFile] = {};
  std::uint32_t fKeyPositions[kIsamKeyPositionCount] = {};
  const DMGlobalBase* fLastAccessClients[kIsamKeyPositionCount] = {};
  MUMemory fFieldInfo{0};    // {16-bit field type, 16-bit field length} per layout field
  MUMemory fKeySegInfo{0};   // {index, segment mode, offset in the key, length} per key segment
  std::int32_t fIndexIsBatch[kMaxIndexesPerFile] = {};
  // Entries of {32-bit data-file position, record of record length bytes}.
  BatchBuffer fBatchBuffers[kMaxIndexesPerFile];
  BATREQ fBatchRequests[kMaxIndexesPerFile] = {};
  std::int32_t fBatchEntries[kMaxIndexesPerFile] = {};   // current entry, counting from 1
};
