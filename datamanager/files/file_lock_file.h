// The lock file beside an open company file ("Lock%04d.flk", 1 to 10 per
// folder): which company file it belongs to, with which access type it was
// made, how many users of each kind have it open, and one IMNodeStored per
// user. Byte for byte:
//
//   0    32  tag FILELOCK_FILETAG, zero-filled
//   32   256 company file name, zero-filled
//   288  1   format version, 11
//   289  1   users of kind 2
//   290  1   access type: 0 paths as they are, 1 relative forms
//   291  1   users of kind 3
//   292  1   users of kind 1
//   293  27  zero
//   320  64  lock block, written as zeros; byte 320 + n is lock slot n
//   384  52N user records, N = the sum of the three counts
//
// The counts alone say how many records are valid; bytes behind them are
// left from longer lists and the file never shrinks. Every read-modify-write
// of the header or the records runs under lock slot 63 of the company
// file's shared slot table, released on every path; other processes are
// kept out by the exclusive and shared opens of the file and its marker.
#pragma once

#include <cstdint>

#include "datamanager/files/im_node_stored_list.h"
#include "foundation/lock_file.h"
#include "foundation/path_strings.h"
#include "message/fixed_records.h"

inline constexpr char FILELOCK_FILETAG[] = "TAVOLOCKFILE";

// Lock slots of a company file, shared by its connections.
inline constexpr std::int16_t kLockSlotUserFile = 60;     // company file locked by one user
inline constexpr std::int16_t kLockSlotBackup = 61;       // backup in progress
inline constexpr std::int16_t kLockSlotTransaction = 62;  // one transaction at a time
inline constexpr std::int16_t kLockSlotGuard = 63;        // the lock file's contents

// The lock file's 320-byte header.
struct FileLockFileInfo : FixedRecordImage<320> {
  static constexpr std::size_t kTag = 0;
  static constexpr std::size_t kTagWidth = 32;
  static constexpr std::size_t kFileName = 32;
  static constexpr std::size_t kFileNameWidth = 256;
  static constexpr std::size_t kVersion = 288;
  static constexpr std::size_t kKind2Count = 289;
  static constexpr std::size_t kAccessType = 290;
  static constexpr std::size_t kKind3Count = 291;
  static constexpr std::size_t kKind1Count = 292;

  static constexpr std::uint8_t kCurrentVersion = 11;

  // Offset of the count of a user kind (1 to 3); 0 for any other kind.
  static constexpr std::size_t CountOffset(std::int16_t kind) {
    return kind == 1 ? kKind1Count : kind == 2 ? kKind2Count : kind == 3 ? kKind3Count : 0;
  }
  std::uint8_t Count(std::int16_t kind) const { return CountOffset(kind) != 0 ? bytes[CountOffset(kind)] : 0; }
  // The number of user records the counts announce.
  int RecordCount() const { return Count(1) + Count(2) + Count(3); }

  // All single bytes: nothing changes between byte orders.
  void FlipBytes() {}
};

class FileLockFile : public LockFile {
 public:
  // Results of OpenFile.
  static constexpr std::int16_t kOpened = 0;
  static constexpr std::int16_t kNoLockFileNumber = 1;  // ten numbers taken by other company files
  static constexpr std::int16_t kWrongVersion = 2;
  static constexpr std::int16_t kWrongAccessType = 3;
  static constexpr std::int16_t kOpenFailed = 4;
  // Results of RegisterUser.
  static constexpr std::int16_t kRegistered = 0;
  static constexpr std::int16_t kBadKind = 1;
  static constexpr std::int16_t kDuplicateUser = 2;
  static constexpr std::int16_t kIncompatibleProtocol = 3;
  static constexpr std::int16_t kRegisterFailed = 4;
  static constexpr std::int16_t kKindConflict = 5;

  static constexpr std::int16_t kHeaderSize = 320;
  static constexpr std::uint32_t kRecordsOffset = 384;
  static constexpr std::int16_t kMaxNumber = 10;
  static constexpr std::int32_t kFirstAppID = 30000;
  static constexpr std::int16_t kGuardRetries = 5;

  // Closed; 64 slots over the 320-byte header, with a slot table of its own.
  FileLockFile();
  ~FileLockFile() override = default;

  // Finds this company file's lock file in folder (a ':' path) and joins
  // it, re-initialises one that nobody holds, or makes a new one, counting
  // this user under kind (1 to 3). kOpened; kNoLockFileNumber when all ten
  // numbers belong to other company files; kWrongVersion or
  // kWrongAccessType for this company file's lock file of another format
  // or access type; kOpenFailed when already open, for a kind outside 1 to
  // 3, a name that does not fit, a count at 255, counts announcing records
  // the file lacks, or any file or guard failure.
  std::int16_t OpenFile(const char* folder, const char* companyFileName, std::int16_t kind);
  // Removes this connection's record (its registered id, or a new record)
  // and its count of kind, closes the file (releasing every slot held), and
  // deletes the file after the last user. False when not open, or when the
  // removal or the close failed; the file is closed in every case.
  bool CloseFile(std::int16_t kind);

  // Users of kinds 1 and 2; 0 when the guard or the header cannot be had.
  std::uint8_t GetUserCount();
  // Users of every kind, 3 included (all who have the company file open);
  // -1 when the guard or the header cannot be had.
  int GetAllUserCount();
  // Fills this connection's record with node: kRegistered; kBadKind for a
  // kind outside 1 to 3; kDuplicateUser when another record holds the
  // node's id or (unless the node's own kind field is 3) its name, folding
  // a to z; kIncompatibleProtocol when a registered user's protocol and
  // the node's differ and neither is 3; kKindConflict for kind 2 while a
  // kind-1 user is counted or kind 1 beside any other kind-1 or kind-2
  // user; kRegisterFailed for a file or guard failure or no new record
  // left. A connection that registered already rewrites its own record.
  std::int16_t RegisterUser(const IMNodeStored& node, std::int16_t kind);
  // Turns this connection's record back into a new one; the counts stay.
  // True at once when it never registered.
  bool UnregisterUser();
  // Stores the flag in the record of the user id; false when no record
  // holds it or the file fails.
  bool SetNotificationsRequested(std::int32_t userID, bool requested);
  // Empties list and fills it with the records in file order, without the
  // new ones when asked; false on a file or guard failure.
  bool GetNodeStoredList(IMNodeStoredList& list, bool dropNewRecords);
  // A new handle of one 32-bit user id (native order) per record of
  // GetNodeStoredList, empty when none remains; null on failure. The
  // caller disposes of it.
  char** GetNodeStoredUserIDs(bool dropNewRecords);
  // The smallest id from kFirstAppID up that no record holds (kFirstAppID
  // when the file cannot be read). Reads without the guard. Always true.
  bool GetUniqueAppID(std::int32_t* appID);
  // The number of the open lock file as its marker holds it; 0 when none.
  std::int32_t GetLockAccessFileID() const { return mAccessFile.GetAccessFileID(); }

  std::int16_t GetLockFileNumber() const { return mNumber; }
  std::int32_t GetRegisteredUserID() const { return mRegisteredUserID; }
  const char* GetFolder() const { return mFolder; }

  // Internal steps, open for tests of their rules.
  //
  // From *number + 1 up to kMaxNumber: mode 0 stops at the first lock file
  // that exists, mode 1 at the first that does not; the number found goes
  // to *number and the result is 0, else 1. 2 when a path does not fit.
  std::int16_t DetermineLockFileNameID(std::int16_t mode, const char* folder, std::int16_t* number) const;
  // Under the guard: 0 with version and access type handed out for this
  // company file's lock file; 1 for another's or a file shorter than the
  // header; 2 for a read or guard failure.
  std::int16_t VerifyCorrectFile(const char* companyFileName, std::uint8_t* version, std::uint8_t* accessType);
  // 1 when the current connection's engine path style is not 0, else 0.
  static std::uint8_t GetFileAccessType();
  // "Lock%04d.flk" in folder; false when it does not fit.
  static bool BuildLockFileNameFromID(const char* folder, std::int16_t number, DirStr* path);

 private:
  class Guard;

  bool InitializeFileInfo(const char* companyFileName, std::int16_t kind);
  bool AddNewUser(std::int16_t kind);
  // 0 removed, 1 removed the last user, 2 failed.
  std::int16_t RemoveUser(std::int32_t userID, std::int16_t kind);
  bool AddNodeStored(int count, const IMNodeStored& node);
  bool RemoveNodeStored(int count, std::int32_t userID);
  bool RevertNodeStoredToNew(int count, std::int32_t userID);
  // Puts node in place of this connection's record (its registered id, or
  // the first new record); kDuplicateUser, kRegisterFailed or kRegistered.
  std::int16_t ReplaceNewNodeStored(IMNodeStoredList& list, const IMNodeStored& node);
  bool LoadNodeStoredList(int count, IMNodeStoredList& list);
  bool SaveNodeStoredList(const IMNodeStoredList& list);
  bool LoadFileInfo(FileLockFileInfo& info);
  bool SaveFileInfo(const FileLockFileInfo& info);
  bool SaveFileLocks();
  // Index of this connection's record, -1 when none.
  short OwnRecord(const IMNodeStoredList& list) const;
  bool CompatibleProtocol(const IMNodeStoredList& list, const IMNodeStored& node, short ownIndex) const;
  // The walk and the creation of OpenFile, for a closed file and a valid kind.
  std::int16_t FindOrMakeLockFile(const char* folder, const char* companyFileName, std::int16_t kind);
  void PointMarker(const char* folder, std::int16_t number);
  std::int16_t Opened(const char* folder, std::int16_t number, const DirStr& path);

  DirStr mFolder;
  std::int16_t mNumber = 0;
  std::int32_t mRegisteredUserID = 0;
};
