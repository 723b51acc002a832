// StreamInfo: a view of the 12-byte header at the start of every message:
// ID (signed), element count (signed) and total length in bytes, the header
// included, each 32 bits, most significant byte first.
#pragma once

#include <cstdint>

// A byte range of a message's store: (location, length).
struct MessageRange {
  std::uint32_t location = 0;
  std::uint32_t length = 0;

  friend bool operator==(MessageRange const&, MessageRange const&) = default;
};

// True when the range's length is below 1.
inline bool IsEmpty(MessageRange range) { return range.length < 1; }

class StreamInfo {
 public:
  static constexpr std::uint32_t kSize = 12;

  // Points at its own zeroed header.
  StreamInfo() : mHeader(mOwn) {}
  // Points at the 12 bytes at header, or at its own storage for null. The
  // caller keeps those bytes alive and at least 12 long.
  explicit StreamInfo(std::uint8_t* header) : mHeader(header != nullptr ? header : mOwn) {}
  StreamInfo(StreamInfo const&) = delete;
  StreamInfo& operator=(StreamInfo const&) = delete;

  std::int32_t GetId() const;
  void SetId(std::int32_t id);
  std::int32_t GetCount() const;
  void SetCount(std::int32_t count);
  std::uint32_t GetLength() const;
  void SetLength(std::uint32_t length);

  std::uint8_t* GetStreamInfoPtr() const { return mHeader; }
  std::uint8_t* AccessStream() const { return mHeader; }
  static constexpr std::uint32_t SizeOf() { return kSize; }

  static constexpr MessageRange GetIdRange() { return {0, 4}; }
  static constexpr MessageRange GetCountRange() { return {4, 4}; }
  static constexpr MessageRange GetLengthRange() { return {8, 4}; }

 private:
  std::uint8_t mOwn[kSize] = {};
  std::uint8_t* mHeader;
};
