/*
 * Connects the manager to a TCP endpoint, held in fNotify. Initialize must succeed before local
 * records, sends to users or new nodes work; Release drops the endpoint, after which those calls
 * fail with kIMInternal. Stored records supply each node's address and port, and
 * PreProcessNewNotifyMessages drains the endpoint into the base class's notify buffer.
 * IMManagerMacTCP chooses which endpoint is made.
 */
#include "server/notify/im_manager_tcp.h"

#include <new>

#include "codec/byte_order.h"
#include "server/notify/im_notify_mactcp.h"

namespace {

// Shared by every TCP manager in the process; it sets the protocol byte that GetLocalNode stores.
std::int16_t gProtocol = kIMProtocolTCP;

constexpr std::int16_t kNetworkIDSize = 16;

}  // namespace

std::int16_t imGetTCPProtocol() { return gProtocol; }
void imSetTCPProtocol(std::int16_t protocol) { gProtocol = protocol; }

IMManagerTCP::~IMManagerTCP() {
  if (fNotify) fNotify->Release();
}

IMError IMManagerTCP::Initialize(std::int16_t capacity) {
  // A repeated call releases the previous endpoint before its replacement is made.
  if (fNotify) fNotify->Release();
  fNotify = CreateNewIMNotify();
  if (!fNotify) return imMakeError(kIMNoMemory, kIMFnManagerTCPInitialize);
  IMError const error = fNotify->Initialize(capacity);
  // An endpoint that failed to start is dropped, so later calls see none rather than a
  // half-started one.
  if (error.IsError()) fNotify.reset();
  return error;
}

IMError IMManagerTCP::Release() {
  IMError error;
  if (fNotify) error = fNotify->Release();
  fNotify.reset();
  return error;
}

IMError IMManagerTCP::GetLocalNode(IMNodeStored& node) {
  if (!fNotify) return imMakeError(kIMInternal, kIMFnManagerTCPGetLocalNode);
  FillLocalNode(node, static_cast<std::uint8_t>(imGetTCPProtocol()), kIMKindNetwork);
  // Must follow FillLocalNode, which clears the whole record.
  fNotify->GetNetworkID(node.bytes + IMNodeStored::kNetworkID, kNetworkIDSize);
  return {};
}

IMError IMManagerTCP::SendGeneralMessage(IMNode& node, std::uint8_t const* data,
                                         std::int32_t length) {
  // Sends to applications succeed without touching the network, so LocateNode marks such a node
  // located on its first probe.
  if (node.GetUserID() >= kIMFirstAppID) return {};
  if (!node.IsA("IMNodeTCP") || !fNotify) {
    return imMakeError(kIMInternal, kIMFnManagerTCPSendGeneralMessage);
  }
  return fNotify->SendMessage(node, data, length);
}

IMError IMManagerTCP::CreateNewNodeFromStored(IMNodeStored const& record,
                                              std::unique_ptr<IMNode>& node) {
  std::uint8_t const protocol = record.bytes[IMNodeStored::kProtocol];
  if (!fNotify || (protocol != kIMProtocolTCP && protocol != kIMProtocolTCP2 &&
                   protocol != kIMProtocolNoNetwork)) {
    return imMakeError(kIMInternal, kIMFnManagerTCPCreateNewNodeFromStored);
  }
  // The network id holds the address in bytes 0 to 3 and the port in bytes 4 and 5, both
  // big-endian: port bytes 1F 90 give 8080.
  std::uint8_t const* id = record.bytes + IMNodeStored::kNetworkID;
  node.reset(new (std::nothrow) IMNodeTCP(
      record.Get32(IMNodeStored::kUserID),
      record.GetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth),
      codec::load_be32(id), codec::load_be16(id + 4)));
  return node ? IMError{} : imMakeError(kIMNoMemory, kIMFnManagerTCPCreateNewNodeFromStored);
}

IMError IMManagerTCP::VerifyExistingNode(IMNodeStored const& record, IMNode& node) {
  if (record.Get32(IMNodeStored::kUserID) >= kIMFirstAppID) return {};
  auto* tcp = dynamic_cast<IMNodeTCP*>(&node);
  if (tcp == nullptr) return imMakeError(kIMInternal, kIMFnManagerTCPVerifyExistingNode);
  std::uint8_t const* id = record.bytes + IMNodeStored::kNetworkID;
  std::uint32_t const address = codec::load_be32(id);
  std::uint16_t const port = codec::load_be16(id + 4);
  // A changed address or port means the user registered elsewhere. Clearing both flags lets
  // LocateNode probe the node again, as it skips nodes that are located or dead.
  if (address != tcp->fAddress || port != tcp->fPort) {
    tcp->fAddress = address;
    tcp->fPort = port;
    tcp->fLocated = 0;
    tcp->fDead = 0;
  }
  return {};
}

IMError IMManagerTCP::PreProcessNewNotifyMessages() {
  if (!fNotify) return imMakeError(kIMInternal, kIMFnManagerTCPPreProcessNewNotifyMessages);
  std::uint8_t message[kIMMaxMessageLength];
  while (fNotify->IsMessageWaiting()) {
    std::int32_t length = 0;
    IMError const error = fNotify->GetMessage(message, sizeof message, length);
    if (error.IsError()) return error;
    // Probes only test that this endpoint answers, so they are not passed on for processing.
    if (IMNotify::IsProtoMessage(kIMProtoHello, message, length)) continue;
    IMError const added = AddNotifyMessage(message, length);
    // Stops the drain at once; messages appended in earlier rounds stay in the notify buffer.
    if (added.IsError()) return added;
  }
  return {};
}

IMError IMManagerTCP::VerifyNotifyMessageReceiver() {
  // Unlike the other calls, having no endpoint is a success here, as there is no receiver to
  // verify.
  if (!fNotify) return {};
  // Passes 5, the same number of failures in a row that marks a node dead.
  return fNotify->VerifyMessageReceiver(kIMMaxFailedSends + 1);
}

IMManagerMacTCP::IMManagerMacTCP(std::int32_t user_id, std::string_view user_name,
                                 std::int16_t node_kind, IMNotifyFactory factory)
    : IMManagerTCP(user_id, user_name, node_kind), fFactory(std::move(factory)) {}

IMError IMManagerMacTCP::ProcessIdle() {
  // An endpoint of another class from the factory, or none at all, gives null and needs no idle
  // work.
  if (auto* endpoint = dynamic_cast<IMNotifyMacTCP*>(fNotify.get())) {
    return endpoint->IMMacTCPResetListen();
  }
  return {};
}

// Reached through the virtual call in IMManagerTCP::Initialize, once per initialization. A null
// result from either branch is reported there as kIMNoMemory.
std::unique_ptr<IMNotify> IMManagerMacTCP::CreateNewIMNotify() {
  if (fFactory) return fFactory();
  return std::unique_ptr<IMNotify>(new (std::nothrow) IMNotifyMacTCP());
}
