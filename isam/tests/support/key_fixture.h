// An engine with one index file for the key tests, and byte access to the
// file while it is closed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/instance.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tests/support/index_checker.h"

namespace isam::testing {

using Bytes = std::vector<std::uint8_t>;

// Key i of a 4-byte key: the number most significant byte first, so that
// numeric order is key order.
inline Bytes be_key(std::uint32_t i) {
  Bytes k(4);
  codec::store_be32(k.data(), i);
  return k;
}

class KeyFileTest : public EngineTest {
 protected:
  static constexpr std::int16_t kIndex = 2;

  // 512-byte nodes unless said otherwise: with a 4-byte key without
  // duplicates or compression a leaf holds 60 entries (key space 484) and a
  // non-leaf node 61 (key space 494).
  void make_index(int key_length, std::uint8_t key_type, bool duplicates, std::int16_t sectors = 4,
                  std::uint16_t mode = 0) {
    ASSERT_EQ(INTREEX(6, 32, sectors, 6, 0), 0);
    file_ = path("keys.idx");
    mode_ = mode;
    ASSERT_EQ(CREIDX(kIndex, file_.c_str(), static_cast<std::int16_t>(key_length), key_type, duplicates ? 1 : 0, 0, 0,
                     0x0800),
              0);
    // Creation leaves the shared bit out of the file's mode: a shared index
    // is one opened shared.
    if (mode != 0) {
      close_index();
      open_index();
    }
  }

  void close_index() { ASSERT_EQ(CLSFIL(kIndex, 0), 0); }
  void open_index() { ASSERT_EQ(OPNFIL(kIndex, file_.c_str(), static_cast<std::int16_t>(mode_)), 0); }

  int error() const { return ixWNGV->uerr_cod; }

  Bytes read_file() const {
    std::ifstream in(file_, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Bytes bytes_at(std::uint32_t at, std::size_t n) const {
    const Bytes f = read_file();
    if (at + n > f.size()) return {};
    return Bytes(f.begin() + at, f.begin() + at + n);
  }

  // Overwrites bytes of the closed file.
  void patch(std::uint32_t at, const Bytes& bytes) const {
    std::fstream io(file_, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(at);
    io.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  index_walk check() const { return check_index_file(file_); }

  std::string file_;
  std::uint16_t mode_ = 0;
};

}  // namespace isam::testing
