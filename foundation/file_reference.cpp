/*
 * Keeps a colon path text and an item reference to the same item in step, and asks the file layer
 * about that item. Setters that store a path do so through SetFromText, which copies the text and
 * lets SyncFSSpec derive the reference and the last result. Handing out a writable reference turns
 * the direction round: the next read of the text rebuilds it through SyncFromFSSpec. The in-step
 * flag tells which side is the master, so code here reads the text through the char const*
 * conversion, which refreshes it first.
 */
#include "foundation/file_reference.h"

#include <cstring>

#include "foundation/data_root.h"
#include "foundation/posix_fs.h"

namespace {

void clear_spec(FSSpec* spec) { std::memset(spec, 0, sizeof *spec); }

// Fills spec from a path text; returns the platform's verdict: 0 for an
// existing item, kFsNotFound for a missing one in an existing folder.
int16_t resolve_into(char const* text, FSSpec* spec) {
  // Cleared first, so a path the resolver refuses leaves a zero reference, while a missing item
  // still gets its canonical path and volume and can be created through them.
  clear_spec(spec);
  foundation::ResolvedPath resolved;
  if (int16_t rc = foundation::ResolveMacPath(text, &resolved); rc != kFsNoErr) return rc;
  std::memcpy(spec->path, resolved.mac.c_str(), resolved.mac.size() + 1);
  spec->vRefNum = resolved.volume;
  foundation::ItemInfo info;
  return foundation::StatItem(resolved.posix, &info);
}

int16_t stat_spec(FSSpec const& spec, foundation::ItemInfo* info) {
  std::string posix;
  if (int16_t rc = PosixPathOfSpec(spec.path, &posix); rc != kFsNoErr) return rc;
  return foundation::StatItem(posix, info);
}

}  // namespace

// posix is assigned only on success; on failure the caller's string keeps what it had.
int16_t PosixPathOfSpec(char const* canonical, std::string* posix) {
  if (canonical == nullptr || canonical[0] == '\0') return kFsBadName;
  foundation::ResolvedPath resolved;
  if (int16_t rc = foundation::ResolveMacPath(canonical, &resolved); rc != kFsNoErr) return rc;
  *posix = std::move(resolved.posix);
  return kFsNoErr;
}

CKVString GetFullFileName(FSSpec const& spec, int* error) {
  foundation::ItemInfo info;
  int16_t rc = spec.path[0] == '\0' ? kFsBadName : stat_spec(spec, &info);
  CKVString path;
  if (rc == kFsNoErr || rc == kFsNotFound) {
    path = spec.path;
    // Only an existing folder gets the ':', so "Vol:a" becomes "Vol:a:" when a is a folder and
    // stays bare while a is missing. info is read only after a successful lookup.
    if (rc == kFsNoErr && info.is_folder && !FileSpec::EndsInDirectorySeperator(path)) path += ':';
  }
  if (error != nullptr) *error = rc;
  return path;
}

FSSpec GetFolder(uint32_t folder_type) {
  FSSpec spec;
  clear_spec(&spec);
  char const* name = folder_type == kDocumentsFolderType ? "Documents"
                     : folder_type == kDesktopFolderType ? "Desktop"
                                                         : nullptr;
  if (name == nullptr) return spec;
  CKVString path = CKVString(foundation::kDefaultVolumeName) + ":" + name;
  std::string posix;
  if (PosixPathOfSpec(path, &posix) != kFsNoErr) return spec;
  // These folders always exist where the system came from; here they are
  // made on first use below the data root.
  MakeFolderPath(posix);
  // Runs after the folder is made. The code is dropped, and a missing item still fills the
  // reference, so a filled one does not prove that the folder could be made.
  resolve_into(path, &spec);
  return spec;
}

CKVString GetCurrentDirectory(bool) { return CKVString(foundation::GetDefaultFolder().c_str()); }

FileSpec::FileSpec() { Empty(); }

// The constructors from here on run the default one first, so the members are defined before a
// setter runs. A refusal by the setter shows only as an empty specification.
FileSpec::FileSpec(char const* path) : FileSpec() { Set(path); }

FileSpec::FileSpec(FileSpec const& other) : FileSpec() { Set(other); }

FileSpec::FileSpec(char const* folder, char const* name) : FileSpec() { Set(folder, name); }

FileSpec::FileSpec(FileSpec const& folder, char const* name) : FileSpec() { Set(folder, name); }

FileSpec::FileSpec(FileSpec const* folder, char const* name) : FileSpec() {
  if (folder != nullptr) Set(*folder, name);
  else Set(name);
}

FileSpec::FileSpec(FileSpec const& folder, CKVString name) : FileSpec() { Set(folder, name); }

FileSpec::FileSpec(FSSpec const& folder, char const* name) : FileSpec() { Set(folder, name); }

FileSpec::FileSpec(FSSpec const* folder, char const* name) : FileSpec() {
  if (folder != nullptr) Set(*folder, name);
  else Set(name);
}

FileSpec& FileSpec::operator=(FileSpec const& other) {
  Set(other);
  return *this;
}

FileSpec& FileSpec::operator=(char const* path) {
  Set(path);
  return *this;
}

FileSpec& FileSpec::operator=(FSSpec const& spec) {
  Set(spec);
  return *this;
}

void FileSpec::Empty() {
  clear_spec(&mSpec);
  std::memset(mPath, 0, sizeof mPath);
  mError = 0;
  mInSync = 1;
}

bool FileSpec::SetFromText(char const* path) {
  // Compared as integers, because ordering pointers into unrelated objects with < has no specified
  // result.
  auto at = reinterpret_cast<std::uintptr_t>(path);
  auto own = reinterpret_cast<std::uintptr_t>(mPath);
  if (path != nullptr && at >= own && at < own + sizeof mPath) {
    // Emptying first would wipe the source.
    CKVString copy(path);
    // The copy lies outside mPath, so this recurses only once.
    return SetFromText(copy);
  }
  Empty();
  if (path == nullptr || path[0] == '\0') return true;
  // A path that does not fit is refused whole: a cut one names another item.
  if (!NCopyString(mPath, sizeof mPath, path, std::strlen(path))) {
    Empty();
    return false;
  }
  // The answer true means only that the text fitted; whether the item exists is left in mError.
  SyncFSSpec();
  return true;
}

void FileSpec::SyncFSSpec() {
  mInSync = 1;
  if (mPath[0] == '\0') {
    clear_spec(&mSpec);
    mError = 0;
    return;
  }
  mError = resolve_into(mPath, &mSpec);
}

// Const because reading can trigger it; the text, result and flag it changes are mutable. The
// reference itself stays as the caller wrote it.
void FileSpec::SyncFromFSSpec() const {
  mInSync = 1;
  int error = 0;
  CKVString path = ::GetFullFileName(mSpec, &error);
  mError = error;
  // A folder's added ':' can make the text too long: a canonical path of 1023 characters fits the
  // reference but grows to 1024, leaving no room for the terminator.
  if (!NCopyString(mPath, sizeof mPath, path, static_cast<std::size_t>(path.GetSizeOfString()))) {
    std::memset(mPath, 0, sizeof mPath);
    mError = kFsBadName;
  }
}

bool FileSpec::Set(char const* path) { return SetFromText(path); }

// Goes through the text, so pending reference changes in other are brought in first, and the
// reference and result are resolved afresh, not copied.
bool FileSpec::Set(FileSpec const& other) {
  if (&other == this) return true;
  return SetFromText(other);
}

bool FileSpec::Set(FSSpec const& spec) {
  CKVString path = ::GetFullFileName(spec, nullptr);
  return SetFromText(path);
}

bool FileSpec::Set(char const* folder, char const* name) {
  CKVString base;
  if (folder == nullptr || folder[0] == '\0') {
    base = ::GetFullFileName(GetFolder(kDocumentsFolderType), nullptr);
  } else {
    base = folder;
  }
  CKVString joined = BuildFullFileNameFromPathAndName(base, name);
  // The join admits 1024 characters, one more than mPath can hold with its terminator, so the
  // length is tested again here.
  if (joined.IsEmpty() || joined.GetSizeOfString() >= kFileSpecPathSize) {
    Empty();
    return false;
  }
  return SetFromText(joined);
}

bool FileSpec::Set(FileSpec const& folder, char const* name) {
  CKVString base = folder.GetFullFileName();
  return Set(base, name);
}

bool FileSpec::Set(FSSpec const& folder, char const* name) {
  CKVString base = ::GetFullFileName(folder, nullptr);
  return Set(base, name);
}

// A path without ':' has an empty folder part, so the new name then lands in the Documents folder.
bool FileSpec::SetName(char const* name) {
  CKVString folder = GetDirectoryFromString(*this);
  CKVString copy(name);
  return Set(folder, copy);
}

bool FileSpec::SetDirectory(char const* folder) {
  CKVString name = GetName();
  CKVString copy(folder);
  return Set(copy, name);
}

bool FileSpec::AddName(char const* name) {
  CKVString whole = GetFullFileName();
  CKVString copy(name);
  return Set(whole, copy);
}

bool FileSpec::AddSubDirectory(char const* folder) {
  if (folder == nullptr || folder[0] == '\0') return true;
  // The folder part already ends in ':' and the join adds the next one: "Vol:a:x.txt" with "b"
  // gives "Vol:a:b", then "Vol:a:b:x.txt".
  CKVString base = GetDirectoryFromString(*this) + folder;
  CKVString name = GetName();
  return Set(base, name);
}

bool FileSpec::SetNameBase(char const* base) {
  CKVString folder = GetDirectoryFromString(*this);
  CKVString ext = GetExtension();
  CKVString name(base);
  if (ext.IsNotEmpty()) name = name + "." + ext;
  return Set(folder, name);
}

bool FileSpec::SetExtension(char const* ext) {
  CKVString base = GetNameBase();
  if (base.IsEmpty()) return false;
  CKVString folder = GetDirectoryFromString(*this);
  CKVString extension;
  if (ext != nullptr && ext[0] != '\0') {
    extension = CKVString(ext);
    extension.DeleteAll(".");
    extension = "." + extension;
    // For a base of 30 characters and "html", the extension ".html" takes 5, room is 26 and the
    // cut name has 31. Cutting here spares the extension.
    int room = kSystemNameMax - extension.GetSizeOfString();
    if (base.GetSizeOfString() + extension.GetSizeOfString() > kSystemNameMax)
      base.Truncate(room > 0 ? room : 0, true);
  }
  return Set(folder, base + extension);
}

// The pointer leads into this object, so its text changes with the next setter or refresh; the
// setters above copy what they need first.
FileSpec::operator char const*() const {
  Refresh();
  return mPath;
}

CKVString FileSpec::GetFullFileName() const { return CKVString(static_cast<char const*>(*this)); }

bool FileSpec::IsEmpty() const { return static_cast<char const*>(*this)[0] == '\0'; }

CKVString FileSpec::GetName() const { return GetFileNameFromString(*this); }

CKVString FileSpec::GetNameBase() const { return GetFileNameBaseFromString(*this); }

CKVString FileSpec::GetExtension() const { return GetFileNameExtFromString(static_cast<char const*>(*this)); }

FileSpec FileSpec::GetDirectory() const { return FileSpec(GetDirectoryFromString(*this)); }

// "Vol:a:b" gives "Vol:a:" at once. "Vol:a:b:" is its own folder part, so its last ':' is dropped
// and the split repeated, giving "Vol:a:" too; "Vol:" gives an empty text.
CKVString FileSpec::GetParentDirectory() const {
  char const* path = *this;
  CKVString folder = GetDirectoryFromString(path);
  // The whole texts are compared: two long paths can share their first 255
  // characters and still differ.
  if (std::strcmp(folder, path) != 0) return folder;
  return GetDirectoryFromString(RemoveTrailingDirSeperator(path));
}

CKVString FileSpec::GetFSName() const {
  std::string_view leaf = foundation::MacLeafName(mSpec.path);
  return CKVString(leaf.data(), static_cast<int>(leaf.size()));
}

// Refreshing first keeps changes made through an earlier pointer. The next read of the text sets
// the flag back, so writes through a kept pointer after that go unnoticed; convert again before
// changing more.
FileSpec::operator FSSpec*() {
  Refresh();
  mInSync = 0;
  return &mSpec;
}

FileSpec::operator FSSpec&() { return *static_cast<FSSpec*>(*this); }

// Looks up into a scratch reference, leaving mSpec alone, and reduces every failure to
// kFsNotFound.
bool FileSpec::Exists() const {
  char const* path = *this;
  FSSpec scratch;
  if (path[0] != '\0' && resolve_into(path, &scratch) == kFsNoErr) {
    mError = kFsNoErr;
    return true;
  }
  mError = kFsNotFound;
  return false;
}

bool FileSpec::CreateDirectory() const {
  if (Exists()) return true;
  std::string posix;
  // Exists has refreshed the text, but the path comes from the reference. One that was refused is
  // empty there and ends in an error, not in a folder.
  mError = PosixPathOfSpec(mSpec.path, &posix);
  if (mError != kFsNoErr) return false;
  mError = foundation::CreateFolder(posix);
  if (mError != kFsNoErr) return false;
  mError = foundation::AddAccessBits(posix);
  return mError == kFsNoErr;
}

// Asks through the reference, so changes written to it count even before the text has followed.
bool FileSpec::IsDirectory() const {
  foundation::ItemInfo info;
  mError = stat_spec(mSpec, &info);
  return mError == kFsNoErr && info.is_folder;
}

// ref is left untouched on failure; the overload below zeroes its own first, so there a failure
// gives a zero reference.
bool FileSpec::GetFSRef(FSRef& ref) const {
  foundation::ItemInfo info;
  mError = stat_spec(mSpec, &info);
  if (mError != kFsNoErr) return false;
  ref.vRefNum = mSpec.vRefNum;
  std::memcpy(ref.path, mSpec.path, sizeof ref.path);
  return true;
}

FSRef FileSpec::GetFSRef() const {
  FSRef ref;
  std::memset(&ref, 0, sizeof ref);
  GetFSRef(ref);
  return ref;
}
