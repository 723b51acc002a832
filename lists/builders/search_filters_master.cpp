// Search filters over master records: the enhanced text search of item and
// card lists and the identifier flags of cards. Each reads what it needs
// through the builder's FileAccess, gives back every record it held and
// answers whether the record stays in the list.
#include <cstdint>
#include <initializer_list>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/card_fields.h"
#include "lists/records/held_record.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

// Items.
constexpr std::int32_t kItemCardAt = 100;
constexpr std::int32_t kItemNumberAt = 138;
constexpr std::int32_t kItemNameAt = 170;
constexpr std::int32_t kItemAlphaAt = 496;
constexpr int kItemAlphaTextFirst = 1;
constexpr int kItemAlphaTextFifth = 5;

// Cards.
constexpr std::int32_t kCardFirstNameAt = 47;
constexpr std::int32_t kCardNameAt = 68;
constexpr std::int32_t kCardIdentifierAt = 122;
constexpr std::int32_t kCardIdentifierFlagsAt = 180;
constexpr AddressType kFirstAddress = 1;
constexpr AddressType kLastAddress = 5;

// The card search types, by "searchByType".
enum CardSearch : int {
  kCardSearchFirstName = 0,
  kCardSearchName = 1,
  kCardSearchIdentifier = 2,
  kCardSearchAddressLines = 3,
  kCardSearchAddressField12 = 4,
  kCardSearchAddressField1 = 5,  // 5 to 9: address fields 1 to 5
  kCardSearchAddressField5 = 9,
};

// The item search types, by "searchByType".
enum ItemSearch : int {
  kItemSearchNumber = 0,
  kItemSearchName = 1,
  kItemSearchAlphaFifth = 2,
  kItemSearchCardName = 3,
  kItemSearchAlphaFirst = 4,
};

}  // namespace

bool ListBuilder::EnhancedSearchFindString(CKVString const& text, CKVString const& search) const {
  CKVString const upper_text = text.ToUpper();
  CKVString const upper_search = search.ToUpper();
  return EnhancedSearchFoundString(upper_text.Find(static_cast<char const*>(upper_search)));
}

bool ListBuilder::EnhancedSearchFoundString(int position) const {
  // "searchHow" 0 asks for texts that begin with the search string, any
  // other value for texts that hold it anywhere.
  if (mParameters->GetSearchHow() != 0) return position >= 0;
  return position == 0;
}

bool ListBuilder::PassesSearchCriteriaViewItem(std::int32_t item_id) {
  if (item_id == 0) return false;
  auto const* parameters = dynamic_cast<ItemListUIData const*>(mParameters);
  if (parameters == nullptr || !parameters->UseEnhancedSearch()) return true;
  CKVString text;
  {
    HeldRecord item(mAccess, kItemFile, item_id);
    if (!item.IsValid()) return false;
    switch (parameters->GetSearchByType()) {
      case kItemSearchNumber: text = item.GetText(kItemNumberAt); break;
      case kItemSearchName: text = item.GetText(kItemNameAt); break;
      case kItemSearchAlphaFifth: text = mAccess.GetAlpha(item.GetLong(kItemAlphaAt), kItemAlphaTextFifth); break;
      case kItemSearchCardName: text = mAccess.GetCardName(item.GetLong(kItemCardAt)); break;
      case kItemSearchAlphaFirst: text = mAccess.GetAlpha(item.GetLong(kItemAlphaAt), kItemAlphaTextFirst); break;
      default: break;
    }
  }
  return EnhancedSearchFindString(text, parameters->GetSearchItemNumberString());
}

bool ListBuilder::PassesSearchCriteriaViewCard(char** card) {
  if (card == nullptr) return false;
  auto const* parameters = dynamic_cast<CardListUIData const*>(mParameters);
  if (parameters == nullptr || !parameters->UseEnhancedSearch()) return true;
  HeldRecord const record(mAccess, kCardFile, card, false);
  CKVString const search = parameters->GetSearchNameString();
  auto matches = [&](CKVString const& text) { return EnhancedSearchFindString(text, search); };
  // The first of the card's addresses 1 to 5 whose field of the given
  // numbers, tried in order, matches; a card without an address has nothing
  // to match.
  auto any_address = [&](std::initializer_list<int> fields) {
    for (AddressType n = kFirstAddress; n <= kLastAddress; ++n) {
      std::int32_t const address = mAccess.GetCardAddressId(card, n);
      if (address == 0) continue;
      for (int field : fields) {
        if (matches(mAccess.GetAddress(address, field))) return true;
      }
    }
    return false;
  };

  int const type = parameters->GetSearchByType();
  switch (type) {
    case kCardSearchFirstName:
      if ((static_cast<std::uint16_t>(record.GetShort(card_fields::kFlagsAt)) & card_fields::kIndividualFlag) == 0) return false;
      return matches(record.GetText(kCardFirstNameAt));
    case kCardSearchName: return matches(record.GetText(kCardNameAt));
    case kCardSearchIdentifier: return matches(record.GetText(kCardIdentifierAt));
    case kCardSearchAddressLines: return any_address({7, 8, 9});
    case kCardSearchAddressField12: return any_address({12});
    default: break;
  }
  if (type >= kCardSearchAddressField1 && type <= kCardSearchAddressField5) {
    return any_address({type - kCardSearchAddressField1 + 1});
  }
  // Types the client does not search by leave every card in.
  return true;
}

bool ListBuilder::MatchesIdentifiers(std::uint32_t wanted, char** card) {
  if (card == nullptr) return true;
  HeldRecord const record(mAccess, kCardFile, card, false);
  auto const flags = static_cast<std::uint32_t>(record.GetLong(kCardIdentifierFlagsAt));
  return (flags & wanted) == wanted;
}
