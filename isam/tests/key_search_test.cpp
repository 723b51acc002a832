// Key searches at the edges: leaf boundaries, the ends of the index, the
// current key after changes, and an empty index.
#include <gtest/gtest.h>

#include "isam/core/errors.h"
#include "isam/tests/support/key_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace isam {
namespace {

using testing::be_key;
using testing::Bytes;

class KeySearch : public testing::KeyFileTest {
 protected:
  // Keys 10, 20, ..., 1000 at positions 1000 + key; even splits give leaves
  // of 31 keys, the first ending at key 310.
  void fill() {
    make_index(4, 0, false);
    for (std::uint32_t i = 10; i <= 1000; i += 10) ASSERT_EQ(ADDKEY(kIndex, be_key(i).data(), 1000 + i, 0), 0);
  }
  static std::uint32_t position_of(std::uint32_t key) { return key == 0 ? 0 : 1000 + key; }

  Bytes got = Bytes(4);
};

TEST_F(KeySearch, TargetedSearchesFindTheRightNeighbour) {
  fill();
  struct Case {
    const char* op;
    std::uint32_t target;
    std::uint32_t found;  // 0: none
  };
  const Case cases[] = {
      {"EQ", 310, 310}, {"EQ", 315, 0},    {"GE", 305, 310},  {"GE", 310, 310}, {"GT", 310, 320},
      {"GT", 1000, 0},  {"GE", 1001, 0},   {"LE", 310, 310},  {"LE", 319, 310}, {"LT", 320, 310},
      {"LT", 10, 0},    {"LE", 10, 10},    {"LT", 5, 0},      {"GE", 0, 10},    {"LE", 0xFFFFFFFF, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.target));
    const Bytes t = be_key(c.target);
    std::uint32_t p = 0;
    const std::string op = c.op;
    if (op == "EQ") p = EQLKEY(kIndex, t.data());
    if (op == "GE") p = GTEKEY(kIndex, t.data(), got.data());
    if (op == "GT") p = GTKEY(kIndex, t.data(), got.data());
    if (op == "LE") p = LTEKEY(kIndex, t.data(), got.data());
    if (op == "LT") p = LTKEY(kIndex, t.data(), got.data());
    EXPECT_EQ(p, position_of(c.found));
    EXPECT_EQ(error(), 0);
    if (c.found != 0 && op != "EQ") {
      EXPECT_EQ(got, be_key(c.found));
    }
  }
}

TEST_F(KeySearch, NextAndPreviousAtTheEnds) {
  fill();
  EXPECT_EQ(LSTKEY(kIndex, got.data()), position_of(1000));
  EXPECT_EQ(NXTKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(PRVKEY(kIndex, got.data()), position_of(990));
  EXPECT_EQ(got, be_key(990));
  EXPECT_EQ(FRSKEY(kIndex, got.data()), position_of(10));
  EXPECT_EQ(PRVKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(NXTKEY(kIndex, got.data()), position_of(20));
  // Across a leaf boundary both ways.
  EXPECT_EQ(EQLKEY(kIndex, be_key(310).data()), position_of(310));
  EXPECT_EQ(NXTKEY(kIndex, got.data()), position_of(320));
  EXPECT_EQ(PRVKEY(kIndex, got.data()), position_of(310));
  Bytes current(4);
  EXPECT_EQ(GETCURKL(kIndex, current.data()), 0);
  EXPECT_EQ(current, be_key(310));
}

TEST_F(KeySearch, CurrentKeyFollowsTheValueWhenTheIndexChanges) {
  fill();
  ASSERT_EQ(EQLKEY(kIndex, be_key(500).data()), position_of(500));
  // The current key goes away: the walk continues from its value.
  ASSERT_EQ(DELCHK(kIndex, be_key(500).data(), position_of(500)), 0);
  EXPECT_EQ(NXTKEY(kIndex, got.data()), position_of(510));
  // A key inserted before the current one shifts its entry number.
  ASSERT_EQ(ADDKEY(kIndex, be_key(505).data(), 7, 0), 0);
  EXPECT_EQ(PRVKEY(kIndex, got.data()), 7u);
  EXPECT_EQ(got, be_key(505));
  // A failed search leaves the saved value: the next key after 505.
  EXPECT_EQ(GTKEY(kIndex, be_key(2000).data(), got.data()), 0u);
  EXPECT_EQ(EQLKEY(kIndex, be_key(12).data()), 0u);
  EXPECT_EQ(NXTKEY(kIndex, got.data()), position_of(510));
}

TEST_F(KeySearch, EmptyIndexHasNoCurrentKey) {
  make_index(4, 0, false);
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(NXTKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(LSTKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(GTEKEY(kIndex, be_key(1).data(), got.data()), 0u);
  EXPECT_EQ(error(), 0);
  Bytes current = {1, 2, 3, 4};
  EXPECT_EQ(GETCURKL(kIndex, current.data()), 0);
  EXPECT_EQ(current, Bytes(4, 0));
  // Emptied again after keys came and went: still none.
  ASSERT_EQ(ADDKEY(kIndex, be_key(1).data(), 1, 0), 0);
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 1u);
  ASSERT_EQ(DELCHK(kIndex, be_key(1).data(), 1), 0);
  EXPECT_EQ(FRSKEY(kIndex, got.data()), 0u);
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(PRVKEY(kIndex, got.data()), 0u);
}

}  // namespace
}  // namespace isam
