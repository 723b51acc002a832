#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_counters.h"
#include "lists/access/file_access.h"
#include "lists/tests/support/list_company_file.h"

namespace {

constexpr std::int16_t kCash = 7;
constexpr int kSetIndex = 2;  // set id at 68, line at 72: unique, 8 bytes
// Sets and their line counts: set 20 spans several steps of any size below.
constexpr std::int32_t kSets[][2] = {{10, 5}, {20, 40}, {30, 3}};

// What a walk handed out, how it ended, and what the next single key step
// finds after it: the position it left.
struct Walked {
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::int32_t> positions;
  int dmErrorAtEnd = 0;
  int errorAtEnd = 0;
  bool nextFound = false;
  std::vector<std::uint8_t> nextKey;
  int dmErrorAfterNext = 0;
  bool operator==(const Walked&) const = default;
};

// A company file the test fills, and the list engine's access to it.
class KeyStepsFile : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    if (!keyOperationsBuilt()) GTEST_SKIP() << "the Data Manager's key operations are not built yet";
    fill();
    access = std::make_unique<FileAccess>(fHandle);
  }
  void TearDown() override {
    access.reset();
    ListCompanyFile::TearDown();
  }
  virtual void fill() = 0;

  std::unique_ptr<FileAccess> access;
};

class FileAccessKeySteps : public KeyStepsFile {
 protected:
  void fill() override {
    for (const auto& [set, lines] : kSets) {
      for (std::int32_t l = 0; l < lines; ++l) {
        CashLine line;
        line.id = set * 100 + l + 1;
        line.set = set;
        line.line = l;
        put(line);
      }
    }
  }

  void finish(Walked& w) {
    w.dmErrorAtEnd = access->GetDMError();
    w.errorAtEnd = access->GetError();
    std::uint8_t key[64] = {};
    int length = sizeof key;
    w.nextFound = access->NextKey(kCash, kSetIndex, 0, key, &length, nullptr);
    if (w.nextFound) w.nextKey.assign(key, key + length);
    w.dmErrorAfterNext = access->GetDMError();
  }

  // The first key: the equal walk's own, or for kCmprLE the first at or
  // above `from`.
  bool first(std::uint16_t flags, const std::uint8_t* search, int length, CmprType cmpr, const std::uint8_t* from,
             std::uint8_t* key, int* got, std::int32_t* position) {
    return cmpr == kCmprLE ? access->FirstKeyMatch(kCash, kSetIndex, flags, from, 4, kCmprGE, key, got, position)
                           : access->FirstKeyMatch(kCash, kSetIndex, flags, search, length, cmpr, key, got, position);
  }

  // The first key, then NextKeyMatch one call at a time.
  Walked single(std::uint16_t flags, const std::uint8_t* search, int length, CmprType cmpr,
                const std::uint8_t* from) {
    Walked w;
    std::uint8_t key[260];
    int got = sizeof key;
    std::int32_t at = 0;
    for (bool found = first(flags, search, length, cmpr, from, key, &got, &at); found;
         found = access->NextKeyMatch(kCash, kSetIndex, flags, search, length, cmpr, key, &got, &at)) {
      w.keys.emplace_back(key, key + got);
      w.positions.push_back(at);
      got = sizeof key;
    }
    finish(w);
    return w;
  }

  // The first key, then NextKeyMatches of `steps` steps a call.
  Walked batched(std::uint16_t flags, const std::uint8_t* search, int length, CmprType cmpr,
                 const std::uint8_t* from, int steps) {
    Walked w;
    std::uint8_t key[260];
    int got = sizeof key;
    std::int32_t at = 0;
    if (first(flags, search, length, cmpr, from, key, &got, &at)) {
      w.keys.emplace_back(key, key + got);
      w.positions.push_back(at);
      std::vector<std::uint8_t> keys(static_cast<std::size_t>(steps) * kFAKeyMatchLength);
      std::vector<std::int32_t> positions(static_cast<std::size_t>(steps));
      for (bool more = true; more;) {
        int stride = 0;
        const int n = access->NextKeyMatches(kCash, kSetIndex, flags, search, length, cmpr, keys.data(), steps,
                                             &stride, &more, positions.data());
        for (int i = 0; i < n; ++i) {
          w.keys.emplace_back(&keys[i * stride], &keys[i * stride] + stride);
          w.positions.push_back(positions[i]);
        }
      }
    }
    finish(w);
    return w;
  }
};

TEST_F(FileAccessKeySteps, StepsTakenSeveralAtATimeHandOutWhatSingleStepsDoAndEndWhereTheyEnd) {
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::int32_t set;  // searched as its 4 big-endian bytes
    int length;        // of the search: 0 none, past 4 zeros follow
    std::size_t keys;  // written out by hand from kSets
    CmprType cmpr = kCmprEQ;
    std::int32_t from = 0;  // kCmprLE: the first key is the first at or above this set
  };
  const Case cases[] = {
      {"a set spanning several steps", kFAKeyValueIn, 20, 4, 40},
      {"the first set", kFAKeyValueIn, 10, 4, 5},
      {"the last set: the walk ends at the end of the index", kFAKeyValueIn, 30, 4, 3},
      {"no search: every key", kFAKeyValueIn, 0, 0, 48},
      {"two bytes every key shares", kFAKeyValueIn, 0, 2, 48},
      {"search bytes already stored", 0, 20, 4, 40},
      {"a search past the stored key: its zeros cover line 0 alone", kFAKeyValueIn, 20, 9, 1},
      {"keys converted back", kFAKeyValueIn | kFAKeyValueOut, 20, 4, 40},
      {"a set with no lines", kFAKeyValueIn, 25, 4, 0},
      {"up to a set: every set before it too", kFAKeyValueIn, 20, 4, 45, kCmprLE, 10},
      {"up to a set with no lines", kFAKeyValueIn, 25, 4, 45, kCmprLE, 10},
      {"up to a set from the set itself", kFAKeyValueIn, 20, 4, 40, kCmprLE, 20},
      {"up to past the last set: to the end of the index", kFAKeyValueIn, 99, 4, 48, kCmprLE, 0},
      {"up to a set from beyond it: the first key alone", kFAKeyValueIn, 10, 4, 1, kCmprLE, 20},
  };
  for (const Case& c : cases) {
    std::uint8_t search[16] = {};
    codec::store_be32(search, static_cast<std::uint32_t>(c.set));
    std::uint8_t from[4];
    codec::store_be32(from, static_cast<std::uint32_t>(c.from));
    // A caller's bytes already in stored form.
    if ((c.flags & kFAKeyValueIn) == 0) {
      ASSERT_TRUE(access->TransformIXKey(kCash, kSetIndex, search, sizeof search));
    }
    const std::uint8_t* given = c.length == 0 ? nullptr : search;
    const Walked expected = single(c.flags, given, c.length, c.cmpr, from);
    EXPECT_EQ(expected.keys.size(), c.keys) << c.name;
    for (const int steps : {1, 3, 7, 32, 100}) {
      SCOPED_TRACE(std::string(c.name) + ", steps " + std::to_string(steps));
      const Walked walked = batched(c.flags, given, c.length, c.cmpr, from, steps);
      EXPECT_EQ(walked.keys, expected.keys);
      EXPECT_EQ(walked.positions, expected.positions);
      EXPECT_EQ(walked.dmErrorAtEnd, expected.dmErrorAtEnd);
      EXPECT_EQ(walked.errorAtEnd, expected.errorAtEnd);
      EXPECT_EQ(walked.nextFound, expected.nextFound);
      EXPECT_EQ(walked.nextKey, expected.nextKey);
      EXPECT_EQ(walked.dmErrorAfterNext, expected.dmErrorAfterNext);
    }
  }
}

TEST_F(FileAccessKeySteps, AWholeSetTakesOneCallForEveryStepsKeys) {
  std::uint8_t search[4];
  codec::store_be32(search, 20);
  std::uint8_t key[260];
  int got = sizeof key;
  ASSERT_TRUE(access->FirstKeyMatch(kCash, kSetIndex, kFAKeyValueIn, search, 4, kCmprEQ, key, &got, nullptr));
  DMResetCounters();
  std::vector<std::uint8_t> keys(16 * kFAKeyMatchLength);
  std::size_t handed = 0;
  int calls = 0;
  for (bool more = true; more; ++calls) {
    int stride = 0;
    handed += static_cast<std::size_t>(
        access->NextKeyMatches(kCash, kSetIndex, kFAKeyValueIn, search, 4, kCmprEQ, keys.data(), 16, &stride, &more));
  }
  EXPECT_EQ(handed, 39u);
  // 39 keys and the first of set 30, which ends the walk: 40 steps.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(DMReadCounters().keysStepped, 40u);
  EXPECT_LE(DMReadCounters().calls, 4u) << "the search's conversion and three calls of steps";
}

// Member file 8 by index 12: the currency at 120, then the identifier.
constexpr std::int16_t kCurrencyFile = 8;
constexpr int kCurrencyIndex = 12;

class FileAccessIdSteps : public KeyStepsFile {
 protected:
  void fill() override {
    // Index 2 keys on 52 and 56 without duplicates.
    for (std::int32_t id = 1; id <= 45; ++id) {
      write(RecordImage(kCurrencyFile, id).i32(52, id).i32(120, id <= 5 ? 5 : 9));
    }
  }

  // A damaged record the Data Manager would refuse: identifier 0, currency
  // 9, written in the file's byte order straight into the member.
  void writeZeroIdentifier() {
    std::vector<std::uint8_t> bytes = RecordImage(kCurrencyFile, 0).bytes();
    codec::store_be32(bytes.data() + 120, 9);
    MEMFCB& block = state().GetMemFCB(kCurrencyFile);
    const DMIsamLockHold lock(state());
    std::uint32_t position = 0;
    ASSERT_EQ(block.InsertRecord(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &position).fErrorCode, 0);
  }

  // The identifiers of an ascending walk, then the key the next single step finds.
  struct Walk {
    std::vector<std::int32_t> ids;
    int dmError = 0;
    std::vector<std::uint8_t> next;
    bool operator==(const Walk&) const = default;
  };
  void finish(Walk& w) {
    w.dmError = access->GetDMError();
    std::uint8_t key[64] = {};
    int length = sizeof key;
    if (access->NextKey(kCurrencyFile, kCurrencyIndex, 0, key, &length, nullptr)) w.next.assign(key, key + length);
  }
  Walk single(const std::uint8_t* search, int length) {
    Walk w;
    for (std::int32_t id = access->FirstKeyMatchID(kCurrencyFile, kCurrencyIndex, search, length, kCmprEQ); id != 0;
         id = access->NextKeyMatchID(kCurrencyFile, kCurrencyIndex, search, length, kCmprEQ)) {
      w.ids.push_back(id);
    }
    finish(w);
    return w;
  }
  Walk batched(const std::uint8_t* search, int length, int steps) {
    Walk w;
    const std::int32_t first = access->FirstKeyMatchID(kCurrencyFile, kCurrencyIndex, search, length, kCmprEQ);
    if (first != 0) {
      w.ids.push_back(first);
      std::vector<std::int32_t> ids(static_cast<std::size_t>(steps));
      for (bool more = true; more;) {
        const int n = access->NextKeyMatchIDs(kCurrencyFile, kCurrencyIndex, search, length, ids.data(), steps, &more);
        w.ids.insert(w.ids.end(), ids.begin(), ids.begin() + n);
      }
    }
    finish(w);
    return w;
  }
};

TEST_F(FileAccessIdSteps, IdentifiersTakenSeveralStepsAtATimeEndWhereTheSingleWalkEnds) {
  struct Case {
    const char* name;
    std::int32_t currency;  // searched as its 4 big-endian bytes; 0: no search
    bool zeroRecord;        // a record with identifier 0 of currency 9 is added first
    std::size_t ids;        // written out by hand
  };
  const Case cases[] = {
      {"a prefix ending in the next currency", 5, false, 5},
      {"a prefix ending at the end of the index", 9, false, 40},
      {"every key", 0, false, 45},
      {"a 0 identifier ends the walk on its key", 0, true, 5},
  };
  for (const Case& c : cases) {
    if (c.zeroRecord) writeZeroIdentifier();
    std::uint8_t search[4];
    codec::store_be32(search, static_cast<std::uint32_t>(c.currency));
    const std::uint8_t* given = c.currency == 0 ? nullptr : search;
    const int length = c.currency == 0 ? 0 : 4;
    const Walk expected = single(given, length);
    EXPECT_EQ(expected.ids.size(), c.ids) << c.name;
    for (const int steps : {1, 4, 32}) {
      SCOPED_TRACE(std::string(c.name) + ", steps " + std::to_string(steps));
      EXPECT_EQ(batched(given, length, steps), expected);
    }
  }
}

}  // namespace
