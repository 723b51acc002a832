#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/file/write_hold.h"
#include "isam/platform/byte_lock.h"
#include "isam/platform/clock.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_lock.h"
#include "isam/store/resource_header.h"
#include "isam/store/resource_search.h"
#include "isam/store/resources.h"
#include "isam/tests/support/resource_fixture.h"

namespace isam::testing {
namespace {

constexpr int kFile = 1;
using Keys = std::vector<std::pair<uint32_t, uint32_t>>;

// A fixed-length file of 100-byte records with resources: the header takes
// 0-199, the anchor 200-299.
class ResourceTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    name_ = path("res.dat");
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), 100, 0, 0), 0);
  }

  uint32_t add(uint32_t type, uint32_t number, const std::string& name, const Bytes& contents = {}) {
    const Bytes data = resource(type, number, name, contents);
    EXPECT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0) << type << "/" << number;
    ixresid id;
    id.type = type;
    id.number = number;
    return GETRES(kFile, id, nullptr, 0, IX_GR_EXACT | IX_GR_INFO);
  }

  // Every resource after the anchor, walked with GETRES mode 128, which
  // ends with 408.
  Keys walk() {
    Keys keys;
    ixresid id;
    uint8_t info[IX_GR_INFO_SIZE];
    while (GETRES(kFile, id, info, sizeof info, IX_GR_AFTER | IX_GR_INFO) != 0) {
      std::memcpy(&id.type, info, 4);
      std::memcpy(&id.number, info + 4, 4);
      keys.emplace_back(id.type, id.number);
    }
    EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_NOT_FOUND);
    return keys;
  }

  std::string name_;
};

TEST_F(FileTest, SmallestFixedFileWithResourcesByteForByte) {
  const std::string name = path("small.dat");
  ASSERT_EQ(CREDAT(kFile, name.c_str(), 128, 0, 0), 0);
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  // Written twice: at creation and when the anchor was recorded.
  Bytes expected = hex(
      "ff000000 00000000 ff000000 80000000 00000000 00000000 00000000 00000000"
      "00000000 00000000 8100 0000 8000 0000 0000 0000 0000 0000"
      "00 00 01 00 00 02 02 04 0000 0000 0000 0000"
      "00000000 00000000 00000000 00000000 00000000"
      "0000 0000 ff00 0000"
      "6f000000 00000000 02000000 00000000 00000000 00000000 00000000"
      // the anchor: marker, space 128, used 9, owner 0, next and previous
      // 128, type 0, number 0, empty name
      "fefe 80000000 09000000 00000000 80000000 80000000 00000000 00000000 00");
  expected.resize(256, 0xFF);
  EXPECT_EQ(file_bytes(name), expected);
  expect_sound_on_disk(name);
}

TEST_F(FileTest, CreationPutsTheAnchorBeforeTheFirstRecord) {
  struct Case {
    uint16_t mode;
    uint32_t logical_end, anchor, first_record;
  } cases[] = {
      {IX_FM_NO_RESOURCES, 199, 0, 200},
      {0, 299, 200, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(CREDAT(kFile, path("first.dat").c_str(), 100, 0, c.mode), 0);
    EXPECT_EQ(tstfnm(kFile)->hdr.logical_end, c.logical_end);
    EXPECT_EQ(tstfnm(kFile)->hdr.resource_anchor, c.anchor);
    EXPECT_EQ(NEWREC(kFile), c.first_record);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    ASSERT_EQ(::unlink(path("first.dat").c_str()), 0);
  }

  // An index's anchor takes a whole node after its headers.
  ASSERT_EQ(CREIDX(kFile, path("keys.idx").c_str(), 4, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(tstfnm(kFile)->hdr.resource_anchor, 2048u);
  EXPECT_EQ(tstfnm(kFile)->hdr.logical_end, 4095u);
  ASSERT_EQ(CREIDX(40, path("many.idx").c_str(), 4, 0, 0, 31, 0, 0), 0);
  EXPECT_EQ(tstfnm(40)->hdr.resource_anchor, 4096u);
  EXPECT_EQ(tstfnm(40)->hdr.logical_end, 6143u);
}

TEST_F(FileTest, FailedEnablingDeletesTheNewFile) {
  // A fixed-length creation writes its fill and header (1, 2); enabling
  // writes the anchor's fill, the header and the anchor (3 to 5).
  for (unsigned nth = 1; nth <= 6; ++nth) {
    SCOPED_TRACE(nth);
    const std::string name = path("doomed.dat");
    ixfault_arm(ixfault_kind::write, nth, EIO);
    const int rc = CREDAT(kFile, name.c_str(), 128, 0, 0);
    ixfault_clear();
    if (nth == 6) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(TSTFILNUM(kFile), 0);
    EXPECT_EQ(ixWNGV->fils_open, 0);
    EXPECT_EQ(ixWNGV->filnos_used, 0);
  }
}

TEST_F(ResourceTest, ChainStaysSortedThroughAddsAndDeletes) {
  add(100000, 1, "VER_INFO", Bytes(6, 0x11));
  add(70000 + 5, IX_RES_NEXT_NUMBER, "zero");
  EXPECT_EQ(walk(), (Keys{{70005, 0}, {100000, 1}}));

  add(70005, IX_RES_NEXT_NUMBER, "one");
  add(5, 7, "seven");
  add(5, 3, "three");
  add(0, 4, "raw");
  add(0xFFFFFFFFu, 2, "last");
  const Bytes again = resource(5, 7, "dup");
  EXPECT_EQ(ADDRES(kFile, again.data(), static_cast<uint32_t>(again.size())), IX_RES_EXISTS);
  EXPECT_EQ(walk(), (Keys{{0, 4}, {5, 3}, {5, 7}, {70005, 0}, {70005, 1}, {100000, 1}, {0xFFFFFFFFu, 2}}));

  EXPECT_EQ(DELRES(kFile, 70005, 0), 0);
  EXPECT_EQ(DELRES(kFile, 5, 7), 0);
  EXPECT_EQ(DELRES(kFile, 0xFFFFFFFFu, 2), 0);
  add(5, IX_RES_NEXT_NUMBER, "four");
  const Keys expected{{0, 4}, {5, 3}, {5, 4}, {70005, 1}, {100000, 1}};
  EXPECT_EQ(walk(), expected);
  EXPECT_EQ(disk_chain(name_), expected);
  expect_sound_on_disk(name_);

  // The chain stands as written when the file is opened again.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), 0), 0);
  EXPECT_EQ(walk(), expected);
}

TEST_F(ResourceTest, GetresModes) {
  add(0, 4, "raw");
  add(5, 3, "three");
  const uint32_t nine = add(5, 9, "nine");
  add(7, 1, "seven");
  struct Case {
    int mode;
    uint32_t type, number;
    const char* name;
    uint32_t position;
    const char* found;   // the name found, or nullptr
    int error;
  } cases[] = {
      {IX_GR_EXACT, 5, 9, nullptr, 0, "nine", 0},
      {IX_GR_EXACT | IX_GR_LOCK | IX_GR_FLAG_0100, 7, 1, nullptr, 0, "seven", 0},
      {IX_GR_EXACT, 5, 4, nullptr, 0, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_TYPE, 5, 0, nullptr, 0, "three", 0},
      {IX_GR_TYPE, 6, 0, nullptr, 0, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_FIRST_USER, 0, 0, nullptr, 0, "three", 0},
      {IX_GR_NAME, 0, 0, "seven", 0, "seven", 0},
      {IX_GR_NAME, 0, 0, "sev", 0, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_NAME, 0, 0, "seventy", 0, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_POSITION, 0, 0, nullptr, nine, "nine", 0},
      {IX_GR_POSITION, 0, 0, nullptr, nine + 1, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_AFTER, 5, 3, nullptr, 0, "nine", 0},
      {IX_GR_AFTER, 7, 1, nullptr, 0, nullptr, IX_RES_NOT_FOUND},
      {IX_GR_EXACT, 0, 0, nullptr, 0, nullptr, IX_RES_EMPTY_KEY},
      {IX_GR_TYPE, 0, 0, nullptr, 0, nullptr, IX_RES_EMPTY_KEY},
      {IX_GR_NAME, 0, 0, "", 0, nullptr, IX_RES_EMPTY_KEY},
      {IX_GR_NAME, 0, 0, nullptr, 0, nullptr, IX_RES_EMPTY_KEY},
      {IX_GR_LOCK, 5, 9, nullptr, 0, nullptr, IX_RES_SEARCH_MODE},
      {6, 5, 9, nullptr, 0, nullptr, IX_RES_SEARCH_MODE},
      {64 | 2 | 512, 5, 9, nullptr, 0, nullptr, IX_RES_SEARCH_MODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " " << c.type << "/" << c.number);
    ixresid id;
    id.type = c.type;
    id.number = c.number;
    id.name = c.name;
    id.position = c.position;
    uint8_t buffer[64] = {};
    const uint32_t at = GETRES(kFile, id, buffer, sizeof buffer, c.mode);
    EXPECT_EQ(ixWNGV->uerr_cod, c.error);
    if (c.found == nullptr) {
      EXPECT_EQ(at, 0u);
    } else {
      EXPECT_NE(at, 0u);
      EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 8), c.found);
    }
  }
  EXPECT_EQ(ixWNGV->lock_lists[0], nullptr) << "no lock left behind";
}

TEST_F(ResourceTest, InformationAndPartialReads) {
  const Bytes data = resource(9, 1, "abc", hex("0102030405060708"));
  ASSERT_EQ(data.size(), 20u);
  const uint32_t at = add(9, 1, "abc", hex("0102030405060708"));
  ASSERT_EQ(at, 300u);
  ixresid id;
  id.type = 9;
  id.number = 1;

  uint32_t info[3] = {};
  EXPECT_EQ(GETRES(kFile, id, info, 12, IX_GR_EXACT | IX_GR_INFO), at);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
  EXPECT_EQ(info[0], 9u);
  EXPECT_EQ(info[1], 1u);
  EXPECT_EQ(info[2], 20u);
  EXPECT_EQ(GETRES(kFile, id, info, 8, IX_GR_EXACT | IX_GR_INFO), at);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_BUFFER);

  Bytes part(8, 0xEE);
  EXPECT_EQ(GETRES(kFile, id, part.data(), 8, IX_GR_EXACT), at);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_BUFFER);
  EXPECT_EQ(part, Bytes(data.begin(), data.begin() + 8));

  Bytes whole(40, 0xEE);
  EXPECT_EQ(GETRES(kFile, id, whole.data(), 40, IX_GR_EXACT), at);
  EXPECT_EQ(ixWNGV->uerr_cod, 0);
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 20), data);
  EXPECT_EQ(whole[20], 0xEE) << "nothing past the data";

  // On disk: the header, then type and number least significant byte first.
  EXPECT_EQ(slice(file_bytes(name_), at, 42),
            hex("fefe 64000000 14000000 00000000 c8000000 c8000000 09000000 01000000"
                "61626300 0102030405060708"));
}

TEST_F(ResourceTest, ErrorsOfTheResourceCalls) {
  EXPECT_EQ(ENARES(kFile), IX_RES_ENABLED);
  const Bytes data = resource(5, 1, "x");
  EXPECT_EQ(ADDRES(kFile, data.data(), 7), IX_RES_EMPTY_KEY);
  EXPECT_EQ(ADDRES(kFile, nullptr, 9), IX_RES_EMPTY_KEY);
  EXPECT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), IX_RES_NOT_FOUND);
  EXPECT_EQ(DELRES(kFile, 5, 1), IX_RES_NOT_FOUND);
  EXPECT_EQ(DELRES(kFile, 0, 0), IX_RES_EMPTY_KEY);

  const std::string plain = path("plain.dat");
  ASSERT_EQ(CREDAT(2, plain.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(ADDRES(2, data.data(), static_cast<uint32_t>(data.size())), IX_RES_NOT_ENABLED);
  EXPECT_EQ(UPDRES(2, data.data(), static_cast<uint32_t>(data.size())), IX_RES_NOT_ENABLED);
  EXPECT_EQ(DELRES(2, 5, 1), IX_RES_NOT_ENABLED);
  ixresid id;
  id.type = 5;
  id.number = 1;
  EXPECT_EQ(GETRES(2, id, nullptr, 0, IX_GR_EXACT), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_NOT_ENABLED);
  ASSERT_EQ(CLSFIL(2, 0), 0);

  for (int mode : {IX_FM_SHARED, IX_FM_READONLY}) {
    ASSERT_EQ(OPNFIL(2, plain.c_str(), mode), 0);
    EXPECT_EQ(ENARES(2), IX_RES_SHARED);
    ASSERT_EQ(CLSFIL(2, 0), 0);
  }
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), IX_FM_READONLY), 0);
  EXPECT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), IX_READ_ONLY);
}

TEST_F(ResourceTest, UpdateInPlaceOrMoved) {
  const uint32_t a = add(5, 1, "a", Bytes(10, 0x01));
  add(5, 2, "b");
  // 22 + 50 bytes fit the 100 bytes of space.
  Bytes data = resource(5, 1, "a", Bytes(40, 0x02));
  ASSERT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  ixresid id;
  id.type = 5;
  id.number = 1;
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), a);

  // Ten bytes more than the space holds: the resource moves to new space at
  // the end and keeps its place in the chain; its old record is free.
  data = resource(5, 1, "a", Bytes(100 - 22 - 10 + 10, 0x03));
  ASSERT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  const uint32_t moved = GETRES(kFile, id, nullptr, 0, IX_GR_EXACT);
  EXPECT_EQ(moved, 500u);
  EXPECT_EQ(walk(), (Keys{{5, 1}, {5, 2}}));
  EXPECT_EQ(disk_chain(name_), (Keys{{5, 1}, {5, 2}}));
  Bytes back(data.size());
  EXPECT_EQ(GETRES(kFile, id, back.data(), static_cast<uint32_t>(back.size()), IX_GR_EXACT), moved);
  EXPECT_EQ(back, data);
  EXPECT_EQ(resource_at(file_bytes(name_), moved).space, 200u);
  EXPECT_EQ(tstfnm(kFile)->hdr.deleted_head, a);
  EXPECT_EQ(NEWREC(kFile), a);
  expect_sound_on_disk(name_);
}

// A file held exclusively finds a resource it found before without a walk;
// every change that could move, rename or take back a resource makes the
// next search walk again, and each answer is the one a walk gives.
TEST_F(ResourceTest, SearchesRecallOnlyPlacesNothingHasChanged) {
  const uint32_t a = add(5, 1, "a", Bytes(10, 0x01));
  const uint32_t b = add(5, 2, "b", Bytes(10, 0x02));
  const ixrestarget exact{IX_RS_EXACT, 5, 1, nullptr, 0};
  const ixrestarget named{IX_RS_NAME, 0, 0, "b", 0};
  const auto recalls = [&](const ixrestarget& t) {
    ixresfound at;
    return ixresrecall(*tstfnm(kFile), t, at) ? at.position : 0u;
  };
  const auto by_name = [&](const char* name) {
    ixresid id;
    id.name = name;
    return GETRES(kFile, id, nullptr, 0, IX_GR_NAME);
  };
  ixresid id;
  id.type = 5;
  id.number = 1;

  // What forgets a place: a closed descriptor (or rolled-back held writes),
  // and any change of a chain's links.
  const struct {
    const char* what;
    void (*forget)();
  } events[] = {
      {"a descriptor epoch passes", [] { ixhdrepochnext(); }},
      {"a resource is added", [] {
         const Bytes data = resource(6, 1, "c");
         ASSERT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
       }},
      {"a resource is deleted", [] { ASSERT_EQ(DELRES(kFile, 6, 1), 0); }},
  };
  for (const auto& e : events) {
    SCOPED_TRACE(e.what);
    ASSERT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), a);
    ASSERT_EQ(by_name("b"), b);
    EXPECT_EQ(recalls(exact), a);
    EXPECT_EQ(recalls(named), b);
    e.forget();
    EXPECT_EQ(recalls(exact), 0u);
    EXPECT_EQ(recalls(named), 0u);
  }

  // Renamed in place: (5, 1) named "b" comes first in the chain, so it is
  // the first of the name; named back, (5, 2) is again.
  ASSERT_EQ(by_name("b"), b);
  Bytes data = resource(5, 1, "b", Bytes(10, 0x03));
  ASSERT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(by_name("b"), a);
  data = resource(5, 1, "a", Bytes(10, 0x04));
  ASSERT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(by_name("b"), b);
  EXPECT_EQ(by_name("a"), a);
  // An update in place keeping the name keeps the place.
  ASSERT_EQ(UPDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(recalls(exact), a);
  EXPECT_EQ(recalls({IX_RS_NAME, 0, 0, "a", 0}), a);

  // Grown under held writes: the resource moves, and is found where it
  // went; once the writes are dropped it is back in its place, as it was.
  ASSERT_EQ(IXHOLD(kFile), 0);
  const Bytes grown = resource(5, 1, "a", Bytes(200, 0x05));
  ASSERT_EQ(UPDRES(kFile, grown.data(), static_cast<uint32_t>(grown.size())), 0);
  const uint32_t moved = GETRES(kFile, id, nullptr, 0, IX_GR_EXACT);
  EXPECT_NE(moved, a);
  EXPECT_EQ(by_name("a"), moved);
  ASSERT_EQ(IXHOLDDROP(kFile), 0);
  Bytes back(data.size());
  EXPECT_EQ(GETRES(kFile, id, back.data(), static_cast<uint32_t>(back.size()), IX_GR_EXACT), a);
  EXPECT_EQ(back, data);
  EXPECT_EQ(by_name("a"), a);

  // Deleted and added again: found where it now is, or not at all.
  ASSERT_EQ(DELRES(kFile, 5, 1), 0);
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_NOT_FOUND);
  EXPECT_EQ(by_name("a"), 0u);
  const uint32_t again = add(5, 1, "a", Bytes(150, 0x06));
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), again);
  EXPECT_EQ(by_name("a"), again);
  EXPECT_EQ(walk(), (Keys{{5, 1}, {5, 2}}));
  expect_sound_on_disk(name_);

  // Another process may change a shared or read-only file: it always walks.
  for (int mode : {IX_FM_SHARED, IX_FM_READONLY}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    ASSERT_EQ(OPNFIL(kFile, name_.c_str(), mode), 0);
    ASSERT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), again);
    ASSERT_EQ(by_name("b"), b);
    EXPECT_EQ(recalls(exact), 0u);
    EXPECT_EQ(recalls(named), 0u);
  }
}

// A header read again after any change of the file's bytes reads them as
// the change left them, whether it reached the header or lay elsewhere: a
// write of the engine's, a held write, or held writes dropped.
TEST_F(ResourceTest, AHeaderReadAgainSeesEveryChangeSinceTheLastRead) {
  const uint32_t a = add(5, 1, "a", Bytes(10, 0x01));
  wfils& file = *tstfnm(kFile);
  const auto owner = [&] {
    ixreshdr h;
    EXPECT_EQ(getrhdr(file, a, h), 0);
    EXPECT_EQ(h.type, 5u);
    return h.owner;
  };
  // The owner word (offset 10) is checked by no read: any value stands.
  const auto write_owner = [&](uint32_t value) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);   // little-endian hosts, as the format
    ASSERT_EQ(ictio(IX_IOM_WRITE, file, a + 10, bytes, 4, nullptr), 0);
  };
  const uint32_t first = owner();
  ASSERT_EQ(owner(), first) << "read twice";

  write_owner(0x01020304);
  EXPECT_EQ(owner(), 0x01020304u) << "written over";
  uint8_t elsewhere[4] = {1, 2, 3, 4};
  ASSERT_EQ(ictio(IX_IOM_WRITE, file, 100, elsewhere, 4, nullptr), 0);   // a record's bytes
  EXPECT_EQ(owner(), 0x01020304u) << "written elsewhere";

  ASSERT_EQ(IXHOLD(kFile), 0);
  EXPECT_EQ(owner(), 0x01020304u);
  write_owner(0x0A0B0C0D);
  EXPECT_EQ(owner(), 0x0A0B0C0Du) << "held";
  ASSERT_EQ(IXHOLDDROP(kFile), 0);
  EXPECT_EQ(owner(), 0x01020304u) << "held writes dropped";

  write_owner(first);
  EXPECT_EQ(owner(), first);
  expect_sound_on_disk(name_);
}

TEST_F(ResourceTest, DeletionGivesTheSpaceBack) {
  // 150 bytes of data take two records.
  const uint32_t at = add(5, 1, "big", Bytes(150 - 8 - 4, 0x05));
  ASSERT_EQ(at, 300u);
  ASSERT_EQ(DELRES(kFile, 5, 1), 0);
  EXPECT_EQ(walk(), Keys{});
  expect_sound_on_disk(name_);
  EXPECT_EQ(NEWREC(kFile), 400u);
  EXPECT_EQ(NEWREC(kFile), 300u);
  EXPECT_EQ(NEWREC(kFile), 500u);

  // An index keeps the nodes; the header only loses its links.
  ASSERT_EQ(CREIDX(2, path("keys.idx").c_str(), 4, 0, 0, 0, 0, 0), 0);
  const Bytes data = resource(5, 1, "node");
  ASSERT_EQ(ADDRES(2, data.data(), static_cast<uint32_t>(data.size())), 0);
  ASSERT_EQ(DELRES(2, 5, 1), 0);
  const Bytes file = file_bytes(path("keys.idx"));
  EXPECT_EQ(slice(file, 4096, 22), hex("fefe 00080000 0d000000 00000000 00000000 00000000"));
  EXPECT_EQ(slice(file, 2048 + 14, 8), hex("00080000 00080000")) << "the anchor alone again";
  expect_sound_on_disk(path("keys.idx"));
}

TEST_F(ResourceTest, DamagedChainFailsWith407) {
  // The anchor at 200, (5, 1) at 300, (5, 2) at 400; the file ends at 499.
  struct Case {
    const char* what;
    uint32_t at;
    const char* bytes;
  } cases[] = {
      {"a link back to an earlier resource", 400 + 14, "2c010000"},
      {"a link to itself under an equal key", 400 + 14, "90010000"},
      {"a bad marker", 300, "fafa"},
      {"data longer than the space", 300 + 6, "c8000000"},
      {"a link past the end of the file", 400 + 14, "a0860100"},
      {"a space past the end of the file", 400 + 2, "e8030000"},
      {"a link into the header", 300 + 14, "10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CLSFIL(kFile, 0), 0);
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), 100, 0, IX_FM_NO_RESOURCES), IX_DAT_EXISTS);
    ASSERT_EQ(::unlink(name_.c_str()), 0);
    ASSERT_EQ(CREDAT(kFile, name_.c_str(), 100, 0, 0), 0);
    ASSERT_EQ(add(5, 1, "a"), 300u);
    ASSERT_EQ(add(5, 2, "b"), 400u);
    if (std::string(c.what).find("equal key") != std::string::npos) patch(name_, 400 + 26, hex("01000000"));
    patch(name_, c.at, hex(c.bytes));
    // The file is open exclusively, so its cached pages stand for the disk:
    // the damage made behind the engine's back is read as a fresh open would.
    ixpagedrop(*tstfnm(kFile));
    ixresid id;
    id.type = 9;
    id.number = 9;
    EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), 0u);
    EXPECT_EQ(ixWNGV->uerr_cod, IX_RES_HEADER);
    const Bytes data = resource(9, 9, "z");
    EXPECT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), IX_RES_HEADER);
  }
  // A damaged resource met on the way to the definition block fails the open.
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  EXPECT_EQ(OPNFIL(kFile, name_.c_str(), 0), IX_RES_HEADER);
  EXPECT_EQ(TSTFILNUM(kFile), 0);
}

// Shared files: the search locks what it visits and waits for a resource
// that another process holds.
TEST_F(ResourceTest, LockedSearchWaitsForAnotherProcess) {
  const uint32_t a = add(5, 1, "a");
  ASSERT_EQ(CLSFIL(kFile, 0), 0);
  ASSERT_EQ(OPNFIL(kFile, name_.c_str(), IX_FM_SHARED), 0);
  const uint32_t byte = IX_LOCK_BASE - a / 100;

  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(name_.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    const char one = 1;
    if (::write(held[1], &one, 1) != 1) _exit(2);
    ::usleep(300000);
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(::read(held[0], &got, 1), 1);
  ixresid id;
  id.type = 5;
  id.number = 1;
  // An unlocked read does not wait.
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT), a);
  const int64_t start = ixticks();
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT | IX_GR_LOCK), a);
  EXPECT_GE(ixticks() - start, 10);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(lock_seen_at(name_, byte), F_UNLCK) << "the read released its lock";

  // Asked for the information with locking, the found resource stays locked.
  EXPECT_EQ(GETRES(kFile, id, nullptr, 0, IX_GR_EXACT | IX_GR_LOCK | IX_GR_INFO), a);
  EXPECT_EQ(lock_seen_at(name_, byte), F_WRLCK);
  EXPECT_EQ(lock_seen_at(name_, IX_LOCK_BASE - 2), F_UNLCK) << "the anchor is released";
  EXPECT_EQ(LOKREC(kFile, IX_LOKREC_FREE, a), 0);
  EXPECT_EQ(lock_seen_at(name_, byte), F_UNLCK);

  // Changes of a shared file lock their neighbours and the header only
  // while they work.
  const Bytes data = resource(5, 2, "b");
  ASSERT_EQ(ADDRES(kFile, data.data(), static_cast<uint32_t>(data.size())), 0);
  ASSERT_EQ(DELRES(kFile, 5, 1), 0);
  for (uint32_t b : {IX_LOCK_BASE, IX_LOCK_BASE - 2, IX_LOCK_BASE - 3, IX_LOCK_BASE - 4})
    EXPECT_EQ(lock_seen_at(name_, b), F_UNLCK) << b;
  EXPECT_EQ(walk(), (Keys{{5, 2}}));
  ::close(held[0]);
  ::close(held[1]);
}

}  // namespace
}  // namespace isam::testing
