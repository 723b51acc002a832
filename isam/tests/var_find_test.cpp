// The variable-length finders and set finders over a coded set whose
// records carry tails of different lengths after the 8-byte fixed part.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/access/current_position.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_tables.h"
#include "isam/access/isam_var_record.h"
#include "isam/access/key_set.h"
#include "isam/core/errors.h"
#include "isam/tests/support/coded_set_fixture.h"
#include "isam/tree/key_search.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes rec(const char* code, std::size_t tail) {
  Bytes r(CodedSetTest::kFixedPart + tail, static_cast<std::uint8_t>('a' + tail % 26));
  std::memcpy(r.data(), code, 3);
  r[3] = 'g';
  return r;
}

class VarFindTest : public CodedSetTest {
 protected:
  VarFindTest() : CodedSetTest(true) {}

  std::uint32_t add(const Bytes& r) {
    Bytes copy = r;
    EXPECT_EQ(ADDVREC(d_, copy.data(), static_cast<std::uint32_t>(copy.size())), 0);
    return GETCURP(d_);
  }
  // The code of the record a finder put in `buf`, with the length it reported.
  static std::string code_of(const Bytes& buf, std::int32_t length) {
    return std::string(reinterpret_cast<const char*>(buf.data()), 3) + "/" + std::to_string(length);
  }
  using step = int (*)(std::int16_t, void*, std::int32_t*);
  // Every record from `first` on through `next` (a 200-byte buffer each
  // time), which must end with no record found.
  static std::vector<std::string> walk(std::int16_t filno, step first, step next) {
    Bytes buf(200);
    std::int32_t length = 200;
    std::vector<std::string> seen;
    for (int rc = first(filno, buf.data(), &length); rc == 0; rc = next(filno, buf.data(), &length)) {
      seen.push_back(code_of(buf, length));
      length = 200;
    }
    EXPECT_EQ(ixWNGV->isam_err, IX_NO_MORE);
    return seen;
  }
};

TEST_F(VarFindTest, ShortBufferGetsThePartThatFitsAndTheFullLength) {
  const Bytes forty = rec("KEY", 32);
  const std::uint32_t pos = add(forty);
  add(rec("ZZZ", 3));
  ASSERT_EQ(ADDVREC(d_, rec("XXX", 0).data(), kFixedPart), 0);  // another record current

  Bytes buf(40, 0xEE);
  std::int32_t length = 10;
  char target[4] = "KEY";
  ASSERT_EQ(EQLVREC(code_, target, buf.data(), &length), 0);
  EXPECT_EQ(length, 40);
  EXPECT_EQ(GETCURP(d_), pos);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 10, forty.begin()));
  EXPECT_EQ(Bytes(buf.begin() + 10, buf.end()), Bytes(30, 0xEE));

  // A buffer that holds it all gets it all.
  length = 40;
  ASSERT_EQ(EQLVREC(code_, target, buf.data(), &length), 0);
  EXPECT_EQ(buf, forty);
  EXPECT_EQ(length, 40);
}

TEST_F(VarFindTest, WalksByIndexBothWaysOverRecordsOfDifferentLengths) {
  add(rec("CCC", 0));
  add(rec("AAA", 50));
  add(rec("DDD", 7));
  add(rec("BBB", 120));
  EXPECT_EQ(walk(code_, FRSVREC, NXTVREC), (std::vector<std::string>{"AAA/58", "BBB/128", "CCC/8", "DDD/15"}));
  EXPECT_EQ(walk(code_, LSTVREC, PRVVREC), (std::vector<std::string>{"DDD/15", "CCC/8", "BBB/128", "AAA/58"}));
  EXPECT_EQ(GETCURP(d_), EQLKEY(code_, "AAA"));
}

TEST_F(VarFindTest, PhysicalOrderGoesForwardOnlyAndPassesFreedSpace) {
  add(rec("CCC", 20));
  add(rec("AAA", 3));
  add(rec("BBB", 40));
  std::uint8_t aaa[4] = "AAA";
  Bytes buf(100);
  std::int32_t length = 100;
  ASSERT_EQ(EQLVREC(code_, aaa, buf.data(), &length), 0);
  ASSERT_EQ(DELVREC(d_), 0);

  EXPECT_EQ(walk(d_, FRSVREC, NXTVREC), (std::vector<std::string>{"CCC/28", "BBB/48"}));

  length = 100;
  EXPECT_EQ(PRVVREC(d_, buf.data(), &length), IX_WRONG_FILE_TYPE);
  EXPECT_EQ(LSTVREC(d_, buf.data(), &length), IX_WRONG_FILE_TYPE);
  // The fixed-length forms still refuse a variable-length file.
  EXPECT_EQ(FRSREC(d_, buf.data()), IX_WRONG_FILE_TYPE);
}

TEST_F(VarFindTest, ReadAtAPositionTakesTheRecordThere) {
  const std::uint32_t pos = add(rec("AAA", 12));
  add(rec("BBB", 1));
  Bytes buf(30);
  std::int32_t length = 30;
  ASSERT_EQ(REDIVREC(d_, pos, buf.data(), &length), 0);
  EXPECT_EQ(code_of(buf, length), "AAA/20");
  EXPECT_EQ(GETCURP(d_), pos);
}

TEST_F(VarFindTest, MissingOrNegativeLengthIsRefused) {
  add(rec("AAA", 4));
  Bytes buf(20);
  char target[4] = "AAA";
  std::int32_t negative = -1;
  struct Case {
    const char* name;
    int rc;
    int expected;
  };
  const Case cases[] = {
      {"EQLVREC null", EQLVREC(code_, target, buf.data(), nullptr), IX_NO_LENGTH_ARG},
      {"GTEVREC null", GTEVREC(code_, target, buf.data(), nullptr), IX_NO_LENGTH_ARG},
      {"NXTVREC null", NXTVREC(code_, buf.data(), nullptr), IX_NO_LENGTH_ARG},
      {"REDIVREC null", REDIVREC(d_, 1, buf.data(), nullptr), IX_NO_LENGTH_ARG},
      {"FRSVSET null", FRSVSET(code_, target, buf.data(), 1, nullptr), IX_NO_LENGTH_ARG},
      {"NXTVSET null", NXTVSET(code_, buf.data(), nullptr), IX_NO_LENGTH_ARG},
      {"EQLVREC negative", EQLVREC(code_, target, buf.data(), &negative), IX_NEGATIVE_LEN_ARG},
      {"FRSVREC negative", FRSVREC(d_, buf.data(), &negative), IX_NEGATIVE_LEN_ARG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  EXPECT_EQ(negative, -1);
}

// Between the find and the read the found key is spoilt once, so that the
// first read is found changed and the find runs again.
class VarRecheckTest : public VarFindTest {
 protected:
  static inline int spoilt = 0;
  static void spoil(std::int16_t, std::uint32_t) {
    if (spoilt++ == 0) setfndval("###", 3);
  }
  void SetUp() override {
    VarFindTest::SetUp();
    spoilt = 0;
    ixfound_hook = &VarRecheckTest::spoil;
  }
  void TearDown() override {
    ixfound_hook = nullptr;
    VarFindTest::TearDown();
  }
};

TEST_F(VarRecheckTest, RetryReadsIntoTheBufferSizeGivenNotTheLengthReturned) {
  const Bytes forty = rec("BBB", 32);
  add(forty);
  Bytes exact(10);  // ASan catches a retry that reads 40 bytes into it
  std::int32_t length = 10;
  char target[4] = "BAA";
  ASSERT_EQ(GTEVREC(code_, target, exact.data(), &length), 0);
  EXPECT_EQ(spoilt, 2);
  EXPECT_EQ(length, 40);
  EXPECT_TRUE(std::equal(exact.begin(), exact.end(), forty.begin()));
}

TEST_F(VarFindTest, SetIsWalkedBothWaysWithLengths) {
  add(rec("AA9", 1));
  add(rec("AB1", 22));
  add(rec("AB2", 5));
  add(rec("AC1", 9));
  Bytes buf(40);
  std::int32_t length = 40;
  char target[4] = "AB";
  ASSERT_EQ(FRSVSET(code_, target, buf.data(), 2, &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB1/30");
  length = 40;
  ASSERT_EQ(NXTVSET(code_, buf.data(), &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB2/13");
  length = 40;
  EXPECT_EQ(NXTVSET(code_, buf.data(), &length), IX_NO_MORE);

  std::memcpy(target, "AB", 3);
  length = 40;
  ASSERT_EQ(LSTVSET(code_, target, buf.data(), 2, &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB2/13");
  length = 40;
  ASSERT_EQ(PRVVSET(code_, buf.data(), &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB1/30");
  length = 40;
  EXPECT_EQ(PRVVSET(code_, buf.data(), &length), IX_NO_MORE);

  // A set on the current record's key, then its neighbour.
  length = 40;
  ASSERT_EQ(MIDVSET(code_, buf.data(), 2, &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB1/30");
  length = 40;
  ASSERT_EQ(NXTVSET(code_, buf.data(), &length), 0);
  EXPECT_EQ(code_of(buf, length), "AB2/13");
}

}  // namespace

namespace {

// An index whose key may reach into the unread part cannot be checked on a
// short read: the record is taken and the full re-read checks it.
TEST_F(VarRecheckTest, KeyLeftUncheckedByAShortReadIsCheckedByTheFullReread) {
  add(rec("BBB", 32));
  ixisament(code_)->row.variable_field = 1;
  Bytes part(10);
  std::int32_t length = 10;
  char target[4] = "BAA";
  ASSERT_EQ(GTEVREC(code_, target, part.data(), &length), 0);
  EXPECT_EQ(spoilt, 1);
  EXPECT_EQ(ixWNGV->isam->pending_key_check, code_ + 1);
  Bytes whole(40);
  EXPECT_EQ(REDVREC(d_, whole.data(), 40), IX_REC_CHANGED);

  // Read in full, the same mismatch is found at once and the find repeated.
  spoilt = 0;
  length = 40;
  ASSERT_EQ(GTEVREC(code_, target, whole.data(), &length), 0);
  EXPECT_EQ(spoilt, 2);
  EXPECT_EQ(ixWNGV->isam->pending_key_check, 0);
  EXPECT_EQ(REDVREC(d_, whole.data(), 40), 0);
}

}  // namespace
