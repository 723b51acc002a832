/*
 * Finds or makes the server folder with its two subfolders, holds them in one object for the
 * process, and joins company file names to the path of Databases. InitServer comes first: until
 * then gServer is null and MakeDatabasePath answers an empty string.
 */
#include "serverfolders/server_folders.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/cfile.h"
#include "foundation/data_root.h"
#include "foundation/posix_fs.h"

namespace {

std::unique_ptr<CServer> sServer;

// name found as a folder in folder, or made there with its access opened;
// false when neither works.
bool FindOrMakeFolder(FSRef const& folder, char const* name, FSRef& out) {
  FSRef found{};
  if (!CFile::FSObjectExists(folder, name, found)) {
    if (CFile::FSCreateDirectory(folder, name, found) != kFsNoErr) return false;
    if (CFile::FSMakeAccessibleToAll(found) != kFsNoErr) return false;
  }
  // A plain file of that name also counts as existing, so the kind is checked here. out is written
  // only on success; otherwise its vRefNum stays 0, which the getters answer as null.
  if (found.vRefNum == 0 || !FileSpec(found.path).IsDirectory()) return false;
  out = found;
  return true;
}

}  // namespace

CServer::CServer() {
  if (!MakeFolderPath(GetDataRoot())) return;
  FSRef root{};
  CKVString const root_path = CKVString(foundation::kDefaultVolumeName) + ":";
  if (!FileSpec(root_path).GetFSRef(root)) return;
  if (!FindOrMakeFolder(root, ServerSupportFolderName, mServerFolder)) return;
  FindOrMakeFolder(mServerFolder, DatabasesSupportFolderName, mDatabasesFolder);
  FindOrMakeFolder(mServerFolder, GraphicsSupportFolderName, mGraphicsFolder);
}

CServer const* gServer = nullptr;

CServer const* InitServer() {
  // Cleared before the reset destroys the object it may still point at.
  gServer = nullptr;
  sServer.reset(new (std::nothrow) CServer());
  gServer = sServer.get();
  return gServer;
}

bool IsPlainFileName(char const* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, ":/") == nullptr;
}

CKVString MakeDatabasePath(char const* name) {
  if (name == nullptr) name = "";
  if (gServer == nullptr || gServer->DatabasesFolder() == nullptr || std::strchr(name, ':') != nullptr) {
    return CKVString();
  }
  CKVString path;
  CFile::FSMakePath(*gServer->DatabasesFolder(), kColonPathStyle, path);
  if (path.IsEmpty()) return CKVString();
  if (!FileSpec::EndsInDirectorySeperator(path)) path += ":";
  path += name;
  // The size leaves out the terminator, so the longest path that passes has kFileSpecPathSize - 1
  // characters.
  if (path.GetSizeOfString() >= kFileSpecPathSize) return CKVString();
  return path;
}
