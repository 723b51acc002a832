// Writes held in memory: every read sees the newest held write of each
// byte over the disk's, across pages and however the writes overlap; a drop
// leaves the disk's bytes, a group puts exactly the held bytes on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/write_hold.h"
#include "isam/format/redo_journal_format.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/traced_writes.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;
constexpr uint16_t kLength = 512;
constexpr uint32_t kRecords = 600;  // 75 pages: the page index grows past its first table

class HeldWritesTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    name_ = path("held.dat");
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), kLength, 0, IX_FM_NO_RESOURCES), 0);
    Bytes record(kLength);
    for (uint32_t k = 1; k <= kRecords; ++k) {
      ASSERT_EQ(NEWREC(kFile), k * kLength);
      for (uint32_t i = 0; i < kLength; ++i) record[i] = static_cast<uint8_t>(k * 13 + i);
      ASSERT_EQ(WRTREC(kFile, k * kLength, record.data()), 0);
    }
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    disk_ = file_bytes(name_);
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), 0), 0);
  }

  wfils& file() { return *tstfnm(kFile); }

  // Reads [at, at + n) through the engine and compares it with `model`.
  void expectReads(const Bytes& model, uint32_t at, uint32_t n) {
    Bytes got(n);
    ASSERT_EQ(ictio(IX_IOM_READ, file(), at, got.data(), n, nullptr), 0);
    ASSERT_EQ(got, slice(model, at, n)) << "read of " << n << " at " << at;
  }

  // Random overlapping writes past the header (which the engine keeps and
  // writes itself), up to three pages each, held, with reads between them;
  // `model` follows them.
  void writeHeld(Bytes& model, unsigned seed) {
    std::mt19937 random(seed);
    const auto size = static_cast<uint32_t>(model.size());
    for (int step = 0; step < 2000; ++step) {
      const uint32_t at = kLength + random() % (size - kLength - 1);
      const uint32_t n = 1 + random() % std::min<uint32_t>(3 * IX_PAGE_SIZE, size - at);
      Bytes bytes(n);
      for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(step + i * 3);
      ASSERT_EQ(ictio(IX_IOM_WRITE, file(), at, bytes.data(), n, nullptr), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      if (step % 7 == 0) {
        const uint32_t from = kLength + random() % (size - kLength);
        expectReads(model, from, 1 + random() % std::min<uint32_t>(4 * IX_PAGE_SIZE, size - from));
      }
    }
  }

  std::string name_;
  Bytes disk_;
};

TEST_F(HeldWritesTest, ReadsSeeTheNewestHeldBytesAndADropLeavesTheDisksWhileAGroupWritesThem) {
  ASSERT_EQ(IXHOLD(kFile), 0);
  ASSERT_TRUE(IXHOLDING(kFile));
  Bytes model = disk_;
  writeHeld(model, 5);
  if (HasFatalFailure()) return;
  expectReads(model, kLength, static_cast<uint32_t>(model.size()) - kLength);
  // The header, which an open may write, aside.
  EXPECT_EQ(slice(file_bytes(name_), kLength, disk_.size()), slice(disk_, kLength, disk_.size()))
      << "nothing held reached the disk";

  ASSERT_EQ(IXHOLDDROP(kFile), 0);
  expectReads(disk_, kLength, static_cast<uint32_t>(disk_.size()) - kLength);

  // Again, with the writes of the second round put on disk by a group.
  ASSERT_EQ(IXHOLD(kFile), 0);
  model = disk_;
  writeHeld(model, 6);
  if (HasFatalFailure()) return;
  ASSERT_EQ(IXHOLDEND(kFile, true), 0);
  expectReads(model, kLength, static_cast<uint32_t>(model.size()) - kLength);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  EXPECT_EQ(slice(file_bytes(name_), kLength, model.size()), slice(model, kLength, model.size()));
}

// What a group writes in place: the held writes merged into stretches
// (writes that overlap or meet make one, the newest bytes of each place
// winning), one write each, in file order whatever the order held; its
// journal entry holds the same stretches with the same bytes, which a
// replay writes again.
TEST_F(HeldWritesTest, AGroupWritesEachStretchOfTheHeldWritesOnceInFileOrder) {
  struct Held {
    uint32_t at;
    uint32_t n;
  };
  struct Case {
    const char* what;
    std::vector<Held> held;         // in the order held; each write's bytes are its own
    std::vector<Held> stretches;    // the writes in place expected
  };
  constexpr uint32_t P = IX_PAGE_SIZE;
  const Case cases[] = {
      {"one write", {{P + 10, 20}}, {{P + 10, 20}}},
      {"apart on one page, held backwards", {{P + 300, 10}, {P + 10, 10}}, {{P + 10, 10}, {P + 300, 10}}},
      {"meeting", {{P + 20, 10}, {P + 10, 10}}, {{P + 10, 20}}},
      {"overlapping, the newer inside the older", {{P + 10, 100}, {P + 40, 5}}, {{P + 10, 100}}},
      {"a chain across pages", {{3 * P - 8, 16}, {2 * P - 4, P + 8}, {5 * P, 4}}, {{2 * P - 4, P + 12}, {5 * P, 4}}},
      {"the same place twice", {{P, 8}, {P, 8}}, {{P, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(IXHOLD(kFile), 0);
    Bytes model = file_bytes(name_);
    for (std::size_t w = 0; w < c.held.size(); ++w) {
      Bytes bytes(c.held[w].n);
      for (uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x40 + w * 0x31 + i);
      ASSERT_EQ(ictio(IX_IOM_WRITE, file(), c.held[w].at, bytes.data(), c.held[w].n, nullptr), 0);
      std::copy(bytes.begin(), bytes.end(), model.begin() + c.held[w].at);
    }
    traced_writes().clear();
    ixtrace_set(&keep_traced_write);
    const int rc = IXHOLDEND(kFile, true);
    ixtrace_set(nullptr);
    ASSERT_EQ(rc, 0);
    std::vector<traced_write> inPlace;
    for (const traced_write& w : traced_writes())
      if (w.fd == file().fd) inPlace.push_back(w);
    ASSERT_EQ(inPlace.size(), c.stretches.size());
    for (std::size_t k = 0; k < inPlace.size(); ++k) {
      EXPECT_EQ(inPlace[k].position, c.stretches[k].at) << k;
      EXPECT_EQ(inPlace[k].bytes, slice(model, c.stretches[k].at, c.stretches[k].n)) << k;
    }
    std::vector<ixjournalentry> entries;
    for (const traced_write& w : traced_writes()) {
      ixjournalentry entry;
      if (w.fd == file().journal_fd && ixjournaldecode(w.bytes.data(), w.bytes.size(), entry))
        entries.push_back(entry);
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size_after, model.size());
    ASSERT_EQ(entries[0].extents.size(), c.stretches.size());
    for (std::size_t k = 0; k < c.stretches.size(); ++k) {
      const ixjournalextent& e = entries[0].extents[k];
      EXPECT_EQ(e.position, c.stretches[k].at) << k;
      EXPECT_EQ(Bytes(e.bytes, e.bytes + e.length), slice(model, c.stretches[k].at, c.stretches[k].n)) << k;
    }
  }
}

// The copies a drop puts back must be the disk's own bytes: only those no
// held write reaches are kept, the first copy of a key stays, and a group,
// which puts the held writes on disk, takes the copies with it.
TEST_F(HeldWritesTest, OnlyBytesNoHeldWriteReachesAreKeptAndTheFirstCopyStaysUntilAGroup) {
  constexpr uint32_t kHeldAt = 10000;
  constexpr uint32_t kHeldLength = 100;
  EXPECT_EQ(ixholdserial(file()), 0u);
  ASSERT_EQ(IXHOLD(kFile), 0);
  const uint64_t serial = ixholdserial(file());
  EXPECT_NE(serial, 0u);
  Bytes held(kHeldLength, 0xAB);
  ASSERT_EQ(ictio(IX_IOM_WRITE, file(), kHeldAt, held.data(), kHeldLength, nullptr), 0);
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t length;
    bool kept;
  };
  const Case cases[] = {
      {"ends where the held write begins", kHeldAt - 100, 100, true},
      {"reaches its first byte", kHeldAt - 99, 100, false},
      {"lies within it", kHeldAt + 50, 10, false},
      {"starts at its last byte", kHeldAt + kHeldLength - 1, 10, false},
      {"starts where it ends", kHeldAt + kHeldLength, 50, true},
  };
  for (const Case& c : cases) {
    const Bytes disk = slice(disk_, c.at, c.length);
    EXPECT_EQ(ixholdkeep(file(), ixkeptkind::node, c.at, disk.data(), c.length), c.kept) << c.what;
    uint32_t length = 0;
    const uint8_t* kept = ixholdkept(file(), ixkeptkind::node, c.at, &length);
    EXPECT_EQ(kept != nullptr, c.kept) << c.what;
    if (kept != nullptr) {
      EXPECT_EQ(Bytes(kept, kept + length), disk) << c.what;
    }
    EXPECT_EQ(ixholdkept(file(), ixkeptkind::page, c.at, &length), nullptr) << c.what << ": another kind";
  }
  const Bytes later(100, 0x11);
  EXPECT_TRUE(ixholdkeep(file(), ixkeptkind::node, kHeldAt - 100, later.data(), 100));
  uint32_t length = 0;
  const uint8_t* kept = ixholdkept(file(), ixkeptkind::node, kHeldAt - 100, &length);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Bytes(kept, kept + length), slice(disk_, kHeldAt - 100, 100)) << "the first copy stays";

  ASSERT_EQ(IXHOLDGROUP(kFile), 0);
  EXPECT_EQ(ixholdkept(file(), ixkeptkind::node, kHeldAt - 100, &length), nullptr) << "gone with the group";
  EXPECT_EQ(ixholdserial(file()), serial) << "the same hold goes on";
  ASSERT_EQ(IXHOLDEND(kFile, false), 0);
  EXPECT_FALSE(ixholdkeep(file(), ixkeptkind::node, kHeldAt - 100, later.data(), 100)) << "not holding";
  ASSERT_EQ(IXHOLD(kFile), 0);
  EXPECT_NE(ixholdserial(file()), serial) << "a hold of its own";
  ASSERT_EQ(IXHOLDDROP(kFile), 0);
}

}  // namespace
}  // namespace isam::testing
