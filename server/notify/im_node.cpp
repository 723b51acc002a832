/*
 * Holds a peer's identity and the list that owns the peers, searched from the front by user id.
 */
#include "server/notify/im_node.h"

#include "server/notify/nothrow_append.h"

IMNode::IMNode(std::int32_t user_id, std::string_view user_name) : fUserID(user_id) {
  // Cut to one byte less than the field, so the zeroed array keeps a terminating null after the
  // longest name.
  std::size_t const n = user_name.size() < sizeof fUserName - 1 ? user_name.size() : sizeof fUserName - 1;
  user_name.copy(fUserName, n);
}

std::string_view IMNode::GetUserName() const {
  std::size_t n = 0;
  while (n < sizeof fUserName && fUserName[n] != '\0') ++n;
  return {fUserName, n};
}

bool IMNodeList::Append(std::unique_ptr<IMNode> node) {
  return imAppendNoThrow(fNodes, std::move(node));
}

std::int32_t IMNodeList::FindUserID(std::int32_t user_id) const {
  for (std::size_t i = 0; i < fNodes.size(); ++i) {
    if (fNodes[i]->GetUserID() == user_id) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// index must be within the list. The pointer is moved out before erase, which shifts later nodes
// down one index.
std::unique_ptr<IMNode> IMNodeList::Remove(std::int32_t index) {
  auto const at = fNodes.begin() + index;
  std::unique_ptr<IMNode> node = std::move(*at);
  fNodes.erase(at);
  return node;
}

void IMNodeList::Clear() {
  while (!fNodes.empty()) fNodes.pop_back();
}

bool IMNodeList::AnyValidNodes() const {
  for (auto const& node : fNodes) {
    if (node->IsValid()) return true;
  }
  return false;
}
