#include "isam/platform/page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <utility>

#include "isam/platform/fault_injection.h"

ixpagerun::ixpagerun(ixpagerun&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ixpagerun& ixpagerun::operator=(ixpagerun&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ixpagerun::~ixpagerun() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
}

ixpagerun ixpagerun::make(std::size_t bytes) {
  ixpagerun run;
  if (bytes == 0 || ixfault_take_alloc()) return run;
  // A huge page can back only an aligned stretch: map one alignment more and
  // give back what lies outside the aligned run.
  const bool align = bytes >= IX_PAGE_RUN_ALIGN;
  const std::size_t asked = align ? bytes + IX_PAGE_RUN_ALIGN : bytes;
  void* mapped = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return run;
  auto* base = static_cast<uint8_t*>(mapped);
  uint8_t* start = base;
  if (align) {
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    start = base + ((IX_PAGE_RUN_ALIGN - at % IX_PAGE_RUN_ALIGN) % IX_PAGE_RUN_ALIGN);
    if (start > base) ::munmap(base, static_cast<std::size_t>(start - base));
    const std::size_t tail = asked - static_cast<std::size_t>(start - base) - bytes;
    if (tail > 0) ::munmap(start + bytes, tail);
    // Refused where huge pages are off or not offered: the run then stays
    // in small pages, which the population below still faults in at once.
    (void)::madvise(start, bytes, MADV_HUGEPAGE);
  }
#ifdef MADV_POPULATE_WRITE
  // Refused by kernels before 5.14: the pages then fault in as they are used.
  (void)::madvise(start, bytes, MADV_POPULATE_WRITE);
#endif
  run.bytes_ = start;
  run.size_ = bytes;
  return run;
}
