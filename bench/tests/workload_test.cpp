/*
 * Checks generated records against fixed bytes and ranges, and against a second build from the
 * same seed, identifier and version. Key comparison is tried on small byte arrays. The model is
 * drained by deletes, drawn from in between and reset, which shows that its live count, its delete
 * order and the versions behind its records stay in step.
 */
#include "bench/workload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "testing/hex_bytes.h"

namespace bench {
namespace {

TEST(WorkloadRecord, FieldsSitWhereTheIndexesReadThem) {
  Record r;
  make_record(kDefaultSeed, 1234567, 3, r);
  // reserved, id 1234567, kind 1, change stamp 3
  const auto header = testing_support::hexBytes("00 00 00 00 00 00 00 00  00 12 D6 87  00 01  00 03");
  EXPECT_TRUE(std::equal(header.begin(), header.end(), r.begin()));
  EXPECT_EQ(record_id(r), 1234567u);

  const std::string name(reinterpret_cast<const char*>(r.data() + 16), 32);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'Z') << name;
  EXPECT_EQ(name.substr(12), " 1234567.3          ");

  EXPECT_GE(record_date(r), 1u);
  EXPECT_LE(record_date(r), kDateSpan);
  for (std::size_t i = 52; i < kRecordLength; ++i) EXPECT_TRUE(r[i] >= 0x20 && r[i] < 0x7F) << i;

  Record again;
  make_record(kDefaultSeed, 1234567, 3, again);
  EXPECT_EQ(r, again);
}

TEST(WorkloadRecord, NamesAreUniqueOverIdentifiersAndVersions) {
  std::set<std::string> names;
  Record r;
  for (std::uint32_t id = 1; id <= 5000; ++id) {
    // 4294967294 is the highest version below the deleted mark; its ten digits bring the name to
    // 31 of its 32 bytes.
    for (std::uint32_t version : {0u, 1u, 10u, 4294967294u}) {
      make_record(kDefaultSeed, id, version, r);
      const KeyView key = key_of(r, kNameIndex);
      EXPECT_TRUE(names.emplace(key.begin(), key.end()).second) << id << " " << version;
    }
  }
}

TEST(WorkloadKeys, CompareAsUnsignedBytes) {
  // 0x7F against 0x80 tells signed from unsigned: as a signed byte 0x80 would be -128 and sort
  // first.
  const std::uint8_t low[] = {0x00, 0x7F};
  const std::uint8_t high[] = {0x00, 0x80};
  const std::uint8_t shorter[] = {0x00};
  EXPECT_LT(compare_keys(low, high), 0);
  EXPECT_GT(compare_keys(high, low), 0);
  EXPECT_EQ(compare_keys(low, low), 0);
  EXPECT_LT(compare_keys(shorter, low), 0);
  EXPECT_FALSE(same_key(shorter, low));
}

TEST(WorkloadModel, DeletesEveryRecordOnceAndPicksOnlyLiveOnes) {
  RecordModel model(kDefaultSeed, 1000);
  std::vector<std::uint32_t> first = model.take_for_delete(600);
  ASSERT_EQ(first.size(), 600u);
  EXPECT_EQ(model.live_count(), 400u);
  for (std::uint32_t id : model.pick_live(7, 2000)) EXPECT_TRUE(model.is_live(id)) << id;

  std::vector<std::uint32_t> rest = model.take_for_delete(600);
  EXPECT_EQ(rest.size(), 400u);  // only what is left
  first.insert(first.end(), rest.begin(), rest.end());
  std::sort(first.begin(), first.end());
  // The 600 and 400 identifiers, sorted, must be exactly 1 to 1000, so a repeat or a gap shows
  // here.
  for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(first[i], i + 1);
  // With nothing live the draw has to return at once, as its loop would otherwise wait for a live
  // identifier that cannot come.
  EXPECT_TRUE(model.pick_live(7, 10).empty());

  model.reset();
  EXPECT_EQ(model.live_count(), 1000u);
  EXPECT_EQ(model.take_for_delete(600).size(), 600u);
}

TEST(WorkloadModel, RewritesShowInTheCurrentRecord) {
  RecordModel model(kDefaultSeed, 10);
  Record before, after, expected;
  model.current(4, before);
  EXPECT_EQ(model.bump_version(4), 1u);
  model.current(4, after);
  make_record(kDefaultSeed, 4, 1, expected);
  EXPECT_EQ(after, expected);
  // The version is part of the name but not of the identifier, so a rewrite changes the name key
  // and leaves the id key.
  EXPECT_FALSE(same_key(key_of(before, kNameIndex), key_of(after, kNameIndex)));
  EXPECT_TRUE(same_key(key_of(before, kIdIndex), key_of(after, kIdIndex)));
}

}  // namespace
}  // namespace bench
