/*
 * Gathers every matching name up front into one CR LF separated string, then hands the names out
 * by position. Both FindFirstFile forms empty the finder, fill mMatches through add_match and call
 * FindNextFile once, so the first name is already in mFound when they return. FindNextFile parses
 * mMatches from its start each time for field mIndex, and an empty field ends the walk and empties
 * the finder.
 */
#include "foundation/find_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_reference.h"
#include "foundation/handles.h"
#include "foundation/posix_fs.h"

namespace {

constexpr char kgszCrLf[] = "\r\n";

}  // namespace

bool CMFindFile::Empty() {
  mIndex = 0;
  mMatches.Empty();
  mFound.Empty();
  return true;
}

void CMFindFile::add_match(CKVString const& name) {
  mMatches += name;
  mMatches += kgszCrLf;
}

bool CMFindFile::FindFirstFile(char const* path) {
  Empty();
  CKVString folder = FileSpec::GetDirectoryFromString(path);
  CKVString pattern = FileSpec::GetFileNameFromString(path);
  FileSpec spec(folder);
  FSSpec const* ref = spec;
  std::string posix;
  std::vector<std::string> entries;
  if (spec.IsNotEmpty() && spec.GetFSError() == kFsNoErr && PosixPathOfSpec(ref->path, &posix) == kFsNoErr &&
      foundation::ListFolder(posix, &entries) == kFsNoErr) {
    for (std::string const& entry : entries) {
      std::string mac;
      foundation::ItemInfo info;
      if (!foundation::MacNameFromPosix(entry, &mac) ||
          foundation::StatItem(posix + "/" + entry, &info) != kFsNoErr || info.is_folder)
        continue;
      if (WildcardMatch(mac.c_str(), pattern, false)) add_match(CKVString(mac.c_str()));
    }
  }
  mIndex = 0;
  mFound.Empty();
  FindNextFile();
  return !IsEmpty();
}

bool CMFindFile::FindFirstFile(char const* pattern, FIND_DATA& listing) {
  Empty();
  if (listing.listing != nullptr) {
    for (int n = 1;; ++n) {
      CKVString name = GetFtpDirectoryFileName(listing, n);
      if (name.IsEmpty()) break;
      if (WildcardMatch(name, pattern, false)) add_match(name);
    }
  }
  mIndex = 0;
  mFound.Empty();
  FindNextFile();
  return !IsEmpty();
}

bool CMFindFile::FindNextFile() {
  if (IsEmpty()) return false;
  ++mIndex;
  // add_match ends each name with CR LF, so the field after the last name is empty: "A\r\nB\r\n"
  // gives A, B and then an empty field 3, which stops the walk.
  mFound = ParseString(mMatches, kgszCrLf, mIndex);
  if (mFound.IsEmpty()) Empty();
  return mFound.IsNotEmpty();
}

bool CMFindFile::WildcardMatch(char const* name, char const* pattern, bool case_sensitive) {
  CKVString text(name);
  CKVString wanted(pattern);
  if (!case_sensitive) {
    text.MakeUpper();
    wanted.MakeUpper();
  }
  char const* at = text;
  char const* piece = wanted;
  bool first = true;
  for (;;) {
    char const* star = std::strchr(piece, '*');
    std::size_t length = star == nullptr ? std::strlen(piece) : static_cast<std::size_t>(star - piece);
    if (length > 0) {
      if (first) {
        // Only the part before the first '*' is tied to the name's start. With "READ*.TXT" and
        // "README.TXT.BAK", READ matches here, .TXT is then found in "ME.TXT.BAK", and the
        // leftover ".BAK" does not matter.
        if (std::strncmp(at, piece, length) != 0) return false;
        at += length;
      } else {
        std::string_view rest(at);
        std::size_t found = rest.find(std::string_view(piece, length));
        if (found == std::string_view::npos) return false;
        at += found + length;
      }
    }
    if (star == nullptr) return true;
    piece = star + 1;
    first = false;
  }
}

CKVString CMFindFile::GetFtpDirectoryFileName(FIND_DATA& listing, int n) {
  if (listing.listing == nullptr || *listing.listing == nullptr) return CKVString();
  // The listing need not end in a zero byte: take exactly its bytes.
  CKVString text(*listing.listing, muHandleSize(listing.listing));
  CKVString line = ParseString(text, kgszCrLf, n + 1);
  int blank = line.ReverseFind(' ');
  if (blank < 0) return CKVString();
  CKVString name = line.Mid(blank + 1);
  name.Trim(true);
  return name;
}

CKVString CMFindFile::ParseString(char const* text, char const* delimiter, int n) {
  if (n < 1 || text == nullptr || delimiter == nullptr) return CKVString();
  CKVString all(text);
  int length = static_cast<int>(std::strlen(delimiter));
  int position = 0;
  for (int i = 1; i < n; ++i) {
    int found = all.Find(delimiter, position);
    if (found < 0 || length == 0) return CKVString();
    position = found + length;
  }
  // Skipping takes the whole delimiter, but the field itself stops at any one of its characters:
  // with CR LF, "a\rb\r\nc" has "a" as field 1 and "c" as field 2.
  return all.Mid(position).SpanExcluding(delimiter);
}
