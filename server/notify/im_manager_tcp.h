// IMManagerTCP: users reached over TCP through a notify endpoint; its nodes
// are IMNodeTCP. IMManagerMacTCP makes the endpoint and drains the
// transport's receiver when idle.
#pragma once

#include <functional>
#include <memory>

#include "server/notify/im_manager.h"
#include "server/notify/im_notify.h"

// Makes the endpoint of a TCP manager; the default makes an IMNotifyMacTCP.
// Null when memory is short.
using IMNotifyFactory = std::function<std::unique_ptr<IMNotify>()>;

// The TCP protocol number (0 or 2) of the last TCP registration of the
// process; node records of TCP users carry it.
std::int16_t imGetTCPProtocol();
void imSetTCPProtocol(std::int16_t protocol);

class IMManagerTCP : public IMManager {
 public:
  using IMManager::IMManager;
  ~IMManagerTCP() override;

  // Replaces the endpoint with a new one (kIMNoMemory,
  // kIMFnManagerTCPInitialize) that holds capacity incoming messages.
  IMError Initialize(std::int16_t capacity) override;
  IMError Release() override;
  // kIMInternal (kIMFnManagerTCPGetLocalNode) without an endpoint.
  IMError GetLocalNode(IMNodeStored& node) override;
  // Applications (kIMFirstAppID up) are not sent to and count as success;
  // others must be IMNodeTCP with an endpoint (kIMInternal,
  // kIMFnManagerTCPSendGeneralMessage).
  IMError SendGeneralMessage(IMNode& node, std::uint8_t const* data,
                             std::int32_t length) override;
  // Address and port from the record's network id (bytes 0-3 and 4-5).
  IMError CreateNewNodeFromStored(IMNodeStored const& record,
                                  std::unique_ptr<IMNode>& node) override;
  // A new address or port replaces the node's and makes it unlocated and
  // alive again.
  IMError VerifyExistingNode(IMNodeStored const& record, IMNode& node) override;
  // Moves every message waiting at the endpoint into the notify buffer,
  // dropping "HELO" probes.
  IMError PreProcessNewNotifyMessages() override;
  IMError VerifyNotifyMessageReceiver() override;

  IMNotify* GetEndpoint() const { return fNotify.get(); }

 protected:
  virtual std::unique_ptr<IMNotify> CreateNewIMNotify() = 0;

  std::unique_ptr<IMNotify> fNotify;
};

class IMManagerMacTCP : public IMManagerTCP {
 public:
  // factory: makes the endpoint; empty for an IMNotifyMacTCP.
  IMManagerMacTCP(std::int32_t user_id, std::string_view user_name, std::int16_t node_kind,
                  IMNotifyFactory factory);

  // Moves the transport's received messages into the endpoint's queue.
  IMError ProcessIdle() override;

 protected:
  std::unique_ptr<IMNotify> CreateNewIMNotify() override;

 private:
  IMNotifyFactory fFactory;
};
