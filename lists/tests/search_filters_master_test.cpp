/*
 * Runs the list builder's search filters one record at a time, without building a list. The
 * fixture writes one item, two cards and their linked texts and addresses. Each test then fills a
 * parameters object, hands its address to a ListBuilder and compares the filter's answer with a
 * table of cases. The parameters must outlive the builder, which reads them when a filter is
 * called, so a test may change a setting between two calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/master_lists_fixture.h"

namespace {

class MasterSearchFilters : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is tested
    // again here before any record is written.
    if (IsSkipped() || HasFatalFailure()) return;
    // An item with its card and alpha texts.
    Item item;
    item.id = 1;
    item.number = "AB-1";
    item.name = "Widget";
    item.card = 50;
    item.alpha = 60;
    put(item);
    CardRecord owner;
    owner.id = 50;
    owner.lastName = "Smith";
    put(owner);
    put(TextRecord{2, 60, {"first text", "two", "three", "four", "fifth text"}});

    // An individual with five addresses, one with its flag clear.
    CardRecord person;
    person.id = 70;
    person.flags = 0x8000;
    person.firstName = "Ann";
    person.name = "Baker and Co";
    person.identifier = "C-100";
    person.addresses = {81, 82, 83, 84, 85};
    person.identifierFlags = 0x7;
    put(person);
    // The second card copies names, identifier and addresses and differs only in id and the two
    // flag words, so a different answer for 71 comes from its flags.
    CardRecord company = person;
    company.id = 71;
    company.flags = 0;
    company.identifierFlags = 0x4;
    put(company);
    for (std::int32_t a = 81; a <= 85; ++a) {
      std::vector<std::string> fields;
      // Each text names its address and field: field f sits at index f - 1, so "a81f7" is field 7
      // of address 81. The three overrides below put a distinctive text in one address each, which
      // a search finds only if it goes beyond the first address.
      for (int f = 1; f <= 12; ++f) fields.push_back("a" + std::to_string(a) + "f" + std::to_string(f));
      if (a == 84) fields[8] = "Springfield";
      if (a == 82) fields[0] = "Harbour Road";
      if (a == 85) fields[11] = "Gate code 9";
      put(TextRecord{18, a, fields});
    }
  }

  // The card held while `test` runs, given back after.
  template <typename Test>
  bool withCard(std::int32_t id, Test test) {
    char** card = fAccess->UseRecord(11, id);
    // A non-fatal check, because the fatal form can't be used in a function that returns a value.
    EXPECT_NE(card, nullptr) << id;
    bool const result = test(card);
    fAccess->ReleaseRecord(11, card);
    return result;
  }
};

TEST_F(MasterSearchFilters, TextMatchIsUpperCaseAndAnchoredBySearchHow) {
  struct Case {
    int how;
    char const* text;
    char const* search;
    bool matches;
  };
  // With how 0 the text must begin with the search text; with how 1 it may hold it anywhere.
  // "XABC" therefore contains "AB" at position 1 and passes only with how 1. The search texts here
  // are already upper case, so the "abc" rows show the searched text being raised.
  constexpr Case kCases[] = {
      {0, "ABC", "AB", true},   {0, "XABC", "AB", false}, {1, "ABC", "AB", true},
      {1, "XABC", "AB", true},  {0, "abc", "AB", true},   {1, "abc", "AB", true},
      {1, "XYZ", "AB", false},  {0, "A", "AB", false},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.search + " how " + std::to_string(c.how));
    ListUIData parameters(*fAccess);
    parameters.SetSearchHow(c.how);
    ListBuilder builder(*fAccess, 78, *fCriteria, &parameters, fSorter);
    EXPECT_EQ(builder.EnhancedSearchFindString(CKVString(c.text), CKVString(c.search)), c.matches);
  }
  ListUIData anchored(*fAccess);
  ListBuilder builder(*fAccess, 78, *fCriteria, &anchored, fSorter);
  // The argument acts as the position of a match: 0 passes when anchored, 3 passes only once how
  // is 1, and -1, nothing found, fails either way.
  EXPECT_TRUE(builder.EnhancedSearchFoundString(0));
  EXPECT_FALSE(builder.EnhancedSearchFoundString(3));
  EXPECT_FALSE(builder.EnhancedSearchFoundString(-1));
  anchored.SetSearchHow(1);
  EXPECT_TRUE(builder.EnhancedSearchFoundString(3));
  EXPECT_FALSE(builder.EnhancedSearchFoundString(-1));
}

TEST_F(MasterSearchFilters, ItemSearchReadsTheTextOfItsSearchType) {
  struct Case {
    std::int32_t item;
    int type;
    int how;
    char const* search;
    int included;
    bool passes;
  };
  // Types 2 and 4 read different texts of the same alpha record, so "fifth" passes for one and
  // fails for the other. Type 3 follows the item's link to card 50 and matches "Smith".
  constexpr Case kCases[] = {
      {1, 0, 0, "ab", 0, true},       // item number at 138
      {1, 0, 0, "B-1", 0, false},     // not at its start
      {1, 0, 1, "B-1", 0, true},
      {1, 1, 0, "WID", 0, true},      // item name at 170
      {1, 2, 0, "FIFTH", 0, true},    // alpha text 5
      {1, 4, 0, "first", 0, true},    // alpha text 1
      {1, 4, 0, "fifth", 0, false},
      {1, 3, 0, "smi", 0, true},      // the card's name
      {1, 7, 0, "A", 0, false},       // no text for type 7
      {1, 7, 0, "", 0, true},         // no search text: no search
      {1, 0, 0, "ZZ", -1, true},      // included type -1: no search
      {0, 0, 0, "ab", 0, false},      // no identifier
      {999, 0, 0, "ab", 0, false},    // an item that cannot be read
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("item " + std::to_string(c.item) + " type " + std::to_string(c.type) + " search " + c.search);
    ItemListUIData parameters(*fAccess);
    parameters.SetSearchByType(c.type);
    parameters.SetSearchHow(c.how);
    parameters.SetSearchItemNumberString(CKVString(c.search));
    parameters.SetIncludedType(c.included);
    ListBuilder builder(*fAccess, 78, *fCriteria, &parameters, fSorter);
    EXPECT_EQ(builder.PassesSearchCriteriaViewItem(c.item), c.passes);
    // The item, card and text records read on the way must be given back on every outcome,
    // including the early refusals.
    EXPECT_EQ(heldRecords(), 0);
  }
}

TEST_F(MasterSearchFilters, CardSearchReadsTheTextOrAddressesOfItsSearchType) {
  struct Case {
    std::int32_t card;
    int type;
    char const* search;
    bool passes;
  };
  // Address types pass if any of the five addresses matches. The "a81f1" row rules out more than
  // field 1: it is also the start of "a81f10" to "a81f12", so type 3 can't be reading those fields
  // either. For types 5 to 9 the field is the type less 4, so type 9 reads field 5.
  constexpr Case kCases[] = {
      {70, 0, "an", true},            // first name of an individual
      {71, 0, "Ann", false},          // flag 0x8000 clear: the text is not looked at
      {70, 1, "bak", true},           // name at 68
      {70, 1, "co", false},
      {70, 2, "c-1", true},           // identifier at 122
      {70, 3, "spring", true},        // field 9 of address 4 only
      {70, 3, "a81f7", true},         // field 7 of address 1
      {70, 3, "a81f1", false},        // field 1 is not an address line
      {70, 4, "gate", true},          // field 12 of address 5
      {70, 5, "harbour", true},       // field 1 of address 2
      {70, 5, "a81f2", false},
      {70, 6, "a83f2", true},         // 6 to 9: fields 2 to 5
      {70, 9, "a85f5", true},
      {70, 9, "a85f4", false},
      {70, 12, "nothing", true},      // a type without a test
      {70, -2, "nothing", true},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("card " + std::to_string(c.card) + " type " + std::to_string(c.type) + " search " + c.search);
    CardListUIData parameters(*fAccess);
    parameters.SetSearchByType(c.type);
    parameters.SetSearchNameString(CKVString(c.search));
    ListBuilder builder(*fAccess, 22, *fCriteria, &parameters, fSorter);
    EXPECT_EQ(withCard(c.card, [&](char** card) { return builder.PassesSearchCriteriaViewCard(card); }), c.passes);
    // A null card fails for each type in the table, even 12 and -2, which let a real card through.
    EXPECT_EQ(builder.PassesSearchCriteriaViewCard(nullptr), false);
  }
}

TEST_F(MasterSearchFilters, IdentifierFlagsMustAllBeSet) {
  struct Case {
    std::int32_t card;
    std::uint32_t wanted;
    bool passes;
  };
  // Every wanted bit must be present: card 71 holds 0x4, so 0x5 leaves bit 0x1 unmet and fails,
  // while card 70 with 0x7 passes. A wanted value of 0 asks for nothing and passes both.
  constexpr Case kCases[] = {{70, 0, true}, {71, 0, true}, {70, 0x5, true}, {71, 0x5, false}, {71, 0x4, true}};
  CardListUIData parameters(*fAccess);
  ListBuilder builder(*fAccess, 22, *fCriteria, &parameters, fSorter);
  for (Case const& c : kCases) {
    SCOPED_TRACE("card " + std::to_string(c.card) + " wanted " + std::to_string(c.wanted));
    EXPECT_EQ(withCard(c.card, [&](char** card) { return builder.MatchesIdentifiers(c.wanted, card); }), c.passes);
  }
  // Unlike the text search, this filter passes a null card, even with all bits wanted.
  EXPECT_TRUE(builder.MatchesIdentifiers(0xFFFFFFFF, nullptr));
}

// A card image that ends inside its identifier text, without a terminator:
// the text stops at the record's end and fields past it read as 0.
TEST_F(MasterSearchFilters, CardTextsStopAtTheRecordsEnd) {
  // The identifier starts at 122, so 126 bytes leave room for exactly four characters and no
  // terminator.
  char** card = muAllocHandle(126);
  ASSERT_NE(card, nullptr);
  std::memset(*card, 0, 126);
  codec::store_be32(reinterpret_cast<std::uint8_t*>(*card) + 8, 72);
  std::memcpy(*card + 122, "C-10", 4);
  CardListUIData parameters(*fAccess);
  parameters.SetSearchByType(2);
  parameters.SetSearchNameString(CKVString("C-10"));
  ListBuilder builder(*fAccess, 22, *fCriteria, &parameters, fSorter);
  EXPECT_TRUE(builder.PassesSearchCriteriaViewCard(card));
  // The fifth character would lie beyond the image, so the longer search text must fail rather
  // than match whatever follows in memory.
  parameters.SetSearchNameString(CKVString("C-100"));
  EXPECT_FALSE(builder.PassesSearchCriteriaViewCard(card));
  parameters.SetSearchByType(3);
  parameters.SetSearchNameString(CKVString("a81f7"));
  EXPECT_FALSE(builder.PassesSearchCriteriaViewCard(card)) << "no addresses inside the image";
  EXPECT_FALSE(builder.MatchesIdentifiers(0x1, card));
  // This handle was allocated here and not obtained through UseRecord, so it is disposed of
  // directly instead of released.
  muDisposeHandle(card);
}

}  // namespace
