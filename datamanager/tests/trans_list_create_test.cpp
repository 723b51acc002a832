/*
 * Runs the creation of the transaction list against the ISAM engine and checks what it leaves
 * behind. The fixture's listRecords() opens the list as an ordinary reader would, walks index 1
 * and hands back the raw records, so most tests compare the result with the one 26-byte info
 * record. A list member has to exist before DMTransListCreate is called on it; otherwise the open
 * fails and that error is the result. The ISAM lock depth must be back at 0 after creation,
 * whether it succeeded or failed.
 */
#include "datamanager/transactions/trans_list_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/company_file_create.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/members/isam_fcb.h"
#include "isam/access/isam_find.h"
#include "datamanager/tests/support/member_set_fixture.h"
#include "testing/datamanager/company_file_lists.h"

namespace {

// A value-initialised DMError stands for success, so whole results can be compared and a failure
// shows its full error.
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

  // The list's records as the engine reads them through index 1, in key order.
  std::vector<std::vector<std::uint8_t>> listRecords() {
    const IsamFCBInit init = transListInit();
    IsamFCB list;
    std::vector<std::vector<std::uint8_t>> records;
    // The checks here are EXPECT, not ASSERT, because a fatal assertion cannot be used in a
    // function that returns a value. The file number test below does the early exit instead.
    EXPECT_EQ(list.OpenFile(&state(), &init), kNoError);
    if (list.GetFileNumber() < 0) return records;
    // The engine numbers an index directly after its data file, so index 1 of the list is the file
    // number plus 1.
    const auto keyno = static_cast<std::int16_t>(list.GetFileNumber() + 1);
    std::vector<std::uint8_t> out(64);
    std::int32_t length = static_cast<std::int32_t>(out.size());
    // The length goes in as the buffer's capacity and comes back as the record's size. It must be
    // set to 64 again before each read, or a 26-byte record would leave only 26 bytes of room for
    // the next one.
    for (int rc = FRSVREC(keyno, out.data(), &length); rc == 0; rc = NXTVREC(keyno, out.data(), &length)) {
      // The copy stops at 64 bytes, so a longer reported length cannot run past the buffer.
      records.emplace_back(out.begin(), out.begin() + std::min<std::int32_t>(length, 64));
      length = static_cast<std::int32_t>(out.size());
    }
    // Starts at a value that cannot be mistaken for the expected count, so a call that fails to
    // write it is noticed. The header's count must agree with the records found by key.
    std::uint32_t count = 99;
    EXPECT_EQ(list.GetNumRecords(&count), kNoError);
    EXPECT_EQ(count, records.size());
    EXPECT_EQ(list.CloseFile(), kNoError);
    return records;
  }
};

TEST_F(TransListCreateOnEngine, ANewListHoldsOnlyTheInfoRecordUnderKey1) {
  makeTransList();
  ASSERT_EQ(DMTransListCreate(state()), kNoError);
  EXPECT_EQ(state().GetISAMLockDepth(), 0);
  EXPECT_EQ(listRecords(), std::vector<std::vector<std::uint8_t>>{kInfoRecord});

  const IsamFCBInit init = transListInit();
  IsamFCB list;
  ASSERT_EQ(list.OpenFile(&state(), &init), kNoError);
  // The key is the serial with its high byte first, so that byte order and numeric order agree.
  std::uint8_t key[4] = {0x00, 0x00, 0x00, 0x01};
  std::vector<std::uint8_t> out(64);
  std::int32_t length = static_cast<std::int32_t>(out.size());
  ASSERT_EQ(EQLVREC(static_cast<std::int16_t>(list.GetFileNumber() + 1), key, out.data(), &length), 0);
  // 8 reserved bytes, 16 bytes of fields and a 2-byte image make 26. The file holds only the last
  // 18, since the reserved bytes are not part of the stored fields searched for below.
  EXPECT_EQ(length, 26);
  ASSERT_EQ(list.CloseFile(), kNoError);
  ASSERT_EQ(CLRFIL(fHostFilno), 0);

  const std::string host = read(kHostFile);
  const std::string onDisk(kInfoRecordOnDisk.begin(), kInfoRecordOnDisk.end());
  const std::size_t at = host.find(onDisk);
  ASSERT_NE(at, std::string::npos) << "the info record's fields in file order";
  // Searching on from one byte after the first hit proves that the record was written to the host
  // file once only.
  EXPECT_EQ(host.find(onDisk, at + 1), std::string::npos);
}

TEST_F(TransListCreateOnEngine, AListWhoseSerialCounterMovedOnStillGetsSerial1) {
  makeTransList();
  {
    const IsamFCBInit init = transListInit();
    IsamFCB list;
    ASSERT_EQ(list.OpenFile(&state(), &init), kNoError);
    const DMIsamLockHold lock(state());
    std::vector<std::uint8_t> entry = kInfoRecord;
    std::uint32_t position = 0;
    // Inserting and removing one record leaves the list empty but its serial counter advanced. The
    // creation must therefore set serial 1 itself rather than take the next number. The block ends
    // before that call, so the lock is released first.
    ASSERT_EQ(list.InsertRecord(entry.data(), 26, &position), kNoError);
    ASSERT_EQ(list.RemoveRecord(position), kNoError);
    ASSERT_EQ(list.CloseFile(), kNoError);
  }
  ASSERT_EQ(DMTransListCreate(state()), kNoError);
  EXPECT_EQ(listRecords(), std::vector<std::vector<std::uint8_t>>{kInfoRecord});
}

TEST_F(TransListCreateOnEngine, ACreatedCompanyFileHasTheInfoRecordAndEveryMemberOpensSound) {
  // The info block keeps a bare pointer into this list, so names must stay alive until
  // DMCreateTAVODat has returned.
  const PackedList names = pack(schemaFieldNames(true));
  DMCreateInfo info;
  info.fDataFilePath = "Data:Ledger";
  info.fFieldNames = names.bytes.get();
  info.fFieldNamesLength = names.length;
  info.fFillerNames = 1;
  info.fMemberEndTag = kMemberTag;
  info.fListEndTag = kListTag;
  ASSERT_TRUE(DMCreateTAVODat(fHandle, &info, 0));
  EXPECT_EQ(state().GetISAMLockDepth(), 0);
  EXPECT_EQ(listRecords(), std::vector<std::vector<std::uint8_t>>{kInfoRecord});

  // Member numbers start at 1 and the last one is included. The member's name is added to each
  // failure, because the loop would otherwise not tell which one broke.
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCBInit init;
    ASSERT_TRUE(dmGetMEMFCBInit(n, &init));
    IsamFCB member;
    ASSERT_EQ(member.OpenFile(&state(), &init), kNoError) << init.fName;
    EXPECT_EQ(member.VerifyFile(kIsamVerifyCounts), kNoError) << init.fName;
    EXPECT_EQ(member.CloseFile(), kNoError) << init.fName;
  }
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
    // The engine's own answer, 42, must come through in the result together with the failing call.
    // The layer exists only within this block, so the count below is read without it.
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
