/*
 * Shares a small numbered lock file between the users of one company file. It holds a header with
 * the company file's name and a count for each kind of user, then the lock slots, then one record
 * per user. OpenFile finds or makes the file and adds a blank record, RegisterUser fills one in,
 * UnregisterUser blanks it and CloseFile takes it out. Changes are made in memory and written back
 * under the guard slot; the load and save helpers take no guard themselves and rely on their
 * caller's.
 */
#include "datamanager/files/file_lock_file.h"

#include <cstring>

#include "datamanager/engine/state_links.h"
#include "foundation/fs_codes.h"
#include "foundation/handles.h"

namespace {

constexpr std::uint32_t kRecordSize = IMNodeStored::kSize;

std::uint32_t RecordOffset(int index) { return FileLockFile::kRecordsOffset + kRecordSize * static_cast<std::uint32_t>(index); }

// The node's user name as a terminated text (the field need not hold a zero).
void NameOf(const IMNodeStored& node, char (&name)[IMNodeStored::kUserNameWidth + 1]) {
  std::memset(name, 0, sizeof name);
  std::memcpy(name, node.bytes + IMNodeStored::kUserName, IMNodeStored::kUserNameWidth);
}

}  // namespace

// Slot 63 for as long as the object lives, when it could be had.
class FileLockFile::Guard {
 public:
  explicit Guard(FileLockFile& file) : fFile(file), fHeld(file.LockWithRetry(kLockSlotGuard, kGuardRetries)) {}
  ~Guard() {
    if (fHeld) fFile.Unlock(kLockSlotGuard);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  explicit operator bool() const { return fHeld; }

 private:
  FileLockFile& fFile;
  bool fHeld;
};

FileLockFile::FileLockFile() : LockFile(kHeaderSize, kMaxSlots) {}

bool FileLockFile::BuildLockFileNameFromID(const char* folder, std::int16_t number, DirStr* path) {
  FileStr name;
  return name.ConcatVarg("Lock%04d.flk", number) && path->BuildFullName(folder, name);
}

// Any path style but 0 counts as 1. The value is stored when the header is made, and a later user
// whose own differs is turned away with kWrongAccessType.
std::uint8_t FileLockFile::GetFileAccessType() {
  return dmCurrentPathStyle() != 0 ? 1 : 0;
}

// Looks from *number + 1 upwards, for a number in use with mode 0 and for a free one otherwise: 0
// found, 1 none left, 2 no path could be built. With files 1 and 3 present, mode 0 started at 0
// gives 1, then 3, then none; mode 1 gives 2. *number changes only on success, so passing it back
// in continues the search.
std::int16_t FileLockFile::DetermineLockFileNameID(std::int16_t mode, const char* folder,
                                                   std::int16_t* number) const {
  for (std::int16_t n = static_cast<std::int16_t>(*number + 1); n >= 1 && n <= kMaxNumber; ++n) {
    DirStr path;
    if (!BuildLockFileNameFromID(folder, n, &path)) return 2;
    if (File::Exists(path) == (mode == 0)) {
      *number = n;
      return 0;
    }
  }
  return 1;
}

bool FileLockFile::LoadFileInfo(FileLockFileInfo& info) {
  std::uint32_t count = FileLockFileInfo::kSize;
  return ReadBytes(0, info.bytes, &count) == kFsNoErr;
}

bool FileLockFile::SaveFileInfo(const FileLockFileInfo& info) {
  return WriteBytes(0, info.bytes, FileLockFileInfo::kSize) == kFsNoErr;
}

bool FileLockFile::SaveFileLocks() {
  const std::uint8_t zeros[kMaxSlots] = {};
  return WriteBytes(kHeaderSize, zeros, sizeof zeros) == kFsNoErr;
}

// The count comes from the header, not from the file's length. After a failure the list may hold
// the records read so far, so it must not be used.
bool FileLockFile::LoadNodeStoredList(int count, IMNodeStoredList& list) {
  list.Clear(false);
  for (int i = 0; i < count; ++i) {
    std::uint8_t disk[kRecordSize];
    std::uint32_t got = kRecordSize;
    if (ReadBytes(RecordOffset(i), disk, &got) != kFsNoErr) return false;
    IMNodeStored node;
    IMNodeStoredFromDisk(disk, node);
    if (list.Add(-1, node.bytes) < 0) return false;
  }
  return true;
}

// Writes from record 0 on and does not shorten the file. After one of three records is deleted,
// two are written and the old third stays on disk, out of reach once the header counts two.
bool FileLockFile::SaveNodeStoredList(const IMNodeStoredList& list) {
  for (short i = 0; i < list.GetNumItems(); ++i) {
    IMNodeStored node;
    if (!list.GetNode(i, node)) return false;
    std::uint8_t disk[kRecordSize];
    IMNodeStoredToDisk(node, disk);
    if (WriteBytes(RecordOffset(i), disk, kRecordSize) != kFsNoErr) return false;
  }
  return true;
}

bool FileLockFile::AddNodeStored(int count, const IMNodeStored& node) {
  IMNodeStoredList list;
  return LoadNodeStoredList(count, list) && list.Add(-1, node.bytes) >= 0 && SaveNodeStoredList(list);
}

bool FileLockFile::RemoveNodeStored(int count, std::int32_t userID) {
  IMNodeStoredList list;
  if (!LoadNodeStoredList(count, list)) return false;
  const short index = list.FindUserID(userID);
  if (index < 0) return false;
  list.Delete(index);
  return SaveNodeStoredList(list);
}

// The record is blanked in its place rather than removed, so the header's counts still fit and the
// user can register again.
bool FileLockFile::RevertNodeStoredToNew(int count, std::int32_t userID) {
  IMNodeStoredList list;
  if (!LoadNodeStoredList(count, list)) return false;
  const short index = list.FindUserID(userID);
  const IMNodeStored fresh;
  return index >= 0 && list.SetData(index, fresh.bytes) && SaveNodeStoredList(list);
}

// Answers 0 for this company's file, 1 for one that is not, 2 when it cannot tell. The search
// passes over a 1 but stops at a 2. Version and access type are set only with 0.
std::int16_t FileLockFile::VerifyCorrectFile(const char* companyFileName, std::uint8_t* version,
                                             std::uint8_t* accessType) {
  Guard guard(*this);
  if (!guard) return 2;
  FileLockFileInfo info;
  if (!LoadFileInfo(info)) {
    std::uint32_t length = 0;
    // A file too short for a header cannot be this company's, so it answers 1; if the length is
    // sufficient or unknown, the read itself failed.
    return GetLength(&length) != kFsNoErr || length >= FileLockFileInfo::kSize ? 2 : 1;
  }
  if (dmCompareFoldedField(info.bytes + FileLockFileInfo::kTag, FileLockFileInfo::kTagWidth, FILELOCK_FILETAG) != 0 ||
      dmCompareFoldedField(info.bytes + FileLockFileInfo::kFileName, FileLockFileInfo::kFileNameWidth,
                           companyFileName) != 0) {
    return 1;
  }
  *version = info.bytes[FileLockFileInfo::kVersion];
  *accessType = info.bytes[FileLockFileInfo::kAccessType];
  return 0;
}

// Leaves one user of this kind and one blank record, so count and records agree. Records of an
// earlier run further on are not erased, but the new count leaves them out.
bool FileLockFile::InitializeFileInfo(const char* companyFileName, std::int16_t kind) {
  FileLockFileInfo info;
  if (!info.SetText(FileLockFileInfo::kTag, FileLockFileInfo::kTagWidth, FILELOCK_FILETAG) ||
      !info.SetText(FileLockFileInfo::kFileName, FileLockFileInfo::kFileNameWidth, companyFileName)) {
    return false;
  }
  info.bytes[FileLockFileInfo::kVersion] = FileLockFileInfo::kCurrentVersion;
  if (FileLockFileInfo::CountOffset(kind) != 0) info.bytes[FileLockFileInfo::CountOffset(kind)] = 1;
  info.bytes[FileLockFileInfo::kAccessType] = GetFileAccessType();

  Guard guard(*this);
  const std::uint8_t fresh[kRecordSize] = {};
  return guard && SaveFileInfo(info) && SaveFileLocks() && WriteBytes(RecordOffset(0), fresh, kRecordSize) == kFsNoErr;
}

bool FileLockFile::AddNewUser(std::int16_t kind) {
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info)) return false;
  // Each count is one byte and would wrap from 255 to 0. One full count refuses the other kinds
  // too.
  for (std::int16_t k = 1; k <= 3; ++k) {
    if (info.Count(k) >= 255) return false;
  }
  // Loading the records first refuses a header announcing records the file
  // lacks: appending behind them would leave a hole nobody wrote.
  if (!AddNodeStored(info.RecordCount(), IMNodeStored{})) return false;
  // The header is written last: until then the new record is uncounted, and a later append simply
  // writes over it.
  if (FileLockFileInfo::CountOffset(kind) != 0) ++info.bytes[FileLockFileInfo::CountOffset(kind)];
  return SaveFileInfo(info);
}

// Answers 0 when other users remain, 1 when the last one went, 2 on failure. A user who never
// registered comes with id 0, which takes out a blank record; blank ones are interchangeable, so
// it need not be the one added for that user.
std::int16_t FileLockFile::RemoveUser(std::int32_t userID, std::int16_t kind) {
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info) || info.RecordCount() == 0) return 2;
  // A count already at 0 must not wrap to 255.
  if (info.Count(kind) == 0) return 2;
  if (!RemoveNodeStored(info.RecordCount(), userID)) return 2;
  --info.bytes[FileLockFileInfo::CountOffset(kind)];
  const std::int16_t result = info.RecordCount() == 0 ? 1 : 0;
  return SaveFileInfo(info) ? result : 2;
}

void FileLockFile::PointMarker(const char* folder, std::int16_t number) {
  mAccessFile.SetAccessFileID(number);
  DirStr path;
  path.BuildFullName(folder, mAccessFile.BuildLockAccessFileName());
  mAccessFile.SetAccessFileName(path);
}

std::int16_t FileLockFile::Opened(const char* folder, std::int16_t number, const DirStr& path) {
  mFolder.Set(folder);
  mNumber = number;
  mRegisteredUserID = 0;
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  if (dmCurrentLockFileCodes(&type, &creator)) SetMacTypeCreator(path, type, creator);
  return kOpened;
}

std::int16_t FileLockFile::OpenFile(const char* folder, const char* companyFileName, std::int16_t kind) {
  if (IsOpen()) return kOpenFailed;
  // A kind no count takes would add a record that no count includes, and
  // its close would remove somebody else's.
  if (FileLockFileInfo::CountOffset(kind) == 0) return kOpenFailed;
  mAccessFile.Close();
  const std::int16_t result = FindOrMakeLockFile(folder, companyFileName, kind);
  // Every failed step closed the file and its marker; the marker's number
  // must not outlive them.
  if (result != kOpened) mAccessFile.Clear();
  return result;
}

std::int16_t FileLockFile::FindOrMakeLockFile(const char* folder, const char* companyFileName, std::int16_t kind) {

  std::int16_t number = 0;
  // Goes through the existing files in number order. An exclusive open that succeeds proves a file
  // idle and lets it be taken over; one that others hold is joined shared. With file 1 for another
  // company, no file 2 and this company's as 3, the loop passes 1 and ends at 3; without 3, the
  // part below makes 2.
  for (;;) {
    const std::int16_t found = DetermineLockFileNameID(0, folder, &number);
    if (found == 2) return kOpenFailed;
    if (found != 0) break;
    PointMarker(folder, number);
    DirStr path;
    BuildLockFileNameFromID(folder, number, &path);
    std::uint8_t version = 0;
    std::uint8_t accessType = 0;

    if (LockFile::Open(path, false) == kFsNoErr) {
      // Nobody has it open: left by an earlier run.
      const std::int16_t mine = VerifyCorrectFile(companyFileName, &version, &accessType);
      if (mine == 1) {
        Close();
        continue;
      }
      // Passing from the exclusive hold to the shared one in place keeps
      // out a second opener, who would find the file unheld and wipe this
      // user's fresh record.
      if (mine != 0 || !InitializeFileInfo(companyFileName, kind) || MakeShared() != kFsNoErr) {
        Close();
        return kOpenFailed;
      }
      return Opened(folder, number, path);
    }

    // A failure here ends the search instead of passing on, since the unread file may be this
    // company's and a second one would split its users. The retries give another opener time to
    // finish its exclusive setup.
    if (LockFile::OpenWithRetry(path, true, 5) != kFsNoErr) return kOpenFailed;
    const std::int16_t mine = VerifyCorrectFile(companyFileName, &version, &accessType);
    if (mine == 1) {
      Close();
      continue;
    }
    std::int16_t result = kOpenFailed;
    if (mine != 0) {
      result = kOpenFailed;
    } else if (version != FileLockFileInfo::kCurrentVersion) {
      result = kWrongVersion;
    } else if (accessType != GetFileAccessType()) {
      result = kWrongAccessType;
    } else if (AddNewUser(kind)) {
      return Opened(folder, number, path);
    }
    Close();
    return result;
  }

  // The search starts again at 1, so a gap left by a removed file is filled before higher numbers.
  number = 0;
  if (DetermineLockFileNameID(1, folder, &number) != 0) return kNoLockFileNumber;
  PointMarker(folder, number);
  DirStr path;
  BuildLockFileNameFromID(folder, number, &path);
  if (File::Create(path) != kFsNoErr) return kOpenFailed;
  if (LockFile::Open(path, true) != kFsNoErr) {
    File::Remove(path);
    return kOpenFailed;
  }
  // This call made the file, so a failed setup closes and removes it; left behind, it would take
  // up a number.
  if (!InitializeFileInfo(companyFileName, kind)) {
    Close();
    File::Remove(path);
    return kOpenFailed;
  }
  return Opened(folder, number, path);
}

bool FileLockFile::CloseFile(std::int16_t kind) {
  if (!IsOpen()) return false;
  // The record must go while the file is open, and the path must be built before folder and number
  // are cleared. A failed removal still closes the file and resets the object; only the result
  // tells.
  const std::int16_t removed = RemoveUser(mRegisteredUserID, kind);
  DirStr path;
  BuildLockFileNameFromID(mFolder, mNumber, &path);
  const std::int16_t closed = Close();
  // Another holder, in this process or another, keeps the file: the
  // removal then answers busy and the file stays for them.
  if (removed == 1) File::Remove(path);
  mFolder.Set("");
  mNumber = 0;
  mRegisteredUserID = 0;
  mAccessFile.Clear();
  return removed != 2 && closed == kFsNoErr;
}

std::uint8_t FileLockFile::GetUserCount() {
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info)) return 0;
  return static_cast<std::uint8_t>(info.Count(1) + info.Count(2));
}

int FileLockFile::GetAllUserCount() {
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info)) return -1;
  return info.RecordCount();
}

// Without a registration the id is 0, which would match any blank record, so no record counts as
// own.
short FileLockFile::OwnRecord(const IMNodeStoredList& list) const {
  return mRegisteredUserID != 0 ? list.FindUserID(mRegisteredUserID) : -1;
}

// Two users fit when their protocols are equal or either is 3: a wanted 1 goes with a held 1 or 3
// but not with 2. Blank records and the caller's own have no say.
bool FileLockFile::CompatibleProtocol(const IMNodeStoredList& list, const IMNodeStored& node, short ownIndex) const {
  const std::uint8_t wanted = node.bytes[IMNodeStored::kProtocol];
  for (short i = 0; i < list.GetNumItems(); ++i) {
    if (i == ownIndex) continue;
    IMNodeStored held;
    if (!list.GetNode(i, held)) return false;
    if (held.Get32(IMNodeStored::kUserID) == 0) continue;
    const std::uint8_t protocol = held.bytes[IMNodeStored::kProtocol];
    if (protocol != wanted && protocol != 3 && wanted != 3) return false;
  }
  return true;
}

// Changes only the list in memory; RegisterUser saves it. The id must differ from every other
// record's, and the name too unless the new node's kind is 3.
std::int16_t FileLockFile::ReplaceNewNodeStored(IMNodeStoredList& list, const IMNodeStored& node) {
  const short own = OwnRecord(list);
  const std::int32_t id = node.Get32(IMNodeStored::kUserID);
  char name[IMNodeStored::kUserNameWidth + 1];
  NameOf(node, name);
  const bool namesCount = node.Get16(IMNodeStored::kNodeKind) != 3;
  for (short i = 0; i < list.GetNumItems(); ++i) {
    if (i == own) continue;
    IMNodeStored held;
    if (!list.GetNode(i, held)) return kRegisterFailed;
    if (IMNodeStoredList::UserIDCompare(&list, held.bytes, &id, nullptr) == 0) return kDuplicateUser;
    if (namesCount && IMNodeStoredList::UserNameCompare(&list, held.bytes, name, nullptr) == 0) return kDuplicateUser;
  }
  // A connection that registered already rewrites its own record: taking
  // another new record would leave its first one and take another user's place.
  const short target = own >= 0 ? own : list.FindUserID(0);
  if (target < 0 || !list.SetData(target, node.bytes)) return kRegisterFailed;
  return kRegistered;
}

std::int16_t FileLockFile::RegisterUser(const IMNodeStored& node, std::int16_t kind) {
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info)) return kRegisterFailed;
  switch (kind) {
    case 1:
      // The caller's own open is already counted, so 1 here is the caller alone and 2 means
      // another user of kind 1.
      if (info.Count(1) > 1 || info.Count(2) > 0) return kKindConflict;
      break;
    case 2:
      if (info.Count(1) > 0) return kKindConflict;
      break;
    case 3:
      break;
    default:
      return kBadKind;
  }
  IMNodeStoredList list;
  if (!LoadNodeStoredList(info.RecordCount(), list)) return kRegisterFailed;
  if (!CompatibleProtocol(list, node, OwnRecord(list))) return kIncompatibleProtocol;
  if (const std::int16_t placed = ReplaceNewNodeStored(list, node); placed != kRegistered) return placed;
  if (!SaveNodeStoredList(list)) return kRegisterFailed;
  // Remembered only after the save, so a failed attempt leaves an earlier registration standing.
  mRegisteredUserID = node.Get32(IMNodeStored::kUserID);
  return kRegistered;
}

bool FileLockFile::UnregisterUser() {
  if (mRegisteredUserID == 0) return true;
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info) || !RevertNodeStoredToNew(info.RecordCount(), mRegisteredUserID)) return false;
  mRegisteredUserID = 0;
  return true;
}

bool FileLockFile::SetNotificationsRequested(std::int32_t userID, bool requested) {
  Guard guard(*this);
  FileLockFileInfo info;
  IMNodeStoredList list;
  if (!guard || !LoadFileInfo(info) || !LoadNodeStoredList(info.RecordCount(), list)) return false;
  const short index = list.FindUserID(userID);
  IMNodeStored node;
  if (index < 0 || !list.GetNode(index, node)) return false;
  const std::uint8_t flag = requested ? 1 : 0;
  if (node.bytes[IMNodeStored::kNotificationsRequested] == flag) return true;
  node.bytes[IMNodeStored::kNotificationsRequested] = flag;
  return list.SetData(index, node.bytes) && SaveNodeStoredList(list);
}

bool FileLockFile::GetNodeStoredList(IMNodeStoredList& list, bool dropNewRecords) {
  list.Clear(false);
  Guard guard(*this);
  FileLockFileInfo info;
  if (!guard || !LoadFileInfo(info) || !LoadNodeStoredList(info.RecordCount(), list)) return false;
  if (dropNewRecords) {
    // From the end backwards, because a deletion moves later records down and a forward walk would
    // skip one.
    for (short i = static_cast<short>(list.GetNumItems() - 1); i >= 0; --i) {
      IMNodeStored node;
      if (list.GetNode(i, node) && node.Get32(IMNodeStored::kUserID) == 0) list.Delete(i);
    }
  }
  return true;
}

// The handle holds the 4-byte ids in list order and belongs to the caller; null means failure.
char** FileLockFile::GetNodeStoredUserIDs(bool dropNewRecords) {
  IMNodeStoredList list;
  if (!GetNodeStoredList(list, dropNewRecords)) return nullptr;
  char** ids = muAllocHandle(4 * list.GetNumItems());
  if (ids == nullptr) return nullptr;
  for (short i = 0; i < list.GetNumItems(); ++i) {
    IMNodeStored node;
    if (!list.GetNode(i, node)) return muDisposeHandle(ids);
    const std::int32_t id = node.Get32(IMNodeStored::kUserID);
    std::memcpy(*ids + 4 * i, &id, sizeof id);
  }
  return ids;
}

// Counts up from kFirstAppID past the ids in use; without a readable file the first one stands.
// Nothing is reserved here: RegisterUser's duplicate check decides when two users arrive with the
// same id.
bool FileLockFile::GetUniqueAppID(std::int32_t* appID) {
  *appID = kFirstAppID;
  FileLockFileInfo info;
  IMNodeStoredList list;
  if (!LoadFileInfo(info) || !LoadNodeStoredList(info.RecordCount(), list)) return true;
  for (short i = 0; i < list.GetNumItems(); ++i) {
    IMNodeStored node;
    if (list.GetNode(i, node) && node.Get32(IMNodeStored::kUserID) == *appID) {
      ++*appID;
      // The raised id may belong to a record already passed, so the walk restarts at 0. With first
      // id F and records F+1 and F, the second record raises it to F+1, and the restart then finds
      // that one taken and ends at F+2.
      i = -1;
    }
  }
  return true;
}
