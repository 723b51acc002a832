// What a check of a file on disk found, and what it walked (so a caller can
// tell a sound file from one the checker never looked into).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"

namespace testing_support {

struct DiskMember {
  std::string name;  // trailing blanks removed
  std::uint32_t ordinal = 0;
  std::uint16_t file_type = 0;
  std::uint32_t header_position = 0;
};

struct DiskReport {
  DiskFindings findings;
  std::vector<DiskMember> members;  // superfile members in member-name index order
  int trees = 0;                    // B-trees walked (indexes, space indexes, the member-name index)
  std::uint64_t keys = 0;           // leaf entries over all trees walked

  const std::vector<std::string>& problems() const { return findings.problems(); }
  bool sound() const { return findings.size() == 0; }
};

}  // namespace testing_support
