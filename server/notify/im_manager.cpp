/*
 * Holds the parts of a local user that do not depend on the transport: identity, failure counting
 * for nodes, and the notify buffer. LocateNode and SendNotifyMessage call the subclass's send and
 * pass failures to CountFailure, which decides when a node is dead. Received bytes are appended by
 * AddNotifyMessage and taken from the front by GetNotifyMessage; fWaiting counts the bytes between
 * the two.
 */
#include "server/notify/im_manager.h"

#include <cstring>
#include <new>

#include "server/notify/im_notify.h"

IMManager::IMManager(std::int32_t user_id, std::string_view user_name, std::int16_t node_kind)
    : fUserID(user_id), fNodeKind(node_kind) {
  // At most the array size less one is copied. The array starts zeroed, so its last byte stays the
  // terminator.
  std::size_t const n = user_name.size() < sizeof fUserName - 1 ? user_name.size() : sizeof fUserName - 1;
  user_name.copy(fUserName, n);
  Clear();
}

std::string_view IMManager::GetUserName() const {
  std::size_t n = 0;
  while (n < sizeof fUserName && fUserName[n] != '\0') ++n;
  return {fUserName, n};
}

void IMManager::FillLocalNode(IMNodeStored& node, std::uint8_t protocol, std::int16_t kind) const {
  // Wipes what the caller's record held, so a subclass must write its own fields after this call,
  // not before.
  node = IMNodeStored{};
  node.bytes[IMNodeStored::kRecordVersion] = kIMNodeRecordVersion;
  node.bytes[IMNodeStored::kProtocol] = protocol;
  node.Set32(IMNodeStored::kUserID, fUserID);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, GetUserName());
  node.Set16(IMNodeStored::kNodeKind, kind);
  node.bytes[IMNodeStored::kNotificationsRequested] = GetNotificationsRequested() ? 1 : 0;
}

void IMManager::CountFailure(IMNode& node, IMError const& failure, IMError& node_error,
                             std::int32_t& dead_user_id) {
  // Stops at 255, since a wrap to 0 would make a failing node look healthy.
  if (node.fFailures < UINT8_MAX) ++node.fFailures;
  // With the limit at 4, failures 1 to 4 return here and the fifth marks the node dead.
  if (node.fFailures <= kIMMaxFailedSends) return;
  node.fDead = 1;
  // A later dead node is still marked, but the error and user id of the first are kept.
  if (node_error.IsError()) return;
  node_error = IMError{kIMNodeDead, failure.fIMFunction, failure.fNativeFunction,
                       failure.fNativeErrorCode};
  dead_user_id = node.GetUserID();
}

IMError IMManager::SendNotifyMessage(IMNode& node, std::uint8_t const* data, std::int32_t length,
                                     IMError& node_error, std::int32_t& dead_user_id) {
  // An invalid node counts as success: nothing is sent and its failure count stays as it was.
  if (!node.IsValid()) return {};
  IMError const sent = SendGeneralMessage(node, data, length);
  if (sent.IsError()) {
    CountFailure(node, sent, node_error, dead_user_id);
  } else {
    node.fFailures = 0;
  }
  return sent;
}

IMError IMManager::LocateNode(IMNode& node, IMError& node_error, std::int32_t& dead_user_id) {
  if (node.fLocated != 0 || node.fDead != 0) return {};
  std::uint8_t hello[kIMProtoMessageLength];
  IMNotify::BuildProtoMessage(kIMProtoHello, hello, sizeof hello);
  IMError const sent = SendLocateMessage(node, hello, sizeof hello);
  if (sent.IsError()) {
    CountFailure(node, sent, node_error, dead_user_id);
  } else {
    node.fLocated = 1;
    node.fFailures = 0;
  }
  return sent;
}

IMError IMManager::AddNotifyMessage(void const* data, std::int32_t length) {
  if (length <= 0) return {};
  if (data == nullptr) return imMakeError(kIMInternal, kIMFnManagerAddNotifyMessage);
  // Summed in 64 bits, because two large 32-bit lengths could overflow.
  std::int64_t const needed = std::int64_t{fWaiting} + length;
  if (needed > fNotifyBufferSize || !fNotifyBuffer) {
    // Rounds up to whole messages: with M for kIMMaxMessageLength, M bytes waiting and 1 more need
    // M + 1, which gives 2M.
    std::int64_t const size = (needed + kIMMaxMessageLength - 1) / kIMMaxMessageLength * kIMMaxMessageLength;
    if (size > INT32_MAX) return imMakeError(kIMNoMemory, kIMFnManagerAddNotifyMessage);
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!grown) return imMakeError(kIMNoMemory, kIMFnManagerAddNotifyMessage);
    // The waiting bytes move over before the old buffer is freed. The failures above return
    // earlier and leave buffer and count untouched.
    if (fWaiting > 0) std::memcpy(grown.get(), fNotifyBuffer.get(), static_cast<std::size_t>(fWaiting));
    fNotifyBuffer = std::move(grown);
    fNotifyBufferSize = static_cast<std::int32_t>(size);
  }
  std::memcpy(fNotifyBuffer.get() + fWaiting, data, static_cast<std::size_t>(length));
  fWaiting += length;
  return {};
}

IMError IMManager::GetNotifyMessage(void* buffer, std::int32_t maximum, std::int32_t& length) {
  length = 0;
  if (buffer == nullptr || maximum < 0) return imMakeError(kIMNoMemory, kIMFnManagerGetNotifyMessage);
  std::int32_t const n = fWaiting < maximum ? fWaiting : maximum;
  if (n > 0) {
    std::memcpy(buffer, fNotifyBuffer.get(), static_cast<std::size_t>(n));
    // Closes the gap at the front: with 10 waiting and a maximum of 4, the last 6 bytes move to
    // offset 0. The ranges can overlap, hence memmove.
    std::memmove(fNotifyBuffer.get(), fNotifyBuffer.get() + n, static_cast<std::size_t>(fWaiting - n));
    fWaiting -= n;
  }
  length = n;
  return {};
}

void IMManager::Clear() {
  fNotifyBuffer.reset(new (std::nothrow) std::uint8_t[kIMMaxMessageLength]);
  // If the allocation failed, the size of 0 makes the next AddNotifyMessage try again.
  fNotifyBufferSize = fNotifyBuffer ? kIMMaxMessageLength : 0;
  fWaiting = 0;
}
