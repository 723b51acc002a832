// Every key added or deleted updates its index's header (its active count
// and write counter). An exclusive open takes the header's other fields from
// the bytes it last read or wrote instead of reading the disk each time; a
// shared open reads them again, since another process may have written them.
// Either way the disk must end up as a read before each update would leave
// it: fields only the disk holds while the file is open kept, every count
// right after a reopen, another process's keys counted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "codec/byte_order.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/registry.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tests/support/traced_writes.h"
#include "isam/tree/node_buffer.h"
#include "testing/in_child.h"

namespace isam::testing {
namespace {

constexpr std::uint32_t kSetAsideAt = 104;
constexpr std::uint32_t kWriteCounterAt = 108;
constexpr std::uint32_t kActiveCountAt = 24;

class HeaderUpdate : public RecordSetTest {
 protected:
  // The stock set with records 1..n, closed; its data file's name.
  void make_closed_set(std::uint32_t n) {
    for (std::uint32_t id = 1; id <= n; ++id) ASSERT_TRUE(add_numbered(d, id)) << id;
    name_ = tstfnm(d)->name;
    for (int i = 1; i <= 3; ++i) {
      wfils* index = tstfnm(d + i);
      header_at_[i - 1] = index->hdr.header_position;
      file_of_[i - 1] = ixphys(*index)->name;
    }
    ASSERT_EQ(CLISAM(), 0);
  }

  void open_set(std::int16_t mode) {
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
    ASSERT_EQ(OPNRFIL(-1, name_.c_str(), mode), d);
  }

  // The header bytes of index `i` (1..3) as the disk holds them now, read
  // through a descriptor of its own.
  std::array<std::uint8_t, kFileHeaderSize> disk_header(int i) const {
    std::array<std::uint8_t, kFileHeaderSize> bytes{};
    const int fd = ::open(file_of_[i - 1].c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), header_at_[i - 1]), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return bytes;
  }
  std::uint32_t disk_field(int i, std::uint32_t at) const { return codec::load_le32(disk_header(i).data() + at); }
  void poke_disk_field(int i, std::uint32_t at, std::uint32_t value) const {
    std::uint8_t bytes[4];
    codec::store_le32(bytes, value);
    const int fd = ::open(file_of_[i - 1].c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, 4, header_at_[i - 1] + at), 4);
    ::close(fd);
  }

  static bool add(std::int16_t datfile, std::uint32_t id) { return add_numbered(datfile, id); }
  static bool remove(std::int16_t datfile, std::uint32_t id) { return remove_by_id(datfile, id); }
  static bool change_id(std::int16_t datfile, std::uint32_t id, std::uint32_t to) {
    Bytes key = id_key(id), out(kStockLength);
    if (EQLREC(static_cast<std::int16_t>(datfile + 1), key.data(), out.data()) != 0) return false;
    codec::store_be32(out.data(), to);
    return RWTREC(datfile, out.data()) == 0;
  }

  std::string name_;
  std::uint32_t header_at_[3] = {};
  std::string file_of_[3];
};

// Each step: keys added, deleted or replaced, then every index's count and
// write counter on disk while the set stays open, and a field that only the
// disk holds while the file is open (the set-aside space) untouched.
TEST_F(HeaderUpdate, AnExclusiveOpenWritesTheCountsOverTheHeaderItLastWrote) {
  make_closed_set(200);
  poke_disk_field(1, kSetAsideAt, 0x11223344);
  const std::uint32_t counter_before = disk_field(1, kWriteCounterAt);
  open_set(0);

  struct step {
    const char* what;
    bool (*op)(std::int16_t datfile);
    std::uint32_t count;   // records afterwards, each in every index
  };
  const step steps[] = {
      {"add 40", [](std::int16_t f) {
         for (std::uint32_t id = 201; id <= 240; ++id)
           if (!add(f, id)) return false;
         return true;
       }, 240},
      {"delete 30", [](std::int16_t f) {
         for (std::uint32_t id = 1; id <= 30; ++id)
           if (!remove(f, id)) return false;
         return true;
       }, 210},
      {"new ids", [](std::int16_t f) {
         // Only the id index changes: a key added and one deleted each.
         for (std::uint32_t id = 31; id <= 40; ++id)
           if (!change_id(f, id, id + 1000)) return false;
         return true;
       }, 210},
      {"add 5 more", [](std::int16_t f) {
         for (std::uint32_t id = 2001; id <= 2005; ++id)
           if (!add(f, id)) return false;
         return true;
       }, 215},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(s.op(d));
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(IDXENT(d + i), s.count);
      EXPECT_EQ(disk_field(i, kActiveCountAt), s.count);
      EXPECT_EQ(disk_field(i, kWriteCounterAt), tstfnm(d + i)->hdr.write_counter);
    }
    EXPECT_EQ(disk_field(1, kSetAsideAt), 0x11223344u);
  }
  // 40 adds, 30 deletes, 10 x (add + delete), 5 adds: one update each at least.
  EXPECT_GE(disk_field(1, kWriteCounterAt), counter_before + 95);
  EXPECT_EQ(sets_disagree(d, 3), "");

  ASSERT_EQ(CLISAM(), 0);
  open_set(0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(IDXENT(d + i), 215u) << i;
  EXPECT_EQ(sets_disagree(d, 3), "");
}

// Within a batch the indexes' headers wait for its end, but never where a
// transfer can see them: a read of one writes every waiting header first,
// and the batch's end writes the rest, each count and write counter as
// writing at once would leave them.
TEST_F(HeaderUpdate, AHeaderWaitingForItsBatchIsWrittenBeforeAnyTransferReachesIt) {
  make_closed_set(20);
  open_set(0);
  {
    ixhdrbatch batch;
    ASSERT_TRUE(add(d, 21));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(disk_field(i, kActiveCountAt), 20u) << i << " waits";
    wfils* second = tstfnm(d + 2);
    ASSERT_EQ(redhdr(*second, IX_REDHDR_REREAD), 0);
    EXPECT_EQ(second->hdr.active_count, 21u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(disk_field(i, kActiveCountAt), 21u) << i << " written by the read";
    ASSERT_TRUE(add(d, 22));
    EXPECT_EQ(disk_field(1, kActiveCountAt), 21u);
    EXPECT_EQ(batch.end(), 0);
    EXPECT_EQ(batch.end(), 0) << "a second end does nothing";
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(disk_field(i, kActiveCountAt), 22u) << i;
    EXPECT_EQ(disk_field(i, kWriteCounterAt), tstfnm(d + i)->hdr.write_counter) << i;
  }
  EXPECT_EQ(sets_disagree(d, 3), "");
  ASSERT_EQ(CLISAM(), 0);
  open_set(0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(IDXENT(d + i), 22u) << i;
}

// A node written in a batch waits for a transfer, a node write that does
// not join it or the batch's end, and goes then with the bytes it had when
// it was written, whatever became of its buffer in between: handed out and
// changed, or taken for another node and filled anew.
TEST_F(HeaderUpdate, ANodeWaitingForItsBatchGoesWithTheBytesItWasWrittenWith) {
  make_closed_set(20);
  const struct {
    const char* what;
    void (*change)(trebuf& b, wfils& index);
  } cases[] = {
      {"handed out and changed", [](trebuf& b, wfils& index) {
         trebuf* again = ixgetnod(0, b.node, index);
         ASSERT_EQ(again, &b);
         std::memset(again->image.disk_bytes() + 64, 0xEE, 32);
       }},
      {"taken for another node", [](trebuf& b, wfils& index) {
         ixputhsh(b, IX_LIST_LRU, 1);   // the least recently used
         trebuf* taken = lrubuf(0, 0, index);
         ASSERT_EQ(taken, &b);
         std::memset(taken->image.disk_bytes(), 0, taken->image.disk_size());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_set(0);
    wfils& index = *tstfnm(d + 1);
    trebuf* b = ixgetnod(0, index.hdr.root_node, index);
    ASSERT_NE(b, nullptr);
    const Bytes written(b->image.disk_bytes(), b->image.disk_bytes() + b->image.disk_size());
    traced_writes().clear();
    ixtrace_set(keep_traced_write);
    {
      ixhdrbatch batch;
      b->update = IX_NODE_CHANGED;
      ASSERT_EQ(wrtnod(*b), 0);
      EXPECT_TRUE(traced_writes().empty()) << "the node waits";
      c.change(*b, index);
      EXPECT_TRUE(traced_writes().empty()) << "the node still waits";
      ASSERT_EQ(batch.end(), 0);
    }
    ixtrace_set(nullptr);
    ASSERT_EQ(traced_writes().size(), 1u);
    EXPECT_TRUE(traced_writes()[0].bytes == written) << "the node went with other bytes";
    ixclrhsh(*b);   // its bytes are no node's now
    EXPECT_EQ(sets_disagree(d, 3), "");
    ASSERT_EQ(CLISAM(), 0);
  }
}

// A shared open counts what it adds on top of what another process added
// since its last update.
TEST_F(HeaderUpdate, ASharedOpenCountsTheKeysAnotherProcessAdded) {
  make_closed_set(100);
  open_set(IX_FM_SHARED);
  for (std::uint32_t id = 101; id <= 110; ++id) ASSERT_TRUE(add(d, id));

  const int child = testing_support::in_child([&] {
    if (REGISAM("child") != 0 || INTISAMX(6, 247, 16, 6, 0) != 0) return false;
    if (OPNRFIL(-1, name_.c_str(), IX_FM_SHARED) != d) return false;
    for (std::uint32_t id = 111; id <= 150; ++id)
      if (!add(d, id)) return false;
    return remove(d, 5) && CLISAM() == 0;
  });
  ASSERT_EQ(child, 0);

  for (std::uint32_t id = 151; id <= 155; ++id) ASSERT_TRUE(add(d, id));
  ASSERT_TRUE(remove(d, 6));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(IDXENT(d + i), 153u) << i;
    EXPECT_EQ(disk_field(i, kActiveCountAt), 153u) << i;
  }
  ASSERT_EQ(CLISAM(), 0);
  open_set(0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(IDXENT(d + i), 153u) << i;
  EXPECT_EQ(sets_disagree(d, 3), "");
}

}  // namespace
}  // namespace isam::testing
