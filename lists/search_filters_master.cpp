// Search filters over master records: texts, items and cards.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

bool ListBuilder::EnhancedSearchFindString(CKVString const&, CKVString const&) const { return false; }
bool ListBuilder::EnhancedSearchFoundString(int position) const { return position != -1; }
bool ListBuilder::PassesSearchCriteriaViewItem(std::int32_t) { return true; }
bool ListBuilder::PassesSearchCriteriaViewCard(char**) { return true; }
bool ListBuilder::MatchesIdentifiers(std::uint32_t, char**) { return true; }
