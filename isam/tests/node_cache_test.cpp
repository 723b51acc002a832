// The node cache at the size of today's machines: it may make the engine
// faster, never change a byte it writes, and never let a shared file see a
// node another process has since changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/tests/support/env_setting.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/record_set_fixture.h"
#include "testing/disk_check.h"
#include "testing/in_child.h"

namespace isam::testing {
namespace {

constexpr std::int32_t kNodeSize = 2048;  // 16 sectors
constexpr std::int32_t kDefaultBuffers = (256 << 20) / kNodeSize;

// The node cache setting for the test's lifetime (nullptr: unset).
class CacheSetting : public EnvSetting {
 public:
  explicit CacheSetting(const char* value) : EnvSetting(IX_NODE_CACHE_SETTING, value) {}
};

using NodeCacheSettingTest = EngineTest;

TEST_F(NodeCacheSettingTest, TheSettingSizesTheCacheAndTheCallersCountIsTheFloor) {
  const struct {
    const char* value;
    std::int32_t buffers;
  } cases[] = {
      {nullptr, kDefaultBuffers}, {"", kDefaultBuffers},   {"256", kDefaultBuffers}, {"64", 32768}, {"1", 512},
      {"0", 6},                   {"abc", kDefaultBuffers}, {"8x", kDefaultBuffers}, {"-1", kDefaultBuffers},
      {"1025", kDefaultBuffers},  {"1024", 512 * 1024},
  };
  for (const auto& c : cases) {
    const CacheSetting setting(c.value);
    ASSERT_EQ(INTREEX(6, 247, 16, 6, 0), 0) << (c.value ? c.value : "unset");
    EXPECT_EQ(ixWNGV->index_buffers, c.buffers) << (c.value ? c.value : "unset");
    // Two to four node table slots a buffer, a power of two, whatever the size.
    const std::int32_t slots = ixWNGV->node_hash_size;
    EXPECT_EQ(slots & (slots - 1), 0) << slots;
    EXPECT_GE(slots, 2 * c.buffers);
    EXPECT_LT(slots, 4 * c.buffers);
    unregister_all_instances();
  }
}

// The stock set with the default cache, and what it should hold.
class NodeCacheTest : public RecordSetTest {
 protected:
  void SetUp() override {
    setting_ = std::make_unique<CacheSetting>(nullptr);
    ixsetclock(fixed_clock);   // the same header times in every file made
    RecordSetTest::SetUp();
    ASSERT_EQ(ixWNGV->index_buffers, kDefaultBuffers);
  }
  void TearDown() override {
    RecordSetTest::TearDown();
    setting_.reset();
  }

  static Bytes record_for(std::uint32_t id, std::uint32_t quantity) {
    char code[9];
    std::snprintf(code, sizeof code, "C%07u", id);
    return stock(id, code, id % 7, quantity);
  }

  // Adds ids [from, to), deletes every third of them and rewrites every
  // fifth, through data file `datfile`, recording the result in `model_`.
  void change(std::int16_t datfile, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t id = from; id < to; ++id) {
      Bytes r = record_for(id, 0);
      ASSERT_EQ(ADDREC(datfile, r.data()), 0) << id;
      model_[id] = r;
    }
    for (std::uint32_t id = from; id < to; ++id) {
      Bytes key = id_key(id), out(kStockLength);
      if (id % 3 == 0) {
        ASSERT_EQ(EQLREC(static_cast<std::int16_t>(datfile + 1), key.data(), out.data()), 0) << id;
        ASSERT_EQ(DELREC(datfile), 0) << id;
        model_.erase(id);
      } else if (id % 5 == 0) {
        ASSERT_EQ(EQLREC(static_cast<std::int16_t>(datfile + 1), key.data(), out.data()), 0) << id;
        Bytes r = record_for(id, id * 3);
        ASSERT_EQ(RWTREC(datfile, r.data()), 0) << id;
        model_[id] = r;
      }
    }
  }

  // Every id up to `last` is found as the model has it, or not at all.
  void expect_model(std::uint32_t last) {
    for (std::uint32_t id = 1; id <= last; ++id) {
      Bytes key = id_key(id), out(kStockLength);
      const int rc = EQLREC(by_id, key.data(), out.data());
      const auto it = model_.find(id);
      if (it == model_.end()) {
        ASSERT_NE(rc, 0) << id << " was deleted";
      } else {
        ASSERT_EQ(rc, 0) << id;
        ASSERT_EQ(out, it->second) << id;
      }
    }
    EXPECT_EQ(sets_disagree(d, 3), "");
  }

  std::vector<std::string> file_names(const std::string& base) const {
    return {base + ".dat", base + ".idx"};
  }

  std::unique_ptr<CacheSetting> setting_;
  std::map<std::uint32_t, Bytes> model_;
};

TEST_F(NodeCacheTest, ChangesWriteTheSameBytesAsTheSmallCacheAndReadBackAfterReopen) {
  constexpr std::uint32_t kLast = 4000;
  change(d, 1, kLast + 1);
  ASSERT_EQ(CLIFIL(&set_->def), 0);
  for (const std::string& f : file_names(set_->file))
    EXPECT_EQ(testing_support::check_disk_path(f).problems(), std::vector<std::string>{}) << f;

  // The same work with the data manager's 6 buffers, in another folder.
  ASSERT_EQ(CLISAM(), 0);
  {
    const CacheSetting small("0");
    const std::string folder = path("small");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    StockSet other(folder);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(ixWNGV->index_buffers, 6);
    ASSERT_EQ(CREIFIL(&other.def), 0);
    const std::map<std::uint32_t, Bytes> kept = model_;
    change(other.def.result_filno, 1, kLast + 1);
    model_ = kept;
    ASSERT_EQ(CLIFIL(&other.def), 0);
    ASSERT_EQ(CLISAM(), 0);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(file_bytes(file_names(set_->file)[i]), file_bytes(file_names(other.file)[i]))
          << file_names(set_->file)[i];
  }

  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  ASSERT_EQ(OPNIFIL(&set_->def), 0);
  ASSERT_EQ(set_->def.result_filno, d);
  expect_model(kLast);
}

TEST_F(NodeCacheTest, ASharedOpenSeesTheNodesASecondProcessChanged) {
  change(d, 1, 1001);
  const std::string name = tstfnm(d)->name;
  ASSERT_EQ(CLISAM(), 0);
  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  ASSERT_EQ(OPNRFIL(-1, name.c_str(), IX_FM_SHARED), d);
  expect_model(1000);   // every node of the set has passed through the cache

  // Another server adds enough to split nodes and move the roots, and
  // deletes from the front of every index.
  const int child = testing_support::in_child([&] {
    if (REGISAM("child") != 0 || INTISAMX(6, 247, 16, 6, 0) != 0) return false;
    if (OPNRFIL(-1, name.c_str(), IX_FM_SHARED) != d) return false;
    for (std::uint32_t id = 1001; id <= 3000; ++id) {
      Bytes r = record_for(id, 1);
      if (ADDREC(d, r.data()) != 0) return false;
    }
    for (std::uint32_t id = 1; id <= 300; ++id) {
      Bytes key = id_key(id), out(kStockLength);
      if (EQLREC(by_id, key.data(), out.data()) != 0 && id % 3 != 0) return false;
      if (id % 3 != 0 && DELREC(d) != 0) return false;
    }
    return CLISAM() == 0;
  });
  ASSERT_EQ(child, 0);
  for (std::uint32_t id = 1001; id <= 3000; ++id) model_[id] = record_for(id, 1);
  for (std::uint32_t id = 1; id <= 300; ++id) model_.erase(id);
  expect_model(3000);
}

}  // namespace
}  // namespace isam::testing
