#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_counters.h"
#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "lists/tests/support/list_company_file.h"
#include "testing/captured_stderr.h"

namespace {

using testing_support::captured_stderr;

constexpr std::int16_t kCash = 7;
constexpr int kSetIndex = 2;  // set id at 68, line at 72: unique, no identifier

// Five cash lines over three sets, index 2 in this order: (set, line) -> id.
struct Line {
  std::int32_t set, line, id;
};
constexpr Line kLines[] = {{10, 0, 101}, {10, 1, 102}, {20, 0, 201}, {20, 1, 202}, {30, 0, 301}};

enum class Matcher { kFirst, kNext, kLast, kPrev };

// One cell walk: the matcher, where the walk starts from (Next from the
// first key, Prev from the last), the 4-byte set searched, the comparison
// and the identifier found (0 none). Each cell of the two walk tables is
// named in the comment: comparison, found against search, outcome.
struct Case {
  Matcher matcher;
  std::int32_t set;
  int cmpr;
  std::int32_t expected;
  const char* cells;
};
constexpr Case kCases[] = {
    // Forward walks.
    {Matcher::kFirst, 20, kCmprLT, 101, "LT < match"},
    {Matcher::kFirst, 10, kCmprLT, 0, "LT = stop"},
    {Matcher::kFirst, 5, kCmprLT, 0, "LT > stop"},
    {Matcher::kFirst, 20, kCmprLE, 101, "LE < match"},
    {Matcher::kFirst, 10, kCmprLE, 101, "LE = match"},
    {Matcher::kFirst, 5, kCmprLE, 0, "LE > stop"},
    {Matcher::kNext, 20, kCmprEQ, 201, "EQ < skip, = match"},
    {Matcher::kFirst, 5, kCmprEQ, 0, "EQ > stop"},
    {Matcher::kFirst, 35, kCmprEQ, 0, "EQ: off the index"},
    {Matcher::kNext, 20, kCmprGE, 201, "GE < skip, = match"},
    {Matcher::kFirst, 5, kCmprGE, 101, "GE > match"},
    {Matcher::kNext, 20, kCmprGT, 301, "GT < skip, = skip, > match"},
    {Matcher::kFirst, 20, kCmprGT, 301, "GT positions past the equal keys"},
    {Matcher::kFirst, 20, kCmprNE, 0, "unhandled: skip to the end"},
    {Matcher::kNext, 20, kCmprLT, 102, "Next: LT < match"},
    // Backward walks.
    {Matcher::kLast, 20, kCmprLT, 102, "LT < match"},
    {Matcher::kPrev, 20, kCmprLT, 102, "LT = skip"},
    {Matcher::kPrev, 10, kCmprLT, 0, "LT > skip, = skip, off the index"},
    {Matcher::kLast, 35, kCmprLE, 301, "LE < match"},
    {Matcher::kLast, 20, kCmprLE, 202, "LE = match"},
    {Matcher::kPrev, 10, kCmprLE, 102, "LE > skip"},
    {Matcher::kLast, 35, kCmprEQ, 0, "EQ < stop"},
    {Matcher::kLast, 20, kCmprEQ, 202, "EQ = match"},
    {Matcher::kPrev, 10, kCmprEQ, 102, "EQ > skip"},
    {Matcher::kLast, 35, kCmprGE, 0, "GE < stop"},
    {Matcher::kPrev, 20, kCmprGE, 202, "GE = match"},
    {Matcher::kLast, 20, kCmprGE, 301, "GE > match"},
    {Matcher::kLast, 35, kCmprGT, 0, "GT < stop"},
    {Matcher::kPrev, 20, kCmprGT, 0, "GT = stop"},
    {Matcher::kLast, 20, kCmprGT, 301, "GT > match"},
    {Matcher::kLast, 20, kCmprNE, 0, "unhandled: skip to the start"},
};

class FileAccessMatchers : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    for (const Line& l : kLines) {
      CashLine line;
      line.id = l.id;
      line.set = l.set;
      line.line = l.line;
      put(line);
    }
    access = std::make_unique<FileAccess>(fHandle);
  }
  void TearDown() override {
    access.reset();
    ListCompanyFile::TearDown();
  }

  static std::string trace(const Case& c, const char* kind) {
    return std::string(kind) + " set " + std::to_string(c.set) + " cmpr " + std::to_string(c.cmpr) + ": " + c.cells;
  }
  std::int32_t heldLines() { return state().GetMemFCB(kCash).GetNumRecCtlInUse(); }
  // Data Manager calls of one step.
  template <typename Step>
  static std::uint64_t calls(Step step) {
    DMResetCounters();
    step();
    return DMReadCounters().calls;
  }
  // The identifier of a held record, released.
  std::int32_t takeId(char** record) {
    if (record == nullptr) return 0;
    const auto id = static_cast<std::int32_t>(codec::load_be32(reinterpret_cast<std::uint8_t*>(*record) + 8));
    EXPECT_EQ(heldLines(), 1) << "only the result stays held";
    access->ReleaseRecord(kCash, record);
    return id;
  }

  std::unique_ptr<FileAccess> access;
};

TEST_F(FileAccessMatchers, KeyMatchersRunEveryCellOfBothWalkTables) {
  if (!keyOperationsBuilt()) GTEST_SKIP() << "the Data Manager's key operations are not built yet";
  for (const Case& c : kCases) {
    SCOPED_TRACE(trace(c, "key"));
    std::uint8_t search[4];
    codec::store_be32(search, static_cast<std::uint32_t>(c.set));
    std::uint8_t found[8] = {};
    int length = sizeof found;
    const auto cmpr = static_cast<CmprType>(c.cmpr);
    bool matched = false;
    switch (c.matcher) {
      case Matcher::kFirst:
        matched = access->FirstKeyMatch(kCash, kSetIndex, kFAKeyValueIn | kFAKeyValueOut, search, 4, cmpr, found,
                                        &length, nullptr);
        break;
      case Matcher::kLast:
        matched = access->LastKeyMatch(kCash, kSetIndex, kFAKeyValueIn | kFAKeyValueOut, search, 4, cmpr, found,
                                       &length, nullptr);
        break;
      case Matcher::kNext:
        ASSERT_TRUE(access->FirstKeyMatch(kCash, kSetIndex, 0, nullptr, 0, kCmprEQ, nullptr, nullptr, nullptr));
        matched = access->NextKeyMatch(kCash, kSetIndex, kFAKeyValueIn | kFAKeyValueOut, search, 4, cmpr, found,
                                       &length, nullptr);
        break;
      case Matcher::kPrev:
        ASSERT_TRUE(access->LastKeyMatch(kCash, kSetIndex, 0, nullptr, 0, kCmprEQ, nullptr, nullptr, nullptr));
        matched = access->PrevKeyMatch(kCash, kSetIndex, kFAKeyValueIn | kFAKeyValueOut, search, 4, cmpr, found,
                                       &length, nullptr);
        break;
    }
    std::int32_t id = 0;
    if (matched) {
      EXPECT_EQ(length, 8);
      for (const Line& l : kLines) {
        if (codec::load_be32(found) == static_cast<std::uint32_t>(l.set) &&
            codec::load_be32(found + 4) == static_cast<std::uint32_t>(l.line)) {
          id = l.id;
        }
      }
    }
    EXPECT_EQ(id, c.expected);
    EXPECT_EQ(heldLines(), 0);
    EXPECT_EQ(access->GetError(), 0);
  }
}

TEST_F(FileAccessMatchers, RecordMatchersRunEveryCellAndHoldOnlyTheResult) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  for (const Case& c : kCases) {
    SCOPED_TRACE(trace(c, "record"));
    std::uint8_t search[4];
    codec::store_be32(search, static_cast<std::uint32_t>(c.set));
    const auto cmpr = static_cast<CmprType>(c.cmpr);
    char** result = nullptr;
    std::string log = captured_stderr([&] {
      switch (c.matcher) {
        case Matcher::kFirst: result = access->FirstRecordMatch(kCash, kSetIndex, search, 4, cmpr); break;
        case Matcher::kLast: result = access->LastRecordMatch(kCash, kSetIndex, search, 4, cmpr); break;
        case Matcher::kNext:
          access->ReleaseRecord(kCash, access->FirstRecord(kCash, kSetIndex));
          result = access->NextRecordMatch(kCash, kSetIndex, search, 4, cmpr);
          break;
        case Matcher::kPrev:
          access->ReleaseRecord(kCash, access->LastRecord(kCash, kSetIndex));
          result = access->PrevRecordMatch(kCash, kSetIndex, search, 4, cmpr);
          break;
      }
    });
    EXPECT_EQ(takeId(result), c.expected);
    EXPECT_EQ(heldLines(), 0);
    EXPECT_EQ(access->GetError(), 0);
    if (c.cmpr == kCmprNE) {
      // One line per record visited: the whole index from its start or end.
      std::size_t lines = 0;
      for (std::size_t at = log.find("]: "); at != std::string::npos; at = log.find("]: ", at + 1)) ++lines;
      EXPECT_EQ(lines, std::size(kLines)) << log;
    }
  }
}

// The read-only matchers walk as the holding ones over every cell: the same
// record (its bytes), the same errors and log lines, the same position left
// for the next step, and nothing held at any point.
TEST_F(FileAccessMatchers, ViewMatchersFindWhatTheHoldingOnesFindAndHoldNothing) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  for (const Case& c : kCases) {
    SCOPED_TRACE(trace(c, "view"));
    std::uint8_t search[4];
    codec::store_be32(search, static_cast<std::uint32_t>(c.set));
    const auto cmpr = static_cast<CmprType>(c.cmpr);
    RecordView view;
    bool found = false;
    std::string log = captured_stderr([&] {
      switch (c.matcher) {
        case Matcher::kFirst: found = access->FirstRecordMatch(kCash, kSetIndex, search, 4, cmpr, view); break;
        case Matcher::kLast: found = access->LastRecordMatch(kCash, kSetIndex, search, 4, cmpr, view); break;
        case Matcher::kNext:
          ASSERT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprEQ, view));
          found = access->NextRecordMatch(kCash, kSetIndex, search, 4, cmpr, view);
          break;
        case Matcher::kPrev:
          ASSERT_TRUE(access->LastRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprEQ, view));
          found = access->PrevRecordMatch(kCash, kSetIndex, search, 4, cmpr, view);
          break;
      }
    });
    EXPECT_EQ(heldLines(), 0);
    EXPECT_EQ(found, view.IsValid());
    EXPECT_EQ(view.GetRecordId(), c.expected);
    EXPECT_EQ(access->GetError(), 0);
    const int dmError = access->GetDMError();
    if (c.cmpr == kCmprNE) {
      std::size_t lines = 0;
      for (std::size_t at = log.find("]: "); at != std::string::npos; at = log.find("]: ", at + 1)) ++lines;
      EXPECT_EQ(lines, std::size(kLines)) << log;
    }
    if (!found) continue;
    // The next step of both kinds goes on from the record found.
    const bool backward = c.matcher == Matcher::kLast || c.matcher == Matcher::kPrev;
    RecordView after;
    const bool more = backward ? access->PrevRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprEQ, after)
                               : access->NextRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprEQ, after);
    char** held = nullptr;
    switch (c.matcher) {
      case Matcher::kFirst: held = access->FirstRecordMatch(kCash, kSetIndex, search, 4, cmpr); break;
      case Matcher::kLast: held = access->LastRecordMatch(kCash, kSetIndex, search, 4, cmpr); break;
      case Matcher::kNext:
        access->ReleaseRecord(kCash, access->FirstRecord(kCash, kSetIndex));
        held = access->NextRecordMatch(kCash, kSetIndex, search, 4, cmpr);
        break;
      case Matcher::kPrev:
        access->ReleaseRecord(kCash, access->LastRecord(kCash, kSetIndex));
        held = access->PrevRecordMatch(kCash, kSetIndex, search, 4, cmpr);
        break;
    }
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(access->GetDMError(), dmError);
    ASSERT_EQ(muHandleSize(held), view.GetSize());
    EXPECT_EQ(std::memcmp(*held, view.GetBytes(), static_cast<std::size_t>(view.GetSize())), 0);
    access->ReleaseRecord(kCash, held);
    char** next = backward ? access->PrevRecord(kCash, kSetIndex) : access->NextRecord(kCash, kSetIndex);
    EXPECT_EQ(next != nullptr, more);
    if (next != nullptr) {
      EXPECT_EQ(codec::load_be32(reinterpret_cast<std::uint8_t*>(*next) + 8),
                static_cast<std::uint32_t>(after.GetRecordId()));
      access->ReleaseRecord(kCash, next);
    }
  }
}

// A record the connection holds is read as held, changes not yet written
// included, and stays held once, as it was.
TEST_F(FileAccessMatchers, ViewOfAHeldRecordReadsTheConnectionsCopy) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  char** held = access->UseRecord(kCash, 201);
  ASSERT_NE(held, nullptr);
  auto* bytes = reinterpret_cast<std::uint8_t*>(*held);
  bytes[100] = 0x5A;
  RecordView view;
  std::uint8_t search[4];
  codec::store_be32(search, 20);
  ASSERT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, search, 4, kCmprEQ, view));
  EXPECT_EQ(view.GetRecordId(), 201);
  EXPECT_EQ(view.GetBytes()[100], 0x5A);
  ASSERT_TRUE(access->ViewRecord(kCash, 201, view));
  EXPECT_EQ(view.GetBytes()[100], 0x5A);
  EXPECT_EQ(heldLines(), 1);
  EXPECT_TRUE(access->ReleaseRecord(kCash, 201));
  EXPECT_FALSE(access->ReleaseRecord(kCash, 201)) << "held once, as before the views";
  EXPECT_FALSE(access->ViewRecord(kCash, 0, view));
  EXPECT_FALSE(access->ViewRecord(kCash, 999, view));
  EXPECT_FALSE(view.IsValid());
  EXPECT_EQ(access->GetDMError(), kDMNotFound);
  EXPECT_EQ(heldLines(), 0);
}

// A view gives a record in host layout, byte for byte as a held read: the
// flag words converted from their file layout, a text's stored line ends
// taken out. A key walk's record test reads exactly these.
TEST_F(FileAccessMatchers, ViewReadsTheBytesAHeldReadGives) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  constexpr std::uint16_t kFlags = 0x0041;        // at 96, the period-13 bit among them
  constexpr std::uint16_t kSecondFlags = 0x8080;  // at 98
  write(RecordImage(kCash, 401).i32(68, 40).i32(72, 0).u16(96, kFlags).u16(98, kSecondFlags));
  put(TextRecord{.file = 3, .id = 77, .texts = {"first line\rsecond line", "other"}});
  struct Read {
    std::int16_t file;
    std::int32_t id;
  };
  for (const Read read : {Read{kCash, 401}, Read{3, 77}, Read{kCash, 101}}) {
    SCOPED_TRACE(read.id);
    RecordView view;
    ASSERT_TRUE(access->ViewRecord(read.file, read.id, view));
    EXPECT_EQ(heldLines(), 0);
    char** held = access->UseRecord(read.file, read.id);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(view.GetSize(), muHandleSize(held));
    EXPECT_EQ(std::memcmp(view.GetBytes(), *held, static_cast<std::size_t>(view.GetSize())), 0);
    access->ReleaseRecord(read.file, held);
  }
  RecordView line;
  std::uint8_t search[4];
  codec::store_be32(search, 40);
  ASSERT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, search, 4, kCmprEQ, line));
  EXPECT_EQ(codec::load_be16(line.GetBytes() + 96), kFlags);
  EXPECT_EQ(codec::load_be16(line.GetBytes() + 98), kSecondFlags);
  RecordView memo;
  ASSERT_TRUE(access->ViewRecord(3, 77, memo));
  const std::string text(reinterpret_cast<const char*>(memo.GetBytes()) + 22);
  EXPECT_EQ(text, "first line\rsecond line");
}

// Within the kept-reads scope of a build or a sort, a record read into a
// view is kept: read again by its identifier it comes from memory, byte
// for byte as a read through the Data Manager gives it, until the
// outermost scope ends or the access deletes or makes a record. Outside
// the scope every read is the Data Manager's and nothing is kept.
TEST_F(FileAccessMatchers, KeptReadsReadEachRecordOnce) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  RecordView view;
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 101, view)); }), 1u);
  EXPECT_EQ(calls([&] { EXPECT_FALSE(access->KeepRecord(kCash, 101)); }), 0u) << "outside the scope";

  access->BeginKeptReads();
  std::vector<std::int32_t> walked;
  for (bool found = access->FirstRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprGE, view); found;
       found = access->NextRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprGE, view)) {
    walked.push_back(view.GetRecordId());
  }
  EXPECT_EQ(walked, (std::vector<std::int32_t>{101, 102, 201, 202, 301}));
  for (const Line& l : kLines) {
    SCOPED_TRACE(l.id);
    EXPECT_EQ(calls([&] { EXPECT_TRUE(access->KeepRecord(kCash, l.id)); }), 0u);
    RecordView again;
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, l.id, again)); }), 0u);
    const std::vector<std::uint8_t> stored = readBack(kCash, l.id);
    ASSERT_EQ(static_cast<std::size_t>(again.GetSize()), stored.size());
    EXPECT_EQ(std::memcmp(again.GetBytes(), stored.data(), stored.size()), 0);
  }
  // Another file's record of the same identifier is not the line's.
  EXPECT_EQ(calls([&] { EXPECT_FALSE(access->KeepRecord(3, 101)); }), 1u);
  // A record not read yet is read once by KeepRecord, then kept.
  write(RecordImage(kCash, 401).i32(68, 40).i32(72, 0));
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->KeepRecord(kCash, 401)); }), 1u);
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 401, view)); }), 0u);
  EXPECT_EQ(view.GetRecordId(), 401);
  // A scope inside the scope shares its records.
  access->BeginKeptReads();
  access->EndKeptReads();
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 101, view)); }), 0u);
  access->EndKeptReads();
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 101, view)); }), 1u);

  // A delete through the access forgets what was kept (as a new record does).
  access->BeginKeptReads();
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->KeepRecord(kCash, 101)); }), 1u);
  access->DeleteRecord(kCash, 999);
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 101, view)); }), 1u);
  access->EndKeptReads();
}

TEST_F(FileAccessMatchers, AScopeThatKeepsNoWalksKeepsOnlyTheRecordsReadByIdentifier) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  RecordView view;
  access->BeginKeptReads(false);
  // The walk reads each line once, and the same lines in the same order.
  std::vector<std::int32_t> walked;
  EXPECT_EQ(calls([&] {
              for (bool found = access->FirstRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprGE, view); found;
                   found = access->NextRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprGE, view)) {
                walked.push_back(view.GetRecordId());
              }
            }),
            std::size(kLines) + 1);
  EXPECT_EQ(walked, (std::vector<std::int32_t>{101, 102, 201, 202, 301}));
  // A scope inside it that keeps its walks keeps them until the outer ends.
  access->BeginKeptReads(true);
  EXPECT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, nullptr, 0, kCmprGE, view));
  access->EndKeptReads();
  for (const Line& l : kLines) {
    SCOPED_TRACE(l.id);
    RecordView again;
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, l.id, again)); }), l.id == 101 ? 0u : 1u)
        << "only the inner scope's walk is kept";
    EXPECT_EQ(again.GetRecordId(), l.id);
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, l.id, again)); }), 0u) << "a read by id is";
    const std::vector<std::uint8_t> stored = readBack(kCash, l.id);
    ASSERT_EQ(static_cast<std::size_t>(again.GetSize()), stored.size());
    EXPECT_EQ(std::memcmp(again.GetBytes(), stored.data(), stored.size()), 0);
  }
  access->EndKeptReads();
  EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(kCash, 101, view)); }), 1u);
}

// A walk steps with the same search bytes: their stored form is made once,
// and a step of a view or key walk is one Data Manager call, whatever walk
// came between with other bytes or another fill.
TEST_F(FileAccessMatchers, AWalksStepsConvertTheirSearchOnce) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  std::uint8_t ten[4];
  codec::store_be32(ten, 10);
  std::uint8_t twenty[4];
  codec::store_be32(twenty, 20);
  RecordView view;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A step of another walk between: other bytes, then the backward fill.
    ASSERT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, twenty, 4, kCmprGE, view));
    ASSERT_TRUE(access->LastRecordMatch(kCash, kSetIndex, twenty, 4, kCmprLE, view));
    ASSERT_TRUE(access->FirstRecordMatch(kCash, kSetIndex, ten, 4, kCmprEQ, view));
    EXPECT_EQ(view.GetRecordId(), 101);
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->NextRecordMatch(kCash, kSetIndex, ten, 4, kCmprEQ, view)); }), 1u);
    EXPECT_EQ(view.GetRecordId(), 102);
    EXPECT_EQ(calls([&] { EXPECT_FALSE(access->NextRecordMatch(kCash, kSetIndex, ten, 4, kCmprEQ, view)); }), 1u);
    // The held matchers step with the same stored bytes.
    EXPECT_EQ(access->FirstRecordMatchID(kCash, kSetIndex, twenty, 4, kCmprEQ), 201);
    EXPECT_EQ(access->NextRecordMatchID(kCash, kSetIndex, twenty, 4, kCmprEQ), 202);
    EXPECT_EQ(access->NextRecordMatchID(kCash, kSetIndex, twenty, 4, kCmprEQ), 0);
    std::uint8_t key[64] = {};
    int length = sizeof key;
    ASSERT_TRUE(access->FirstKeyMatch(kCash, kSetIndex, kFAKeyValueIn | kFAKeyValueOut, ten, 4, kCmprLE, key,
                                      &length, nullptr));
    length = sizeof key;
    EXPECT_EQ(calls([&] {
                EXPECT_TRUE(access->NextKeyMatch(kCash, kSetIndex, kFAKeyValueIn, ten, 4, kCmprLE, key, &length,
                                                 nullptr));
              }),
              1u);
    EXPECT_EQ(codec::load_be32(key + 4), 1u) << "line 1 of set 10";
  }
}

TEST_F(FileAccessMatchers, BatchMatchersWalkForwardWithoutMovingTheFile) {
  if (!batchOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "the Data Manager's batch reads are not built yet";
  for (const Case& c : kCases) {
    if (c.matcher != Matcher::kFirst && c.matcher != Matcher::kNext) continue;
    SCOPED_TRACE(trace(c, "batch"));
    std::uint8_t search[4];
    codec::store_be32(search, static_cast<std::uint32_t>(c.set));
    const auto cmpr = static_cast<CmprType>(c.cmpr);
    ASSERT_TRUE(access->StartIndexBatch(kCash, kSetIndex));
    char** result = nullptr;
    captured_stderr([&] {
      if (c.matcher == Matcher::kFirst) {
        result = access->FirstRecordMatchBatch(kCash, kSetIndex, search, 4, cmpr);
      } else {
        access->ReleaseRecord(kCash, access->FirstRecordBatch(kCash, kSetIndex));
        result = access->NextRecordMatchBatch(kCash, kSetIndex, search, 4, cmpr);
      }
    });
    EXPECT_EQ(takeId(result), c.expected);
    EXPECT_EQ(heldLines(), 0);
    EXPECT_TRUE(access->EndIndexBatch(kCash, kSetIndex));
    EXPECT_EQ(access->GetError(), 0);
  }
}

TEST_F(FileAccessMatchers, FoundKeyIsCopiedUpToTheCallersBuffer) {
  if (!keyOperationsBuilt()) GTEST_SKIP() << "the Data Manager's key operations are not built yet";
  // Index 14 of the cash lines: 10 bytes of content, duplicates: 14 stored.
  CashLine line;
  line.id = 900;
  line.account = 7;
  put(line);
  std::uint8_t search[4] = {0, 0, 0, 7};
  std::uint8_t small[4];
  std::memset(small, 0xAA, sizeof small);
  int length = 2;
  EXPECT_TRUE(access->FirstKeyMatch(kCash, 14, kFAKeyValueIn, search, 4, kCmprEQ, small, &length, nullptr));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[2], 0xAA);  // nothing past the caller's length
  std::uint8_t large[30] = {};
  length = sizeof large;
  EXPECT_TRUE(access->FirstKeyMatch(kCash, 14, kFAKeyValueIn, search, 4, kCmprEQ, large, &length, nullptr));
  EXPECT_EQ(length, 14);
}

TEST_F(FileAccessMatchers, WalkFromAFiscalYearBelowOneFindsTheLinesOfThatYear) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  // Index 5: account, signed fiscal year, period, ... Lines of account 7 in
  // years -5, -1, 0 and 2.
  const std::int16_t years[] = {2, -1, -5, 0};
  for (int i = 0; i < 4; ++i) {
    CashLine line;
    line.id = 800 + i;
    line.account = 7;
    line.set = 50 + i;
    line.fiscalYear = years[i];
    line.period = 3;
    put(line);
  }
  // Only the account is given: the lowest fill (-32767) lies below year -5.
  std::uint8_t account[4] = {0, 0, 0, 7};
  EXPECT_EQ(access->FirstKeyMatchID(kCash, 5, account, 4, kCmprGE), 802);
  // Account and year -1 (value form): a record walk over that year.
  std::uint8_t year[6] = {0, 0, 0, 7, 0xFF, 0xFF};
  char** first = access->FirstRecordMatch(kCash, 5, year, 6, kCmprEQ);
  EXPECT_EQ(takeId(first), 801);
  EXPECT_EQ(access->FirstRecordMatchID(kCash, 5, year, 6, kCmprGT), 803);
  EXPECT_EQ(access->LastRecordMatchID(kCash, 5, account, 4, kCmprLE), 800);
}

TEST_F(FileAccessMatchers, KindPrefixSelectsARange) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  CompanyRecord company;
  put(company);
  for (std::int32_t u = 1; u <= 2; ++u) {
    UserRecord user;
    user.id = 10 + u;
    user.userId = u;
    put(user);
  }
  const std::uint8_t kind52[2] = {0, 52};
  EXPECT_EQ(access->FirstRecordMatchID(1, 2, kind52, 2, kCmprEQ), 11);
  EXPECT_EQ(access->NextRecordMatchID(1, 2, kind52, 2, kCmprEQ), 12);
  EXPECT_EQ(access->NextRecordMatchID(1, 2, kind52, 2, kCmprEQ), 0);
  const std::uint8_t kind2[2] = {0, 2};
  EXPECT_EQ(access->FirstRecordMatchID(1, 2, kind2, 2, kCmprEQ), 1);
  EXPECT_EQ(state().GetMemFCB(1).GetNumRecCtlInUse(), 0);
}

TEST_F(FileAccessMatchers, KeyBufferShorterThanTheStoredKeyIsRefused) {
  std::uint8_t key[260] = {};
  int length = 7;  // the stored key of 7/2 is 8
  EXPECT_FALSE(access->FirstKey(kCash, kSetIndex, 0, key, &length, nullptr));
  EXPECT_EQ(access->GetAndClearError(), kFAFirstKeyBuffer);
  EXPECT_FALSE(access->GTKey(kCash, kSetIndex, 0, nullptr, &length, nullptr));
  EXPECT_EQ(access->GetAndClearError(), kFAGTKeyBuffer);
  EXPECT_EQ(access->FirstKeyID(kCash, kSetIndex), 0);  // no identifier position
  EXPECT_EQ(access->GetAndClearError(), kFAFirstKeyIDNoPosition);
  EXPECT_EQ(access->NextKeyMatchID(kCash, kSetIndex, key, 4, kCmprEQ), 0);
  EXPECT_EQ(access->GetAndClearError(), kFANextKeyMatchIDNoPosition);
}

}  // namespace
