// Memory for the data-page cache, had from the system in large aligned runs
// rather than from the heap.
//
// A run is asked to be backed by huge pages (transparent huge pages in
// "madvise" mode take it; otherwise the advice is refused and ignored) and is
// populated when it is made, so that filling the cache later takes no page
// fault per 4 KiB page. Memory is taken only when a run is made, and given
// back when its owner goes.
#pragma once

#include <cstddef>
#include <cstdint>

// The size a run is aligned to, and the size that lets the system back it
// with one huge page each.
inline constexpr std::size_t IX_PAGE_RUN_ALIGN = std::size_t{2} << 20;

// Owns one anonymous private mapping. Non-copyable; movable.
class ixpagerun {
 public:
  ixpagerun() = default;
  ixpagerun(const ixpagerun&) = delete;
  ixpagerun& operator=(const ixpagerun&) = delete;
  ixpagerun(ixpagerun&& other) noexcept;
  ixpagerun& operator=(ixpagerun&& other) noexcept;
  ~ixpagerun();

  // Maps `bytes` (more than 0) of zeroed memory, aligned to
  // IX_PAGE_RUN_ALIGN when it is at least that large.
  // Returns: the run; an empty one (bytes() nullptr) when the system refuses
  // the mapping or an allocation fault is armed (ixfault_arm_alloc).
  static ixpagerun make(std::size_t bytes);

  uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};
