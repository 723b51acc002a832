// IMManager: the registered local user of a notification handle and how it
// reaches the other users (its nodes), with the notify buffer in which
// received router messages wait to be processed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "message/fixed_records.h"
#include "server/notify/im_error.h"
#include "server/notify/im_node.h"

// IMProtocol values of a node record.
inline constexpr std::int16_t kIMProtocolTCP = 0;
inline constexpr std::int16_t kIMProtocolTCP2 = 2;
inline constexpr std::int16_t kIMProtocolNoNetwork = 3;

// User ids from this one up are applications (node kind 3).
inline constexpr std::int32_t kIMFirstAppID = 30000;
inline constexpr std::uint8_t kIMNodeRecordVersion = 2;
// A node that fails more sends than this in a row is dead.
inline constexpr std::uint8_t kIMMaxFailedSends = 4;

// User kinds of the lock file.
inline constexpr std::int16_t kIMKindLocal = 1;
inline constexpr std::int16_t kIMKindNetwork = 2;
inline constexpr std::int16_t kIMKindApplication = 3;

class IMManager {
 public:
  // user_name: up to 25 characters are kept.
  IMManager(std::int32_t user_id, std::string_view user_name, std::int16_t node_kind);
  virtual ~IMManager() = default;
  IMManager(IMManager const&) = delete;
  IMManager& operator=(IMManager const&) = delete;

  virtual IMError Initialize(std::int16_t /*capacity*/) { return {}; }
  virtual IMError Release() { return {}; }
  // The record the local user stores in the lock file.
  virtual IMError GetLocalNode(IMNodeStored& node) = 0;
  virtual IMError SendLocateMessage(IMNode& node, std::uint8_t const* data, std::int32_t length) {
    return SendGeneralMessage(node, data, length);
  }
  virtual IMError SendGeneralMessage(IMNode& node, std::uint8_t const* data,
                                     std::int32_t length) = 0;
  virtual IMError CreateNewNodeFromStored(IMNodeStored const& record,
                                          std::unique_ptr<IMNode>& node) = 0;
  virtual IMError VerifyExistingNode(IMNodeStored const& record, IMNode& node) = 0;
  virtual void SetNotificationsRequested(bool requested) { fNotificationsRequested = requested; }
  virtual bool GetNotificationsRequested() const { return fNotificationsRequested; }
  virtual IMError ProcessIdle() { return {}; }
  // Moves what the transport received into the notify buffer.
  virtual IMError PreProcessNewNotifyMessages() = 0;
  virtual IMError VerifyNotifyMessageReceiver() = 0;

  // Sends to a valid node. A success clears its failures; a failure counts,
  // and the fifth in a row marks it dead; the first node found dead sets
  // node_error (kIMNodeDead with the failed send's step and system call)
  // and dead_user_id. The send's own result is returned.
  IMError SendNotifyMessage(IMNode& node, std::uint8_t const* data, std::int32_t length,
                            IMError& node_error, std::int32_t& dead_user_id);
  // Probes a node that is neither located nor dead with "HELO"; a success
  // marks it located, a failure counts as in SendNotifyMessage.
  IMError LocateNode(IMNode& node, IMError& node_error, std::int32_t& dead_user_id);

  // Appends to the notify buffer, which grows to the smallest multiple of
  // kIMMaxMessageLength that holds what waits (kIMNoMemory,
  // kIMFnManagerAddNotifyMessage).
  IMError AddNotifyMessage(void const* data, std::int32_t length);
  // Takes the first min(waiting, maximum) bytes.
  IMError GetNotifyMessage(void* buffer, std::int32_t maximum, std::int32_t& length);
  bool IsNotifyMessageWaiting() const { return fWaiting > 0; }
  std::int32_t GetNotifyMessageLength() const { return fWaiting; }
  // Back to one message's room with nothing waiting.
  void Clear();

  std::int32_t GetUserID() const { return fUserID; }
  std::string_view GetUserName() const;
  std::int16_t GetNodeKind() const { return fNodeKind; }

 protected:
  // The fields both kinds of manager fill the same way.
  void FillLocalNode(IMNodeStored& node, std::uint8_t protocol, std::int16_t kind) const;

 private:
  void CountFailure(IMNode& node, IMError const& failure, IMError& node_error,
                    std::int32_t& dead_user_id);

  std::int32_t fUserID;
  char fUserName[IMNodeStored::kUserNameWidth] = {};
  std::int16_t fNodeKind;
  bool fNotificationsRequested = false;
  std::unique_ptr<std::uint8_t[]> fNotifyBuffer;
  std::int32_t fNotifyBufferSize = 0;
  std::int32_t fWaiting = 0;
};
