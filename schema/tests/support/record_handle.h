#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/handles.h"

namespace schema::test_support {

// A record's Handle, owned by the test, made from and read back as bytes.
class RecordHandle {
 public:
  explicit RecordHandle(const std::vector<std::uint8_t>& bytes)
      : h_(muAllocHandle(static_cast<std::int32_t>(bytes.size()))) {
    if (!bytes.empty()) std::memcpy(*h_, bytes.data(), bytes.size());
  }
  ~RecordHandle() { muDisposeHandle(h_); }
  RecordHandle(const RecordHandle&) = delete;
  RecordHandle& operator=(const RecordHandle&) = delete;

  char** get() const { return h_; }
  std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(*h_); }
  std::vector<std::uint8_t> bytes() const { return {data(), data() + muHandleSize(h_)}; }

 private:
  char** h_;
};

}  // namespace schema::test_support
