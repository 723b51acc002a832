/*
 * Connects an endpoint to TCP: incoming messages go from the shared Receiver through the socket
 * server into the endpoint's queue, outgoing ones through the socket client to a Messenger made
 * for that message. Initialize makes both sides before the base class registers and listens, since
 * ListenMessage needs the server. Messages reach the queue when ListenMessage or
 * IMMacTCPResetListen runs, so one of them must be called again for later arrivals.
 */
#include "server/notify/im_notify_mactcp.h"

#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "server/notify/im_node.h"
#include "server/notify/messenger.h"
#include "server/notify/receiver.h"

IMMacTCPSocketServer::~IMMacTCPSocketServer() { Release(); }

IMError IMMacTCPSocketServer::Initialize() {
  fReceiver = Receiver::Acquire();
  // A Receiver that does not listen is given up at once, so after Initialize a server that holds
  // one also has a filled address block.
  if (!fReceiver || fReceiver->IsNotListening()) {
    fReceiver.reset();
    return imMakeError(kIMNoMemory, kIMFnSocketServerInitialize);
  }
  codec::store_be32(fAddrBlock, fReceiver->GetAddress());
  // Port 4660 (0x1234) is stored as 0x12, 0x34.
  codec::store_be16(fAddrBlock + 4, fReceiver->GetPort());
  return {};
}

void IMMacTCPSocketServer::ListenMessage(IMNotify& endpoint) {
  if (!fReceiver) return;
  // The loop goes on after a refused message, so a shorter one behind it may still fit.
  Receiver::Message message;
  while (fReceiver->GetMessage(message)) endpoint.AddMessage(message.data.get(), message.length);
}

void IMMacTCPSocketServer::Release() { fReceiver.reset(); }

IMError IMMacTCPSocketClient::SendMessage(IMNode& node, std::uint8_t const* data,
                                          std::int16_t length) {
  // The address and port exist only in IMNodeTCP; the pointer form of the cast gives null for
  // another class instead of throwing.
  auto* tcp = dynamic_cast<IMNodeTCP*>(&node);
  if (tcp == nullptr) return imMakeError(kIMInternal, kIMFnNotifyTCPSendMessage);
  Messenger messenger(data, length, tcp->fAddress, tcp->fPort);
  return messenger.SendMessage();
}

IMNotifyMacTCP::~IMNotifyMacTCP() { DestroyClientAndServer(); }

void IMNotifyMacTCP::DestroyClientAndServer() {
  if (fClient) fClient->Release();
  fClient.reset();
  fServer.reset();
}

IMError IMNotifyMacTCP::Initialize(std::int16_t count) {
  DestroyClientAndServer();
  fClient.reset(new (std::nothrow) IMMacTCPSocketClient());
  if (!fClient) return imMakeError(kIMNoMemory, kIMFnNotifyTCPInitialize);
  IMError error = fClient->Initialize();
  if (error.IsError()) return error;
  fServer.reset(new (std::nothrow) IMMacTCPSocketServer());
  if (!fServer) return imMakeError(kIMNoMemory, kIMFnNotifyTCPInitialize);
  error = fServer->Initialize();
  if (error.IsError()) {
    fServer.reset();
    return error;
  }
  return IMNotify::Initialize(count);
}

IMError IMNotifyMacTCP::Release() {
  DestroyClientAndServer();
  return IMNotify::Release();
}

IMError IMNotifyMacTCP::RegisterName() {
  // Only the state changes; Release reads it to decide whether to call UnregisterName.
  if (fState == 0) fState = 1;
  return {};
}

IMError IMNotifyMacTCP::UnregisterName() {
  if (fState == 1) fState = 0;
  Clear();
  return {};
}

IMError IMNotifyMacTCP::ListenMessage() {
  if (!fServer) return imMakeError(kIMInternal, kIMFnNotifyTCPListenMessage);
  fServer->ListenMessage(*this);
  return {};
}

IMError IMNotifyMacTCP::IMMacTCPResetListen() {
  if (fServer) fServer->ListenMessage(*this);
  return {};
}

IMError IMNotifyMacTCP::SendMessage(IMNode& node, std::uint8_t const* data, std::int32_t length) {
  if (!fClient || length < 0 || length > kIMMaxMessageLength) {
    return imMakeError(kIMInternal, kIMFnNotifyTCPSendMessage);
  }
  // The bound of 578 keeps the length within 16 bits, so the cast loses nothing.
  return fClient->SendMessage(node, data, static_cast<std::int16_t>(length));
}

std::int32_t IMNotifyMacTCP::GetNetworkID(std::uint8_t* buffer, std::int16_t size) const {
  if (!fServer || buffer == nullptr || size <= 0) return 0;
  std::int32_t const n = size < IMMacTCPSocketServer::kAddrBlockSize ? size : IMMacTCPSocketServer::kAddrBlockSize;
  std::memcpy(buffer, fServer->GetTCPAddrBlock(), static_cast<std::size_t>(n));
  return n;
}
