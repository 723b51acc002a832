/*
 * Computes list column values and sort keys that are not stored in a record but derived from cash
 * lines, job allocation lines, cards and memos. CallRoutine picks a getter by routine number, and
 * a SetReturnBuffer overload writes the result into the caller's buffer in the form its type
 * needs: a double, a one-byte flag or text. The getters read through mAccess and answer with an
 * empty or zero value when it is null. The const methods still change shared state: Localized
 * fills a text cache and creates its loader on demand, and ReadOwn reuses one record view.
 */
#include "lists/fields/calc_routines.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "codec/byte_order.h"
#include "foundation/string_resource_loader.h"
#include "foundation/system_log.h"
#include "lists/fields/text_values.h"
#include "lists/records/data_type.h"
#include "lists/records/held_record.h"
#include "lists/records/member_file_numbers.h"
#include "lists/records/record_view.h"

namespace {

// Cash line (member file 7) fields.
constexpr int kCashAccountId = 40;
constexpr int kCashMemoId = 64;
constexpr int kCashSetId = 68;
constexpr int kCashFlags = 96;
constexpr int kCashJournal = 100;
constexpr int kCashIdText = 112;
constexpr int kCashInquiryMemoId = 156;
// Index 2 of the cash file finds lines by the four-byte set id stored at kCashSetId.
constexpr int kCashSetIndex = 2;
// Job allocation line (member file 9) fields.
constexpr int kJCashParentCash = 24;
constexpr int kJCashIdText = 56;
constexpr int kJCashJournal = 66;
// Card (member file 11) fields.
constexpr int kCardKind = 12;
constexpr int kCardAmount = 248;

constexpr int kPhoneAddressType = 1;
constexpr int kPhoneAddressText = 7;
constexpr int kPhoneDigitsWidth = 21;
constexpr int kIdTextWidth = 8;
constexpr int kMemoSecondFirstPreference = 746;

// An id text of digits only is padded with zeros on the left to its width,
// and a longer one keeps its first `width` digits: a fixed width sorts the
// numbers as numbers. Any other text is copied as it is.
void WriteIdText(std::string_view text, char* buffer) {
  // The empty test is needed because all_of is true for an empty range; without it an empty id
  // would become eight zeros instead of staying empty.
  bool const digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits) {
    CopyText(text, buffer);
    return;
  }
  // With width 8, "42" keeps 2 characters after 6 zeros and gives "00000042", while "1234567890"
  // gets no zeros and gives "12345678".
  std::size_t const width = kIdTextWidth;
  std::size_t const kept = std::min(text.size(), width);
  std::size_t const zeros = width - kept;
  std::memset(buffer, '0', zeros);
  std::memcpy(buffer + zeros, text.data(), kept);
  // The terminator is the ninth byte, so the buffer must have room for kIdTextWidth + 1 bytes.
  buffer[width] = 0;
}

// Keeps the first line of a memo. A text that starts with a return gives an empty result.
CKVString CutAtReturn(CKVString const& text) {
  int const at = text.Find('\r');
  return at < 0 ? text : CKVString(text.Left(at));
}

}  // namespace

// Both pointers are borrowed and may be null; whatever they point to must outlive this object.
CalcRoutines::CalcRoutines(ListFileReads const* access, ListParameterReads const* params)
    : mAccess(access), mParams(params) {}

CalcRoutines::~CalcRoutines() = default;

// The buffer's size is not passed or checked, so the caller must provide room for the form that
// the routine writes. An unknown routine number is logged and leaves the buffer untouched.
void CalcRoutines::CallRoutine(std::int16_t routine, std::int32_t recordId, char* buffer) const {
  switch (routine) {
    case 25258: SetReturnBuffer(buffer, GetCardBalance(recordId)); return;
    case 25967: SetReturnBuffer(buffer, GetCardHasBalance(recordId)); return;
    case 26087: WriteSortByIDNum(recordId, buffer); return;
    case 27059: SetReturnBuffer(buffer, GetCardPhoneNumberDigits(recordId)); return;
    case 27734: SetReturnBuffer(buffer, GetCashRecordSourceJournalAbbreviation(recordId)); return;
    case 27735: SetReturnBuffer(buffer, GetJCashRecordSourceJournalAbbreviation(recordId)); return;
    case 27736: SetReturnBuffer(buffer, GetAdvancedInquiryCashMemo(recordId)); return;
    case 27737:
      SystemLog("came thru case CALCADVINQJCASHMEMOFID");
      SetReturnBuffer(buffer, GetAdvancedInquiryCashMemo(recordId));
      return;
    case 27738: SetReturnBuffer(buffer, GetRegisterCashMemo(recordId)); return;
    case 27739: SetReturnBuffer(buffer, GetBankRegisterCashAccount(recordId)); return;
    default:
      SystemLog("CalcRoutines::CallRoutine does not have a routine for calc field %d (Calc File %d; calc index %d)",
                routine, routine / kFieldsPerFile, routine % kFieldsPerFile);
      return;
  }
}

// Looks in the cache first and creates the string loader at the first miss, since it needs the
// region from mAccess. With no loader the key itself serves as the text.
CKVString CalcRoutines::Localized(char const* key) const {
  auto found = mLocalized.find(key);
  if (found != mLocalized.end()) return found->second;
  if (mStrings == nullptr && mAccess != nullptr) {
    mStrings.reset(new (std::nothrow) StringResourceLoader(mAccess->GetRegionIdentifier()));
  }
  CKVString text = mStrings == nullptr ? CKVString(key) : mStrings->GetLocalizedString(CKVString(key));
  try {
    mLocalized.emplace(key, text);
  } catch (std::bad_alloc const&) {
    // Without room for the cache the text is looked up again next time.
  }
  return text;
}

// The journal number is an index into the table, 0 for "GJ" to 5 for "IJ"; the range test keeps
// any other stored value from reading outside it and gives an empty text.
CKVString CalcRoutines::GetSourceJournalAbbreviation(int journal) const {
  static char const* const kJournals[] = {"GJ", "SJ", "PJ", "CD", "CR", "IJ"};
  if (journal < 0 || journal > 5) return CKVString();
  return Localized(kJournals[journal]);
}

CKVString CalcRoutines::GetCashRecordSourceJournalAbbreviation(std::int32_t cashId) const {
  if (cashId < 1 || mAccess == nullptr) return CKVString();
  HeldRecord line(*mAccess, kCashFile, cashId);
  return GetSourceJournalAbbreviation(line.GetShort(kCashJournal));
}

CKVString CalcRoutines::GetJCashRecordSourceJournalAbbreviation(std::int32_t jcashId) const {
  if (jcashId < 1 || mAccess == nullptr) return CKVString();
  HeldRecord line(*mAccess, kJobLineFile, jcashId);
  return GetSourceJournalAbbreviation(line.GetShort(kJCashJournal));
}

CKVString CalcRoutines::GetSortByIDNum(std::int32_t recordId) const {
  char value[kValueBufferSize];
  WriteSortByIDNum(recordId, value);
  return CKVString(value);
}

void CalcRoutines::WriteSortByIDNum(std::int32_t recordId, char* buffer) const {
  // Ends the text before any early return, so a record id below 1 or a null mAccess yields an
  // empty key, not old buffer contents.
  buffer[0] = 0;
  if (recordId < 1 || mAccess == nullptr) return;
  int const included = mParams == nullptr ? 0 : mParams->GetIncludedType();
  // Included types 5 and 6 make recordId a job allocation line; with any other type, or without
  // parameters, it is a cash line. File and field offset must switch together.
  bool const jobLines = included == 5 || included == 6;
  ReadOwn(jobLines ? kJobLineFile : kCashFile, recordId, [&](HeldRecord const& line) {
    WriteIdText(line.GetTextView(jobLines ? kJCashIdText : kCashIdText), buffer);
  });
}

// Calls `read` once on whichever path applies. The caller must have checked mAccess for null, and
// `read` must not keep a view of the record's bytes, because the next call may overwrite mView.
template <typename Read>
void CalcRoutines::ReadOwn(std::int16_t file, std::int32_t recordId, Read read) const {
  // A record the reads hold in memory is read where it lies: a sort asks
  // for a computed key of every element, and the copy into the view was
  // the whole record for the few bytes `read` takes (and copies out before
  // any other read).
  std::uint8_t const* bytes = nullptr;
  std::int32_t size = 0;
  if (mAccess->RecordInMemory(file, recordId, bytes, size)) {
    read(HeldRecord(*mAccess, file, bytes, size));
    return;
  }
  if (mView == nullptr) {
    try {
      mView = std::make_unique<RecordView>();
    } catch (std::bad_alloc const&) {
      // Without room for a view of its own the record is read as any other.
      read(HeldRecord(*mAccess, file, recordId));
      return;
    }
  }
  // A failed read reads as no record, never as the one the view held before.
  if (!mAccess->ViewRecord(file, recordId, *mView)) mView->Clear(file);
  read(HeldRecord(*mAccess, *mView));
}

CKVString CalcRoutines::GetCardPhoneNumberDigits(std::int32_t cardId) const {
  if (mAccess == nullptr) return CKVString();
  // An unreadable card gives an empty text here, before the padding could turn it into a run of
  // zeros.
  if (!HeldRecord(*mAccess, kCardFile, cardId).IsValid()) return CKVString();
  std::int32_t const address = mAccess->GetCardAddressId(cardId, kPhoneAddressType);
  CKVString phone = mAccess->GetAnyAlpha(kAddressFile, kPhoneAddressText, address);
  phone.KeepDigits();
  phone.Pad(kPhoneDigitsWidth, '0', true);
  return phone;
}

CKVString CalcRoutines::GetRegisterCashMemo(std::int32_t cashId) const {
  if (mAccess == nullptr) return CKVString();
  // The inner block gives the line back before the memo is read; just the memo id is needed from
  // it.
  std::int32_t memoId = 0;
  {
    HeldRecord line(*mAccess, kCashFile, cashId);
    memoId = line.GetLong(kCashMemoId);
  }
  // The preference decides which of the memo's two texts is tried first; the other one is used
  // when that is empty.
  bool const secondFirst = mAccess->GetPreferenceSetting(kMemoSecondFirstPreference) != 0;
  CKVString memo = mAccess->GetAnyAlpha(kMemoFile, secondFirst ? 2 : 1, memoId);
  if (memo.IsEmpty()) memo = mAccess->GetAnyAlpha(kMemoFile, secondFirst ? 1 : 2, memoId);
  return CutAtReturn(memo);
}

CKVString CalcRoutines::GetAdvancedInquiryCashMemo(std::int32_t cashId) const {
  if (mAccess == nullptr) return CKVString();
  std::int32_t memoId = 0;
  {
    HeldRecord line(*mAccess, kCashFile, cashId);
    memoId = line.GetLong(kCashInquiryMemoId);
  }
  CKVString memo = mAccess->GetAnyAlpha(kMemoFile, 1, memoId);
  // The fallback goes through GetRegisterCashMemo and so is cut at its first return, while the
  // inquiry memo's text is returned whole.
  return memo.IsEmpty() ? GetRegisterCashMemo(cashId) : memo;
}

CKVString CalcRoutines::GetAdvancedInquiryJCashMemo(std::int32_t jcashId) const {
  if (mAccess == nullptr) return CKVString();
  std::int32_t parent = 0;
  {
    HeldRecord line(*mAccess, kJobLineFile, jcashId);
    if (!line.IsValid()) return CKVString();
    parent = line.GetLong(kJCashParentCash);
  }
  return GetAdvancedInquiryCashMemo(parent);
}

// Names the account on the other side of a cash line by walking the lines of its set. If the
// others use account 20 twice, the result is account 20's number or name; if they use 20 and 30,
// it is the localized "Split"; if none counts, it is empty.
CKVString CalcRoutines::GetBankRegisterCashAccount(std::int32_t cashId) const {
  if (mAccess == nullptr) return CKVString();
  HeldRecord line(*mAccess, kCashFile, cashId);
  if (!line.IsValid()) return CKVString();
  std::uint8_t setKey[4];
  // The set id is copied as raw bytes, so the search key has the same byte order as the record.
  line.CopyBytes(kCashSetId, 4, setKey);

  std::int32_t account = 0;
  bool split = false;
  char** found = mAccess->FirstRecordMatch(kCashFile, kCashSetIndex, setKey, 4, kCmprEQ);
  while (found != nullptr) {
    HeldRecord other(*mAccess, kCashFile, found);
    std::int32_t const otherAccount = other.GetLong(kCashAccountId);
    // The line itself, lines without an account and lines with either bit of 0x11 set do not count
    // towards the result.
    bool const skipped = other.GetRecordId() == line.GetRecordId() || otherAccount == 0 ||
                         (other.GetShort(kCashFlags) & 0x11) != 0;
    if (!skipped) {
      if (account == 0) {
        account = otherAccount;
      } else if (otherAccount != account) {
        // A second, different account settles the answer, so the rest of the set need not be read.
        split = true;
        break;
      }
    }
    found = mAccess->NextRecordMatch(kCashFile, kCashSetIndex, setKey, 4, kCmprEQ);
  }
  if (split) return Localized("Split");
  return account == 0 ? CKVString() : mAccess->GetAccountNumberOrName(account);
}

double CalcRoutines::GetCardBalance(std::int32_t cardId) const {
  if (mAccess == nullptr) return 0.0;
  HeldRecord card(*mAccess, kCardFile, cardId);
  // Cards of kind 16 have their stored amount negated: 250.0 is returned as -250.0.
  return FixSign(card.GetShort(kCardKind) == 16, card.GetDouble(kCardAmount));
}

// The answer depends on the card's kind, not on its amount, so a card of kind 15 or 16 with a zero
// amount still gives true.
bool CalcRoutines::GetCardHasBalance(std::int32_t cardId) const {
  if (mAccess == nullptr) return false;
  HeldRecord card(*mAccess, kCardFile, cardId);
  std::int16_t const kind = card.GetShort(kCardKind);
  return kind == 15 || kind == 16;
}

// Zero is left alone because negating it gives -0.0, whose sign bit would make its stored bytes
// differ from those of plain zero.
double CalcRoutines::FixSign(bool negate, double value) {
  return negate && value != 0.0 ? -value : value;
}

// Writes eight bytes, most significant first; they are stored as bytes, so the buffer needs no
// alignment for a double.
void CalcRoutines::SetReturnBuffer(char* buffer, double value) {
  codec::store_be_f64(reinterpret_cast<std::uint8_t*>(buffer), value);
}

void CalcRoutines::SetReturnBuffer(char* buffer, bool value) { buffer[0] = value ? 1 : 0; }

void CalcRoutines::SetReturnBuffer(char* buffer, CKVString const& value) { Copy(value, buffer); }
