// Feeds arbitrary bytes to the readers of a build-list request's list
// parameters and sort order as if they had just arrived from a client: the
// kind of parameters that the first element (an unsigned char) picks as list id, filled by
// the server factory, then the sorter from where the parameters end.
//
// Whatever the counts and size words claim, no read may leave the message,
// every disjoint list held is a whole number of identifiers, reading ends
// within the message's elements, and what was read can be written again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/handles.h"
#include "lists/request/disjoint_lists.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/request/list_ui_data_factory.h"
#include "message/message.h"
#include "testing/lists/memory_file_reads.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  CMessage request(data, size);
  MemoryFileReads reads;
  unsigned char pick = 0;
  request.GetNext(pick);
  std::int32_t const list_id = pick + 1;
  std::unique_ptr<ListUIData> parameters = ServerListUIDataFactory::GetListUIData(list_id, reads, request);
  if (parameters == nullptr) parameters = std::make_unique<ListUIData>(reads);
  ListSorter sorter;
  sorter.InitWithMessage(request);

  DisjointLists const& lists = parameters->GetDisjointLists();
  for (std::int32_t id = -1; id < 16; ++id) {
    require(muHandleSize(lists.GetList(id)) % 4 == 0);
    require(lists.GetCurrentListCount(id) * 4 == muHandleSize(lists.GetList(id)));
    lists.IsElementInList(id, 0);
  }
  (void)parameters->ToText();

  CMessage reply(117);
  if (parameters->EncodeWithMessage(reply) && sorter.EncodeWithMessage(reply)) {
    require(reply.IsValid());
    ListUIData again(reads);
    again.Empty();
    again.InitWithMessage(reply);
    ListSorter sorter_again;
    sorter_again.InitWithMessage(reply);
    require(sorter_again.SortCount() == sorter.SortCount());
    require(again.GetDisjointLists().IsEmpty() == lists.IsEmpty());
  }
  parameters->Empty();
  return 0;
}
