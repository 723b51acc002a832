// The server folder and its two folders: "Zentrovalis VX" in the data root
// (foundation/data_root.h, the volume "Data"), with "Databases" for company
// files and "Graphics" for pictures.
//
// Folders made here get read, write and search for owner and group; the
// "others" bits only when the setting asks for them (SetCreateForOthers of
// foundation/posix_fs.h). Folders that exist already are taken as they are.
#pragma once

#include "foundation/file_reference.h"
#include "foundation/kv_string.h"

inline constexpr char ServerSupportFolderName[] = "Zentrovalis VX";
inline constexpr char DatabasesSupportFolderName[] = "Databases";
inline constexpr char GraphicsSupportFolderName[] = "Graphics";

class CServer {
 public:
  // Finds or makes the folders below the data root in force: the data root
  // itself when missing, then the server folder (when that fails, no folder
  // is set), then Databases and Graphics (a failure leaves that one unset
  // and goes on). An item of one of these names that is not a folder counts
  // as a failure. Nothing is retried later.
  CServer();
  CServer(CServer const&) = delete;
  CServer& operator=(CServer const&) = delete;

  // Each folder's reference; null when it could not be found or made.
  FSRef const* ServerFolder() const { return Get(mServerFolder); }
  FSRef const* DatabasesFolder() const { return Get(mDatabasesFolder); }
  FSRef const* GraphicsFolder() const { return Get(mGraphicsFolder); }

 private:
  static FSRef const* Get(FSRef const& ref) { return ref.vRefNum != 0 ? &ref : nullptr; }

  FSRef mServerFolder{};
  FSRef mDatabasesFolder{};
  FSRef mGraphicsFolder{};
};

// The process's server folders: null until InitServer has run.
extern CServer const* gServer;

// Makes gServer over the data root in force and answers it (null only when
// memory runs out). The shell calls it once, after it has settled the data
// root; a later call (tests) makes it anew, and the earlier object is gone.
CServer const* InitServer();

// Whether a name from a client names one item directly inside a server
// folder: not empty, not "." or "..", and without ':' or '/' (either would
// reach another folder once the path is resolved).
bool IsPlainFileName(char const* name);

// The ':' path of the company file name in Databases
// ("Data:Zentrovalis VX:Databases:name"); with an empty name, the path of
// Databases itself, ending in ':'. Requires one file name: empty when name
// holds ':' (which would name another folder), when gServer or its
// Databases folder is missing, or when the path would not fit a
// specification (1024 characters with the terminator).
CKVString MakeDatabasePath(char const* name);
