// Search-by walks over transaction lines.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

// Six walks with one and the same parameter list, each with an empty body. A call reads none of
// its arguments, touches no member of ListBuilder and leaves a list being built as it stood, so
// the order of calls makes no difference. They return void, so a caller can't learn from the call
// itself that nothing was added. The parameters are unnamed because no body uses them.
void ListBuilder::BuildSearchByAccountList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
void ListBuilder::BuildSearchByCardList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
void ListBuilder::BuildSearchByItemList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
void ListBuilder::BuildSearchByInvoiceOrOrderList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
void ListBuilder::BuildSearchByPayrollCategoryList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
void ListBuilder::BuildSearchByCategoryOrJobList(std::int32_t, int, CAccountingDate const&, CAccountingDate const&, CKVString const&, CKVString const&, double, double, CKVString const&, std::int32_t, bool) {}
