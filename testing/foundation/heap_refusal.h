// Makes the foundation's heap refuse every request after `after` successes
// for as long as the object lives.
#pragma once

#include "foundation/heap_block.h"

struct HeapRefusal {
  explicit HeapRefusal(int after) { foundation::heap_block_fail_after(after); }
  ~HeapRefusal() { foundation::heap_block_fail_reset(); }
  HeapRefusal(HeapRefusal const&) = delete;
  HeapRefusal& operator=(HeapRefusal const&) = delete;
};
