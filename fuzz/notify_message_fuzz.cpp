// Received notification messages: whatever a peer sends lands in the
// registered user's notify buffer and is cut into router messages for the
// event queues, from which every event is then taken.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/handles.h"
#include "server/notify/im_interface.h"

namespace {

IMHandle MakeRegisteredHandle() {
  IMConfig config;
  std::strcpy(config.fNetworkType, "TAVOP");
  IMHandle const handle = IMInitialize(config);
  IMNodeStored node;
  IMError error;
  IMRegisterUser(handle, 7, "Fuzz", 4, kIMProtocolNoNetwork, node, kIMKindLocal, 0, error);
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static IMHandle const handle = MakeRegisteredHandle();
  IMManager* manager = IMGlobal::Find(handle)->GetRouter().GetManager();
  manager->AddNotifyMessage(data, static_cast<std::int32_t>(size > 4096 ? 4096 : size));
  IMError error;
  // Every refused message consumes what it took; the loop ends when the
  // buffer is empty.
  while (manager->IsNotifyMessageWaiting()) IMRProcessEvents(handle, error);

  std::int16_t field = 0;
  std::int32_t record = 0;
  while (IMRGetFieldChangedEvent(handle, field, record, error)) {
  }
  for (auto get : {IMRGetListUpdateEvent, IMRGetFcnUpdateEvent, IMRGetChkWindEvent}) {
    std::int16_t code = 0;
    char** parameter = nullptr;
    while (get(handle, code, parameter, error)) parameter = muDisposeHandle(parameter);
  }
  return 0;
}
