// A folder search: the files of one folder whose names match a pattern in
// which '*' is the only special character, handed out one by one.
#pragma once

#include <cstdint>

#include "foundation/kv_string.h"

// The text of a directory listing received by FTP, lines ending CR LF.
struct FIND_DATA {
  char** listing;  // Handle; NULL for none
};

class CMFindFile {
 public:
  CMFindFile() = default;

  // path's last component is the name pattern; collects the regular files
  // of that folder that match it (case-insensitive) and moves to the first.
  // True when at least one matched. Subfolders are never listed, nor names
  // that cannot be written in a ':' path.
  bool FindFirstFile(char const* path);
  // The names of lines 2, 3, ... of the listing that match pattern.
  bool FindFirstFile(char const* pattern, FIND_DATA& listing);
  // Moves to the next name; false, and the finder emptied, when none is left.
  bool FindNextFile();
  CKVString GetFoundFile() const { return mFound; }
  bool IsEmpty() const { return mMatches.IsEmpty(); }
  bool Empty();

  // Whether name begins with the pattern's part before its first '*' and
  // each later part occurs, in order, after the previous one. Neither has to
  // reach the end of the name; "*" and "" match every name. Case is folded
  // unless case_sensitive.
  static bool WildcardMatch(char const* name, char const* pattern, bool case_sensitive);
  // The name on line n + 1 of the listing: the line's part after its last
  // blank, trimmed; empty when there is none.
  static CKVString GetFtpDirectoryFileName(FIND_DATA& listing, int n);
  // Field n (from 1) of text: after n - 1 occurrences of the whole
  // delimiter, up to the first character that occurs in the delimiter.
  static CKVString ParseString(char const* text, char const* delimiter, int n);

 private:
  void add_match(CKVString const& name);

  int32_t mIndex = 0;
  CKVString mMatches;
  CKVString mFound;
};
