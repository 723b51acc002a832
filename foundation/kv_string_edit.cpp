/*
 * Cuts, trims, pads, filters and replaces text in a string. Padding and filtering work in the
 * string's own buffer, while replacing and inserting build the whole result in a second string and
 * assign it at the end, so a result buffer that can't be had leaves the text as it was. The single
 * Replace and Delete forms all lead to the Replace that takes a C string and a CKVString, which
 * finds the match and hands it to Splice. ReplaceAll does its own copying and also carries
 * DeleteAll and the numbered placeholders.
 */
#include <algorithm>
#include <cstdint>

#include "foundation/ascii.h"
#include "foundation/kv_string.h"

namespace {

// Null counts as empty text, so Replace turns away a null search with the same test as an empty
// one.
int text_length(const char* text) {
  return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

}  // namespace

// Cutting "abcdef" to 2 gives "ab", or "ef" from offset 6 - 2 = 4 when keep_first is false. A
// count below 1 empties the string; one at or above the length changes nothing.
void CKVString::Truncate(int count, bool keep_first) {
  if (count < 1) {
    Empty();
  } else if (count < Length()) {
    AssignCopy(count, keep_first ? m_pchData : m_pchData + Length() - count);
  }
}

void CKVString::Trim(bool all_white) {
  if (all_white) {
    TrimLeft();
    TrimRight();
  } else {
    TrimLeft(' ');
    TrimRight(' ');
  }
}

void CKVString::FillWith(char c, int count) {
  // On an empty string -1 becomes 0, which the next test turns away.
  if (count == -1) count = Length();
  // A zero fill character would end the text at once for C string readers. The old text need not
  // survive the allocation, since all count characters are overwritten.
  if (count < 1 || c == '\0' || !AllocBeforeWrite(count)) return;
  std::memset(m_pchData, c, static_cast<size_t>(count));
  SetLength(count);
}

// Padding "42" to 5 with '0' in front moves it to offset 3 and writes three zeros, giving "00042".
// Text already wide enough stays as it is.
void CKVString::Pad(int width, char fill, bool in_front) {
  const int length = Length();
  if (length >= width || fill == '\0' || GetBuffer(width) == nullptr) return;
  const int missing = width - length;
  if (in_front) {
    // The old and new places overlap when missing is less than length, hence memmove. It must run
    // before the memset, which writes over the front.
    std::memmove(m_pchData + missing, m_pchData, static_cast<size_t>(length));
    std::memset(m_pchData, fill, static_cast<size_t>(missing));
  } else {
    std::memset(m_pchData + length, fill, static_cast<size_t>(missing));
  }
  SetLength(width);
}

// in_front steers only the padding: text that is too long loses its end either way. A width below
// 1 empties the string.
void CKVString::PadTruncate(int width, char fill, bool in_front) {
  Pad(width, fill, in_front);
  Truncate(width, true);
}

template <typename Keep>
void CKVString::KeepOnly(Keep keep) {
  const int length = Length();
  // Searching first spares a string with nothing to drop from being copied. CopyBeforeWrite can
  // move the text, so first_dropped is not used after it and remove_if starts again from
  // m_pchData.
  const char* first_dropped = std::find_if_not(m_pchData, m_pchData + length, keep);
  if (first_dropped == m_pchData + length || !CopyBeforeWrite()) return;
  char* end = std::remove_if(m_pchData, m_pchData + length, [&](char c) { return !keep(c); });
  SetLength(static_cast<int>(end - m_pchData));
}

void CKVString::KeepAlpha() { KeepOnly(ascii::is_alpha); }

void CKVString::KeepAlphaNumeric() { KeepOnly(ascii::is_alnum); }

void CKVString::KeepDigits() { KeepOnly(ascii::is_digit); }

// An index past the end widens the text with spaces: 'x' at 4 in "ab" makes the length 5, blanks 2
// to 4 and then overwrites the last one. A negative index is ignored.
void CKVString::SetAt(int index, char c) {
  if (index < 0) return;
  const int length = Length();
  if (index >= length) {
    // INT32_MAX is refused because index + 1 would overflow.
    if (index == INT32_MAX || GetBuffer(index + 1) == nullptr) return;
    std::memset(m_pchData + length, ' ', static_cast<size_t>(index + 1 - length));
    SetLength(index + 1);
  }
  CString::SetAt(index, c);
}

// --- replacing ----------------------------------------------------------

bool CKVString::Splice(int index, int remove_count, const char* insert, int count) {
  const int length = Length();
  // The callers pass a range inside the text: index >= 0 and index + remove_count <= length. The
  // new length is computed in 64 bits, as the sum of two int lengths can pass INT32_MAX.
  if (static_cast<int64_t>(length) - remove_count + count > INT32_MAX - 16) return false;
  // A separate result lets insert point into this very string, as when a string is inserted into
  // itself.
  CKVString result;
  char* out = result.GetBufferSetLength(length - remove_count + count);
  if (out == nullptr) return false;
  // Head, insert and tail are copied in turn. For "a-b" with index 1, one character removed and
  // "::" inserted, that is 1, 2 and 3 - 1 - 1 = 1 characters: "a::b".
  std::memcpy(out, m_pchData, static_cast<size_t>(index));
  if (count > 0) std::memcpy(out + index, insert, static_cast<size_t>(count));
  std::memcpy(out + index + count, m_pchData + index + remove_count,
              static_cast<size_t>(length - index - remove_count));
  *this = result;
  return true;
}

// Changes the first occurrence only. When both texts are equal nothing is written, and the result
// just tells whether the text occurs.
bool CKVString::Replace(const char* search, const CKVString& replacement) {
  const int search_length = text_length(search);
  if (search_length == 0) return false;
  // The whole texts decide, not their 255-character views: a replacement
  // that differs only behind its 255th character must still be made.
  if (replacement.SameText(search, search_length)) return Find(search, 0) >= 0;
  const int at = Find(search, 0);
  if (at < 0) return false;
  return Splice(at, search_length, replacement, replacement.Length());
}

bool CKVString::Replace(const CKVString& search, const CKVString& replacement) {
  return Replace(static_cast<const char*>(search), replacement);
}

bool CKVString::Replace(const CKVString& search, char replacement) {
  // A '\0' replacement gives length 0, so the match is replaced by empty text, which deletes it.
  return Replace(static_cast<const char*>(search), CKVString(&replacement, replacement != '\0'));
}

bool CKVString::Replace(const char* search, char replacement) {
  return Replace(search, CKVString(&replacement, replacement != '\0'));
}

// A '\0' search becomes empty text, for which the result is false.
bool CKVString::Replace(char search, char replacement) {
  const char text[2] = {search, '\0'};
  return Replace(text, replacement);
}

bool CKVString::Replace(char search, const char* replacement) {
  const char text[2] = {search, '\0'};
  return Replace(text, CKVString(replacement));
}

bool CKVString::Replace(const char* search, const char* replacement) {
  return Replace(search, CKVString(replacement));
}

bool CKVString::Replace(const CKVString& search, const char* replacement) {
  return Replace(static_cast<const char*>(search), CKVString(replacement));
}

bool CKVString::Delete(char search) { return Replace(search, '\0'); }

bool CKVString::Delete(const char* search) { return Replace(search, CKVString()); }

bool CKVString::Delete(const CKVString& search) { return Replace(search, CKVString()); }

bool CKVString::ReplaceAll(const CKVString& search, const CKVString& replacement) {
  const int search_length = search.Length();
  if (search_length == 0) return false;
  if (replacement.SameText(search, search_length)) return Find(search, 0) >= 0;

  // Every occurrence is found in the original text, each search starting
  // behind the previous occurrence: the same ones as searching the growing
  // result behind each inserted replacement, with one pass and one block.
  int64_t occurrences = 0;
  // Matches don't overlap: "aaa" holds "aa" once. The copy loop below must step in the same way,
  // or it would write more or less than new_length.
  for (int at = Find(search, 0); at >= 0; at = Find(search, at + search_length)) ++occurrences;
  if (occurrences == 0) return false;

  const int length = Length();
  const int replacement_length = replacement.Length();
  // The difference is negative for a shorter replacement. "^0-^0" with "abc" for "^0" gives 5 + 2
  // * (3 - 2) = 7.
  const int64_t new_length = length + occurrences * (replacement_length - search_length);
  if (new_length > INT32_MAX - 16) return false;
  CKVString result;
  char* out = result.GetBufferSetLength(static_cast<int>(new_length));
  if (out == nullptr) return false;
  int copied_to = 0;
  for (int at = Find(search, 0); at >= 0; at = Find(search, at + search_length)) {
    // Copies the untouched stretch between the previous match and this one; copied_to marks how
    // much of the original is used up.
    std::memcpy(out, m_pchData + copied_to, static_cast<size_t>(at - copied_to));
    out += at - copied_to;
    if (replacement_length > 0) std::memcpy(out, replacement, static_cast<size_t>(replacement_length));
    out += replacement_length;
    copied_to = at + search_length;
  }
  std::memcpy(out, m_pchData + copied_to, static_cast<size_t>(length - copied_to));
  *this = result;
  return true;
}

bool CKVString::DeleteAll(const CKVString& search) { return ReplaceAll(search, CKVString()); }

// The index is clamped, so a large one appends. A negative limit means no limit, and 0 empties the
// string.
int CKVString::Insert(const CKVString& text, int index, int limit) {
  index = std::clamp(index, 0, Length());
  Splice(index, 0, text, text.Length());
  if (limit >= 0) Truncate(limit, true);
  return Length();
}

// Each round searches the text as filled so far, so a "^1" inside texts[0] is replaced by texts[1]
// as well. The placeholder has one digit, which limits count to 10.
void CKVString::FillParams(const char* const* texts, int count) {
  char placeholder[3] = {'^', '0', '\0'};
  for (int k = 0; k < count; ++k) {
    placeholder[1] = static_cast<char>('0' + k);
    ReplaceAll(CKVString(placeholder), CKVString(texts[k]));
  }
}

void CKVString::FillParam4(const char* p0, const char* p1, const char* p2, const char* p3) {
  const char* texts[] = {p0, p1, p2, p3};
  FillParams(texts, 4);
}

void CKVString::FillParam5(const char* p0, const char* p1, const char* p2, const char* p3,
                           const char* p4) {
  const char* texts[] = {p0, p1, p2, p3, p4};
  FillParams(texts, 5);
}

void CKVString::FillParam6(const char* p0, const char* p1, const char* p2, const char* p3,
                           const char* p4, const char* p5) {
  const char* texts[] = {p0, p1, p2, p3, p4, p5};
  FillParams(texts, 6);
}
