// Feeds arbitrary bytes, cut into arbitrary pieces, through a connection's
// reassembly buffer as the connection does: append a piece, then take every
// complete request, until a length word is refused.
//
// Whatever the length words claim, a request taken is exactly its length
// word's bytes, within 12 and the cap; the buffer holds exactly the bytes
// appended and not yet taken; and nothing is stored beyond what arrived.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/byte_order.h"
#include "message/message.h"
#include "server/net/message_framing.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the cap, the second the piece sizes' seed.
  const std::uint32_t cap = 12u + (std::uint32_t{data[0]} << 4);
  std::uint32_t seed = data[1];
  data += 2;
  size -= 2;

  MessageFramer framer(cap);
  std::size_t appended = 0;
  std::size_t taken = 0;
  std::size_t offset = 0;
  while (offset < size) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(size - offset, 1 + (seed >> 16) % 64);
    require(framer.AppendToMessageBuffer(data + offset, piece));
    const std::size_t stored_before = appended;
    appended += piece;
    offset += piece;
    require(framer.GetMessageBuffer().size() == appended - taken);
    require(std::memcmp(framer.GetMessageBuffer().data() + (stored_before - taken), data + offset - piece, piece) == 0);

    for (;;) {
      const MessageFramer::Status status = framer.Check();
      if (status == MessageFramer::Status::kBadLength) {
        const auto front = framer.GetMessageBuffer();
        const std::uint32_t length = codec::load_be32(front.data() + 8);
        require(front.size() >= 12 && (length < 12 || length > cap));
        return 0;  // the connection ends here
      }
      if (status == MessageFramer::Status::kNeedMore) break;
      CMessage message;
      require(framer.TakeMessage(message));
      const std::uint32_t length = message.GetLength();
      require(length >= 12 && length <= cap);
      require(message.IsMessageBuffered());
      require(std::memcmp(message.GetBuffer(), data + taken, length) == 0);
      taken += length;
      require(framer.GetMessageBuffer().size() == appended - taken);
      // What the connection does with it: validate, then answer in place.
      if (message.IsValid()) message.Empty();
    }
  }
  return 0;
}
