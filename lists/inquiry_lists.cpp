// Transaction inquiry, the items register and the search-by dispatch.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

void ListBuilder::BuildTransactionInquiryList() {}
void ListBuilder::BuildItemsRegisterList() {}
void ListBuilder::BuildSearchByList(int, std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
