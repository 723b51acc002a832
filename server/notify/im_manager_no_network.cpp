/*
 * Describes local users and makes their nodes from a user id and name alone, since no transport or
 * network id is involved.
 */
#include "server/notify/im_manager_no_network.h"

#include <new>

IMError IMManagerNoNetwork::GetLocalNode(IMNodeStored& node) {
  // User id 29999 is stored as a local user, 30000 as an application.
  FillLocalNode(node, kIMProtocolNoNetwork,
                GetUserID() < kIMFirstAppID ? kIMKindLocal : kIMKindApplication);
  return {};
}

IMError IMManagerNoNetwork::CreateNewNodeFromStored(IMNodeStored const& record,
                                                    std::unique_ptr<IMNode>& node) {
  node.reset(new (std::nothrow) IMNodeNN(
      record.Get32(IMNodeStored::kUserID),
      record.GetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth)));
  return node ? IMError{} : imMakeError(kIMNoMemory, 0);
}

IMError IMManagerNoNetwork::VerifyExistingNode(IMNodeStored const&, IMNode& node) {
  if (!node.IsA("IMNodeNN")) return imMakeError(kIMInternal, kIMFnManagerNoNetworkVerifyExistingNode);
  return {};
}
