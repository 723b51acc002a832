#include "datamanager/files/company_file_delete.h"

#include <string>

#include "foundation/file_reference.h"
#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"
#include "isam/control/redo_journal.h"

namespace {

bool isAbsent(int error) { return error == kFsNotFound || error == kFsFolderNotFound; }

}  // namespace

bool dmDeleteCompanyFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const FileSpec spec(path);
  if (spec.IsEmpty()) return false;
  if (isAbsent(spec.GetFSError())) return true;
  if (spec.GetFSError() != kFsNoErr) return false;

  std::string posix;
  const FSSpec& resolved = spec;
  if (PosixPathOfSpec(resolved.path, &posix) != kFsNoErr) return false;
  // Linux would unlink a file that a peer still has open, and a folder or a
  // link named like a company file is none: both are refused here, where the
  // original platform refused them itself.
  const int removed = foundation::RemoveUnheldFile(posix);
  if (removed != kFsNoErr) return isAbsent(removed);
  return ixjournalremove(posix.c_str()) == 0;
}

bool dmHasRedoJournal(const FSRef& item) {
  std::string posix;
  return PosixPathOfSpec(item.path, &posix) == kFsNoErr && ixjournalexists(posix.c_str());
}
