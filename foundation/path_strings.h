// Fixed-size path and name strings: the buffers in which the data manager
// keeps the paths and names of company files, lock files and access
// markers, with the edits it needs to find what lies beside a company file.
//
// Text that does not fit is refused, never cut: a cut path names another
// file. A refused operation answers false and leaves the text as the
// operation says.
#pragma once

#include <cstddef>

inline constexpr int kDirStrSize = 260;   // 259 characters and the terminator
inline constexpr int kFileStrSize = 256;  // 255 characters and the terminator

class FileStrBase {
 public:
  FileStrBase();
  operator char const*() const { return mText; }
  // Replaces the text; false, and the text emptied, when it does not fit.
  bool Set(char const* text);
  // Appends formatted text; false, text unchanged, when the result would
  // not fit.
  bool ConcatVarg(char const* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  char mText[kFileStrSize];
};

class FileStr : public FileStrBase {
 public:
  FileStr() = default;
  // The text before its last '.' (a final '.' dropped); the whole text
  // without a '.'. Separators are not considered.
  FileStr GetName() const;
  // From the last '.' (included) to the end; empty without a '.'.
  FileStr GetExt() const;
};

class DirStr {
 public:
  DirStr();
  operator char const*() const { return mText; }
  // Replaces the text; false, and the text emptied, when it does not fit.
  bool Set(char const* text);

  // Up to and including the last ':'; empty without one.
  DirStr GetDirectory() const;
  // After the last ':' (all without one); empty when the name is longer
  // than a FileStr holds.
  FileStr GetFileName() const;
  // folder, ':' unless the folder is empty or ends in one, then name (none
  // for NULL). False, and the text emptied, when the result does not fit.
  bool BuildFullName(char const* folder, char const* name);
  // Appends ':' unless the text is empty or ends in one; false when there is
  // no room (text unchanged).
  bool AppendDirSlash();
  // Drops the volume name: "Disk:Co:File" becomes "Co:File". A relative
  // path (leading ':') or a text without ':' is left alone.
  void RemoveDrive();
  // One leading ':' removed, then every ':' becomes a backslash.
  void ConvertRelativeToDOS();
  // The engine's own form is the ':' path itself.
  void ConvertRelativeToMac() {}
  // The default folder's path, ending in ':'; false when it does not fit.
  bool GetWorkingDirectory();

 private:
  char mText[kDirStrSize];
};
