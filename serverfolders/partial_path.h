// Partial paths: the names a client gives for files of the server folders.
//
// A partial path is a bare name (a file of Databases), "Databases:name" or
// "Graphics:name": one name in one of the two folders. Anything else is
// refused ("::", a leading ':', another folder, a second component), and
// the requests treat a refused path as a file that does not exist.
//
// The name must pass the foundation's rules for one component
// (ResolvePathInside of foundation/posix_fs.h: not empty, not "." or "..",
// no '/', at most 255 characters) and hold no NUL. Lock files ("Lock",
// digits, ".flk"), access markers ("Access", digits, ".flk") and names
// starting with '.' belong to the server and are refused too. An item that
// already has the name must be a regular file, looked at without following
// a symbolic link. Nothing here creates a folder.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/file_reference.h"
#include "foundation/kv_string.h"

enum class ServerFolderKind { kDatabases, kGraphics };

struct PartialPath {
  ServerFolderKind folder = ServerFolderKind::kDatabases;
  CKVString name;            // the one name, Mac Roman
  FileSpec spec;             // its full ':' path
  std::string folder_posix;  // the folder's POSIX path
  std::string posix_name;    // the name as the file system stores it (UTF-8)
  bool exists = false;       // a regular file had the name when it was resolved
};

// Resolves partial inside the folders of gServer (server_folders.h). False,
// *out emptied, when the text or the item is refused or gServer lacks that
// folder.
bool ResolvePartialPath(CKVString const& partial, PartialPath* out);
// The specification alone; empty when refused.
FileSpec ResolvePartialPath(char const* partial);

// True for the names the server keeps for itself: lock files, access
// markers (letters in either case) and names starting with '.'.
bool IsReservedServerName(char const* name);

// Opens the file of a resolved path for reading from its folder's
// descriptor: a symbolic link is not followed, a FIFO is not waited on, and
// only a regular file is handed out in *fd, which the caller closes.
// kFsNotFound when the name is free, kFsBadName for a link, folder or any
// other kind of item, kFsIOErr for other failures (*fd is then -1).
int16_t OpenPartialPathForReading(PartialPath const& path, int* fd);
