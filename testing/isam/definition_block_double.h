// A definition block kept in memory in place of the block layer: slots are
// filed under the open file's name, so that what one open stored the next
// open of the same file reads back. Installs itself for its lifetime.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/store/definition_block.h"

namespace isam::testing {

class DefinitionBlockDouble final : public ixdefblock {
 public:
  using Bytes = std::vector<std::uint8_t>;

  DefinitionBlockDouble() { ixsetdefblk(this); }
  ~DefinitionBlockDouble() override { ixsetdefblk(nullptr); }
  DefinitionBlockDouble(const DefinitionBlockDouble&) = delete;
  DefinitionBlockDouble& operator=(const DefinitionBlockDouble&) = delete;

  int read_slot(int filno, int slot, ixslotimage& out) override {
    std::string file;
    if (int e = name_of(filno, file)) return e;
    auto it = slots_.find({file, slot});
    if (it == slots_.end() || it->second.empty()) return uerr(IX_DEF_SLOT_EMPTY);
    if (!ixslotalloc(out, static_cast<std::uint32_t>(it->second.size()))) return uerr(IX_DEF_NO_MEMORY);
    std::memcpy(out.bytes.get(), it->second.data(), it->second.size());
    return uerr(0);
  }

  int write_slot(int filno, int slot, std::span<const std::uint8_t> contents,
                 std::uint32_t space) override {
    std::string file;
    if (int e = name_of(filno, file)) return e;
    writes_.push_back({slot, space});
    if (fail_write_slot_ == slot) return uerr(fail_write_error_);
    slots_[{file, slot}] = Bytes(contents.begin(), contents.end());
    return uerr(0);
  }

  int enable_resources(int filno) override {
    std::string file;
    if (int e = name_of(filno, file)) return e;
    ++enables_;
    return uerr(enable_error_);
  }

  // Test controls and what the double saw.
  void put(const std::string& file, int slot, Bytes bytes) { slots_[{file, slot}] = std::move(bytes); }
  const Bytes* get(const std::string& file, int slot) const {
    auto it = slots_.find({file, slot});
    return it == slots_.end() ? nullptr : &it->second;
  }
  bool empty() const { return slots_.empty(); }
  void fail_writes_of(int slot, int error) {
    fail_write_slot_ = slot;
    fail_write_error_ = error;
  }
  void fail_enable(int error) { enable_error_ = error; }
  int enables() const { return enables_; }
  // (slot, space) of every write asked for, in order.
  const std::vector<std::pair<int, std::uint32_t>>& writes() const { return writes_; }

 private:
  static int name_of(int filno, std::string& file) {
    const wfils* f = tstfnm(filno);
    if (f == nullptr) return ixWNGV->uerr_cod;
    file = f->name;
    return 0;
  }

  std::map<std::pair<std::string, int>, Bytes> slots_;
  std::vector<std::pair<int, std::uint32_t>> writes_;
  int fail_write_slot_ = -1;
  int fail_write_error_ = 0;
  int enable_error_ = 0;
  int enables_ = 0;
};

}  // namespace isam::testing
