// The records a sort will read by identifier, read by one key walk of
// index 1 as the sort comes to them: each is the bytes a find gives, the
// walk steps over no key outside the first and the last identifier asked
// for, and the access's errors, the index's place and the Data Manager's
// holds stay as they were. And a view read again from memory for the same
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/dm_counters.h"
#include "dmtypes/recctl.h"
#include "foundation/handles.h"
#include "isam/control/file_control.h"
#include "lists/access/file_access.h"
#include "lists/records/held_record.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "lists/sort/criteria_sort.h"
#include "lists/tests/support/list_company_file.h"
#include "testing/lists/id_lists.h"
#include "testing/lists/link_records.h"

namespace {

constexpr std::int16_t kCash = 7;
constexpr std::int16_t kMemo = 3;  // variable length

class KeptAhead : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    // Identifiers 1 to 80 but 7 and 40, and 200 far past them.
    for (std::int32_t id = 1; id <= 80; ++id) {
      if (id == 7 || id == 40) continue;
      CashLine line;
      line.id = id;
      line.set = 1000 + id % 9;  // sets out of identifier order
      line.line = id;
      line.amount = id * 1.5;
      put(line);
    }
    CashLine far;
    far.id = 200;
    far.set = 5;
    put(far);
    for (std::int32_t id = 1; id <= 40; ++id) put(TextRecord{.file = kMemo, .id = id, .texts = {"memo"}});
    access = std::make_unique<FileAccess>(fHandle);
  }
  void TearDown() override {
    access.reset();
    ListCompanyFile::TearDown();
  }

  template <typename Step>
  static std::uint64_t calls(Step step) {
    DMResetCounters();
    step();
    return DMReadCounters().calls;
  }
  // KeepRecord of each of `ids` in turn, as a sort asks for them, each then
  // read from memory with the bytes a find gives (none for one the file
  // lacks); the keys the Data Manager stepped over for them all.
  std::uint64_t keepEach(std::int16_t file, std::vector<std::int32_t> const& ids) {
    std::uint64_t stepped = 0;
    for (std::int32_t id : ids) {
      SCOPED_TRACE(id);
      const std::vector<std::uint8_t> stored = readBack(file, id);
      DMResetCounters();
      EXPECT_EQ(access->KeepRecord(file, id), !stored.empty());
      stepped += DMReadCounters().keysStepped;
      if (stored.empty()) continue;
      // In place first: where it lies in memory, as the view then copies it.
      std::uint8_t const* bytes = nullptr;
      std::int32_t length = 0;
      EXPECT_EQ(calls([&] { EXPECT_TRUE(access->RecordInMemory(file, id, bytes, length)); }), 0u);
      EXPECT_EQ(static_cast<std::size_t>(length), stored.size());
      if (bytes != nullptr && static_cast<std::size_t>(length) == stored.size()) {
        EXPECT_EQ(std::memcmp(bytes, stored.data(), stored.size()), 0);
      }
      RecordView view;
      EXPECT_EQ(calls([&] { EXPECT_TRUE(access->ViewRecord(file, id, view)); }), 0u);
      EXPECT_EQ(static_cast<std::size_t>(view.GetSize()), stored.size());
      if (static_cast<std::size_t>(view.GetSize()) == stored.size()) {
        EXPECT_EQ(std::memcmp(view.GetBytes(), stored.data(), stored.size()), 0);
      }
    }
    return stepped;
  }
  std::int32_t held(std::int16_t file) { return state().GetMemFCB(file).GetNumRecCtlInUse(); }
  // Lines first to last of one link (index 13: the link, then the
  // identifier), whose places a key walk of that index notes within kept
  // reads; the count noted: all but the first, which the walk's first step
  // finds without its place.
  std::size_t noteLinesOfOneLink(std::int32_t first, std::int32_t last) {
    for (std::int32_t id = first; id <= last; ++id) {
      CashLine line;
      line.id = id;
      line.set = 3000;
      line.line = id;
      line.link35 = 7;
      put(line);
    }
    access->BeginKeptReads(false);
    std::uint8_t key[4];
    codec::store_be32(key, 7);
    EXPECT_EQ(access->FirstKeyMatchID(kCash, 13, key, 4, kCmprEQ), first);
    std::int32_t ids[FileAccess::kKeyStepsAtMost];
    std::int32_t positions[FileAccess::kKeyStepsAtMost];
    std::size_t noted = 0;
    for (bool more = true; more;) {
      const int n = access->NextKeyMatchIDs(kCash, 13, key, 4, ids, FileAccess::kKeyStepsAtMost, &more, positions);
      access->NoteKeyPositions(kCash, ids, positions, static_cast<std::size_t>(n));
      noted += static_cast<std::size_t>(n);
    }
    return noted;
  }
  // Notes line `id` again, at line 2's place, which comes before its own.
  void noteAtLine2(std::int32_t id) {
    std::int32_t ids[FileAccess::kKeyStepsAtMost];
    std::int32_t positions[FileAccess::kKeyStepsAtMost];
    std::uint8_t none[4] = {};
    ASSERT_EQ(access->FirstKeyMatchID(kCash, 13, none, 4, kCmprEQ), 1);
    bool more = false;
    ASSERT_GE(access->NextKeyMatchIDs(kCash, 13, none, 4, ids, FileAccess::kKeyStepsAtMost, &more, positions), 1);
    ASSERT_EQ(ids[0], 2);
    access->NoteKeyPositions(kCash, &id, &positions[0], 1);
  }

  std::unique_ptr<FileAccess> access;
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last, std::int32_t step = 1) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = first; id <= last; id += step) ids.push_back(id);
  return ids;
}

// Asked for, and the keys the walk steps over for them: every key of the
// file from the first to the last asked for, or none where a find each
// reads them.
struct Case {
  const char* what;
  std::int16_t file;
  std::vector<std::int32_t> ids;
  std::uint64_t keys;
};

TEST_F(KeptAhead, ReadsWhatAFindGivesFromTheFirstToTheLastAskedFor) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  const Case cases[] = {
      {"every line, two missing", kCash, Range(1, 80), 78},
      {"a range inside the file: no key before 3 or after 70", kCash, Range(3, 70), 66},
      {"one in three: a find each costs less", kCash, Range(1, 80, 3), 0},
      {"the far line makes the range sparse", kCash, [&] {
         std::vector<std::int32_t> v = Range(1, 60);
         v.push_back(200);
         return v;
       }(), 0},
      {"too few to walk", kCash, Range(10, 20), 0},
      {"a variable-length member is not walked", kMemo, Range(1, 40), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    access->BeginKeptReads(false);
    // A walk of index 1 stands on the line 5.
    RecordView walked;
    std::uint8_t five[4];
    codec::store_be32(five, 5);
    ASSERT_TRUE(access->FirstRecordMatch(kCash, 1, five, 4, kCmprGE, walked));
    const std::int32_t place = access->GetCurrentIndexPosition(kCash, 1);
    access->SetError(0);
    const int dmError = access->GetDMError();
    EXPECT_EQ(calls([&] { access->KeepRecords(c.file, c.ids); }), 0u) << "read only as they are asked for";
    // The lines the file lacks are asked for after the others: a find that
    // fails ends the index's place and sets an error of its own.
    std::vector<std::int32_t> there;
    std::vector<std::int32_t> lacking;
    for (std::int32_t id : c.ids) (readBack(c.file, id).empty() ? lacking : there).push_back(id);
    const std::uint64_t stepped = keepEach(c.file, there);
    // And at most the key after the last, where the walk learns it ended.
    EXPECT_GE(stepped, c.keys);
    EXPECT_LE(stepped, c.keys == 0 ? 0 : c.keys + 1);
    EXPECT_EQ(access->GetError(), 0);
    EXPECT_EQ(access->GetDMError(), dmError);
    EXPECT_EQ(held(c.file), 0) << "the walk gives back every record it read";
    EXPECT_EQ(access->GetCurrentIndexPosition(kCash, 1), place);
    ASSERT_TRUE(access->NextRecordMatch(kCash, 1, five, 4, kCmprGE, walked));
    EXPECT_EQ(walked.GetRecordId(), 6) << "the walk goes on where it stood";
    keepEach(c.file, lacking);
    access->EndKeptReads();
  }
  // Outside a build's scope nothing is read.
  EXPECT_EQ(calls([&] { access->KeepRecords(kCash, Range(1, 80)); }), 0u);
  EXPECT_FALSE(access->KeepRecord(kCash, 12));
}

// An identifier asked for behind the walk, one it has not come to once the
// build forgot its records, or after another KeepRecords: a find reads it,
// with the same bytes.
TEST_F(KeptAhead, WhatTheWalkDoesNotServeAFindReads) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  access->BeginKeptReads(false);
  access->KeepRecords(kCash, Range(1, 80));
  EXPECT_GT(keepEach(kCash, {50}), 0u) << "walked up to 50";
  EXPECT_EQ(keepEach(kCash, {20, 51, 52}), 0u) << "20 found; 51 and 52 in the batch walked";
  access->DeleteRecord(kCash, 999);
  EXPECT_EQ(keepEach(kCash, {60}), 0u) << "the forget ended the walk";
  access->KeepRecords(kCash, Range(1, 80));
  EXPECT_GT(keepEach(kCash, {61}), 0u);
  access->KeepRecords(kMemo, Range(1, 40));
  EXPECT_EQ(keepEach(kCash, {62}), 0u) << "another KeepRecords ended the walk";
  access->EndKeptReads();
  EXPECT_EQ(held(kCash), 0);
}

// Where a key walk of another index found the lines, noted, they are read
// there with no walk of index 1, each with the bytes a find gives. The
// first line, which the walk's first step finds without its position, and
// a line noted at another line's place are read by a find; notes of a
// build that forgot its records are not read.
TEST_F(KeptAhead, RecordsAKeyWalkFoundAreReadWhereItFoundThem) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  constexpr std::int32_t kFirst = 300;
  constexpr std::int32_t kLast = 339;
  ASSERT_EQ(noteLinesOfOneLink(kFirst, kLast), static_cast<std::size_t>(kLast - kFirst));
  noteAtLine2(kLast);
  EXPECT_EQ(calls([&] { access->KeepRecords(kCash, Range(kFirst, kLast)); }), 0u);
  EXPECT_EQ(keepEach(kCash, Range(kFirst, kLast - 1)), 0u) << "no key walked";
  keepEach(kCash, {kLast});
  EXPECT_EQ(access->GetError(), 0);
  EXPECT_EQ(held(kCash), 0);
  access->DeleteRecord(kCash, 999);
  access->KeepRecords(kCash, Range(kFirst, kLast));
  EXPECT_GT(keepEach(kCash, {320}), 0u) << "the notes went with the forget: index 1 walked";
  access->EndKeptReads();
  EXPECT_EQ(held(kCash), 0);
}

// A sort that reads only some bytes of each record has the sales a key walk
// noted read for those bytes: its key reads find them in place as stored,
// while a view of such a sale, or any read once the sort's ranges are
// gone, reads the whole sale anew.
TEST_F(KeptAhead, SalesReadForASortsRangesAreServedOnlyToItsKeyReads) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  constexpr std::int16_t kSales = 15;
  constexpr std::int32_t kFirst = 300;
  constexpr std::int32_t kLast = 369;  // more than one batch read together
  for (std::int32_t id = kFirst; id <= kLast; ++id) {
    put(SaleRecord{.id = id, .text = std::to_string(id * 7), .order = static_cast<std::uint16_t>(id % 5)});
  }
  // As a company file opened alone holds its files: the engine then takes
  // the key a walk found as its record's, which a read of some bytes needs.
  wfils* const data = ixphys(*ixfcbat(state().GetMemFCB(kSales).GetFileNumber()));
  ASSERT_NE(data, nullptr);
  const auto mode = data->hdr.file_mode;
  data->hdr.file_mode = static_cast<std::uint16_t>(mode & ~IX_FM_SHARED);
  access->BeginKeptReads(false);
  // Index 2 of the sales: by kind, then the text, whose order is not the
  // identifiers'; the walk notes where each sale lies but the first.
  std::uint8_t key[2] = {};
  const std::int32_t first = access->FirstKeyMatchID(kSales, 2, key, 0, kCmprEQ);
  ASSERT_GE(first, kFirst);
  std::int32_t ids[FileAccess::kKeyStepsAtMost];
  std::int32_t positions[FileAccess::kKeyStepsAtMost];
  // A step the one-step walk answered notes no place: that sale is found
  // and read whole.
  std::set<std::int32_t> noted;
  for (bool more = true; more;) {
    const int n = access->NextKeyMatchIDs(kSales, 2, key, 0, ids, FileAccess::kKeyStepsAtMost, &more, positions);
    access->NoteKeyPositions(kSales, ids, positions, static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      if (positions[k] != 0) noted.insert(ids[k]);
    }
  }
  ASSERT_GT(noted.size(), 40u);
  std::vector<std::int32_t> asked;
  for (std::int32_t id = kFirst; id <= kLast; ++id) {
    if (id != first) asked.push_back(id);
  }
  // The text and the word at 132.
  constexpr std::uint32_t kRanges[] = {140, 10, 132, 2};
  access->KeepFieldRanges(kSales, kRanges, 2);
  access->KeepRecords(kSales, asked);
  for (std::int32_t id : asked) {
    SCOPED_TRACE(id);
    const std::vector<std::uint8_t> stored = readBack(kSales, id);
    ASSERT_GT(stored.size(), 150u);
    EXPECT_TRUE(access->KeepRecord(kSales, id));
    std::uint8_t const* bytes = nullptr;
    std::int32_t length = 0;
    ASSERT_TRUE(access->RecordInMemory(kSales, id, bytes, length));
    EXPECT_EQ(static_cast<std::size_t>(length), stored.size());
    EXPECT_EQ(std::memcmp(bytes + 8, stored.data() + 8, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 140, stored.data() + 140, 10), 0);
    EXPECT_EQ(std::memcmp(bytes + 132, stored.data() + 132, 2), 0);
    RecordView view;
    const std::uint64_t reread = noted.count(id);
    if (id == *std::next(noted.begin(), 40)) {
      // Once the sort's ranges are gone no read finds the sale in place.
      access->KeepFieldRanges(kSales, nullptr, 0);
      EXPECT_FALSE(access->RecordInMemory(kSales, id, bytes, length)) << "read for the sort's ranges only";
      EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kSales, id, view)); }), 1u);
      EXPECT_EQ(std::vector<std::uint8_t>(view.GetBytes(), view.GetBytes() + view.GetSize()), stored);
      access->KeepFieldRanges(kSales, kRanges, 2);
      continue;
    }
    if (id % 4 != 0) continue;
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kSales, id, view)); }), reread) << "the whole sale read";
    ASSERT_EQ(static_cast<std::size_t>(view.GetSize()), stored.size());
    EXPECT_EQ(std::memcmp(view.GetBytes(), stored.data(), stored.size()), 0);
  }
  access->KeepFieldRanges(kSales, nullptr, 0);
  EXPECT_EQ(access->GetError(), 0);
  EXPECT_EQ(held(kSales), 0);
  access->EndKeptReads();
  data->hdr.file_mode = mode;
}

// A noted line whose place holds another line, in the middle of the lines
// read together: those before it come from the walk, it and those after
// it from a find each, every one with the bytes a find gives and no key of
// index 1 stepped over; the walk, ended, reads nothing more.
TEST_F(KeptAhead, ALineRefusedAmongThoseReadTogetherEndsTheWalkThere) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  constexpr std::int32_t kFirst = 300;
  constexpr std::int32_t kLast = 309;
  constexpr std::int32_t kMisplaced = 304;
  ASSERT_EQ(noteLinesOfOneLink(kFirst, kLast), static_cast<std::size_t>(kLast - kFirst));
  noteAtLine2(kMisplaced);
  access->KeepRecords(kCash, Range(kFirst + 1, kLast));
  EXPECT_EQ(keepEach(kCash, Range(kFirst + 1, kMisplaced - 1)), 0u);
  EXPECT_GT(calls([&] { EXPECT_TRUE(access->KeepRecord(kCash, kMisplaced)); }), 0u) << "read by a find";
  EXPECT_EQ(keepEach(kCash, Range(kMisplaced, kLast)), 0u);
  EXPECT_EQ(access->GetError(), 0);
  EXPECT_EQ(held(kCash), 0);
  access->EndKeptReads();
}

// Hundreds of lines written out of identifier order, so that their places
// in the file follow no order of their keys: every line asked for is read
// with the bytes a find gives, across many batches of the walk, and none of
// the lines between those asked for is kept or pinned.
TEST_F(KeptAhead, ReadsEveryRecordAskedForWhereverTheFileHoldsIt) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  constexpr std::int32_t kFirst = 300;  // past the fixture's lines
  constexpr std::int32_t kLast = 1319;
  for (std::int32_t n = 0; n <= kLast - kFirst; ++n) {
    CashLine line;
    line.id = kFirst + (n * 389) % (kLast - kFirst + 1);  // 389 is prime to the count
    line.set = 2000 + line.id % 13;
    line.line = line.id;
    line.amount = line.id * 0.25;
    put(line);
  }
  std::vector<std::int32_t> asked;
  for (std::int32_t id = kFirst; id <= kLast; ++id) {
    if (id % 5 != 0) asked.push_back(id);
  }
  access->BeginKeptReads(false);
  access->KeepRecords(kCash, asked);
  std::uint64_t stepped = 0;
  for (std::int32_t id = kFirst; id <= kLast; ++id) {
    SCOPED_TRACE(id);
    if (id % 5 != 0) {
      stepped += keepEach(kCash, {id});
      continue;
    }
    RecordView view;
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, id, view)); }), 1u);
    const std::vector<std::uint8_t> stored = readBack(kCash, id);
    ASSERT_EQ(static_cast<std::size_t>(view.GetSize()), stored.size());
    EXPECT_EQ(std::memcmp(view.GetBytes(), stored.data(), stored.size()), 0);
  }
  // Every key from the first asked for to the last, and again at most a
  // call's keys where a batch ends and the next begins.
  constexpr std::uint64_t kKeys = kLast - kFirst + 1;
  constexpr std::uint64_t kBatches = (kKeys * 4 / 5 + 255) / 256;
  EXPECT_GE(stepped, kKeys) << "the walk ended early, leaving finds";
  EXPECT_LE(stepped, kKeys + 1 + kBatches * FileAccess::kKeyStepsAtMost);
  access->EndKeptReads();
  EXPECT_EQ(held(kCash), 0);
}

// The connection's own copy of a record it holds, changed and not yet
// written, is what the walk keeps, as a find would give it; the walk, a
// read, leaves the changes unwritten until the connection gives it back.
TEST_F(KeptAhead, KeepsTheConnectionsCopyOfAHeldRecord) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  const std::vector<std::uint8_t> stored = readBack(kCash, 30);
  ASSERT_GT(stored.size(), 100u);
  char** mine = access->UseRecord(kCash, 30);
  ASSERT_NE(mine, nullptr);
  reinterpret_cast<std::uint8_t*>(*mine)[100] = static_cast<std::uint8_t>(stored[100] ^ 0x5A);
  ASSERT_EQ(state().GetMemFCB(kCash).SetRecordFlag(30, kRecCtlChanged).fErrorCode, 0);
  access->BeginKeptReads(false);
  const std::vector<std::int32_t> ids = Range(1, 80);
  access->KeepRecords(kCash, ids);
  for (std::int32_t id : Range(1, 29)) {
    if (id != 7) {
      EXPECT_TRUE(access->KeepRecord(kCash, id)) << id;
    }
  }
  EXPECT_TRUE(access->KeepRecord(kCash, 30));
  EXPECT_EQ(held(kCash), 1);
  EXPECT_EQ(readBack(kCash, 30), stored) << "a list's read wrote the held record's changes";
  RecordView view;
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 30, view)); }), 0u);
  EXPECT_EQ(view.GetBytes()[100], stored[100] ^ 0x5A);
  access->EndKeptReads();
  // Given back unchanged: this connection may not write here.
  ASSERT_EQ(state().GetMemFCB(kCash).ClearRecordFlag(30, kRecCtlChanged).fErrorCode, 0);
  EXPECT_TRUE(access->ReleaseRecord(kCash, 30));
  EXPECT_EQ(held(kCash), 0);
}

// Every memo, of many lengths, kept by one walk once a build expects to read
// at least half of them: each the bytes a find gives, the connection's copy
// of one it holds as it holds it, with the errors, the place in index 1 and
// the holds as they were. Expected to read fewer, or before any is kept, or
// outside a build, nothing is read ahead.
TEST_F(KeptAhead, EveryRecordOfAMemberIsKeptWhenABuildExpectsToReadMostOfThem) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  for (std::int32_t id = 41; id <= 90; ++id) {
    put(TextRecord{.file = kMemo, .id = id, .texts = {std::string(static_cast<std::size_t>(id * 37 % 400), 'W'), "x"}});
  }
  constexpr std::int32_t kMemos = 90;
  const std::vector<std::uint8_t> stored = readBack(kMemo, 50);
  char** mine = access->UseRecord(kMemo, 50);
  ASSERT_NE(mine, nullptr);
  reinterpret_cast<std::uint8_t*>(*mine)[30] = static_cast<std::uint8_t>(stored[30] ^ 0x5A);
  ASSERT_EQ(state().GetMemFCB(kMemo).SetRecordFlag(50, kRecCtlChanged).fErrorCode, 0);
  RecordView view;
  std::uint8_t first[4] = {};
  codec::store_be32(first, 20);
  ASSERT_TRUE(access->FirstRecordMatch(kMemo, 1, first, 4, kCmprGE, view));
  const std::int32_t place = access->GetCurrentIndexPosition(kMemo, 1);

  EXPECT_EQ(calls([&] { access->KeepEveryRecord(kMemo, kMemos); }), 0u) << "outside a build";
  access->BeginKeptReads(false);
  EXPECT_EQ(calls([&] { access->KeepEveryRecord(kMemo, kMemos); }), 0u) << "none kept yet";
  ASSERT_TRUE(access->ViewRecord(kMemo, 3, view));
  access->KeepEveryRecord(kMemo, kMemos / 2 - 1);
  EXPECT_EQ(access->KeptRecordCount(kMemo), 1u) << "fewer than half expected";
  access->SetError(0);
  const int dmError = access->GetDMError();
  access->KeepEveryRecord(kMemo, kMemos / 2);
  EXPECT_EQ(access->KeptRecordCount(kMemo), static_cast<std::size_t>(kMemos));
  EXPECT_EQ(access->GetError(), 0);
  EXPECT_EQ(access->GetDMError(), dmError);
  EXPECT_EQ(held(kMemo), 1) << "the walk holds nothing of its own";
  EXPECT_EQ(access->GetCurrentIndexPosition(kMemo, 1), place);
  for (std::int32_t id = 1; id <= kMemos; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kMemo, id, view)); }), 0u);
    std::vector<std::uint8_t> expected = readBack(kMemo, id);
    if (id == 50) expected[30] = static_cast<std::uint8_t>(expected[30] ^ 0x5A);
    ASSERT_EQ(static_cast<std::size_t>(view.GetSize()), expected.size());
    EXPECT_EQ(std::memcmp(view.GetBytes(), expected.data(), expected.size()), 0);
  }
  access->EndKeptReads();
  EXPECT_EQ(readBack(kMemo, 50), stored) << "a list's read wrote the held record's changes";
  ASSERT_EQ(state().GetMemFCB(kMemo).ClearRecordFlag(50, kRecCtlChanged).fErrorCode, 0);
  EXPECT_TRUE(access->ReleaseRecord(kMemo, 50));
  EXPECT_EQ(held(kMemo), 0);
}

// A view filled from memory and read again for the same record is left as
// it is, exactly where a read would copy the same bytes from memory: not
// once the build's records are forgotten, nor once the pinned record it
// came from is pinned no longer, nor outside the build.
TEST_F(KeptAhead, AViewReadAgainFromMemoryStaysOnlyWhileMemoryHoldsIt) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  const std::vector<std::uint8_t> stored = readBack(kCash, 12);
  auto sameAsStored = [&](const RecordView& view) {
    return static_cast<std::size_t>(view.GetSize()) == stored.size() &&
           std::memcmp(view.GetBytes(), stored.data(), stored.size()) == 0;
  };
  RecordView view;
  access->BeginKeptReads(false);
  // Kept: read once, then from memory.
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 1u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 0u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 0u);
  EXPECT_TRUE(sameAsStored(view));
  // Another record into the same view, then this one again.
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 13, view)); }), 1u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 0u);
  EXPECT_TRUE(sameAsStored(view));
  // A delete forgets the build's records: the view is read again.
  access->DeleteRecord(kCash, 999);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 1u);
  EXPECT_TRUE(sameAsStored(view));
  access->EndKeptReads();

  // The pinned record (KeepRecord's, not kept): from memory while pinned.
  access->BeginKeptReads(false);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->KeepRecord(kCash, 12)); }), 1u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 0u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 0u);
  std::uint8_t const* bytes = nullptr;
  std::int32_t length = 0;
  ASSERT_TRUE(access->RecordInMemory(kCash, 12, bytes, length)) << "in place while pinned";
  EXPECT_TRUE(static_cast<std::size_t>(length) == stored.size() && std::memcmp(bytes, stored.data(), stored.size()) == 0);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->KeepRecord(kCash, 14)); }), 1u);
  EXPECT_FALSE(access->RecordInMemory(kCash, 12, bytes, length)) << "no longer pinned";
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 1u) << "no longer pinned";
  EXPECT_TRUE(sameAsStored(view));
  EXPECT_TRUE(access->RecordInMemory(kCash, 14, bytes, length));
  access->DeleteRecord(kCash, 999);
  EXPECT_FALSE(access->RecordInMemory(kCash, 14, bytes, length)) << "forgotten with the build's records";
  access->EndKeptReads();
  // Outside a build every read is the Data Manager's.
  EXPECT_FALSE(access->RecordInMemory(kCash, 12, bytes, length));
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 1u);
  EXPECT_EQ(calls([&] { ASSERT_TRUE(access->ViewRecord(kCash, 12, view)); }), 1u);
  EXPECT_TRUE(sameAsStored(view));
}

// A record read by identifier gives the bytes a find gives: in place,
// without a call, while the build keeps it; read again once the build's
// records are forgotten, and outside a build.
TEST_F(KeptAhead, ARecordReadByIdentifierIsReadInPlaceOnlyWhileKept) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  const std::vector<std::uint8_t> stored = readBack(kCash, 12);
  ASSERT_FALSE(stored.empty());
  auto read = [&](std::uint64_t expectedCalls) {
    const std::uint64_t made = calls([&] {
      const HeldRecord record(*access, kCash, 12);
      ASSERT_TRUE(record.IsValid());
      ASSERT_EQ(static_cast<std::size_t>(record.GetSize()), stored.size());
      EXPECT_EQ(std::memcmp(record.GetBytes(), stored.data(), stored.size()), 0);
      EXPECT_EQ(record.GetRecordId(), 12);
    });
    EXPECT_EQ(made, expectedCalls);
  };
  access->BeginKeptReads(false);
  read(1);
  read(0);
  access->DeleteRecord(kCash, 999);
  read(1);
  read(0);
  access->EndKeptReads();
  read(1);
  read(1);
  const HeldRecord none(*access, kCash, 999);
  EXPECT_FALSE(none.IsValid());
}

// Past the limit of the kept records the last few records read by
// identifier are still read once while the build goes on (the lines of one
// set name one memo, one after another), the least recently used given up
// first: not a record that is not there, nor across a forget, nor outside
// the build.
TEST_F(KeptAhead, PastTheLimitTheLastRecordsReadByIdentifierAreReadOnce) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  FileAccess full(fHandle, 0);  // keeps nothing
  const std::vector<std::uint8_t> stored = readBack(kMemo, 12);
  RecordView view;
  auto read = [&](std::int16_t file, std::int32_t id) {
    return calls([&] { EXPECT_TRUE(full.ViewRecord(file, id, view)) << file << " " << id; });
  };
  auto sameAsStored = [&] {
    return static_cast<std::size_t>(view.GetSize()) == stored.size() &&
           std::memcmp(view.GetBytes(), stored.data(), stored.size()) == 0;
  };
  full.BeginKeptReads(false);
  EXPECT_EQ(read(kMemo, 12), 1u);
  EXPECT_EQ(read(kMemo, 12), 0u);
  EXPECT_TRUE(sameAsStored());
  // Three others between, of both kinds of member: still from memory.
  EXPECT_EQ(read(kMemo, 13), 1u);
  EXPECT_EQ(read(kCash, 12), 1u);
  EXPECT_EQ(read(kMemo, 14), 1u);
  EXPECT_EQ(read(kMemo, 12), 0u);
  EXPECT_TRUE(sameAsStored());
  EXPECT_EQ(read(kCash, 12), 0u);
  EXPECT_EQ(view.GetRecordId(), 12);
  // Four others read since it was last asked for: read again.
  for (std::int32_t id : {15, 16, 17, 18}) EXPECT_EQ(read(kMemo, id), 1u);
  EXPECT_EQ(read(kMemo, 12), 1u);
  EXPECT_TRUE(sameAsStored());
  // A record that is not there is asked for every time.
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(calls([&] { EXPECT_FALSE(full.ViewRecord(kMemo, 999, view)); }), 1u);
  }
  // A delete forgets what the build read.
  full.DeleteRecord(kCash, 999);
  EXPECT_EQ(read(kMemo, 12), 1u);
  EXPECT_TRUE(sameAsStored());
  full.EndKeptReads();
  // Outside a build every read is the Data Manager's.
  EXPECT_EQ(read(kMemo, 12), 1u);
  EXPECT_EQ(read(kMemo, 12), 1u);
  EXPECT_TRUE(sameAsStored());
}

// Lines with an account and an amount that many share, sorted by both:
// records deleted after the walk that listed them (before the sort reads
// them) read as empty and sort with the empty values, the walk that reads
// the rest ahead skipping them; equal elements keep the list's order, and
// the Data Manager holds nothing afterwards.
class SortAfterDeletes : public ListCompanyFile {
 protected:
  static constexpr std::int32_t kLines = 70;
  static constexpr std::int32_t kAccount = 3679;  // the line's account (40)
  static constexpr std::int32_t kAmount = 3677;   // the line's amount (16)
  static std::int32_t accountOf(std::int32_t id) { return id % 4; }
  static double amountOf(std::int32_t id) { return ((id * 7) % 6) * 0.5; }
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    for (std::int32_t id = 1; id <= kLines; ++id) {
      CashLine line;
      line.id = id;
      line.set = id;
      line.account = accountOf(id);
      line.amount = amountOf(id);
      positions[static_cast<std::size_t>(id)] = write(line.image());
    }
    access = std::make_unique<FileAccess>(fHandle);
  }
  void TearDown() override {
    access.reset();
    ListCompanyFile::TearDown();
  }
  std::unique_ptr<FileAccess> access;
  std::uint32_t positions[kLines + 1] = {};
};

TEST_F(SortAfterDeletes, DeletedRecordsSortAsEmptyAndNothingStaysHeld) {
  if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  // The list as a walk from the last line back made it.
  std::vector<std::int32_t> listed;
  for (std::int32_t id = kLines; id >= 1; --id) listed.push_back(id);
  struct Step {
    const char* what;
    std::vector<std::int32_t> deleted;  // before this sort, after the walk
  };
  const Step steps[] = {
      {"nothing deleted", {}},
      {"some in the middle", {9, 33, 34}},
      {"the list's last element", {1}},
      {"the list's first element and a run", {70, 50, 51, 52, 53}},
  };
  std::vector<bool> gone(kLines + 1, false);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (std::int32_t id : step.deleted) {
      const DMIsamLockHold lock(state());
      ASSERT_EQ(state().GetMemFCB(kCash).RemoveRecordAnyKeys(positions[static_cast<std::size_t>(id)]).fErrorCode, 0)
          << id;
      gone[static_cast<std::size_t>(id)] = true;
    }
    std::vector<std::int32_t> expected = listed;
    auto const key = [&](std::int32_t id) {
      return gone[static_cast<std::size_t>(id)] ? std::make_pair(0, 0.0) : std::make_pair(accountOf(id), amountOf(id));
    };
    std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) { return key(a) < key(b); });

    ComparisonCriteria criteria(*access);
    ListUIData data(*access);
    ListSorter sorter(kCash);
    sorter.AddSort(kAccount);
    sorter.AddSort(kAmount);
    char** list = lists_testing::ListOf(listed);
    ASSERT_TRUE(SortList(criteria, list, data, sorter));
    EXPECT_EQ(lists_testing::IdsOf(list), expected);
    muDisposeHandle(list);
    EXPECT_EQ(state().GetMemFCB(kCash).GetNumRecCtlInUse(), 0);
  }
}

}  // namespace
