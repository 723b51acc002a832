// Helpers of the file-control tests: an initialised instance in a scratch
// folder, whole-file bytes, in-place patches of a file's bytes and hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "isam/tests/support/engine_test_support.h"
#include "isam/tests/support/node_fixture.h"

namespace isam::testing {

inline Bytes file_bytes(const std::string& name) {
  const std::string text = read_whole_file(name);
  return Bytes(text.begin(), text.end());
}

inline Bytes slice(const Bytes& bytes, std::size_t at, std::size_t n) {
  if (at > bytes.size()) return {};
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + n)));
}

// Overwrites bytes of a closed file in place.
inline void patch(const std::string& name, uint32_t at, const Bytes& bytes) {
  int fd = ::open(name.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Hand-written headers, from the header table: bytes 0-127, little-endian.
// The whole 128-byte header of a fixed-length file of record length 128,
// extension 0, mode 0x0800, written out from the header table.
inline constexpr const char* kFixed128Header =
    "7f000000 00000000 7f000000 00000000 00000000 00000000 00000000 00000000"  //  0-31
    "00000000 00000000 8100 0000 8000 0000 0008 0000 0000 0000"                 // 32-55
    "00 00 01 00 00 02 02 04 0000 0000 0000 0000"                                // 56-71
    "00000000 00000000 00000000 00000000 00000000"                               // 72-91
    "0000 0000 ff00 0000"                                                        // 92-99
    "6f000000 00000000 01000000 00000000 00000000 00000000 00000000";            // 100-127

// An index of key length 4, no compression, no duplicates, no members.
inline constexpr const char* kIndexKey4Header =
    "ff070000 00000000 ff070000 00000000 00000000 00000000 00000000 00000000"
    "00000000 00000000 8100 0008 0000 0000 0008 0000 e407 ee07"
    "00 00 00 00 20 02 02 04 0100 0400 0000 0000"
    "00000000 00000000 00000000 00000000 00000000"
    "0000 0002 ff00 0000"
    "68000000 00000000 01000000 00000000 00000000 00000000 00000000";

using FileTest = InitialisedEngineTest;

}  // namespace isam::testing
