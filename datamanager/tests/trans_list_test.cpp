/*
 * Exercises DMTransList: appending, reading and removing the last entry, purging, raw access by
 * serial, and verification. The info record always sits at serial 1 in a sound list and is not
 * counted as an entry, so new entries begin at serial 2. Tests change the list through its methods
 * and then read the serials back in order to see what survived. Damage is built with raw records,
 * since these keep the serial and head they are given.
 */
#include "datamanager/transactions/trans_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/tests/support/trans_fixture.h"

namespace {

class TransListTest : public TransFixture {
 protected:
  // The list assigns the serial here; only the image length matters to most callers, so the image
  // is a plain fill.
  DMError addLast(std::uint32_t imageLength, std::uint32_t id = 7) {
    std::vector<std::uint8_t> bytes(imageLength, 0x5A);
    return list().AddLast(kTransOpUpdate, kMember, id, bytes.data(), imageLength);
  }
  // A whole record given to AddRecordRaw: serial, op, member, identifier, image.
  DMError addRaw(std::int32_t serial, std::int16_t op = kTransOpUpdate, std::int16_t memberFile = kMember,
                 std::uint32_t imageLength = 4, std::uint32_t recordLength = 0) {
    TransRecord head{serial, op, memberFile, 9, imageLength};
    // A recordLength of 0 means head plus image, 24 + 4 = 28 bytes by default. Another value sets
    // the total size regardless of the image length in the head, and must leave room for the head
    // that Store writes.
    std::vector<std::uint8_t> record(recordLength != 0 ? recordLength : kTransHeadSize + imageLength, 0x11);
    head.Store(record.data());
    return list().AddRecordRaw(record.data(), static_cast<std::uint32_t>(record.size()));
  }
  std::uint32_t num() {
    std::uint32_t n = 99;
    EXPECT_EQ(list().GetNum(n), kTransOK);
    return n;
  }
};

TEST_F(TransListTest, ANewListHoldsTheInfoRecordAloneAndIsIdle) {
  // GetNum leaves out the info record, while StaticVerify further down counts it: 0 and 1 for the
  // same new list.
  EXPECT_EQ(num(), 0u);
  bool exists = false;
  EXPECT_EQ(list().DoesExistInfo(exists), kTransOK);
  EXPECT_TRUE(exists);
  EXPECT_EQ(status(), kTransListIdle);
  std::uint8_t buffer[kTransRecordMax];
  // The info record is not handed out as a last entry, so a list without entries answers not
  // found.
  EXPECT_EQ(list().ReadLast(buffer, sizeof buffer).fErrorCode, kDMNotFound);
  std::uint32_t count = 0;
  EXPECT_EQ(DMTransList::StaticVerify(list().GetIsamFCB(), count), kTransOK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(list().PurgeAll(), kTransOK);
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  EXPECT_EQ(state().GetISAMLockDepth(), 0);
}

TEST_F(TransListTest, AnEntryIsStoredWithItsHeadAndImageByteForByte) {
  const std::uint8_t image[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  // The identifier has four different bytes, so a swapped byte order would show in the comparison.
  ASSERT_EQ(list().AddLast(kTransOpDelete, 12, 0x01020304, image, sizeof image), kTransOK);
  // The status is kept in the info record, at the first byte after its 24-byte head. Setting it
  // must not disturb the entry, which is read back afterwards.
  ASSERT_EQ(list().SetStatus(kTransListOpen), kTransOK);
  EXPECT_EQ(status(), kTransListOpen);
  // The reader's host layout: engine bytes 0, serial 2, op 3, member 12,
  // identifier, length 5, the image.
  const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0,    0x00, 0x00, 0x00, 0x02,
                                              0x00, 0x03, 0x00, 0x0C,    0x01, 0x02, 0x03, 0x04,
                                              0x00, 0x00, 0x00, 0x05,    0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  std::vector<std::uint8_t> buffer(kTransRecordMax);
  std::uint32_t length = 0;
  ASSERT_EQ(list().ReadLast(buffer.data(), kTransRecordMax, &length), kTransOK);
  buffer.resize(length);
  EXPECT_EQ(buffer, expected);
  // The info record, status 1 and the zero byte.
  std::uint32_t position = 0;
  std::uint32_t size = kTransRecordMax;
  std::vector<std::uint8_t> info(kTransRecordMax);
  // Finding the first record needs no key. The size passes the capacity in and returns the
  // record's length, which is then used to trim the buffer.
  ASSERT_EQ(list().GetRecordRaw(kFindFirst, 1, nullptr, info.data(), &size, &position), kTransOK);
  info.resize(size);
  const std::vector<std::uint8_t> expectedInfo = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0};
  EXPECT_EQ(info, expectedInfo);
}

TEST_F(TransListTest, AnImageOf6376BytesFitsAndOneMoreIsRefused) {
  EXPECT_EQ(addLast(kTransImageMax), kTransOK);
  // The refused entry must leave nothing behind, so the count stays at 1.
  EXPECT_EQ(addLast(kTransImageMax + 1), dmError(kDMTransRecordTooLong, kDMFnTransListAddLast));
  EXPECT_EQ(num(), 1u);
  std::vector<std::uint8_t> buffer(kTransRecordMax);
  std::uint32_t length = 0;
  // The limit on a read is the caller's buffer: one byte too few is an error, not a shortened
  // record. The full record is 24 + 6376 = 6400 bytes.
  EXPECT_EQ(list().ReadLast(buffer.data(), kTransRecordMax - 1, &length).fErrorCode, kDMTransRecordTooLong);
  ASSERT_EQ(list().ReadLast(buffer.data(), kTransRecordMax, &length), kTransOK);
  EXPECT_EQ(length, kTransRecordMax);
  // The head gives an image length of 0, so it is the record's total size that goes over the
  // limit.
  EXPECT_EQ(addRaw(50, kTransOpUpdate, kMember, 0, kTransRecordMax + 1).fErrorCode, kDMTransRecordTooLong);
}

TEST_F(TransListTest, RemoveLastTakesOnlyTheLastEntryAndNeverTheInfoRecord) {
  // With only the info record present there is nothing to remove, and the call fails.
  EXPECT_EQ(list().RemoveLast(0), dmError(kDMInternal, kDMFnTransListRemoveLast));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addLast(10), kTransOK);
  EXPECT_EQ(serials(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  // A serial other than 0 must match the last entry. Here that is 4, so 3 is refused and the list
  // is unchanged; 4 is then accepted, and 0 removes whatever is last, which is serial 3.
  EXPECT_EQ(list().RemoveLast(3), dmError(kDMInternal, kDMFnTransListRemoveLast));
  EXPECT_EQ(serials(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(list().RemoveLast(4), kTransOK);
  EXPECT_EQ(list().RemoveLast(0), kTransOK);
  EXPECT_EQ(serials(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(TransListTest, SerialsKeepRisingAcrossPurgesAndTheListStillVerifies) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addLast(10), kTransOK);
  // Purging removes serials 2 to 4 but does not wind the counter back, so the next entries get 5
  // and 6. The jump from 1 to 5 is valid; only the entries among themselves must be consecutive.
  ASSERT_EQ(list().PurgeAll(), kTransOK);
  EXPECT_EQ(serials(), std::vector<std::int32_t>{1});
  ASSERT_EQ(addLast(10), kTransOK);
  ASSERT_EQ(addLast(10), kTransOK);
  EXPECT_EQ(serials(), (std::vector<std::int32_t>{1, 5, 6}));
  EXPECT_EQ(list().Verify(), kTransOK);
  EXPECT_EQ(state().GetISAMLockDepth(), 0);
}

TEST_F(TransListTest, ADamagedListIsReportedAndLeftAsFound) {
  const DMError damaged = dmError(kDMTransListDamaged, kDMFnTransListVerify);
  // Each case differs from a valid entry in one respect. A lone serial 7 is no fault in itself, so
  // the later cases fail on the op code or member file alone.
  struct Case {
    const char* what;
    std::vector<std::int32_t> serials;
    std::int16_t op = kTransOpUpdate;
    std::int16_t memberFile = kMember;
    std::uint32_t imageLength = 4;
  };
  const Case cases[] = {
      {"a gap in the serials", {7, 8, 10}},
      {"an op code outside 1 to 3", {7}, 4},
      {"op code 0 beside the info record", {7}, 0},
      {"member file 0", {7}, kTransOpUpdate, 0},
      {"member file 48", {7}, kTransOpUpdate, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(list().PurgeAll(), kTransOK);
    for (std::int32_t serial : c.serials) {
      TransRecord head{serial, c.op, c.memberFile, 9, c.imageLength};
      // The record always has four image bytes, so a case with another imageLength would store a
      // head that disagrees with its size.
      std::vector<std::uint8_t> record(kTransHeadSize + 4, 0x11);
      head.Store(record.data());
      ASSERT_EQ(list().AddRecordRaw(record.data(), static_cast<std::uint32_t>(record.size())), kTransOK);
    }
    // Verification only reports: the serials must be the same before and after, with nothing
    // repaired or dropped.
    const std::vector<std::int32_t> before = serials();
    EXPECT_EQ(list().Verify(), damaged);
    EXPECT_EQ(serials(), before);
  }

  // The info record moved to serial 2: the first record is not serial 1.
  ASSERT_EQ(list().PurgeAll(), kTransOK);
  // Op code 0, member file 0 and a 2-byte image give this record the shape of an info record,
  // leaving the serial as the difference.
  ASSERT_EQ(addRaw(2, kTransOpNone, 0, 2), kTransOK);
  std::vector<std::uint8_t> record(kTransRecordMax);
  std::uint32_t position = 0;
  std::uint32_t length = kTransRecordMax;
  std::uint8_t key[4] = {0, 0, 0, 1};
  ASSERT_EQ(list().GetRecordRaw(kFindEqual, 1, key, record.data(), &length, &position), kTransOK);
  {
    // The removal goes straight to the underlying file, because RemoveLast does not take the info
    // record. The lock is therefore held here by the test, and released before Verify runs.
    const DMIsamLockHold lock(state());
    ASSERT_EQ(list().GetIsamFCB().RemoveRecord(position), kTransOK);
  }
  EXPECT_EQ(serials(), std::vector<std::int32_t>{2});
  EXPECT_EQ(list().Verify(), damaged);
}

TEST_F(TransListTest, RawRecordsKeepTheirSerialAndAreRewrittenBySerial) {
  // The raw record keeps serial 40, although an appended entry would have been given 2.
  ASSERT_EQ(addRaw(40, kTransOpAdd, kMember, 4), kTransOK);
  EXPECT_EQ(serials(), (std::vector<std::int32_t>{1, 40}));
  TransRecord head{40, kTransOpDelete, 3, 77, 2};
  std::uint8_t record[kTransHeadSize + 2] = {};
  head.Store(record);
  // The serial in the head selects the record to replace. The new one is shorter, 26 bytes instead
  // of 28, so the length read back shows that the old size did not remain.
  ASSERT_EQ(list().UpdateRecordRaw(record, sizeof record), kTransOK);
  std::uint8_t buffer[kTransRecordMax];
  std::uint32_t length = 0;
  ASSERT_EQ(list().ReadLast(buffer, sizeof buffer, &length), kTransOK);
  EXPECT_EQ(length, sizeof record);
  const TransRecord read = TransRecord::Load(buffer);
  EXPECT_EQ(read.fOpCode, kTransOpDelete);
  EXPECT_EQ(read.fMemberFile, 3);
  EXPECT_EQ(read.fRecordID, 77u);
}

}  // namespace
