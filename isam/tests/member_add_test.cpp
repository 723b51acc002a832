// Records added to a superfile member whose space is made at the end of the
// host go with their space's header in one transfer. The host then holds
// the bytes it holds when each record's space is taken, stamped, written and
// keyed in steps of their own, and a process that ends after any one of the
// adds' writes leaves no new space reached by the host's logical end without
// its record's final bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/isam_var_record.h"
#include "isam/access/segment_transform.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/file/file_create.h"
#include "isam/platform/clock.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_io.h"
#include "isam/record/var_record.h"
#include "isam/tests/support/layout_fixture.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tree/key_search.h"

namespace {

using namespace isam::testing;

constexpr std::uint32_t kSpaceHeader = 18;
constexpr std::uint32_t kHostNumber = 100;

// Adds record `r` (its size the record's length) to member `m` as one
// ADDREC or ADDVREC, or in the steps such an add is made of when its record
// does not go with its space.
using AddRecord = std::function<bool(std::int16_t m, bool variable, Bytes& r)>;

Bytes fileBytes(const std::string& name) {
  const std::string text = read_whole_file(name);
  return Bytes(text.begin(), text.end());
}

bool addWhole(std::int16_t m, bool variable, Bytes& r) {
  const auto length = static_cast<std::uint32_t>(r.size());
  return (variable ? ADDVREC(m, r.data(), length) : ADDREC(m, r.data())) == 0;
}

bool addInSteps(std::int16_t m, bool variable, Bytes& r) {
  const auto length = static_cast<std::uint32_t>(r.size());
  const std::uint32_t position = variable ? NEWVREC(m, length) : NEWREC(m);
  if (position == 0) return false;
  setsrlpos(m, r.data());
  ixWNGV->isam->new_record = true;
  if (addlok(position, m) != 0) return false;
  if ((variable ? WRTVREC(m, position, r.data(), length) : WRTREC(m, position, r.data())) != 0) return false;
  return addikey(m, r.data(), position, variable ? length : 0) <= 0;
}

class MemberAddTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Both hosts of a comparison carry the same times.
    ixsetclock([]() -> std::uint32_t { return 0x5F000000u; });
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  }
  void TearDown() override {
    CLISAM();
    EngineTest::TearDown();
  }

  // A host with the stock set as member STOCK, whose id index takes the
  // serial number when `serial`; the member's data file number.
  std::int16_t makeHost(bool serial, bool variable = false) {
    host_ = path("HOST");
    member_ = host_ + "!STOCK";
    if (CREDAT(kHostNumber, host_.c_str(), 0, 0, IX_FM_SUPERFILE | IX_FM_NO_RESOURCES) != 0) return -1;
    set_ = std::make_unique<StockSet>(dir_.string());
    set_->def.file_name = member_.c_str();
    if (serial) set_->segments[0].mode = isam::kSegSerial;
    if (variable) set_->def.data_mode = static_cast<std::uint16_t>(set_->def.data_mode | IX_DM_VARIABLE);
    if (CREIFIL(&set_->def) != 0) return -1;
    return set_->def.result_filno;
  }

  // The host's bytes after the records: 1 to count added, every fifth of the
  // first ones deleted on the way so that later adds take its record back.
  // A variable-length member's records are 0 to 40 bytes longer than the
  // fixed part.
  Bytes hostAfter(bool serial, bool variable, int count, const AddRecord& add) {
    const std::int16_t m = makeHost(serial, variable);
    EXPECT_GE(m, 0);
    if (m < 0) return {};
    for (int id = 1; id <= count; ++id) {
      Bytes r = numbered(static_cast<std::uint32_t>(id));
      if (variable) r.resize(r.size() + id % 41, static_cast<std::uint8_t>(id));
      EXPECT_TRUE(add(m, variable, r)) << "record " << id << ": error " << ixWNGV->uerr_cod << ", ISAM "
                                       << ixWNGV->isam_err;
      if (id % 5 == 0 && id < count / 2) {
        EXPECT_TRUE(find(m, variable, codec::load_be32(r.data()))) << id;
        EXPECT_EQ(variable ? DELVREC(m) : DELREC(m), 0);
      }
    }
    for (int id = 1; id <= count; ++id) {
      const bool deleted = id % 5 == 0 && id < count / 2;
      if (!serial) {
        EXPECT_EQ(find(m, variable, static_cast<std::uint32_t>(id)), !deleted) << id;
      }
    }
    EXPECT_EQ(CLISAM(), 0);
    Bytes bytes = fileBytes(host_);
    std::filesystem::remove(host_);
    EXPECT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    return bytes;
  }

  // Makes the record of `id` current.
  static bool find(std::int16_t m, bool variable, std::uint32_t id) {
    Bytes key(4), out(kStockLength + 64);
    codec::store_be32(key.data(), id);
    const auto by_id = static_cast<std::int16_t>(m + 1);
    std::int32_t length = static_cast<std::int32_t>(out.size());
    return (variable ? EQLVREC(by_id, key.data(), out.data(), &length) : EQLREC(by_id, key.data(), out.data())) == 0;
  }

  static Bytes numbered(std::uint32_t id) {
    char code[9];
    std::snprintf(code, sizeof code, "C%07u", id);
    return stock(id, code, id % 7);
  }

  std::string host_, member_;
  std::unique_ptr<StockSet> set_;
};

// The kinds of member every comparison of hosts goes through.
struct MemberKind {
  const char* name;
  bool serial, variable;
};
constexpr MemberKind kMemberKinds[] = {
    {"fixed-length, plain id", false, false},
    {"fixed-length, serial id", true, false},
    {"variable-length, plain id", false, true},
    {"variable-length, serial id", true, true},
};

TEST_F(MemberAddTest, AnAddWritesTheHostAsItsStepsWould) {
  for (const MemberKind& c : kMemberKinds) {
    SCOPED_TRACE(c.name);
    const Bytes steps = hostAfter(c.serial, c.variable, 120, addInSteps);
    const Bytes whole = hostAfter(c.serial, c.variable, 120, addWhole);
    ASSERT_GT(steps.size(), 120u * (kSpaceHeader + kStockLength));
    ASSERT_EQ(steps.size(), whole.size());
    const auto differs = std::mismatch(steps.begin(), steps.end(), whole.begin());
    EXPECT_TRUE(differs.first == steps.end()) << "the hosts differ first at byte " << differs.first - steps.begin();
  }
}

// A record written with its space goes in the order the member's layout
// stores it, as the record's own write would put it, while the caller's
// bytes, from which its keys are formed, stay in host layout.
TEST_F(MemberAddTest, ARecordWrittenWithItsSpaceGoesInFileOrderAndKeepsTheCallersBytes) {
  const std::int16_t m = makeHost(false);
  ASSERT_GE(m, 0);
  ASSERT_EQ(ixsetlayout(*tstfnm(m), layout_image()), 0);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    const Bytes host = numbered(id);
    Bytes r = host;
    ASSERT_EQ(ADDREC(m, r.data()), 0);
    EXPECT_EQ(r, host);
    Bytes key(4);
    codec::store_be32(key.data(), id);
    const std::uint32_t position = EQLKEY(static_cast<std::int16_t>(m + 1), key.data());
    ASSERT_NE(position, 0u);
    Bytes stored = host;
    std::reverse(stored.begin(), stored.begin() + 2);
    std::reverse(stored.begin() + 2, stored.begin() + 6);
    std::reverse(stored.begin() + 6, stored.begin() + 10);
    const Bytes file = fileBytes(host_);
    ASSERT_LE(position + kSpaceHeader + kStockLength, file.size());
    EXPECT_EQ(Bytes(file.begin() + position + kSpaceHeader, file.begin() + position + kSpaceHeader + kStockLength),
              stored);
    Bytes back(kStockLength, 0);
    ASSERT_EQ(EQLREC(static_cast<std::int16_t>(m + 1), key.data(), back.data()), 0);
    EXPECT_EQ(back, host);
  }
}

std::vector<ixtrace_io> gTraced;
std::vector<Bytes> gTracedBytes;
std::vector<std::size_t> gAddStarts;   // the first traced write of each add

void keepWrite(const ixtrace_io& io) {
  if (io.event != ixtrace_event::write) return;
  gTraced.push_back(io);
  const auto* bytes = static_cast<const std::uint8_t*>(io.bytes);
  gTracedBytes.emplace_back(bytes, bytes + io.length);
}

TEST_F(MemberAddTest, AProcessEndingAfterAnyWriteOfAnAddLeavesNoReachedSpaceWithoutItsRecord) {
  const std::int16_t m = makeHost(false);
  ASSERT_GE(m, 0);
  const int fd = tstfnm(kHostNumber)->fd;
  const Bytes before = fileBytes(host_);
  gTraced.clear();
  gTracedBytes.clear();
  ixtrace_set(keepWrite);
  const std::uint32_t count = 40;
  gAddStarts.clear();
  for (std::uint32_t id = 1; id <= count; ++id) {
    Bytes r = numbered(id);
    gAddStarts.push_back(gTraced.size());
    ASSERT_EQ(ADDREC(m, r.data()), 0) << id;
  }
  ixtrace_set(nullptr);
  const Bytes after = fileBytes(host_);
  std::vector<std::uint32_t> spaces;
  for (std::uint32_t id = 1; id <= count; ++id) {
    Bytes key(4);
    codec::store_be32(key.data(), id);
    const std::uint32_t position = EQLKEY(static_cast<std::int16_t>(m + 1), key.data());
    ASSERT_NE(position, 0u) << id;
    ASSERT_LE(position + kSpaceHeader + kStockLength, after.size());
    spaces.push_back(position);
  }

  Bytes image = before;
  std::size_t recordWrites = 0;
  for (std::size_t k = 0; k < gTraced.size(); ++k) {
    SCOPED_TRACE("after write " + std::to_string(k + 1) + " of " + std::to_string(gTraced.size()));
    const ixtrace_io& w = gTraced[k];
    ASSERT_EQ(w.fd, fd) << "a write to another file";
    if (image.size() < w.position + w.length) image.resize(w.position + w.length);
    std::memcpy(image.data() + w.position, gTracedBytes[k].data(), w.length);
    const std::uint32_t logicalEnd = codec::load_le32(image.data() + 8);
    for (const std::uint32_t p : spaces) {
      if (w.position == p) {
        ++recordWrites;
        EXPECT_EQ(w.length, kSpaceHeader + kStockLength) << "the space at " << p << " is written in pieces";
      }
      if (p > logicalEnd) continue;
      ASSERT_TRUE(std::equal(after.begin() + p, after.begin() + p + kSpaceHeader + kStockLength, image.begin() + p))
          << "the space at " << p << " is reached without its record";
    }
  }
  EXPECT_EQ(recordWrites, count) << "each record is written once, with its space";
  EXPECT_EQ(image, after);

  // The host's header goes whole, even when a node is taken at its end,
  // and the headers of the member's indexes, which follow one another with
  // only the next one's extent fields between, go in one transfer: no
  // write of an add begins 12 bytes past the end of another of the add's.
  std::size_t hostHeaderWrites = 0;
  for (std::size_t k = 0; k < gTraced.size(); ++k) {
    if (gTraced[k].position == 0) {
      ++hostHeaderWrites;
      EXPECT_EQ(gTraced[k].length, 128u) << "write " << k + 1 << ": the host header in part";
    }
  }
  EXPECT_GT(hostHeaderWrites, count) << "the adds took nodes at the host's end too";
  for (std::size_t a = 0; a < count; ++a) {
    const std::size_t end = a + 1 < count ? gAddStarts[a + 1] : gTraced.size();
    for (std::size_t j = gAddStarts[a]; j < end; ++j) {
      for (std::size_t k = gAddStarts[a]; k < end; ++k) {
        EXPECT_NE(gTraced[j].position + gTraced[j].length + 12, gTraced[k].position)
            << "add " << a + 1 << ": writes " << j + 1 << " and " << k + 1 << " are two headers apart";
      }
    }
  }
}

// Adds with the indexes' headers written one by one as each key goes in,
// and with them put off to the end of the record's keys: the same host, byte
// for byte, for each kind of member.
TEST_F(MemberAddTest, HeadersPutOffToTheEndOfAnAddLeaveTheHostAsWritingEachAtOnce) {
  for (const MemberKind& c : kMemberKinds) {
    SCOPED_TRACE(c.name);
    ixhdrbatchenable(false);
    const Bytes atOnce = hostAfter(c.serial, c.variable, 300, addWhole);
    ixhdrbatchenable(true);
    const Bytes putOff = hostAfter(c.serial, c.variable, 300, addWhole);
    ASSERT_GT(atOnce.size(), 300u * (kSpaceHeader + kStockLength));
    ASSERT_EQ(atOnce.size(), putOff.size());
    const auto differs = std::mismatch(atOnce.begin(), atOnce.end(), putOff.begin());
    EXPECT_TRUE(differs.first == atOnce.end()) << "the hosts differ first at byte " << differs.first - atOnce.begin();
  }
}

}  // namespace

namespace {

// The writes an add of each record made, traced, and the host after them.
struct TracedAdds {
  std::vector<std::vector<Bytes>> bytes;   // per add, each write's bytes
  std::vector<std::vector<std::uint32_t>> at;
  std::size_t writes = 0;
  Bytes host;
};

std::vector<std::uint32_t>* gAddAt = nullptr;
std::vector<Bytes>* gAddBytes = nullptr;

void keepAddWrite(const ixtrace_io& io) {
  if (io.event != ixtrace_event::write || gAddAt == nullptr) return;
  gAddAt->push_back(io.position);
  const auto* b = static_cast<const std::uint8_t*>(io.bytes);
  gAddBytes->emplace_back(b, b + io.length);
}

}  // namespace

class MemberNodeRunTest : public MemberAddTest {
 protected:
  TracedAdds tracedAdds(const MemberKind& c, std::uint32_t count) {
    TracedAdds t;
    const std::int16_t m = makeHost(c.serial, c.variable);
    EXPECT_GE(m, 0);
    if (m < 0) return t;
    t.at.resize(count);
    t.bytes.resize(count);
    ixtrace_set(keepAddWrite);
    for (std::uint32_t id = 1; id <= count; ++id) {
      Bytes r = numbered(id);
      if (c.variable) r.resize(r.size() + id % 41, static_cast<std::uint8_t>(id));
      gAddAt = &t.at[id - 1];
      gAddBytes = &t.bytes[id - 1];
      EXPECT_TRUE(addWhole(m, c.variable, r)) << id;
      t.writes += t.at[id - 1].size();
    }
    gAddAt = nullptr;
    gAddBytes = nullptr;
    ixtrace_set(nullptr);
    EXPECT_EQ(CLISAM(), 0);
    t.host = fileBytes(host_);
    std::filesystem::remove(host_);
    EXPECT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    return t;
  }
};

// The nodes of an add wait for its end only to join the next node where
// it begins: each add's writes are the writes it makes with every node
// written at once, in the same order, with some runs of writes that follow
// one another in the host joined into one. The host ends byte for byte the
// same, and fewer transfers made it.
TEST_F(MemberNodeRunTest, NodesOfAnAddGoInTheirOrderJoinedOnlyWhereOneEndsAtTheNext) {
  constexpr std::uint32_t kAdds = 400;
  for (const MemberKind& c : kMemberKinds) {
    SCOPED_TRACE(c.name);
    ixhdrbatchnodeenable(false);
    const TracedAdds atOnce = tracedAdds(c, kAdds);
    ixhdrbatchnodeenable(true);
    const TracedAdds joined = tracedAdds(c, kAdds);
    ASSERT_FALSE(atOnce.host.empty());
    EXPECT_TRUE(atOnce.host == joined.host) << "the hosts differ";
    EXPECT_LT(joined.writes, atOnce.writes) << "no nodes went together";
    for (std::uint32_t a = 0; a < kAdds; ++a) {
      SCOPED_TRACE("add " + std::to_string(a + 1));
      const auto& singleAt = atOnce.at[a];
      const auto& singleBytes = atOnce.bytes[a];
      std::size_t k = 0;
      for (std::size_t j = 0; j < joined.at[a].size(); ++j) {
        // Write j of the joined add is writes k, k + 1, ... of the other,
        // each beginning where the one before ends.
        ASSERT_LT(k, singleAt.size()) << "write " << j + 1 << " made by no add writing at once";
        ASSERT_EQ(joined.at[a][j], singleAt[k]) << "write " << j + 1 << " out of order";
        Bytes run;
        while (k < singleAt.size() && run.size() < joined.bytes[a][j].size()) {
          ASSERT_EQ(singleAt[k], joined.at[a][j] + run.size()) << "write " << j + 1 << " joins a gap";
          run.insert(run.end(), singleBytes[k].begin(), singleBytes[k].end());
          ++k;
        }
        EXPECT_TRUE(run == joined.bytes[a][j]) << "write " << j + 1 << " holds other bytes";
      }
      EXPECT_EQ(k, singleAt.size()) << "writes left out";
    }
  }
}

// A failed write of an add whose nodes go together leaves the add undone,
// in the node buffers and on disk alike, whichever write it was: the one
// joining the nodes, a node's write making the run before it go, or the
// batch's end.
TEST_F(MemberNodeRunTest, EachFailedWriteOfAnAddWhoseNodesGoTogetherIsUndone) {
  // The host with records 1..k added; the member's data file number.
  const auto fresh = [&](std::uint32_t k) -> std::int16_t {
    CLISAM();
    std::filesystem::remove(host_);
    EXPECT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    const std::int16_t m = makeHost(false);
    for (std::uint32_t id = 1; id <= k; ++id) {
      Bytes r = numbered(id);
      EXPECT_EQ(ADDREC(m, r.data()), 0) << id;
    }
    return m;
  };
  const auto writesOfAdd = [&](std::int16_t m, std::uint32_t id) {
    const std::uint32_t before = ixWNGV->plat.io_counters[IX_IOC_WRITES];
    Bytes r = numbered(id);
    EXPECT_EQ(ADDREC(m, r.data()), 0) << id;
    return ixWNGV->plat.io_counters[IX_IOC_WRITES] - before;
  };
  // The first add whose nodes join.
  std::uint32_t k = 0;
  for (std::uint32_t id = 1; id < 200 && k == 0; ++id) {
    ixhdrbatchnodeenable(false);
    const std::uint32_t single = writesOfAdd(fresh(id - 1), id);
    ixhdrbatchnodeenable(true);
    if (writesOfAdd(fresh(id - 1), id) < single) k = id - 1;
  }
  ASSERT_GT(k, 0u) << "no add joined its nodes";
  const std::uint32_t writes = writesOfAdd(fresh(k), k + 1);

  const auto has = [](std::int16_t m, std::uint32_t id) {
    Bytes byId(4);
    codec::store_be32(byId.data(), id);
    char code[9];
    std::snprintf(code, sizeof code, "C%07u", id);
    Bytes byCode(code, code + 8);
    const bool id_found = EQLKEY(static_cast<std::int16_t>(m + 1), byId.data()) != 0;
    const bool code_found = EQLKEY(static_cast<std::int16_t>(m + 2), byCode.data()) != 0;
    EXPECT_EQ(id_found, code_found) << "record " << id << " in one index only";
    return id_found;
  };
  std::size_t failures = 0;
  for (std::uint32_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " failed");
    const std::int16_t m = fresh(k);
    ixfault_arm(ixfault_kind::write, n, EIO);
    Bytes r = numbered(k + 1);
    const int rc = ADDREC(m, r.data());
    ixfault_clear();
    if (rc == IX_UNDO_STEP) continue;
    if (rc != 0) ++failures;
    EXPECT_EQ(has(m, k + 1), rc == 0);
    EXPECT_EQ(DATENT(m), rc == 0 ? k + 1 : k);
    for (std::uint32_t id = 1; id <= k; ++id) EXPECT_TRUE(has(m, id)) << id;
    // The next add finds the buffers and the disk in agreement.
    Bytes next = numbered(k + 2);
    ASSERT_EQ(ADDREC(m, next.data()), 0);
    EXPECT_TRUE(has(m, k + 2));
    ASSERT_EQ(CLISAM(), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNIFIL(&set_->def), 0);
    const std::int16_t again = set_->def.result_filno;
    EXPECT_EQ(has(again, k + 1), rc == 0) << "after a reopen";
    EXPECT_TRUE(has(again, k + 2)) << "after a reopen";
    for (std::uint32_t id = 1; id <= k; ++id) EXPECT_TRUE(has(again, id)) << id << " after a reopen";
  }
  EXPECT_GT(failures, 0u);
}
