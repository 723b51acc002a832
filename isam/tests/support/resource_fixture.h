// Helpers of the resource tests: resource data in the callers' shape and
// the chain as it stands on disk, read from the file's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/byte_order.h"
#include "isam/tests/support/file_fixture.h"
#include "testing/disk_check.h"

namespace isam::testing {

// u32 type and number (host order), the name and its terminator, the contents.
inline Bytes resource(uint32_t type, uint32_t number, const std::string& name, const Bytes& contents = {}) {
  Bytes b(8);
  std::memcpy(b.data(), &type, 4);
  std::memcpy(b.data() + 4, &number, 4);
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

struct disk_resource {
  uint32_t position, space, used, next, prev, type, number;
};

inline disk_resource resource_at(const Bytes& file, uint32_t at) {
  const uint8_t* p = file.data() + at;
  return {at,
          codec::load_le32(p + 2),
          codec::load_le32(p + 6),
          codec::load_le32(p + 14),
          codec::load_le32(p + 18),
          codec::load_le32(p + 22),
          codec::load_le32(p + 26)};
}

// The (type, number) of every resource after the anchor, in the order of the
// forward links read from the file; each resource's backward link must name
// the one before it (a broken link fails the test and ends the walk).
inline std::vector<std::pair<uint32_t, uint32_t>> disk_chain(const std::string& name) {
  const Bytes file = file_bytes(name);
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  const uint32_t anchor = codec::load_le32(file.data() + 12);
  uint32_t at = anchor;
  for (size_t steps = 0; steps < file.size() / 30; ++steps) {
    const disk_resource r = resource_at(file, at);
    EXPECT_EQ(resource_at(file, r.next).prev, at) << "backward link of " << r.next;
    if (r.next == anchor) return keys;
    at = r.next;
    const disk_resource n = resource_at(file, at);
    keys.emplace_back(n.type, n.number);
  }
  ADD_FAILURE() << "chain does not return to the anchor";
  return keys;
}

// The file as the independent on-disk checker reads it.
inline void expect_sound_on_disk(const std::string& name) {
  const testing_support::DiskReport report = testing_support::check_disk_path(name);
  for (const std::string& problem : report.problems()) ADD_FAILURE() << name << ": " << problem;
}

}  // namespace isam::testing
