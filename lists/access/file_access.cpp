// FileAccess: construction, errors, the collating sequence and text
// comparisons.
#include "lists/access/file_access.h"
#include "lists/records/member_file_numbers.h"

#include <algorithm>
#include <new>
#include <utility>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/system_log.h"
#include "lists/access/collating_compare.h"

namespace {

// One weight for each unsigned byte value, so an index made from any character stays inside the
// table.
constexpr int kTableEntries = 256;
constexpr std::int16_t kCollatingIndex = 3;
constexpr int kIdPadWidth = 8;

}  // namespace

// The default initializer has made fStepKey before this body runs, which the load needs because it
// clears that key at once.
FileAccess::FileAccess(DMHandle handle, std::size_t keptLimit) : fHandle(handle), fRecords(keptLimit) {
  LoadAlternateSequenceTable();
}

FileAccess::~FileAccess() = default;

void FileAccess::SetPDMG(DMHandle handle) {
  // The same handle keeps the errors and the table, so a company file opened later on it needs
  // LoadAlternateSequenceTable called directly.
  if (handle == fHandle) return;
  fHandle = handle;
  fError = 0;
  fDMError = 0;
  // Runs after the errors are cleared because, with an open file, it records its own Data Manager
  // code in fDMError.
  LoadAlternateSequenceTable();
}

bool FileAccess::IsFileAccessAllowed() const { return DMIsFileOpen(fHandle); }

int FileAccess::GetAndClearError() const { return std::exchange(fError, 0); }

int FileAccess::GetAndClearDMError() const { return std::exchange(fDMError, 0); }

void FileAccess::SyncDMError() const { fDMError = DMGetError(fHandle); }

void FileAccess::SetErrorUnlessNotFound(int error) const {
  // Tests the code recorded last, so SyncDMError must have run after the failing step.
  if (fDMError != kDMNotFound) fError = error;
}

void FileAccess::LoadAlternateSequenceTable() {
  fStepKey->valid = false;
  // A table that cannot be allocated compares by length alone, like one
  // without an open file.
  fTable.reset(new (std::nothrow) std::int16_t[kTableEntries]());
  if (fTable == nullptr) return;
  // Without an open file the zeroed table stays: all characters tie, so "abc" equals "xyz" and
  // "ab" precedes "abc".
  if (DMIsFileOpen(fHandle)) {
    DMGetAlternateSequence(fHandle, kMiscFile, kCollatingIndex, fTable.get());
    SyncDMError();
  } else {
    SystemLog("LoadAlternateSequenceTable is being cleared");
  }
}

int FileAccess::CompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareCollated(std::string_view(a, static_cast<std::size_t>(a.GetSizeOfString())),
                         std::string_view(b, static_cast<std::size_t>(b.GetSizeOfString())), false);
}

int FileAccess::CompareCollated(std::string_view a, std::string_view b, bool fold_case) const {
  return CompareCollating(fTable.get(), a, b, fold_case);
}

// Answers false for the all-zero table too, since every character then weighs the same as the
// terminator; the order is then had from CompareCollated alone.
bool FileAccess::MakeTextRanks(bool fold_case, CollatingRanks& ranks) const {
  return MakeCollatingRanks(fTable.get(), fold_case, ranks);
}

bool FileAccess::IsGreaterThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) > 0;
}

bool FileAccess::IsLessThanCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) < 0;
}

// Equal means equal weights and lengths, so texts with different bytes can be equal here.
bool FileAccess::IsEqualCompareUsingAlternateSequenceTable(const CKVString& a, const CKVString& b) const {
  return CompareUsingAlternateSequenceTable(a, b) == 0;
}

bool FileAccess::IsInRange(const CKVString& s, const CKVString& from, const CKVString& to) const {
  if (!from.IsEmpty() && IsLessThanCompareUsingAlternateSequenceTable(s, from)) return false;
  if (to.IsEmpty()) return true;
  return !IsGreaterThanCompareUsingAlternateSequenceTable(s, to);
}

bool FileAccess::IsIdInRange(const CKVString& id, const CKVString& from, const CKVString& to) const {
  CKVString value = id;
  CKVString low = from;
  CKVString high = to;
  // Padding the copies makes text order follow numeric order when digits weigh in ascending order:
  // bounds 5 and 20 with id 12 compare as 00000005, 00000020 and 00000012, where an unpadded 12
  // would sort before 5. Unless both bounds are digits, nothing is padded.
  if (low.IsDigits() && high.IsDigits()) {
    low.PadZerosL(kIdPadWidth);
    high.PadZerosL(kIdPadWidth);
    if (value.IsDigits()) value.PadZerosL(kIdPadWidth);
  }
  if (!low.IsEmpty() && IsLessThanCompareUsingAlternateSequenceTable(value, low)) return false;
  if (!high.IsEmpty() && IsGreaterThanCompareUsingAlternateSequenceTable(value, high)) return false;
  return true;
}

int FileAccess::ByteCompare(const void* a, const void* b, int n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (int i = 0; i < n; ++i) {
    // Unsigned bytes make 0x80 against 0x7F give 1, and the collating weights play no part.
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}
