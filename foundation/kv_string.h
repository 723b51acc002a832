#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/c_string.h"

// The system's string class: CString storage (no data of its own) with
// Pascal views that cost no copy, equality over the first 255 characters,
// conversions between its Mac Roman text and the platform string (UTF-8) or
// UTF-16, and editing operations. Allocation failures behave as in CString.
class CKVString : public CString {
 public:
  CKVString() = default;
  CKVString(const CKVString& source) = default;
  CKVString(const CString& source) : CString(source) {}
  CKVString(const char* text) : CString(text) {}
  CKVString(const char* bytes, int count) : CString(bytes, count) {}
  // The first min(count, length) characters; count below 0 gives empty.
  CKVString(const CKVString& source, int count);
  // FillWith on an empty string: count -1 (the current length) gives empty.
  CKVString(char c, int count);
  // The number text of SetToNumber(value, places, false): 10 places unless
  // given.
  CKVString(double value);
  CKVString(double value, int places);

  CKVString& operator=(const CKVString& source) = default;
  CKVString& operator=(const char* text);
  CKVString& operator=(char c);  // the zero character empties the string
  CKVString& operator=(double value);  // SetToNumber(value, 10, false)

  // Capacity + 1: the bytes a writer of the buffer may fill, terminator
  // included.
  int SizeOf() const { return GetAllocLength() + 1; }
  bool IsNotEmpty() const { return !IsEmpty(); }
  int GetSizeOfString(bool with_terminator = false) const {
    return Length() + (with_terminator ? 1 : 0);
  }
  // The character at the index; 0 outside 0 to length - 1.
  char GetAt(int index) const;
  char operator[](int index) const { return GetAt(index); }
  int Next(int index) const { return index + 1; }
  int Prev(int index) const { return index - 1; }

  using CString::Find;
  using CString::ReverseFind;
  // Start of the last occurrence of text (overlapping ones count), or -1.
  int ReverseFind(const char* text) const;
  // True when not empty and only '0' to '9'.
  bool IsDigits() const;

  char* GetCharBuffer(int min_length) { return GetBuffer(min_length); }
  void ReleaseCharBuffer(int new_length = -1) { ReleaseBuffer(new_length); }

  // The Pascal view: the length byte (min(length, 255)) followed by the
  // characters, in place. The view shows the first 255 characters.
  const unsigned char* GetPascalString() const;
  void SetPascalSize() const { GetPascalString(); }
  // For a routine that writes a Pascal string in place: GetBuffer, the view's
  // length byte set, every byte behind the terminator cleared; returns the
  // length byte's address, or null when memory runs out.
  unsigned char* GetPascalBuffer(int min_length);
  unsigned char* GetOSBuffer(int min_length) { return GetPascalBuffer(min_length); }
  // ReleaseBuffer with new_length, or with the length byte for -1.
  void ReleasePascalBuffer(int new_length = -1);
  void ReleaseOSBuffer(int new_length = -1) { ReleasePascalBuffer(new_length); }
  // Sets the text to the characters of a Pascal string; null empties.
  void CopyPascalString(const unsigned char* pascal);
  // Sets the text to at most size - 1 characters of text; null empties.
  void CopyMaxLen(const char* text, int size);

  // Equality of the Pascal views: same viewed length and bytes, so only the
  // first 255 characters of each string count. Neither operand is written.
  // != and the mirrored forms follow from these.
  friend bool operator==(const CKVString& a, const CKVString& b);
  friend bool operator==(const CKVString& a, const char* b);
  friend bool operator==(const CKVString& a, char c);  // zero: the empty string
  // The views compared with optional case and diacritic folding.
  bool EqualString(const CKVString& other, bool case_sensitive, bool diacritic_sensitive) const;
  bool EqualString(const char* other, bool case_sensitive, bool diacritic_sensitive) const;
  bool EqualString(char other, bool case_sensitive, bool diacritic_sensitive) const;

  // The platform string is UTF-8 text. The conversions are named rather than
  // overloaded on std::string, which elsewhere also carries Mac Roman bytes.
  // From UTF-8: malformed text, or a character outside Mac Roman, gives the
  // empty string.
  static CKVString FromPlatformString(std::string_view utf8);
  CKVString& AssignPlatformString(std::string_view utf8);
  // The text as UTF-8 (empty only when memory runs out or the text is empty).
  std::string ToPlatformString() const;

  // Assign text first when not null, then change case in place.
  void MakeUpper(const char* text = nullptr);
  void MakeLower(const char* text = nullptr);
  CKVString ToUpper() const;
  CKVString ToLower() const;

  // Editing in place.
  // count below 1 empties; count at or past the length changes nothing; else
  // keeps the first (keep_first) or the last count characters.
  void Truncate(int count, bool keep_first);
  using CString::Delete;
  // all_white true: removes leading and trailing ASCII white space; false:
  // only spaces.
  void Trim(bool all_white);
  // count copies of c; count -1 means the current length; count below 1 or a
  // zero character changes nothing.
  void FillWith(char c, int count);
  // Puts the missing fill characters in front (in_front) or behind, up to
  // width; a zero fill character changes nothing.
  void Pad(int width, char fill, bool in_front);
  // Pad, then keep the first width characters: always exactly width.
  void PadTruncate(int width, char fill, bool in_front);
  void PadZerosL(int width) { PadTruncate(width, '0', true); }
  void PadZerosR(int width) { PadTruncate(width, '0', false); }
  void PadSpacesL(int width) { PadTruncate(width, ' ', true); }
  void PadSpacesR(int width) { PadTruncate(width, ' ', false); }
  // Keep only ASCII letters, letters and digits, or digits.
  void KeepAlpha();
  void KeepAlphaNumeric();
  void KeepDigits();
  // A negative index is ignored; an index at or past the length first
  // extends the string with spaces to index + 1 characters.
  void SetAt(int index, char c);

  // Replace the first occurrence of search; true when it occurs. A null or
  // empty search changes nothing and gives false. A char argument is a
  // one-character text, the zero character the empty text.
  bool Replace(const char* search, const CKVString& replacement);
  bool Replace(const CKVString& search, const CKVString& replacement);
  bool Replace(const CKVString& search, char replacement);
  bool Replace(const char* search, char replacement);
  bool Replace(char search, char replacement);
  bool Replace(char search, const char* replacement);
  bool Replace(const char* search, const char* replacement);
  bool Replace(const CKVString& search, const char* replacement);
  bool Delete(char search);
  bool Delete(const char* search);
  bool Delete(const CKVString& search);
  // Replace every occurrence, left to right; text brought in by a
  // replacement is not searched again. True when search occurs; an empty
  // search gives false.
  bool ReplaceAll(const CKVString& search, const CKVString& replacement);
  bool DeleteAll(const CKVString& search);
  // Inserts text before index (past the end appends, negative prepends);
  // limit 0 or more then truncates to limit characters. Returns the length.
  int Insert(const CKVString& text, int index, int limit = -1);
  // Fill the placeholders "^0", "^1", ... in order with the texts (null: the
  // empty text); placeholders without a text stay.
  void FillParam4(const char* p0, const char* p1, const char* p2, const char* p3);
  void FillParam5(const char* p0, const char* p1, const char* p2, const char* p3,
                  const char* p4);
  void FillParam6(const char* p0, const char* p1, const char* p2, const char* p3,
                  const char* p4, const char* p5);

  friend CKVString operator+(const CKVString& a, const CKVString& b);
  friend CKVString operator+(const CKVString& a, const char* b);
  friend CKVString operator+(const char* a, const CKVString& b);
  friend CKVString operator+(const CKVString& a, char c);  // zero adds nothing
  friend CKVString operator+(char c, const CKVString& a);

  // Number text. Each form sets the whole string; when memory runs out the
  // string is left as it was. Integers print as "%ld" (signed, a short
  // widened with its sign) or "%lu" (unsigned).
  void SetToNumber(long value);
  void SetToNumber(int value);
  void SetToNumber(short value);
  void SetToNumber(unsigned long value);
  void SetToNumber(unsigned int value);
  void SetToNumber(unsigned short value);
  // value rounded to places with RoundNearest, printed with places digits
  // after the point; magnitudes above 1e30 and NaN print in exponent form
  // ("1.500000E+40"). Trailing zeros of the fixed form go unless keep_zeros.
  // A negative places counts as 0. A text longer than 255 characters (more
  // than about 220 places) is cut at 255.
  void SetToNumber(double value, int places, bool keep_zeros);
  // With a '.': removes trailing '0' characters, then a trailing '.'.
  void RemoveTrailing();
  // places above 0: appends a '.' when there is none, then '0' characters
  // until at least places characters follow the first '.'.
  void PadDecimalZeros(int places);

  // The double that sscanf reads from the text with " %lf"; 0.0 when none.
  double StringToNumber() const;
  // The same, rounded with RoundNearest when places is 0 or more.
  double StringToNumber(int places) const;
  // That double truncated toward zero into 32 bits; beyond the range the
  // nearest limit, NaN the lowest.
  int32_t GetIntegerValue() const;

 private:
  // Replaces remove_count characters at index by count bytes, building the
  // result before the old block goes (insert may point into this string).
  bool Splice(int index, int remove_count, const char* insert, int count);
  bool SameText(const char* text, int count) const;
  void FillParams(const char* const* texts, int count);
  template <typename Keep>
  void KeepOnly(Keep keep);
};

// A CKVString is a CString and nothing more: callers use CString's members
// on it and pass either by reference to the other.
static_assert(sizeof(CKVString) == sizeof(char*));

int SizeOf(const CKVString& s);

// s.StringToNumber().
double StringToNumber(const CKVString& s);

// Sets the text from count UTF-16 units. Conversion stops at the first unit
// outside Mac Roman; the text is what was converted. True when every unit
// converted; false also when memory runs out (text unchanged).
bool SetCStringFromUnicode(CKVString& target, const char16_t* units, size_t count);

// The UTF-16 form of a Mac Roman C string (null gives none). False only when
// memory runs out.
bool SetUnicodeTextFromCString(const char* text, std::u16string& units);
