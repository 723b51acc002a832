// IMRouter: the working core behind a notification handle. It holds the
// one local user registered on the handle (its manager), the peer nodes
// (the other users of the company file who asked for notifications) and
// the event queues.
//
// A broadcast brings the nodes in line with the company file's user
// records, packs the outgoing events into messages of at most
// kIMMaxMessageLength bytes and sends each to every valid node. Receiving
// runs the other way: the manager's transport fills its notify buffer, and
// processing cuts it into router messages for the queues of their types.
//
// Everything runs on the thread that calls the layer's entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "message/fixed_records.h"
#include "server/notify/im_error.h"
#include "server/notify/im_event_queue.h"
#include "server/notify/im_manager.h"
#include "server/notify/im_manager_tcp.h"
#include "server/notify/im_node.h"
#include "server/notify/im_node_store.h"

class IMGlobal;

// What the router reaches outside the layer: the Data Manager and lock-file
// services, and the maker of TCP endpoints (empty: IMNotifyMacTCP).
struct IMRouterEnvironment {
  IMNodeStore* node_store = nullptr;
  IMNotifyFactory make_notify;
};

class IMRouter {
 public:
  static constexpr std::int32_t kNetworkTypeSize = 8;

  explicit IMRouter(IMGlobal& global) : fGlobal(global) {}
  ~IMRouter();
  IMRouter(IMRouter const&) = delete;
  IMRouter& operator=(IMRouter const&) = delete;

  // Keeps the network type (up to 7 characters); kIMInternal
  // (kIMFnRouterInitialize) when it is empty.
  IMError Initialize(std::string_view network_type);
  void SetEnvironment(IMRouterEnvironment environment) { fEnvironment = std::move(environment); }

  // Agrees to a change of the handle's enabled flag: kIMInternal
  // (kIMFnRouterSetIMEnabled) while a user is registered.
  IMError SetIMEnabled(bool enabled);

  // Registers the local user and fills the record the client stores in the
  // lock file. Errors (kIMFnRouterRegisterUser): kIMNotEnabled; kIMInternal
  // for a user already registered, user id 0, an empty name, an unknown
  // protocol or no node store where one is needed; kIMFileLocked for an
  // application (protocol 3, kind 3) while another user holds lock slot
  // 60; then the manager's errors.
  IMError RegisterUser(std::int32_t user_id, std::string_view user_name, std::int16_t capacity,
                       std::int16_t protocol, IMNodeStored& node, std::int16_t kind,
                       IMDMHandle dm);
  // kIMNoUser without a user; then purges every queue; kIMNotEnabled after
  // success while messaging is off (kIMFnRouterUnregisterUser).
  IMError UnregisterUser();
  // kIMNotEnabled, kIMNoUser (kIMFnRouterGetLocalNode).
  IMError GetLocalNode(IMNodeStored& node);
  // Records a changed flag in the lock file and, only when that worked, in
  // the manager; a failed recording still succeeds. kIMNotEnabled,
  // kIMNoUser (kIMFnRouterGetLocalNode).
  IMError SetNotificationsRequested(IMDMHandle dm, bool requested);
  // kIMNotEnabled, kIMNoUser (kIMFnRouterBroadcastEvents); sync errors;
  // kIMNodeDead when a node was declared dead (its user id in
  // dead_user_id, else -1 there).
  IMError BroadcastEvents(std::span<IMNodeStored const> records, std::int32_t& dead_user_id);
  // kIMNotEnabled, kIMNoUser (kIMFnRouterPreProcessEvents); manager errors.
  IMError PreProcessEvents();
  // Hands every router message in the notify buffer to its queue.
  // kIMNotEnabled, kIMNoUser, kIMInternal for a short or malformed message,
  // kIMBadQueueType, queue errors (kIMFnRouterProcessEvents); a message
  // refused leaves its queue as it was, and the bytes taken are gone.
  IMError ProcessEvents();
  IMError ProcessMessage() { return {}; }

  // Initialises and appends a queue: kIMInternal for a second queue of one
  // type, kIMNoMemory when the list cannot grow (kIMFnRouterRegisterEventQueue).
  IMError RegisterEventQueue(std::unique_ptr<IMREventQueue> queue);
  IMREventQueue* RetrieveEventQueue(std::uint8_t queue_type) const { return fQueues.Find(queue_type); }
  IMREventQueueList const& GetEventQueues() const { return fQueues; }
  // Purges every queue; the first error.
  IMError PurgeAllEventQueues(IMREventQueuePurgeType type);
  // Unregisters the user, destroys the nodes, releases and destroys the
  // queues; the first error.
  IMError Release();

  // Brings the nodes in line with the records and probes the new ones.
  // kIMInternal (kIMFnRouterSyncWithNodeStoredList) when the node list
  // cannot grow; manager errors. Probe failures go to node_error.
  IMError SyncWithNodeStoredList(std::span<IMNodeStored const> records, IMError& node_error,
                                 std::int32_t& dead_user_id);
  // Packs outgoing events of every queue, in list order, into buffer (room
  // bytes) as router messages; used: the bytes placed.
  IMError ConvertEventQueuesToBinary(std::uint8_t* buffer, std::int32_t room, std::int32_t& used);

  IMManager* GetManager() const { return fManager.get(); }
  IMNodeList const& GetNodes() const { return fNodes; }

 private:
  bool IsEnabled() const;
  // The refusals every user operation starts with.
  IMError CheckUser(std::int32_t function) const;
  IMError MakeManager(std::int32_t user_id, std::string_view user_name, std::int16_t protocol,
                      std::int16_t kind, IMDMHandle dm);
  void DestroyManager();

  IMGlobal& fGlobal;
  char fNetworkType[kNetworkTypeSize] = {};
  std::unique_ptr<IMManager> fManager;
  IMNodeList fNodes;
  IMREventQueueList fQueues;
  IMRouterEnvironment fEnvironment;
};
