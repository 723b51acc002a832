// The created company file opened as its open will (TransFixture), reached
// through the Data Manager's entry functions with the fixture's handle;
// without transactions unless a test asks for them. Helpers read and set
// the zero-record counters, and take write access away by registering the
// company file as shared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/files/zero_record.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/records/record_ids.h"
#include "datamanager/tests/support/trans_fixture.h"
#include "isam/store/resources.h"

class RecordOpsFixture : public TransFixture {
 protected:
  void SetUp() override {
    TransFixture::SetUp();
    if (HasFatalFailure()) return;
    if (!fUseTransactions) {
      controller().Release();
      ASSERT_EQ(controller().Initialize(false), kTransOK);
    }
  }
  void TearDown() override {
    if (fRegistered) {
      state().SetDatabaseName("");
      DM_GLOBAL::m_databases.RemoveDatabaseEntry(CKVString(kRegisteredName));
    }
    TransFixture::TearDown();
  }

  DMHandle h() const { return fHandle; }
  // The current error code, read and cleared as a client reads it.
  std::int16_t error() { return DMGetError(fHandle); }
  DMError lastError() {
    DMError e;
    DMGetLastError(fHandle, &e);
    return e;
  }

  // The zero record of member n as stored, and its counters.
  std::vector<std::uint8_t> zeroRecord(std::int16_t n) {
    std::vector<std::uint8_t> image(kZeroRecImageSize);
    EXPECT_EQ(dmGetRecZRes(member(n), image.data()), kTransOK);
    return image;
  }
  std::int32_t counter(std::int16_t n, RecSetIDMode mode) {
    return static_cast<std::int32_t>(codec::load_le32(zeroRecord(n).data() + dmGetRecSetIDPtr(mode)));
  }
  void setCounter(std::int16_t n, RecSetIDMode mode, std::int32_t value) {
    std::vector<std::uint8_t> image = zeroRecord(n);
    codec::store_le32(image.data() + dmGetRecSetIDPtr(mode), static_cast<std::uint32_t>(value));
    ASSERT_EQ(UPDRES(member(n).GetFileNumber(), image.data(), kZeroRecImageSize), 0);
  }

  // The company file registered as shared with this state its only user:
  // the write gate closes until the state holds lock slot 60.
  void registerShared() {
    ASSERT_TRUE(state().SetDatabaseName(kRegisteredName));
    ASSERT_TRUE(DM_GLOBAL::m_databases.AddDatabaseEntry(CKVString(kRegisteredName), nullptr, false));
    fRegistered = true;
    ASSERT_FALSE(state().HasFileExclusive());
  }

  // Stores `record` (host layout) straight through the engine, for another
  // user's change behind a held copy.
  void storeBehind(const std::vector<std::uint8_t>& record, std::int16_t n = kMember) {
    ASSERT_EQ(rewrite(record, n), kTransOK);
  }

  bool fUseTransactions = false;

 private:
  static constexpr char kRegisteredName[] = "Books";
  bool fRegistered = false;
};
