/*
 * Picks the company files out of a folder by Finder type or name extension. The FSSpec form
 * resolves its folder to an FSRef and hands over to the other form, which lists the entries,
 * converts each name to Mac Roman and then tests it.
 */
#include "foundation/directory_items.h"

#include <new>
#include <string>
#include <vector>

#include "foundation/cfile.h"
#include "foundation/posix_fs.h"

namespace {

constexpr uint32_t kCompanyFileType = 0x44415441;  // 'DATA'
constexpr char kCompanyFileExtension[] = ".TAV";

bool has_company_extension(CKVString const& name) {
  // The name .TAV alone, with exactly 4 characters, still qualifies.
  if (name.GetSizeOfString() <= 3) return false;
  CKVString tail = name.Right(4);
  tail.MakeUpper();
  return tail == kCompanyFileExtension;
}

}  // namespace

void GetDirectoryItemsList(FSRef& folder, std::list<CKVString>& names) {
  std::string posix;
  std::vector<std::string> entries;
  if (PosixPathOfSpec(folder.path, &posix) != kFsNoErr || foundation::ListFolder(posix, &entries) != kFsNoErr)
    return;
  try {
    for (std::string const& entry : entries) {
      std::string mac;
      if (!foundation::MacNameFromPosix(entry, &mac)) continue;
      CKVString name(mac.c_str());
      uint32_t type = 0;
      uint32_t creator = 0;
      // The path is built from the entry as listed, not from its converted name. When the Finder
      // information cannot be read, the extension can still qualify the file.
      bool typed = foundation::ReadFinderInfo(posix + "/" + entry, &type, &creator) == kFsNoErr &&
                   type == kCompanyFileType;
      if (typed || has_company_extension(name)) names.push_back(name);
    }
  } catch (std::bad_alloc const&) {
    // What was appended stays; the rest of the folder is not listed.
  }
}

void GetDirectoryItemsList(FSSpec& folder, std::list<CKVString>& names) {
  FileSpec spec(folder.path);
  FSRef ref;
  if (spec.GetFSRef(ref)) GetDirectoryItemsList(ref, names);
}
