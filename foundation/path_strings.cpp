/*
 * Edits names and colon-separated paths inside fixed, NUL-terminated buffers. Replacing a whole
 * text goes through set_span, which empties the buffer on refusal, while appending leaves the old
 * text in place. The methods that split a name or path build a new string and have no error
 * result, so an empty string is their only sign that a part did not fit.
 */
#include "foundation/path_strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/file_reference.h"
#include "foundation/posix_fs.h"

namespace {

// The -1 for no match lets callers add 1 and land on offset 0: a path without ':' is then all name
// and no folder.
int last_of(char const* text, char c) {
  char const* p = std::strrchr(text, c);
  return p == nullptr ? -1 : static_cast<int>(p - text);
}

// Copies count characters of src into a buffer of size bytes; refuses
// (emptying it) when they do not fit.
bool set_span(char* buffer, int size, char const* src, std::size_t count) {
  if (FileSpec::NCopyString(buffer, size, src, count)) return true;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  return false;
}

}  // namespace

FileStrBase::FileStrBase() { std::memset(mText, 0, sizeof mText); }

bool FileStrBase::Set(char const* text) {
  return set_span(mText, sizeof mText, text, text == nullptr ? 0 : std::strlen(text));
}

bool FileStrBase::ConcatVarg(char const* format, ...) {
  if (format == nullptr) return false;
  char work[kFileStrSize];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the full text needs, so 256 or more means work holds a cut text
  // that must not be appended.
  int n = std::vsnprintf(work, sizeof work, format, args);
  va_end(args);
  if (n < 0 || n >= static_cast<int>(sizeof work)) return false;
  return FileSpec::ConcatString(mText, sizeof mText, work);
}

FileStr FileStr::GetName() const {
  FileStr name;
  int dot = last_of(mText, '.');
  // "a.b.txt" gives "a.b" here and ".txt" from GetExt.
  set_span(name.mText, sizeof name.mText, mText, dot < 0 ? std::strlen(mText) : static_cast<std::size_t>(dot));
  return name;
}

FileStr FileStr::GetExt() const {
  FileStr ext;
  int dot = last_of(mText, '.');
  if (dot >= 0) ext.Set(mText + dot);
  return ext;
}

DirStr::DirStr() { std::memset(mText, 0, sizeof mText); }

bool DirStr::Set(char const* text) {
  return set_span(mText, sizeof mText, text, text == nullptr ? 0 : std::strlen(text));
}

DirStr DirStr::GetDirectory() const {
  DirStr folder;
  set_span(folder.mText, sizeof folder.mText, mText, static_cast<std::size_t>(last_of(mText, ':') + 1));
  return folder;
}

FileStr DirStr::GetFileName() const {
  FileStr name;
  name.Set(mText + last_of(mText, ':') + 1);
  return name;
}

bool DirStr::BuildFullName(char const* folder, char const* name) {
  // Building in work lets folder or name point into mText, which is written only after both have
  // been read.
  char work[kDirStrSize];
  bool fits = FileSpec::CopyString(work, sizeof work, folder);
  std::size_t n = std::strlen(work);
  if (fits && n > 0 && work[n - 1] != ':') fits = FileSpec::ConcatString(work, sizeof work, ":");
  if (fits) fits = FileSpec::ConcatString(work, sizeof work, name);
  if (!fits) {
    std::memset(mText, 0, sizeof mText);
    return false;
  }
  std::memcpy(mText, work, sizeof mText);
  return true;
}

bool DirStr::AppendDirSlash() {
  std::size_t n = std::strlen(mText);
  if (n == 0 || mText[n - 1] == ':') return true;
  return FileSpec::ConcatString(mText, sizeof mText, ":");
}

void DirStr::RemoveDrive() {
  if (mText[0] == '\0' || mText[0] == ':') return;
  char const* colon = std::strchr(mText, ':');
  if (colon == nullptr) return;
  // rest leaves out the terminator; the memset after the move supplies it and clears what remains
  // of the longer text.
  std::size_t rest = std::strlen(colon + 1);
  std::memmove(mText, colon + 1, rest);
  std::memset(mText + rest, 0, sizeof mText - rest);
}

void DirStr::ConvertRelativeToDOS() {
  // ":Co:File" becomes "Co\File".
  if (mText[0] == ':') {
    std::size_t rest = std::strlen(mText + 1);
    std::memmove(mText, mText + 1, rest);
    std::memset(mText + rest, 0, sizeof mText - rest);
  }
  for (char* p = mText; *p != '\0'; ++p)
    if (*p == ':') *p = '\\';
}

bool DirStr::GetWorkingDirectory() { return Set(foundation::GetDefaultFolder().c_str()); }
