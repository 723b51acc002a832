// The peers a router sends to: one node per other user of the company file
// who asked for notifications, and the list that holds them.
//
// A node is valid (sent to) when it has answered the locate probe and is
// not dead; a node is declared dead at its fifth failed send in a row and
// stays dead until its address changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "message/fixed_records.h"

class IMNode {
 public:
  IMNode(std::int32_t user_id, std::string_view user_name);
  virtual ~IMNode() = default;
  IMNode(IMNode const&) = delete;
  IMNode& operator=(IMNode const&) = delete;

  // True when this node is of the class named ("IMNodeTCP", "IMNodeNN").
  virtual bool IsA(std::string_view class_name) const = 0;

  bool IsValid() const { return fLocated != 0 && fDead == 0; }
  std::int32_t GetUserID() const { return fUserID; }
  std::string_view GetUserName() const;

  std::uint8_t fLocated = 0;
  std::uint8_t fFailures = 0;  // consecutive failed sends
  std::uint8_t fDead = 0;

 private:
  std::int32_t fUserID;
  char fUserName[IMNodeStored::kUserNameWidth] = {};
};

// A user reached over TCP at an IPv4 address and port (host numbers).
class IMNodeTCP : public IMNode {
 public:
  IMNodeTCP(std::int32_t user_id, std::string_view user_name, std::uint32_t address,
            std::uint16_t port)
      : IMNode(user_id, user_name), fAddress(address), fPort(port) {}
  bool IsA(std::string_view class_name) const override { return class_name == "IMNodeTCP"; }

  std::uint32_t fAddress;
  std::uint16_t fPort;
};

// A user on this machine without a network.
class IMNodeNN : public IMNode {
 public:
  using IMNode::IMNode;
  bool IsA(std::string_view class_name) const override { return class_name == "IMNodeNN"; }
};

class IMNodeList {
 public:
  IMNodeList() = default;
  IMNodeList(IMNodeList const&) = delete;
  IMNodeList& operator=(IMNodeList const&) = delete;

  // Takes the node; false (the node is destroyed) when the list cannot grow.
  bool Append(std::unique_ptr<IMNode> node);
  // Index of the first node with that user id (UserIDCompare), -1 when none.
  std::int32_t FindUserID(std::int32_t user_id) const;
  // Takes the node at index out of the list.
  std::unique_ptr<IMNode> Remove(std::int32_t index);
  std::int32_t Count() const { return static_cast<std::int32_t>(fNodes.size()); }
  IMNode& At(std::int32_t index) const { return *fNodes[static_cast<std::size_t>(index)]; }
  // Destroys every node, last first.
  void Clear();
  bool AnyValidNodes() const;

 private:
  std::vector<std::unique_ptr<IMNode>> fNodes;
};
