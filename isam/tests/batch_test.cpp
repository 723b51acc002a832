/*
 * Checks batch retrieval and deletion through BATSET, along with the current-position calls and
 * the numbered batch and set tables. Each batch test stores records and their keys one level
 * below, describes the wanted keys in a request, and lets the first BATSET collect the matches and
 * fill a buffer. Later IX_BAT_CONTINUE calls hand out what did not fit, until IX_BATCH_EXHAUSTED
 * reports the end and frees the batch. The engine keeps the batch between calls under the current
 * batch number, so a batch neither exhausted nor deleted has to be freed before the next start,
 * which otherwise answers IX_BATCH_BUSY.
 */
#include "isam/access/batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/current_position.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/access/key_set.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"
#include "isam/tests/support/coded_set_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected bytes and buffer sizes below rest on this being 8: three code bytes, one group byte
// and four payload bytes.
constexpr std::uint16_t kRecordLength = CodedSetTest::kFixedPart;
constexpr std::uint32_t kFirst = 128;   // first record of a standalone fixed file with 8-byte records

// Record: code (3 text bytes at 0), group (1 byte at 3), payload (4 bytes).
Bytes item(const char* code, char group, const char* payload = "....") {
  // The copies read exactly 3 and 4 bytes whatever the string lengths, so `code` needs at least
  // three characters and `payload` at least four.
  Bytes r(kRecordLength);
  std::memcpy(r.data(), code, 3);
  r[3] = static_cast<std::uint8_t>(group);
  std::memcpy(r.data() + 4, payload, 4);
  return r;
}

// The index code_ holds the three code bytes as its key. The index group_ allows duplicates, so
// its key is the group byte followed by the four-byte record position, which keeps equal groups
// apart and in position order.
class BatchTest : public CodedSetTest {
 protected:
  // The default argument lets TEST_F construct this fixture without arguments for a fixed-length
  // file, while a derived fixture passes true for a variable-length one.
  explicit BatchTest(bool variable = false) : CodedSetTest(variable) {}

  // Adds the record and its keys through the file and key levels.
  std::uint32_t add(const Bytes& record) {
    // The write calls take a mutable buffer, so they get a copy and the keys are assembled from
    // the untouched `record`.
    Bytes copy = record;
    std::uint32_t pos = 0;
    if (variable_) {
      pos = NEWVREC(d_, static_cast<std::uint32_t>(copy.size()));
      // EXPECT is used because the fatal ASSERT forms need a function returning void, and this one
      // returns the position.
      EXPECT_NE(pos, 0u);
      EXPECT_EQ(WRTVREC(d_, pos, copy.data(), static_cast<std::uint32_t>(copy.size())), 0);
    } else {
      pos = NEWREC(d_);
      EXPECT_NE(pos, 0u);
      EXPECT_EQ(WRTREC(d_, pos, copy.data()), 0);
    }
    // Both indices must get their key, or a later batch on one of them would miss the record and
    // the delete tests would count wrongly.
    for (std::int16_t k : {code_, group_}) {
      const std::uint8_t* key = ixputk(k, record.data(), pos, 0, static_cast<std::uint32_t>(record.size()));
      EXPECT_NE(key, nullptr);
      // A failed key assembly has already been reported above; the check keeps the null pointer
      // from reaching ADDKEY.
      if (key != nullptr) {
        EXPECT_EQ(ADDKEY(k, key, pos, 0), 0);
      }
    }
    return pos;
  }

  // Builds a request matching keys that begin with `key`. The length leaves out the terminator, so
  // "AB" gives 2 and matches AB1 and AB2 but not AC1.
  static BATREQ prefix(const char* key) {
    BATREQ req;
    req.partial_length = static_cast<std::int16_t>(std::strlen(key));
    std::memcpy(req.key, key, std::strlen(key));
    return req;
  }

  // The codes of the records handed out in the first `returned` entries of a records batch.
  std::vector<std::string> codes(const Bytes& buffer, int returned) const {
    std::vector<std::string> out;
    // An entry is the position, then the length on a variable-length file, then the record. The
    // code is found by stepping back from the entry's end: with 12-byte entries, record 1 starts
    // at 12 + 12 - 8 = 16. The fixed stride holds only while each record is exactly kRecordLength
    // long, so batches with longer records need their own offsets.
    const std::size_t entry = 4 + (variable_ ? 4 : 0) + kRecordLength;
    for (int i = 0; i < returned; ++i)
      out.emplace_back(reinterpret_cast<const char*>(buffer.data() + i * entry + entry - kRecordLength), 3);
    return out;
  }
};

// IX_BAT_RETRIEVE alone collects a batch without handing anything out; the second bit chooses
// whole records as what goes into the buffer.
constexpr std::int32_t kRecords = IX_BAT_RETRIEVE | IX_BAT_RECORDS;          // 0x0023
constexpr std::int32_t kScanRecords = kRecords | IX_BAT_SCAN;                  // 0x0123
// 12 bytes, for fixed-length files only: entries of a variable-length file carry four more bytes
// for the length.
constexpr std::int32_t kRecordEntry = 4 + kRecordLength;

TEST_F(BatchTest, PrefixBatchHandsOutPositionsAndRecordsByteForByte) {
  add(item("AB1", 'x', "pay1"));
  add(item("AC1", 'x', "pay3"));
  add(item("AB2", 'y', "pay2"));
  BATREQ req = prefix("AB");
  // The 0xEE fill shows how far the engine wrote: two entries take 24 bytes, so byte 24 must still
  // hold it.
  Bytes buffer(64, 0xEE);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, kRecords), 0);
  EXPECT_EQ(req.total, 2);
  EXPECT_EQ(req.accepted, 2);
  EXPECT_EQ(req.returned, 2);
  // Positions are stored big-endian. The records were added in the order AB1, AC1, AB2, so they
  // lie at 0x80, 0x88 and 0x90, and the batch skips the middle one.
  const Bytes expected = {0x00, 0x00, 0x00, 0x80, 'A', 'B', '1', 'x', 'p', 'a', 'y', '1',
                          0x00, 0x00, 0x00, 0x90, 'A', 'B', '2', 'y', 'p', 'a', 'y', '2', 0xEE};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 25), expected);
  // The request key now holds the stored form, padded with zeros.
  EXPECT_EQ(req.key[2], 0);
  EXPECT_EQ(ixWNGV->isam_err, 0);
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), 0);
}

TEST_F(BatchTest, PrefixBatchAcrossManyBuffersThenExhausted) {
  // The keys are added out of order, so the ordered result must come from the index and not from
  // the order of the records in the file. AA0 and AC0 lie just outside the prefix on either side.
  const char* order[] = {"AB7", "AB0", "AA0", "AB5", "AB3", "AB9", "AB1", "AC0", "AB2", "AB8", "AB4", "AB6"};
  for (const char* c : order) add(item(c, 'x'));
  BATREQ req = prefix("AB");
  // Room for three records and five spare bytes, too few for a fourth entry, so a partial record
  // must not be handed out.
  Bytes buffer(3 * kRecordEntry + 5);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), static_cast<std::int32_t>(buffer.size()), kRecords), 0);
  EXPECT_EQ(req.total, 10);
  EXPECT_EQ(req.accepted, 10);
  std::vector<std::string> got;
  int calls = 0;
  // The body runs first on the buffer the starting call filled, and the continue comes after it.
  // Ten records at three a buffer give 3 + 3 + 3 + 1, hence four passes; the fifth BATSET call
  // reports exhaustion and ends the loop.
  for (int rc = 0; rc == 0; rc = BATSET(code_, &req, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                          IX_BAT_CONTINUE)) {
    for (auto& c : codes(buffer, req.returned)) got.push_back(c);
    ++calls;
  }
  EXPECT_EQ(ixWNGV->isam_err, IX_BATCH_EXHAUSTED);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(got, (std::vector<std::string>{"AB0", "AB1", "AB2", "AB3", "AB4", "AB5", "AB6", "AB7", "AB8", "AB9"}));
  // Exhaustion freed the batch.
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), IX_BATCH_ABSENT);
}

// A prefix batch over keys spread across many leaves hands every record out
// in key order, and its walk leaves the current key where the step past the
// prefix put it: on the first key beyond it, or on the last key at the end.
TEST_F(BatchTest, PrefixBatchOverManyLeavesEndsWhereItsWalkStopped) {
  constexpr int kCount = 500;
  // Maps 0 to 499 to codes that sort in the same order as their numbers, in base 20 behind a fixed
  // 'A': 27 gives 1 and 7, so "ABH", and 499 gives 24 and 19, so "AYT".
  const auto code = [](int i) {
    return std::string{'A', static_cast<char>('A' + i / 20), static_cast<char>('A' + i % 20)};
  };
  // 7 and 500 share no factor, so i * 7 % 500 passes through every number once, in scattered
  // order, and no code is added twice.
  for (int i = 0; i < kCount; ++i) add(item(code(i * 7 % kCount).c_str(), 'x'));
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) expected.push_back(code(i));
  struct Case {
    const char* name;
    const char* after;     // a record past the prefix, or null
    std::string current;   // the key level's current key after the collect
  };
  // The order matters because both cases use the same file: the first needs an index that ends
  // with the prefix, and the second then adds the key that follows it.
  const Case cases[] = {{"the index ends", nullptr, code(kCount - 1)}, {"a key follows", "B00", "B00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.after != nullptr) add(item(c.after, 'x'));
    BATREQ req = prefix("A");
    Bytes buffer(7 * kRecordEntry);
    ASSERT_EQ(BATSET(code_, &req, buffer.data(), static_cast<std::int32_t>(buffer.size()), kRecords), 0);
    EXPECT_EQ(req.total, kCount);
    // Read before any continue, because the starting call has already collected all 500 entries
    // and it is the end of that walk that is being checked.
    char current[3] = {};
    ASSERT_EQ(GETCURKL(code_, current), 0);
    EXPECT_EQ(std::string(current, 3), c.current);
    std::vector<std::string> got;
    for (int rc = 0; rc == 0; rc = BATSET(code_, &req, buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                            IX_BAT_CONTINUE)) {
      for (auto& k : codes(buffer, req.returned)) got.push_back(k);
    }
    EXPECT_EQ(ixWNGV->isam_err, IX_BATCH_EXHAUSTED);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(BatchTest, OneRecordBufferContinuesThenAnswers428) {
  add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  add(item("AC1", 'x'));
  BATREQ req = prefix("AB");
  // With room for exactly one entry, the second record is handed out by a successful call, and
  // exhaustion is reported only by the call after it.
  Bytes buffer(kRecordEntry);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), kRecordEntry, kRecords), 0);
  EXPECT_EQ(req.returned, 1);
  EXPECT_EQ(codes(buffer, 1), std::vector<std::string>{"AB1"});
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), kRecordEntry, IX_BAT_CONTINUE), 0);
  EXPECT_EQ(req.returned, 1);
  EXPECT_EQ(codes(buffer, 1), std::vector<std::string>{"AB2"});
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), kRecordEntry, IX_BAT_CONTINUE), IX_BATCH_EXHAUSTED);
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), IX_BATCH_ABSENT);
}

// The prefix sets where a scan starts, not where it ends: AA9 lies before it and is left out,
// while AC1 is handed out although it does not match.
TEST_F(BatchTest, ScanRunsPastThePrefixAndRestartsFromTheSavedKey) {
  add(item("AA9", 'x'));
  add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  add(item("AC1", 'x'));
  {
    BATREQ req = prefix("AB");
    Bytes buffer(3 * kRecordEntry);
    ASSERT_EQ(BATSET(code_, &req, buffer.data(), 3 * kRecordEntry, kScanRecords), 0);
    EXPECT_EQ(req.returned, 3);
    EXPECT_EQ(codes(buffer, 3), (std::vector<std::string>{"AB1", "AB2", "AC1"}));
    // Everything fitted: no restart key, so the continue ends the batch.
    EXPECT_EQ(BATSET(code_, &req, buffer.data(), 3 * kRecordEntry, IX_BAT_CONTINUE), IX_BATCH_EXHAUSTED);
  }
  BATREQ req = prefix("AB");
  // Room for two of the three entries makes the scan stop with AC1 waiting, which becomes the key
  // it restarts from.
  Bytes buffer(2 * kRecordEntry);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 2 * kRecordEntry, kScanRecords), 0);
  EXPECT_EQ(req.returned, 2);
  EXPECT_EQ(codes(buffer, 2), (std::vector<std::string>{"AB1", "AB2"}));
  // A record added behind the restart point is found by the restarted scan.
  add(item("AD1", 'x'));
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 2 * kRecordEntry, IX_BAT_CONTINUE), 0);
  EXPECT_EQ(req.returned, 2);
  EXPECT_EQ(codes(buffer, 2), (std::vector<std::string>{"AC1", "AD1"}));
  // AC1 and AD1 filled the buffer exactly and nothing lies behind them, so no restart key is left.
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), 2 * kRecordEntry, IX_BAT_CONTINUE), IX_BATCH_EXHAUSTED);
}

TEST_F(BatchTest, PositionsAndKeysInValueForm) {
  const std::uint32_t p1 = add(item("AB1", 'g'));
  const std::uint32_t p2 = add(item("AB2", 'g'));
  add(item("AC1", 'h'));
  {
    BATREQ req = prefix("AB");
    // Two bare positions take 8 of the 16 bytes, so byte 8 must keep its fill.
    Bytes buffer(16, 0xEE);
    ASSERT_EQ(BATSET(code_, &req, buffer.data(), 16, IX_BAT_RETRIEVE | IX_BAT_POSITIONS), 0);
    EXPECT_EQ(req.returned, 2);
    EXPECT_EQ(codec::load_be32(buffer.data()), p1);
    EXPECT_EQ(codec::load_be32(buffer.data() + 4), p2);
    EXPECT_EQ(buffer[8], 0xEE);
    ASSERT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), 0);
  }
  // Keys of the index with duplicates carry their record position suffix.
  BATREQ req = prefix("g");
  Bytes buffer(32, 0xEE);
  ASSERT_EQ(BATSET(group_, &req, buffer.data(), 32, IX_BAT_RETRIEVE | IX_BAT_KEYS), 0);
  EXPECT_EQ(req.total, 2);
  // Each entry has 9 bytes: the position, the group byte, then the position again as the key's
  // suffix. Two entries take 18 bytes, and the nineteenth must be untouched.
  const Bytes expected = {0x00, 0x00, 0x00, 0x80, 'g', 0x00, 0x00, 0x00, 0x80,
                          0x00, 0x00, 0x00, 0x88, 'g', 0x00, 0x00, 0x00, 0x88, 0xEE};
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 19), expected);
  ASSERT_EQ(BATSET(group_, &req, nullptr, 0, IX_BAT_FREE), 0);
}

// Entries that wait for a later buffer keep their stored keys until they go
// out: each case hands out keys two entries a call, and the same batch run
// again on its number (which reuses the room the first run left) hands out
// the same entries.
TEST_F(BatchTest, WaitingKeysComeOutInOrderRunAfterRun) {
  const char* order[] = {"AB4", "AA1", "AB1", "AB6", "AC1", "AB3", "AB5", "AB2"};
  std::vector<std::pair<std::string, std::uint32_t>> added;
  for (const char* c : order) added.emplace_back(c, add(item(c, 'g')));
  // Looks up where a code was stored; an unknown code gives 0, which is no record's position, so a
  // mistyped code fails the comparison.
  const auto at = [&](const char* code) {
    for (const auto& [c, p] : added)
      if (c == code) return p;
    return 0u;
  };
  // Entry bytes as the engine writes them: the position, then the key in value form.
  const auto codeEntry = [&](const char* code) {
    Bytes e(4);
    codec::store_be32(e.data(), at(code));
    e.insert(e.end(), code, code + 3);
    return e;
  };
  const auto groupEntry = [&](const char* code) {
    Bytes e(9);
    codec::store_be32(e.data(), at(code));
    e[4] = 'g';
    codec::store_be32(e.data() + 5, at(code));
    return e;
  };
  const std::vector<const char*> prefixed = {"AB1", "AB2", "AB3", "AB4", "AB5", "AB6"};
  // Records added one after another get rising positions, so the order of adding is also the
  // position order in which the group index holds its equal keys.
  std::vector<const char*> byPosition;
  for (const char* c : order) byPosition.push_back(c);
  struct Case {
    const char* name;
    std::int16_t index;
    const char* prefix;
    std::int32_t start;      // mode of the first call
    std::int32_t more;       // mode of the continues
    std::uint32_t entry;     // bytes of one entry
    std::vector<Bytes> expected;
  };
  // The expected entries are filled in below. In the second case the start chooses nothing to hand
  // out, so it returns no entries and the keys begin with the first continue. The entry sizes are
  // 4 + 3 = 7 bytes for a code key and 4 + 5 = 9 for a group key.
  std::vector<Case> cases = {
      {"keys from the start", code_, "AB", IX_BAT_RETRIEVE | IX_BAT_KEYS, IX_BAT_CONTINUE, 7, {}},
      {"keys chosen at the first continue", code_, "AB", IX_BAT_RETRIEVE, IX_BAT_CONTINUE | IX_BAT_KEYS, 7, {}},
      {"keys of an index with duplicates", group_, "g", IX_BAT_RETRIEVE | IX_BAT_KEYS, IX_BAT_CONTINUE, 9, {}},
      {"a scan restarted from its saved key", code_, "AB", IX_BAT_RETRIEVE | IX_BAT_KEYS | IX_BAT_SCAN,
       IX_BAT_CONTINUE, 7, {}},
  };
  for (const char* c : prefixed) cases[0].expected.push_back(codeEntry(c));
  cases[1].expected = cases[0].expected;
  // The group index holds equal keys in record position order.
  for (const char* c : byPosition) cases[2].expected.push_back(groupEntry(c));
  cases[3].expected = cases[0].expected;
  // The scan does not stop at the prefix, so AC1 follows the six matching keys; AA1 sorts before
  // the start and stays out.
  cases[3].expected.push_back(codeEntry("AC1"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second run needs no clean-up in between, because exhaustion has freed the first batch.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      BATREQ req = prefix(c.prefix);
      Bytes buffer(2 * c.entry);
      const auto room = static_cast<std::int32_t>(buffer.size());
      std::vector<Bytes> got;
      int rc = BATSET(c.index, &req, buffer.data(), room, c.start);
      // The limit of 20 calls keeps a batch that never reports exhaustion from hanging the test;
      // the longest case has eight entries and needs four calls at two each.
      for (int calls = 0; rc == 0 && calls < 20; ++calls) {
        for (int i = 0; i < req.returned; ++i)
          got.emplace_back(buffer.begin() + i * c.entry, buffer.begin() + (i + 1) * c.entry);
        rc = BATSET(c.index, &req, buffer.data(), room, c.more);
      }
      EXPECT_EQ(rc, IX_BATCH_EXHAUSTED);
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(BATSET(c.index, &req, nullptr, 0, IX_BAT_FREE), IX_BATCH_ABSENT);
    }
  }
}

TEST_F(BatchTest, ListedPositionsAndListedKeys) {
  const std::uint32_t p1 = add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  const std::uint32_t p3 = add(item("AC1", 'x'));
  {
    // The request is three counter words followed by the positions. Word 0 holds the listed count
    // on entry and the total found on return, and word 2 the number handed out. Listing p3 before
    // p1 shows that the list's order is kept.
    std::int32_t words[5] = {2, 0, 0, static_cast<std::int32_t>(p3), static_cast<std::int32_t>(p1)};
    Bytes buffer(64);
    ASSERT_EQ(BATSET(d_, words, buffer.data(), 64, kRecords | IX_BAT_LIST_POSITIONS), 0);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[2], 2);
    EXPECT_EQ(codes(buffer, 2), (std::vector<std::string>{"AC1", "AB1"}));
    ASSERT_EQ(BATSET(d_, words, nullptr, 0, IX_BAT_FREE), 0);
    // Listed positions name a data file and hand out records only.
    EXPECT_EQ(BATSET(code_, words, buffer.data(), 64, kRecords | IX_BAT_LIST_POSITIONS), IX_WRONG_FILE_TYPE);
    EXPECT_EQ(BATSET(d_, words, buffer.data(), 64, IX_BAT_RETRIEVE | IX_BAT_POSITIONS | IX_BAT_LIST_POSITIONS),
              IX_BATCH_NO_REQUEST);
  }
  // Three listed keys, one of them absent: it is not counted.
  std::uint8_t request[IX_BAT_LIST_ITEMS + 9] = {};
  const std::int32_t count = 3;
  std::memcpy(request, &count, 4);
  std::memcpy(request + IX_BAT_LIST_ITEMS, "AC1ZZZAB2", 9);
  Bytes buffer(64);
  ASSERT_EQ(BATSET(code_, request, buffer.data(), 64, kRecords | IX_BAT_LIST_KEYS), 0);
  std::int32_t counts[3];
  std::memcpy(counts, request, sizeof counts);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[2], 2);
  EXPECT_EQ(codes(buffer, 2), (std::vector<std::string>{"AC1", "AB2"}));
}

TEST_F(BatchTest, VerifySkipsRecordsWhoseKeyChanged) {
  add(item("AB1", 'x'));
  const std::uint32_t p2 = add(item("AB2", 'x'));
  add(item("AB3", 'x'));
  // Another writer changed the record's key field without touching the index.
  Bytes changed = item("ZZ2", 'x');
  ASSERT_EQ(WRTREC(d_, p2, changed.data()), 0);
  // Without IX_BAT_VERIFY the batch trusts the index entry AB2 and counts 3; with it the record's
  // ZZ2 no longer matches that entry and 2 remain.
  for (auto [mode, expected] : {std::pair{kRecords, 3}, std::pair{kRecords | IX_BAT_VERIFY, 2}}) {
    BATREQ req = prefix("AB");
    Bytes buffer(64);
    ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, mode), 0) << mode;
    EXPECT_EQ(req.total, expected) << mode;
    EXPECT_EQ(req.accepted, expected) << mode;
    ASSERT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), 0);
  }
}

TEST_F(BatchTest, LockedRecordsAreFreedWithTheBatchUnlessKept) {
  const std::uint32_t p1 = add(item("AB1", 'x'));
  const std::uint32_t p2 = add(item("AB2", 'x'));
  wfils* data = tstfnm(d_);
  ASSERT_NE(data, nullptr);
  // The keeping pass comes last because its locks outlive the batch and would still be held when
  // another pass began.
  for (bool keep : {false, true}) {
    BATREQ req = prefix("AB");
    Bytes buffer(64);
    ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, kRecords | IX_BAT_LOCK_WRITE), 0);
    // A lock entry found for the position means the record is held; both must be present once the
    // batch has been collected.
    EXPECT_NE(ixufind(*data, p1), nullptr);
    EXPECT_NE(ixufind(*data, p2), nullptr);
    ASSERT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE | (keep ? IX_BAT_KEEP_LOCKS : 0)), 0);
    EXPECT_EQ(ixufind(*data, p1) != nullptr, keep);
    EXPECT_EQ(ixufind(*data, p2) != nullptr, keep);
  }
}

TEST_F(BatchTest, Errors) {
  add(item("AB1", 'x'));
  BATREQ req = prefix("AB");
  Bytes buffer(64);
  struct Case {
    const char* what;
    std::int32_t mode;
    void* request;
    int error;
  };
  // None of these may leave a batch behind: the last two expect none to exist, and the starts
  // after the loop need the number to be free.
  const Case cases[] = {
      {"no request", kRecords, nullptr, IX_BATCH_NO_REQUEST},
      {"kind 0x4000", kRecords | IX_BAT_UNSUPPORTED, &req, IX_BATCH_KIND},
      {"operation 5", 5, &req, IX_BATCH_OPERATION},
      {"continue without batch", IX_BAT_CONTINUE, &req, IX_BATCH_ABSENT},
      {"free without batch", IX_BAT_FREE, &req, IX_BATCH_ABSENT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BATSET(code_, c.request, buffer.data(), 64, c.mode), c.error) << c.what;
    EXPECT_EQ(ixWNGV->isam_err, c.error) << c.what;
    EXPECT_EQ(ixWNGV->isam_fil, code_) << c.what;
  }
  // Nothing matched: 101, and the batch stays to be freed.
  BATREQ none = prefix("ZZ");
  // The start fails, yet the batch exists, so the next start is refused until a free. That free
  // passes `req` although `none` started the batch, so the batch is not tied to the request
  // structure.
  EXPECT_EQ(BATSET(code_, &none, buffer.data(), 64, kRecords), IX_NO_MORE);
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), 64, kRecords), IX_BATCH_BUSY);
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), 0);
  // A start that chose nothing to hand out: continuing needs a choice (427)
  // and a buffer that can take one record (429).
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, IX_BAT_RETRIEVE), 0);
  EXPECT_EQ(req.returned, 0);
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), 64, IX_BAT_CONTINUE), IX_BATCH_NOTHING);
  // One byte less than an entry. This refusal and the one before it leave the batch intact, so the
  // same record can still be handed out by the next continue.
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), kRecordEntry - 1, IX_BAT_CONTINUE | IX_BAT_RECORDS),
            IX_BATCH_BUFFER);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, IX_BAT_CONTINUE | IX_BAT_RECORDS), 0);
  EXPECT_EQ(req.returned, 1);
  EXPECT_EQ(codes(buffer, 1), std::vector<std::string>{"AB1"});
  EXPECT_EQ(BATSET(code_, &req, buffer.data(), 64, IX_BAT_CONTINUE), IX_BATCH_EXHAUSTED);
}

TEST_F(BatchTest, NumberedBatchesKeepTheirOwnState) {
  add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  add(item("AC1", 'x'));
  BATREQ ab = prefix("AB");
  BATREQ ac = prefix("AC");
  // Room for one entry leaves AB2 waiting in batch 7 while batch 13 is started, used and left.
  Bytes buffer(kRecordEntry);
  ASSERT_EQ(CHGBAT(7), 0);
  ASSERT_EQ(BATSET(code_, &ab, buffer.data(), kRecordEntry, kRecords), 0);
  ASSERT_EQ(CHGBAT(13), 0);   // same bucket as 7
  // Batch 7 is open on the same index, so finding none here shows that the lookup compares the
  // number itself and not just its bucket.
  EXPECT_EQ(BATSET(code_, &ab, nullptr, 0, IX_BAT_FREE), IX_BATCH_ABSENT);
  ASSERT_EQ(BATSET(code_, &ac, buffer.data(), kRecordEntry, kRecords), 0);
  EXPECT_EQ(codes(buffer, 1), std::vector<std::string>{"AC1"});
  ASSERT_EQ(CHGBAT(7), 0);
  ASSERT_EQ(BATSET(code_, &ab, buffer.data(), kRecordEntry, IX_BAT_CONTINUE), 0);
  EXPECT_EQ(codes(buffer, 1), std::vector<std::string>{"AB2"});
  // CHGBAT has already brought the table into being, so allocating it again is refused.
  EXPECT_EQ(ALCBAT(), IX_TABLE_EXISTS);
  EXPECT_EQ(FREBAT(), 0);
  // Freed with the table: every number starts empty.
  for (std::int32_t n : {7, 13})
    EXPECT_EQ(CHGBAT(n) == 0 ? BATSET(code_, &ab, nullptr, 0, IX_BAT_FREE) : -1, IX_BATCH_ABSENT);
}

// The same prefix batch on a variable-length data file hands out each record's length.
class VariableBatchTest : public BatchTest {
 protected:
  VariableBatchTest() : BatchTest(true) {}
};

TEST_F(VariableBatchTest, RecordsCarryTheirLength) {
  Bytes longer = item("AB2", 'x', "pay2");
  // The extra bytes lie behind the fields the keys are built from, so the record is still found as
  // AB2, now with 11 bytes.
  longer.insert(longer.end(), {'+', '+', '+'});
  add(item("AB1", 'x', "pay1"));
  const std::uint32_t p2 = add(longer);
  BATREQ req = prefix("AB");
  Bytes buffer(64, 0xEE);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), 64, kRecords), 0);
  EXPECT_EQ(req.returned, 2);
  // The first entry takes 4 + 4 + 8 = 16 bytes. The second starts there with its position, has its
  // length at 20 and its 11 record bytes from 24 to 34, so byte 35 must keep its fill.
  const std::size_t second = 4 + 4 + kRecordLength;
  EXPECT_EQ(codec::load_be32(buffer.data() + 4), kRecordLength);
  EXPECT_EQ(codec::load_be32(buffer.data() + second), p2);
  EXPECT_EQ(codec::load_be32(buffer.data() + second + 4), kRecordLength + 3u);
  EXPECT_EQ(Bytes(buffer.begin() + second + 8, buffer.begin() + second + 8 + 11), longer);
  EXPECT_EQ(buffer[second + 8 + 11], 0xEE);
}

TEST_F(BatchTest, CurrentPositionAndKey) {
  const Bytes r = item("AB1", 'x');
  const std::uint32_t p = add(r);
  // Starts at -1 so that the 0 set by a refused call can be told from a variable left alone.
  std::int16_t length = -1;
  // The adds above leave each index's image of the last record current.
  EXPECT_EQ(GETCURK(d_, nullptr, &length), nullptr);
  EXPECT_EQ(ixWNGV->isam_err, IX_WRONG_FILE_TYPE);
  EXPECT_EQ(length, 0);
  std::uint8_t key[3] = {};
  EXPECT_EQ(GETCURK(code_, key, &length), key);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(key, "AB1", 3), 0);
  // Clearing the flag makes the index look as if it had no current key; the call then returns null
  // with length 0 although a key was added.
  tstfnm(group_)->key_image_held[0] = false;
  EXPECT_EQ(GETCURK(group_, nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  // Records added through the file and key levels do not set the current position, so it is still
  // 0 until the test sets it directly.
  EXPECT_EQ(GETCURP(d_), 0u);
  ixisament(d_)->row.current_position = p;
  EXPECT_EQ(GETCURP(d_), p);
  // File number 60 is not open. The result is 0, as for a file without a current record, so the
  // error code is what tells the two apart.
  EXPECT_EQ(GETCURP(60), 0u);
  EXPECT_EQ(ixWNGV->isam_err, IX_FILNO_NOT_OPEN);
}

TEST_F(BatchTest, SetTable) {
  // Choosing a set number works without an earlier ALCSET and may be repeated. It leaves a table
  // in place, so ALCSET is refused until FRESET has removed it.
  EXPECT_EQ(CHGSET(3), 0);
  EXPECT_EQ(CHGSET(3), 0);
  EXPECT_EQ(ALCSET(), IX_TABLE_EXISTS);
  EXPECT_EQ(FRESET(), 0);
  EXPECT_EQ(ALCSET(), 0);
}

}  // namespace

namespace {

TEST_F(BatchTest, DeleteBatchRemovesRecordsAndEveryKey) {
  // Only AB2 gets group 'y', so the deleted records have keys in both groups and the group index
  // must lose entries from each.
  for (const char* c : {"AA1", "AB1", "AB2", "AB3", "AC1"}) add(item(c, c[2] == '2' ? 'y' : 'x'));
  ASSERT_EQ(DATENT(d_), 5u);
  BATREQ req = prefix("AB");
  // A delete hands nothing out and so needs no buffer; `returned` then counts the records deleted.
  ASSERT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_DELETE), 0);
  EXPECT_EQ(req.total, 3);
  EXPECT_EQ(req.returned, 3);
  EXPECT_EQ(DATENT(d_), 2u);
  for (const char* gone : {"AB1", "AB2", "AB3"}) EXPECT_EQ(EQLKEY(code_, gone), 0u) << gone;
  EXPECT_NE(EQLKEY(code_, "AA1"), 0u);
  // Only the two kept records are left in the group index.
  std::uint8_t key[5];
  int groups = 0;
  for (std::uint32_t p = FRSKEY(group_, key); p != 0; p = NXTKEY(group_, key)) ++groups;
  EXPECT_EQ(groups, 2);
  // The delete freed the batch.
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_FREE), IX_BATCH_ABSENT);

  // A retrieval batch handed out in full may then be deleted.
  BATREQ rest = prefix("A");
  Bytes buffer(64);
  // Both remaining records fit, 24 of 64 bytes, so nothing is waiting and the delete that follows
  // is accepted on the open batch.
  ASSERT_EQ(BATSET(code_, &rest, buffer.data(), 64, kRecords), 0);
  EXPECT_EQ(rest.returned, 2);
  ASSERT_EQ(BATSET(code_, &rest, nullptr, 0, IX_BAT_DELETE), 0);
  EXPECT_EQ(rest.returned, 2);
  EXPECT_EQ(DATENT(d_), 0u);
}

TEST_F(BatchTest, PartlyHandedOutBatchIsNotDeleted) {
  add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  BATREQ req = prefix("AB");
  Bytes buffer(kRecordEntry);
  ASSERT_EQ(BATSET(code_, &req, buffer.data(), kRecordEntry, kRecords), 0);
  // AB2 has not been handed out yet, so the delete is refused as a whole and the record already
  // handed out stays as well.
  EXPECT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_DELETE), IX_BATCH_BUSY);
  EXPECT_EQ(DATENT(d_), 2u);
}

TEST_F(VariableBatchTest, DeleteBatchOfVariableLengthRecords) {
  add(item("AB1", 'x'));
  add(item("AB2", 'x'));
  const std::uint32_t kept = add(item("AC1", 'x'));
  BATREQ req = prefix("AB");
  ASSERT_EQ(BATSET(code_, &req, nullptr, 0, IX_BAT_DELETE), 0);
  EXPECT_EQ(req.returned, 2);
  EXPECT_EQ(EQLKEY(code_, "AB1"), 0u);
  EXPECT_EQ(EQLKEY(code_, "AB2"), 0u);
  // Comparing with the stored position shows that the neighbouring key still leads to its own
  // record after the deletes.
  EXPECT_EQ(EQLKEY(code_, "AC1"), kept);
}

}  // namespace
