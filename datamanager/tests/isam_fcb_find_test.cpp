/*
 * Tests how a MEMFCB finds and reads records of a company file: by key through its indexes, in
 * physical order through index 0, in batches, and directly by position. Each test opens members
 * through the fixture and inserts records whose bytes and positions it keeps as the expected
 * answers. FindRecord's position argument carries a walk from one call to the next, while its
 * length argument goes in as the buffer's size and comes out as the length delivered. A find also
 * sets the block's key positions, and the tests pin down when these follow the find, stay as they
 * were or go to 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/mem_fcb.h"
#include "isam/core/errors.h"
#include "schema/member_indexes.h"
#include "testing/datamanager/company_file_fixture.h"

namespace {

constexpr DMError kNoError{};
constexpr std::int16_t kFixedMember = 15;     // "inv": fixed length, several indexes
constexpr std::int16_t kVariableMember = 2;   // variable length
// Has to be at least as long as the longest record the tests insert, because a find refuses a
// record that does not fit.
constexpr std::uint32_t kBufferSize = 1024;

// One error covers both a key that is not there and a walk that has run off the end.
// FindFixedRecord reports it as well, under the same function code as FindRecord.
DMError notFound() { return dmEngineError(kDMFnFindRecord, kIxFnFinders, IX_NO_MORE); }

class FindersOnCompanyFile : public CompanyFileFixture {
 protected:
  // What was inserted and where it landed. The position comes from InsertRecord and is what a
  // later find of the same record must report.
  struct Held {
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
    std::uint32_t position;
  };

  // Records `ids` added to member n, each from its own seed, so that every key differs.
  std::vector<Held> fill(MEMFCB& block, std::initializer_list<std::uint32_t> ids) {
    std::vector<Held> out;
    // Held until the function returns, so that all the inserts run under one hold of the lock.
    const DMIsamLockHold lock(state());
    for (std::uint32_t id : ids) {
      // The seed is cut to one byte: ids 10, 20 and 30 give 70, 140 and 210. Ids that lie 256
      // apart would get the same seed.
      Held h{id, hostRecord(block, id, static_cast<std::uint8_t>(id * 7)), 0};
      EXPECT_EQ(block.InsertRecord(h.bytes.data(), static_cast<std::uint32_t>(h.bytes.size()), &h.position), kNoError)
          << id;
      out.push_back(std::move(h));
    }
    return out;
  }

  // Index k's key of `record` in value form: its segments' bytes in order.
  static std::vector<std::uint8_t> keyOf(std::int16_t n, std::int16_t k, const std::vector<std::uint8_t>& record) {
    // The bytes are copied straight from the record and joined in segment order, without any
    // transformation. FindRecord must accept a key in this form and leave it unchanged.
    std::vector<std::uint8_t> key;
    for (const schema::KeySegment& s : schema::memberIndex(n, k)->segmentList()) {
      key.insert(key.end(), record.begin() + s.offset, record.begin() + s.offset + s.length);
    }
    return key;
  }
  static std::vector<std::uint8_t> idKey(std::uint32_t id) {
    // Most significant byte first, as the record stores its identifier at offset 8. The leading
    // bytes of a key are therefore the high part of the number, which the partial-key search
    // depends on.
    std::vector<std::uint8_t> key(4);
    codec::store_be32(key.data(), id);
    return key;
  }
  static std::uint32_t idOf(const std::uint8_t* record) { return codec::load_be32(record + 8); }
};

TEST_F(FindersOnCompanyFile, EveryIndexFindsItsRecordsAndIndexOneMovesInAllNineTypes) {
  for (std::int16_t n : {kFixedMember, kVariableMember}) {
    SCOPED_TRACE(testing::Message() << "member " << n);
    MEMFCB& block = open(n);
    const std::vector<Held> held = fill(block, {10, 20, 30});
    const std::uint32_t fixedPart = block.GetDefinedRecordLength();

    for (std::int16_t k = 1; k <= block.GetIndexCount(); ++k) {
      for (const Held& h : held) {
        std::vector<std::uint8_t> key = keyOf(n, k, h.bytes);
        std::uint8_t buffer[kBufferSize] = {};
        // Set anew before each find, because the call overwrites it with the length it delivered;
        // the next find would otherwise take that for the size of the buffer.
        std::uint32_t length = sizeof buffer;
        // A find by key takes no starting point from this value. The 99 is there to be
        // overwritten, so a position that was never written would show.
        std::uint32_t position = 99;
        // A duplicates index stores each key with its record's position, and
        // the engine searches with position 0: the first of equal keys is found
        // by greater or equal.
        bool duplicates = false;
        ASSERT_EQ(block.GetIndexDupsAllowed(k, duplicates), kNoError);
        const FindRecordType type = duplicates ? kFindGreaterOrEqual : kFindEqual;
        ASSERT_EQ(block.FindRecord(type, k, key.data(), buffer, &length, false, &position, false, 0), kNoError)
            << "index " << k << " record " << h.id;
        EXPECT_EQ(position, h.position) << "index " << k;
        EXPECT_EQ(block.GetKeyPosForIndex(0), h.position) << "every key position follows the find";
        EXPECT_EQ(length, static_cast<std::uint32_t>(h.bytes.size())) << "index " << k;
        EXPECT_EQ(std::memcmp(buffer, h.bytes.data(), length), 0) << "index " << k;
        EXPECT_EQ(key, keyOf(n, k, h.bytes)) << "the caller's key is not transformed in place";
      }
    }

    // The nine types run over records 10, 20 and 30. Key 15 lies between two records, so
    // greater-or-equal moves up to 20, and key 25 with less-or-equal comes down to 20. The strict
    // types step off an exact match: greater than 20 gives 30, less than 20 gives 10.
    const struct {
      FindRecordType type;
      std::uint32_t key;   // record identifier searched for, 0 for none
      std::uint32_t from;  // record moved from
      std::uint32_t found;
    } moves[] = {
        {kFindEqual, 20, 0, 20},        {kFindGreaterOrEqual, 15, 0, 20}, {kFindGreaterOrEqual, 20, 0, 20},
        {kFindGreater, 20, 0, 30},      {kFindLessOrEqual, 25, 0, 20},    {kFindLess, 20, 0, 10},
        {kFindFirst, 0, 0, 10},         {kFindLast, 0, 0, 30},            {kFindNext, 0, 20, 30},
        {kFindPrevious, 0, 20, 10},
    };
    for (const auto& m : moves) {
      SCOPED_TRACE(testing::Message() << "type " << m.type);
      std::vector<std::uint8_t> key = idKey(m.key);
      std::uint8_t buffer[kBufferSize] = {};
      std::uint32_t length = sizeof buffer;
      // Identifiers are ten times their place in held, so 20 / 10 - 1 picks element 1. Next and
      // previous start from this position, and the other types get 0.
      const std::uint32_t from = m.from == 0 ? 0 : held[m.from / 10 - 1].position;
      std::uint32_t position = from;
      ASSERT_EQ(block.FindRecord(m.type, 1, key.data(), buffer, &length, false, &position, false, 0), kNoError);
      EXPECT_EQ(idOf(buffer), m.found);
      EXPECT_EQ(position, held[m.found / 10 - 1].position);
      // Only the fixed part, whatever the buffer holds.
      length = sizeof buffer;
      // A fresh copy of the starting point is needed, since the first call has already moved
      // position to the record it found.
      std::uint32_t again = from;
      ASSERT_EQ(block.FindRecord(m.type, 1, key.data(), buffer, &length, true, &again, false, 0), kNoError);
      EXPECT_EQ(length, fixedPart);
    }
    std::uint8_t buffer[kBufferSize];
    std::uint32_t length = sizeof buffer;
    // Record 30 is the last by identifier, so a step on from it has nowhere to go.
    std::uint32_t position = held[2].position;
    EXPECT_EQ(block.FindRecord(kFindNext, 1, nullptr, buffer, &length, false, &position, false, 0), notFound());
    // No record has identifier 31. On this miss the position handed back is 0, and not that of a
    // neighbouring record.
    std::vector<std::uint8_t> key = idKey(31);
    EXPECT_EQ(block.FindFixedRecord(kFindEqual, 1, key.data(), buffer, sizeof buffer, &position), notFound());
    EXPECT_EQ(position, 0u);
  }
}

TEST_F(FindersOnCompanyFile, IndexZeroReadsTheMemberInPhysicalOrder) {
  for (std::int16_t n : {kFixedMember, kVariableMember}) {
    SCOPED_TRACE(testing::Message() << "member " << n);
    MEMFCB& block = open(n);
    fill(block, {10, 20, 30});
    // A set, because the test claims that each record turns up but makes no claim about the order
    // in which the file holds them.
    std::set<std::uint32_t> seen;
    std::uint8_t buffer[kBufferSize];
    std::uint32_t length = sizeof buffer;
    std::uint32_t position = 0;
    DMError step = block.FindRecord(kFindFirst, 0, nullptr, buffer, &length, false, &position, false, 0);
    // Any error ends the loop, and the check after it accepts the end of the records alone, so a
    // failure halfway cannot pass for a finished walk. No key is given: each step goes on from the
    // position the last one wrote.
    while (step == kNoError) {
      seen.insert(idOf(buffer));
      length = sizeof buffer;
      step = block.FindRecord(kFindNext, 0, nullptr, buffer, &length, false, &position, false, 0);
    }
    EXPECT_EQ(step, notFound());
    EXPECT_EQ(seen, (std::set<std::uint32_t>{10, 20, 30}));
  }
}

TEST_F(FindersOnCompanyFile, RefusedFindsMoveNothing) {
  MEMFCB& block = open(kFixedMember);
  const std::vector<Held> held = fill(block, {10, 20});
  std::vector<std::uint8_t> key = idKey(10);
  std::uint8_t buffer[kBufferSize];
  std::uint32_t length = sizeof buffer;
  std::uint32_t position = 0;
  // A successful find first puts the key positions on record 10, which gives the refused calls
  // something they could disturb.
  ASSERT_EQ(block.FindRecord(kFindEqual, 1, key.data(), buffer, &length, false, &position, false, 0), kNoError);
  block.SetIndexIsBatch(3, true);

  const std::uint32_t recordLength = block.GetDefinedRecordLength();
  const auto count = static_cast<std::int16_t>(block.GetIndexCount());
  // Each row breaks one rule. Index 0 has no keys, so it refuses a search by key, and it cannot be
  // read backwards. Next and previous need a record to start from, and both a position of 0 and a
  // null pointer count as none. An unknown find type shares the error of a bad index.
  const struct {
    const char* what;
    int type;
    std::int16_t index;
    std::uint32_t length;
    bool noPosition;
    std::uint32_t from;
    std::int16_t code;
  } cases[] = {
      {"index below 0", kFindEqual, -1, kBufferSize, false, 0, kDMBadIndex},
      {"index above the count", kFindFirst, static_cast<std::int16_t>(count + 1), kBufferSize, false, 0, kDMBadIndex},
      {"index 0 by key", kFindEqual, 0, kBufferSize, false, 0, kDMBadIndex},
      {"index 0 backwards", kFindLast, 0, kBufferSize, false, 0, kDMBadIndex},
      {"no such type", 9, 1, kBufferSize, false, 0, kDMBadIndex},
      {"buffer shorter than a record", kFindFirst, 1, recordLength - 1, false, 0, kDMBufferTooSmall},
      {"next from no record", kFindNext, 1, kBufferSize, false, 0, kDMInternal},
      {"previous without position", kFindPrevious, 1, kBufferSize, true, 0, kDMInternal},
      {"plain find on a batch index", kFindFirst, 3, kBufferSize, false, 0, kDMBatchIndex},
  };
  for (const auto& c : cases) {
    length = c.length;
    position = c.from;
    EXPECT_EQ(block.FindRecord(static_cast<FindRecordType>(c.type), c.index, key.data(), buffer, &length, false,
                               c.noPosition ? nullptr : &position, false, 0),
              dmError(c.code, kDMFnFindRecord))
        << c.what;
    // These calls are turned down on their arguments, and the earlier position survives. A find
    // that fails later, on the search or on the length of the record found, sets the positions to
    // 0 instead.
    EXPECT_EQ(block.GetKeyPosForIndex(1), held[0].position) << c.what << ": the block's positions stay";
  }
}

// A find that the engine or the length refuses leaves no key position
// naming the record an earlier find stood on; one that succeeds names its
// record at every index, a batch entry as a plain find.
TEST_F(FindersOnCompanyFile, EveryKeyPositionFollowsTheFindsOutcome) {
  MEMFCB& fixed = open(kFixedMember);
  MEMFCB& variable = open(kVariableMember);
  const std::vector<Held> fixedHeld = fill(fixed, {10, 20, 30});
  const std::vector<Held> variableHeld = fill(variable, {10, 20});
  // The row with the longer record depends on this. A buffer of exactly the fixed part passes the
  // check on arguments, and the find fails only once the record turns out to be longer, which is
  // why the positions are cleared there.
  ASSERT_GT(variableHeld[1].bytes.size(), variable.GetDefinedRecordLength()) << "a record past its fixed part";
  fixed.SetIndexIsBatch(2, true);
  // A found of 0 in a row that succeeds means that the record is not known beforehand: which
  // record comes first in index 2 depends on its keys and not on the order of insertion.
  const struct {
    const char* what;
    MEMFCB* block;
    FindRecordType type;
    std::int16_t index;
    std::uint32_t key;     // identifier searched for by index 1, 0 for none
    std::uint32_t from;    // position moved from, 0 for none
    std::uint32_t length;  // buffer length
    bool batch;
    DMError expected;
    std::uint32_t found;   // position every index then names
  } cases[] = {
      {"no such key", &fixed, kFindEqual, 1, 25, 0, kBufferSize, false, notFound(), 0},
      {"next past the end", &fixed, kFindNext, 1, 0, fixedHeld[2].position, kBufferSize, false, notFound(), 0},
      {"a found key", &fixed, kFindEqual, 1, 20, 0, kBufferSize, false, kNoError, fixedHeld[1].position},
      {"a record longer than the buffer", &variable, kFindEqual, 1, 20, 0, variable.GetDefinedRecordLength(), false,
       dmError(kDMBufferTooSmall, kDMFnFindRecord), 0},
      {"a batch's first entry", &fixed, kFindFirst, 2, 0, 0, kBufferSize, true, kNoError, 0},
      {"a batch's end", &fixed, kFindNext, 2, 0, 1, kBufferSize, true, notFound(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MEMFCB& block = *c.block;
    // An earlier find stood on a record.
    std::vector<std::uint8_t> key = idKey(10);
    std::uint8_t buffer[kBufferSize] = {};
    std::uint32_t length = sizeof buffer;
    std::uint32_t position = 0;
    ASSERT_EQ(block.FindRecord(kFindEqual, 1, key.data(), buffer, &length, false, &position, false, 0), kNoError);
    ASSERT_NE(block.GetKeyPosForIndex(1), 0u);
    // The find-first serves the first of three entries and the loop the other two, so the find
    // under test is the one that meets the end of the batch.
    if (c.type == kFindNext && c.batch) {
      // Walked to the batch's last entry first.
      length = sizeof buffer;
      ASSERT_EQ(block.FindRecord(kFindFirst, 2, nullptr, buffer, &length, false, &position, true, 0), kNoError);
      for (std::size_t n = 1; n < fixedHeld.size(); ++n) {
        length = sizeof buffer;
        ASSERT_EQ(block.FindRecord(kFindNext, 2, nullptr, buffer, &length, false, &position, true, 0), kNoError);
      }
    }
    key = idKey(c.key);
    length = c.length;
    position = c.from;
    EXPECT_EQ(block.FindRecord(c.type, c.index, c.key != 0 ? key.data() : nullptr, buffer, &length, false, &position,
                               c.batch, 0),
              c.expected);
    // After an error every position must be 0. After a success it is the row's found or, where
    // that is 0, the position the call itself has just returned, which the next check requires to
    // be a real one.
    const std::uint32_t expected = c.expected.fErrorCode != 0 ? 0 : c.found != 0 ? c.found : position;
    if (c.expected.fErrorCode == 0) {
      EXPECT_NE(expected, 0u);
    }
    // Starts at 0, so the position kept for physical order is checked together with those of the
    // real indexes.
    for (std::int16_t k = 0; k <= block.GetIndexCount(); ++k) EXPECT_EQ(block.GetKeyPosForIndex(k), expected) << k;
  }
}

TEST_F(FindersOnCompanyFile, ABatchWalkServesPastOneBufferToTheEndAndIsCancelled) {
  MEMFCB& block = open(kFixedMember);
  std::vector<Held> held;
  {
    const DMIsamLockHold lock(state());
    // Identifiers 1 to 130 all fit in the one-byte seed, so no two records share one. The inserts
    // run under a single hold of the lock, which is released at the closing brace before the finds
    // begin.
    for (std::uint32_t id = 1; id <= 130; ++id) {
      Held h{id, hostRecord(block, id, static_cast<std::uint8_t>(id)), 0};
      ASSERT_EQ(block.InsertRecord(h.bytes.data(), static_cast<std::uint32_t>(h.bytes.size()), &h.position), kNoError);
      held.push_back(std::move(h));
    }
  }
  block.SetIndexIsBatch(1, true);
  std::uint8_t buffer[kBufferSize];
  std::uint32_t length = sizeof buffer;
  std::uint32_t position = 0;
  // Once an index is marked as batch, a find on it has to ask for a batch too. A plain find is
  // refused, even though it would need just the first record.
  EXPECT_EQ(block.FindRecord(kFindFirst, 1, nullptr, buffer, &length, false, &position, false, 0),
            dmError(kDMBatchIndex, kDMFnFindRecord));

  // Twice: a walk that reached its end leaves no batch behind to refuse the next.
  for (int walk = 0; walk < 2; ++walk) {
    SCOPED_TRACE(walk);
    length = sizeof buffer;
    ASSERT_EQ(block.FindRecord(kFindFirst, 1, nullptr, buffer, &length, false, &position, true, 0), kNoError);
    // The loop has no end condition of its own. It leaves at 130, where the next find must report
    // the end, and an early end fails the check on the record before. Index 1 runs by identifier,
    // so the expected id simply counts up.
    for (std::uint32_t id = 1;; ++id) {
      ASSERT_EQ(idOf(buffer), id);
      EXPECT_EQ(std::memcmp(buffer, held[id - 1].bytes.data(), block.GetDefinedRecordLength()), 0) << id;
      EXPECT_EQ(position, held[id - 1].position) << id;
      EXPECT_EQ(block.GetKeyPosForIndex(1), position) << id;
      EXPECT_EQ(length, block.GetDefinedRecordLength());
      length = sizeof buffer;
      const DMError next = block.FindRecord(kFindNext, 1, nullptr, buffer, &length, false, &position, true, 0);
      if (id == 130) {
        EXPECT_EQ(next, notFound());
        break;
      }
      ASSERT_EQ(next, kNoError) << id;
    }
  }

  // A partial key: every record whose identifier starts 00 00 00; and a scan from a key on.
  std::vector<std::uint8_t> key = idKey(0);
  length = sizeof buffer;
  // With a length of 3 the fourth key byte is ignored. All 130 identifiers are below 256 and start
  // with three zero bytes, so all match, and the first is 1 although no record 0 exists.
  ASSERT_EQ(block.FindRecord(kFindEqual, 1, key.data(), buffer, &length, false, &position, true, 3), kNoError);
  EXPECT_EQ(idOf(buffer), 1u);
  key = idKey(128);
  // Starts a new batch while the one before is unfinished, and the new one takes over. A length of
  // 4 uses the whole key. length still holds the fixed part's length from the last call, which is
  // enough because a batch delivers no more than that.
  ASSERT_EQ(block.FindRecord(kFindGreaterOrEqual, 1, key.data(), buffer, &length, false, &position, true, 4),
            kNoError);
  EXPECT_EQ(idOf(buffer), 128u);
  for (std::uint32_t id : {129u, 130u}) {
    ASSERT_EQ(block.FindRecord(kFindNext, 1, nullptr, buffer, &length, false, &position, true, 0), kNoError);
    EXPECT_EQ(idOf(buffer), id);
  }
  EXPECT_EQ(block.FindRecord(kFindNext, 1, nullptr, buffer, &length, false, &position, true, 0), notFound());
}

TEST_F(FindersOnCompanyFile, ABatchOnAVariableMemberHandsOutFixedParts) {
  MEMFCB& block = open(kVariableMember);
  const std::vector<Held> held = fill(block, {10, 20, 30});
  block.SetIndexIsBatch(1, true);
  std::uint8_t buffer[kBufferSize];
  std::uint32_t length = sizeof buffer;
  std::uint32_t position = 0;
  // The argument that asks for the fixed part alone is false here, yet the batch still delivers
  // just that, so a caller who needs the rest of a variable record has to read it by position.
  ASSERT_EQ(block.FindRecord(kFindFirst, 1, nullptr, buffer, &length, false, &position, true, 0), kNoError);
  for (const Held& h : held) {
    EXPECT_EQ(length, block.GetDefinedRecordLength());
    EXPECT_EQ(std::memcmp(buffer, h.bytes.data(), length), 0) << h.id;
    EXPECT_EQ(position, h.position);
    length = sizeof buffer;
    const DMError next = block.FindRecord(kFindNext, 1, nullptr, buffer, &length, false, &position, true, 0);
    // The step is made after the current record has been checked, so the one taken from record 30
    // is the step that must report the end.
    EXPECT_EQ(next, h.id == 30 ? notFound() : kNoError) << h.id;
  }
}

TEST_F(FindersOnCompanyFile, ReadsByPositionHandBackTheWholeRecordOrItsFixedPart) {
  MEMFCB& variable = open(kVariableMember);
  MEMFCB& fixed = open(kFixedMember);
  const Held v = fill(variable, {10})[0];
  const Held f = fill(fixed, {10})[0];
  const std::uint32_t fixedPart = variable.GetDefinedRecordLength();
  ASSERT_GT(v.bytes.size(), fixedPart);

  std::uint8_t buffer[kBufferSize] = {};
  // The capacity is a separate argument of ReadRecord, so the 1 placed here does not limit the
  // read and is replaced by the true length.
  std::uint32_t length = 1;
  ASSERT_EQ(variable.ReadRecord(v.position, buffer, sizeof buffer, &length), kNoError);
  EXPECT_EQ(length, v.bytes.size());
  EXPECT_EQ(std::memcmp(buffer, v.bytes.data(), length), 0);
  ASSERT_EQ(variable.GetRecordLength(v.position, &length), kNoError);
  EXPECT_EQ(length, v.bytes.size());
  // The filler shows where writing stops: after a read of the fixed part the byte just behind it
  // must still be 0xEE.
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(variable.ReadFixedRecord(v.position, buffer, fixedPart), kNoError);
  EXPECT_EQ(std::memcmp(buffer, v.bytes.data(), fixedPart), 0);
  EXPECT_EQ(buffer[fixedPart], 0xEE);

  ASSERT_EQ(fixed.ReadRecord(f.position, buffer, sizeof buffer, &length), kNoError);
  EXPECT_EQ(length, fixed.GetDefinedRecordLength());
  EXPECT_EQ(std::memcmp(buffer, f.bytes.data(), length), 0);
  ASSERT_EQ(fixed.GetRecordLength(f.position, &length), kNoError);
  EXPECT_EQ(length, fixed.GetDefinedRecordLength());

  length = 5;
  // One byte less than the fixed part is too little for any record of this member. The length is
  // set to 0 on failure, so the 5 from before cannot be mistaken for a result.
  EXPECT_EQ(variable.ReadRecord(v.position, buffer, fixedPart - 1, &length), dmError(kDMBufferTooSmall, kDMFnReadRecord));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(fixed.ReadFixedRecord(f.position, buffer, 10), dmError(kDMBufferTooSmall, kDMFnReadFixedRecord));
  // Position 0 names no record and is refused, with 0 in place of a function code.
  EXPECT_EQ(fixed.ReadRecord(0, buffer, sizeof buffer, &length), dmError(kDMInternal, 0));
}

}  // namespace
