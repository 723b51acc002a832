// Every peer must give the same answers, or the benchmark compares systems
// doing different work. The expected answers come from the workload model,
// sorted here, not from any backend.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/backend.h"
#include "bench/workload.h"
#include "codec/byte_order.h"
#if ZV_BENCH_ENGINE
#include "bench/engine_backend.h"
#include "isam/core/instance.h"
#include "testing/disk_check.h"
#endif

namespace bench {
namespace {

// Loads each backend with the same generated records and compares what it finds, scans, refuses,
// rewrites and deletes with answers worked out from the record model. The fixture keeps the model
// and the backend side by side, and a test that changes one through a bump or a delete must make
// the matching change in the other before comparing. Every test starts from a newly filled folder,
// so tests may run in any order.
constexpr std::uint32_t kRecords = 600;

// Holds a factory rather than a backend, so that each test makes its own instance and no state
// passes from one test to the next.
struct BackendCase {
  const char* name;
  std::function<std::unique_ptr<BenchBackend>()> make;
};

class PeerBackend : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/bench_backend_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Set before the backend is made, so TearDown can remove the folder even when create or an
    // insert fails and ends SetUp early.
    folder_ = pattern;
    backend_ = GetParam().make();
    ASSERT_TRUE(backend_->create(folder_)) << backend_->error();
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
      Record r;
      model_.current(id, r);
      ASSERT_TRUE(backend_->insert(r)) << id << ": " << backend_->error();
    }
  }
  void TearDown() override {
    // Closed before its files are removed; the pointer is still null if SetUp stopped before
    // making the backend.
    if (backend_) backend_->close();
    std::filesystem::remove_all(folder_);
  }

  // Live records in the order of `index`, equal keys by identifier.
  std::vector<Record> in_index_order(int index) const {
    std::vector<Record> all;
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
      if (!model_.is_live(id)) continue;
      all.emplace_back();
      model_.current(id, all.back());
    }
    std::sort(all.begin(), all.end(), [index](const Record& a, const Record& b) {
      const int c = compare_keys(key_of(a, index), key_of(b, index));
      // Days repeat between records, so without the identifier as tie-break std::sort could leave
      // equal days in any order and the expected scans would not be fixed.
      return c != 0 ? c < 0 : record_id(a) < record_id(b);
    });
    return all;
  }

  std::vector<std::uint32_t> scan_ids(int index, KeyView from, std::uint32_t count) {
    std::vector<Record> out;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(backend_->scan(index, from, count, out)) << backend_->error();
    std::vector<std::uint32_t> ids;
    for (const Record& r : out) ids.push_back(record_id(r));
    return ids;
  }

  // What a scan from `from` must return: the model's records from the first
  // key not below it.
  std::vector<std::uint32_t> expected_scan(int index, KeyView from, std::uint32_t count) const {
    std::vector<std::uint32_t> ids;
    for (const Record& r : in_index_order(index)) {
      // Tested before adding, so a count of 0 gives an empty list.
      if (ids.size() == count) break;
      if (compare_keys(key_of(r, index), from) >= 0) ids.push_back(record_id(r));
    }
    return ids;
  }

  // Looks for one record under one day. A find by day returns just the first record of that day,
  // so the scan is searched instead; it also runs on into later days, hence the check of the day
  // as well as the identifier. The limit of kRecords cuts nothing off while no more than that many
  // records are stored.
  bool date_scan_holds(std::uint32_t date, std::uint32_t id) {
    std::uint8_t key[4];
    codec::store_be32(key, date);
    std::vector<Record> out;
    EXPECT_TRUE(backend_->scan(kDateIndex, key, kRecords, out)) << backend_->error();
    return std::any_of(out.begin(), out.end(),
                       [&](const Record& r) { return record_date(r) == date && record_id(r) == id; });
  }

  std::string folder_;
  std::unique_ptr<BenchBackend> backend_;
  RecordModel model_{kDefaultSeed, kRecords};
};

TEST_P(PeerBackend, FindsEachRecordByEveryIndex) {
  for (int index = 0; index < kIndexCount; ++index) {
    // For the duplicates index the first record of each day is the answer.
    std::vector<Record> ordered = in_index_order(index);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const Record& want = ordered[i];
      // Equal keys are neighbours in the sorted list, so comparing with the previous one leaves
      // only the first record of each day to be looked up.
      if (i > 0 && same_key(key_of(ordered[i - 1], index), key_of(want, index))) continue;
      Record got;
      ASSERT_TRUE(backend_->find(index, key_of(want, index), got)) << kIndexes[index].name << ": " << backend_->error();
      ASSERT_EQ(got, want) << kIndexes[index].name << " id " << record_id(want);
    }
  }
}

TEST_P(PeerBackend, MissingKeysAreNotFoundAndNotErrors) {
  Record absent;
  make_record(kDefaultSeed, kRecords + 1, 0, absent);
  // The new identifier alone does not make the day absent, so the day is moved past those the
  // other records use.
  codec::store_be32(absent.data() + kIndexes[kDateIndex].offset, kDateSpan + 1);
  for (int index = 0; index < kIndexCount; ++index) {
    Record got;
    EXPECT_FALSE(backend_->find(index, key_of(absent, index), got)) << kIndexes[index].name;
    // find returns false both for a missing key and for a failure; only the empty error text tells
    // them apart.
    EXPECT_EQ(backend_->error(), "") << kIndexes[index].name;
  }
}

TEST_P(PeerBackend, ScansFollowIndexOrderFromTheFirstKeyNotBelow) {
  const std::uint8_t zeros[32] = {};
  const std::uint8_t ones[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int index = 0; index < kIndexCount; ++index) {
    const std::size_t length = kIndexes[index].length;
    std::vector<Record> ordered = in_index_order(index);
    // Start keys: existing ones (one near the end, so the scan runs out),
    // one made by raising an existing key's last byte (between two names;
    // the next identifier or day), one before all keys and one after all.
    Record between = ordered[100];
    // The last byte is the lowest of a big-endian number: by identifier, position 100 holds record
    // 101, so the key becomes 102.
    between[kIndexes[index].offset + length - 1] += 1;
    // The views point into ordered, between and the two arrays, which must outlive the loop below.
    // By identifier the last start is 571, so a scan for 100 returns only 30.
    const KeyView starts[] = {key_of(ordered[250], index), key_of(between, index), KeyView(zeros, length),
                              KeyView(ones, length), key_of(ordered[kRecords - 30], index)};
    for (const KeyView from : starts) {
      for (std::uint32_t count : {1u, 100u}) {
        EXPECT_EQ(scan_ids(index, from, count), expected_scan(index, from, count))
            << kIndexes[index].name << " count " << count;
      }
    }
  }
}

TEST_P(PeerBackend, UniqueIndexesRefuseATakenKeyAndLeaveNoTrace) {
  Record taken_id;
  model_.current(17, taken_id);
  // Day and name are both made new, so only the identifier can cause the refusal.
  codec::store_be32(taken_id.data() + kIndexes[kDateIndex].offset, kDateSpan + 5);
  taken_id[kIndexes[kNameIndex].offset] = 'a';  // a name nobody has
  EXPECT_FALSE(backend_->insert(taken_id));
  EXPECT_NE(backend_->error(), "");

  Record taken_name;
  make_record(kDefaultSeed, kRecords + 1, 0, taken_name);
  Record owner;
  model_.current(18, owner);
  std::copy_n(owner.begin() + kIndexes[kNameIndex].offset, kIndexes[kNameIndex].length,
              taken_name.begin() + kIndexes[kNameIndex].offset);
  // Here identifier 601 and the day are new and only the name, taken from record 18, collides.
  codec::store_be32(taken_name.data() + kIndexes[kDateIndex].offset, kDateSpan + 6);
  EXPECT_FALSE(backend_->insert(taken_name));

  Record got;
  // A backend that fills its indexes one after another could have stored the identifier before the
  // name was refused; this and the day scans would show such a leftover.
  EXPECT_FALSE(backend_->find(kIdIndex, key_of(taken_name, kIdIndex), got));
  EXPECT_TRUE(backend_->find(kNameIndex, key_of(owner, kNameIndex), got));
  EXPECT_EQ(got, owner);
  EXPECT_FALSE(date_scan_holds(kDateSpan + 5, 17));
  EXPECT_FALSE(date_scan_holds(kDateSpan + 6, kRecords + 1));
  EXPECT_TRUE(backend_->find(kIdIndex, key_of(taken_id, kIdIndex), got));
  EXPECT_NE(got, taken_id);
}

TEST_P(PeerBackend, RewriteMovesEveryChangedKey) {
  Record before;
  model_.current(42, before);
  model_.bump_version(42);
  Record after;
  model_.current(42, after);
  // Forces a different day that stays within the span: day 5 becomes 6, and day kDateSpan wraps to
  // 1. From here the model no longer matches the stored record, so the checks compare with after.
  codec::store_be32(after.data() + kIndexes[kDateIndex].offset, record_date(before) % kDateSpan + 1);
  ASSERT_TRUE(backend_->rewrite(after)) << backend_->error();

  Record got;
  EXPECT_FALSE(backend_->find(kNameIndex, key_of(before, kNameIndex), got));
  ASSERT_TRUE(backend_->find(kNameIndex, key_of(after, kNameIndex), got));
  EXPECT_EQ(got, after);
  ASSERT_TRUE(backend_->find(kIdIndex, key_of(after, kIdIndex), got));
  EXPECT_EQ(got, after);
  EXPECT_FALSE(date_scan_holds(record_date(before), 42));
  EXPECT_TRUE(date_scan_holds(record_date(after), 42));
}

TEST_P(PeerBackend, RewriteRefusesAnotherRecordsNameAndAMissingRecord) {
  Record mine;
  model_.current(7, mine);
  Record other;
  model_.current(8, other);
  // Keeps identifier 7 but carries the name of record 8; both records must come through the
  // refused rewrite unchanged.
  Record clash = mine;
  std::copy_n(other.begin() + kIndexes[kNameIndex].offset, kIndexes[kNameIndex].length,
              clash.begin() + kIndexes[kNameIndex].offset);
  EXPECT_FALSE(backend_->rewrite(clash));
  Record got;
  ASSERT_TRUE(backend_->find(kIdIndex, key_of(mine, kIdIndex), got));
  EXPECT_EQ(got, mine);
  ASSERT_TRUE(backend_->find(kNameIndex, key_of(other, kNameIndex), got));
  EXPECT_EQ(got, other);

  Record missing;
  make_record(kDefaultSeed, kRecords + 9, 0, missing);
  // A rewrite must not turn into an insert, which the find by identifier confirms.
  EXPECT_FALSE(backend_->rewrite(missing));
  EXPECT_FALSE(backend_->find(kIdIndex, key_of(missing, kIdIndex), got));
}

TEST_P(PeerBackend, DeleteRemovesTheRecordFromEveryIndexOnce) {
  const std::vector<std::uint32_t> gone = model_.take_for_delete(200);
  for (std::uint32_t id : gone) ASSERT_TRUE(backend_->remove(id)) << id << ": " << backend_->error();
  // A second delete of the same identifier must report failure, not pass as a delete of nothing.
  EXPECT_FALSE(backend_->remove(gone.front()));

  Record r, got;
  for (std::uint32_t id : gone) {
    make_record(kDefaultSeed, id, 0, r);
    EXPECT_FALSE(backend_->find(kIdIndex, key_of(r, kIdIndex), got)) << id;
    EXPECT_FALSE(backend_->find(kNameIndex, key_of(r, kNameIndex), got)) << id;
  }
  // Whole-index scans now hold exactly the live records.
  const std::uint8_t zeros[32] = {};
  for (int index = 0; index < kIndexCount; ++index) {
    const KeyView from(zeros, kIndexes[index].length);
    // The limit exceeds the number of records left, so the scan reaches the end of the index and
    // any entry left by a delete would appear.
    EXPECT_EQ(scan_ids(index, from, kRecords), expected_scan(index, from, kRecords)) << kIndexes[index].name;
  }
}

#if ZV_BENCH_ENGINE
// The engine's files as the benchmark leaves them (and --keep keeps them):
// sound by the independent checker, with no record lock left behind by the
// data manager's lock span around each change.
TEST(EngineBackend, TheFilesLeftBehindPassTheDiskChecker) {
  char pattern[] = "/tmp/bench_engine_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  RecordModel model{kDefaultSeed, kRecords};
  {
    std::unique_ptr<BenchBackend> engine = make_engine_backend();
    ASSERT_TRUE(engine->create(folder)) << engine->error();
    Record r;
    for (std::uint32_t id = 1; id <= kRecords; ++id) {
      model.current(id, r);
      ASSERT_TRUE(engine->insert(r)) << id << ": " << engine->error();
    }
    for (std::uint32_t id : model.take_for_delete(100)) ASSERT_TRUE(engine->remove(id)) << engine->error();
    // Read while the engine is still open, so that close can't be what released the locks.
    EXPECT_EQ(ixWNGV->lock_entries, 0u);
    engine->close();
  }
  for (const char* file : {"/records.dat", "/records.idx"})
    EXPECT_EQ(testing_support::check_disk_path(folder + file).problems(), std::vector<std::string>{}) << file;
  std::filesystem::remove_all(folder);
}
#endif

// The case name becomes the end of the test name, as in
// Peers/PeerBackend.FindsEachRecordByEveryIndex/sqlite, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, PeerBackend,
                         ::testing::Values(BackendCase{"sqlite", [] { return make_sqlite_backend(); }},
#if ZV_BENCH_ENGINE
                                           BackendCase{"engine", [] { return make_engine_backend(); }},
#endif
                                           BackendCase{"lmdb", [] { return make_lmdb_backend(kRecords); }}),
                         [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bench
