/*
 * Turns a list identifier into a parameter object of the matching kind and, for a server request,
 * fills it. The identifier is matched against a table of ranges to get a family, and the family
 * picks one of the virtual creators, whose object starts with its kind's defaults. The request's
 * message is read into that object afterwards, so entries that were sent win over defaults. The
 * factory also remembers the last identifier asked for, which all users of the process-wide
 * instance share.
 */
#include "lists/request/list_ui_data_factory.h"

#include <new>

#include "foundation/app_debug.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

// The families of the buildable lists, one row per run of identifiers.
struct FamilyRow {
  // Both ends are inclusive, so a single identifier is a row with first equal to last, such as
  // {134, 134}.
  std::int32_t first, last;
  ListUIDataFamily family;
};
using F = ListUIDataFamily;
// No identifier lies in two rows, so the order of the rows does not matter; a new row must keep to
// that, because the scan stops at the first match. Identifier 28 falls between {26, 27} and {29,
// 29} and has no family.
constexpr FamilyRow kFamilies[] = {
    // first last family
    {1, 8, F::kItem},            {78, 79, F::kItem},          {134, 134, F::kItem},
    {136, 136, F::kItem},        {142, 145, F::kItem},        {167, 168, F::kItem},
    {310, 310, F::kItem},
    {9, 10, F::kAccount},        {72, 73, F::kAccount},       {81, 81, F::kAccount},
    {109, 109, F::kAccount},     {114, 114, F::kAccount},     {296, 296, F::kAccount},
    {360, 360, F::kAccount},     {375, 375, F::kAccount},     {381, 381, F::kAccount},
    {17, 22, F::kCard},          {122, 126, F::kCard},        {153, 157, F::kCard},
    {161, 165, F::kCard},        {173, 183, F::kCard},        {211, 211, F::kCard},
    {26, 27, F::kTransaction},   {29, 29, F::kTransaction},   {38, 41, F::kTransaction},
    {206, 207, F::kTransaction}, {238, 238, F::kTransaction}, {259, 259, F::kTransaction},
    {369, 369, F::kTransaction},
    {70, 70, F::kPlain},         {80, 80, F::kPlain},         {141, 141, F::kPlain},
    {266, 266, F::kPlain},
};

template <typename Kind>
std::unique_ptr<ListUIData> Make(ListFileReads const& file_access) {
  try {
    // The kind's constructor runs inside the try as well. Only std::bad_alloc becomes null;
    // another exception would pass on to the caller.
    return std::make_unique<Kind>(file_access);
  } catch (std::bad_alloc const&) {
    return nullptr;
  }
}

}  // namespace

ListUIDataFamily ListUIDataFamilyOf(std::int32_t list_id) {
  for (FamilyRow const& row : kFamilies) {
    if (list_id >= row.first && list_id <= row.last) return row.family;
  }
  return ListUIDataFamily::kNone;
}

ListUIDataFactory& ListUIDataFactory::GetListUIDataFactory() {
  static ListUIDataFactory factory;
  return factory;
}

std::unique_ptr<ListUIData> ListUIDataFactory::CreateAccountListUIData(ListFileReads const& file_access) {
  return Make<AccountListUIData>(file_access);
}
std::unique_ptr<ListUIData> ListUIDataFactory::CreateCardListUIData(ListFileReads const& file_access) {
  return Make<CardListUIData>(file_access);
}
std::unique_ptr<ListUIData> ListUIDataFactory::CreateItemListUIData(ListFileReads const& file_access) {
  return Make<ItemListUIData>(file_access);
}
std::unique_ptr<ListUIData> ListUIDataFactory::CreateListUIData(ListFileReads const& file_access) {
  return Make<ListUIData>(file_access);
}
std::unique_ptr<ListUIData> ListUIDataFactory::CreateTransactionListUIData(ListFileReads const& file_access) {
  return Make<TransactionListUIData>(file_access);
}

std::unique_ptr<ListUIData> ListUIDataFactory::CreateListUIData(std::int32_t list_id, ListFileReads const& file_access) {
  // Set before the family is known, so GetLastListId also reports an identifier that got no
  // object.
  mListId = list_id;
  switch (ListUIDataFamilyOf(list_id)) {
    case ListUIDataFamily::kItem: return CreateItemListUIData(file_access);
    case ListUIDataFamily::kAccount: return CreateAccountListUIData(file_access);
    case ListUIDataFamily::kCard: return CreateCardListUIData(file_access);
    case ListUIDataFamily::kTransaction: return CreateTransactionListUIData(file_access);
    case ListUIDataFamily::kPlain: return CreateListUIData(file_access);
    case ListUIDataFamily::kNone: break;
  }
  // Reached only for kNone: a creator that runs out of memory returns its null from the switch,
  // without this message. The shared factory logs its plain name, another instance
  // "ClientListUIDataFactory".
  char const* prefix = this == &GetListUIDataFactory() ? "" : "Client";
  AppDebugMsg("%sListUIDataFactory::CreateListUIData: You asked for ListUIData for a list id %d that has no case entry.",
              prefix, static_cast<int>(list_id));
  return nullptr;
}

std::unique_ptr<ListUIData> ServerListUIDataFactory::GetListUIData(std::int32_t list_id, ListFileReads const& file_access,
                                                                   CMessage& message) {
  std::unique_ptr<ListUIData> data = ListUIDataFactory::GetListUIDataFactory().CreateListUIData(list_id, file_access);
  if (data) data->InitWithMessage(message);
  return data;
}
