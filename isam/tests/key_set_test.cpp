/*
 * Checks walks over records whose keys share a prefix, on four records added out of key order.
 * FRSSET, LSTSET or MIDSET starts a set on an index; NXTSET and PRVSET then take only the index
 * and a buffer, so they depend on the set state that the start left. CHGSET selects which numbered
 * set these calls work on.
 */
#include "isam/access/key_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/core/errors.h"
#include "isam/tests/support/coded_set_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class KeySetTest : public CodedSetTest {
 protected:
  void SetUp() override {
    CodedSetTest::SetUp();
    for (const char* c : {"AB2", "AC1", "AA9", "AB1"}) {
      Bytes r(kFixedPart, '.');
      std::memcpy(r.data(), c, 3);
      r[3] = 'g';
      ASSERT_EQ(ADDREC(d_, r.data()), 0);
    }
  }
  // The code of the record read into `buffer_`.
  std::string code() const { return std::string(buffer_, buffer_ + 3); }

  char buffer_[kFixedPart] = {};
};

TEST_F(KeySetTest, WalksForwardsAndBackwardsInsideThePrefix) {
  char target[3] = {'A', 'B', 'x'};
  // Length 2 makes AB the prefix, so the x takes no part and the lowest match is AB1.
  ASSERT_EQ(FRSSET(code_, target, buffer_, 2), 0);
  EXPECT_EQ(code(), "AB1");
  ASSERT_EQ(NXTSET(code_, buffer_), 0);
  EXPECT_EQ(code(), "AB2");
  EXPECT_EQ(NXTSET(code_, buffer_), IX_NO_MORE);
  // A step past the end leaves the last record read in the buffer.
  EXPECT_EQ(code(), "AB2");

  char again[3] = {'A', 'B', 'x'};
  ASSERT_EQ(LSTSET(code_, again, buffer_, 2), 0);
  EXPECT_EQ(code(), "AB2");
  ASSERT_EQ(PRVSET(code_, buffer_), 0);
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(PRVSET(code_, buffer_), IX_NO_MORE);

  // A prefix no key has.
  char none[3] = {'A', 'Z', 0};
  EXPECT_EQ(FRSSET(code_, none, buffer_, 2), IX_NO_MORE);
}

TEST_F(KeySetTest, MidsetStartsAtTheCurrentRecord) {
  char target[3] = {'A', 'B', '2'};
  ASSERT_EQ(EQLREC(code_, target, buffer_), 0);
  // MIDSET takes no target: the prefix AB comes from the record EQLREC made current.
  ASSERT_EQ(MIDSET(code_, buffer_, 2), 0);
  EXPECT_EQ(code(), "AB2");
  ASSERT_EQ(PRVSET(code_, buffer_), 0);
  EXPECT_EQ(code(), "AB1");
  EXPECT_EQ(PRVSET(code_, buffer_), IX_NO_MORE);
}

TEST_F(KeySetTest, NumberedSetsAndErrors) {
  EXPECT_EQ(NXTSET(code_, buffer_), IX_NO_CURRENT_SET);
  char target[3] = {'A', 'B', 0};
  EXPECT_EQ(FRSSET(code_, target, buffer_, -1), IX_NEGATIVE_LEN_ARG);
  // Clears the current record, without which MIDSET has nothing to start from.
  ASSERT_EQ(SETCURI(d_, 0, nullptr, 0), 0);
  EXPECT_EQ(MIDSET(code_, buffer_, 2), IX_NO_CURRENT);

  ASSERT_EQ(CHGSET(1), 0);
  ASSERT_EQ(FRSSET(code_, target, buffer_, 2), 0);
  ASSERT_EQ(CHGSET(7), 0);   // same bucket as 1
  EXPECT_EQ(NXTSET(code_, buffer_), IX_NO_CURRENT_SET);
  char a[3] = {'A', 0, 0};
  ASSERT_EQ(FRSSET(code_, a, buffer_, 1), 0);
  EXPECT_EQ(code(), "AA9");
  ASSERT_EQ(CHGSET(1), 0);
  // Set 1 goes on from AB1 to AB2, although set 7 was meanwhile started on AA9.
  ASSERT_EQ(NXTSET(code_, buffer_), 0);
  EXPECT_EQ(code(), "AB2");
  // A set is current on its own index only.
  EXPECT_EQ(NXTSET(group_, buffer_), IX_NO_CURRENT_SET);
  EXPECT_EQ(FRESET(), 0);
  EXPECT_EQ(NXTSET(code_, buffer_), IX_NO_CURRENT_SET);
}

}  // namespace
