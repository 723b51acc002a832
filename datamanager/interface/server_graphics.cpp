// Pictures of the server's "Graphics" folder, read and written whole for
// the clients; one plain file name each.
#include <cstring>

#include "datamanager/interface/data_manager.h"
#include "foundation/cfile.h"
#include "foundation/handles.h"
#include "serverfolders/server_folders.h"

namespace {

// The "Graphics" folder, when the name is one plain file name in it.
const FSRef* graphicsFolderFor(const char* name) {
  if (!IsPlainFileName(name) || gServer == nullptr) return nullptr;
  return gServer->GraphicsFolder();
}

}  // namespace

char** ServerDataManager::DMReadGraphicHandle(DMHandle handle, const char* name) {
  if (!DMSync(handle)) return nullptr;
  const FSRef* folder = graphicsFolderFor(name);
  FSRef picture{};
  if (folder == nullptr || !CFile::FSObjectExists(*folder, CKVString(name), picture)) return nullptr;
  std::int32_t size = 0;
  char* bytes = CFile::ReadFile(picture, size);
  if (bytes == nullptr) return nullptr;
  char** data = muAllocHandle(size);
  if (data != nullptr && size > 0) std::memcpy(*data, bytes, static_cast<std::size_t>(size));
  delete[] bytes;
  return data;
}

bool ServerDataManager::DMWriteGraphicHandle(DMHandle handle, const char* name, char** graphic) {
  if (!DMSync(handle) || graphic == nullptr) return false;
  const FSRef* folder = graphicsFolderFor(name);
  if (folder == nullptr) return false;
  FSRef made{};
  const auto length = static_cast<std::uint32_t>(muHandleSize(graphic));
  return CFile::FSCreateFileWithData(*folder, CKVString(name), *graphic, length, made) == kFsNoErr;
}
