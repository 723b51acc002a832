// Test-only reading of variable-length record files as they lie on disk:
// the chain of spaces from the first record to the logical end, written
// without the engine so that the engine's own view is checked against the
// bytes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/tests/support/index_checker.h"
#include "isam/tests/support/node_fixture.h"

namespace isam::testing {

struct disk_space {
  std::uint32_t position = 0;
  std::uint16_t marker = 0;
  std::uint32_t total = 0;
  std::uint32_t used = 0;
  std::uint32_t ordinal = 0;
};

struct space_walk {
  std::string error;   // empty when the spaces tile the file exactly
  std::vector<disk_space> spaces;
};

// Walks the spaces from `first` to `logical_end`: each must carry a known
// marker and a total of at least its header that stays inside the file, and
// the last must end exactly at the logical end.
inline space_walk walk_spaces(const Bytes& file, std::uint32_t first, std::uint32_t logical_end,
                              std::uint32_t header_length) {
  space_walk out;
  std::uint64_t at = first;
  while (at <= logical_end) {
    if (at + header_length > file.size()) {
      out.error = "header at " + std::to_string(at) + " past the file";
      return out;
    }
    const std::uint8_t* p = file.data() + at;
    disk_space s;
    s.position = static_cast<std::uint32_t>(at);
    s.marker = codec::load_le16(p);
    s.total = codec::load_le32(p + 2);
    s.used = codec::load_le32(p + 6);
    if (header_length == 18) s.ordinal = codec::load_le32(p + 10);
    const bool known = s.marker == 0xFAFA || s.marker == 0xFDFD || s.marker == 0xFCFC || s.marker == 0xFBBF ||
                       s.marker == 0xFEFE;
    if (!known || s.total < header_length || at + s.total - 1 > logical_end) {
      out.error = "bad space at " + std::to_string(at);
      return out;
    }
    out.spaces.push_back(s);
    at += s.total;
  }
  if (at != std::uint64_t{logical_end} + 1) out.error = "spaces end at " + std::to_string(at);
  return out;
}

// The (ordinal, total, position) triples a space index lists.
inline std::set<std::vector<std::uint32_t>> listed_spaces(const index_walk& index) {
  std::set<std::vector<std::uint32_t>> out;
  for (const auto& k : index.keys)
    out.insert({codec::load_be32(k.data()), codec::load_be32(k.data() + 4), codec::load_be32(k.data() + 8)});
  return out;
}

}  // namespace isam::testing
