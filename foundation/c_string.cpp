/*
 * Keeps text in counted heap blocks that several strings can share, each string holding just a
 * pointer to the first character, with the header in front of it. Copying a string adds a
 * reference, and editing methods first obtain a private block through CopyBeforeWrite or an
 * allocation. A count of -1 marks the static empty block and locked buffers, which are copied
 * instead of shared. Where a block is replaced, the order is allocate, fill, release, as the new
 * text may come from the old block. Block allocation reports failure by a result, not an
 * exception, and most editing methods then leave the text unchanged.
 */
#include "foundation/c_string.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "foundation/ascii.h"
#include "foundation/c_string_routines.h"
#include "foundation/text_utilities.h"

namespace {

// The static empty block: the same layout as a heap block of capacity 0.
struct EmptyBlock {
  CStringData header;
  unsigned char pascal_length;
  char terminator;
};
// GetData finds the header at a fixed distance before the characters, so the static block must
// place its terminator exactly where a heap block has its first character.
static_assert(offsetof(EmptyBlock, pascal_length) == sizeof(CStringData));
static_assert(offsetof(EmptyBlock, terminator) == sizeof(CStringData) + 1);

// Constant initialisation makes this block ready before any constructor runs, so global CStrings
// in other source files can rely on it.
constinit EmptyBlock gEmptyBlock = {{-1, 0, 0}, 0, '\0'};

// Negative means off. With 2, two more block allocations succeed and every later one fails, since
// the counter stays at 0.
int gFailAfter = -1;

// Largest character count whose block size still fits a signed 32-bit count.
constexpr int kMaxCharacters = INT32_MAX - static_cast<int>(sizeof(CStringData)) - 2;

CStringData* new_block(int count) {
  if (count < 1 || count > kMaxCharacters) return nullptr;
  if (gFailAfter == 0) return nullptr;
  if (gFailAfter > 0) --gFailAfter;
  // Besides the header there is one length byte in front of the text and one terminator behind it:
  // 5 characters need the header plus 7 bytes.
  const size_t bytes = sizeof(CStringData) + 1 + static_cast<size_t>(count) + 1;
  void* raw = ::operator new(bytes, std::nothrow);
  if (raw == nullptr) return nullptr;
  auto* block = new (raw) CStringData{1, count, count};
  // Only the terminator is written. The length already claims all count characters, so the caller
  // must fill them or set a smaller length.
  block->data()[count] = '\0';
  return block;
}

// strchr also matches the terminator of the set, so a zero byte has to be excluded separately.
bool is_in(char c, const char* set) { return std::strchr(set, c) != nullptr && c != '\0'; }

}  // namespace

void CString::FailAllocationsForTest(int after_successes) { gFailAfter = after_successes; }

const CString& AfxGetEmptyString() {
  static const CString empty;
  return empty;
}

// --- construction -------------------------------------------------------

void CString::Init() { m_pchData = &gEmptyBlock.terminator; }

bool CString::IsSharedEmpty() const { return m_pchData == &gEmptyBlock.terminator; }

CString::CString() { Init(); }

CString::CString(const CString& source) {
  CStringData* block = source.GetData();
  // A locked source is copied because its writer may still change the block; the static empty
  // block also comes this way and yields the empty block again.
  if (block->nRefs >= 0) {
    ++block->nRefs;
    m_pchData = source.m_pchData;
  } else {
    Init();
    source.AllocCopy(*this, block->nDataLength, 0, 0);
  }
}

CString::CString(const char* text) {
  Init();
  if (text != nullptr) AssignCopy(static_cast<int>(std::strlen(text)), text);
}

CString::CString(const char* bytes, int count) {
  Init();
  if (bytes != nullptr && count > 0) AssignCopy(count, bytes);
}

CString::CString(char c, int count) {
  Init();
  if (count > 0 && AllocBuffer(count)) std::memset(m_pchData, c, static_cast<size_t>(count));
}

CString::CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}

CString::~CString() { Release(GetData()); }

// --- block management ---------------------------------------------------

bool CString::AllocBuffer(int count) {
  // The previous block is not released here: callers keep a pointer to it, copy what they need and
  // release it themselves. On failure m_pchData is left as it was.
  if (count <= 0) {
    Init();
    return true;
  }
  CStringData* block = new_block(count);
  if (block == nullptr) return false;
  m_pchData = block->data();
  return true;
}

void CString::Release(CStringData* block) {
  if (reinterpret_cast<char*>(block) == reinterpret_cast<char*>(&gEmptyBlock)) return;
  // A locked block goes from -1 to -2 and is freed as well, which is right because a locked block
  // has a single owner.
  if (--block->nRefs <= 0) {
    block->~CStringData();
    ::operator delete(block);
  }
}

void CString::Release() {
  Release(GetData());
  Init();
}

bool CString::CopyBeforeWrite() {
  CStringData* old = GetData();
  // Counts of 1 and -1 both pass, so a locked buffer is edited in place and keeps its address.
  if (old->nRefs <= 1) return true;
  if (!AllocBuffer(old->nDataLength)) return false;
  std::memcpy(m_pchData, old->data(), static_cast<size_t>(old->nDataLength) + 1);
  Release(old);
  return true;
}

bool CString::AllocBeforeWrite(int count) {
  CStringData* old = GetData();
  // Unlike CopyBeforeWrite this does not carry the old text over when it allocates; the caller is
  // expected to write all of it.
  if (old->nRefs <= 1 && count <= old->nAllocLength) return true;
  if (!AllocBuffer(count)) return false;
  Release(old);
  return true;
}

void CString::SetLength(int length) {
  if (IsSharedEmpty()) return;  // its length and terminator are already 0
  GetData()->nDataLength = length;
  m_pchData[length] = '\0';
}

bool CString::AllocCopy(CString& dest, int count, int index, int extra) const {
  // The destination's pointer is overwritten without a release, so it must not own a heap block on
  // entry. The extra characters count towards its length but are left unfilled.
  const int total = count + extra;
  if (total <= 0) {
    dest.Init();
    return true;
  }
  if (!dest.AllocBuffer(total)) {
    dest.Init();
    return false;
  }
  if (count > 0) std::memcpy(dest.m_pchData, m_pchData + index, static_cast<size_t>(count));
  return true;
}

bool CString::ConcatCopy(int a_count, const char* a, int b_count, const char* b) {
  // Written as a subtraction because a_count + b_count could overflow before it was compared.
  if (a_count > kMaxCharacters - b_count) return false;
  const int total = a_count + b_count;
  if (total == 0) return true;
  if (!AllocBuffer(total)) return false;
  if (a_count > 0) std::memcpy(m_pchData, a, static_cast<size_t>(a_count));
  if (b_count > 0) std::memcpy(m_pchData + a_count, b, static_cast<size_t>(b_count));
  return true;
}

// --- assignment and concatenation --------------------------------------

bool CString::AssignCopy(int count, const char* bytes) {
  if (count < 0 || bytes == nullptr) count = 0;
  CStringData* old = GetData();
  if (old->nRefs <= 1 && count <= old->nAllocLength) {
    // The bytes may be part of this very string, as when it is assigned its own tail, so the move
    // has to allow overlap.
    if (count > 0) std::memmove(m_pchData, bytes, static_cast<size_t>(count));
    SetLength(count);
    return true;
  }
  // The new block is filled before the old one is released, since bytes may
  // lie inside it.
  if (!AllocBuffer(count)) return false;
  if (count > 0) std::memcpy(m_pchData, bytes, static_cast<size_t>(count));
  Release(old);
  return true;
}

CString& CString::operator=(const CString& source) {
  if (m_pchData == source.m_pchData) return *this;
  CStringData* target = GetData();
  CStringData* block = source.GetData();
  // With a lock on either side the text is copied, so a locked target keeps its buffer if the text
  // fits. An empty source also lands here, which lets a sole owner keep its capacity.
  if (block->nRefs < 0 || (target->nRefs < 0 && !IsSharedEmpty())) {
    AssignCopy(block->nDataLength, source.m_pchData);
  } else {
    ++block->nRefs;
    Release(target);
    m_pchData = source.m_pchData;
  }
  return *this;
}

CString& CString::operator=(const char* text) {
  AssignCopy(text != nullptr ? static_cast<int>(std::strlen(text)) : 0, text);
  return *this;
}

CString& CString::operator=(char c) {
  AssignCopy(1, &c);
  return *this;
}

bool CString::ConcatInPlace(int count, const char* bytes) {
  if (count <= 0) return true;
  CStringData* old = GetData();
  const int length = old->nDataLength;
  if (count > kMaxCharacters - length) return false;
  if (old->nRefs <= 1 && length + count <= old->nAllocLength) {
    std::memmove(m_pchData + length, bytes, static_cast<size_t>(count));
    SetLength(length + count);
    return true;
  }
  // Released only after the copy, so a string may append its own text.
  Init();
  // The new block has no slack: adding 1 character to a full block of 10 gives one of 11, and the
  // next append allocates again. On failure the old pointer is put back, so the text survives.
  if (!ConcatCopy(length, old->data(), count, bytes)) {
    m_pchData = old->data();
    return false;
  }
  Release(old);
  return true;
}

CString& CString::operator+=(const CString& text) {
  ConcatInPlace(text.Length(), text.m_pchData);
  return *this;
}

CString& CString::operator+=(const char* text) {
  if (text != nullptr) ConcatInPlace(static_cast<int>(std::strlen(text)), text);
  return *this;
}

CString& CString::operator+=(char c) {
  // A zero character is ignored, since it would lengthen the count while ending the text for C
  // functions.
  if (c != '\0') ConcatInPlace(1, &c);
  return *this;
}

CString operator+(const CString& a, const CString& b) {
  CString result;
  // If memory is short the result is simply empty, and the operator gives no other sign of it.
  result.ConcatCopy(a.Length(), a.m_pchData, b.Length(), b.m_pchData);
  return result;
}

CString operator+(const CString& a, const char* b) {
  CString result;
  result.ConcatCopy(a.Length(), a.m_pchData, b != nullptr ? static_cast<int>(std::strlen(b)) : 0, b);
  return result;
}

CString operator+(const char* a, const CString& b) {
  CString result;
  result.ConcatCopy(a != nullptr ? static_cast<int>(std::strlen(a)) : 0, a, b.Length(), b.m_pchData);
  return result;
}

CString operator+(const CString& a, char c) {
  CString result;
  result.ConcatCopy(a.Length(), a.m_pchData, c != '\0' ? 1 : 0, &c);
  return result;
}

CString operator+(char c, const CString& a) {
  CString result;
  result.ConcatCopy(c != '\0' ? 1 : 0, &c, a.Length(), a.m_pchData);
  return result;
}

// --- comparison and searching -------------------------------------------

int CString::CompareNoCase(const char* text) const { return stricmp(m_pchData, text); }

int CString::Collate(const char* text) const {
  return std::strcoll(m_pchData, text != nullptr ? text : "");
}

int CString::Find(char c) const {
  // The C search stops at the first zero byte even if the counted length goes on; searching for
  // '\0' itself finds that byte rather than giving -1.
  const char* hit = std::strchr(m_pchData, c);
  return hit != nullptr ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::ReverseFind(char c) const {
  const char* hit = std::strrchr(m_pchData, c);
  return hit != nullptr ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::FindOneOf(const char* set) const {
  if (set == nullptr) return -1;
  const char* hit = std::strpbrk(m_pchData, set);
  return hit != nullptr ? static_cast<int>(hit - m_pchData) : -1;
}

int CString::Find(const char* text, int start) const {
  if (start < 0) start = 0;
  // An empty pattern gives start itself, but -1 when start is at or past the end, and so always -1
  // in an empty string.
  if (text == nullptr || start >= Length()) return -1;
  const char* hit = std::strstr(m_pchData + start, text);
  // The index counts from the start of the string, not from start: finding "b" from 2 in "abcb"
  // gives 3.
  return hit != nullptr ? static_cast<int>(hit - m_pchData) : -1;
}

// --- extraction ---------------------------------------------------------

CString CString::Mid(int first, int count) const {
  const int length = Length();
  first = std::max(first, 0);
  count = std::max(count, 0);
  CString result;
  if (first >= length) return result;
  // Comparing with length - first avoids an overflowing first + count. For "Hello", Mid(3, 10)
  // takes min(10, 2) characters and gives "lo".
  AllocCopy(result, std::min(count, length - first), first, 0);
  return result;
}

CString CString::Mid(int first) const { return Mid(first, Length() - std::max(first, 0)); }

CString CString::Left(int count) const {
  count = std::max(count, 0);
  // Taking the whole text goes through the copy constructor, which shares the block unless it is
  // locked.
  if (count >= Length()) return *this;
  CString result;
  AllocCopy(result, count, 0, 0);
  return result;
}

CString CString::Right(int count) const {
  const int length = Length();
  count = std::clamp(count, 0, length);
  CString result;
  AllocCopy(result, count, length - count, 0);
  return result;
}

CString CString::SpanIncluding(const char* set) const {
  return Left(set != nullptr ? static_cast<int>(std::strspn(m_pchData, set)) : 0);
}

CString CString::SpanExcluding(const char* set) const {
  // A null set excludes nothing, so the whole text comes back, whereas SpanIncluding gives an
  // empty string for null.
  return Left(set != nullptr ? static_cast<int>(std::strcspn(m_pchData, set)) : Length());
}

// --- editing in place ---------------------------------------------------

void CString::Empty() {
  CStringData* block = GetData();
  if (block->nDataLength == 0) return;
  if (block->nRefs >= 0) {
    Release();
  } else {
    SetLength(0);  // a locked buffer stays where its writer expects it
  }
}

void CString::Delete(int index, int count) {
  const int length = Length();
  index = std::max(index, 0);
  if (count < 1 || index >= length) return;
  count = std::min(count, length - index);
  if (!CopyBeforeWrite()) return;
  // The extra 1 moves the terminator along. Delete(1, 2) on "abcdef" moves "def" and the
  // terminator to index 1, leaving "adef".
  std::memmove(m_pchData + index, m_pchData + index + count,
               static_cast<size_t>(length - index - count) + 1);
  GetData()->nDataLength = length - count;
}

void CString::SetAt(int index, char c) {
  // The range is tested before copying, so an ignored call does not split a shared block.
  if (index < 0 || index >= Length() || !CopyBeforeWrite()) return;
  m_pchData[index] = c;
}

namespace {

template <typename Removable>
int leading_run(const char* text, int length, Removable removable) {
  int run = 0;
  while (run < length && removable(text[run])) ++run;
  return run;
}

template <typename Removable>
int trailing_run_start(const char* text, int length, Removable removable) {
  // Gives the index where the run begins, or length if there is none: "ab" followed by two blanks
  // gives 2.
  int start = length;
  while (start > 0 && removable(text[start - 1])) --start;
  return start;
}

bool is_white(char ch) { return ascii::is_space(ch); }

}  // namespace

void CString::CutLeadingRun(int run) {
  if (run > 0) Delete(0, run);
}

void CString::CutFrom(int start) {
  // Without a run to cut, the test on start skips the copy and a shared block stays shared.
  if (start < Length() && CopyBeforeWrite()) SetLength(start);
}

void CString::TrimLeft() { CutLeadingRun(leading_run(m_pchData, Length(), is_white)); }

void CString::TrimRight() { CutFrom(trailing_run_start(m_pchData, Length(), is_white)); }

void CString::TrimLeft(char c) {
  if (c != '\0') CutLeadingRun(leading_run(m_pchData, Length(), [c](char ch) { return ch == c; }));
}

void CString::TrimRight(char c) {
  if (c != '\0') CutFrom(trailing_run_start(m_pchData, Length(), [c](char ch) { return ch == c; }));
}

void CString::TrimLeft(const char* set) {
  if (set != nullptr)
    CutLeadingRun(leading_run(m_pchData, Length(), [set](char ch) { return is_in(ch, set); }));
}

void CString::TrimRight(const char* set) {
  if (set != nullptr)
    CutFrom(trailing_run_start(m_pchData, Length(), [set](char ch) { return is_in(ch, set); }));
}

void CString::MakeUpper() {
  if (CopyBeforeWrite()) UppercaseText(m_pchData, Length());
}

void CString::MakeLower() {
  if (CopyBeforeWrite()) LowercaseText(m_pchData, Length());
}

void CString::MakeReverse() {
  if (CopyBeforeWrite()) std::reverse(m_pchData, m_pchData + Length());
}

// --- buffer access ------------------------------------------------------

char* CString::GetBuffer(int min_length) {
  CStringData* old = GetData();
  min_length = std::max(min_length, 0);
  // The existing block is handed out only when it is unshared and large enough, since the caller
  // will write into it directly.
  if (old->nRefs <= 1 && min_length <= old->nAllocLength) return m_pchData;
  const int length = old->nDataLength;
  if (!AllocBuffer(std::max(min_length, length))) return nullptr;
  std::memcpy(m_pchData, old->data(), static_cast<size_t>(length) + 1);
  // AllocBuffer set the length to the full capacity. For a 3-character text and a minimum of 10,
  // this puts it back to 3 in a block of 10.
  GetData()->nDataLength = length;
  Release(old);
  return m_pchData;
}

void CString::ReleaseBuffer(int new_length) {
  if (!CopyBeforeWrite()) return;
  const int capacity = GetAllocLength();
  // The writer may have overwritten the terminator, so the measuring stops at the capacity.
  if (new_length == -1)
    new_length = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(capacity)));
  // The clamp keeps the terminator inside the block, which has one byte for it beyond the
  // capacity.
  SetLength(std::clamp(new_length, 0, capacity));
}

char* CString::GetBufferSetLength(int new_length) {
  new_length = std::max(new_length, 0);
  if (GetBuffer(new_length) == nullptr) return nullptr;
  SetLength(new_length);
  return m_pchData;
}

char* CString::LockBuffer() {
  char* buffer = GetBuffer(0);
  // GetBuffer has already made the block private, so overwriting the count loses no other holder.
  // The static empty block is left alone because every empty string uses it.
  if (buffer != nullptr && !IsSharedEmpty()) GetData()->nRefs = -1;
  return buffer;
}

void CString::UnlockBuffer() {
  // Sets the count outright, so it belongs after LockBuffer; on a block with several holders their
  // references would be lost.
  if (!IsSharedEmpty()) GetData()->nRefs = 1;
}

void CString::FreeExtra() {
  CStringData* old = GetData();
  if (old->nAllocLength <= old->nDataLength) return;
  CString exact;
  if (!AllocCopy(exact, old->nDataLength, 0, 0)) return;
  Release(old);
  // The new block changes hands here: exact is then reset to the empty block so that its
  // destructor does not release what this string now holds. A text of 5 in a block of 100 ends up
  // in a block of 5.
  m_pchData = exact.m_pchData;
  exact.Init();
}
