// Account, card, item and category lists: walks of the master files. Most
// decide from the key bytes of one index alone; records are read only where
// a filter needs them. Every identifier found is appended, so a list is in
// index order until the sort.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/data_type.h"
#include "lists/records/held_record.h"
#include "lists/records/list_errors.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

constexpr std::int32_t kNoRecordID = 0;
constexpr std::int32_t kLocalCurrencyRecordID = 0;

// Search bytes in value form; returned keys as stored. A key walk reads
// only unsigned segments of its key, whose bytes are the same in both
// forms, so the keys are not converted back.
constexpr std::uint16_t kKeyMode = kFAKeyValueIn;

// Where a key walk reads a key: the 32-bit currency record identifier (-1
// when the key has none, never read), the 16-bit inactive flag and the
// 32-bit record identifier, as byte offsets into the key (unsigned
// segments all).
struct KeyPositions {
  int currency;
  int inactive;
  int id;
};

// Member file 4: index 5 (the account field at record offset 506 first)
// and index 6 (the same field, then the name).
constexpr int kAccountByNumberIndex = 5;
constexpr int kAccountByNameIndex = 6;
constexpr KeyPositions kAccountByNumberKey{8, 12, 14};
constexpr KeyPositions kAccountByNameKey{66, 70, 72};

// Member file 5: the record kind, for indexes 4 to 9 a flag word, then the
// number (even indexes) or the name and number (odd ones).
constexpr int kFirstFlaggedItemIndex = 4;

bool ItemKeyPositions(int index, KeyPositions& positions) {
  switch (index) {
    case 2: positions = {-1, 66, 68}; return true;
    case 3: positions = {-1, 130, 132}; return true;
    case 4:
    case 6:
    case 8: positions = {-1, 68, 70}; return true;
    case 5:
    case 7:
    case 9: positions = {-1, 132, 134}; return true;
    default: return false;
  }
}

// Member file 11: every card by name (2) or identifier (3), or the cards of
// one record kind by name (4) or identifier (5).
constexpr int kCardByNameIndex = 2;
constexpr int kCardByIdentifierIndex = 3;
constexpr int kCardKindByNameIndex = 4;
constexpr int kCardKindByIdentifierIndex = 5;

KeyPositions CardKeyPositions(int index) {
  switch (index) {
    case kCardByNameIndex: return {108, 112, 114};
    case kCardByIdentifierIndex: return {32, 36, 38};
    case kCardKindByNameIndex: return {110, 114, 116};
    default: return {34, 38, 40};
  }
}

// The index of a card walk: every card when the kind is 0 (or, where the
// caller says so, below 0), else the cards of that kind; by identifier when
// "sortBy" is 0, else by name.
int CardIndex(bool every_card, int sort_by) {
  if (every_card) return sort_by == 0 ? kCardByIdentifierIndex : kCardByNameIndex;
  return sort_by == 0 ? kCardKindByIdentifierIndex : kCardKindByNameIndex;
}

// Cards.
constexpr std::int32_t kCardCustomListsAt[] = {192, 196, 200};
constexpr AddressType kFirstAddress = 1;
constexpr int kZipCodeField = 4;
// Card link lists search the record kind offset by this.
constexpr int kCardLinkKindOffset = 14;

// Sort keys (field ids) that card lists add by "sortBy".
constexpr std::int32_t kCardSortBy3[] = {5777};
constexpr std::int32_t kCardSortBy4[] = {27059};
constexpr std::int32_t kCardSortBy5[] = {25967, 5799, 25258};

// Member file 14, index 2: the card's record identifier, then the dates.
constexpr int kContactLogByCardIndex = 2;
constexpr std::int32_t kContactDateAt = 24;
constexpr std::int32_t kRecontactDateAt = 32;

// Member file 13 in the order of index 6.
constexpr int kCategoryIndex = 6;

// Member file 24 by index 2; the word at 16 with 0x8000 set keeps a
// category out of lists.
constexpr int kPayrollCategoryIndex = 2;
constexpr std::int32_t kPayrollCategoryFlagsAt = 16;
constexpr std::uint16_t kPayrollCategoryHidden = 0x8000;
constexpr std::int32_t kPayrollSortKeys[] = {12618, 12601};

// One key as a key walk returned it; fields past its end read as 0.
class KeyView {
 public:
  KeyView(std::uint8_t const* bytes, int length) : mBytes(bytes), mLength(length) {}
  std::int16_t Short(int at) const {
    return Fits(at, 2) ? static_cast<std::int16_t>(codec::load_be16(mBytes + at)) : 0;
  }
  std::int32_t Long(int at) const {
    return Fits(at, 4) ? static_cast<std::int32_t>(codec::load_be32(mBytes + at)) : 0;
  }

 private:
  bool Fits(int at, int width) const { return at >= 0 && at <= mLength - width; }
  std::uint8_t const* mBytes;
  int mLength;
};

// The key steps a walk whose visits read nothing takes in one Data Manager call.
constexpr int kKeysPerStep = 32;

// Whether a walk's visits read the company file: only a walk whose visits
// do not may take its keys ahead of them, several in one call.
enum class Visits : std::uint8_t { kReadNothing, kReadFiles };

// Calls visit(KeyView) for every key of the index that begins with the
// `length` search bytes (every key for length 0), in index order.
template <typename Visit>
void WalkKeys(FileAccess const& access, std::int16_t file, int index, void const* search, int length, Visits visits,
              Visit visit) {
  std::uint8_t key[ListBuilder::kMaxKeyBufferLength];
  int key_length = sizeof key;
  bool found = access.FirstKeyMatch(file, index, kKeyMode, search, length, kCmprEQ, key, &key_length, nullptr);
  if (visits == Visits::kReadFiles) {
    while (found) {
      visit(KeyView(key, key_length));
      key_length = sizeof key;
      found = access.NextKeyMatch(file, index, kKeyMode, search, length, kCmprEQ, key, &key_length, nullptr);
    }
    return;
  }
  if (!found) return;
  visit(KeyView(key, key_length));
  std::uint8_t keys[kKeysPerStep * kFAKeyMatchLength];
  for (bool more = true; more;) {
    int stride = 0;
    int const n = access.NextKeyMatches(file, index, kKeyMode, search, length, kCmprEQ, keys, kKeysPerStep, &stride,
                                        &more);
    for (int i = 0; i < n; ++i) visit(KeyView(keys + static_cast<std::ptrdiff_t>(i) * stride, stride));
  }
}

// The identifier of a key that passes the active-only test and, when a
// currency is given, is in the local currency or that one; else kNoRecordID.
std::int32_t ListedId(KeyView const& key, KeyPositions const& at, bool active_only,
                      std::optional<std::int32_t> currency = std::nullopt) {
  if (active_only && key.Short(at.inactive) != 0) return kNoRecordID;
  if (currency.has_value()) {
    std::int32_t const key_currency = key.Long(at.currency);
    if (key_currency != kLocalCurrencyRecordID && key_currency != *currency) return kNoRecordID;
  }
  return key.Long(at.id);
}

// The 16-bit value of a search key.
struct SearchShort {
  explicit SearchShort(int value) { codec::store_be16(bytes, static_cast<std::uint16_t>(value)); }
  std::uint8_t bytes[2];
};

}  // namespace

// ---- Accounts ----------------------------------------------------------------------

void ListBuilder::BuildTreeList(int level_offset, std::int16_t file, int index, std::int32_t first_id) {
  auto level_of = [this](char** record, std::int32_t id) {
    char value[kValueBufferSize] = {};
    mCriteria.GetData(record, id, 0, value);
    return static_cast<std::int16_t>(codec::load_be16(reinterpret_cast<std::uint8_t const*>(value)));
  };

  std::int16_t base = 0;
  {
    char** const first = mAccess.UseRecord(file, first_id);
    HeldRecord const held(mAccess, file, first);
    // Data field 0 reads the level: what the client sent for it is replaced.
    mCriteria.SetDataField(0, file, ComparisonCriteria::kUnlinkedDataField, level_offset, 0, kDataTypeShort);
    mAccess.SetIndexPositionToRecordId(file, index, first_id);
    if (!held.IsValid()) return;
    base = level_of(first, first_id);
  }
  // Signed levels: the tree is the first record and every record after it
  // whose level is deeper than the first one's, up to the first that is not.
  if (mCriteria.PassCriteria(first_id)) AddToList(first_id);
  for (char** next = mAccess.NextRecord(file, index); next != nullptr; next = mAccess.NextRecord(file, index)) {
    HeldRecord const record(mAccess, file, next);
    if (level_of(next, record.GetRecordId()) <= base) break;
    if (mCriteria.PassCriteria(record.GetRecordId())) AddToList(record.GetRecordId());
  }
}

void ListBuilder::BuildCurrencyAccountList(bool by_name) {
  if (mAccess.IsLocalCurrency(mParameters->GetCurrencyRecordId())) {
    mParameters->SetCurrencyRecordId(kLocalCurrencyRecordID);
  }
  std::int32_t const currency = mParameters->GetCurrencyRecordId();
  bool const active_only = mParameters->GetActiveOnly();
  KeyPositions const at = by_name ? kAccountByNameKey : kAccountByNumberKey;
  SearchShort const listed(1);
  WalkKeys(mAccess, kAccountFile, by_name ? kAccountByNameIndex : kAccountByNumberIndex, listed.bytes,
           sizeof listed.bytes, Visits::kReadNothing, [&](KeyView const& key) {
             std::int32_t const id = ListedId(key, at, active_only, currency);
             if (id != kNoRecordID) AddToList(id);
           });
}

// ---- Items -------------------------------------------------------------------------

void ListBuilder::BuildItemList(int kind, int index, bool active_only) {
  KeyPositions at{};
  // An index that no item list walks (from a client's "includedType") has
  // no key layout to read: nothing is listed.
  if (!ItemKeyPositions(index, at)) return;
  // Indexes 4 to 9 list the items whose flag word of that index is 1.
  std::uint8_t search[4];
  codec::store_be16(search, static_cast<std::uint16_t>(kind));
  codec::store_be16(search + 2, 1);
  int const length = index >= kFirstFlaggedItemIndex ? 4 : 2;
  bool const searched = mListId == 78;
  WalkKeys(mAccess, kItemFile, index, search, length, searched ? Visits::kReadFiles : Visits::kReadNothing,
           [&](KeyView const& key) {
    std::int32_t const id = ListedId(key, at, active_only);
    if (id == kNoRecordID) return;
    if (searched && !PassesSearchCriteriaViewItem(id)) return;
    AddToList(id);
  });
}

// ---- Cards -------------------------------------------------------------------------

void ListBuilder::BuildCardList() {
  auto const kind = static_cast<std::int16_t>(mParameters->GetIncludedType());
  int const index = CardIndex(kind == 0, mParameters->GetSortBy());
  bool const active_only = mParameters->GetActiveOnly();
  KeyPositions const at = CardKeyPositions(index);
  SearchShort const search(kind);
  WalkKeys(mAccess, kCardFile, index, search.bytes, kind == 0 ? 0 : 2, Visits::kReadNothing, [&](KeyView const& key) {
    std::int32_t const id = ListedId(key, at, active_only);
    if (id != kNoRecordID) AddToList(id);
  });
}

void ListBuilder::BuildCurrencyCardList() {
  // The parameters keep the currency the client sent.
  std::int32_t currency = mParameters->GetCurrencyRecordId();
  if (mAccess.IsLocalCurrency(currency)) currency = kLocalCurrencyRecordID;
  auto const kind = static_cast<std::int16_t>(mParameters->GetIncludedType());
  int const index = CardIndex(kind <= 0, mParameters->GetSortBy());
  bool const active_only = mParameters->GetActiveOnly();
  KeyPositions const at = CardKeyPositions(index);
  SearchShort const search(kind);
  WalkKeys(mAccess, kCardFile, index, search.bytes, kind <= 0 ? 0 : 2, Visits::kReadNothing, [&](KeyView const& key) {
    std::int32_t const id = ListedId(key, at, active_only, currency);
    if (id != kNoRecordID) AddToList(id);
  });
}

namespace {

// The search values of a card link list, read once.
struct CardSearch {
  explicit CardSearch(CardListUIData const& p)
      : identifier_flags(p.GetSearchIdentifierFlags()),
        from_zip(p.GetSearchFromZipCodeString()),
        to_zip(p.GetSearchToZipCodeString()),
        custom_lists{p.GetSearchCustomList1RecordId(), p.GetSearchCustomList2RecordId(),
                     p.GetSearchCustomList3RecordId()},
        last_contact(static_cast<std::uint32_t>(p.GetSearchLastContactDate())),
        recontact(static_cast<std::uint32_t>(p.GetSearchRecontactDate())),
        enhanced(p.UseEnhancedSearch()) {}

  bool IsEmpty() const {
    return identifier_flags == 0 && from_zip.IsEmpty() && to_zip.IsEmpty() && custom_lists[0] == kNoRecordID &&
           custom_lists[1] == kNoRecordID && custom_lists[2] == kNoRecordID && last_contact == 0 &&
           recontact == 0 && !enhanced;
  }

  std::uint32_t identifier_flags;
  CKVString from_zip;
  CKVString to_zip;
  std::int32_t custom_lists[3];
  std::uint32_t last_contact;
  std::uint32_t recontact;
  bool enhanced;
};

// The contact-log test of one card: with a last-contact date, the card's
// latest log record was made before it; with a recontact date, some log
// record (tried from the latest back) has a recontact date on or before
// it. A card without log records fails either.
bool PassesContactDates(FileAccess const& access, std::int32_t card_id, CardSearch const& search) {
  if (search.last_contact == 0 && search.recontact == 0) return true;
  std::uint8_t key[4];
  codec::store_be32(key, static_cast<std::uint32_t>(card_id));
  char** found = access.LastRecordMatch(kContactLogFile, kContactLogByCardIndex, key, sizeof key, kCmprEQ);
  bool latest = true;
  while (found != nullptr) {
    HeldRecord const log(access, kContactLogFile, found);
    if (latest && search.last_contact != 0 &&
        static_cast<std::uint32_t>(log.GetLong(kContactDateAt)) >= search.last_contact) {
      return false;
    }
    if (search.recontact == 0) return true;
    latest = false;
    auto const recontact = static_cast<std::uint32_t>(log.GetLong(kRecontactDateAt));
    if (recontact != 0 && recontact <= search.recontact) return true;
    found = access.PrevRecordMatch(kContactLogFile, kContactLogByCardIndex, key, sizeof key, kCmprEQ);
  }
  return false;
}

// The tests of a card link list's search, in this order, the first that
// fails leaving the card out: identifier flags, zip code of the first
// address, custom lists, contact dates, the enhanced text search.
bool PassesCardSearch(ListBuilder& builder, HeldRecord const& card, char** record, CardSearch const& search) {
  FileAccess const& access = builder.GetFileAccess();
  if (!builder.MatchesIdentifiers(search.identifier_flags, record)) return false;
  if (search.from_zip.IsNotEmpty() || search.to_zip.IsNotEmpty()) {
    CKVString const zip = access.GetAddress(access.GetCardAddressId(record, kFirstAddress), kZipCodeField);
    if (!access.IsInRange(zip, search.from_zip, search.to_zip)) return false;
  }
  for (std::size_t n = 0; n < std::size(kCardCustomListsAt); ++n) {
    std::int32_t const wanted = search.custom_lists[n];
    if (wanted != 0 && card.GetLong(kCardCustomListsAt[n]) != wanted) return false;
  }
  if (!PassesContactDates(access, card.GetRecordId(), search)) return false;
  return !search.enhanced || builder.PassesSearchCriteriaViewCard(record);
}

// Each custom list of a card has an index of its own over the list's record
// identifier alone, which leaves out the cards on none.
constexpr int kCardCustomListIndex[] = {11, 12, 13};

// A card of the custom-list road: its stored key on the walked index and
// the bytes its batch read gave.
struct ListedCard {
  std::uint8_t key[kFAKeyMatchLength];
  std::vector<std::uint8_t> bytes;
};

// The cards of a search that asks for a custom list, read from that list's
// index rather than from the walked index whole: a card on another list or
// none fails the search at its custom-list test, and the tests before it
// (identifier flags, zip code) only read, so leaving it unread changes
// nothing listed. The cards found are put in the walked index's order by
// their stored keys on it (unique: each ends with the identifier), taken
// as that walk's batch reads take them, and then tested in that order as
// the walk tests them. Batch reads, as the walk's, move no position.
// False, nothing added, when no list is asked for or memory is short.
bool CardsOfCustomList(ListBuilder& builder, int index, void const* search, int length, CardSearch const& wanted) {
  std::size_t list = 0;
  while (list < std::size(wanted.custom_lists) && wanted.custom_lists[list] == kNoRecordID) ++list;
  if (list == std::size(wanted.custom_lists)) return false;
  FileAccess const& access = builder.GetFileAccess();
  int const list_index = kCardCustomListIndex[list];
  std::uint8_t list_key[4];
  codec::store_be32(list_key, static_cast<std::uint32_t>(wanted.custom_lists[list]));
  // The walk's search bytes in stored form, as its steps compare them.
  std::uint8_t prefix[kFAKeyMatchLength] = {};
  if (length > 0) {
    std::memcpy(prefix, search, static_cast<std::size_t>(length));
    access.TransformIXKey(kCardFile, index, prefix, sizeof prefix);
  }

  std::vector<ListedCard> cards;
  bool whole = true;
  access.StartIndexBatch(kCardFile, list_index);
  for (char** found = access.FirstRecordMatchBatch(kCardFile, list_index, list_key, sizeof list_key, kCmprEQ);
       found != nullptr;
       found = access.NextRecordMatchBatch(kCardFile, list_index, list_key, sizeof list_key, kCmprEQ)) {
    HeldRecord const card(access, kCardFile, found);
    if (!whole) continue;
    std::uint8_t key[kFAKeyMatchLength] = {};
    int key_length = kFARecordMatchLength;
    access.SetKeyFromRecord(kCardFile, index, found, key, &key_length, 0);
    access.TransformIXKey(kCardFile, index, key, sizeof key);
    if (length > 0 && std::memcmp(key, prefix, static_cast<std::size_t>(length)) != 0) continue;
    try {
      cards.emplace_back();
      std::memcpy(cards.back().key, key, sizeof key);
      cards.back().bytes.assign(card.GetBytes(), card.GetBytes() + card.GetSize());
    } catch (std::bad_alloc const&) {
      whole = false;
    }
  }
  access.EndIndexBatch(kCardFile, list_index);
  if (!whole) return false;

  std::sort(cards.begin(), cards.end(), [](ListedCard const& a, ListedCard const& b) {
    return std::memcmp(a.key, b.key, sizeof a.key) < 0;
  });
  char** record = muAllocHandle(0);
  if (record == nullptr) return false;
  for (ListedCard const& listed : cards) {
    if (!muSetHandleData(&record, listed.bytes.data(), static_cast<std::int32_t>(listed.bytes.size()))) {
      access.SetError(kListErrorMemory);
      break;
    }
    HeldRecord const card(access, kCardFile, record, false);
    if (PassesCardSearch(builder, card, record, wanted)) builder.AddToList(card.GetRecordId());
  }
  muDisposeHandle(record);
  return true;
}

std::span<std::int32_t const> CardSortKeys(int sort_by) {
  switch (sort_by) {
    case 3: return kCardSortBy3;
    case 4: return kCardSortBy4;
    case 5: return kCardSortBy5;
    default: return {};
  }
}

}  // namespace

bool ListBuilder::CardLinkListAddsSortKeys() const {
  auto const* parameters = dynamic_cast<CardListUIData const*>(mParameters);
  return parameters == nullptr || !CardSortKeys(parameters->GetSortBy()).empty();
}

void ListBuilder::BuildCardLinkList() {
  auto* parameters = dynamic_cast<CardListUIData*>(mParameters);
  if (parameters == nullptr) return;
  int const included = parameters->GetIncludedType();
  int const sort_by = parameters->GetSortBy();
  int const index = CardIndex(included == 0, sort_by);
  SearchShort const kind(included + kCardLinkKindOffset);
  void const* const key = included == 0 ? nullptr : kind.bytes;
  int const length = included == 0 ? 0 : 2;
  CardSearch const search(*parameters);

  if (search.IsEmpty()) {
    BuildLinkList(kCardFile, index, key, length, true, false);
  } else if (!CardsOfCustomList(*this, index, key, length, search)) {
    FileAccess const& access = mAccess;
    access.StartIndexBatch(kCardFile, index);
    char** found = length == 0 ? access.FirstRecordBatch(kCardFile, index)
                               : access.FirstRecordMatchBatch(kCardFile, index, key, length, kCmprEQ);
    while (found != nullptr) {
      {
        HeldRecord const card(access, kCardFile, found);
        if (PassesCardSearch(*this, card, found, search)) AddToList(card.GetRecordId());
      }
      found = length == 0 ? access.NextRecordBatch(kCardFile, index)
                          : access.NextRecordMatchBatch(kCardFile, index, key, length, kCmprEQ);
    }
    access.EndIndexBatch(kCardFile, index);
  }

  mSorter.SetFileId(kCardFile);
  for (std::int32_t field : CardSortKeys(sort_by)) mSorter.AddSort(field);
}

// ---- Categories ----------------------------------------------------------------------

void ListBuilder::BuildCategoryList() {
  FileAccess const& access = mAccess;
  for (std::int32_t id = access.FirstKeyID(kJobFile, kCategoryIndex); id != kNoRecordID;
       id = access.NextKeyID(kJobFile, kCategoryIndex)) {
    AddToList(id);
  }
}

void ListBuilder::BuildPayrollCategoryList() {
  FileAccess const& access = mAccess;
  std::int32_t const wages = access.GetPayrollWagesRecord();
  for (char** found = access.FirstRecord(kPayrollCategoryFile, kPayrollCategoryIndex); found != nullptr;
       found = access.NextRecord(kPayrollCategoryFile, kPayrollCategoryIndex)) {
    HeldRecord const category(access, kPayrollCategoryFile, found);
    auto const flags = static_cast<std::uint16_t>(category.GetShort(kPayrollCategoryFlagsAt));
    if ((flags & kPayrollCategoryHidden) == 0 && category.GetRecordId() != wages) AddToList(category.GetRecordId());
  }
  mSorter.SetFileId(kPayrollCategoryFile);
  for (std::int32_t field : kPayrollSortKeys) mSorter.AddSort(field);
}
