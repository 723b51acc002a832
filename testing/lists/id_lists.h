// Lists of record identifiers (Handles of 32-bit ids in host order) to and
// from vectors, for the list tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/handles.h"

namespace lists_testing {

// A new Handle the caller disposes (or hands on).
inline char** ListOf(std::vector<std::int32_t> const& ids) {
  char** h = muAllocHandle(static_cast<std::int32_t>(ids.size() * 4));
  if (!ids.empty()) std::memcpy(*h, ids.data(), ids.size() * 4);
  return h;
}

// The whole ids of a Handle; empty for null.
inline std::vector<std::int32_t> IdsOf(char** h) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(muHandleSize(h) / 4));
  if (!ids.empty()) std::memcpy(ids.data(), *h, ids.size() * 4);
  return ids;
}

}  // namespace lists_testing
