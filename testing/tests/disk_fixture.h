// Hand-written engine files for the checker's tests: bytes start as the
// engine's 0xFF fill and fields are placed at their offsets from hex text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/disk_check.h"
#include "testing/disk_report.h"
#include "testing/hex_bytes.h"

namespace testing_support {

struct DiskImage {
  std::vector<std::uint8_t> bytes;

  explicit DiskImage(std::size_t size) : bytes(size, 0xFF) {}

  DiskImage& put(std::size_t at, std::string_view hex) {
    const std::vector<std::uint8_t> b = hexBytes(hex);
    EXPECT_LE(at + b.size(), bytes.size()) << "fixture write past the end at " << at;
    for (std::size_t i = 0; i < b.size() && at + i < bytes.size(); ++i) bytes[at + i] = b[i];
    return *this;
  }
};

// One damage to a sound fixture and a piece of the finding it must cause.
struct DiskDamage {
  const char* name;
  std::size_t at;
  const char* hex;
  const char* expected;
};

inline std::string disk_listing(const DiskReport& report) {
  std::string text;
  for (const std::string& p : report.problems()) text += "  " + p + "\n";
  return text.empty() ? "  (no findings)\n" : text;
}

inline bool disk_reports(const DiskReport& report, std::string_view expected) {
  for (const std::string& p : report.problems())
    if (p.find(expected) != std::string::npos) return true;
  return false;
}

// Applies each damage to a fresh copy of the sound image and expects its
// finding among the report's problems.
inline void expect_each_damage_reported(const DiskImage& sound, std::span<const DiskDamage> cases) {
  for (const DiskDamage& c : cases) {
    DiskImage f = sound;
    f.put(c.at, c.hex);
    const DiskReport r = check_disk_file(f.bytes);
    EXPECT_TRUE(disk_reports(r, c.expected)) << c.name << ", expected \"" << c.expected << "\", got\n"
                                             << disk_listing(r);
  }
}

}  // namespace testing_support
