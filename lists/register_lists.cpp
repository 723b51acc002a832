// Sales and purchases registers, payables and receivables, recurring transactions.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

void ListBuilder::BuildSalesAndPurchasesRegisterList() {}
void ListBuilder::BuildAnalyzePayablesAndReceivablesList() {}
void ListBuilder::BuildRecurringTransactionsList() {}
