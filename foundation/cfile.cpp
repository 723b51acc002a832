/*
 * Implements file operations on items named by colon-separated Mac paths. An FSRef holds path
 * text, not an open handle, so an operation resolves that text to a POSIX path and then passes it
 * to the foundation helpers, whose 16-bit codes are returned with kFsNoErr as success. Creation
 * goes through lookup and create_if_missing, moving and copying through place_in; these write the
 * caller's result ref only after the work has succeeded. Because a ref is plain text, it no longer
 * names its item once that item is renamed or moved through another ref.
 */
#include "foundation/cfile.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/mac_roman.h"
#include "foundation/posix_fs.h"

namespace {

constexpr uint32_t kNoteType = 0x54455854;     // 'TEXT'
constexpr uint32_t kNoteCreator = 0x74747874;  // 'ttxt'
constexpr int kMakePathMax = 2047;
constexpr int kBundlePathMax = 259;

int16_t posix_of(FSRef const& ref, std::string* posix) { return PosixPathOfSpec(ref.path, posix); }

// Clears the whole ref first, so the bytes behind the path are zero. The copy includes the
// terminator and has no bound of its own: resolved.mac must be shorter than the path array.
void set_ref(FSRef& ref, foundation::ResolvedPath const& resolved) {
  std::memset(&ref, 0, sizeof ref);
  ref.vRefNum = resolved.volume;
  std::memcpy(ref.path, resolved.mac.c_str(), resolved.mac.size() + 1);
}

// The item called name inside folder, and whether it exists (0), is absent
// (kFsNotFound) or cannot be looked up (another code).
int16_t lookup(FSRef const& folder, CKVString const& name, foundation::ResolvedPath* child) {
  // A colon separates path parts, so a name containing one could reach an item outside the folder.
  if (name.IsEmpty() || name.Find(':') >= 0) return kFsBadName;
  // child is filled before the item is looked up on disk, so a caller that gets kFsNotFound still
  // has the path at which to create it.
  int16_t rc = foundation::ResolvePathInside(folder.path, name, child);
  if (rc != kFsNoErr) return rc;
  foundation::ItemInfo info;
  return foundation::StatItem(child->posix, &info);
}

// An item that already exists counts as success, whether it is a file or a folder: made then names
// it and make is not run. Callers that must not accept an existing item do their own lookup, as
// FSCreateFileWithData does.
template <typename Make>
int16_t create_if_missing(FSRef const& folder, CKVString const& name, FSRef& made, Make make) {
  foundation::ResolvedPath child;
  int16_t rc = lookup(folder, name, &child);
  if (rc == kFsNoErr) {
    set_ref(made, child);
    return kFsNoErr;
  }
  // Only "not found" leads to creation; any other failure is the answer.
  if (rc != kFsNotFound) return rc;
  rc = make(child.posix);
  if (rc == kFsNoErr) set_ref(made, child);
  return rc;
}

}  // namespace

namespace {

int16_t stat_ref(FSRef const& ref, foundation::ItemInfo* info) {
  std::string posix;
  int16_t rc = posix_of(ref, &posix);
  return rc != kFsNoErr ? rc : foundation::StatItem(posix, info);
}

// Both codes of the item; 0 for both when the read fails.
int16_t read_codes(FSRef const& ref, uint32_t* type, uint32_t* creator) {
  std::string posix;
  int16_t rc = posix_of(ref, &posix);
  if (rc == kFsNoErr) rc = foundation::ReadFinderInfo(posix, type, creator);
  if (rc != kFsNoErr) *type = *creator = 0;
  return rc;
}

}  // namespace

int16_t CFile::FSGetType(FSRef const& ref, uint32_t& type) {
  uint32_t creator = 0;
  return read_codes(ref, &type, &creator);
}

int16_t CFile::FSGetCreator(FSRef const& ref, uint32_t& creator) {
  uint32_t type = 0;
  return read_codes(ref, &type, &creator);
}

int16_t CFile::FSGetSize(FSRef const& ref, uint64_t& size) {
  foundation::ItemInfo info;
  int16_t rc = stat_ref(ref, &info);
  // An empty file also gives 0, so only the returned code tells it from a failure.
  size = rc == kFsNoErr ? info.size : 0;
  return rc;
}

int16_t CFile::FSGetModDateAsUInt32(FSRef const& ref, uint32_t& date) {
  foundation::ItemInfo info;
  int16_t rc = stat_ref(ref, &info);
  date = rc == kFsNoErr ? info.mod_date : 0;
  return rc;
}

// False for a folder and also when the item cannot be looked up.
bool CFile::IsAFile(FSRef const& ref) {
  foundation::ItemInfo info;
  return stat_ref(ref, &info) == kFsNoErr && !info.is_folder;
}

int16_t CFile::FSGetObjectName(FSRef const& ref, CKVString& name) {
  if (ref.path[0] == '\0') return kFsBadName;
  std::string_view leaf = foundation::MacLeafName(ref.path);
  // The leaf is a view into ref.path, so it is passed with its length.
  name = CKVString(leaf.data(), static_cast<int>(leaf.size()));
  return kFsNoErr;
}

// Returns kFsNoErr in every case; an empty path is the sign of failure or of an unknown style.
int16_t CFile::FSMakePath(FSRef const& ref, int style, CKVString& path) {
  path.Empty();
  if (style == kPosixPathStyle) {
    std::string posix;
    std::string mac;
    // The POSIX text is handed over in the system's encoding, Mac Roman.
    if (posix_of(ref, &posix) != kFsNoErr || !mac_roman::AppendFromUtf8(posix, mac)) return kFsNoErr;
    // An overlong path is dropped, not cut: 2047 bytes are handed over, 2048 leave path empty.
    if (mac.size() <= static_cast<std::size_t>(kMakePathMax)) path = mac.c_str();
    return kFsNoErr;
  }
  if (style == kColonPathStyle) {
    FSSpec spec;
    FSMakeFSSpec(&ref, &spec);
    path = ::GetFullFileName(spec, nullptr);
  }
  return kFsNoErr;
}

int16_t CFile::FSMakeFSSpec(FSRef const* ref, FSSpec* spec) {
  if (ref == nullptr || spec == nullptr) return kFsParamErr;
  std::memset(spec, 0, sizeof *spec);
  spec->vRefNum = ref->vRefNum;
  std::memcpy(spec->path, ref->path, sizeof spec->path);
  // Guarantees a terminator even when the ref's path fills its array.
  spec->path[sizeof spec->path - 1] = '\0';
  return kFsNoErr;
}

// Only kFsNotFound gives false. A bad name or a failed lookup gives true with found left
// untouched, so true alone does not mean that found was set.
bool CFile::FSObjectExists(FSRef const& folder, CKVString const& name, FSRef& found) {
  foundation::ResolvedPath child;
  int16_t rc = lookup(folder, name, &child);
  if (rc == kFsNoErr) set_ref(found, child);
  return rc != kFsNotFound;
}

bool CFile::FSObjectExists(FSRef const& item, FSRef& parent) {
  foundation::ResolvedPath resolved;
  foundation::ItemInfo info;
  int16_t rc = foundation::ResolveMacPath(item.path, &resolved);
  if (rc == kFsNoErr) rc = foundation::StatItem(resolved.posix, &info);
  if (rc != kFsNoErr) return rc != kFsNotFound;
  std::string_view text = resolved.mac;
  std::size_t colon = text.find_last_of(':');
  if (colon + 1 == text.size()) return true;  // a volume root has no parent
  // Keeps the colon, so "Disk:Docs:Note" gives "Disk:Docs:" and "Disk:Docs" gives the root
  // "Disk:". The text is copied because the next call writes into resolved, which the view points
  // into.
  std::string folder(text.substr(0, colon + 1));
  if (foundation::ResolveMacPath(folder.c_str(), &resolved) == kFsNoErr) set_ref(parent, resolved);
  return true;
}

int16_t CFile::FSSetType(FSRef const& ref, uint32_t type) {
  std::string posix;
  int16_t rc = posix_of(ref, &posix);
  return rc != kFsNoErr ? rc : foundation::WriteFinderInfo(posix, &type, nullptr);
}

int16_t CFile::FSSetCreator(FSRef const& ref, uint32_t creator) {
  std::string posix;
  int16_t rc = posix_of(ref, &posix);
  return rc != kFsNoErr ? rc : foundation::WriteFinderInfo(posix, nullptr, &creator);
}

bool CFile::FSSetTypeAndCreator(FSRef const& ref, uint32_t type, uint32_t creator) {
  std::string posix;
  return posix_of(ref, &posix) == kFsNoErr && foundation::WriteFinderInfo(posix, &type, &creator) == kFsNoErr;
}

int16_t CFile::FSSetName(FSRef& ref, CKVString const& name) {
  FSRef parent;
  if (!FSObjectExists(ref, parent)) return kFsNotFound;
  foundation::ResolvedPath from;
  foundation::ResolvedPath to;
  int16_t rc = foundation::ResolveMacPath(ref.path, &from);
  // A colon in the new name is refused, since the rename could otherwise carry the item into
  // another folder.
  if (rc == kFsNoErr) rc = name.Find(':') >= 0 ? kFsBadName : foundation::ResolvePathInside(parent.path, name, &to);
  if (rc == kFsNoErr) rc = foundation::RenameItem(from.posix, to.posix);
  // The ref must follow the rename, as its old path no longer leads to the item. On failure it
  // keeps the old path.
  if (rc == kFsNoErr) set_ref(ref, to);
  return rc;
}

int16_t CFile::FSMakeAccessibleToAll(FSRef const& ref) { return MakeFileAccessibleToAll(&ref); }

int16_t CFile::FSCreateDirectory(FSRef const& folder, CKVString const& name, FSRef& made) {
  return create_if_missing(folder, name, made, [](std::string const& posix) { return foundation::CreateFolder(posix); });
}

int16_t CFile::FSCreateFile(FSRef const& folder, CKVString const& name, FSRef& made) {
  return create_if_missing(folder, name, made,
                           [](std::string const& posix) { return foundation::CreateEmptyFile(posix); });
}

int16_t CFile::FSCreateFile(FSRef const& folder, CKVString const& name, uint32_t creator, uint32_t type,
                            FSRef& made) {
  if (int16_t rc = FSCreateFile(folder, name, made); rc != kFsNoErr) return rc;
  // The results of setting the codes are dropped: the call succeeds once the file exists. A file
  // that was there before gets the new codes too.
  FSSetType(made, type);
  FSSetCreator(made, creator);
  return kFsNoErr;
}

namespace {

// Puts the existing item under its own name into the existing folder with
// `transfer` (from, to POSIX paths); result then names it there.
template <typename Transfer>
int16_t place_in(FSRef const& item, FSRef const& folder, FSRef& result, Transfer transfer) {
  foundation::ResolvedPath from;
  foundation::ResolvedPath dir;
  foundation::ResolvedPath to;
  foundation::ItemInfo info;
  int16_t rc = foundation::ResolveMacPath(item.path, &from);
  if (rc == kFsNoErr) rc = foundation::StatItem(from.posix, &info);
  if (rc != kFsNoErr) return rc;
  // The leaf comes from the resolved path rather than from item.path, and is copied to have a
  // terminator for c_str below.
  std::string leaf(foundation::MacLeafName(from.mac));
  if (leaf.empty()) return kFsBadName;  // a volume root goes nowhere
  rc = foundation::ResolveMacPath(folder.path, &dir);
  if (rc == kFsNoErr) rc = foundation::StatItem(dir.posix, &info);
  if (rc == kFsNoErr && !info.is_folder) rc = kFsFolderNotFound;
  // A missing folder is reported under its own code, so the caller can tell it from a missing
  // item, which returned kFsNotFound above.
  if (rc != kFsNoErr) return rc == kFsNotFound ? kFsFolderNotFound : rc;
  rc = foundation::ResolvePathInside(folder.path, leaf.c_str(), &to);
  if (rc == kFsNoErr) rc = transfer(from.posix, to.posix);
  // Written last, after item and folder have been read, so result may be the same object as either
  // of them.
  if (rc == kFsNoErr) set_ref(result, to);
  return rc;
}

}  // namespace

int16_t CFile::FSCreateFileWithData(FSRef const& folder, CKVString const& name, char const* data, uint32_t length,
                                    FSRef& made) {
  if (data == nullptr && length > 0) return kFsParamErr;
  foundation::ResolvedPath child;
  int16_t rc = lookup(folder, name, &child);
  // Unlike FSCreateFile, an existing item is an error here and its contents stay as they are.
  if (rc == kFsNoErr) return kFsExists;
  if (rc != kFsNotFound) return rc;
  rc = foundation::CreateFileWhole(child.posix, [data, length](int fd) {
    return foundation::WriteAt(fd, 0, data, length);
  });
  if (rc == kFsNoErr) set_ref(made, child);
  return rc;
}

int16_t CFile::FSMoveObject(FSRef const& item, FSRef const& folder, FSRef& moved) {
  return place_in(item, folder, moved, foundation::RenameItem);
}

int16_t CFile::FSCopyFile(FSRef const& item, FSRef const& folder, FSRef& copied) {
  return place_in(item, folder, copied, foundation::CopyFileNoReplace);
}

// The caller owns the returned buffer and frees it with delete[]. No terminator is added, so size
// is the only bound on the data. Null means failure, with size 0.
char* CFile::ReadFile(FSRef const& ref, int32_t& size) {
  size = 0;
  std::string posix;
  int fd = -1;
  if (posix_of(ref, &posix) != kFsNoErr || foundation::OpenLocked(posix, false, false, &fd) != kFsNoErr)
    return nullptr;
  uint64_t length = 0;
  char* buffer = nullptr;
  // The length must fit the signed 32-bit size.
  if (foundation::FileLength(fd, &length) == kFsNoErr && length <= 0x7FFFFFFF) {
    // An empty file still gets a one-byte buffer, so it returns a non-null pointer with size 0,
    // distinct from failure.
    buffer = new (std::nothrow) char[length > 0 ? length : 1];
    if (buffer != nullptr && foundation::ReadAt(fd, 0, buffer, length) != kFsNoErr) {
      delete[] buffer;
      buffer = nullptr;
    }
  }
  foundation::CloseFile(fd);
  if (buffer != nullptr) size = static_cast<int32_t>(length);
  return buffer;
}

int16_t CFile::WriteFile(FSRef const& ref, char const* data, uint32_t length) {
  std::string posix;
  int fd = -1;
  int16_t rc = posix_of(ref, &posix);
  if (rc == kFsNoErr) rc = foundation::OpenLocked(posix, false, false, &fd);
  if (rc != kFsNoErr) return rc;
  rc = foundation::WriteAt(fd, 0, data, length);
  int16_t closed = foundation::CloseFile(fd);
  // A write error takes precedence; otherwise a failure to close is reported, so success means
  // that both steps worked.
  return rc != kFsNoErr ? rc : closed;
}

// Leaves a note on the desktop, replacing an earlier one of the same name. Failures end it
// silently, as there is no result to report them in.
void CFile::LogError(char const* name, char const* text) {
  FSSpec desk = GetFolder(kDesktopFolderType);
  if (desk.path[0] == '\0' || name == nullptr) return;
  FSRef folder;
  std::memset(&folder, 0, sizeof folder);
  folder.vRefNum = desk.vRefNum;
  // FSMakeFSSpec copies in the other direction by the size of the spec's array, so the path arrays
  // of FSRef and FSSpec must stay equal in size.
  std::memcpy(folder.path, desk.path, sizeof folder.path);
  CKVString note(name);
  foundation::ResolvedPath existing;
  int16_t rc = lookup(folder, note, &existing);
  if (rc != kFsNotFound) {
    // The old note has to go first: FSCreateFile accepts an existing item, and the new text would
    // then be written over the old file.
    if (rc != kFsNoErr || foundation::RemoveUnheld(existing.posix) != kFsNoErr) return;
  }
  FSRef made;
  if (FSCreateFile(folder, note, kNoteCreator, kNoteType, made) != kFsNoErr) return;
  WriteFile(made, text, text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)));
}

int16_t MakeFileAccessibleToAll(FSRef const* ref) {
  if (ref == nullptr) return kFsParamErr;
  std::string posix;
  int16_t rc = posix_of(*ref, &posix);
  return rc != kFsNoErr ? rc : foundation::AddAccessBits(posix);
}

int16_t MakeFileAccessibleToAll(FSSpec const* spec) {
  if (spec == nullptr) return kFsParamErr;
  // The spec travels through FileSpec to become an FSRef, ending in the FSRef overload above,
  // which changes the access bits.
  FileSpec file(spec->path);
  return MakeAccessibleToAll(file);
}

int16_t MakeAccessibleToAll(FSSpec* spec) { return MakeFileAccessibleToAll(static_cast<FSSpec const*>(spec)); }

int16_t MakeAccessibleToAll(FileSpec const& spec) {
  FSRef ref;
  if (!spec.GetFSRef(ref)) return static_cast<int16_t>(spec.GetFSError());
  return MakeFileAccessibleToAll(&ref);
}

bool GetPathToBundle(char* buffer, int size) {
  std::string exe;
  std::string mac;
  // The limit applies to the executable's full path, before its last part is cut off. Failing here
  // leaves the buffer untouched.
  if (buffer == nullptr || foundation::ExecutablePath(&exe) != kFsNoErr ||
      foundation::MacPathFromPosix(exe, &mac) != kFsNoErr || mac.size() > static_cast<std::size_t>(kBundlePathMax))
    return false;
  std::size_t colon = mac.find_last_of(':');
  // Drops the executable's own name and the colon before it: "Disk:Apps:Tool" becomes "Disk:Apps".
  if (colon != std::string::npos) mac.resize(colon);
  return FileSpec::CopyString(buffer, size, mac.c_str());
}

CKVString GetPathToBundle() {
  // One byte more than the longest path accepted above, for the terminator.
  char buffer[kBundlePathMax + 1];
  return GetPathToBundle(buffer, sizeof buffer) ? CKVString(buffer) : CKVString();
}
