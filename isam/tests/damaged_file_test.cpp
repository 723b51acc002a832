// Damaged copies of small sound files: every call answers its error at
// once, within a number of reads bounded by what the file really holds, no
// record is handed out twice, and the on-disk checker flags every copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/key_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "testing/disk_check.h"

namespace isam::testing {
namespace {

constexpr std::int16_t kIndex = 2;
constexpr std::int16_t kData = 3;
constexpr std::uint32_t kKeys = 400;

Bytes le32(std::uint32_t v) {
  Bytes b(4);
  codec::store_le32(b.data(), v);
  return b;
}

std::uint32_t reads() { return ixWNGV->plat.io_counters[IX_IOC_READS]; }

bool checker_flags(const std::string& name) { return !testing_support::check_disk_path(name).sound(); }

// A damage applied to the closed copy, given the file's leaves in key order.
struct IndexDamage {
  const char* what;
  std::function<void(const std::string& name, const std::vector<std::uint32_t>& leaves)> apply;
  std::size_t damaged_leaf;   // the leaf whose successor link was changed
};

class DamagedFileTest : public EngineTest {
 protected:
  // An index of 4-byte keys 1..kKeys with nodes of `sectors` x 128 bytes,
  // closed; its leaves in key order, and the keys each holds at its end.
  void make_index(std::int16_t sectors) {
    ASSERT_EQ(INTREEX(6, 32, sectors, 6, 0), 0);
    name_ = path("keys.idx");
    ASSERT_EQ(CREIDX(kIndex, name_.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
    for (std::uint32_t i = 1; i <= kKeys; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, 0), 0);
    leaves_.clear();
    last_keys_.clear();
    Bytes key(4);
    for (std::uint32_t at = FRSKEY(kIndex, key.data()); at != 0; at = NXTKEY(kIndex, key.data())) {
      const std::uint32_t node = tstfnm(kIndex)->cur_node;
      if (leaves_.empty() || leaves_.back() != node) {
        leaves_.push_back(node);
        last_keys_.push_back(0);
      }
      last_keys_.back() = codec::load_be32(key.data());
    }
    ASSERT_GE(leaves_.size(), 3u);
    ASSERT_EQ(CLSFIL(kIndex, 0), 0);
    ASSERT_TRUE(testing_support::check_disk_path(name_).sound());
  }

  std::uint32_t nodes_in_file() const {
    return static_cast<std::uint32_t>(std::filesystem::file_size(name_) / (128u * sectors_)) + 1;
  }

  std::string name_;
  std::int16_t sectors_ = 0;
  std::vector<std::uint32_t> leaves_;
  std::vector<std::uint32_t> last_keys_;
};

TEST_F(DamagedFileTest, LeafChainsThatDoNotMoveOnEndTheWalk) {
  const IndexDamage damages[] = {
      {"cycle: the last leaf links to the first",
       [](const std::string& n, const std::vector<std::uint32_t>& l) { patch(n, l.back(), le32(l.front())); }, 0},
      {"back link: the third leaf links to the first",
       [](const std::string& n, const std::vector<std::uint32_t>& l) { patch(n, l[2], le32(l[0])); }, 2},
      {"self link: the second leaf links to itself",
       [](const std::string& n, const std::vector<std::uint32_t>& l) { patch(n, l[1], le32(l[1])); }, 1},
  };
  for (const std::int16_t sectors : {1, 4, 16}) {
    for (const IndexDamage& d : damages) {
      SCOPED_TRACE(std::string(d.what) + ", node size " + std::to_string(128 * sectors));
      sectors_ = sectors;
      make_index(sectors);
      const std::size_t leaf = d.damaged_leaf == 0 ? leaves_.size() - 1 : d.damaged_leaf;
      d.apply(name_, leaves_);
      EXPECT_TRUE(checker_flags(name_));
      ASSERT_EQ(OPNFIL(kIndex, name_.c_str(), 0), 0);
      const std::uint32_t bound = 2 * nodes_in_file();

      // Walking from the first key: every key once, in order, then 527.
      Bytes key(4);
      std::uint32_t before = reads();
      std::uint32_t calls = 0;
      std::uint32_t last = 0;
      for (std::uint32_t at = FRSKEY(kIndex, key.data()); at != 0 && calls <= kKeys; at = NXTKEY(kIndex, key.data())) {
        ++calls;
        ASSERT_GT(codec::load_be32(key.data()), last);
        last = codec::load_be32(key.data());
      }
      EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_LEAF);
      EXPECT_EQ(last, last_keys_[leaf]);
      EXPECT_LE(reads() - before, bound);

      // A search that steps past the damaged leaf's last key.
      before = reads();
      EXPECT_EQ(GTKEY(kIndex, be_key(last_keys_[leaf]).data(), key.data()), 0u);
      EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_LEAF);
      EXPECT_LE(reads() - before, bound);
      // What lies before the damage still reads.
      EXPECT_EQ(GTEKEY(kIndex, be_key(1).data(), key.data()), 1u);
      EXPECT_NE(status_log().find("Leaf chain out of key order"), std::string::npos);

      ASSERT_EQ(CLSFIL(kIndex, 0), 0);
      unregister_all_instances();
      std::filesystem::remove(name_);
    }
  }
}

TEST_F(DamagedFileTest, HeaderClaimingFarMoreThanTheFileHoldsIsRefusedAtOpen) {
  struct Case {
    const char* what;
    bool index;
    std::uint32_t logical_end;
  };
  const Case cases[] = {
      {"index claiming 4 GiB", true, 0xFFFFFFF0u},
      {"data file claiming 256 MiB", false, (256u << 20) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(INTREEX(6, 32, 1, 6, 0), 0);
    const std::string name = path("claim.dat");
    if (c.index) {
      ASSERT_EQ(CREIDX(kIndex, name.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
      for (std::uint32_t i = 1; i <= 50; ++i) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), i, 0), 0);
      ASSERT_EQ(CLSFIL(kIndex, 0), 0);
    } else {
      ASSERT_EQ(CREDAT(kData, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
      for (int i = 0; i < 5; ++i) ASSERT_NE(NEWREC(kData), 0u);
      ASSERT_EQ(CLSFIL(kData, 0), 0);
    }
    patch(name, 0, le32(c.logical_end));   // physical end
    patch(name, 8, le32(c.logical_end));   // logical end
    const auto size = std::filesystem::file_size(name);
    EXPECT_TRUE(checker_flags(name));
    EXPECT_EQ(OPNFIL(c.index ? kIndex : kData, name.c_str(), 0), IX_NOT_ENGINE_FILE);
    EXPECT_EQ(OPNFIL(c.index ? kIndex : kData, name.c_str(), IX_FM_SHARED), IX_NOT_ENGINE_FILE);
    EXPECT_EQ(std::filesystem::file_size(name), size);
    EXPECT_NE(status_log().find("Header claims more bytes than the file holds"), std::string::npos);
    unregister_all_instances();
    std::filesystem::remove(name);
  }
}

// Growth the engine itself leaves unwritten (a record reserved at the end of
// a file without fill, then never written) is no damage.
TEST_F(DamagedFileTest, UnwrittenReservedRecordStillOpens) {
  ASSERT_EQ(INTREEX(6, 32, 4, 6, 0), 0);
  const std::string name = path("short.dat");
  ASSERT_EQ(CREDAT(kData, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(NEWREC(kData), 200u);   // reserved, never written
  ASSERT_EQ(CLSFIL(kData, 0), 0);
  ASSERT_LT(std::filesystem::file_size(name), 300u);
  EXPECT_EQ(OPNFIL(kData, name.c_str(), 0), 0);
  EXPECT_EQ(NEWREC(kData), 300u);
}

// Records 200..700 of 100 bytes; 300, 500 and 700 deleted in that order
// (chain 700 -> 500 -> 300); 600 is live and starts with 0xFF, so deleting
// it walks the chain.
TEST_F(DamagedFileTest, DeletedChainNeverHandsARecordOutTwice) {
  struct Case {
    const char* what;
    std::uint32_t at;   // link patched
    std::uint32_t link;
    std::vector<std::uint32_t> handed;   // NEWREC's answers before it fails
    int retrec;                          // deleting the live record 600
  };
  const Case cases[] = {
      {"sound", 0, 0, {700, 500, 300, 800, 900}, 0},
      {"cycle 700 -> 500 -> 300 -> 700", 301, 700, {700, 500, 300}, IX_DELETED_CHAIN},
      {"cycle 700 -> 500 -> 700", 501, 700, {700, 500}, IX_DELETED_CHAIN},
      {"self link", 501, 500, {700}, IX_DELETED_CHAIN},
      {"link into the header", 501, 0x10, {700}, IX_DELETED_CHAIN},
      {"link past the end", 501, 0x10000, {700}, IX_DELETED_CHAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(INTREEX(6, 32, 4, 6, 0), 0);
    const std::string name = path("chain.dat");
    ASSERT_EQ(CREDAT(kData, name.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
    for (std::uint32_t at = 200; at <= 700; at += 100) {
      ASSERT_EQ(NEWREC(kData), at);
      Bytes record(100, at == 600 ? 0xFF : 0x11);
      ASSERT_EQ(WRTREC(kData, at, record.data()), 0);
    }
    for (std::uint32_t at : {300u, 500u, 700u}) ASSERT_EQ(RETREC(kData, at), 0);
    ASSERT_EQ(CLSFIL(kData, 0), 0);
    if (c.at != 0) patch(name, c.at, le32(c.link));
    EXPECT_EQ(checker_flags(name), c.at != 0);
    ASSERT_EQ(OPNFIL(kData, name.c_str(), 0), 0);
    const std::uint32_t records = static_cast<std::uint32_t>(std::filesystem::file_size(name) / 100);

    std::uint32_t before = reads();
    EXPECT_EQ(RETREC(kData, 600), c.retrec);
    EXPECT_LE(reads() - before, 2 * records + 4);
    if (c.retrec == 0) {
      ASSERT_EQ(NEWREC(kData), 600u);
    }

    // The records handed out stay live: none may come back.
    std::set<std::uint32_t> live;
    std::vector<std::uint32_t> handed;
    for (std::size_t i = 0; i < c.handed.size() + 1; ++i) {
      before = reads();
      const std::uint32_t at = NEWREC(kData);
      EXPECT_LE(reads() - before, 4u);
      if (at == 0) break;
      EXPECT_TRUE(live.insert(at).second) << at << " handed out twice";
      handed.push_back(at);
      if (c.at == 0 && handed.size() == c.handed.size()) break;
    }
    EXPECT_EQ(handed, c.handed);
    if (c.at != 0) {
      EXPECT_EQ(ixWNGV->uerr_cod, IX_DELETED_CHAIN);
      EXPECT_NE(status_log().find("Deleted-record chain broken"), std::string::npos);
      // A call that met the damage changed nothing: the next answers the same.
      const Bytes bytes = file_bytes(name);
      EXPECT_EQ(NEWREC(kData), 0u);
      EXPECT_EQ(file_bytes(name), bytes);
      // The records already there still read.
      Bytes record(100);
      EXPECT_EQ(REDREC(kData, 200, record.data()), 0);
    }
    ASSERT_EQ(CLSFIL(kData, 0), 0);
    unregister_all_instances();
    std::filesystem::remove(name);
  }
}

}  // namespace
}  // namespace isam::testing
