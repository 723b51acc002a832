#pragma once

#include <compare>
#include <cstdint>
#include <cstring>

// Reference-counted, copy-on-write storage of single-byte text (Mac Roman).
//
// A CString is one pointer to its characters, never null, always followed by
// a zero byte. The characters live in a heap block laid out as
//   CStringData (reference count, length, capacity: 32-bit each),
//   one Pascal length byte, then capacity + 1 characters,
// so the Pascal length byte lies directly before the first character and the
// two form a Pascal string in one piece (see CKVString). Blocks are sized
// exactly: no growth reserve.
//
// Every empty string that owns no block points at one static block (count -1,
// length 0, capacity 0), which is never freed and never written.
//
// Sharing: copies share a block and add to its count; a block whose count is
// 2 or more is never written: every writer first detaches onto a private copy.
// A negative count marks a block that copies must not share (the static empty
// block, a buffer locked by LockBuffer).
//
// Allocation failure: no operation throws. A constructor or operator+ that
// cannot get memory gives the empty string; an operation on an existing
// string leaves it unchanged (its text, length and block) and reports the
// failure where it has a result. Reference counts are plain integers: a
// string and the copies that share its block belong to one thread at a time.

struct CStringData {
  int32_t nRefs;         // strings sharing the block; negative: never shared
  int32_t nDataLength;   // characters before the terminator
  int32_t nAllocLength;  // characters the block holds, terminator not counted

  unsigned char* pascal_length() { return reinterpret_cast<unsigned char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1) + 1; }
};
static_assert(sizeof(CStringData) == 12, "the Pascal length byte follows three 32-bit fields");

class CString {
 public:
  CString();
  // Shares the source's block; a source that must not be shared is copied.
  CString(const CString& source);
  // Copies the text up to its terminator; null gives the empty string.
  CString(const char* text);
  // Copies exactly count bytes, zero bytes included; count below 1 gives the
  // empty string.
  CString(const char* bytes, int count);
  // The character repeated count times; count below 1 gives the empty string.
  CString(char c, int count);
  explicit CString(const unsigned char* text);
  ~CString();

  operator const char*() const { return m_pchData; }
  bool IsEmpty() const { return GetData()->nDataLength == 0; }
  int GetAllocLength() const { return GetData()->nAllocLength; }

  // Shares the source's block unless one of the two must not be shared, in
  // which case the characters are copied.
  CString& operator=(const CString& source);
  CString& operator=(const char* text);  // null sets the empty text
  CString& operator=(char c);

  // Set the text to count bytes at bytes. The existing block is reused when
  // it is unshared and large enough (it keeps its capacity); otherwise the
  // string gets a block of exactly count characters. bytes may lie inside
  // the string's own text. False when memory runs out (string unchanged).
  bool AssignCopy(int count, const char* bytes);
  bool SetString(const char* bytes, int count) { return AssignCopy(count, bytes); }

  // Append; a null text or a zero character appends nothing. Appending a
  // string's own text is allowed. Unchanged when memory runs out.
  CString& operator+=(const CString& text);
  CString& operator+=(const char* text);
  CString& operator+=(char c);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char c);
  friend CString operator+(char c, const CString& a);

  // Byte order of the texts (strcmp: bytes taken as unsigned values), for
  // CString against CString or a C string on either side. A null C string
  // compares as the empty text.
  friend bool operator==(const CString& a, const CString& b) { return Order(a, b) == 0; }
  friend bool operator==(const CString& a, const char* b) { return Order(a, b) == 0; }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) {
    return Order(a, b) <=> 0;
  }
  friend std::strong_ordering operator<=>(const CString& a, const char* b) {
    return Order(a, b) <=> 0;
  }

  int Compare(const char* text) const { return Order(m_pchData, text); }
  int CompareNoCase(const char* text) const;  // stricmp
  int Collate(const char* text) const;        // strcoll

  // Character indexes; -1 when nothing is found.
  int Find(char c) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set) const;
  // First occurrence of text beginning at or after start (below 0 counts as
  // 0); -1 when start is at or past the length or text is null.
  int Find(const char* text, int start = 0) const;

  // New strings; indexes and counts out of range are clamped.
  CString Mid(int first, int count) const;
  CString Mid(int first) const;
  CString Left(int count) const;  // shares the block when count >= length
  CString Right(int count) const;
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;

  // In-place edits; each writes only a block of its own. When memory for the
  // private copy runs out, the string is left unchanged.
  void Empty();
  void Delete(int index, int count);
  void SetAt(int index, char c);  // index 0 to length - 1, else ignored
  void TrimLeft();                // ASCII white space
  void TrimRight();
  void TrimLeft(char c);
  void TrimRight(char c);
  void TrimLeft(const char* set);
  void TrimRight(const char* set);
  void MakeUpper();  // Mac Roman letters (text_utilities.h)
  void MakeLower();
  void MakeReverse();

  // Direct writing. GetBuffer returns room for at least min_length
  // characters and the terminator (the text and length are kept), or null
  // when memory runs out. ReleaseBuffer sets the length to new_length, or to
  // the bytes before the first zero byte for -1, never beyond the capacity.
  char* GetBuffer(int min_length);
  void ReleaseBuffer(int new_length = -1);
  char* GetBufferSetLength(int new_length);
  char* LockBuffer();
  void UnlockBuffer();
  void FreeExtra();

  // Test hooks: the block's reference count, and allocation failure after
  // the given number of further successful allocations (-1 turns it off).
  static int32_t RefCountForTest(const CString& s) { return s.GetData()->nRefs; }
  static void FailAllocationsForTest(int after_successes);

 protected:
  // Bytes in front of the characters: the header and the Pascal length byte.
  static constexpr int kHeaderBytes = static_cast<int>(sizeof(CStringData)) + 1;

  CStringData* GetData() const {
    return reinterpret_cast<CStringData*>(m_pchData - kHeaderBytes);
  }
  bool IsSharedEmpty() const;
  int Length() const { return GetData()->nDataLength; }

  // Points at the static empty block without releasing anything.
  void Init();
  // Gives the string a new block of count characters (count 0: the static
  // empty block) without releasing the old one. False when memory runs out.
  bool AllocBuffer(int count);
  void Release();
  static void Release(CStringData* block);
  bool CopyBeforeWrite();
  // Makes room for count characters whose contents need not be kept.
  bool AllocBeforeWrite(int count);
  // Sets the length and terminator of a block the string may write.
  void SetLength(int length);
  void CutLeadingRun(int run);
  void CutFrom(int start);
  bool ConcatInPlace(int count, const char* bytes);
  bool AllocCopy(CString& dest, int count, int index, int extra) const;
  // Sets the string (empty, owning no block) to a + b.
  bool ConcatCopy(int a_count, const char* a, int b_count, const char* b);

  static int Order(const char* a, const char* b) {
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
  }

  char* m_pchData;
};

// The shared empty string.
const CString& AfxGetEmptyString();
