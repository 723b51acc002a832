#include "isam/tree/node_order.h"

#include <new>

namespace isam {

bool node_order::reset(std::uint32_t count) {
  links_.reset(count != 0 ? new (std::nothrow) link[count] : nullptr);
  size_ = links_ ? count : 0;
  front_ = 0;
  for (std::uint32_t i = 0; i < size_; ++i) links_[i] = link{i == 0 ? size_ - 1 : i - 1, i + 1 == size_ ? 0 : i + 1};
  return links_ || count == 0;
}

void node_order::relink(std::uint32_t i, bool to_front) {
  if (i == front_) {
    // The ring turns by one: the front becomes the back, nothing relinks.
    front_ = links_[i].next;
    return;
  }
  links_[links_[i].prev].next = links_[i].next;
  links_[links_[i].next].prev = links_[i].prev;
  // Link i between the back and the front; as the new front it is the same
  // place, only the front moves.
  const std::uint32_t head = front_;
  const std::uint32_t tail = links_[head].prev;
  links_[i] = link{tail, head};
  links_[tail].next = i;
  links_[head].prev = i;
  if (to_front) front_ = i;
}

}  // namespace isam
