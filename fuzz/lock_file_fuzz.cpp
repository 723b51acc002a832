// Any bytes as this company file's lock file while another holder keeps it
// open, so that it is joined rather than initialised afresh: opening,
// registering, listing and closing must never crash or read or write past
// the records the header announces, and a refused open must leave the file
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "datamanager/files/file_lock_file.h"
#include "foundation/data_root.h"
#include "foundation/file.h"
#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"

namespace {

namespace fs = std::filesystem;

std::string sRoot;

void remove_root() { fs::remove_all(sRoot); }

const std::string& root() {
  if (sRoot.empty()) {
    char tmpl[] = "/tmp/zv-lock-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    sRoot = tmpl;
    SetDataRoot(sRoot);
    foundation::ResetVolumes();
    std::atexit(remove_root);
  }
  return sRoot;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = root() + "/Co";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string path = folder + "/Lock0001.flk";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary) << bytes;

  File holder;
  if (holder.Open("Data:Co:Lock0001.flk", true) != kFsNoErr) std::abort();
  const std::int16_t kind = static_cast<std::int16_t>(1 + size % 3);
  FileLockFile lock;
  const std::int16_t opened = lock.OpenFile("Data:Co", "Books.TAV", kind);
  if (opened != FileLockFile::kOpened) {
    if (contents(path) != bytes) std::abort();
    return 0;
  }
  IMNodeStored node;
  node.Set32(IMNodeStored::kUserID, size > 4 ? data[size - 1] : 1);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "Fuzz");
  node.Set16(IMNodeStored::kNodeKind, kind);
  lock.RegisterUser(node, kind);
  IMNodeStoredList list;
  lock.GetNodeStoredList(list, true);
  std::int32_t appID = 0;
  lock.GetUniqueAppID(&appID);
  lock.SetNotificationsRequested(node.Get32(IMNodeStored::kUserID), true);
  lock.UnregisterUser();
  lock.CloseFile(kind);
  return 0;
}
