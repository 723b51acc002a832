// The TCP notify endpoint: its server side takes messages from the
// process-wide Receiver, its client side sends each message on a new
// connection (Messenger).
#pragma once

#include <cstdint>
#include <memory>

#include "server/notify/im_notify.h"

class Receiver;

// The endpoint's share of the process-wide listener and its address block:
// IPv4 address (4 bytes) and port (2 bytes), most significant byte first.
class IMMacTCPSocketServer {
 public:
  static constexpr std::int32_t kAddrBlockSize = 6;

  IMMacTCPSocketServer() = default;
  // The last server to go stops the Receiver and joins its threads.
  ~IMMacTCPSocketServer();
  IMMacTCPSocketServer(IMMacTCPSocketServer const&) = delete;
  IMMacTCPSocketServer& operator=(IMMacTCPSocketServer const&) = delete;

  // Joins (on first use starts) the Receiver; kIMNoMemory (step
  // kIMFnSocketServerInitialize) when it does not listen.
  IMError Initialize();
  // Moves every message waiting at the Receiver into the endpoint's queue;
  // a message the queue refuses is dropped.
  void ListenMessage(IMNotify& endpoint);
  void Release();
  std::uint8_t const* GetTCPAddrBlock() const { return fAddrBlock; }

 private:
  std::shared_ptr<Receiver> fReceiver;
  std::uint8_t fAddrBlock[kAddrBlockSize] = {};
};

class IMMacTCPSocketClient {
 public:
  IMError Initialize() { return {}; }
  void Release() {}
  // Sends to an IMNodeTCP (else kIMInternal); the Messenger's result.
  IMError SendMessage(IMNode& node, std::uint8_t const* data, std::int16_t length);
};

class IMNotifyMacTCP : public IMNotify {
 public:
  IMNotifyMacTCP() = default;
  ~IMNotifyMacTCP() override;

  // Makes a new client and server (kIMNoMemory, kIMFnNotifyTCPInitialize),
  // then IMNotify::Initialize.
  IMError Initialize(std::int16_t count) override;
  IMError Release() override;
  IMError RegisterName() override;
  IMError UnregisterName() override;
  // Moves the Receiver's messages into this endpoint's queue; kIMInternal
  // (kIMFnNotifyTCPListenMessage) without a server.
  IMError ListenMessage() override;
  // The same, and success without a server.
  IMError IMMacTCPResetListen();
  IMError CancelListen() override { return {}; }
  // kIMInternal (kIMFnNotifyTCPSendMessage) without a client or for a
  // length outside 0 to kIMMaxMessageLength.
  IMError SendMessage(IMNode& node, std::uint8_t const* data, std::int32_t length) override;
  // min(size, 6) bytes of the address block; 0 without a server.
  std::int32_t GetNetworkID(std::uint8_t* buffer, std::int16_t size) const override;

 private:
  void DestroyClientAndServer();

  std::unique_ptr<IMMacTCPSocketClient> fClient;
  std::unique_ptr<IMMacTCPSocketServer> fServer;
};
