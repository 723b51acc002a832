#include "datamanager/trans_list_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datamanager/dm_codes.h"
#include "datamanager/isam_fcb.h"
#include "isam/isam_find.h"
#include "support/member_set_fixture.h"

namespace {

constexpr DMError kNoError{};

// The info record as a reader gets it (host layout): 8 bytes for the
// engine, serial 1, op code 0, member file 0, record identifier 0, image
// length 2, status idle and the zero byte.
const std::vector<std::uint8_t> kInfoRecord = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
    0x00, 0x00, 0x00, 0x01,                          // serial
    0x00, 0x00,                                      // op code
    0x00, 0x00,                                      // member file
    0x00, 0x00, 0x00, 0x00,                          // record identifier
    0x00, 0x00, 0x00, 0x02,                          // image length
    0x00,                                            // status
    0x00,
};
// The same fields in the file, little-endian by the member's record layout.
const std::vector<std::uint8_t> kInfoRecordOnDisk = {
    0x01, 0x00, 0x00, 0x00,  // serial
    0x00, 0x00, 0x00, 0x00,  // op code, member file
    0x00, 0x00, 0x00, 0x00,  // record identifier
    0x02, 0x00, 0x00, 0x00,  // image length
    0x00, 0x00,              // status, zero byte
};

class TransListCreateOnEngine : public MemberSetOnEngine {
 protected:
  IsamFCBInit transListInit() const {
    IsamFCBInit init;
    dmGetTransFileIsamFCBInit(&init);
    return init;
  }
};

TEST_F(TransListCreateOnEngine, ANewListHoldsOnlyTheInfoRecordUnderKey1) {
  makeTransList();
  ASSERT_EQ(DMTransListCreate(state()), kNoError);
  EXPECT_EQ(state().GetISAMLockDepth(), 0);

  const IsamFCBInit init = transListInit();
  IsamFCB list;
  ASSERT_EQ(list.OpenFile(&state(), &init), kNoError) << "the creation closed the member";
  std::uint32_t count = 0;
  ASSERT_EQ(list.GetNumRecords(&count), kNoError);
  EXPECT_EQ(count, 1u);
  std::uint8_t key[4] = {0x00, 0x00, 0x00, 0x01};
  std::vector<std::uint8_t> out(64);
  std::int32_t length = static_cast<std::int32_t>(out.size());
  ASSERT_EQ(EQLVREC(static_cast<std::int16_t>(list.GetFileNumber() + 1), key, out.data(), &length), 0);
  out.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(out, kInfoRecord);
  ASSERT_EQ(list.CloseFile(), kNoError);
  ASSERT_EQ(CLRFIL(fHostFilno), 0);

  const std::string host = read(kHost);
  const std::string onDisk(kInfoRecordOnDisk.begin(), kInfoRecordOnDisk.end());
  const std::size_t at = host.find(onDisk);
  ASSERT_NE(at, std::string::npos) << "the info record's fields in file order";
  EXPECT_EQ(host.find(onDisk, at + 1), std::string::npos);
}

TEST_F(TransListCreateOnEngine, AFailedStepIsTheResultAndReleasesTheLock) {
  // No "trnpr" in the company file: the open's error.
  EXPECT_EQ(DMTransListCreate(state()), dmError(kDMMemberNotFound, kDMFnOpenFile));
  EXPECT_EQ(state().GetISAMLockDepth(), 0);

  // The engine refuses the lock: nothing is written and the member is closed.
  makeTransList();
  {
    CountingIsamLayer layer;
    layer.lockAnswer = 42;
    EXPECT_EQ(DMTransListCreate(state()), dmEngineError(kDMFnLockISAM, kIxFnLKISAM, 42));
    EXPECT_EQ(state().GetISAMLockDepth(), 0);
  }
  const IsamFCBInit init = transListInit();
  IsamFCB list;
  ASSERT_EQ(list.OpenFile(&state(), &init), kNoError);
  std::uint32_t count = 99;
  ASSERT_EQ(list.GetNumRecords(&count), kNoError);
  EXPECT_EQ(count, 0u);
}

}  // namespace
