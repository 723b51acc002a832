/*
 * Carries events between this user's event queues and the other users' nodes, through the one
 * manager that RegisterUser makes. Outgoing, BroadcastEvents brings fNodes in line with the stored
 * records, packs the queues' payloads behind headers and sends the result to the nodes. Incoming,
 * PreProcessEvents fetches what has arrived and ProcessEvents then hands the payloads to the
 * queues of their types. A non-null fManager means that a user is registered.
 */
#include "server/notify/im_router.h"

#include <cstring>
#include <new>

#include "server/notify/im_global.h"
#include "server/notify/im_manager_no_network.h"
#include "server/notify/im_notify.h"
#include "server/notify/router_msg_header.h"

namespace {
// The least room worth asking a queue for: a header and one byte.
constexpr std::int32_t kLeastRoom = RouterMsgHeader::kSize + 1;
}  // namespace

IMRouter::~IMRouter() { Release(); }

bool IMRouter::IsEnabled() const { return fGlobal.IsIMEnabled(); }

// A disabled layer is reported before a missing user. After success the caller may use fManager
// without a null check.
IMError IMRouter::CheckUser(std::int32_t function) const {
  if (!IsEnabled()) return imMakeError(kIMNotEnabled, function);
  if (!fManager) return imMakeError(kIMNoUser, function);
  return {};
}

IMError IMRouter::Initialize(std::string_view network_type) {
  if (network_type.empty()) return imMakeError(kIMInternal, kIMFnRouterInitialize);
  std::memset(fNetworkType, 0, sizeof fNetworkType);
  network_type.copy(fNetworkType, sizeof fNetworkType - 1);
  return {};
}

IMError IMRouter::SetIMEnabled(bool) {
  if (fManager) return imMakeError(kIMInternal, kIMFnRouterSetIMEnabled);
  return {};
}

void IMRouter::DestroyManager() {
  if (fManager) fManager->Release();
  fManager.reset();
}

IMError IMRouter::MakeManager(std::int32_t user_id, std::string_view user_name,
                              std::int16_t protocol, std::int16_t kind, IMDMHandle dm) {
  constexpr std::int32_t fn = kIMFnRouterRegisterUser;
  if (protocol == kIMProtocolNoNetwork) {
    // A local user keeps user_id, an application gets a free id from the store below, and another
    // kind gets 0.
    std::int32_t id = kind == kIMKindLocal ? user_id : 0;
    if (kind == kIMKindApplication) {
      IMNodeStore* store = fEnvironment.node_store;
      if (store == nullptr) return imMakeError(kIMInternal, fn);
      if (store->IsLockedByOther(dm)) return imMakeError(kIMFileLocked, fn);
      id = store->GetUniqueAppID(dm);
    }
    fManager.reset(new (std::nothrow) IMManagerNoNetwork(id, user_name, kind));
  } else if (protocol == kIMProtocolTCP || protocol == kIMProtocolTCP2) {
    // Set before the manager exists, because node records of TCP users carry this number and
    // RegisterUser asks for the local one right after.
    imSetTCPProtocol(protocol);
    fManager.reset(new (std::nothrow)
                       IMManagerMacTCP(user_id, user_name, kind, fEnvironment.make_notify));
  } else {
    return imMakeError(kIMInternal, fn);
  }
  return fManager ? IMError{} : imMakeError(kIMNoMemory, fn);
}

IMError IMRouter::RegisterUser(std::int32_t user_id, std::string_view user_name,
                               std::int16_t capacity, std::int16_t protocol, IMNodeStored& node,
                               std::int16_t kind, IMDMHandle dm) {
  constexpr std::int32_t fn = kIMFnRouterRegisterUser;
  if (!IsEnabled()) return imMakeError(kIMNotEnabled, fn);
  if (fManager || user_id == 0 || user_name.empty()) return imMakeError(kIMInternal, fn);
  IMError error = MakeManager(user_id, user_name, protocol, kind, dm);
  if (error.IsError()) return error;
  error = fManager->Initialize(capacity);
  if (!error.IsError()) error = fManager->GetLocalNode(node);
  // A manager left behind here would make the next RegisterUser fail with kIMInternal.
  if (error.IsError()) DestroyManager();
  return error;
}

// Purges the queues even when the layer is disabled or no user is registered. The first error
// wins: missing user or release, then purge, then kIMNotEnabled.
IMError IMRouter::UnregisterUser() {
  IMError first;
  if (!fManager) {
    first = imMakeError(kIMNoUser, kIMFnRouterUnregisterUser);
  } else {
    first = fManager->Release();
    fManager.reset();
  }
  IMError const purged = PurgeAllEventQueues(kIMPurgeAll);
  if (!first.IsError()) first = purged;
  if (!first.IsError() && !IsEnabled()) first = imMakeError(kIMNotEnabled, kIMFnRouterUnregisterUser);
  return first;
}

IMError IMRouter::GetLocalNode(IMNodeStored& node) {
  if (IMError const refused = CheckUser(kIMFnRouterGetLocalNode); refused.IsError()) return refused;
  return fManager->GetLocalNode(node);
}

IMError IMRouter::SetNotificationsRequested(IMDMHandle dm, bool requested) {
  if (IMError const refused = CheckUser(kIMFnRouterGetLocalNode); refused.IsError()) return refused;
  IMNodeStored local;
  if (IMError const error = fManager->GetLocalNode(local); error.IsError()) return error;
  if (fManager->GetNotificationsRequested() == requested) return {};
  IMNodeStore* store = fEnvironment.node_store;
  // The manager's flag changes only after the store has recorded the request. Otherwise the call
  // still succeeds but the flag keeps its value, so the next equal request tries again.
  if (store != nullptr &&
      store->SetNotificationsRequested(dm, local.Get32(IMNodeStored::kUserID), requested)) {
    fManager->SetNotificationsRequested(requested);
  }
  return {};
}

// Needs a manager, which BroadcastEvents checks first. Known nodes move from fNodes to found
// instead of being made anew, so their located state and failure count survive unless
// VerifyExistingNode resets them. After an error the nodes collected so far are kept, the rest are
// destroyed and no node is located.
IMError IMRouter::SyncWithNodeStoredList(std::span<IMNodeStored const> records,
                                         IMError& node_error, std::int32_t& dead_user_id) {
  IMNodeStored local;
  IMError error = fManager->GetLocalNode(local);
  if (error.IsError()) return error;

  IMNodeList found;
  for (IMNodeStored const& record : records) {
    if (std::memcmp(record.bytes, local.bytes, IMNodeStored::kSize) == 0) continue;
    if (record.bytes[IMNodeStored::kNotificationsRequested] == 0) continue;
    std::int32_t const at = fNodes.FindUserID(record.Get32(IMNodeStored::kUserID));
    std::unique_ptr<IMNode> node;
    if (at < 0) {
      error = fManager->CreateNewNodeFromStored(record, node);
    } else {
      error = fManager->VerifyExistingNode(record, fNodes.At(at));
      if (!error.IsError()) node = fNodes.Remove(at);
    }
    if (error.IsError()) break;
    if (!found.Append(std::move(node))) {
      error = imMakeError(kIMInternal, kIMFnRouterSyncWithNodeStoredList);
      break;
    }
  }
  // Users gone or no longer asking for notifications lose their nodes; the
  // router keeps the others in the reverse of the records' order.
  fNodes.Clear();
  // Taken from the end, users 5, 6, 7 become 7, 6, 5. A failed append loses that node, but the
  // loop goes on with the others.
  while (found.Count() > 0) {
    if (!fNodes.Append(found.Remove(found.Count() - 1)) && !error.IsError()) {
      error = imMakeError(kIMInternal, kIMFnRouterSyncWithNodeStoredList);
    }
  }
  if (error.IsError()) return error;
  for (std::int32_t i = 0; i < fNodes.Count(); ++i) {
    fManager->LocateNode(fNodes.At(i), node_error, dead_user_id);
  }
  return {};
}

// Each pass asks the queues in turn for one payload, so they share the message. The passes end
// when one places nothing or the room falls below kLeastRoom; used 0 tells BroadcastEvents to
// stop.
IMError IMRouter::ConvertEventQueuesToBinary(std::uint8_t* buffer, std::int32_t room,
                                             std::int32_t& used) {
  used = 0;
  bool placed = true;
  while (placed && room - used >= kLeastRoom) {
    placed = false;
    for (std::size_t i = 0; i < fQueues.Count() && room - used >= kLeastRoom; ++i) {
      IMREventQueue* queue = fQueues.At(i);
      // An even room keeps a padded payload inside the buffer.
      std::int32_t const payload_room = (room - used - RouterMsgHeader::kSize) & ~1;
      std::int32_t length = 0;
      IMError const error =
          queue->BuildOutgoingMessage(buffer + used + RouterMsgHeader::kSize, payload_room, length);
      if (error.IsError()) return error;
      if (length == 0) continue;
      // Written after the payload, whose length is known only now; the gap in front of it was left
      // for this header.
      RouterMsgHeader const header{queue->GetQueueType(), length};
      header.Encode(buffer + used);
      // An 11-byte payload is followed by one zero byte, and the receiving side reads that byte
      // along with it.
      if ((length & 1) != 0) buffer[used + RouterMsgHeader::kSize + length] = 0;
      used += RouterMsgHeader::kSize + header.PaddedLength();
      placed = true;
    }
  }
  return {};
}

// dead_user_id stays -1 unless node_error is returned, and an error of the sync or of a queue
// takes precedence over it. A failed send does not end the loop, so the remaining nodes still get
// their turn.
IMError IMRouter::BroadcastEvents(std::span<IMNodeStored const> records,
                                  std::int32_t& dead_user_id) {
  dead_user_id = -1;
  if (IMError const refused = CheckUser(kIMFnRouterBroadcastEvents); refused.IsError()) return refused;
  IMError node_error;
  std::int32_t dead = -1;
  IMError error = SyncWithNodeStoredList(records, node_error, dead);
  if (error.IsError()) return error;
  if (!fNodes.AnyValidNodes()) {
    // With nobody to send to, outgoing events are thrown away instead of piling up until a node
    // becomes valid.
    error = PurgeAllEventQueues(kIMPurgeOutgoing);
  } else {
    std::uint8_t message[kIMMaxMessageLength];
    for (;;) {
      std::int32_t used = 0;
      error = ConvertEventQueuesToBinary(message, sizeof message, used);
      if (error.IsError() || used == 0) break;
      for (std::int32_t i = 0; i < fNodes.Count(); ++i) {
        fManager->SendNotifyMessage(fNodes.At(i), message, used, node_error, dead);
      }
    }
  }
  if (error.IsError()) return error;
  if (node_error.IsError()) {
    dead_user_id = dead;
    return node_error;
  }
  return {};
}

IMError IMRouter::PreProcessEvents() {
  if (IMError const refused = CheckUser(kIMFnRouterPreProcessEvents); refused.IsError()) return refused;
  // Idle work comes first: for TCP it fills the endpoint's queue, from which the second call moves
  // the messages on. The second runs even if the first failed.
  IMError const idle = fManager->ProcessIdle();
  IMError const moved = fManager->PreProcessNewNotifyMessages();
  return idle.IsError() ? idle : moved;
}

IMError IMRouter::ProcessEvents() {
  constexpr std::int32_t fn = kIMFnRouterProcessEvents;
  if (IMError const refused = CheckUser(fn); refused.IsError()) return refused;
  IMError error = fManager->VerifyNotifyMessageReceiver();
  while (!error.IsError() && fManager->IsNotifyMessageWaiting()) {
    std::uint8_t head[RouterMsgHeader::kSize];
    std::int32_t got = 0;
    error = fManager->GetNotifyMessage(head, sizeof head, got);
    if (error.IsError()) break;
    if (got < RouterMsgHeader::kSize) return imMakeError(kIMInternal, fn);
    RouterMsgHeader header;
    error = RouterMsgHeader::Decode(head, header);
    if (error.IsError()) break;
    std::uint8_t payload[kIMMaxMessageLength];
    error = fManager->GetNotifyMessage(payload, header.PaddedLength(), got);
    if (error.IsError()) break;
    if (got < header.PaddedLength()) return imMakeError(kIMInternal, fn);
    // Looked up after the payload has been taken, so an unknown type leaves no payload bytes in
    // front of the next header.
    IMREventQueue* queue = RetrieveEventQueue(header.queue_type);
    if (queue == nullptr) return imMakeError(kIMBadQueueType, fn);
    // The queue gets the length without padding: of an 11-byte payload read as 12 bytes, 11 are
    // passed on.
    error = queue->HandleIncomingMessage(payload, header.payload_length);
  }
  return error;
}

IMError IMRouter::RegisterEventQueue(std::unique_ptr<IMREventQueue> queue) {
  constexpr std::int32_t fn = kIMFnRouterRegisterEventQueue;
  if (!queue || fQueues.Find(queue->GetQueueType()) != nullptr) return imMakeError(kIMInternal, fn);
  // Initialized before it joins the list, so the other methods meet only queues whose Initialize
  // succeeded.
  IMError const error = queue->Initialize();
  if (error.IsError()) return error;
  // A queue the list cannot take is destroyed, which releases it.
  return fQueues.Append(std::move(queue)) ? IMError{} : imMakeError(kIMNoMemory, fn);
}

IMError IMRouter::PurgeAllEventQueues(IMREventQueuePurgeType type) {
  IMError first;
  for (std::size_t i = 0; i < fQueues.Count(); ++i) {
    IMError const error = fQueues.At(i)->Purge(type);
    if (!first.IsError()) first = error;
  }
  return first;
}

// Errors do not stop the teardown; the first is returned. A second call finds no manager and empty
// lists and returns success, so the destructor can follow an explicit Release. Queues must be
// registered again afterwards.
IMError IMRouter::Release() {
  IMError first;
  if (fManager) {
    first = fManager->Release();
    fManager.reset();
    IMError const purged = PurgeAllEventQueues(kIMPurgeAll);
    if (!first.IsError()) first = purged;
  }
  fNodes.Clear();
  for (std::size_t i = 0; i < fQueues.Count(); ++i) {
    IMError const error = fQueues.At(i)->Release();
    if (!first.IsError()) first = error;
  }
  fQueues.Clear();
  return first;
}
