// The order in which the node buffers were last used: a ring of buffer
// numbers whose front is the least recently used and whose back, just
// before it, the most recently used.
//
// The links live in one small array of their own rather than in the
// buffers, so moving a buffer touches a few entries of that array (which
// stays in the processor's cache) instead of the cache lines of three other
// buffers among megabytes of them.
#pragma once

#include <cstdint>
#include <memory>

namespace isam {

class node_order {
 public:
  node_order() = default;
  node_order(const node_order&) = delete;
  node_order& operator=(const node_order&) = delete;

  // Makes the ring of buffers 0 .. count - 1 in that order (0 in front).
  // Returns: false when memory is lacking (the ring is then empty).
  bool reset(std::uint32_t count);

  // Returns: the buffers in the ring.
  std::uint32_t size() const { return size_; }

  // Returns: the least recently used buffer.
  // Requires: a ring that is not empty.
  std::uint32_t front() const { return front_; }

  // Moves buffer i to the back (the most recently used end) or, with
  // `to_front`, to the front.
  // Requires: i < size().
  void move(std::uint32_t i, bool to_front) {
    // Inline for the common case of a node used twice in a row: nothing moves.
    if (to_front ? i == front_ : i == links_[front_].prev) return;
    relink(i, to_front);
  }

 private:
  // move for a buffer that is not already where it is to go.
  void relink(std::uint32_t i, bool to_front);

  struct link {
    std::uint32_t prev;
    std::uint32_t next;
  };

  std::unique_ptr<link[]> links_;
  std::uint32_t size_ = 0;
  std::uint32_t front_ = 0;
};

}  // namespace isam
