// The list requests 117 and 118: the list-engine objects decoded from the
// request, the Data Manager's list build over the connection's company
// file, and the list answered as big-endian identifiers.
//
// Selection criteria the list engine cannot hold or follow are refused
// before any build: b false, an empty list and kListErrorBadCriteria.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/list_errors.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/request/list_ui_data_factory.h"
#include "server/handlers/handler_support.h"

using namespace server_handlers;

namespace {

constexpr std::uint32_t kIdentifierSize = 4;

// b (a list came back), H the identifiers in network order (size 0 for
// none); the list is given up to the reply.
void AddList(CMessage& message, OwnedHandle const& list) {
  CHostToNetworkByteOrderHelper::HList(list.get(), kIdentifierSize);
  message.Add(list.get() != nullptr);
  message.Add(list.get());
}

// Request 117 in: l list type; the criteria; the list parameters of the
// list type's kind; the sort order.
// Out: b; H; the sort order as the build left it; i the builder's error.
void BuildList(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  std::int32_t const listId = NextLong(message);
  FileAccess access(HandleOf(state));
  ComparisonCriteria criteria(access);
  ListSorter sorter;
  int error = criteria.InitWithMessage(message);
  char** built = nullptr;
  if (error == 0) {
    // A list type of no family has no parameters to read, so the sort
    // order's place in the request is unknown: no list, nothing built.
    std::unique_ptr<ListUIData> parameters = ServerListUIDataFactory::GetListUIData(listId, access, message);
    if (parameters != nullptr) {
      sorter.InitWithMessage(message);
      built = Manager().DMBuildList(access, listId, criteria, *parameters, sorter, error);
    }
  }
  OwnedHandle const list(built);
  message.Empty();
  AddList(message, list);
  sorter.EncodeWithMessage(message);
  message.Add(error);
}

// Request 118 in: l list type; s member file; i index; P key; i key length;
// b ascending; b restrict; the criteria. Out: b; H; i the builder's error.
void BuildLinkList(DM_GLOBAL* state, CMessage& message) {
  message.ResetCurrentIndex();
  std::int32_t const listId = NextLong(message);
  auto const file = Next<std::int16_t>(message);
  auto const index = Next<int>(message);
  auto const block = Next<CPointer>(message);
  // The file access reads at most this much of a key: a longer length
  // changes nothing, and the buffer below holds it whole.
  int const length = std::clamp(Next<int>(message), 0, ListBuilder::kMaxKeyBufferLength);
  bool const ascending = Next<bool>(message);
  bool const restrict = Next<bool>(message);
  FileAccess access(HandleOf(state));
  ComparisonCriteria criteria(access);
  int error = criteria.InitWithMessage(message);
  char** built = nullptr;
  if (error == 0) {
    // Zero-extended to the key length, so that no length reads past the
    // client's block.
    std::vector<std::uint8_t> key(std::max<std::size_t>(block.SizeOf(), static_cast<std::size_t>(length)), 0);
    if (block.SizeOf() > 0) std::memcpy(key.data(), static_cast<void const*>(block), block.SizeOf());
    CNetworkToHostByteOrderHelper::IndexKey(file, index, key.data());
    built = Manager().DMBuildLinkList(access, listId, file, index, key.empty() ? nullptr : key.data(), length,
                                      ascending, restrict, criteria, error);
  }
  OwnedHandle const list(built);
  message.Empty();
  AddList(message, list);
  message.Add(error);
}

}  // namespace

void ServerDM::DMBuildList(DM_GLOBAL* state, CMessage& message) { BuildList(state, message); }
void ServerDM::DMBuildLinkList(DM_GLOBAL* state, CMessage& message) { BuildLinkList(state, message); }
