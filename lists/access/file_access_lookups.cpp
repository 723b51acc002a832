// FileAccess's record lookups: one value from a record other than the one
// in hand, read by identifier and released again. A record that cannot be
// read, or a field that lies past its end, gives the neutral value.
#include <climits>
#include <cstring>
#include <string>

#include "codec/byte_order.h"
#include "foundation/string_resource_loader.h"
#include "lists/access/file_access.h"
#include "lists/access/file_access_record.h"
#include "lists/records/card_fields.h"
#include "lists/records/member_file_numbers.h"
#include "schema/member_files.h"

namespace {

// Offsets count bytes from the start of a record and go to a HeldRecord getter inside ReadRecord's
// callback. The result variable gets its neutral value first, so a failed read leaves it standing.
// Values are copied out within the callback, because the record is released afterwards.
constexpr std::int32_t kFirstTextAt = 22;  // text records of member files 2, 3, 18, 27

// Accounts.
constexpr std::int32_t kAccountNumberAt = 484;
constexpr std::int32_t kAccountTypeAt = 502;
constexpr std::int32_t kAccountNameAt = 510;
constexpr int kAccountTypeIndex = 2;
constexpr int kAccountNumberWidth = 4;
constexpr char kAccountNumberPattern[] = "^0-^1";
constexpr int kAccountNamesPreference = 903;

// Cash lines, index 2 keyed by their set.
constexpr std::int32_t kCashAmountAt = 16;
constexpr std::int32_t kCashAccountAt = 40;
constexpr std::int32_t kCashCardAt = 48;
constexpr std::int32_t kCashSetAt = 68;
constexpr std::int32_t kCashSetLineAt = 72;  // 0 only on a set's first line
constexpr std::int32_t kCashEntryWindowAt = 108;  // signed 16-bit
constexpr int kCashSetIndex = 2;

// Job allocation lines.
constexpr std::int32_t kJobParentCashAt = 24;
constexpr int kJobCashIndex = 2;
constexpr int kJobKindPlain = 12;
constexpr int kJobKindOther = 130;

// Cards.
constexpr std::int32_t kCardNameAt = 16;
constexpr std::int32_t kCardFirstNameAt = 47;
constexpr std::int32_t kCardAddressesAt = 140;  // address types 1..5
constexpr AddressType kFirstAddressType = 1;
constexpr AddressType kLastAddressType = 5;

// Payroll categories.
constexpr std::int32_t kCategoryKindAt = 12;
constexpr std::int32_t kCategoryFlagsAt = 16;
constexpr std::int32_t kCategoryNameAt = 32;
// Two and one below the largest identifier: they name no category.
constexpr std::int32_t kNoCategoryA = 2147483645;
constexpr std::int32_t kNoCategoryB = 2147483646;

// A currency chain longer than this is a damaged one (a record that names
// itself, or a loop through several).
constexpr int kMaxCurrencyLinks = 8;

// |id|, or 0 for the one id whose absolute value does not exist.
std::int32_t absoluteId(std::int32_t id) {
  // Negating INT_MIN overflows a signed int, so it is caught first; callers then treat the 0 as no
  // record.
  if (id == INT_MIN) return 0;
  return id < 0 ? -id : id;
}

// Key fields go in big-endian, so the bytewise comparison in the matchers orders non-negative
// values by their number.
void storeKey16(std::uint8_t* at, int value) { codec::store_be16(at, static_cast<std::uint16_t>(value)); }
void storeKey32(std::uint8_t* at, std::int32_t value) { codec::store_be32(at, static_cast<std::uint32_t>(value)); }

}  // namespace

// ---- Texts ---------------------------------------------------------------------------

CKVString FileAccess::GetAnyAlpha(std::int16_t file, int n, std::int32_t id) const {
  CKVString text;
  ReadRecord(file, id, [&](const HeldRecord& r) { text = r.GetNthText(kFirstTextAt, n); });
  return text;
}

CKVString FileAccess::GetCardName(std::int32_t cardId) const {
  CKVString name;
  ReadRecord(kCardFile, cardId, [&](const HeldRecord& r) {
    name = r.GetText(kCardNameAt);
    const CKVString first = r.GetText(kCardFirstNameAt);
    // The first name is added only when the card has the individual flag and the text is not
    // empty, giving "Smith, Ann"; otherwise the name stands alone without a trailing comma.
    if ((static_cast<std::uint16_t>(r.GetShort(card_fields::kFlagsAt)) & card_fields::kIndividualFlag) != 0 && !first.IsEmpty()) {
      name += ", ";
      name += first;
    }
  });
  return name;
}

CKVString FileAccess::GetAccountName(std::int32_t accountId) const {
  CKVString name;
  ReadRecord(kAccountFile, accountId,
             [&](const HeldRecord& r) { name = r.GetText(kAccountNameAt); });
  return name;
}

CKVString FileAccess::GetAccountNumber(std::int32_t accountId) const {
  int type = 0;
  std::int32_t number = 0;
  if (!ReadRecord(kAccountFile, accountId, [&](const HeldRecord& r) {
        type = r.GetShort(kAccountTypeAt);
        number = r.GetLong(kAccountNumberAt);
      })) {
    return CKVString();
  }
  StringResourceLoader strings(GetRegionIdentifier());
  CKVString text = strings.GetLocalizedString(CKVString(kAccountNumberPattern));
  CKVString digits(std::to_string(number).c_str());
  digits.PadZerosL(kAccountNumberWidth);
  // The stored type counts from 0 and the shown one from 1: type 0 with number 1234 fills "^0-^1"
  // as "1-1234". The pattern is localized before it is filled, so the placeholders must survive
  // translation.
  text.FillParam4(std::to_string(type + 1).c_str(), digits, nullptr, nullptr);
  return text;
}

CKVString FileAccess::GetAccountNumberOrName(std::int32_t accountId) const {
  return GetPreferenceSetting(kAccountNamesPreference) == 1 ? GetAccountName(accountId) : GetAccountNumber(accountId);
}

CKVString FileAccess::GetPayrollCategoryName(std::int32_t categoryId) const {
  CKVString name;
  ReadRecord(kPayrollCategoryFile, categoryId,
             [&](const HeldRecord& r) { name = r.GetText(kCategoryNameAt); });
  return name;
}

// ---- Identifiers ---------------------------------------------------------------------

std::int32_t FileAccess::GetRecordIdOfFirstAccountOfType(int type) const {
  // The key is the 16-bit type, four zero bytes and a 16-bit 1, all of which must match. Type 3
  // gives 00 03 00 00 00 00 00 01.
  std::uint8_t key[8];
  storeKey16(key, type);
  storeKey32(key + 2, 0);
  storeKey16(key + 6, 1);
  return FirstKeyMatchID(kAccountFile, kAccountTypeIndex, key, sizeof key, kCmprEQ);
}

std::int32_t FileAccess::GetBalanceSheetRecordId() const {
  const std::uint8_t key[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  return FirstKeyMatchID(kAccountFile, kAccountTypeIndex, key, sizeof key, kCmprEQ);
}

std::int32_t FileAccess::GetProfitAndLossRecordId() const {
  // Same layout as in GetRecordIdOfFirstAccountOfType: the first two bytes are type 3, but the
  // last field is 0 where that method asks for 1.
  const std::uint8_t key[8] = {0, 3, 0, 0, 0, 0, 0, 0};
  return FirstKeyMatchID(kAccountFile, kAccountTypeIndex, key, sizeof key, kCmprEQ);
}

// Finds a job line by kind, cash id and, when it is not 0, a second id. Without the second id only
// the first 6 bytes are compared, so lines with any second id match. A kind other than 130 is
// searched as 12. Calls with first false continue from the index's current position, so they must
// follow one with first true and the same arguments.
std::int32_t FileAccess::FindJCashByCash(std::int32_t cashId, std::int32_t secondId, bool first, int kind) const {
  std::uint8_t key[10];
  storeKey16(key, kind == kJobKindOther ? kJobKindOther : kJobKindPlain);
  storeKey32(key + 2, cashId);
  storeKey32(key + 6, secondId);
  const int length = secondId != 0 ? 10 : 6;
  return first ? FirstKeyMatchID(kJobLineFile, kJobCashIndex, key, length, kCmprEQ)
               : NextKeyMatchID(kJobLineFile, kJobCashIndex, key, length, kCmprEQ);
}

std::int32_t FileAccess::GetJCashParentCashRecordId(std::int32_t jobLineId) const {
  std::int32_t parent = 0;
  ReadRecord(kJobLineFile, jobLineId,
             [&](const HeldRecord& r) { parent = r.GetLong(kJobParentCashAt); });
  return parent;
}

// A line whose set line number is 0 is the answer itself; for another line the set index is
// searched with its set id. Both ways leave the set index positioned on the first line, so a
// caller already walking that index loses its place. An unreadable line gives 0.
std::int32_t FileAccess::FirstCashInSet(std::int32_t cashId) const {
  bool firstOfSet = false;
  std::int32_t set = 0;
  std::int32_t position = 0;
  if (!ReadRecord(UseRecord(kCashFile, cashId), kCashFile, [&](const HeldRecord& r) {
        firstOfSet = r.GetLong(kCashSetLineAt) == 0;
        set = r.GetLong(kCashSetAt);
        // The position is known only while the line is held.
        if (firstOfSet) position = GetRecordPosition(kCashFile, cashId);
      })) {
    return 0;
  }
  if (!firstOfSet) {
    std::uint8_t key[4];
    storeKey32(key, set);
    return FirstRecordMatchID(kCashFile, kCashSetIndex, key, sizeof key, kCmprEQ);
  }
  // A following NextRecordMatch on the set's index continues with the set's other lines.
  SetCurrentIndexPosition(kCashFile, kCashSetIndex, position);
  return cashId;
}

std::int32_t FileAccess::GetFirstCashInSetsAccountRecordId(std::int32_t cashId) const {
  std::int32_t account = 0;
  ReadRecord(kCashFile, FirstCashInSet(cashId),
             [&](const HeldRecord& r) { account = r.GetLong(kCashAccountAt); });
  return account;
}

// Follows three links: job line to parent cash line, that line to the first of its set, and from
// there the signed 16-bit window.
std::int32_t FileAccess::GetEntryWindowOfJCashRecordId(std::int32_t jobLineId) const {
  std::int32_t window = 0;
  ReadRecord(kCashFile, FirstCashInSet(GetJCashParentCashRecordId(jobLineId)),
             [&](const HeldRecord& r) { window = r.GetShort(kCashEntryWindowAt); });
  return window;
}

// Accepts a negated id. The line's own card wins, and the other lines of the set are walked only
// when it is 0.
std::int32_t FileAccess::GetCardRecordIdForCashRecordsSet(std::int32_t cashId) const {
  std::int32_t card = 0;
  std::int32_t set = 0;
  if (!ReadRecord(kCashFile, absoluteId(cashId), [&](const HeldRecord& r) {
        card = r.GetLong(kCashCardAt);
        set = r.GetLong(kCashSetAt);
      })) {
    return 0;
  }
  if (card != 0) return card;
  return WalkSetForCard(set);
}

// Returns the first non-zero card in index order, or 0 when no line of the set has one. The walk
// moves the cash file's position on the set index.
std::int32_t FileAccess::WalkSetForCard(std::int32_t set) const {
  std::uint8_t key[4];
  storeKey32(key, set);
  std::int32_t card = 0;
  for (char** line = FirstRecordMatch(kCashFile, kCashSetIndex, key, sizeof key, kCmprEQ); line != nullptr;
       line = NextRecordMatch(kCashFile, kCashSetIndex, key, sizeof key, kCmprEQ)) {
    ReadRecord(line, kCashFile, [&](const HeldRecord& r) { card = r.GetLong(kCashCardAt); });
    if (card != 0) return card;
  }
  return 0;
}

std::int32_t FileAccess::GetCardAddressId(char** card, AddressType t) const {
  if (t < kFirstAddressType || t > kLastAddressType || card == nullptr) return 0;
  // The five address ids lie side by side, 4 bytes each: type 3 is read at 140 + 4 * 2 = 148. The
  // range check above keeps other types from reading neighbouring fields.
  return HeldRecord(*this, kCardFile, card, false).GetLong(kCardAddressesAt + 4 * (t - kFirstAddressType));
}

std::int32_t FileAccess::GetCardAddressId(std::int32_t cardId, AddressType t) const {
  if (t < kFirstAddressType || t > kLastAddressType) return 0;
  std::int32_t address = 0;
  ReadRecord(kCardFile, cardId, [&](const HeldRecord& r) {
    address = r.GetLong(kCardAddressesAt + 4 * (t - kFirstAddressType));
  });
  return address;
}

std::int32_t FileAccess::GetRecordsCurrencyId(std::int16_t file, std::int32_t id, bool direct) const {
  return CurrencyOf(file, id, direct, 0);
}

// Reads one record and either takes its currency or calls itself for the record it names. The link
// count starts at 0 and stops the chain above 8, so one path reads at most nine records. An id
// below 1 ends a path with 0.
std::int32_t FileAccess::CurrencyOf(std::int16_t file, std::int32_t id, bool direct, int links) const {
  if (id < 1 || links > kMaxCurrencyLinks) return 0;
  // What the record gives: a currency id, or the link to follow.
  struct Link {
    std::int16_t file = 0;
    std::int32_t id = 0;
    bool direct = true;
  };
  std::int32_t currency = 0;
  Link link;
  Link fallback;
  auto linkedFile = [](std::int16_t named) -> std::int16_t {
    // A file number read from a record counts only when it names a member file.
    return schema::isMemberFileNumber(named) ? named : 0;
  };
  // The callback only notes where to go next; the links are followed after it returns, so a long
  // chain does not hold all its records at once.
  const bool read = ReadRecord(file, id, [&](const HeldRecord& r) {
    switch (file) {
      case 4: currency = r.GetLong(544); break;
      case 7: link = direct ? Link{35, r.GetLong(128)} : Link{4, r.GetLong(40)}; break;
      case 8: currency = r.GetLong(120); break;
      case 9:
        // Example with both links: file 9 goes to 7, then 35, whose long at 24 is the currency. If
        // that path yields 0, the fallback goes through 16 and 15 to 35.
        link = {7, r.GetLong(24)};
        fallback = {16, r.GetLong(32)};
        break;
      case 11: currency = r.GetLong(212); break;
      case 15: link = {35, r.GetLong(172)}; break;
      case 16: link = {15, r.GetLong(56)}; break;
      case 19: link = {linkedFile(r.GetShort(12)), r.GetLong(56)}; break;
      case 21: currency = r.GetLong(56); break;
      case 22: link = {21, r.GetLong(48)}; break;
      case 35:
        // When direct is false, the record passes on to the one it names, and the flag stays
        // false: a link to file 7 then continues to file 4 instead of returning to 35.
        if (direct) currency = r.GetLong(24);
        else link = {linkedFile(r.GetShort(32)), r.GetLong(28), false};
        break;
      default: break;
    }
  });
  if (!read) return 0;
  if (link.file != 0) currency = CurrencyOf(link.file, link.id, link.direct, links + 1);
  if (currency == 0 && fallback.file != 0) currency = CurrencyOf(fallback.file, fallback.id, true, links + 1);
  return currency;
}

// ---- Values ---------------------------------------------------------------------------

double FileAccess::GetCashAmount(std::int32_t cashId) const {
  double amount = 0.0;
  ReadRecord(kCashFile, cashId, [&](const HeldRecord& r) { amount = r.GetDouble(kCashAmountAt); });
  return amount;
}

int FileAccess::GetPayrollCategoryType(std::int32_t categoryId) const {
  const std::int32_t id = absoluteId(categoryId);
  if (id == 0 || id == kNoCategoryA || id == kNoCategoryB) return 0;
  int type = 0;
  ReadRecord(kPayrollCategoryFile, id,
             [&](const HeldRecord& r) { type = r.GetShort(kCategoryKindAt); });
  return type;
}

bool FileAccess::IsPayrollCategoryPrintableOnPayStub(std::int32_t categoryId) const {
  // A category that cannot be read counts as printable.
  bool printable = true;
  ReadRecord(kPayrollCategoryFile, categoryId,
             [&](const HeldRecord& r) { printable = (static_cast<std::uint16_t>(r.GetShort(kCategoryFlagsAt)) & 0x1) != 0; });
  return printable;
}

// The type is bits 3 to 5 of the flags: 0x0029 gives 5. As 0 is a possible field value, -1 stands
// for no category or a failed read. The cast to unsigned keeps the sign out of the shift.
int FileAccess::GetPayrollCategoryEmployerExpenseType(std::int32_t categoryId) const {
  const std::int32_t id = absoluteId(categoryId);
  if (id == 0 || id == kNoCategoryB) return -1;
  int type = -1;
  ReadRecord(kPayrollCategoryFile, id,
             [&](const HeldRecord& r) { type = (static_cast<std::uint16_t>(r.GetShort(kCategoryFlagsAt)) >> 3) & 0x7; });
  return type;
}

// The -1 that GetPayrollCategoryEmployerExpenseType gives for no category yields false here.
bool FileAccess::IsPayrollContributionAnExpense(int type) { return type == 1 || type == 2 || type == 3 || type == 6; }
