// A created company file opened as its open will: the engine file of the
// company file, its 47 members, the lock file (slot 62 lives there) and the
// transaction controller with transactions in use. Helpers make record
// changes the way the record operations do: the before-image first, then
// the member write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/transactions/trans_controller.h"
#include "isam/access/isam_set.h"
#include "isam/file/file_flush.h"
#include "schema/member_files.h"
#include "testing/datamanager/company_file_fixture.h"
#include "testing/datamanager/company_file_open.h"

inline constexpr DMError kTransOK{};

class TransFixture : public CompanyFileFixture {
 protected:
  // Member 1, whose index 1 holds the record identifier.
  static constexpr std::int16_t kMember = 1;
  static constexpr std::int16_t kLockKind = 1;

  void SetUp() override {
    CompanyFileFixture::SetUp();
    if (HasFatalFailure()) return;
    // Nothing of the creation may wait in the engine's buffers when a test
    // forks children that write the same file.
    IXFLUSH(IX_FLUSH_ALL);
    if (fOpenInSetUp) {
      ASSERT_TRUE(openAll());
    }
  }
  void TearDown() override {
    closeAll();
    CompanyFileFixture::TearDown();
  }

  // Opens everything as the company file's open does; false on any failure.
  bool openAll() { return openCompanyFileForTransactions(state(), "Data:", "Books", kLockKind); }
  void closeAll() { closeCompanyFileForTransactions(state(), kLockKind); }

  DMTransController& controller() { return state().GetTransController(); }
  DMTransList& list() { return controller().GetTransList(); }
  MEMFCB& member(std::int16_t n = kMember) { return state().GetMemFCB(n); }

  // A host-layout record of the member with identifier `id`.
  std::vector<std::uint8_t> image(std::uint32_t id, std::uint8_t seed, std::int16_t n = kMember) {
    return hostRecord(member(n), id, seed);
  }

  // The record with identifier `id`, whole, or none.
  std::optional<std::vector<std::uint8_t>> read(std::uint32_t id, std::int16_t n = kMember) {
    std::uint32_t position = 0;
    if (find(id, n, &position).fErrorCode != 0) return std::nullopt;
    std::vector<std::uint8_t> out(kTransRecordMax);
    std::uint32_t length = 0;
    if (member(n).ReadRecord(position, out.data(), kTransRecordMax, &length).fErrorCode != 0) return std::nullopt;
    out.resize(length);
    return out;
  }

  // Plain member writes, without a before-image.
  DMError insert(const std::vector<std::uint8_t>& record, std::int16_t n = kMember) {
    const DMIsamLockHold lock(state());
    std::vector<std::uint8_t> copy = record;
    std::uint32_t position = 0;
    DMError e = member(n).InsertRecord(copy.data(), size(copy), &position);
    // The engine numbers a new record itself; the tests name theirs.
    if (e.fErrorCode != 0 || copy == record) return e;
    copy = record;
    return member(n).UpdateRecord(position, copy.data(), size(copy), &position);
  }
  DMError rewrite(const std::vector<std::uint8_t>& record, std::int16_t n = kMember) {
    const DMIsamLockHold lock(state());
    std::uint32_t position = 0;
    DMError e = find(codec::load_be32(record.data() + schema::kRecordIdOffset), n, &position);
    if (e.fErrorCode != 0) return e;
    std::vector<std::uint8_t> copy = record;
    return member(n).UpdateRecord(position, copy.data(), static_cast<std::uint32_t>(copy.size()), &position);
  }
  DMError remove(std::uint32_t id, std::int16_t n = kMember) {
    const DMIsamLockHold lock(state());
    std::uint32_t position = 0;
    DMError e = find(id, n, &position);
    if (e.fErrorCode != 0) return e;
    return member(n).RemoveRecord(position);
  }

  // Changes inside a transaction, as the record operations make them: the
  // before-image, then (when AddTrans succeeded) the member write.
  DMError transInsert(const std::vector<std::uint8_t>& record, std::int16_t n = kMember) {
    std::vector<std::uint8_t> copy = record;
    const DMError e = controller().AddTrans(kTransOpAdd, n, idOf(record), copy.data(), size(copy));
    return e.fErrorCode != 0 ? e : insert(record, n);
  }
  DMError transUpdate(const std::vector<std::uint8_t>& record, std::int16_t n = kMember) {
    std::optional<std::vector<std::uint8_t>> before = read(idOf(record), n);
    if (!before) return dmError(kDMNotFound, 0);
    const DMError e = controller().AddTrans(kTransOpUpdate, n, idOf(record), before->data(), size(*before));
    return e.fErrorCode != 0 ? e : rewrite(record, n);
  }
  DMError transDelete(std::uint32_t id, std::int16_t n = kMember) {
    std::optional<std::vector<std::uint8_t>> before = read(id, n);
    if (!before) return dmError(kDMNotFound, 0);
    const DMError e = controller().AddTrans(kTransOpDelete, n, id, before->data(), size(*before));
    return e.fErrorCode != 0 ? e : remove(id, n);
  }

  // The list's serials in index order, the info record's first.
  std::vector<std::int32_t> serials() {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> record(kTransRecordMax);
    std::uint32_t position = 0;
    for (FindRecordType type = kFindFirst;; type = kFindNext) {
      std::uint32_t length = kTransRecordMax;
      if (list().GetRecordRaw(type, 1, nullptr, record.data(), &length, &position).fErrorCode != 0) break;
      out.push_back(TransRecord::Load(record.data()).fSerial);
    }
    return out;
  }
  TransListStatus status() {
    TransListStatus s = kTransListIdle;
    EXPECT_EQ(list().GetStatus(s), kTransOK);
    return s;
  }

  static std::uint32_t idOf(const std::vector<std::uint8_t>& record) {
    return codec::load_be32(record.data() + schema::kRecordIdOffset);
  }
  static std::uint32_t size(const std::vector<std::uint8_t>& record) {
    return static_cast<std::uint32_t>(record.size());
  }

  bool fOpenInSetUp = true;

 private:
  DMError find(std::uint32_t id, std::int16_t n, std::uint32_t* position) {
    std::uint8_t key[kIsamWorkKeySize] = {};
    codec::store_be32(key, id);
    *position = 0;
    return member(n).FindKey(kFindEqual, 1, kKeyFlagTransformIn, key, sizeof key, position, false);
  }
};
