// MessageFramer: the reassembly buffer of one connection. Received bytes
// are stored as they arrive; the length word of the header at the front
// (bytes 8-11, most significant first) says where the first request ends.
//
// A request is exactly its length word's bytes; what follows waits for the
// next one, so several requests in one piece are each taken in turn and a
// piece that happens to look like a request on its own is never taken out
// of the middle of a longer one. Nothing is ever allocated from a length
// word: the buffer grows only with bytes that arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CMessage;

class MessageFramer {
 public:
  enum class Status {
    kNeedMore,   // fewer bytes than the first request's header or length
    kComplete,   // the first request has all its bytes: TakeMessage
    kBadLength,  // the first length word is below 12 or above the cap
  };

  // max_length: the largest request length accepted (at least 12).
  explicit MessageFramer(std::uint32_t max_length);

  // The bytes waiting, oldest first.
  std::span<const std::uint8_t> GetMessageBuffer() const;
  // Stores a received piece after the waiting bytes. False, with the buffer
  // unchanged, when memory runs out.
  bool AppendToMessageBuffer(const std::uint8_t* data, std::size_t n);
  // Drops every waiting byte and releases the storage.
  void ClearMessageBuffer();

  // What the waiting bytes hold at the front.
  Status Check() const;
  // With Check() kComplete: moves the first request into message (through
  // CMessage::Assign) and drops its bytes. False, and nothing taken, when the
  // first request is not complete or memory runs out.
  bool TakeMessage(CMessage& message);

 private:
  std::uint32_t FrontLength() const;

  // Storage up to this size is kept for the next request once all is taken.
  static constexpr std::size_t kKeptCapacity = 64 * 1024;

  std::uint32_t fMaxLength;
  std::vector<std::uint8_t> fBytes;
  // Taken requests are dropped by moving this offset; the bytes before it
  // are discarded once they are the larger part of the store.
  std::size_t fStart = 0;
};
