/*
 * Runs the life cycle of an endpoint around its message queue and leaves the transport steps to
 * the derived class. Initialize makes the queue first, because ListenMessage may already add
 * messages to it, and fState tells Release what to undo. AddMessage and VerifyMessageReceiver
 * share fFailures: a successful add resets it, a receive error counts it up.
 */
#include "server/notify/im_notify.h"

#include <cstring>

namespace {

char const* ProtoText(int number) {
  switch (number) {
    case kIMProtoAck: return "ACK!";
    case kIMProtoHello: return "HELO";
    default: return nullptr;
  }
}

}  // namespace

void IMNotify::Clear() {
  fQueue.Clear();
  fFailures = 0;
  fReceiveError = {};
  fState = 0;
}

IMError IMNotify::Initialize(std::int16_t count) {
  if (fState != 0) return imMakeError(kIMInternal, 0);
  IMError error = fQueue.Initialize(kIMMaxMessageLength, count);
  if (!error.IsError()) error = RegisterName();
  if (!error.IsError()) {
    error = ListenMessage();
    // The result is ignored so that the caller gets the listen error.
    if (error.IsError()) UnregisterName();
  }
  if (error.IsError()) {
    fQueue.Release();
    fState = 0;
  }
  return error;
}

// An error does not stop the teardown: the queue is freed and the state returns to 0 either way.
IMError IMNotify::Release() {
  IMError first;
  if (fState == 2) first = CancelListen();
  if (fState == 1) {
    IMError const error = UnregisterName();
    if (!first.IsError()) first = error;
  }
  fQueue.Release();
  Clear();
  return first;
}

IMError IMNotify::AddMessage(void const* data, std::int32_t length) {
  IMError const error = fQueue.AddLastMessage(data, length);
  if (!error.IsError()) fFailures = 0;
  return error;
}

IMError IMNotify::GetMessage(void* buffer, std::int32_t maximum, std::int32_t& length) {
  return fQueue.GetFirstMessage(buffer, maximum, length);
}

IMError IMNotify::VerifyMessageReceiver(std::uint8_t limit) {
  IMError const error = fReceiveError;
  fReceiveError = {};
  if (!error.IsError()) return error;
  // Stops at 255 instead of wrapping to 0. With limit 3 the first two errors give success and the
  // third is returned, unless a successful AddMessage came in between.
  if (fFailures < UINT8_MAX) ++fFailures;
  return fFailures < limit ? IMError{} : error;
}

bool IMNotify::BuildProtoMessage(int number, std::uint8_t* buffer, std::int32_t size) {
  char const* text = ProtoText(number);
  if (text == nullptr || buffer == nullptr || size < kIMProtoMessageLength) return false;
  std::memcpy(buffer, text, kIMProtoMessageLength);
  return true;
}

bool IMNotify::IsProtoMessage(int number, std::uint8_t const* data, std::int32_t length) {
  char const* text = ProtoText(number);
  return text != nullptr && data != nullptr && length == kIMProtoMessageLength &&
         std::memcmp(data, text, kIMProtoMessageLength) == 0;
}
