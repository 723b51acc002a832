// FileAccess: construction, errors, the collating sequence and text
// comparisons.
#include "lists/file_access.h"
#include "lists/member_file_numbers.h"

#include <algorithm>
#include <new>
#include <utility>

#include "datamanager/dm_codes.h"
#include "datamanager/dm_entry.h"
#include "foundation/system_log.h"

namespace {

constexpr int kTableEntries = 256;
constexpr std::int16_t kCollatingIndex = 3;
constexpr int kIdPadWidth = 8;

}  // namespace

FileAccess::FileAccess(DMHandle handle) : fHandle(handle) { LoadAlternateSequenceTable(); }

FileAccess::~FileAccess() = default;

// The errors are cleared before the table is loaded, because loading can store a data manager
// error of its own. Setting the same handle again changes nothing, errors included.
void FileAccess::SetPDMG(DMHandle handle) {
  if (handle == fHandle) return;
  fHandle = handle;
  fError = 0;
  fDMError = 0;
  LoadAlternateSequenceTable();
}

bool FileAccess::IsFileAccessAllowed() const { return DMIsFileOpen(fHandle); }

int FileAccess::GetAndClearError() const { return std::exchange(fError, 0); }

int FileAccess::GetAndClearDMError() const { return std::exchange(fDMError, 0); }

void FileAccess::SyncDMError() const { fDMError = DMGetError(fHandle); }

// Judges by the last stored data manager error, so SyncDMError must run after the call in question
// and before this.
void FileAccess::SetErrorUnlessNotFound(int error) const {
  if (fDMError != kDMNotFound) fError = error;
}

void FileAccess::LoadAlternateSequenceTable() {
  fStepKey->valid = false;
  // A table that cannot be allocated compares by length alone, like one
  // without an open file.
  fTable.reset(new (std::nothrow) std::int16_t[kTableEntries]());
  if (fTable == nullptr) return;
  if (DMIsFileOpen(fHandle)) {
    DMGetAlternateSequence(fHandle, kMiscFile, kCollatingIndex, fTable.get());
    SyncDMError();
  } else {
    SystemLog("LoadAlternateSequenceTable is being cleared");
  }
}

// Orders in three steps: weights of the uppercased texts, then weights of the texts as given, then
// length. "ab" and "AB" tie in the first step and are told apart in the second only if the table
// weighs the two cases differently. Length decides when the compared weights all match.
int FileAccess::CompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  const int lengthA = a.GetSizeOfString();
  const int lengthB = b.GetSizeOfString();
  const int n = std::min(lengthA, lengthB);
  auto weight = [&](const CKVString& s, int i) -> int {
    // GetAt reads 0 at and past the end.
    const auto c = static_cast<unsigned char>(s.GetAt(i));
    // The unsigned character keeps the index within 0 to 255, where a signed one could be
    // negative.
    return fTable != nullptr ? fTable[c] : 0;
  };
  auto pass = [&](const CKVString& x, const CKVString& y) -> int {
    // Position n takes part: the shorter text's terminator against the
    // longer one's character.
    for (int i = 0; i <= n; ++i) {
      const int wx = weight(x, i);
      const int wy = weight(y, i);
      if (wx != wy) return wx < wy ? -1 : 1;
    }
    return 0;
  };
  if (const int upper = pass(a.ToUpper(), b.ToUpper()); upper != 0) return upper;
  if (const int exact = pass(a, b); exact != 0) return exact;
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

bool FileAccess::IsGreaterThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) > 0;
}

bool FileAccess::IsLessThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) < 0;
}

// Different characters count as equal when the table gives them the same weight.
bool FileAccess::IsEqualCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) == 0;
}

// Both bounds are inclusive, and an empty one leaves its side open. Digits get no padding here,
// unlike in IsIdInRange.
bool FileAccess::IsInRange(const CKVString& s, const CKVString& from, const CKVString& to) const {
  if (!from.IsEmpty() && IsLessThanCompareUsingAlternateSequenceTable(s, from)) return false;
  if (to.IsEmpty()) return true;
  return !IsGreaterThanCompareUsingAlternateSequenceTable(s, to);
}

bool FileAccess::IsIdInRange(const CKVString& id, const CKVString& from, const CKVString& to) const {
  // Works on copies, because PadZerosL changes the string it is called on.
  CKVString value = id;
  CKVString low = from;
  CKVString high = to;
  // Padding lets digit ids compare by number when the table ranks the digits in order: 42 between
  // 7 and 100 becomes 00000042 between 00000007 and 00000100, while unpadded it would sort after
  // 100. Both bounds must be digits; otherwise all three texts are compared as given.
  if (low.IsDigits() && high.IsDigits()) {
    low.PadZerosL(kIdPadWidth);
    high.PadZerosL(kIdPadWidth);
    if (value.IsDigits()) value.PadZerosL(kIdPadWidth);
  }
  if (!low.IsEmpty() && IsLessThanCompareUsingAlternateSequenceTable(value, low)) return false;
  if (!high.IsEmpty() && IsGreaterThanCompareUsingAlternateSequenceTable(value, high)) return false;
  return true;
}

// Compares unsigned bytes, so 0x80 against 0x7F gives 1. The first difference decides, and a count
// of 0 or less gives 0. Both blocks must hold n bytes.
int FileAccess::ByteCompare(const void* a, const void* b, int n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (int i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}
