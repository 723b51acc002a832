// The one place where the foundation's file layer meets POSIX.
//
// The system names items by ':' paths in Mac Roman ("Vol:Folder:file"; a
// leading ':' or a bare name is relative to the default folder; a folder path
// ends in ':'; an empty component, as in "A::b", climbs one folder). Here
// they map onto POSIX paths below a root folder per volume name, component by
// component, Mac Roman to UTF-8. A path that would leave its volume root, a
// component "." or "..", or a '/' inside a component is refused (kFsBadName),
// as is a canonical path of more than kMacPathMax characters; nothing is ever
// cut or cleaned up silently.
//
// Deny-mode opens and "a held file cannot be deleted" are flock locks on the
// file itself, taken without blocking: they conflict between two descriptors
// of one process as well as between processes, and the kernel drops them
// when a holder dies. The engine's file layer takes the same locks, so both
// layers see each other's holders.
//
// Finder type and creator live in the extended attribute "user.FinderInfo"
// (32 bytes; type at 0-3, creator at 4-7, each as four characters in reading
// order); a file system without extended attributes reads as 0 for both.
//
// Every function returns a code of fs_codes.h (0 on success) unless stated.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fs_codes.h"

namespace foundation {

// Longest ':' path (a 1024-byte buffer with its terminator).
inline constexpr int kMacPathMax = 1023;
// Longest name of one component in Mac Roman.
inline constexpr int kMacNameMax = 255;

// ---- Volumes and the default folder ----

// The volume that exists until others are configured: "Data", rooted at the
// data root (data_root.h), following it when the data root changes.
inline constexpr char kDefaultVolumeName[] = "Data";

// Maps a volume name (Mac Roman, no ':') to a POSIX folder; replaces an
// existing mapping of that name. kFsBadName for an unusable name or root.
int16_t SetVolume(char const* mac_name, std::string const& posix_root);

// Back to the default volume alone, with the default folder at its root.
void ResetVolumes();

// Relative paths resolve against this folder; it must lie on a volume.
int16_t SetDefaultFolder(char const* mac_path);
// The default folder's canonical path, ending in ':'.
std::string GetDefaultFolder();

// ---- Creation modes ----

// When true, files and folders the system creates (and those it opens up)
// also get the "others" bits; by default only owner and group have access.
void SetCreateForOthers(bool others);
mode_t FileCreateMode();    // rw for owner and group (and others)
mode_t FolderCreateMode();  // rwx for owner and group (and others)

// ---- Paths ----

// A resolved item: its volume number (from 1), its canonical ':' path
// ("Vol:A:b", "Vol:" for a volume root; no trailing ':' otherwise) and its
// POSIX path.
struct ResolvedPath {
  int16_t volume = 0;
  std::string mac;
  std::string posix;
};

// Resolves a ':' path of at most kMacPathMax characters. Checks the text
// only; whether the item exists is StatItem's business. kFsNoSuchVolume for
// an unknown volume, kFsBadName for a refused path.
int16_t ResolveMacPath(char const* mac_path, ResolvedPath* out);

// Resolves partial below folder, reading it as relative to folder whether or
// not it begins with ':'; kFsBadName when it would climb above the folder.
int16_t ResolvePathInside(char const* folder, char const* partial, ResolvedPath* out);
// True when ResolvePathInside succeeds: partial names folder or an item in
// it. Meant for paths that arrive from outside, such as a client's.
bool PathStaysInside(char const* folder, char const* partial);

// The Mac Roman form of one POSIX name; false when the name is not valid
// UTF-8, has a character outside Mac Roman, holds ':', CR or LF, or is longer
// than kMacNameMax. Such names cannot be written in a ':' path.
bool MacNameFromPosix(std::string_view utf8, std::string* mac);

// The canonical ':' path of a POSIX path that lies below a volume root
// (the volume with the longest matching root wins). kFsNotFound when it lies
// on no volume, kFsBadName when a component cannot be converted.
int16_t MacPathFromPosix(std::string const& posix, std::string* mac);

// The last component of a canonical path (empty for a volume root).
std::string_view MacLeafName(std::string_view canonical);

// ---- Items ----

struct ItemInfo {
  bool is_folder = false;
  uint64_t size = 0;
  uint32_t mod_date = 0;  // seconds since 1 January 1904 UTC, low 32 bits
  mode_t mode = 0;
};

// kFsNotFound when the item is missing but its folder exists, kFsFolderNotFound
// when the folder is missing too.
int16_t StatItem(std::string const& posix, ItemInfo* info);

// Creates a folder with FolderCreateMode (the umask does not apply).
int16_t CreateFolder(std::string const& posix);
// Creates an empty file with FileCreateMode; kFsExists when the name exists.
int16_t CreateEmptyFile(std::string const& posix);
// Adds FileCreateMode (FolderCreateMode for a folder) to the item's mode.
int16_t AddAccessBits(std::string const& posix);
// Renames within the same folder; kFsExists when the new name is taken.
int16_t RenameItem(std::string const& from, std::string const& to);

// Makes posix a new regular file holding what fill writes through the
// descriptor it is given: the bytes go to a hidden file of the same folder
// first, which takes the name only when complete and synced (a hard link, so
// an existing name is refused with kFsExists and stays as it was). A reader
// never sees a part, and a failure of fill leaves nothing behind.
int16_t CreateFileWhole(std::string const& posix, std::function<int16_t(int fd)> const& fill);
// Copies the regular file from into the new file to (CreateFileWhole):
// kFsPermission when from is a folder or any other kind of item, kFsExists
// when to exists. The source is read as it stands, without a deny lock.
int16_t CopyFileNoReplace(std::string const& from, std::string const& to);

// Deletes a file or an empty folder unless someone holds it: kFsBusy while
// any descriptor anywhere has it open through this layer or the engine's.
int16_t RemoveUnheld(std::string const& posix);
// The same for a regular file only: kFsPermission for a folder, a symbolic
// link or any other kind of item, which stays untouched.
int16_t RemoveUnheldFile(std::string const& posix);

// Opens read/write and takes the deny lock: exclusive keeps every other
// holder out, shared admits other shared holders. With create_new the file
// is made with O_EXCL first (kFsExists when it is there). After the lock is
// taken the path is checked to still name the file held; a file removed or
// replaced in between is not handed out (kFsNotFound for a created file that
// vanished, else a fresh attempt). kFsBusy when the lock is refused.
int16_t OpenLocked(std::string const& posix, bool exclusive, bool create_new, int* fd);
// Turns the exclusive deny lock that fd holds into a shared one. The kernel
// drops the old lock before it takes the new one, so the caller must keep
// other openers out by other means (a lock file's exclusive marker) for the
// moment in between. kFsBusy when another holder got in all the same.
int16_t ShareLocked(int fd);

// Transfers at absolute positions. ReadAt fails with kFsEndOfFile unless all
// n bytes are there. WriteAt grows the file as needed.
int16_t ReadAt(int fd, uint64_t offset, void* buffer, std::size_t n);
int16_t WriteAt(int fd, uint64_t offset, void const* buffer, std::size_t n);
int16_t FileLength(int fd, uint64_t* length);
// Closes the descriptor; the result of close.
int16_t CloseFile(int fd);

// Finder type and creator; both 0 when the item has none or the file system
// keeps no extended attributes (then also kFsNoErr).
int16_t ReadFinderInfo(std::string const& posix, uint32_t* type, uint32_t* creator);
// Sets the type and the creator, each unless its pointer is NULL; the other
// bytes of the attribute are kept. kFsNoErr on a file system without
// extended attributes.
int16_t WriteFinderInfo(std::string const& posix, uint32_t const* type, uint32_t const* creator);

// The names (UTF-8, as stored) of the items directly inside a folder, in the
// order the file system lists them, without "." and "..".
int16_t ListFolder(std::string const& posix, std::vector<std::string>* names);

// The POSIX path of the running executable.
int16_t ExecutablePath(std::string* posix);

}  // namespace foundation
