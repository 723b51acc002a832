// FileAccess's company and user settings: the company record and the
// user's record of member file 1, re-read on every call outside a list build.
#include <iterator>
#include <utility>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/handles.h"
#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "lists/access/file_access_record.h"
#include "lists/access/preference_table.h"
#include "lists/records/member_file_numbers.h"

namespace {

constexpr int kMiscKindIndex = 2;
constexpr std::uint16_t kCompanyRecordKind = 2;
constexpr std::uint16_t kUserRecordKind = 52;

// Company record fields.
constexpr std::int32_t kDefaultAccountsAt = 84;  // 32-bit account per linked-account type
constexpr std::int32_t kPayrollWagesAt = 304;
constexpr std::int32_t kFiscalMonthAt = 338;
constexpr std::int32_t kFiscalYearAt = 340;
constexpr std::int32_t kLocalCurrencyAt = 436;
// Currency record: 32-bit accounts per currency slot.
constexpr std::int32_t kCurrencyAccountsAt = 24;

// Linked-account type to currency-record slot; -1 for the types without one.
constexpr std::int8_t kCurrencyLinkConverter[kLinkedAccountTypeCount] = {
    -1, -1, -1, -1, -1, -1,                      // 0-5
    0,  1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12,  // 6-18
    -1, -1, -1, -1, -1,                          // 19-23
};

struct RegionRow {
  std::uint16_t countryCode;
  const char* region;
};
constexpr RegionRow kRegions[] = {
    {0, "en_US"}, {2, "en_GB"}, {15, "en_AU"}, {82, "en_CA"}, {32000, "en_NZ"}, {32001, "en_CN"}, {32002, "en_HK"},
};

bool isLinkedAccountType(LinkedAccountType t) { return t >= 0 && t < kLinkedAccountTypeCount; }

}  // namespace

namespace {

// The search of the company record (2 bytes: its kind) or of a user's (6
// bytes: kind and user id); answers the length.
int miscRecordKey(bool user, std::int32_t userId, std::uint8_t (&key)[6]) {
  codec::store_be16(key, user ? kUserRecordKind : kCompanyRecordKind);
  codec::store_be32(key + 2, static_cast<std::uint32_t>(userId));
  return user ? 6 : 2;
}

}  // namespace

char** FileAccess::MiscRecord(bool user) const {
  std::uint8_t key[6];
  const int length = miscRecordKey(user, fUserId, key);
  return FirstRecordMatch(kMiscFile, kMiscKindIndex, key, length, kCmprEQ);
}

template <typename Read>
bool FileAccess::ReadMiscRecord(bool user, Read read) const {
  // During a build the record is sought once (for each user): nothing a
  // build reads changes while it runs. A search that failed with an
  // error is made again, with its error each time.
  MiscKept& kept = fMisc[user ? 1 : 0];
  const bool keep = fRecords.Active();
  if (MiscRecordKept(user)) {
    if (kept.found) read(HeldRecord(*this, kept.view));
    return kept.found;
  }
  std::uint8_t key[6];
  const int length = miscRecordKey(user, fUserId, key);
  if (keep) {
    const int before = std::exchange(fError, 0);
    kept.found = FirstRecordMatch(kMiscFile, kMiscKindIndex, key, length, kCmprEQ, kept.view);
    kept.sought = fError == 0;
    if (fError == 0) fError = before;
    kept.userId = fUserId;
    kept.generation = fRecords.Generation();
    if (kept.found) read(HeldRecord(*this, kept.view));
    return kept.found;
  }
  RecordView view;
  if (!FirstRecordMatch(kMiscFile, kMiscKindIndex, key, length, kCmprEQ, view)) return false;
  read(HeldRecord(*this, view));
  return true;
}

char** FileAccess::GetCompanyMiscRecord() const { return MiscRecord(false); }
char** FileAccess::GetUserMiscRecord() const { return MiscRecord(true); }
std::int32_t FileAccess::GetCompanyMiscRecordId() const { return ReleasedId(kMiscFile, MiscRecord(false)); }
std::int32_t FileAccess::GetUserMiscRecordId() const { return ReleasedId(kMiscFile, MiscRecord(true)); }

bool FileAccess::IsCompanyPreference(int number) {
  const PreferenceRow* row = findPreference(number);
  return row != nullptr && row->source == PreferenceSource::kCompany;
}

int FileAccess::GetPreferenceSetting(int number) const {
  const PreferenceRow* row = findPreference(number);
  const bool company = row != nullptr && row->source == PreferenceSource::kCompany;
  if (company && row->bit == kPreferenceNoBit) return 0;
  int setting = 0;
  ReadMiscRecord(!company, [&](const HeldRecord& r) {
    if (row == nullptr) return;
    const std::uint16_t word = static_cast<std::uint16_t>(r.GetShort(row->wordOffset));
    setting = row->bit == kPreferenceWholeWord ? word != 0 : (word >> row->bit) & 1;
  });
  return setting;
}

std::int32_t FileAccess::GetLocalCurrencyRecordID() const {
  std::int32_t id = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) { id = r.GetLong(kLocalCurrencyAt); });
  return id;
}

bool FileAccess::IsLocalCurrency(std::int32_t currencyId) const {
  if (currencyId == 0 || !IsMultiCurrencyOn()) return true;
  std::int32_t local = 0;
  if (!ReadMiscRecord(false, [&](const HeldRecord& r) { local = r.GetLong(kLocalCurrencyAt); })) {
    return false;
  }
  return currencyId == local;
}

int FileAccess::ConvertToCurrencyLinkType(LinkedAccountType t) const {
  if (!isLinkedAccountType(t) || !IsMultiCurrencyOn()) return -1;
  return kCurrencyLinkConverter[t];
}

std::int32_t FileAccess::GetDefaultAccount(LinkedAccountType t, std::int32_t currencyId) const {
  // A type outside the table names no account: nothing is read for it.
  if (!isLinkedAccountType(t)) return 0;
  const int slot = kCurrencyLinkConverter[t];
  if (slot != -1 && currencyId != 0 && IsMultiCurrencyOn() && currencyId != GetLocalCurrencyRecordID()) {
    std::int32_t account = 0;
    ReadRecord(kCurrencyFile, currencyId, [&](const HeldRecord& r) {
      account = r.GetLong(kCurrencyAccountsAt + 4 * slot);
    });
    return account;
  }
  std::int32_t account = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) {
    account = r.GetLong(kDefaultAccountsAt + 4 * t);
  });
  return account;
}

int FileAccess::GetCompanyFiscalMonth() const {
  int month = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) { month = r.GetShort(kFiscalMonthAt); });
  return month;
}

int FileAccess::GetCompanyFiscalYear() const {
  int year = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) { year = r.GetShort(kFiscalYearAt); });
  return year;
}

std::int32_t FileAccess::GetPayrollWagesRecord() const {
  std::int32_t id = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) { id = r.GetLong(kPayrollWagesAt); });
  return id;
}

bool FileAccess::MiscRecordKept(bool user) const {
  const MiscKept& kept = fMisc[user ? 1 : 0];
  return fRecords.Active() && kept.sought && kept.generation == fRecords.Generation() &&
         (!user || kept.userId == fUserId);
}

int FileAccess::GetYearAndPeriod(const CAccountingDate& date, int& year, int& period) const {
  return YearAndPeriodOf(date.GetDateTimeRec(), date.IsPeriod13(), year, period);
}

int FileAccess::YearAndPeriodOf(const DateTimeRec& calendar, bool period13, int& year, int& period) const {
  int endMonth = 0;
  int firstYear = 0;
  ReadMiscRecord(false, [&](const HeldRecord& r) {
    endMonth = r.GetShort(kFiscalMonthAt);
    firstYear = r.GetShort(kFiscalYearAt);
  });
  int endingYear = calendar.year;
  if (period13) {
    period = 13;
    if (endMonth < calendar.month) ++endingYear;
  } else {
    period = calendar.month - endMonth + 12;
    if (period > 12) {
      period -= 12;
      ++endingYear;
    }
  }
  year = endingYear - firstYear + 1;
  return period;
}

namespace {

// -1, 0 or 1 for earlier, the same and a later financial period.
int comparePeriods(int yearA, int periodA, int yearB, int periodB) {
  if (yearA != yearB) return yearA < yearB ? -1 : 1;
  if (periodA != periodB) return periodA < periodB ? -1 : 1;
  return 0;
}

// The calendar date of a day number, remembered for the last one asked:
// a list's filter holds every line against the same reference date.
// It depends on the day alone, so the memo never goes stale.
const DateTimeRec& referenceCalendar(std::uint32_t day) {
  thread_local struct {
    bool known = false;
    std::uint32_t day = 0;
    DateTimeRec calendar{};
  } last;
  if (!last.known || last.day != day) {
    last.calendar = CDate::Days2Date(day);
    last.day = day;
    last.known = true;
  }
  return last.calendar;
}

}  // namespace

int FileAccess::OrderOfDates(const CAccountingDate& date, const CAccountingDate& reference) const {
  const std::uint32_t day = date.GetDateInSeconds();
  const std::uint32_t refDay = reference.GetDateInSeconds();
  // Outside period 13 the financial period never falls as the day rises,
  // whatever month the year ends in: the days alone tell the order. Only
  // where the company's record is at hand already, so that no read or error
  // of it is left out.
  if (!date.IsPeriod13() && !reference.IsPeriod13() && MiscRecordKept(false)) {
    return day < refDay ? -1 : day > refDay ? 1 : 0;
  }
  int year = 0, period = 0, refYear = 0, refPeriod = 0;
  YearAndPeriodOf(CDate::Days2Date(day), date.IsPeriod13(), year, period);
  YearAndPeriodOf(referenceCalendar(refDay), reference.IsPeriod13(), refYear, refPeriod);
  const int order = comparePeriods(year, period, refYear, refPeriod);
  if (order != 0) return order;
  return day < refDay ? -1 : day > refDay ? 1 : 0;
}

bool FileAccess::IsPostDated(const CAccountingDate& date, const CAccountingDate& reference) const {
  return OrderOfDates(date, reference) > 0;
}

bool FileAccess::IsPreDated(const CAccountingDate& date, const CAccountingDate& reference) const {
  return OrderOfDates(date, reference) < 0;
}

CKVString FileAccess::GetRegionIdentifier() const {
  const std::uint16_t code = Synced(DMGetCountryCode(fHandle));
  for (const RegionRow& row : kRegions) {
    if (row.countryCode == code) return CKVString(row.region);
  }
  SystemLog("FileAccess::GetRegionIdentifier: File has an unknown country code");
  return CKVString();
}
