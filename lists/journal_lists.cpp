// The journal list and the bank register.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

void ListBuilder::BuildTransactionList() {}
void ListBuilder::BuildBankRegisterList() {}
