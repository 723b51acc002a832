// Account, card, item and category lists: walks of the master files.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

void ListBuilder::BuildTreeList(int, std::int16_t, int, std::int32_t) {}
void ListBuilder::BuildCurrencyAccountList(bool) {}
void ListBuilder::BuildItemList(int, int, bool) {}
void ListBuilder::BuildCardList() {}
void ListBuilder::BuildCurrencyCardList() {}
void ListBuilder::BuildCardLinkList() {}
void ListBuilder::BuildCategoryList() {}
void ListBuilder::BuildPayrollCategoryList() {}
