// A company file "Data:Books" made through the Data Manager's entry (or
// one made so before, when `create` is false) and opened for the benchmark's state as its open does (members, lock file,
// transaction controller), exclusively and without transactions; closed
// again with the object.
#pragma once

#include <cstdint>
#include <iostream>
#include <string>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/dm_global.h"
#include "isam/access/isam_set.h"
#include "testing/datamanager/company_file_lists.h"

namespace bench {

class CompanyFileSession {
 public:
  explicit CompanyFileSession(DMHandle handle, bool create = true) : state_(*reinterpret_cast<DM_GLOBAL*>(handle)) {
    for (int i = 0; i < IX_ALT_SEQUENCE_ENTRIES; ++i) sequence_[i] = static_cast<std::int16_t>(i);
    const PackedList names = pack(schemaFieldNames(true));
    const PackedList expressions = pack(schemaExpressionsBy([](int, int) { return std::string(); }));
    const DMCreateInfo info = booksCreateInfo(sequence_, names, expressions);
    if (create && !DMCreateTAVODat(handle, &info, 0)) {
      std::cerr << "the company file could not be made: " << DMGetError(handle) << "\n";
      return;
    }
    if (!create && !state_.SetDataFile(info.fDataFilePath)) return;
    ok_ = open();
    if (!ok_) std::cerr << "the company file could not be opened\n";
  }
  ~CompanyFileSession() {
    state_.GetTransController().Release();
    if (state_.GetLockFile().IsOpen()) state_.GetLockFile().CloseFile(kUserKind);
    for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) state_.GetMemFCB(n).CloseFile(true);
    if (state_.GetIsamFileNumber() >= 0) CLRFIL(state_.GetIsamFileNumber());
    state_.SetIsamFileNumber(-1);
  }
  CompanyFileSession(const CompanyFileSession&) = delete;
  CompanyFileSession& operator=(const CompanyFileSession&) = delete;

  bool ok() const { return ok_; }
  DM_GLOBAL& state() { return state_; }

  // Every field of a record after its header derived from its identifier,
  // so that every index key is its own.
  static void fill(std::uint8_t* record, std::uint32_t length, std::int32_t id) {
    for (std::uint32_t at = 16; at + 4 <= length; at += 4) codec::store_be32(record + at, static_cast<std::uint32_t>(id));
  }

 private:
  static constexpr std::int16_t kUserKind = 1;

  bool open() {
    const int filno = OPNRFIL(-1, state_.GetEngineDataFile(), 2);
    if (filno < 0) return false;
    state_.SetIsamFileNumber(static_cast<std::int16_t>(filno));
    for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
      MEMFCBInit init;
      if (!dmGetMEMFCBInit(n, &init) || state_.GetMemFCB(n).OpenFile(&state_, &init).fErrorCode != 0) return false;
    }
    if (state_.GetLockFile().OpenFile("Data:", "Books", kUserKind) != FileLockFile::kOpened) return false;
    return state_.GetTransController().Initialize(false).fErrorCode == 0;
  }

  DM_GLOBAL& state_;
  std::int16_t sequence_[IX_ALT_SEQUENCE_ENTRIES] = {};
  bool ok_ = false;
};

}  // namespace bench
