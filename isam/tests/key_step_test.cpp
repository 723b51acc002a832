// A walk's step from the key it is on (GTKEY and LTKEY of the current key,
// as NXTREC and PRVREC ask for it) goes on from the current leaf instead of
// searching from the root. It must answer what the search would have after
// any change between steps: keys added or deleted in the leaf, a split under
// the current key, an emptied neighbour, and for a shared file whatever a
// second process did.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/platform_state.h"
#include "isam/tests/support/key_fixture.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "testing/in_child.h"

namespace isam::testing {
namespace {

enum class change_kind { none, add, remove };

class KeyStep : public KeyFileTest {
 protected:
  // Keys 10, 20, ..., 1000 at positions 1000 + key, in leaves of 31 keys:
  // 10-310, 320-620, 630-930, 940-1000.
  void fill() {
    make_index(4, 0, false);
    for (std::uint32_t i = 10; i <= 1000; i += 10) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), 1000 + i, 0), 0);
  }
  static std::uint32_t position_of(std::uint32_t key) { return 1000 + key; }

  void apply(change_kind kind, std::uint32_t key) {
    if (kind == change_kind::add) {
      ASSERT_EQ(ADDKEY(kIndex, be_key(key).data(), position_of(key), 0), 0) << key;
    } else if (kind == change_kind::remove) {
      ASSERT_EQ(DELCHK(kIndex, be_key(key).data(), position_of(key)), 0) << key;
    }
  }

  // `steps` steps from `from` as a record walk takes them: each asks for the
  // key after (before) the one it found last. The keys found; 0 for a step
  // that found none.
  std::vector<std::uint32_t> walk(std::uint32_t from, bool backwards, int steps) {
    std::vector<std::uint32_t> keys;
    Bytes at = be_key(from), got(4);
    for (int i = 0; i < steps; ++i) {
      const std::uint32_t p = backwards ? LTKEY(kIndex, at.data(), got.data()) : GTKEY(kIndex, at.data(), got.data());
      EXPECT_EQ(error(), 0);
      if (p == 0) {
        keys.push_back(0);
        continue;
      }
      const std::uint32_t key = codec::load_be32(got.data());
      EXPECT_EQ(p, position_of(key));
      keys.push_back(key);
      at = got;
    }
    return keys;
  }
};

TEST_F(KeyStep, AStepFromTheCurrentKeySeesWhatChangedSinceTheLastStep) {
  struct Case {
    const char* what;
    std::uint32_t start;
    change_kind kind;
    std::uint32_t key;
    bool backwards;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"nothing changed", 150, change_kind::none, 0, false, {160, 170, 180}},
      {"nothing changed, back", 150, change_kind::none, 0, true, {140, 130, 120}},
      {"a key added after the current one", 150, change_kind::add, 155, false, {155, 160, 170}},
      {"a key added before it moves its entry", 150, change_kind::add, 145, false, {160, 170, 180}},
      {"a key added before it, back", 150, change_kind::add, 145, true, {145, 140, 130}},
      {"the next key deleted", 150, change_kind::remove, 160, false, {170, 180, 190}},
      {"the previous key deleted, back", 150, change_kind::remove, 140, true, {130, 120, 110}},
      {"the current key deleted", 150, change_kind::remove, 150, false, {160, 170, 180}},
      {"the current key deleted, back", 150, change_kind::remove, 150, true, {140, 130, 120}},
      {"over the end of the leaf", 300, change_kind::none, 0, false, {310, 320, 330}},
      {"back over the start of the leaf", 330, change_kind::none, 0, true, {320, 310, 300}},
      {"a key added at the start of the next leaf", 310, change_kind::add, 315, false, {315, 320, 330}},
      {"the first key of the next leaf deleted", 310, change_kind::remove, 320, false, {330, 340, 350}},
      {"the last key of the leaf before deleted, back", 320, change_kind::remove, 310, true, {300, 290, 280}},
      {"to the end of the index", 980, change_kind::none, 0, false, {990, 1000, 0}},
      {"to its beginning", 30, change_kind::none, 0, true, {20, 10, 0}},
      {"the last key deleted under the walk", 990, change_kind::remove, 1000, false, {0, 0, 0}},
  };
  fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(EQLKEY(kIndex, be_key(c.start).data()), position_of(c.start));
    apply(c.kind, c.key);
    EXPECT_EQ(walk(c.start, c.backwards, 3), c.expected);
    // The keys as they were, for the next case.
    apply(c.kind == change_kind::add ? change_kind::remove : c.kind == change_kind::remove ? change_kind::add : c.kind,
          c.key);
  }
  EXPECT_EQ(check().error, "");
}

// A walk of many steps in one call gives the keys and positions NXTKEY
// gives one by one, across leaves and to the end of the index, stops on
// the key its taker refuses (which stays current, as after that NXTKEY),
// and looks a leaf up once for all its steps in it.
TEST_F(KeyStep, AWalkOfManyStepsGivesWhatEachStepGives) {
  fill();
  struct Taken {
    Bytes key = Bytes(4);
    std::uint32_t last = 0;  // the key the taker refuses; 0: none
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> positions;
  };
  const auto take = [](void* context, std::uint32_t position) {
    Taken& t = *static_cast<Taken*>(context);
    t.keys.push_back(codec::load_be32(t.key.data()));
    t.positions.push_back(position);
    return t.keys.back() != t.last;
  };
  struct Case {
    const char* what;
    std::uint32_t start;
    std::uint32_t last;
    std::uint32_t keys;      // taken, each 10 past the one before
    std::uint32_t answer;    // NXTKEYS's: the last key's position, 0 at the end
  };
  const Case cases[] = {
      {"within a leaf", 150, 200, 5, position_of(200)},
      {"over two leaves", 300, 650, 35, position_of(650)},
      {"to the end of the index", 900, 0, 10, 0},
      {"from the last key", 1000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(EQLKEY(kIndex, be_key(c.start).data()), position_of(c.start));
    Taken t;
    t.last = c.last;
    EXPECT_EQ(NXTKEYS(kIndex, t.key.data(), take, &t), c.answer);
    EXPECT_EQ(error(), 0);
    ASSERT_EQ(t.keys.size(), c.keys);
    for (std::uint32_t k = 0; k < c.keys; ++k) {
      EXPECT_EQ(t.keys[k], c.start + 10 * (k + 1));
      EXPECT_EQ(t.positions[k], position_of(t.keys[k]));
    }
    // The walk goes on from where this one stopped, as NXTKEY would.
    Bytes next(4);
    const std::uint32_t after = NXTKEY(kIndex, next.data());
    if (c.answer == 0) {
      EXPECT_EQ(after, 0u);
    } else {
      EXPECT_EQ(codec::load_be32(next.data()), c.last + 10);
    }
  }
  ASSERT_EQ(EQLKEY(kIndex, be_key(10).data()), position_of(10));
  const std::uint32_t requests = ixWNGV->plat.io_counters[IX_IOC_BUFFER_0];
  Taken t;
  t.last = 200;
  EXPECT_EQ(NXTKEYS(kIndex, t.key.data(), take, &t), position_of(200));
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_BUFFER_0] - requests, 1u) << "twenty steps in one leaf";
}

TEST_F(KeyStep, AStepStaysOnTheCurrentLeaf) {
  fill();
  ASSERT_EQ(EQLKEY(kIndex, be_key(150).data()), position_of(150));
  const std::uint32_t requests = ixWNGV->plat.io_counters[IX_IOC_BUFFER_0];
  EXPECT_EQ(walk(150, false, 2), (std::vector<std::uint32_t>{160, 170}));
  EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_BUFFER_0] - requests, 2u);   // one node each
  // A target that is not the current key is searched for from the root.
  Bytes got(4);
  EXPECT_EQ(GTKEY(kIndex, be_key(500).data(), got.data()), position_of(510));
  EXPECT_EQ(got, be_key(510));
}

TEST_F(KeyStep, AStepOverASplitOrAnEmptiedLeafUnderTheCurrentKey) {
  fill();
  // 36 keys after 150 overfill its leaf (31 + 36 > 60): it splits under the
  // current key.
  ASSERT_EQ(EQLKEY(kIndex, be_key(150).data()), position_of(150));
  for (std::uint32_t k = 151; k < 190; ++k)
    if (k % 10 != 0) apply(change_kind::add, k);
  EXPECT_EQ(walk(150, false, 4), (std::vector<std::uint32_t>{151, 152, 153, 154}));
  ASSERT_EQ(EQLKEY(kIndex, be_key(150).data()), position_of(150));
  for (std::uint32_t k = 141; k <= 149; ++k) apply(change_kind::add, k);
  EXPECT_EQ(walk(150, true, 3), (std::vector<std::uint32_t>{149, 148, 147}));

  // The leaf 320-620 emptied: the step passes it both ways.
  ASSERT_EQ(EQLKEY(kIndex, be_key(310).data()), position_of(310));
  for (std::uint32_t k = 320; k <= 620; k += 10) apply(change_kind::remove, k);
  EXPECT_EQ(walk(310, false, 2), (std::vector<std::uint32_t>{630, 640}));
  ASSERT_EQ(EQLKEY(kIndex, be_key(630).data()), position_of(630));
  EXPECT_EQ(walk(630, true, 2), (std::vector<std::uint32_t>{310, 300}));
  EXPECT_EQ(check().error, "");
}

// A step from the key the step before found takes the leaf that step left
// it in without looking it up again, only while no node buffer has been
// touched since: whatever came between (the buffer reused for another
// index's node of the same number, the index closed and opened again, the
// leaf changed and changed back, split under the key), the step answers as
// the search would, and the walk counts one buffer request a step. A record
// walk steps by GTKEY of the current key, a key walk by NXTKEY.
class LeafFinger : public KeyStep {
 protected:
  std::vector<std::uint32_t> steps(bool byNext, std::uint32_t from, int n) {
    if (!byNext) return walk(from, false, n);
    std::vector<std::uint32_t> keys;
    Bytes got(4);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t p = NXTKEY(kIndex, got.data());
      EXPECT_EQ(error(), 0);
      keys.push_back(p == 0 ? 0 : codec::load_be32(got.data()));
      if (p != 0) {
        EXPECT_EQ(p, position_of(keys.back()));
      }
    }
    return keys;
  }
  void stepsSeeWhatCameBetween(bool byNext);
};

TEST_F(LeafFinger, ARecordWalksStepSeesWhatCameBetween) { stepsSeeWhatCameBetween(false); }
TEST_F(LeafFinger, AKeyWalksStepSeesWhatCameBetween) { stepsSeeWhatCameBetween(true); }

void LeafFinger::stepsSeeWhatCameBetween(bool byNext) {
  fill();
  // A second index laid out as the first, its nodes at the same numbers,
  // with more leaves than there are node buffers.
  constexpr std::int16_t kOther = 3;
  const std::string other = path("other.idx");
  ASSERT_EQ(CREIDX(kOther, other.c_str(), 4, 0, 0, 0, 0, 0x0800), 0);
  for (std::uint32_t i = 10; i <= 4000; i += 10) ASSERT_EQ(ADDKEY(kOther, be_key(i).data(), i, 0), 0);
  struct Case {
    const char* what;
    std::function<void()> between;
    std::vector<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"nothing", [] {}, {170, 180}},
      {"the buffers reused for the other index",
       [&] {
         Bytes got(4);
         for (std::uint32_t i = 10; i <= 4000; i += 310) ASSERT_NE(EQLKEY(kOther, be_key(i).data()), 0u) << i;
         ASSERT_NE(GTKEY(kOther, be_key(150).data(), got.data()), 0u);
       },
       {170, 180}},
      {"the index closed and opened again",
       [&] {
         close_index();
         open_index();
         ASSERT_EQ(EQLKEY(kIndex, be_key(160).data()), position_of(160));
       },
       {170, 180}},
      {"a key added and deleted again in the leaf",
       [&] {
         apply(change_kind::add, 165);
         apply(change_kind::remove, 165);
       },
       {170, 180}},
      {"a key added before the current one, which moves its entry",
       [&] {
         apply(change_kind::add, 145);
       },
       {170, 180}},
      {"a key added after the current one", [&] { apply(change_kind::add, 165); }, {165, 170}},
      {"the leaf split under the current key",
       [&] {
         for (std::uint32_t k = 161; k < 200; ++k)
           if (k % 10 != 0 && k != 165) apply(change_kind::add, k);
       },
       {161, 162}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(EQLKEY(kIndex, be_key(150).data()), position_of(150));
    ASSERT_EQ(steps(byNext, 150, 1), std::vector<std::uint32_t>{160});
    c.between();
    const std::uint32_t requests = ixWNGV->plat.io_counters[IX_IOC_BUFFER_0];
    EXPECT_EQ(steps(byNext, 160, 2), c.expected);
    if (std::string(c.what) == "nothing") {
      EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_BUFFER_0] - requests, 2u);
    }
  }
  EXPECT_EQ(check().error, "");
  ASSERT_EQ(CLSFIL(kOther, 0), 0);
}

// An equal find of the key the index stands on (a card read again by its
// identifier) takes the leaf the find or step before left it in, only while
// no node buffer has been touched since: whatever came between, it answers
// as the search from the root would, and a find with nothing between counts
// one buffer request.
TEST_F(LeafFinger, AnEqualFindOfTheCurrentKeySeesWhatCameBetween) {
  fill();
  constexpr std::int16_t kOther = 3;
  const std::string other = path("other.idx");
  ASSERT_EQ(CREIDX(kOther, other.c_str(), 4, 0, 0, 0, 0, 0x0800), 0);
  for (std::uint32_t i = 10; i <= 4000; i += 10) ASSERT_EQ(ADDKEY(kOther, be_key(i).data(), i, 0), 0);
  constexpr std::uint32_t kMoved = 77;
  struct Case {
    const char* what;
    std::function<void()> between;
    std::uint32_t expected;  // the find's position
    std::uint32_t next;      // the key after it, when found
    std::function<void()> restore;
  };
  const Case cases[] = {
      {"nothing", [] {}, position_of(160), 170, [] {}},
      {"the buffers reused for the other index",
       [&] {
         for (std::uint32_t i = 10; i <= 4000; i += 310) ASSERT_NE(EQLKEY(kOther, be_key(i).data()), 0u) << i;
       },
       position_of(160), 170, [] {}},
      {"the index closed and opened again",
       [&] {
         close_index();
         open_index();
       },
       position_of(160), 170, [] {}},
      {"a key added before the current one, which moves its entry", [&] { apply(change_kind::add, 145); },
       position_of(160), 170, [] {}},
      {"the key deleted", [&] { apply(change_kind::remove, 160); }, 0, 0, [&] { apply(change_kind::add, 160); }},
      {"the key moved to another record",
       [&] {
         apply(change_kind::remove, 160);
         ASSERT_EQ(ADDKEY(kIndex, be_key(160).data(), kMoved, 0), 0);
       },
       kMoved, 170,
       [&] {
         ASSERT_EQ(DELCHK(kIndex, be_key(160).data(), kMoved), 0);
         apply(change_kind::add, 160);
       }},
      {"the leaf split under the current key",
       [&] {
         for (std::uint32_t k = 141; k < 200; ++k)
           if (k % 10 != 0 && k != 145) apply(change_kind::add, k);
       },
       position_of(160), 161, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A step to the key notes its leaf, as the find of it does.
    ASSERT_EQ(EQLKEY(kIndex, be_key(150).data()), position_of(150));
    ASSERT_EQ(walk(150, false, 1), std::vector<std::uint32_t>{160});
    ASSERT_EQ(EQLKEY(kIndex, be_key(160).data()), position_of(160));
    c.between();
    const std::uint32_t requests = ixWNGV->plat.io_counters[IX_IOC_BUFFER_0];
    EXPECT_EQ(EQLKEY(kIndex, be_key(160).data()), c.expected);
    EXPECT_EQ(error(), 0);
    if (std::string(c.what) == "nothing") {
      EXPECT_EQ(ixWNGV->plat.io_counters[IX_IOC_BUFFER_0] - requests, 1u);
    }
    // The find stands on the key it found, from which a walk goes on.
    if (c.expected != 0) {
      Bytes got(4);
      const std::uint32_t p = NXTKEY(kIndex, got.data());
      EXPECT_EQ(codec::load_be32(got.data()), c.next);
      EXPECT_EQ(p, position_of(c.next));
    }
    c.restore();
  }
  EXPECT_EQ(check().error, "");
  ASSERT_EQ(CLSFIL(kOther, 0), 0);
}

// The stock set opened shared, walked by id while another process changes it.
class SharedWalk : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    for (std::uint32_t id = 10; id <= 3000; id += 10) ASSERT_TRUE(add_numbered(d, id)) << id;
    name_ = tstfnm(d)->name;
    ASSERT_EQ(CLISAM(), 0);
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNRFIL(-1, name_.c_str(), IX_FM_SHARED), d);
  }

  // Runs `change` in a second process on its own shared open of the set.
  template <typename F>
  void in_other_process(F change) {
    const int child = testing_support::in_child([&] {
      if (REGISAM("child") != 0 || INTISAMX(6, 247, 16, 6, 0) != 0) return false;
      if (OPNRFIL(-1, name_.c_str(), IX_FM_SHARED) != d) return false;
      return change() && CLISAM() == 0;
    });
    ASSERT_EQ(child, 0);
  }

  static bool add(std::int16_t datfile, std::uint32_t id) { return add_numbered(datfile, id); }
  static bool remove(std::int16_t datfile, std::uint32_t id) { return remove_by_id(datfile, id); }
  std::vector<std::uint32_t> steps(int (*op)(std::int16_t, void*), int n) {
    std::vector<std::uint32_t> ids;
    Bytes out(kStockLength);
    for (int i = 0; i < n; ++i) ids.push_back(op(by_id, out.data()) == 0 ? stock_id(out) : 0);
    return ids;
  }

  std::string name_;
};

TEST_F(SharedWalk, AStepSeesWhatAnotherProcessChangedSinceTheLastOne) {
  Bytes key = id_key(1000), out(kStockLength);
  ASSERT_EQ(EQLREC(by_id, key.data(), out.data()), 0);
  EXPECT_EQ(steps(NXTREC, 1), (std::vector<std::uint32_t>{1010}));

  // Keys right after the current one and the one after them gone.
  in_other_process([&] { return add(d, 1011) && add(d, 1012) && remove(d, 1020); });
  EXPECT_EQ(steps(NXTREC, 3), (std::vector<std::uint32_t>{1011, 1012, 1030}));

  // Enough keys after the current one to split its leaf, the next one gone.
  in_other_process([&] {
    for (std::uint32_t id = 1031; id <= 1039; ++id)
      if (!add(d, id)) return false;
    for (std::uint32_t id = 3001; id <= 3400; ++id)
      if (!add(d, id)) return false;
    for (std::uint32_t id = 1041; id <= 1330; id += 10)
      if (!add(d, id) || !add(d, id + 1) || !add(d, id + 2)) return false;
    return remove(d, 1031);
  });
  EXPECT_EQ(steps(NXTREC, 3), (std::vector<std::uint32_t>{1032, 1033, 1034}));
  EXPECT_EQ(steps(PRVREC, 4), (std::vector<std::uint32_t>{1033, 1032, 1030, 1012}));

  // The records before the current one gone: back over them to the rest.
  in_other_process([&] {
    for (std::uint32_t id : {1011u, 1000u, 1010u})
      if (!remove(d, id)) return false;
    return true;
  });
  EXPECT_EQ(steps(PRVREC, 2), (std::vector<std::uint32_t>{990, 980}));
  EXPECT_EQ(sets_disagree(d, 3), "");
}

}  // namespace
}  // namespace isam::testing
