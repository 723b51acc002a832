#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_counters.h"
#include "datamanager/tests/support/record_ops_fixture.h"
#include "dmtypes/recctl.h"
#include "foundation/handles.h"
#include "isam/access/isam_find.h"
#include "isam/control/file_control.h"
#include "isam/format/convert.h"
#include "schema/member_files.h"
#include "schema/record_plans.h"

namespace {

constexpr std::uint16_t kValueInOut = kKeyFlagTransformIn | kKeyFlagValueOut;
// A fixed-length member whose records fit a batch buffer.
constexpr std::int16_t kBatchMember = 6;

class KeyOps : public RecordOpsFixture {
 protected:
  void insertIDs(std::uint32_t from, std::uint32_t to, std::int16_t n = kMember, std::uint8_t seed = 1) {
    for (std::uint32_t id = from; id <= to; ++id) ASSERT_EQ(insert(image(id, seed, n), n), kTransOK) << id;
  }
  static std::uint32_t idOf(char** data) { return codec::load_be32(reinterpret_cast<std::uint8_t*>(*data) + 8); }

  // The next key of index 1 for `handle`, as an identifier; 0 at the end.
  static std::uint32_t nextID(DMHandle handle, FindRecordType type) {
    std::uint8_t key[4] = {};
    std::int32_t at = 0;
    const bool found = type == kFindFirst ? DMFirstKey(handle, kMember, 1, kKeyFlagValueOut, key, 4, &at)
                                          : DMNextKey(handle, kMember, 1, kKeyFlagValueOut, key, 4, &at);
    return found ? codec::load_be32(key) : 0;
  }
};

TEST_F(KeyOps, TwoConnectionsWalkingOneIndexInTurnEachGoOnFromTheirOwnKey) {
  insertIDs(1, 6);
  // A second connection on the same company file, as a join copies it.
  const std::unique_ptr<DM_GLOBAL> other(new DM_GLOBAL(state()));
  const DMHandle b = other->GetHandle();
  EXPECT_EQ(nextID(h(), kFindFirst), 1u);
  EXPECT_EQ(nextID(b, kFindFirst), 1u);
  EXPECT_EQ(nextID(h(), kFindNext), 2u);
  EXPECT_EQ(nextID(h(), kFindNext), 3u);
  EXPECT_EQ(nextID(b, kFindNext), 2u);
  EXPECT_EQ(nextID(h(), kFindNext), 4u);
  EXPECT_EQ(nextID(b, kFindNext), 3u);
  EXPECT_EQ(nextID(b, kFindNext), 4u);
  EXPECT_EQ(nextID(h(), kFindNext), 5u);
  ASSERT_TRUE(DMSync(h()));
}

TEST_F(KeyOps, KeyLengthsAreCheckedAndUsedForAtMost142Bytes) {
  insertIDs(1, 3);
  std::vector<std::uint8_t> key(300, 0xEE);
  codec::store_be32(key.data(), 3);
  std::int32_t at = 0;
  ASSERT_TRUE(DMGetKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at));
  EXPECT_NE(at, 0);
  EXPECT_EQ(codec::load_be32(key.data()), 3u);
  // The key found is written back in 142 bytes, the work key's zeros behind it.
  std::fill(key.begin(), key.end(), 0xEE);
  ASSERT_TRUE(DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, key.data(), 300, &at));
  EXPECT_EQ(codec::load_be32(key.data()), 1u);
  EXPECT_EQ(key[141], 0x00);
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 142, key.end()), std::vector<std::uint8_t>(158, 0xEE));

  for (const std::int16_t length : {std::int16_t{3}, std::int16_t{-1}}) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(DMGetKey(h(), kMember, 1, kValueInOut, key.data(), length, &at));
    EXPECT_EQ(lastError(), dmError(kDMBadIndex, kDMFnFindKey));
    EXPECT_EQ(at, 0);
  }
  codec::store_be32(key.data(), 9);
  EXPECT_FALSE(DMGetKey(h(), kMember, 1, kValueInOut, key.data(), 4, &at));
  EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnFindAnyKey));
  EXPECT_FALSE(DMGetKey(h(), 48, 1, kValueInOut, key.data(), 4, &at));
  EXPECT_EQ(lastError(), dmError(kDMFileNotOpen, 0));
}

TEST_F(KeyOps, AnEqualFindOnAnIndexWithDuplicatesFindsTheFirstOfTheEqualKeys) {
  // An index with duplicates on which two records that differ only in
  // their identifier have equal keys.
  std::int16_t n = 0;
  std::int16_t index = 0;
  std::uint8_t stored[kIsamWorkKeySize] = {};
  for (std::int16_t m = 2; m <= 47 && index == 0; ++m) {
    if (member(m).IsVariable() || member(m).GetIndexCount() < 2) continue;
    insertIDs(20, 21, m, 7);
    for (std::int16_t i = 2; i <= member(m).GetIndexCount() && index == 0; ++i) {
      std::uint8_t other[kIsamWorkKeySize] = {};
      if (!DMGetIndexDupsAllowed(h(), m, i) || !DMBuildKey(h(), m, i, 20, stored) ||
          !DMBuildKey(h(), m, i, 21, other) || std::memcmp(stored, other, member(m).GetIndexKeyLength(i)) != 0) {
        continue;
      }
      n = m;
      index = i;
    }
  }
  ASSERT_NE(index, 0) << "no index with duplicates and equal keys";
  std::uint8_t key[kIsamWorkKeySize];
  std::memcpy(key, stored, sizeof key);
  std::int32_t first = 0;
  ASSERT_TRUE(DMGetKey(h(), n, index, 0, key, kIsamWorkKeySize, &first)) << lastError().fErrorCode;
  std::int32_t second = 0;
  ASSERT_TRUE(DMNextKey(h(), n, index, 0, key, kIsamWorkKeySize, &second));
  EXPECT_NE(first, second);
  EXPECT_EQ(std::memcmp(key, stored, member(n).GetIndexKeyLength(index)), 0) << "the other equal key";

  std::memcpy(key, stored, sizeof key);
  key[0] ^= 0x01;
  EXPECT_FALSE(DMGetKey(h(), n, index, 0, key, kIsamWorkKeySize, &first));
  EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnFindAnyKey));
  EXPECT_EQ(first, 0);
}

TEST_F(KeyOps, BuildKeyHandsBackTheStoredKeyOfTheRecord) {
  insertIDs(1, 3);
  std::uint8_t key[kIsamWorkKeySize] = {};
  ASSERT_TRUE(DMBuildKey(h(), kMember, 1, 2, key));
  const std::uint8_t two[4] = {0x00, 0x00, 0x00, 0x02};
  EXPECT_EQ(std::memcmp(key, two, 4), 0);
  EXPECT_FALSE(DMBuildKey(h(), kMember, 1, 77, key));
  EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnBuildKey));
  EXPECT_FALSE(DMBuildKey(h(), kMember, 4, 2, key)) << "member 1 has three indexes";
  EXPECT_EQ(lastError(), dmError(kDMBadIndex, kDMFnBuildKey));
}

TEST_F(KeyOps, AlternateSequencesAreHandedOutOrRefusedWithoutOne) {
  std::int16_t table[256] = {};
  EXPECT_FALSE(DMGetAlternateSequence(h(), kMember, 1, table));
  EXPECT_EQ(lastError(), dmError(kDMNoAltSequence, kDMFnGetAlternateSequence));
  EXPECT_FALSE(DMGetAlternateSequence(h(), 48, 1, table));
  EXPECT_EQ(lastError(), dmError(kDMFileNotOpen, kDMFnGetAlternateSequence));
  // Some index of the cards carries the company file's sequence.
  bool seen = false;
  for (std::int16_t i = 1; i <= member(11).GetIndexCount() && !seen; ++i) {
    seen = DMGetAlternateSequence(h(), 11, i, table);
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::memcmp(table, fAltSequence, sizeof table), 0);
}

TEST_F(KeyOps, ABatchWalksItsIndexAndRefusesTheOtherMode) {
  ASSERT_LT(member(kBatchMember).GetDefinedRecordLength(), 652u);
  insertIDs(1, 250, kBatchMember);
  std::int32_t at = 0;
  EXPECT_EQ(DMFirstRecordBatch(h(), kBatchMember, 1, nullptr), nullptr);
  EXPECT_EQ(lastError(), dmError(kDMNotBatchIndex, 0));

  ASSERT_TRUE(DMStartIndexBatch(h(), kBatchMember, 1));
  EXPECT_FALSE(DMStartIndexBatch(h(), kBatchMember, 1));
  EXPECT_EQ(lastError(), dmError(kDMInternal, kDMFnStartIndexBatch));
  EXPECT_EQ(DMFirstRecordBatch(h(), kBatchMember, 1, &at), nullptr);
  EXPECT_EQ(lastError(), dmError(kDMBatchPosition, 0));
  EXPECT_EQ(DMFirstRecord(h(), kBatchMember, 1, &at), nullptr);
  EXPECT_EQ(lastError(), dmError(kDMBatchIndex, 0));

  std::vector<std::uint32_t> walked;
  for (char** data = DMFirstRecordBatch(h(), kBatchMember, 1, nullptr); data != nullptr;
       data = DMNextRecordBatch(h(), kBatchMember, 1, nullptr)) {
    const std::uint32_t id = idOf(data);
    walked.push_back(id);
    ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, static_cast<std::int32_t>(id)));
  }
  EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
  ASSERT_EQ(walked.size(), 250u);
  for (std::uint32_t i = 0; i < 250; ++i) EXPECT_EQ(walked[i], i + 1);
  EXPECT_EQ(DMNextRecordBatch(h(), kBatchMember, 1, nullptr), nullptr);
  EXPECT_EQ(lastError(), dmError(kDMInternal, 0));

  // A batch from a key, then its end, twice.
  std::uint8_t key[kIsamWorkKeySize] = {};
  codec::store_be32(key, 200);
  char** data = DMGTERecordBatch(h(), kBatchMember, 1, key, nullptr, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(idOf(data), 200u);
  ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, 200));
  EXPECT_TRUE(DMEndIndexBatch(h(), kBatchMember, 1));
  EXPECT_FALSE(DMEndIndexBatch(h(), kBatchMember, 1));
  EXPECT_EQ(lastError(), dmError(kDMInternal, kDMFnEndIndexBatch));
  ASSERT_NE(DMFirstRecord(h(), kBatchMember, 1, &at), nullptr) << "plain finds again";
}

// Both record walks step past deleted records, hand out a record this
// connection holds as its own copy (changes not yet written included, the
// same handle with one more use), and end as not found, after which a
// further step has no place to go on from.
TEST_F(KeyOps, RecordWalksPassDeletedRecordsAndHandOutHeldCopiesToTheEnd) {
  insertIDs(1, 8, kBatchMember);
  for (const std::int32_t gone : {1, 3, 8}) ASSERT_TRUE(DMDeleteRecord(h(), kBatchMember, gone)) << gone;
  char** held = DMUseRecord(h(), kBatchMember, 5);
  ASSERT_NE(held, nullptr);
  const std::uint32_t length = member(kBatchMember).GetDefinedRecordLength();
  ASSERT_GT(length, 20u);
  (*held)[length - 1] = static_cast<char>((*held)[length - 1] ^ 0x5A);
  const std::string heldBytes(*held, length);

  struct Walk {
    const char* name;
    bool batch;
  };
  for (const Walk& w : {Walk{"next record", false}, Walk{"next record of a batch", true}}) {
    SCOPED_TRACE(w.name);
    if (w.batch) {
      ASSERT_TRUE(DMStartIndexBatch(h(), kBatchMember, 1));
    }
    const auto first = [&] {
      return w.batch ? DMFirstRecordBatch(h(), kBatchMember, 1, nullptr) : DMFirstRecord(h(), kBatchMember, 1, nullptr);
    };
    const auto next = [&] {
      return w.batch ? DMNextRecordBatch(h(), kBatchMember, 1, nullptr) : DMNextRecord(h(), kBatchMember, 1, nullptr);
    };
    std::vector<std::uint32_t> walked;
    for (char** data = first(); data != nullptr; data = next()) {
      const std::uint32_t id = idOf(data);
      walked.push_back(id);
      if (id == 5) {
        EXPECT_EQ(data, held);
        EXPECT_EQ(std::string(*data, length), heldBytes);
      }
      ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, static_cast<std::int32_t>(id)));
    }
    EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{2, 4, 5, 6, 7}));
    EXPECT_EQ(next(), nullptr);
    EXPECT_EQ(lastError(), dmError(kDMInternal, 0));
    if (w.batch) {
      EXPECT_TRUE(DMEndIndexBatch(h(), kBatchMember, 1));
    }
    // The held copy still stands, with its one use of its own.
    EXPECT_EQ(DMUseRecord(h(), kBatchMember, 5), held);
    ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, 5));
  }
}

// A record walk by index 1 goes on from the record it handed out last,
// forwards and backwards, whatever moved the file's current record in
// between: a read by identifier, a read at a position, a walk of another
// index, another connection's walk of the same index. The walk's current
// position is the record it handed out.
TEST_F(KeyOps, ARecordWalkGoesOnFromItsOwnRecordWhateverMovedTheFileBetweenSteps) {
  insertIDs(1, 8, kBatchMember);
  ASSERT_GE(member(kBatchMember).GetIndexCount(), 2);
  const std::unique_ptr<DM_GLOBAL> other(new DM_GLOBAL(state()));
  ASSERT_NE(DMUseRecord(h(), kBatchMember, 6), nullptr);
  const std::int32_t sixAt = DMGetRecordPosition(h(), kBatchMember, 6);
  ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, 6));
  const auto release = [&](char** data) { return data != nullptr && DMReleaseRecord(h(), kBatchMember, idOf(data)); };
  struct Case {
    const char* what;
    std::function<bool()> between;
  };
  const Case cases[] = {
      {"nothing", [] { return true; }},
      {"a read by identifier", [&] { return release(DMUseRecord(h(), kBatchMember, 7)); }},
      {"a read at a position", [&] { return release(DMReadRecord(h(), kBatchMember, sixAt)); }},
      {"a walk of index 2", [&] { return release(DMLastRecord(h(), kBatchMember, 2, nullptr)); }},
      {"another connection's walk",
       [&] {
         char** data = DMLastRecord(other->GetHandle(), kBatchMember, 1, nullptr);
         return data != nullptr && DMReleaseRecord(other->GetHandle(), kBatchMember, idOf(data));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool backwards : {false, true}) {
      SCOPED_TRACE(backwards ? "backwards" : "forwards");
      char** data = backwards ? DMLastRecord(h(), kBatchMember, 1, nullptr) : DMFirstRecord(h(), kBatchMember, 1, nullptr);
      std::vector<std::uint32_t> walked;
      while (data != nullptr) {
        walked.push_back(idOf(data));
        ASSERT_LE(walked.size(), 8u) << "the walk does not end";
        std::int32_t current = 0;
        ASSERT_TRUE(DMGetCurrentPosition(h(), kBatchMember, 1, &current));
        EXPECT_EQ(current, DMGetRecordPosition(h(), kBatchMember, static_cast<std::int32_t>(walked.back())));
        ASSERT_TRUE(release(data));
        ASSERT_TRUE(c.between());
        data = backwards ? DMPrevRecord(h(), kBatchMember, 1, nullptr) : DMNextRecord(h(), kBatchMember, 1, nullptr);
      }
      EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnGetRecord));
      std::vector<std::uint32_t> expected{1, 2, 3, 4, 5, 6, 7, 8};
      if (backwards) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(walked, expected);
    }
  }
  ASSERT_TRUE(DMSync(h()));
}

// The batch read into the caller's buffer gives what the held batch walk
// gives, record by record (deleted records passed, a record this
// connection holds with unwritten changes as its held bytes), with the
// same errors at the end, after it and outside a batch; and, holding
// nothing, it never writes a held record's changes.
TEST_F(KeyOps, ABatchViewReadsWhatTheHeldBatchWalkHandsOutAndWritesNothing) {
  insertIDs(1, 8, kBatchMember);
  for (const std::int32_t gone : {1, 3, 8}) ASSERT_TRUE(DMDeleteRecord(h(), kBatchMember, gone)) << gone;
  const std::uint32_t length = member(kBatchMember).GetDefinedRecordLength();
  ASSERT_GT(length, 20u);
  char** held = DMUseRecord(h(), kBatchMember, 5);
  ASSERT_NE(held, nullptr);
  const std::string stored(*held, length);
  (*held)[length - 1] = static_cast<char>((*held)[length - 1] ^ 0x5A);
  ASSERT_EQ(member(kBatchMember).SetRecordFlag(5, kRecCtlChanged).fErrorCode, 0);
  const std::string heldBytes(*held, length);

  // One walk: each record's bytes, then the error at its end and after it.
  struct Walked {
    std::vector<std::string> records;
    DMError end;
    DMError after;
  };
  const auto viewWalk = [&](std::uint32_t from) {
    Walked w;
    std::uint8_t key[kIsamWorkKeySize] = {};
    codec::store_be32(key, from);
    std::vector<std::uint8_t> buffer(kDMScratchSize);
    std::uint32_t got = 0;
    for (bool found = DMViewRecordBatch(h(), kBatchMember, 1, key, kFindGreaterOrEqual, 4, buffer.data(), &got);
         found; found = DMViewRecordBatch(h(), kBatchMember, 1, nullptr, kFindNext, 4, buffer.data(), &got)) {
      w.records.emplace_back(reinterpret_cast<const char*>(buffer.data()), got);
    }
    EXPECT_EQ(got, 0u);
    w.end = lastError();
    EXPECT_FALSE(DMViewRecordBatch(h(), kBatchMember, 1, nullptr, kFindNext, 4, buffer.data(), &got));
    w.after = lastError();
    return w;
  };
  const auto heldWalk = [&](std::uint32_t from) {
    Walked w;
    std::uint8_t key[kIsamWorkKeySize] = {};
    codec::store_be32(key, from);
    for (char** data = DMGTERecordBatch(h(), kBatchMember, 1, key, nullptr, 4); data != nullptr;
         data = DMNextRecordBatch(h(), kBatchMember, 1, nullptr)) {
      w.records.emplace_back(*data, static_cast<std::size_t>(muHandleSize(data)));
      // Giving the held record back would write its changes: the walk
      // keeps the use it took.
      if (data != held) {
        EXPECT_TRUE(DMReleaseRecord(h(), kBatchMember, static_cast<std::int32_t>(idOf(data))));
      }
    }
    w.end = lastError();
    EXPECT_EQ(DMNextRecordBatch(h(), kBatchMember, 1, nullptr), nullptr);
    w.after = lastError();
    return w;
  };

  struct Case {
    const char* name;
    std::uint32_t from;
    std::vector<std::uint32_t> ids;
  };
  const Case cases[] = {
      {"from the first", 1, {2, 4, 5, 6, 7}},
      {"from a deleted record", 3, {4, 5, 6, 7}},
      {"from the held record", 5, {5, 6, 7}},
      {"past the end", 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DMStartIndexBatch(h(), kBatchMember, 1));
    const Walked viewed = viewWalk(c.from);
    ASSERT_TRUE(DMEndIndexBatch(h(), kBatchMember, 1));
    ASSERT_TRUE(DMStartIndexBatch(h(), kBatchMember, 1));
    const Walked walked = heldWalk(c.from);
    ASSERT_TRUE(DMEndIndexBatch(h(), kBatchMember, 1));
    EXPECT_EQ(viewed.records, walked.records);
    EXPECT_EQ(viewed.end, walked.end);
    EXPECT_EQ(viewed.end, dmError(kDMNotFound, kDMFnGetRecord));
    EXPECT_EQ(viewed.after, walked.after);
    ASSERT_EQ(viewed.records.size(), c.ids.size());
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(codec::load_be32(reinterpret_cast<const std::uint8_t*>(viewed.records[i].data()) + 8), c.ids[i]);
      if (c.ids[i] == 5) {
        EXPECT_EQ(viewed.records[i], heldBytes);
      }
    }
  }

  // Outside a batch both refuse alike.
  std::vector<std::uint8_t> buffer(kDMScratchSize);
  std::uint32_t got = 7;
  EXPECT_FALSE(DMViewRecordBatch(h(), kBatchMember, 1, nullptr, kFindNext, 4, buffer.data(), &got));
  EXPECT_EQ(got, 0u);
  const DMError refused = lastError();
  EXPECT_EQ(DMNextRecordBatch(h(), kBatchMember, 1, nullptr), nullptr);
  EXPECT_EQ(refused, lastError());
  EXPECT_EQ(refused, dmError(kDMNotBatchIndex, 0));

  // The file still holds the record as it was stored: another connection,
  // which holds nothing, reads it from there.
  const std::unique_ptr<DM_GLOBAL> other(new DM_GLOBAL(state()));
  std::uint8_t five[kIsamWorkKeySize] = {};
  codec::store_be32(five, 5);
  got = 0;
  ASSERT_TRUE(DMViewRecord(other->GetHandle(), kBatchMember, 1, five, kFindEqual, buffer.data(), &got, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), got), stored);
  ASSERT_TRUE(DMSync(h()));
}

// A company file held exclusively takes the key an index step finds as the
// record's own: view walks of every index of the member, both ways, give
// the records, stored keys, lengths and errors that reads checking each
// record against its key give, past deleted records and through a record
// held with unwritten changes; and the key walks after them go on alike.
TEST_F(KeyOps, ViewWalksOfAFileHeldExclusivelyGiveWhatCheckedReadsGive) {
  insertIDs(1, 10, kBatchMember);
  insertIDs(11, 14, kBatchMember, 2);
  for (const std::int32_t gone : {1, 4, 12, 14}) ASSERT_TRUE(DMDeleteRecord(h(), kBatchMember, gone)) << gone;
  const std::uint32_t length = member(kBatchMember).GetDefinedRecordLength();
  char** held = DMUseRecord(h(), kBatchMember, 6);
  ASSERT_NE(held, nullptr);
  (*held)[length - 1] = static_cast<char>((*held)[length - 1] ^ 0x5A);
  ASSERT_EQ(member(kBatchMember).SetRecordFlag(6, kRecCtlChanged).fErrorCode, 0);
  wfils* data = tstfnm(member(kBatchMember).GetFileNumber());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(ixphys(*data)->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY), 0) << "the walks below must be unchecked";

  const auto walks = [&] {
    std::vector<std::string> trace;
    for (std::int16_t index = 1; index <= member(kBatchMember).GetIndexCount(); ++index) {
      for (const bool backward : {false, true}) {
        std::string walk = "index " + std::to_string(index) + (backward ? " back:" : " on:");
        std::vector<std::uint8_t> buffer(kDMScratchSize);
        std::uint8_t stored[kIsamWorkKeySize] = {};
        std::uint32_t got = 0;
        FindRecordType step = backward ? kFindLast : kFindFirst;
        while (DMViewRecord(h(), kBatchMember, index, nullptr, step, buffer.data(), &got, stored)) {
          walk += " " + std::to_string(codec::load_be32(buffer.data() + 8)) + "/" + std::to_string(got) + "/" +
                  std::string(reinterpret_cast<char const*>(buffer.data()), got) + "/" +
                  std::string(reinterpret_cast<char const*>(stored), sizeof stored);
          step = backward ? kFindPrevious : kFindNext;
        }
        const DMError end = lastError();
        walk += " end " + std::to_string(end.fErrorCode) + "/" + std::to_string(end.fNativeErrorCode);
        std::uint8_t key[kIsamWorkKeySize] = {};
        std::int32_t at = 0;
        const bool stepped = backward ? DMNextKey(h(), kBatchMember, index, 0, key, sizeof key, &at)
                                      : DMPrevKey(h(), kBatchMember, index, 0, key, sizeof key, &at);
        walk += " key " + std::to_string(stepped) + "@" + std::to_string(at) + " " +
                std::string(reinterpret_cast<char const*>(key), sizeof key);
        trace.push_back(walk);
      }
    }
    return trace;
  };
  ixreformfoundkeys = true;
  const std::vector<std::string> checked = walks();
  ixreformfoundkeys = false;
  const std::vector<std::string> taken = walks();
  EXPECT_EQ(taken, checked);
  ASSERT_FALSE(checked.empty());
  EXPECT_NE(checked.front().find(" 2/"), std::string::npos);
  ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, 6));
}

// A key walk's stored key and position read the record there (as a view
// read by identifier gives it, a held copy as its held bytes) without
// moving the walk; a key that the record at the position does not form, a
// deleted record's place, position 0 and another member's record are
// refused.
TEST_F(KeyOps, ARecordOfKeyIsReadOnlyWhereItsKeyNamesIt) {
  insertIDs(1, 6, kBatchMember);
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::int32_t gonePosition = 0;
  codec::store_be32(key, 3);
  ASSERT_TRUE(DMGetKey(h(), kBatchMember, 1, kKeyFlagTransformIn, key, kIsamWorkKeySize, &gonePosition));
  std::uint8_t goneKey[kIsamWorkKeySize];
  std::memcpy(goneKey, key, sizeof key);
  ASSERT_TRUE(DMDeleteRecord(h(), kBatchMember, 3));
  const std::uint32_t length = member(kBatchMember).GetDefinedRecordLength();
  char** held = DMUseRecord(h(), kBatchMember, 5);
  ASSERT_NE(held, nullptr);
  (*held)[length - 1] = static_cast<char>((*held)[length - 1] ^ 0x5A);
  const std::string heldBytes(*held, length);

  std::vector<std::uint8_t> buffer(kDMScratchSize);
  std::vector<std::uint8_t> byId(kDMScratchSize);
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> walked;
  std::int32_t at = 0;
  for (bool found = DMFirstKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at); found;
       found = DMNextKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at)) {
    walked.emplace_back(std::vector<std::uint8_t>(key, key + kIsamWorkKeySize), at);
    std::uint32_t got = 0;
    ASSERT_TRUE(DMViewRecordOfKey(h(), kBatchMember, 1, key, at, buffer.data(), &got)) << codec::load_be32(key);
    std::uint32_t expected = 0;
    ASSERT_TRUE(DMViewRecord(h(), kBatchMember, 1, key, kFindEqual, byId.data(), &expected, nullptr));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), std::string(byId.begin(), byId.begin() + expected));
    if (codec::load_be32(key) == 5) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), heldBytes);
    }
    // The view read by identifier put the walk on this key again.
    std::uint8_t again[kIsamWorkKeySize];
    std::memcpy(again, key, sizeof again);
    ASSERT_TRUE(DMGetKey(h(), kBatchMember, 1, 0, again, kIsamWorkKeySize, &at));
  }
  ASSERT_EQ(walked.size(), 5u) << "1, 2, 4, 5 and 6";

  // On key 1, a read of record 2 by its key leaves the walk there: 2 comes next.
  std::memcpy(key, walked[0].first.data(), sizeof key);
  ASSERT_TRUE(DMGetKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at));
  std::uint32_t got = 0;
  ASSERT_TRUE(DMViewRecordOfKey(h(), kBatchMember, 1, walked[1].first.data(), walked[1].second, buffer.data(), &got));
  ASSERT_TRUE(DMNextKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at));
  EXPECT_EQ(codec::load_be32(key), 2u);

  struct Refused {
    const char* name;
    std::int16_t index;
    const std::uint8_t* key;
    std::int32_t position;
    DMError error;  // none: any refusal (the engine may refuse the place itself)
  };
  const Refused refusals[] = {
      {"the key of another record", 1, walked[0].first.data(), walked[2].second,
       dmError(kDMBadArgument, kDMFnReadRecordAt)},
      {"a deleted record's place", 1, goneKey, gonePosition, DMError{}},
      {"position 0", 1, walked[0].first.data(), 0, dmError(kDMBadArgument, kDMFnReadRecordAt)},
      {"index 0", 0, walked[0].first.data(), walked[0].second, dmError(kDMBadIndex, kDMFnReadRecordAt)},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.name);
    got = 7;
    EXPECT_FALSE(DMViewRecordOfKey(h(), kBatchMember, r.index, r.key, r.position, buffer.data(), &got));
    EXPECT_EQ(got, 0u);
    if (r.error.fErrorCode != 0) {
      EXPECT_EQ(lastError(), r.error);
    } else {
      EXPECT_NE(lastError().fErrorCode, 0);
    }
  }
  for (std::int16_t m = 2; m <= 47; ++m) {
    if (!member(m).IsVariable()) continue;
    EXPECT_FALSE(DMViewRecordOfKey(h(), m, 1, walked[0].first.data(), walked[0].second, buffer.data(), &got));
    EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnReadRecordAt));
    break;
  }
  ASSERT_TRUE(DMReleaseRecord(h(), kBatchMember, 5));
}

// A variable-length member's record is read whole at its key's position,
// as a find by identifier reads it, whatever its length; the place of
// another member's record, a fixed member's with the same identifier
// included, is refused rather than read as this member's.
TEST_F(KeyOps, AVariableLengthRecordOfKeyIsReadWholeAndOnlyAsItsMembers) {
  constexpr std::int16_t kVariable = 3;
  ASSERT_TRUE(member(kVariable).IsVariable());
  insertIDs(1, 2, kBatchMember);
  const std::size_t tails[] = {0, 5, 300, 17, 1000};
  std::vector<std::size_t> lengths;
  for (std::uint32_t id = 1; id <= std::size(tails); ++id) {
    std::vector<std::uint8_t> record = image(id, 3, kVariable);
    for (std::size_t i = 0; i < tails[id - 1]; ++i) record.push_back(static_cast<std::uint8_t>('a' + i % 26));
    lengths.push_back(record.size());
    ASSERT_EQ(insert(record, kVariable), kTransOK) << id;
  }
  std::vector<std::uint8_t> buffer(kDMScratchSize);
  std::vector<std::uint8_t> byId(kDMScratchSize);
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::int32_t at = 0;
  std::size_t read = 0;
  for (bool found = DMFirstKey(h(), kVariable, 1, 0, key, kIsamWorkKeySize, &at); found;
       found = DMNextKey(h(), kVariable, 1, 0, key, kIsamWorkKeySize, &at)) {
    SCOPED_TRACE(codec::load_be32(key));
    std::uint32_t got = 0;
    ASSERT_TRUE(DMViewRecordOfKey(h(), kVariable, 1, key, at, buffer.data(), &got));
    std::uint32_t expected = 0;
    std::uint8_t again[kIsamWorkKeySize];
    std::memcpy(again, key, sizeof again);
    ASSERT_TRUE(DMViewRecord(h(), kVariable, 1, again, kFindEqual, byId.data(), &expected, nullptr));
    EXPECT_EQ(got, lengths[codec::load_be32(key) - 1]);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), std::string(byId.begin(), byId.begin() + expected));
    ++read;
  }
  EXPECT_EQ(read, std::size(tails));

  std::uint8_t fixedKey[kIsamWorkKeySize] = {};
  std::int32_t fixedAt = 0;
  ASSERT_TRUE(DMFirstKey(h(), kBatchMember, 1, 0, fixedKey, kIsamWorkKeySize, &fixedAt));
  std::uint8_t firstKey[kIsamWorkKeySize] = {};
  std::int32_t firstAt = 0;
  ASSERT_TRUE(DMFirstKey(h(), kVariable, 1, 0, firstKey, kIsamWorkKeySize, &firstAt));
  std::uint8_t secondKey[kIsamWorkKeySize] = {};
  std::int32_t secondAt = 0;
  ASSERT_TRUE(DMNextKey(h(), kVariable, 1, 0, secondKey, kIsamWorkKeySize, &secondAt));
  struct Refused {
    const char* name;
    const std::uint8_t* key;
    std::int32_t position;
  };
  const Refused refusals[] = {
      {"a fixed member's record with the same identifier", fixedKey, fixedAt},
      {"the key of another record", firstKey, secondAt},
      {"position 0", firstKey, 0},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.name);
    std::uint32_t got = 7;
    EXPECT_FALSE(DMViewRecordOfKey(h(), kVariable, 1, r.key, r.position, buffer.data(), &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnReadRecordAt));
  }
}

// Keys converted back several in one call come out as one call each gives
// them: member 7's index 5 holds a signed number at 4, which the stored form
// turns; a refusal leaves every key as it was.
TEST_F(KeyOps, SeveralKeysConvertedBackInOneCallAsOneCallEachConvertsThem) {
  constexpr std::int16_t kLines = 7;
  constexpr std::int16_t kByAccount = 5;
  constexpr int kLength = 46;
  const std::int16_t years[] = {-3, -1, 0, 1, 700};
  std::vector<std::uint8_t> values(sizeof years / sizeof years[0] * kLength, 0);
  for (std::size_t i = 0; i < sizeof years / sizeof years[0]; ++i) {
    std::uint8_t* key = values.data() + i * kLength;
    codec::store_be32(key, 100 + static_cast<std::uint32_t>(i));
    codec::store_be16(key + 4, static_cast<std::uint16_t>(years[i]));
    codec::store_be32(key + 8, 3786825600u + static_cast<std::uint32_t>(i));
  }
  std::vector<std::uint8_t> stored = values;
  for (std::size_t at = 0; at < stored.size(); at += kLength) {
    ASSERT_TRUE(DMTransformKey(h(), kLines, kByAccount, stored.data() + at, kLength));
  }
  ASSERT_NE(stored, values) << "the signed number is turned";
  std::vector<std::uint8_t> one = stored;
  for (std::size_t at = 0; at < one.size(); at += kLength) {
    ASSERT_TRUE(DMUntransformKey(h(), kLines, kByAccount, kKeyFlagValueOut, one.data() + at, kLength));
  }
  std::vector<std::uint8_t> batch = stored;
  ASSERT_TRUE(DMUntransformKeys(h(), kLines, kByAccount, kKeyFlagValueOut, batch.data(), kLength,
                                static_cast<std::int32_t>(sizeof years / sizeof years[0])));
  EXPECT_EQ(batch, one);
  // The number fields come back as they were given.
  for (std::size_t at = 0; at < batch.size(); at += kLength) {
    EXPECT_EQ(std::memcmp(batch.data() + at, values.data() + at, 12), 0) << at / kLength;
  }
  EXPECT_TRUE(DMUntransformKeys(h(), kLines, kByAccount, kKeyFlagValueOut, nullptr, kLength, 0));

  struct Refused {
    const char* name;
    std::int16_t file, index;
    std::int32_t length, count;
    DMError error;
  };
  const Refused refusals[] = {
      {"member not open", 48, kByAccount, kLength, 5, dmError(kDMFileNotOpen, kDMFnUntransformKey)},
      {"index out of range", kLines, 30, kLength, 5, dmError(kDMBadIndex, kDMFnUntransformIndexKey)},
      {"key shorter than the index's", kLines, kByAccount, 3, 5, dmError(kDMBadIndex, kDMFnUntransformIndexKey)},
      {"negative length", kLines, kByAccount, -1, 5, dmError(kDMBadIndex, kDMFnUntransformIndexKey)},
      {"negative count", kLines, kByAccount, kLength, -1, dmError(kDMBadIndex, kDMFnUntransformIndexKey)},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.name);
    std::vector<std::uint8_t> keys = stored;
    EXPECT_FALSE(DMUntransformKeys(h(), r.file, r.index, kKeyFlagValueOut, keys.data(), r.length, r.count));
    EXPECT_EQ(lastError(), r.error);
    EXPECT_EQ(keys, stored);
  }
}

// Loading records ahead is only a hint: whatever it is given (the places of
// a walk's records, a place past the member's end, a member that is not
// open, no place at all), the connection's error and its walk stand as they
// were, and the reads at the keys' places give what they gave before.
TEST_F(KeyOps, LoadingRecordsAheadLeavesTheErrorTheWalkAndTheReads) {
  insertIDs(1, 6, kBatchMember);
  std::vector<std::uint8_t> buffer(kDMScratchSize);
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> walked;
  std::vector<std::string> bytes;
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::int32_t at = 0;
  for (bool found = DMFirstKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at); found;
       found = DMNextKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at)) {
    walked.emplace_back(std::vector<std::uint8_t>(key, key + kIsamWorkKeySize), at);
    std::uint32_t got = 0;
    ASSERT_TRUE(DMViewRecordOfKey(h(), kBatchMember, 1, key, at, buffer.data(), &got));
    bytes.emplace_back(buffer.begin(), buffer.begin() + got);
  }
  ASSERT_EQ(walked.size(), 6u);
  std::vector<std::int32_t> places;
  for (auto const& w : walked) places.push_back(w.second);
  std::sort(places.begin(), places.end());
  std::int32_t const past = places.back() + (1 << 20);
  struct Hint {
    const char* name;
    std::int16_t file;
    const std::int32_t* positions;
    std::size_t count;
  };
  const Hint hints[] = {
      {"the walk's records", kBatchMember, places.data(), places.size()},
      {"a place past the end", kBatchMember, &past, 1},
      {"a member not open", 0, places.data(), places.size()},
      {"no place", kBatchMember, nullptr, 0},
  };
  for (const Hint& hint : hints) {
    SCOPED_TRACE(hint.name);
    // The walk stands on key 2, and a refused read's error after it.
    std::memcpy(key, walked[1].first.data(), sizeof key);
    ASSERT_TRUE(DMGetKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at));
    std::int32_t place = 0;
    ASSERT_TRUE(DMGetCurrentPosition(h(), kBatchMember, 1, &place));
    std::uint32_t got = 0;
    EXPECT_FALSE(DMViewRecordOfKey(h(), kBatchMember, 1, walked[0].first.data(), 0, buffer.data(), &got));
    const DMError standing = lastError();
    ASSERT_NE(standing.fErrorCode, 0);

    DMPrefetchRecords(h(), hint.file, hint.positions, hint.count);
    EXPECT_EQ(lastError(), standing);
    EXPECT_EQ(DMGetError(h()), standing.fErrorCode);
    std::int32_t after = 0;
    ASSERT_TRUE(DMGetCurrentPosition(h(), kBatchMember, 1, &after));
    EXPECT_EQ(after, place);
    ASSERT_TRUE(DMNextKey(h(), kBatchMember, 1, 0, key, kIsamWorkKeySize, &at));
    EXPECT_EQ(codec::load_be32(key), codec::load_be32(walked[2].first.data()));
    for (std::size_t i = 0; i < walked.size(); ++i) {
      ASSERT_TRUE(DMViewRecordOfKey(h(), kBatchMember, 1, walked[i].first.data(), walked[i].second, buffer.data(),
                                    &got));
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), bytes[i]) << i;
    }
  }
}

// Every key finder writes the key it found into the caller's first 142
// bytes and nothing after them: behind the index's 4 bytes the found key's
// zeros, or for an equal find the caller's own bytes, which it searched
// with. A finder that finds nothing leaves the caller's bytes as they were.
TEST_F(KeyOps, KeyFindersWriteTheFoundKeyAndZerosIntoTheWorkKeysBytes) {
  insertIDs(2, 6);
  struct Case {
    const char* name;
    FindRecordType type;
    std::uint32_t given;   // the key handed in (finds by key), or the walk's start
    std::uint32_t found;   // 0: none
  };
  const Case cases[] = {
      {"first", kFindFirst, 0, 2},           {"last", kFindLast, 0, 6},
      {"next from 3", kFindNext, 3, 4},      {"previous from 3", kFindPrevious, 3, 2},
      {"equal", kFindEqual, 4, 4},           {"greater or equal", kFindGreaterOrEqual, 5, 5},
      {"greater", kFindGreater, 5, 6},       {"less or equal", kFindLessOrEqual, 4, 4},
      {"less", kFindLess, 4, 3},             {"next from the last", kFindNext, 6, 0},
      {"greater than the last", kFindGreater, 6, 0}, {"equal to none", kFindEqual, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> key(300, 0xEE);
    std::int32_t at = 0;
    if (c.type == kFindNext || c.type == kFindPrevious) {
      std::uint8_t start[4] = {};
      codec::store_be32(start, c.given);
      ASSERT_TRUE(DMGetKey(h(), kMember, 1, kValueInOut, start, 4, &at));
    } else if (c.type <= kFindLess) {
      codec::store_be32(key.data(), c.given);
    }
    const std::vector<std::uint8_t> before = key;
    bool found = false;
    switch (c.type) {
      case kFindFirst: found = DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, key.data(), 300, &at); break;
      case kFindLast: found = DMLastKey(h(), kMember, 1, kKeyFlagValueOut, key.data(), 300, &at); break;
      case kFindNext: found = DMNextKey(h(), kMember, 1, kKeyFlagValueOut, key.data(), 300, &at); break;
      case kFindPrevious: found = DMPrevKey(h(), kMember, 1, kKeyFlagValueOut, key.data(), 300, &at); break;
      case kFindEqual: found = DMGetKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at); break;
      case kFindGreaterOrEqual: found = DMGTEKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at); break;
      case kFindGreater: found = DMGTKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at); break;
      case kFindLessOrEqual: found = DMLTEKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at); break;
      case kFindLess: found = DMLTGetKey(h(), kMember, 1, kValueInOut, key.data(), 300, &at); break;
    }
    if (c.found == 0) {
      EXPECT_FALSE(found);
      EXPECT_EQ(at, 0);
      EXPECT_EQ(key, before);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_NE(at, 0);
    EXPECT_EQ(codec::load_be32(key.data()), c.found);
    const std::uint8_t behind = c.type == kFindEqual ? 0xEE : 0x00;
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 4, key.begin() + 142), std::vector<std::uint8_t>(138, behind));
    EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + 142, key.end()), std::vector<std::uint8_t>(158, 0xEE));
  }
}

}  // namespace

// The counters the list benchmark reads: every record or key call counts,
// and only what was answered counts as read or stepped.
TEST_F(KeyOps, CountersCountCallsRecordsReadAndKeysStepped) {
  insertIDs(1, 3);
  DMResetCounters();
  std::uint8_t key[4] = {};
  std::int32_t at = 0;
  ASSERT_TRUE(DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, key, 4, &at));
  ASSERT_TRUE(DMNextKey(h(), kMember, 1, kKeyFlagValueOut, key, 4, &at));
  ASSERT_TRUE(DMNextKey(h(), kMember, 1, kKeyFlagValueOut, key, 4, &at));
  EXPECT_FALSE(DMNextKey(h(), kMember, 1, kKeyFlagValueOut, key, 4, &at));
  ASSERT_NE(DMUseRecord(h(), kMember, 2), nullptr);
  ASSERT_TRUE(DMReleaseRecord(h(), kMember, 2));
  EXPECT_EQ(DMUseRecord(h(), kMember, 99), nullptr);
  error();
  const DMCounters counted = DMReadCounters();
  EXPECT_EQ(counted.calls, 7u);
  EXPECT_EQ(counted.keysStepped, 3u);
  EXPECT_EQ(counted.recordsRead, 1u);
  DMResetCounters();
  EXPECT_EQ(DMReadCounters().calls, 0u);
}

// One call of several key steps against the single steps it stands for:
// from the first key of 1..6, the identifiers it hands out, its answer and
// error, and the identifier the next single step finds after it (0: none).
struct NextKeysCase {
  const char* name;
  std::int16_t capacity;
  std::uint32_t stop;  // compared over stopLength bytes of its big-endian form
  std::int16_t stopLength;
  std::int16_t idAt;      // -1: no identifier stop
  std::int16_t keyLength;  // past the index's 4 bytes the work key's zeros follow
  std::vector<std::uint32_t> ids;
  bool answered;
  std::uint32_t after;
};

TEST_F(KeyOps, SeveralKeyStepsInOneCallEndWhereTheSingleStepsEnd) {
  insertIDs(1, 6);
  const NextKeysCase cases[] = {
      {"fewer than remain", 3, 0, 0, -1, 4, {2, 3, 4}, true, 5},
      {"one", 1, 0, 0, -1, 4, {2}, true, 3},
      {"none asked", 0, 0, 0, -1, 4, {}, true, 2},
      {"to the end", 10, 0, 0, -1, 4, {2, 3, 4, 5, 6}, false, 0},
      {"stops after the first key past the bytes", 10, 3, 4, -1, 4, {2, 3, 4}, true, 5},
      {"bytes every key shares never stop", 10, 0, 2, -1, 4, {2, 3, 4, 5, 6}, false, 0},
      {"the capacity before the stop", 2, 5, 4, -1, 4, {2, 3}, true, 4},
      {"identifiers that are never 0 never stop", 10, 0, 0, 0, 4, {2, 3, 4, 5, 6}, false, 0},
      {"a 0 identifier stops after its key", 10, 0, 0, 4, 8, {2}, true, 3},
      {"a 0 identifier of a key before the bytes does not stop", 10, 4, 4, 4, 8, {2, 3, 4}, true, 5},
  };
  for (const NextKeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t first[4] = {};
    std::int32_t at = 0;
    ASSERT_TRUE(DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, first, 4, &at));
    std::uint8_t stop[4];
    codec::store_be32(stop, c.stop);
    const std::size_t stride = static_cast<std::size_t>(c.keyLength);
    std::vector<std::uint8_t> keys(40 * stride, 0xEE);
    std::int16_t count = -1;
    std::vector<std::int32_t> positions(40, -1);
    EXPECT_EQ(DMNextKeys(h(), kMember, 1, kKeyFlagValueOut, stop, c.stopLength, c.idAt, keys.data(), c.keyLength,
                         c.capacity, &count, positions.data()),
              c.answered);
    if (!c.answered) {
      EXPECT_EQ(lastError(), dmError(kDMNotFound, kDMFnFindAnyKey));
    }
    ASSERT_EQ(count, static_cast<std::int16_t>(c.ids.size()));
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(codec::load_be32(keys.data() + stride * i), c.ids[i]) << i;
    }
    EXPECT_EQ(keys[stride * c.ids.size()], 0xEE) << "nothing written past the keys handed out";
    EXPECT_EQ(positions[c.ids.size()], -1) << "no position past the keys handed out";
    // The single step after it goes on as it would after the same single steps.
    const std::uint32_t after = nextID(h(), kFindNext);
    EXPECT_EQ(after, c.after);
    // Each key's position is the one a find of that key answers.
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      std::uint8_t id[4];
      codec::store_be32(id, c.ids[i]);
      std::int32_t position = 0;
      ASSERT_TRUE(DMGetKey(h(), kMember, 1, kKeyFlagTransformIn, id, 4, &position));
      EXPECT_EQ(positions[i], position) << c.ids[i];
    }
  }
}

TEST_F(KeyOps, SeveralKeyStepsGoBackToTheConnectionsOwnKeyFirst) {
  insertIDs(1, 6);
  const std::unique_ptr<DM_GLOBAL> other(new DM_GLOBAL(state()));
  const DMHandle b = other->GetHandle();
  EXPECT_EQ(nextID(h(), kFindFirst), 1u);
  EXPECT_EQ(nextID(b, kFindFirst), 1u);
  EXPECT_EQ(nextID(b, kFindNext), 2u);
  EXPECT_EQ(nextID(b, kFindNext), 3u);
  std::uint8_t keys[8] = {};
  std::int16_t count = 0;
  ASSERT_TRUE(DMNextKeys(h(), kMember, 1, kKeyFlagValueOut, nullptr, 0, -1, keys, 4, 2, &count, nullptr));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(codec::load_be32(keys), 2u);
  EXPECT_EQ(codec::load_be32(keys + 4), 3u);
  EXPECT_EQ(nextID(b, kFindNext), 4u);
  EXPECT_EQ(nextID(h(), kFindNext), 4u);
  ASSERT_TRUE(DMSync(h()));
}

TEST_F(KeyOps, SeveralKeyStepsRefuseWhatOneStepRefusesAndAStopPastTheKey) {
  insertIDs(1, 3);
  std::uint8_t first[4] = {};
  std::int32_t at = 0;
  ASSERT_TRUE(DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, first, 4, &at));
  std::uint8_t keys[16] = {};
  std::uint8_t stop[8] = {};
  std::int16_t count = -1;
  struct Refused {
    const char* name;
    std::int16_t file, index, stopLength, idAt, keyLength, capacity;
    bool withCount;
    DMError error;
  };
  const Refused cases[] = {
      {"member not open", 48, 1, 0, -1, 4, 2, true, dmError(kDMFileNotOpen, 0)},
      {"index out of range", kMember, 9, 0, -1, 4, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"short key", kMember, 1, 0, -1, 3, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"negative key length", kMember, 1, 0, -1, -1, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"negative capacity", kMember, 1, 0, -1, 4, -1, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"stop past the key", kMember, 1, 5, -1, 4, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"identifier past the key", kMember, 1, 0, 1, 4, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"identifier before the key", kMember, 1, 0, -2, 4, 2, true, dmError(kDMBadIndex, kDMFnFindKey)},
      {"no count", kMember, 1, 0, -1, 4, 2, false, dmError(kDMBadIndex, kDMFnFindKey)},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    count = -1;
    EXPECT_FALSE(DMNextKeys(h(), c.file, c.index, kKeyFlagValueOut, stop, c.stopLength, c.idAt, keys, c.keyLength,
                            c.capacity, c.withCount ? &count : nullptr, nullptr));
    EXPECT_EQ(lastError(), c.error);
    if (c.withCount) {
      EXPECT_EQ(count, 0);
    }
  }
  // Nothing refused moved the index.
  EXPECT_EQ(nextID(h(), kFindNext), 2u);
}

TEST_F(KeyOps, SeveralKeyStepsCountAsOneCallAndEveryKeyHandedOut) {
  insertIDs(1, 5);
  std::uint8_t first[4] = {};
  std::int32_t at = 0;
  ASSERT_TRUE(DMFirstKey(h(), kMember, 1, kKeyFlagValueOut, first, 4, &at));
  DMResetCounters();
  std::uint8_t keys[40] = {};
  std::int16_t count = 0;
  ASSERT_TRUE(DMNextKeys(h(), kMember, 1, kKeyFlagValueOut, nullptr, 0, -1, keys, 4, 3, &count, nullptr));
  EXPECT_FALSE(DMNextKeys(h(), kMember, 1, kKeyFlagValueOut, nullptr, 0, -1, keys, 4, 3, &count, nullptr));
  EXPECT_EQ(count, 1);
  const DMCounters counted = DMReadCounters();
  EXPECT_EQ(counted.calls, 2u);
  EXPECT_EQ(counted.keysStepped, 4u);
}

namespace {

// A member whose fix-up converts some bits of its records and whose layout
// reverses many numbers: the sales.
constexpr std::int16_t kRangesMember = 15;
constexpr std::uint8_t kUntouched = 0xEE;

struct RangesCase {
  const char* what;
  std::vector<std::uint32_t> ranges;  // offset, length pairs
  bool partial;
};

}  // namespace

// Of a few byte ranges of a record found by its key, the read of those
// bytes alone gives what the whole read gives at them and writes nothing
// else; where any byte of them would need more of the record (a number the
// engine reverses across a range's edge, bits the fix-up converts) or the
// connection holds the record, or the engine must check the key against the
// record, the whole read is made, with the same bytes, errors and length.
TEST_F(KeyOps, ARecordsRangesOfKeyAreWhatTheWholeReadGivesThereOrTheWholeRead) {
  insertIDs(1, 6, kRangesMember, 3);
  const std::uint32_t length = member(kRangesMember).GetDefinedRecordLength();
  wfils* data = ixfcbat(member(kRangesMember).GetFileNumber());
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->record_map.fixed) << "the sales' layout has a fixed plan";
  // A number the engine reverses that no fix-up row touches, and one of the rows.
  const auto rowTouches = [](std::uint32_t from, std::uint32_t to) {
    for (const schema::BitAreaRow& row : schema::bitAreaRows(kRangesMember)) {
      if (from < std::uint32_t{row.start} + row.length && to > row.start) return true;
    }
    for (const schema::MultiBitFieldRow& row : schema::multiBitFieldRows(kRangesMember)) {
      if (from < std::uint32_t{row.word} + 4 && to > row.word) return true;
    }
    for (const schema::SwapRunRow& row : schema::swapRunRows(kRangesMember)) {
      if (from < row.end() && to > row.start) return true;
    }
    return false;
  };
  std::uint32_t number = 0;
  std::uint32_t width = 0;
  // The first of a run, after bytes the layout does not reverse.
  std::uint64_t reversedTo = 0;
  for (const isam::RecordLayout::Reversal& r : data->record_map.reversals) {
    if (r.width >= 4 && r.at >= reversedTo + 3 && r.at > schema::kRecordIdOffset + 7 &&
        !rowTouches(r.at - 3, r.at + r.width)) {
      number = r.at;
      width = r.width;
      break;
    }
    reversedTo = std::uint64_t{r.at} + std::uint64_t{r.width} * r.count;
  }
  ASSERT_GT(width, 0u);
  ASSERT_FALSE(schema::bitAreaRows(kRangesMember).empty());
  const schema::BitAreaRow bits = schema::bitAreaRows(kRangesMember)[0];
  const std::vector<RangesCase> cases = {
      {"the identifier", {schema::kRecordIdOffset, 4}, true},
      {"a reversed number and the bytes before it", {number - 3, width + 3}, true},
      {"ranges that overlap", {number, width, number, 2 * width, schema::kRecordIdOffset, 2}, true},
      {"a range past the record's end, cut there", {length - 3, 40}, true},
      {"half of a reversed number", {number + 1, width - 1}, false},
      {"bits the fix-up converts", {bits.start, bits.length}, false},
      {"no range", {}, false},
  };
  std::vector<std::uint8_t> whole(kDMScratchSize);
  std::vector<std::uint8_t> buffer(kDMScratchSize);
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> walked;
  std::int32_t at = 0;
  for (bool found = DMFirstKey(h(), kRangesMember, 1, 0, key, kIsamWorkKeySize, &at); found;
       found = DMNextKey(h(), kRangesMember, 1, 0, key, kIsamWorkKeySize, &at)) {
    walked.emplace_back(std::vector<std::uint8_t>(key, key + kIsamWorkKeySize), at);
  }
  ASSERT_EQ(walked.size(), 6u);
  const auto expectCase = [&](const RangesCase& c, const std::vector<std::uint8_t>& stored, std::int32_t position,
                              bool partial) {
    SCOPED_TRACE(c.what);
    std::uint32_t wholeLength = 0;
    ASSERT_TRUE(DMViewRecordOfKey(h(), kRangesMember, 1, stored.data(), position, whole.data(), &wholeLength));
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    std::uint32_t got = 0;
    bool wasPartial = !partial;
    ASSERT_TRUE(DMViewRecordRangesOfKey(h(), kRangesMember, 1, stored.data(), position, c.ranges.data(),
                                        c.ranges.size() / 2, buffer.data(), &got, &wasPartial));
    EXPECT_EQ(lastError().fErrorCode, 0);
    EXPECT_EQ(wasPartial, partial);
    EXPECT_EQ(got, wholeLength);
    if (!wasPartial) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), std::string(whole.begin(), whole.begin() + got));
      return;
    }
    std::vector<bool> asked(length, false);
    for (std::size_t k = 0; k + 1 < c.ranges.size(); k += 2) {
      for (std::uint32_t b = c.ranges[k]; b < c.ranges[k] + c.ranges[k + 1] && b < length; ++b) asked[b] = true;
    }
    for (std::uint32_t b = 0; b < length; ++b) {
      if (asked[b]) {
        EXPECT_EQ(buffer[b], whole[b]) << "byte " << b;
      } else if (b >= 2 && (b < schema::kRecordIdOffset || b >= schema::kRecordIdOffset + 4)) {
        EXPECT_EQ(buffer[b], kUntouched) << "byte " << b << " was not asked for";
      }
    }
  };
  for (const auto& [stored, position] : walked) {
    for (const RangesCase& c : cases) expectCase(c, stored, position, c.partial);
  }

  // The connection's own copy stands, as the whole read gives it, and the
  // look for it leaves the held records' list unpinned, free to change.
  char** held = DMUseRecord(h(), kRangesMember, 4);
  ASSERT_NE(held, nullptr);
  (*held)[number] = static_cast<char>((*held)[number] ^ 0x5A);
  ASSERT_FALSE(member(kRangesMember).IsRecCtlListLocked());
  expectCase({"a record the connection holds", cases[1].ranges, false}, walked[3].first, walked[3].second, false);
  EXPECT_EQ(whole[number], static_cast<std::uint8_t>((*held)[number]));
  EXPECT_FALSE(member(kRangesMember).IsRecCtlListLocked());
  ASSERT_TRUE(DMReleaseRecord(h(), kRangesMember, 4));

  // Where every key found is checked against its record, the whole read checks it.
  ixreformfoundkeys = true;
  expectCase({"keys checked against their records", cases[0].ranges, false}, walked[0].first, walked[0].second,
             false);
  ixreformfoundkeys = false;

  // A key noted at another record's place is refused as the whole read refuses it.
  std::uint32_t got = 7;
  bool partial = true;
  EXPECT_FALSE(DMViewRecordRangesOfKey(h(), kRangesMember, 1, walked[0].first.data(), walked[2].second,
                                       cases[0].ranges.data(), 1, buffer.data(), &got, &partial));
  EXPECT_EQ(lastError(), dmError(kDMBadArgument, kDMFnReadRecordAt));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(partial);
}

// A batch of ranged reads gives, record after record, what the calls one by
// one give (bytes, lengths, which are partial, a held record read whole) and
// the same counts; it stops at the first record refused, with that error.
TEST_F(KeyOps, ARecordsRangesOfKeyInABatchAreWhatTheReadsOneByOneGive) {
  insertIDs(1, 6, kRangesMember, 3);
  const std::uint32_t ranges[] = {schema::kRecordIdOffset, 4};
  std::vector<std::uint8_t> keys;
  std::vector<std::int32_t> positions;
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::int32_t at = 0;
  for (bool found = DMFirstKey(h(), kRangesMember, 1, 0, key, kIsamWorkKeySize, &at); found;
       found = DMNextKey(h(), kRangesMember, 1, 0, key, kIsamWorkKeySize, &at)) {
    keys.insert(keys.end(), key, key + kIsamWorkKeySize);
    positions.push_back(at);
  }
  const std::size_t records = positions.size();
  ASSERT_EQ(records, 6u);
  char** held = DMUseRecord(h(), kRangesMember, 4);
  ASSERT_NE(held, nullptr);
  (*held)[21] = static_cast<char>((*held)[21] ^ 0x5A);

  // Each run: the records' keys and positions, the record whose key names another's place (none past the end).
  for (const std::size_t refused : {records, std::size_t{0}, std::size_t{2}, records - 1}) {
    SCOPED_TRACE(refused);
    std::vector<std::int32_t> asked = positions;
    if (refused < records) asked[refused] = positions[(refused + 1) % records];
    std::vector<std::uint8_t> one(records * kDMScratchSize, kUntouched);
    std::vector<std::uint32_t> oneAt(records);
    std::vector<std::uint32_t> oneLength(records);
    std::vector<bool> onePartial(records);
    DMResetCounters();
    std::size_t oneRead = 0;
    std::uint32_t used = 0;
    for (; oneRead < records; ++oneRead) {
      bool partial = false;
      if (!DMViewRecordRangesOfKey(h(), kRangesMember, 1, keys.data() + oneRead * kIsamWorkKeySize, asked[oneRead],
                                   ranges, 1, one.data() + used, &oneLength[oneRead], &partial)) {
        break;
      }
      oneAt[oneRead] = used;
      onePartial[oneRead] = partial;
      used += oneLength[oneRead];
    }
    const DMCounters oneCounts = DMReadCounters();
    const DMError oneError = lastError();

    std::vector<std::uint8_t> batch(records * kDMScratchSize, kUntouched);
    std::vector<std::uint32_t> batchAt(records);
    std::vector<std::uint32_t> batchLength(records);
    bool batchPartial[6] = {};
    DMResetCounters();
    const std::size_t batchRead =
        DMViewRecordsRangesOfKey(h(), kRangesMember, 1, keys.data(), kIsamWorkKeySize, asked.data(), records, ranges,
                                 1, batch.data(), batchAt.data(), batchLength.data(), batchPartial);
    const DMCounters batchCounts = DMReadCounters();
    EXPECT_EQ(batchRead, std::min(refused, records));
    EXPECT_EQ(batchRead, oneRead);
    EXPECT_EQ(lastError(), oneError);
    EXPECT_EQ(batchCounts.calls, oneCounts.calls);
    EXPECT_EQ(batchCounts.recordsRead, oneCounts.recordsRead);
    EXPECT_EQ(batch, one);
    for (std::size_t b = 0; b < batchRead; ++b) {
      EXPECT_EQ(batchAt[b], oneAt[b]) << b;
      EXPECT_EQ(batchLength[b], oneLength[b]) << b;
      EXPECT_EQ(batchPartial[b], onePartial[b]) << b;
      // The held record, id 4, is the whole read's.
      const std::uint32_t id = (std::uint32_t{keys[b * kIsamWorkKeySize]} << 24) |
                               (std::uint32_t{keys[b * kIsamWorkKeySize + 1]} << 16) |
                               (std::uint32_t{keys[b * kIsamWorkKeySize + 2]} << 8) | keys[b * kIsamWorkKeySize + 3];
      EXPECT_EQ(batchPartial[b], id != 4) << b;
    }
  }
  ASSERT_TRUE(DMReleaseRecord(h(), kRangesMember, 4));

  // No array: refused before anything is read.
  std::uint32_t length = 0;
  EXPECT_EQ(DMViewRecordsRangesOfKey(h(), kRangesMember, 1, keys.data(), kIsamWorkKeySize, positions.data(), 1,
                                     ranges, 1, nullptr, &length, &length, nullptr),
            0u);
  EXPECT_EQ(lastError(), dmError(kDMBadArgument, 0));
}
