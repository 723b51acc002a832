// Bounded reads over the bytes of an engine file, and the list of problems a
// check collects. Every position a checker follows comes from the file under
// test, so every load is checked against the end of the bytes first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/byte_order.h"

namespace testing_support {

using DiskBytes = std::span<const std::uint8_t>;

// True when the n bytes at offset lie inside the file.
inline bool disk_holds(DiskBytes file, std::uint64_t offset, std::uint64_t n) {
  return offset <= file.size() && n <= file.size() - offset;
}

// Little-endian loads; false (out untouched) when the value runs past the end.
inline bool disk_le16(DiskBytes file, std::uint64_t offset, std::uint16_t& out) {
  if (!disk_holds(file, offset, 2)) return false;
  out = codec::load_le16(file.data() + offset);
  return true;
}

inline bool disk_le32(DiskBytes file, std::uint64_t offset, std::uint32_t& out) {
  if (!disk_holds(file, offset, 4)) return false;
  out = codec::load_le32(file.data() + offset);
  return true;
}

// "0x1a2b", the form every finding uses for positions and stored values.
std::string disk_hex(std::uint64_t value);

// Problems found, each one line naming where it is and what is wrong; empty
// means the file is sound as far as the checks reach.
class DiskFindings {
 public:
  void add(const std::string& where, const std::string& problem) { problems_.push_back(where + ": " + problem); }
  const std::vector<std::string>& problems() const { return problems_; }
  std::size_t size() const { return problems_.size(); }

 private:
  std::vector<std::string> problems_;
};

}  // namespace testing_support
