// IMManagerNoNetwork: users on one machine. It sends nothing, so its nodes
// are located by the first probe and a broadcast only empties the queues.
#pragma once

#include "server/notify/im_manager.h"

class IMManagerNoNetwork : public IMManager {
 public:
  using IMManager::IMManager;

  // Protocol 3, no network id; kind 1 below kIMFirstAppID, 3 from it up.
  IMError GetLocalNode(IMNodeStored& node) override;
  IMError SendGeneralMessage(IMNode&, std::uint8_t const*, std::int32_t) override { return {}; }
  // An IMNodeNN with the record's user id and name.
  IMError CreateNewNodeFromStored(IMNodeStored const& record,
                                  std::unique_ptr<IMNode>& node) override;
  // The node must be an IMNodeNN (kIMInternal,
  // kIMFnManagerNoNetworkVerifyExistingNode).
  IMError VerifyExistingNode(IMNodeStored const& record, IMNode& node) override;
  IMError PreProcessNewNotifyMessages() override { return {}; }
  IMError VerifyNotifyMessageReceiver() override { return {}; }
};
