/*
 * Checks how an IsamFCB turns index keys between the stored and the value form, and how it finds,
 * walks and refuses them. The segment test works on plain bytes, while the others run against a
 * real member with two indexes, filled with four records before each test. Searches hand back a
 * key and a record position, and the tests match that position with the one kept when the record
 * was inserted. The block also remembers its place per index, which the later tests read back and
 * walk from.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/isam_fcb.h"
#include "isam/core/errors.h"
#include "isam/access/isam_set.h"
#include "schema/engine_indexes.h"
#include "datamanager/tests/support/member_set_fixture.h"
#include "testing/hex_bytes.h"

namespace {

constexpr DMError kNoError{};

TEST(UntransKeySeg, UndoesEachSegmentModeOfTheEnginesTransformation) {
  // For mode 9 the top bit of the stored bytes picks the branch. Ascending, 3F FF has it clear and
  // is complemented as a whole to C0 00, while C0 00 has it set and loses only that bit.
  // Descending turns the choice round: a clear bit now marks the positive value.
  const struct {
    std::uint8_t mode;
    const char* stored;
    const char* value;
  } cases[] = {
      {8 | kSegDescending, "7F FF", "00 00"},   // descending signed: top bit back, then complemented
      {8, "80 01", "00 01"},
      {8, "7F FF", "FF FF"},                    // -1
      {9, "3F FF", "C0 00"},                    // ascending float, negative: complemented
      {9, "C0 00", "40 00"},                    // ascending float, positive: top bit off
      {9 | kSegDescending, "3F FF", "40 00"},   // descending float, positive: top bit on, complemented
      {9 | kSegDescending, "80 00", "80 00"},   // descending float, negative: as stored
      {1 | kSegDescending, "0F A5", "F0 5A"},
      {0 | kSegAltSequence, "0F A5", "0F A5"},  // the alternate sequence is UntransKey's step
      {1, "0F A5", "0F A5"},
      {4 | kSegDescending, "0F A5", "0F A5"},   // other modes stay
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = testing_support::hexBytes(c.stored);
    IsamFCB::UntransKeySeg(c.mode, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, testing_support::hexBytes(c.value)) << "mode " << int(c.mode) << " " << c.stored;
  }
}

// The ids 1 to 4 go in with the names out of order, so index 1 (id) and index 2 (name) walk the
// same records differently, and a search on the wrong index gives another position.
class KeysOnEngine : public MemberSetOnEngine {
 protected:
  void SetUp() override {
    MemberSetOnEngine::SetUp();
    makeSmallMember(fInit);
    ASSERT_EQ(fBlock.OpenFile(&state(), &fInit), kNoError);
    const DMIsamLockHold lock(state());
    const char* names[] = {"delta", "alpha", "gamma", "beta"};
    // The id is both the record's key and its slot in fPositions, so slot 0 stays unused; the
    // names count from 0, hence id - 1.
    for (std::uint32_t id = 1; id <= 4; ++id) {
      std::vector<std::uint8_t> r(kSmallRecordLength, 0);
      codec::store_be32(r.data() + 8, id);
      // Names are filled with blanks and carry no zero. name() builds its probes the same way,
      // otherwise an exact comparison of the key bytes would fail.
      std::memset(r.data() + 12, ' ', kNameKeyLength);
      std::memcpy(r.data() + 12, names[id - 1], std::strlen(names[id - 1]));
      ASSERT_EQ(fBlock.InsertRecord(r.data(), kSmallRecordLength, &fPositions[id]), kNoError);
    }
  }
  void TearDown() override {
    // The block was opened on the base fixture's state, so it closes before that state is torn
    // down.
    fBlock.CloseFile();
    MemberSetOnEngine::TearDown();
  }

  static std::vector<std::uint8_t> name(const char* text) {
    std::vector<std::uint8_t> bytes(kNameKeyLength, ' ');
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
  }

  IsamFCBInit fInit = smallMemberInit("memb", 0);
  IsamFCB fBlock;
  std::uint32_t fPositions[5] = {};
};

TEST_F(KeysOnEngine, AKeyLongerThanTheWorkAreaIsReadAndWrittenOnlyFor142Bytes) {
  // The caller's key ends where the work area does: any access past it is caught.
  auto key = std::make_unique<std::uint8_t[]>(kIsamWorkKeySize);
  // The fill differs from 0, so the zeros expected behind the key below can only have been written
  // by FindKey.
  std::memset(key.get(), 0xEE, kIsamWorkKeySize);
  std::memcpy(key.get(), name("alpha").data(), kNameKeyLength);
  std::uint32_t position = 0;
  ASSERT_EQ(fBlock.FindKey(kFindGreaterOrEqual, 2, kKeyFlagTransformIn | kKeyFlagValueOutAlt, key.get(), 200,
                           &position, false),
            kNoError);
  EXPECT_EQ(position, fPositions[2]);
  EXPECT_EQ(std::vector<std::uint8_t>(key.get(), key.get() + kNameKeyLength), name("alpha"));
  // Behind the name the stored record position, then the zeros of the work area.
  std::uint8_t recordPosition[4];
  codec::store_be32(recordPosition, fPositions[2]);
  EXPECT_EQ(std::memcmp(key.get() + kNameKeyLength, recordPosition, 4), 0);
  for (std::uint32_t i = kNameKeyLength + 4; i < kIsamWorkKeySize; ++i) ASSERT_EQ(key[i], 0) << i;
  // The search also leaves its position and the client that made it in the block, kept per index.
  EXPECT_EQ(fBlock.GetKeyPosForIndex(2), position);
  EXPECT_EQ(fBlock.GetLastAccessClient(2), &state());
}

TEST_F(KeysOnEngine, KeysComeBackInStoredOrValueFormAsTheFlagsAsk) {
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::uint32_t position = 0;
  // The alternate sequence reverses the bytes: "gamma" sorts first, "alpha" last.
  ASSERT_EQ(fBlock.FindKey(kFindFirst, 2, kKeyFlagValueOut, key, kNameKeyLength, &position, false), kNoError);
  // The first key is that of id 3: 'g' is 103 and sorts as 255 - 103 = 152, before 'd' at 155, 'b'
  // at 157 and 'a' at 158.
  EXPECT_EQ(position, fPositions[3]);
  std::vector<std::uint8_t> reversed = name("gamma");
  for (std::uint8_t& b : reversed) b = static_cast<std::uint8_t>(255 - b);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + kNameKeyLength), reversed) << "0x2 leaves the sequence";
  ASSERT_EQ(fBlock.FindKey(kFindLast, 2, kKeyFlagValueOutAlt, key, kNameKeyLength, &position, false), kNoError);
  EXPECT_EQ(position, fPositions[2]);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + kNameKeyLength), name("alpha"));

  // A stored key made by the block's own transformation is found as it is, and turns back.
  std::vector<std::uint8_t> stored = name("gamma");
  // The four zeros fill the place of the record position. No entry holds position 0, so the search
  // below asks for greater or equal, not equal, and lands on the real entry.
  stored.resize(kNameKeyLength + 4, 0);
  ASSERT_EQ(fBlock.TransformIndexKey(2, stored.data(), static_cast<std::uint32_t>(stored.size())), kNoError);
  // FindKey writes the found key into its buffer, so it gets a copy and the transformed bytes stay
  // for the way back.
  std::vector<std::uint8_t> probe = stored;
  ASSERT_EQ(fBlock.FindKey(kFindGreaterOrEqual, 2, 0, probe.data(), static_cast<std::uint32_t>(probe.size()),
                           &position, false),
            kNoError);
  EXPECT_EQ(position, fPositions[3]);
  ASSERT_EQ(fBlock.UntransformIndexKey(2, kKeyFlagValueOutAlt, stored.data(), kNameKeyLength), kNoError);
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.begin() + kNameKeyLength), name("gamma"));

  std::uint8_t id[4];
  codec::store_be32(id, 3);
  ASSERT_EQ(fBlock.FindKey(kFindEqual, 1, kKeyFlagTransformIn, id, sizeof id, &position, false), kNoError);
  EXPECT_EQ(position, fPositions[3]);
  // No id 9 exists. The failed search must clear both the caller's position and the one remembered
  // for the index, which still held record 3.
  codec::store_be32(id, 9);
  EXPECT_EQ(fBlock.FindKey(kFindEqual, 1, kKeyFlagTransformIn, id, sizeof id, &position, false),
            dmEngineError(kDMFnFindKey, kIxFnFinders, IX_NO_MORE));
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(fBlock.GetKeyPosForIndex(1), 0u);

  const struct {
    const char* what;
    std::int16_t index;
    std::uint32_t length;
  } refused[] = {{"index 0", 0, 4}, {"index past the count", 3, 4}, {"key shorter than the index's", 2, 9}};
  // All three calls make the same check on index and length, but each error names its own
  // function. The key must come back with its 0x11 bytes.
  for (const auto& r : refused) {
    std::memset(key, 0x11, sizeof key);
    EXPECT_EQ(fBlock.FindKey(kFindFirst, r.index, 0, key, r.length, &position, false), dmError(kDMBadIndex, kDMFnFindKey))
        << r.what;
    EXPECT_EQ(fBlock.TransformIndexKey(r.index, key, r.length), dmError(kDMBadIndex, kDMFnTransformIndexKey)) << r.what;
    EXPECT_EQ(fBlock.UntransformIndexKey(r.index, 0, key, r.length), dmError(kDMBadIndex, kDMFnUntransformIndexKey))
        << r.what;
    EXPECT_EQ(key[0], 0x11) << r.what;
  }
}

TEST_F(KeysOnEngine, TwoBlocksWalkingOneIndexInTurnEachGoOnFromTheirOwnKey) {
  DM_GLOBAL other(state());
  IsamFCB joined;
  joined.CopyFrom(&other, fBlock);
  std::uint8_t key[kIsamWorkKeySize] = {};
  std::uint32_t position = 0;
  // Flags 0 leave the key in stored form, which for this index reads as a big-endian id. The
  // lambda returns a value, so it can use EXPECT but not ASSERT.
  auto step = [&](IsamFCB& block, FindRecordType type) {
    EXPECT_EQ(block.FindKey(type, 1, 0, key, 4, &position, true), kNoError);
    return codec::load_be32(key);
  };
  EXPECT_EQ(step(fBlock, kFindFirst), 1u);
  EXPECT_EQ(step(fBlock, kFindNext), 2u);
  EXPECT_EQ(step(joined, kFindFirst), 1u);
  // The other block has just moved to id 1; going on from there would give 2 instead of 3.
  EXPECT_EQ(step(fBlock, kFindNext), 3u) << "back on its own key before going on";
  EXPECT_EQ(step(joined, kFindNext), 2u);
  // Here too the two places differ: this block stands on 3 and the joined one on 2, from which a
  // step back would give 1.
  EXPECT_EQ(step(fBlock, kFindPrevious), 2u);
  EXPECT_EQ(step(joined, kFindNext), 3u);
}

TEST_F(KeysOnEngine, ASegmentPastTheWorkKeyIsRefusedBeforeAnyByteIsTouched) {
  // One index of two segments, 100 and 50 bytes: its keys pass 142 bytes.
  iseg segments[2]{};
  // The segments cover record bytes 16 to 115 and 116 to 165, inside the 200 byte record. In the
  // key the first ends at 100 and fits, the second ends at 150 and does not.
  segments[0] = {16, 100, 1 | kSegDescending};
  segments[1] = {116, 50, 1 | kSegDescending};
  iidx index{};
  index.key_length = 150;
  index.segment_count = 2;
  index.segments = segments;
  const std::string member = fHost + "!wide";
  ifil def{};
  def.file_name = member.c_str();
  def.data_filno = -1;
  def.record_length = 200;
  def.data_extension = schema::kMemberDataExtension;
  def.data_mode = schema::kMemberPermanentMode;
  def.index_count = 1;
  def.index_extension = schema::kMemberIndexExtension;
  def.index_mode = schema::kMemberPermanentMode;
  def.indexes = &index;
  ASSERT_EQ(CREIFILX(&def, nullptr, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(CLIFIL(&def), 0);

  // The description must agree with the file just created: record length 200 and one index with
  // keys of 150 bytes.
  IsamFCBInit init = smallMemberInit("wide", 0);
  init.fRecordLength = 200;
  init.fIndexCount = 1;
  init.fKeyLengths[0] = 150;
  IsamFCB wide;
  ASSERT_EQ(wide.OpenFile(&state(), &init), kNoError);
  std::uint8_t key[kIsamWorkKeySize];
  std::memset(key, 0x0F, sizeof key);
  // The error names InitIFILKeyInfo, the step that refuses the segments. Both segments are
  // descending, so converting even the first would have turned 0x0F into 0xF0.
  EXPECT_EQ(wide.UntransformIndexKey(1, kKeyFlagValueOut, key, 150), dmError(kDMInternal, kDMFnInitIFILKeyInfo));
  for (std::uint8_t b : key) ASSERT_EQ(b, 0x0F);
  EXPECT_EQ(wide.InitIFILKeyInfo(), dmError(kDMInternal, kDMFnInitIFILKeyInfo));
  EXPECT_EQ(wide.CloseFile(), kNoError);

  // The small member's segments lie inside it.
  EXPECT_EQ(fBlock.InitIFILKeyInfo(), kNoError);
}

}  // namespace
