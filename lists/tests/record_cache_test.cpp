#include "lists/access/record_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/byte_order.h"

namespace {

// A record image of `length` bytes with `id` in its header and `fill` after it.
std::vector<std::uint8_t> Image(std::int32_t id, std::size_t length, std::uint8_t fill) {
  std::vector<std::uint8_t> bytes(length, fill);
  if (length >= 12) codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(id));
  return bytes;
}

std::vector<std::uint8_t> Found(RecordCache const& cache, std::int16_t file, std::int32_t id) {
  std::uint8_t const* bytes = nullptr;
  std::int32_t length = 0;
  if (!cache.Find(file, id, bytes, length)) return {};
  return {bytes, bytes + length};
}

void Keep(RecordCache& cache, std::int16_t file, std::vector<std::uint8_t> const& image) {
  cache.Keep(file, image.data(), static_cast<std::int32_t>(image.size()));
}

TEST(RecordCache, KeepsRecordsByFileAndIdentifierOnlyWhileABuildRuns) {
  RecordCache cache;
  Keep(cache, 7, Image(5, 40, 0xA1));
  EXPECT_TRUE(Found(cache, 7, 5).empty()) << "kept outside a build";

  cache.Begin();
  Keep(cache, 7, Image(5, 40, 0xA1));
  Keep(cache, 11, Image(5, 30, 0xB2));  // the same identifier in another file
  EXPECT_EQ(Found(cache, 7, 5), Image(5, 40, 0xA1));
  EXPECT_EQ(Found(cache, 11, 5), Image(5, 30, 0xB2));
  EXPECT_TRUE(Found(cache, 7, 6).empty());
  // The first read stands: nothing a build reads changes while it runs.
  Keep(cache, 7, Image(5, 50, 0xC3));
  EXPECT_EQ(Found(cache, 7, 5), Image(5, 40, 0xA1));

  // A build inside the build shares its records and leaves them.
  cache.Begin();
  EXPECT_EQ(Found(cache, 7, 5), Image(5, 40, 0xA1));
  cache.End();
  EXPECT_EQ(Found(cache, 7, 5), Image(5, 40, 0xA1));

  cache.Forget();
  EXPECT_TRUE(Found(cache, 7, 5).empty());
  EXPECT_TRUE(cache.Active());
  Keep(cache, 7, Image(5, 40, 0xA1));
  cache.End();
  EXPECT_FALSE(cache.Active());
  EXPECT_TRUE(Found(cache, 7, 5).empty());
  EXPECT_EQ(cache.Count(), 0u);
  cache.End();  // one end too many changes nothing
  EXPECT_FALSE(cache.Active());
}

TEST(RecordCache, KeepsWalksWhereTheOutermostOrAnInnerScopeSaysSo) {
  struct Case {
    bool outer;
    bool inner;
    bool innerKeeps;  // inside the inner scope
  };
  for (Case const c : {Case{true, true, true}, Case{true, false, true}, Case{false, true, true},
                       Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.outer << c.inner);
    RecordCache cache;
    EXPECT_FALSE(cache.KeepsWalks()) << "outside a build";
    cache.Begin(c.outer);
    EXPECT_EQ(cache.KeepsWalks(), c.outer);
    cache.Begin(c.inner);
    EXPECT_EQ(cache.KeepsWalks(), c.innerKeeps);
    cache.End();
    cache.End();
    EXPECT_FALSE(cache.KeepsWalks());
    // The next build decides afresh.
    cache.Begin(false);
    EXPECT_FALSE(cache.KeepsWalks());
    cache.End();
  }
}

TEST(RecordCache, KeepsNoImageWithoutAnIdentifierOrPastItsLimit) {
  RecordCache cache(100);
  cache.Begin();
  Keep(cache, 7, Image(0, 40, 0x11));  // identifier 0
  std::vector<std::uint8_t> const cut = Image(9, 11, 0x22);  // too short for the identifier
  Keep(cache, 7, cut);
  cache.Keep(7, nullptr, 40);
  EXPECT_EQ(cache.Count(), 0u);
  Keep(cache, 7, Image(1, 60, 0x33));
  Keep(cache, 7, Image(2, 41, 0x44));  // 101 bytes: past the limit
  Keep(cache, 7, Image(3, 40, 0x55));  // 100 bytes: within it
  EXPECT_EQ(Found(cache, 7, 1), Image(1, 60, 0x33));
  EXPECT_TRUE(Found(cache, 7, 2).empty());
  EXPECT_EQ(Found(cache, 7, 3), Image(3, 40, 0x55));
  cache.End();
}

TEST(RecordCache, FindsEveryOneOfManyRecordsAsTheTableGrows) {
  RecordCache cache;
  cache.Begin();
  constexpr std::int32_t kRecords = 20000;
  for (std::int32_t id = 1; id <= kRecords; ++id) {
    Keep(cache, static_cast<std::int16_t>(7 + id % 3), Image(id, 12 + id % 50, static_cast<std::uint8_t>(id)));
  }
  EXPECT_EQ(cache.Count(), static_cast<std::size_t>(kRecords));
  for (std::int32_t id = 1; id <= kRecords; ++id) {
    auto const file = static_cast<std::int16_t>(7 + id % 3);
    ASSERT_EQ(Found(cache, file, id), Image(id, 12 + id % 50, static_cast<std::uint8_t>(id))) << id;
    ASSERT_TRUE(Found(cache, static_cast<std::int16_t>(file == 9 ? 7 : file + 1), id).empty()) << id;
  }
  cache.End();
}


// Identifiers in runs, in strides that land on one slot of each block, far
// apart and negative, in several files at once: each is found with its own
// bytes, the one asked for again as well, and none survives a Forget.
TEST(RecordCache, FindsRecordsOfEveryIdentifierPattern) {
  struct Case {
    char const* name;
    std::int32_t first;
    std::int32_t step;
    std::int32_t count;
  };
  for (Case const c : {Case{"dense", 1, 1, 5000}, Case{"a block apart", 3, 16, 3000},
                       Case{"far apart", 7, 1 << 20, 1500}, Case{"descending", 9000, -3, 2500},
                       Case{"negative", -1, -1, 2000}, Case{"near the top", INT32_MAX - 4000, 1, 4000}}) {
    SCOPED_TRACE(c.name);
    RecordCache cache;
    cache.Begin();
    auto idOf = [&c](std::int32_t i) {
      return static_cast<std::int32_t>(c.first + static_cast<std::int64_t>(i) * c.step);
    };
    for (std::int32_t i = 0; i < c.count; ++i) {
      for (std::int16_t file = 7; file <= 8; ++file) {
        Keep(cache, file, Image(idOf(i), 12 + static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i + file)));
      }
    }
    EXPECT_EQ(cache.Count(), static_cast<std::size_t>(2 * c.count));
    for (std::int32_t i = 0; i < c.count; ++i) {
      for (std::int16_t file = 7; file <= 8; ++file) {
        auto const expected = Image(idOf(i), 12 + static_cast<std::size_t>(i % 7), static_cast<std::uint8_t>(i + file));
        ASSERT_EQ(Found(cache, file, idOf(i)), expected) << i;
        ASSERT_EQ(Found(cache, file, idOf(i)), expected) << i;
      }
      ASSERT_TRUE(Found(cache, 9, idOf(i)).empty()) << i;
    }
    ASSERT_FALSE(Found(cache, 8, idOf(c.count - 1)).empty());
    cache.Forget();
    EXPECT_TRUE(Found(cache, 8, idOf(c.count - 1)).empty());
    // Kept again after the Forget, the record has its new bytes.
    Keep(cache, 8, Image(idOf(c.count - 1), 30, 0xEE));
    EXPECT_EQ(Found(cache, 8, idOf(c.count - 1)), Image(idOf(c.count - 1), 30, 0xEE));
    cache.End();
  }
}

// Room made ahead for a walk's records, before any is kept, between kept
// ones, beyond what the limit lets it keep, or outside a build: what was
// kept stays found, and what is kept after is found with its own bytes.
TEST(RecordCache, RoomMadeAheadLosesAndRefusesNothing) {
  struct Case {
    char const* name;
    std::size_t limit;
    std::int32_t before;  // records kept before the room is made
    std::size_t room;
    std::int32_t after;   // records kept after it
    bool active = true;
  };
  constexpr std::size_t kAll = RecordCache::kDefaultLimit;
  for (Case const c : {Case{"before any", kAll, 0, 5000, 5000}, Case{"between kept ones", kAll, 700, 3000, 3000},
                       Case{"fewer than kept after", kAll, 10, 5, 2000}, Case{"none", kAll, 300, 0, 300},
                       Case{"past the limit", 4000, 0, SIZE_MAX, 400},
                       Case{"outside a build", kAll, 0, 1000, 0, false}}) {
    SCOPED_TRACE(c.name);
    RecordCache cache(c.limit);
    if (c.active) cache.Begin();
    auto const image = [](std::int32_t id) { return Image(id, 12 + static_cast<std::size_t>(id % 5), static_cast<std::uint8_t>(id)); };
    for (std::int32_t id = 1; id <= c.before; ++id) Keep(cache, 7, image(id));
    cache.Reserve(c.room);
    for (std::int32_t id = c.before + 1; id <= c.before + c.after; ++id) Keep(cache, 7, image(id));
    // Near the limit a record is kept where its bytes still fit.
    std::size_t bytes = 0;
    std::vector<bool> fits(static_cast<std::size_t>(c.before + c.after) + 1, false);
    std::size_t kept = 0;
    for (std::int32_t id = 1; c.active && id <= c.before + c.after; ++id) {
      if (bytes + image(id).size() > c.limit) continue;
      bytes += image(id).size();
      fits[static_cast<std::size_t>(id)] = true;
      ++kept;
    }
    EXPECT_EQ(cache.Count(), kept);
    for (std::int32_t id = 1; id <= c.before + c.after; ++id) {
      ASSERT_EQ(Found(cache, 7, id), fits[static_cast<std::size_t>(id)] ? image(id) : std::vector<std::uint8_t>{})
          << id;
    }
    if (c.active) cache.End();
  }
}

}  // namespace
