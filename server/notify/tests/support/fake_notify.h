// A notify endpoint that keeps what it is asked to send and fails sends on
// request, and a node store with set answers: the router tests' stand-ins
// for the TCP transport and for the Data Manager's lock file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/notify/im_node.h"
#include "server/notify/im_node_store.h"
#include "server/notify/im_notify.h"

namespace notify_test {

struct FakeWire {
  // Every message sent, with the user id of its node.
  struct Sent {
    std::int32_t user_id;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Sent> sent;
  // Sends that fail: probes ("HELO") and other messages apart.
  bool fail_probes = false;
  bool fail_messages = false;
  // The network id the endpoint hands out.
  std::uint8_t network_id[6] = {0x7F, 0x00, 0x00, 0x01, 0x12, 0x34};
  // The endpoint the router made, to deliver received messages into.
  IMNotify* endpoint = nullptr;
};

class FakeNotify : public IMNotify {
 public:
  explicit FakeNotify(FakeWire& wire) : fWire(wire) { wire.endpoint = this; }
  ~FakeNotify() override {
    if (fWire.endpoint == this) fWire.endpoint = nullptr;
  }
  IMError RegisterName() override {
    fState = 1;
    return {};
  }
  IMError UnregisterName() override {
    Clear();
    return {};
  }
  std::int32_t GetNetworkID(std::uint8_t* buffer, std::int16_t size) const override {
    std::int32_t const n = size < 6 ? size : 6;
    for (std::int32_t i = 0; i < n; ++i) buffer[i] = fWire.network_id[i];
    return n;
  }
  IMError ListenMessage() override { return {}; }
  IMError CancelListen() override { return {}; }
  IMError SendMessage(IMNode& node, std::uint8_t const* data, std::int32_t length) override {
    bool const probe = IsProtoMessage(kIMProtoHello, data, length);
    if (probe ? fWire.fail_probes : fWire.fail_messages) {
      return imMakeSystemError(kIMFnNotifyTCPSendMessage, kIMNativeConnect, 110);
    }
    fWire.sent.push_back({node.GetUserID(), std::vector<std::uint8_t>(data, data + length)});
    return {};
  }

 private:
  FakeWire& fWire;
};

class FakeNodeStore : public IMNodeStore {
 public:
  bool locked_by_other = false;
  std::int32_t unique_app_id = 30000;
  bool record_flag = true;
  int flag_calls = 0;

  bool IsLockedByOther(IMDMHandle) override { return locked_by_other; }
  std::int32_t GetUniqueAppID(IMDMHandle) override { return unique_app_id; }
  bool SetNotificationsRequested(IMDMHandle, std::int32_t, bool) override {
    ++flag_calls;
    return record_flag;
  }
};

}  // namespace notify_test
