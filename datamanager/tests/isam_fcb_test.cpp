/*
 * Drives one member's file block against real engine files: open, verify, change records, share
 * between connections, close. The fixture makes one fixed and one variable-length member before
 * each test, and its helpers build a record image and read one back through index 1, past the
 * block, so that block and engine are checked against each other. A block takes the data file's
 * engine number on open and answers -1 when closed, and index n of a member is engine file number
 * + n. Record changes need the ISAM lock held first. The last test needs no engine file, since it
 * works on the block's per-index tables alone.
 */
#include "datamanager/members/isam_fcb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/company_file_create.h"
#include "isam/access/isam_find.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/file/file_info.h"
#include "isam/tree/key_change.h"
#include "datamanager/tests/support/member_set_fixture.h"

namespace {

// A value-initialised DMError stands for success, so results compare whole: error code, function
// and native code together.
constexpr DMError kNoError{};

// Both members start each test empty, and a test opens its own blocks on them, so nothing a block
// remembers carries over from one test to the next.
class IsamFCBOnEngine : public MemberSetOnEngine {
 protected:
  void SetUp() override {
    MemberSetOnEngine::SetUp();
    makeSmallMember(fFixed);
    makeSmallMember(fVariable);
  }

  // A record of `length` bytes with identifier `id` and name `name`; the
  // bytes after the fixed part count up, so that a read that stops early shows.
  static std::vector<std::uint8_t> record(std::uint32_t id, const char* name, std::uint32_t length) {
    // The vector starts zeroed, so the 8 bytes before the identifier stay 0. The name must fit in
    // kNameKeyLength bytes; it is copied without its terminator over a field of spaces, which
    // makes equal names give equal key bytes.
    std::vector<std::uint8_t> bytes(length);
    codec::store_be32(bytes.data() + 8, id);
    std::memset(bytes.data() + 12, ' ', kNameKeyLength);
    std::memcpy(bytes.data() + 12, name, std::strlen(name));
    for (std::uint32_t i = kSmallRecordLength; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
  }

  // The record of identifier `id` as the engine reads it through index 1; empty when there is none.
  std::vector<std::uint8_t> stored(const IsamFCB& block, std::uint32_t id, bool variable) {
    std::uint8_t key[kIdKeyLength];
    codec::store_be32(key, id);
    // 200 bytes is room enough for the longest record these tests store, 120 bytes.
    std::vector<std::uint8_t> out(200);
    const auto keyno = static_cast<std::int16_t>(block.GetFileNumber() + 1);
    // The variable-length read takes the buffer's capacity in here and hands the record's length
    // back in the same variable; the fixed read has no length argument, so its result is cut to
    // the defined length below.
    std::int32_t length = static_cast<std::int32_t>(out.size());
    const int rc = variable ? EQLVREC(keyno, key, out.data(), &length) : EQLREC(keyno, key, out.data());
    if (rc != 0) return {};
    out.resize(variable ? static_cast<std::size_t>(length) : kSmallRecordLength);
    return out;
  }

  // These definitions are initialised before SetUp runs, which makes the files from them.
  IsamFCBInit fFixed = smallMemberInit("memb", 0);
  IsamFCBInit fVariable = smallMemberInit("vmemb", kFileModeVariable);
};

TEST_F(IsamFCBOnEngine, OpenTakesTheEnginesDuplicatesFlagsAndTheAlternateSequence) {
  IsamFCB block;
  ASSERT_EQ(block.OpenFile(&state(), &fFixed), kNoError);
  const std::int16_t filno = block.GetFileNumber();
  ASSERT_GE(filno, 0);
  EXPECT_EQ(GETFIL(filno, IX_GF_RECORD_LENGTH), static_cast<std::int32_t>(kSmallRecordLength));
  EXPECT_EQ(block.GetCurrentClient(), &state());

  // Starts as the opposite of the expected answer, so a call that succeeds without writing the
  // flag would show.
  bool allowed = true;
  EXPECT_EQ(block.GetIndexDupsAllowed(1, allowed), kNoError);
  EXPECT_FALSE(allowed);
  EXPECT_EQ(block.GetIndexDupsAllowed(2, allowed), kNoError);
  EXPECT_TRUE(allowed);
  // Indexes count from 1 and this member has two, so 0 and 3 are the nearest numbers outside on
  // either side.
  for (std::int16_t outside : {0, 3}) {
    EXPECT_EQ(block.GetIndexDupsAllowed(outside, allowed), dmError(kDMBadIndex, kDMFnGetIndexDupsAllowed)) << outside;
  }

  // Index 2's sequence reverses the byte order, and so does its inverse.
  const std::uint8_t* inverse = nullptr;
  ASSERT_EQ(state().GetAntiAltSeq(&inverse), kNoError);
  // Reversal maps b to 255 - b: 0 gives 255 and 200 gives 55. It is its own inverse, so the table
  // handed out holds the same values both ways.
  EXPECT_EQ(inverse[0], 255);
  EXPECT_EQ(inverse[200], 55);

  // A second open on an open block is refused and must not disturb the first: the file number
  // stays.
  EXPECT_EQ(block.OpenFile(&state(), &fFixed), dmError(kDMAlreadyOpen, kDMFnOpenFile));
  EXPECT_EQ(block.GetFileNumber(), filno);

  // A joining connection's block shares the engine files.
  DM_GLOBAL other(state());
  IsamFCB joined;
  joined.CopyFrom(&other, block);
  EXPECT_EQ(joined.GetFileNumber(), filno);
  EXPECT_EQ(joined.GetCurrentClient(), &other);
  EXPECT_EQ(joined.GetIndexDupsAllowed(2, allowed), kNoError);
  EXPECT_TRUE(allowed);

  EXPECT_EQ(block.CloseFile(), kNoError);
  EXPECT_EQ(block.GetFileNumber(), -1);
  EXPECT_EQ(GETFIL(filno, IX_GF_RECORD_LENGTH), -1) << "the member's data file is closed";
  // Closing a closed block succeeds, so a caller may close without asking first.
  EXPECT_EQ(block.CloseFile(), kNoError);
}

TEST_F(IsamFCBOnEngine, AnOpenThatFailsLeavesTheBlockClosed) {
  IsamFCBInit missing = smallMemberInit("nomem", 0);
  // The host's own engine name fits; with "!memb.dat" behind it, it does not.
  const std::string longHost = "Data:" + std::string(kMemberPathMax - posix("").size() - 4, 'B');
  const struct {
    const char* what;
    const char* dataFile;
    const IsamFCBInit* init;
    DMError expected;
  } cases[] = {
      {"no such member", kDataFile, &missing, dmError(kDMMemberNotFound, kDMFnOpenFile)},
      {"no engine path", "", &fFixed, dmEngineError(kDMFnOpenFile, kIxFnOPNRFILX, IX_NAME_TOO_LONG)},
      {"name over 259 characters", longHost.c_str(), &fFixed,
       dmEngineError(kDMFnOpenFile, kIxFnOPNRFILX, IX_NAME_TOO_LONG)},
  };
  // Shows that the long host name is accepted by itself, so the failure in the third case comes
  // from the member's name added to it.
  ASSERT_TRUE(state().SetDataFile(longHost.c_str()));
  ASSERT_EQ(std::strlen(state().GetEngineDataFile()), kMemberPathMax - 4u);
  for (const auto& c : cases) {
    ASSERT_TRUE(state().SetDataFile(c.dataFile)) << c.what;
    IsamFCB block;
    EXPECT_EQ(block.OpenFile(&state(), c.init), c.expected) << c.what;
    EXPECT_EQ(block.GetFileNumber(), -1) << c.what;
  }
}

TEST_F(IsamFCBOnEngine, AMemberThatDoesNotMatchItsDefinitionIsRefusedAndClosed) {
  // Learns which number the engine gives this member. A refused block answers -1, so the tests
  // below need the number from here to ask the engine whether the file was left open.
  IsamFCB probe;
  ASSERT_EQ(probe.OpenFile(&state(), &fFixed), kNoError);
  const std::int16_t filno = probe.GetFileNumber();
  ASSERT_EQ(probe.CloseFile(), kNoError);

  // Each definition differs from the real file in one field, so each refusal can be put down to
  // that one check.
  IsamFCBInit recordLength = fFixed;
  recordLength.fRecordLength = kSmallRecordLength - 1;
  IsamFCBInit indexCount = fFixed;
  indexCount.fIndexCount = 1;
  // The array counts from 0 while indexes count from 1: entry 1 is index 2, the one on the name.
  IsamFCBInit keyLength = fFixed;
  keyLength.fKeyLengths[1] = kNameKeyLength + 4;  // the record position counted as content
  const struct {
    const char* what;
    const IsamFCBInit* init;
  } cases[] = {{"record length", &recordLength}, {"index count", &indexCount}, {"key length", &keyLength}};
  for (const auto& c : cases) {
    IsamFCB block;
    EXPECT_EQ(block.OpenFile(&state(), c.init), dmError(kDMVerifyFailed, kDMFnVerifyFile)) << c.what;
    EXPECT_EQ(block.GetFileNumber(), -1) << c.what;
    EXPECT_EQ(GETFIL(filno, IX_GF_RECORD_LENGTH), -1) << c.what << ": the engine file is closed again";
    // The engine's counter answers its error number as the count of a file that is not open.
    std::uint32_t count = 7;
    EXPECT_EQ(block.GetNumRecords(&count), dmEngineError(kDMFnGetNumRecords, kIxFnDATENT, IX_FILNO_RANGE)) << c.what;
    EXPECT_EQ(count, 0u);
  }
  IsamFCB block;
  EXPECT_EQ(block.OpenFile(&state(), &fFixed), kNoError);
  // Getting the same number again shows that the refused opens gave theirs back.
  EXPECT_EQ(block.GetFileNumber(), filno);
}

// The engine reads a fixed-length record by the length its data file's
// header gives, into buffers sized by the defined length: a header that
// disagrees with the definition would have every read overrun them.
TEST_F(IsamFCBOnEngine, AFixedMemberWhoseDataFileGivesAnotherRecordLengthIsRefused) {
  const struct {
    const char* member;
    std::uint16_t headerLength;
  } cases[] = {
      {"long", kSmallRecordLength + 1},
      {"huge", kDMScratchSize + 600},   // past the largest record
      {"short", kSmallRecordLength - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // A member of its own for each case, because the header changed below stays changed on disk.
    const IsamFCBInit init = smallMemberInit(c.member, 0);
    makeSmallMember(init);
    IsamFCB probe;
    ASSERT_EQ(probe.OpenFile(&state(), &init), kNoError);
    const std::int16_t filno = probe.GetFileNumber();
    EXPECT_TRUE(probe.ReadsDefinedLength());
    wfils* data = ixfcbat(filno);
    ASSERT_NE(data, nullptr);
    // The header is changed in the engine's open control block and then written out, so it must
    // happen before the close; the next open reads the wrong length from the file.
    data->hdr.record_length = c.headerLength;
    ASSERT_EQ(wrthdr(*data), 0);
    ASSERT_EQ(probe.CloseFile(), kNoError);

    IsamFCB block;
    EXPECT_EQ(block.OpenFile(&state(), &init), dmError(kDMVerifyFailed, kDMFnVerifyFile));
    EXPECT_EQ(block.GetFileNumber(), -1);
    EXPECT_EQ(GETFIL(filno, IX_GF_RECORD_LENGTH), -1) << "the engine file is closed again";
  }
}

TEST_F(IsamFCBOnEngine, RecordChangesNeedTheIsamLockAndKeepTheIndexesInStep) {
  // Variable-length records run past their fixed part, and the update moves one.
  const struct {
    const IsamFCBInit* init;
    std::uint32_t length;
    // The fixed member keeps its length on update, while the variable one grows from 40 to 120
    // bytes.
    std::uint32_t updatedLength;
  } members[] = {{&fFixed, kSmallRecordLength, kSmallRecordLength}, {&fVariable, 40, 120}};
  for (const auto& m : members) {
    SCOPED_TRACE(m.init->fName);
    const bool variable = m.init->fFileMode == kFileModeVariable;
    IsamFCB block;
    ASSERT_EQ(block.OpenFile(&state(), m.init), kNoError);
    std::vector<std::uint8_t> first = record(1, "alpha", m.length);

    ASSERT_EQ(state().GetISAMLockDepth(), 0);
    // The outputs start at 99 so that the 0 expected after a refusal proves that the call wrote
    // them.
    std::uint32_t position = 99;
    EXPECT_EQ(block.InsertRecord(first.data(), m.length, &position), dmError(kDMISAMNotLocked, kDMFnInsertRecord));
    EXPECT_EQ(position, 0u);
    std::uint32_t moved = 99;
    EXPECT_EQ(block.UpdateRecord(1, first.data(), m.length, &moved), dmError(kDMISAMNotLocked, kDMFnUpdateRecord));
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(block.RemoveRecord(1), dmError(kDMISAMNotLocked, kDMFnRemoveRecord));
    std::uint32_t count = 99;
    // None of the three refused calls left a record behind.
    ASSERT_EQ(block.GetNumRecords(&count), kNoError);
    EXPECT_EQ(count, 0u);

    std::uint32_t positions[3] = {};
    {
      // The lock is held to the end of this scope; the depth checked after it shows that it was
      // given back.
      const DMIsamLockHold lock(state());
      ASSERT_EQ(lock.error(), kNoError);
      const char* names[3] = {"alpha", "beta", "gamma"};
      for (std::uint32_t id = 1; id <= 3; ++id) {
        std::vector<std::uint8_t> r = record(id, names[id - 1], m.length);
        ASSERT_EQ(block.InsertRecord(r.data(), m.length, &positions[id - 1]), kNoError) << id;
        EXPECT_NE(positions[id - 1], 0u);
        EXPECT_EQ(block.GetRecPos(), positions[id - 1]);
      }
      ASSERT_EQ(block.GetNumRecords(&count), kNoError);
      EXPECT_EQ(count, 3u);

      // The engine stands on record 3: the update must first go back to record 2.
      std::vector<std::uint8_t> changed = record(2, "delta", m.updatedLength);
      ASSERT_EQ(block.UpdateRecord(positions[1], changed.data(), m.updatedLength, &moved), kNoError);
      // A record that grows may get a new place, so its old position is no longer to be relied on
      // after an update; the block's current position follows the record.
      EXPECT_EQ(moved, block.GetRecPos());
      EXPECT_EQ(stored(block, 2, variable), changed);
      // Removal also goes by the position passed in, not by the record the engine stands on:
      // record 1 goes and record 3 is still found.
      ASSERT_EQ(block.RemoveRecord(positions[0]), kNoError);
      EXPECT_TRUE(stored(block, 1, variable).empty());
      EXPECT_EQ(stored(block, 3, variable), record(3, "gamma", m.length));
      // Position 0 names no record: a successful insert never answers it above.
      EXPECT_EQ(block.SetRecPos(0, true), dmError(kDMInternal, 0));
    }
    EXPECT_EQ(state().GetISAMLockDepth(), 0);
    ASSERT_EQ(block.GetNumRecords(&count), kNoError);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(block.VerifyFile(kIsamVerifyCounts), kNoError);
    EXPECT_EQ(block.CloseFile(), kNoError);
  }
}

TEST_F(IsamFCBOnEngine, VerifyingCountsFindsAnIndexThatLostAnEntry) {
  IsamFCB block;
  ASSERT_EQ(block.OpenFile(&state(), &fFixed), kNoError);
  std::uint32_t position = 0;
  {
    const DMIsamLockHold lock(state());
    for (std::uint32_t id = 1; id <= 2; ++id) {
      // Both records share a name, which index 2 accepts because it allows duplicates.
      std::vector<std::uint8_t> r = record(id, "same", kSmallRecordLength);
      ASSERT_EQ(block.InsertRecord(r.data(), kSmallRecordLength, &position), kNoError);
    }
  }
  EXPECT_EQ(block.VerifyFile(kIsamVerifyCounts), kNoError);
  std::uint8_t key[kIdKeyLength];
  codec::store_be32(key, 2);
  // Takes record 2's entry out of index 1 behind the block's back; position still holds the last
  // insert's place. Index 1 is left with one entry against two records. Its tree is still well
  // formed, so the structure check passes and the count check is the one that fails.
  ASSERT_EQ(DELCHK(static_cast<std::int16_t>(block.GetFileNumber() + 1), key, position), 0);
  EXPECT_EQ(block.VerifyFile(kIsamVerifyStructure), kNoError);
  EXPECT_EQ(block.VerifyFile(kIsamVerifyCounts), dmError(kDMVerifyFailed, kDMFnVerifyFile));
}

TEST_F(IsamFCBOnEngine, PerIndexEntriesIgnoreIndexesOutsideTheirRange) {
  IsamFCB block;
  DM_GLOBAL other(state());
  // For the last-access client, -1 addresses all the entries, 0 included, as the loop below shows;
  // an index past the maximum is ignored.
  block.SetLastAccessClient(-1, &other);
  block.SetLastAccessClient(kMaxIndexesPerFile + 1, &state());
  block.SetIdxLastAccessAllClients(3, &state());
  for (std::int16_t index = 0; index <= kMaxIndexesPerFile; ++index) {
    EXPECT_EQ(block.GetLastAccessClient(index), index == 3 ? &state() : &other) << index;
  }
  EXPECT_EQ(block.GetLastAccessClient(kMaxIndexesPerFile + 1), nullptr);

  block.SetKeyPosForAllIndexes(500);
  block.SetKeyPosForIndex(kMaxIndexesPerFile + 1, 1);
  // The maximum itself is a valid index, so this clears its entry and leaves the 500 at index 0.
  block.ClearKeyPosForIndex(kMaxIndexesPerFile);
  EXPECT_EQ(block.GetKeyPosForIndex(0), 500u);
  EXPECT_EQ(block.GetKeyPosForIndex(kMaxIndexesPerFile), 0u);
  // Reading has no such meaning for -1: it answers 0, as for an entry not set.
  EXPECT_EQ(block.GetKeyPosForIndex(-1), 0u);

  // Batch flags start at index 1, unlike the clients and key positions, which have an entry 0;
  // setting one for 0 does nothing.
  block.SetIndexIsBatch(0, true);
  block.SetIndexIsBatch(kMaxIndexesPerFile, true);
  EXPECT_FALSE(block.GetIndexIsBatch(0));
  EXPECT_TRUE(block.GetIndexIsBatch(kMaxIndexesPerFile));
  EXPECT_FALSE(block.GetIndexIsBatch(kMaxIndexesPerFile + 1));

  block.Clear();
  EXPECT_EQ(block.GetKeyPosForIndex(0), 0u);
  EXPECT_EQ(block.GetLastAccessClient(0), nullptr);
  EXPECT_TRUE(block.GetIndexIsBatch(kMaxIndexesPerFile)) << "batch flags outlive a clear";
}

}  // namespace
