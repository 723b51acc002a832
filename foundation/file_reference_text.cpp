// The path text rules of FileSpec: splitting, joining and bounded copies.
#include <cstring>

#include "foundation/file_reference.h"

namespace {

constexpr char kSeparator = ':';

std::size_t length_of(char const* text) { return text == nullptr ? 0 : std::strlen(text); }

// Position of the last c in text, or -1.
int last_of(char const* text, char c) {
  // Callers add 1 to the result, so -1 for NULL or no match becomes a folder part of length 0 and
  // a name that starts at 0.
  char const* p = text == nullptr ? nullptr : std::strrchr(text, c);
  return p == nullptr ? -1 : static_cast<int>(p - text);
}

// A count of 0 or less returns before text is used, so text may be NULL then.
CKVString slice(char const* text, int first, int count) {
  return count <= 0 ? CKVString() : CKVString(text + first, count);
}

bool ends_with_separator(char const* text) {
  std::size_t n = length_of(text);
  return n > 0 && text[n - 1] == kSeparator;
}

// The start and length of the name base inside text (see
// GetFileNameBaseFromString).
void name_base_span(char const* text, int* first, int* count) {
  *first = 0;
  *count = 0;
  int n = static_cast<int>(length_of(text));
  if (n == 0 || text[n - 1] == kSeparator) return;
  // A dot counts only after the last ':'. In "Vol:a.b:c" the ':' is at 7 and the dot at 5, so the
  // base is "c"; in "Vol:.txt" the base is empty.
  int c = last_of(text, kSeparator);
  int d = last_of(text, '.');
  *first = c + 1;
  *count = (d > c ? d : n) - *first;
}

// The name with a base of more than 31 characters cut so that base and
// extension keep to 31 (the extension stays whole).
CKVString shortened_name(char const* name) {
  int n = static_cast<int>(length_of(name));
  if (n <= kSystemNameMax) return CKVString(name);
  int dot = last_of(name, '.');
  int base_length = dot < 0 ? n : dot;
  int ext_length = n - base_length;
  // A name of 40 characters ending in ".txt" has a base of 36 and an extension of 4; keep is 27,
  // and 27 + 4 gives 31.
  int keep = kSystemNameMax - ext_length;
  // An extension of 31 characters or more leaves nothing of the base and is itself not cut.
  if (keep < 0) keep = 0;
  if (keep > base_length) keep = base_length;
  return slice(name, 0, keep) + slice(name, base_length, ext_length);
}

}  // namespace

bool FileSpec::NCopyString(char* buffer, int size, char const* src, std::size_t n) {
  if (buffer == nullptr || size < 1) return false;
  if (src == nullptr || n == 0) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    return true;
  }
  // strnlen stops at n, so src needs no terminator within its first n characters, and n may exceed
  // the text.
  std::size_t count = strnlen(src, n);
  // Equality is refused too, to leave room for the terminator: size 4 takes "abc" but not "abcd".
  if (count >= static_cast<std::size_t>(size)) return false;
  // memmove, because src may lie inside buffer. The fill after it clears at least one byte, which
  // is the terminator.
  std::memmove(buffer, src, count);
  std::memset(buffer + count, 0, static_cast<std::size_t>(size) - count);
  return true;
}

bool FileSpec::CopyString(char* buffer, int size, char const* src) {
  return NCopyString(buffer, size, src, length_of(src));
}

bool FileSpec::NConcatString(char* buffer, int size, char const* src, std::size_t n) {
  if (buffer == nullptr || size < 1) return false;
  if (src == nullptr || n == 0) return true;
  std::size_t current = strnlen(buffer, static_cast<std::size_t>(size));
  std::size_t count = strnlen(src, n);
  // A buffer without a terminator gives current equal to size and is refused. With size 8 and
  // "abcde" inside, 3 bytes are left: "xy" fits, "xyz" does not.
  if (current >= static_cast<std::size_t>(size) || count >= static_cast<std::size_t>(size) - current) return false;
  std::memmove(buffer + current, src, count);
  std::memset(buffer + current + count, 0, static_cast<std::size_t>(size) - current - count);
  return true;
}

bool FileSpec::ConcatString(char* buffer, int size, char const* src) {
  return src == nullptr || NConcatString(buffer, size, src, std::strlen(src));
}

bool FileSpec::AppendDirSlashToPath(char* buffer, int size) {
  if (buffer == nullptr || size < 1) return false;
  // An empty text stays empty, since a lone ':' would no longer read as no path.
  if (buffer[0] == '\0' || ends_with_separator(buffer)) return true;
  return NConcatString(buffer, size, ":", 1);
}

bool FileSpec::GetDirectoryFromString(char* buffer, int size, char const* path) {
  if (buffer == nullptr || size < 1) return false;
  // The + 1 keeps the ':' in the folder part: "Vol:a:b" has its last one at 5, so 6 characters,
  // "Vol:a:", are copied. Without a ':' the count is 0 and the buffer is zero-filled.
  return NCopyString(buffer, size, path, static_cast<std::size_t>(last_of(path, kSeparator) + 1));
}

CKVString FileSpec::GetDirectoryFromString(char const* path) {
  return slice(path, 0, last_of(path, kSeparator) + 1);
}

bool FileSpec::GetFileNameFromString(char* buffer, int size, char const* path) {
  if (buffer == nullptr || size < 1) return false;
  // NULL is handled before the pointer arithmetic below; the buffer is cleared and the answer is
  // true.
  if (path == nullptr) return NCopyString(buffer, size, nullptr, 0);
  char const* name = path + last_of(path, kSeparator) + 1;
  return NCopyString(buffer, size, name, std::strlen(name));
}

CKVString FileSpec::GetFileNameFromString(char const* path) {
  if (path == nullptr) return CKVString();
  return CKVString(path + last_of(path, kSeparator) + 1);
}

bool FileSpec::GetFileNameBaseFromString(char* buffer, int size, char const* path) {
  if (buffer == nullptr || size < 1) return false;
  int first = 0;
  int count = 0;
  name_base_span(path, &first, &count);
  // An empty base passes NULL, so no offset is added to a path that may itself be NULL, and the
  // buffer is cleared.
  return NCopyString(buffer, size, count > 0 ? path + first : nullptr, static_cast<std::size_t>(count));
}

CKVString FileSpec::GetFileNameBaseFromString(char const* path) {
  int first = 0;
  int count = 0;
  name_base_span(path, &first, &count);
  return slice(path, first, count);
}

CKVString FileSpec::GetFileNameExtFromString(char const* path) {
  int n = static_cast<int>(length_of(path));
  int dot = last_of(path, '.');
  // A dot in a folder name does not count, and neither does one at the very end: "Vol:a.b:c" and
  // "name." both give an empty text.
  if (dot < 0 || dot < last_of(path, kSeparator) || dot == n - 1) return CKVString();
  return slice(path, dot + 1, n - dot - 1);
}

bool FileSpec::GetFileNameExtFromString(char* buffer, int size, char const* path) {
  if (buffer == nullptr || size < 1) return false;
  int dot = last_of(path, '.');
  // Here a final dot does count, as the dot is part of the result: "name." gives ".".
  if (dot < 0 || dot < last_of(path, kSeparator)) return NCopyString(buffer, size, nullptr, 0);
  return NCopyString(buffer, size, path + dot, std::strlen(path + dot));
}

bool FileSpec::BuildFileNameFromBaseAndExt(char* buffer, int size, char const* base, char const* ext) {
  if (buffer == nullptr || size < 1) return false;
  // Built aside so that a refusal leaves the destination as it was.
  char work[kFileSpecPathSize + 2];
  // Limited to the smaller of the two sizes, so whatever fits work also fits the destination and
  // the last copy is not refused for length.
  int work_size = size < static_cast<int>(sizeof work) ? size : static_cast<int>(sizeof work);
  if (!CopyString(work, work_size, base)) return false;
  if (ext != nullptr && ext[0] != '\0') {
    // The dot is added only when ext lacks one, so "txt" and ".txt" both turn "a" into "a.txt".
    if (ext[0] != '.' && !ConcatString(work, work_size, ".")) return false;
    if (!ConcatString(work, work_size, ext)) return false;
  }
  return CopyString(buffer, size, work);
}

// name is assigned only on success; the local buffer limits the result to 1023 characters.
bool FileSpec::BuildFileNameFromBaseAndExt(CKVString& name, char const* base, char const* ext) {
  char buffer[kFileSpecPathSize];
  if (!BuildFileNameFromBaseAndExt(buffer, sizeof buffer, base, ext)) return false;
  name = buffer;
  return true;
}

CKVString FileSpec::BuildFullFileNameFromPathAndName(char const* folder, char const* name) {
  std::size_t folder_length = length_of(folder);
  if (folder_length == 0 && length_of(name) == 0) return CKVString();
  CKVString leaf = shortened_name(name == nullptr ? "" : name);
  // An empty folder also gets the ':', so "a" alone becomes ":a"; an empty name after "Vol:a"
  // gives "Vol:a:".
  char const* separator = ends_with_separator(folder) ? "" : ":";
  // The sum leaves out the terminator, so a result of exactly 1024 characters passes; a caller
  // with a buffer of that size has to test again.
  if (folder_length + std::strlen(separator) + static_cast<std::size_t>(leaf.GetSizeOfString()) >
      static_cast<std::size_t>(kFileSpecPathSize))
    return CKVString();
  return CKVString(folder == nullptr ? "" : folder) + separator + leaf;
}

// Cuts at the last dot only, so "a.b.txt" becomes "a.b".
CKVString FileSpec::RemoveExtension(char const* text) {
  int dot = last_of(text, '.');
  return dot < 0 ? CKVString(text) : slice(text, 0, dot);
}

bool FileSpec::EndsInDirectorySeperator(CKVString const& text) { return ends_with_separator(text); }

// True only for the text ":" itself, not for one that merely ends in it.
bool FileSpec::IsDirectorySeperator(CKVString const& text) { return std::strcmp(text, ":") == 0; }

CKVString FileSpec::RemoveTrailingDirSeperator(char const* text) {
  std::size_t n = length_of(text);
  // Drops a single ':', so "Vol::" becomes "Vol:".
  if (n > 0 && text[n - 1] == kSeparator) return slice(text, 0, static_cast<int>(n) - 1);
  return CKVString(text);
}

void FileSpec::RemoveDirSlashFromPath(CKVString& text) {
  if (ends_with_separator(text)) text = RemoveTrailingDirSeperator(text);
}
