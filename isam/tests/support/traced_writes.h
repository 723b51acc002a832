// Every write that reaches a platform file while a test traces them
// (ixtrace_set(keep_traced_write)), in order, with its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "isam/platform/fault_injection.h"
#include "isam/tests/support/engine_test_support.h"

namespace isam::testing {

struct traced_write {
  int fd;
  uint32_t position;
  Bytes bytes;
};

inline std::vector<traced_write>& traced_writes() {
  static std::vector<traced_write> kept;
  return kept;
}

inline void keep_traced_write(const ixtrace_io& io) {
  if (io.event != ixtrace_event::write) return;
  const auto* bytes = static_cast<const uint8_t*>(io.bytes);
  traced_writes().push_back({io.fd, io.position, Bytes(bytes, bytes + io.length)});
}

}  // namespace isam::testing
