/*
 * Adds Pascal views, comparison and Mac Roman conversion to CString, working directly on the
 * base's block: the characters at m_pchData and the length byte in front of them. GetPascalString
 * and GetPascalBuffer set that byte when they are called, so ask for the view again after changing
 * the text. Code that writes into the buffer itself first calls GetBuffer, then writes, then calls
 * ReleaseBuffer to set the length. Comparisons clip both sides to 255 characters before they call
 * the free EqualString.
 */
#include "foundation/kv_string.h"

#include <algorithm>
#include <climits>

#include "foundation/mac_roman.h"
#include "foundation/text_utilities.h"

namespace {

constexpr int kPascalMax = 255;

int pascal_length(int length) { return std::min(length, kPascalMax); }

// The viewed part of a C string: at most 255 characters, null as empty.
int viewed_length(const char* text) {
  return text != nullptr ? static_cast<int>(strnlen(text, kPascalMax)) : 0;
}

}  // namespace

CKVString::CKVString(const CKVString& source, int count) {
  if (count > 0) AssignCopy(std::min(count, source.Length()), source);
}

CKVString::CKVString(char c, int count) { FillWith(c, count); }

CKVString CKVString::FromPlatformString(std::string_view utf8) {
  CKVString result;
  result.AssignPlatformString(utf8);
  return result;
}

CKVString& CKVString::operator=(const char* text) {
  CString::operator=(text);
  return *this;
}

CKVString& CKVString::operator=(char c) {
  if (c == '\0') {
    Empty();
  } else {
    CString::operator=(c);
  }
  return *this;
}

CKVString& CKVString::AssignPlatformString(std::string_view utf8) {
  std::string mac_roman;
  // The conversion fills a separate string first, so utf8 may point into this string's own text.
  if (mac_roman::AppendFromUtf8(utf8, mac_roman)) {
    AssignCopy(static_cast<int>(std::min<size_t>(mac_roman.size(), INT_MAX)), mac_roman.data());
  } else {
    Empty();
  }
  return *this;
}

char CKVString::GetAt(int index) const {
  return index >= 0 && index < Length() ? m_pchData[index] : '\0';
}

int CKVString::ReverseFind(const char* text) const {
  int last = -1;
  // Restarting one past each hit finds overlapping matches: "aa" in "aaa" hits at 0 and 1, so the
  // result is 1.
  for (int hit = Find(text, 0); hit >= 0; hit = Find(text, hit + 1)) last = hit;
  return last;
}

bool CKVString::IsDigits() const {
  // strspn stops at a zero byte, so a text with a zero inside it falls short of Length() and gives
  // false.
  return !IsEmpty() && static_cast<int>(std::strspn(m_pchData, "0123456789")) == Length();
}

// --- Pascal views -------------------------------------------------------

const unsigned char* CKVString::GetPascalString() const {
  // Although const, this writes the length byte in the block. A text of 300 characters gets 255
  // there, while Length() stays 300.
  CStringData* block = GetData();
  // The static empty block already holds 0 and is never written.
  if (!IsSharedEmpty()) *block->pascal_length() = static_cast<unsigned char>(pascal_length(Length()));
  return block->pascal_length();
}

unsigned char* CKVString::GetPascalBuffer(int min_length) {
  if (GetBuffer(min_length) == nullptr) return nullptr;
  // Fetched after GetBuffer, which may have put the text in another block.
  CStringData* block = GetData();
  if (!IsSharedEmpty()) {
    *block->pascal_length() = static_cast<unsigned char>(pascal_length(Length()));
    // Starts behind the terminator and runs to the end of the capacity: with length 5 and capacity
    // 8, offsets 6, 7 and 8 are cleared.
    std::memset(m_pchData + Length() + 1, 0, static_cast<size_t>(GetAllocLength() - Length()));
  }
  return block->pascal_length();
}

void CKVString::ReleasePascalBuffer(int new_length) {
  // With -1 the length comes from the byte the writer left, so it is at most 255; a longer text
  // needs an explicit new_length.
  ReleaseBuffer(new_length == -1 ? *GetData()->pascal_length() : new_length);
}

void CKVString::CopyPascalString(const unsigned char* pascal) {
  if (pascal == nullptr) {
    Empty();
  } else {
    AssignCopy(pascal[0], reinterpret_cast<const char*>(pascal + 1));
  }
}

void CKVString::CopyMaxLen(const char* text, int size) {
  if (text == nullptr || size <= 1) {
    Empty();
  } else {
    // size counts the terminator, so 5 takes at most 4 characters, and text is not read beyond
    // those.
    AssignCopy(static_cast<int>(strnlen(text, static_cast<size_t>(size - 1))), text);
  }
}

// --- comparison ---------------------------------------------------------

bool operator==(const CKVString& a, const CKVString& b) {
  // Two strings of 300 characters that differ only at index 280 are equal here, and so are a
  // 255-character string and a longer one that begins with it.
  return EqualString(a, pascal_length(a.Length()), b, pascal_length(b.Length()), true, true);
}

bool operator==(const CKVString& a, const char* b) {
  return EqualString(a, pascal_length(a.Length()), b, viewed_length(b), true, true);
}

bool operator==(const CKVString& a, char c) {
  return EqualString(a, pascal_length(a.Length()), &c, c != '\0' ? 1 : 0, true, true);
}

bool CKVString::EqualString(const CKVString& other, bool case_sensitive,
                            bool diacritic_sensitive) const {
  // The leading :: is needed because the member functions of the same name hide the free one.
  return ::EqualString(m_pchData, pascal_length(Length()), other, pascal_length(other.Length()),
                       case_sensitive, diacritic_sensitive);
}

bool CKVString::EqualString(const char* other, bool case_sensitive,
                            bool diacritic_sensitive) const {
  return ::EqualString(m_pchData, pascal_length(Length()), other, viewed_length(other),
                       case_sensitive, diacritic_sensitive);
}

bool CKVString::EqualString(char other, bool case_sensitive, bool diacritic_sensitive) const {
  return ::EqualString(m_pchData, pascal_length(Length()), &other, other != '\0' ? 1 : 0,
                       case_sensitive, diacritic_sensitive);
}

bool CKVString::SameText(const char* text, int count) const {
  // Compares the full length, unlike the equality operators, which look at 255 characters at most.
  return Length() == count && std::memcmp(m_pchData, text, static_cast<size_t>(count)) == 0;
}

// --- conversions --------------------------------------------------------

std::string CKVString::ToPlatformString() const {
  std::string utf8;
  mac_roman::AppendUtf8(m_pchData, static_cast<size_t>(Length()), utf8);
  return utf8;
}

bool SetCStringFromUnicode(CKVString& target, const char16_t* units, size_t count) {
  if (units == nullptr) count = 0;
  // Keeps the count within int for GetBuffer; target is still untouched when this refuses.
  if (count > static_cast<size_t>(INT_MAX / 2)) return false;
  char* buffer = target.GetBuffer(static_cast<int>(count));
  if (buffer == nullptr) return false;
  // Bounded by the capacity, not SizeOf(): the terminator must still fit.
  bool complete = false;
  const size_t produced = mac_roman::FromUtf16(
      units, count, buffer, static_cast<size_t>(target.GetAllocLength()), &complete);
  // Runs after a partial conversion too: if the third of five units has no Mac Roman form,
  // produced is 2, the target keeps those two characters and the result is false.
  target.ReleaseBuffer(static_cast<int>(produced));
  return complete;
}

bool SetUnicodeTextFromCString(const char* text, std::u16string& units) {
  units.clear();
  if (text == nullptr) return true;
  return mac_roman::AppendUtf16(text, std::strlen(text), units);
}

void CKVString::MakeUpper(const char* text) {
  if (text != nullptr) *this = text;
  // The qualifier matters: a plain MakeUpper() would call this method again with the default null,
  // without end.
  CString::MakeUpper();
}

void CKVString::MakeLower(const char* text) {
  if (text != nullptr) *this = text;
  CString::MakeLower();
}

CKVString CKVString::ToUpper() const {
  CKVString copy(*this);
  copy.MakeUpper();
  return copy;
}

CKVString CKVString::ToLower() const {
  CKVString copy(*this);
  copy.MakeLower();
  return copy;
}

// --- concatenation ------------------------------------------------------

// Built on CString's concatenation; the result's block is shared, not copied.
CKVString operator+(const CKVString& a, const CKVString& b) {
  // The casts select CString's operator; without them the expression would call this same function
  // again.
  return CKVString(static_cast<const CString&>(a) + static_cast<const CString&>(b));
}

CKVString operator+(const CKVString& a, const char* b) {
  return CKVString(static_cast<const CString&>(a) + b);
}

CKVString operator+(const char* a, const CKVString& b) {
  return CKVString(a + static_cast<const CString&>(b));
}

CKVString operator+(const CKVString& a, char c) {
  return CKVString(static_cast<const CString&>(a) + c);
}

CKVString operator+(char c, const CKVString& a) {
  return CKVString(c + static_cast<const CString&>(a));
}

// This is capacity plus one, so it can be larger than the text's length plus its terminator.
int SizeOf(const CKVString& s) { return s.SizeOf(); }
