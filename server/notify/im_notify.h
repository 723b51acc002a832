// IMNotify: a notify endpoint, the transport a TCP manager reaches other
// users through. It keeps the incoming messages in a ring buffer (up to
// kIMMaxMessageLength bytes each) that only the thread running the
// notification layer's entry points touches.
//
// States: 0 idle, 1 name registered (Initialize), 2 listening (no
// operation sets it; Release still undoes it).
#pragma once

#include <cstdint>

#include "server/notify/im_error.h"
#include "server/notify/im_mqueue.h"

class IMNode;

// The longest message of the transport: one broadcast of the router.
inline constexpr std::int32_t kIMMaxMessageLength = 578;

// Proto message numbers: the transport's acknowledgement and the probe.
inline constexpr int kIMProtoAck = 0;    // "ACK!"
inline constexpr int kIMProtoHello = 1;  // "HELO"
inline constexpr std::int32_t kIMProtoMessageLength = 4;

class IMNotify {
 public:
  IMNotify() = default;
  virtual ~IMNotify() = default;
  IMNotify(IMNotify const&) = delete;
  IMNotify& operator=(IMNotify const&) = delete;

  // Empties the queue, forgets failures and the stored receive error; state 0.
  virtual void Clear();
  virtual IMError RegisterName() = 0;
  virtual IMError UnregisterName() = 0;
  // Only in state 0 (else kIMInternal): a queue for count messages, then
  // RegisterName and ListenMessage. Any failure leaves state 0 without a
  // queue.
  virtual IMError Initialize(std::int16_t count);
  // Undoes listening and the name, frees the queue, Clear; the first error.
  virtual IMError Release();
  // Copies up to size bytes of the endpoint's network id; the number copied.
  virtual std::int32_t GetNetworkID(std::uint8_t* buffer, std::int16_t size) const = 0;
  virtual IMError ListenMessage() = 0;
  virtual IMError CancelListen() = 0;
  // Sends one message to the node; a failure is reported, never hidden.
  virtual IMError SendMessage(IMNode& node, std::uint8_t const* data, std::int32_t length) = 0;

  // Appends to the queue; on success the failure count returns to 0.
  IMError AddMessage(void const* data, std::int32_t length);
  // The queue's GetFirstMessage.
  IMError GetMessage(void* buffer, std::int32_t maximum, std::int32_t& length);
  bool IsMessageWaiting() const { return !fQueue.IsEmpty(); }
  // Hands out the stored receive error and clears it; an error is counted,
  // and success is reported while the count is below limit.
  IMError VerifyMessageReceiver(std::uint8_t limit);

  // Writes proto message number (kIMProto...) when size is at least 4.
  static bool BuildProtoMessage(int number, std::uint8_t* buffer, std::int32_t size);
  // True for exactly the 4 bytes of proto message number.
  static bool IsProtoMessage(int number, std::uint8_t const* data, std::int32_t length);

  int GetState() const { return fState; }

 protected:
  IMMQueue fQueue;
  std::uint8_t fFailures = 0;
  IMError fReceiveError;
  int fState = 0;
};
