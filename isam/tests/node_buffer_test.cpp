#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <list>
#include <random>
#include <string>

#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"

namespace isam::testing {
namespace {

constexpr int kIndex = 2;

// A leaf of an index with 4-byte keys, no duplicates, no compression: two
// entries (pointer 1 "AAAA", pointer 2 "BBBB") and the all-ones high key at
// 18 + 2,020.
const char* const kLeafHeader = "00000000 00000000 0200 1000 0000 0000 00 01";
const char* const kLeafEntries = "01000000 41414141 02000000 42424242";

class NodeBufferTest : public FileTest {
 protected:
  // These tests count on the data manager's 6 buffers, not the node cache's size.
  void SetUp() override {
    ::setenv(IX_NODE_CACHE_SETTING, "0", 1);
    FileTest::SetUp();
    name_ = path("nodes.idx");
    ASSERT_EQ(CREIDX(kIndex, name_.c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
    for (int i = 0; i < 8; ++i) nodes_[i] = add_node();
  }

  void TearDown() override {
    FileTest::TearDown();
    ::unsetenv(IX_NODE_CACHE_SETTING);
  }

  wfils& index(int filno = kIndex) { return *tstfnm(filno); }

  // Appends the leaf above to the index open as `filno` in file `name`.
  uint32_t add_node(int filno = kIndex, const std::string* name = nullptr) {
    const uint32_t at = extfil(index(filno), 2048, 2048);
    EXPECT_NE(at, 0u);
    EXPECT_EQ(filhdr(index(filno)), 0);
    const std::string& file = name != nullptr ? *name : name_;
    patch(file, at, hex(kLeafHeader));
    patch(file, at + 18, hex(kLeafEntries));
    patch(file, at + 18 + 2020, hex("ffffffff"));
    return at;
  }

  uint32_t reads() const { return ixWNGV->plat.io_counters[IX_IOC_READS]; }

  std::string name_;
  uint32_t nodes_[8] = {};
};

TEST_F(NodeBufferTest, NodeIsReadOnceThenServedFromItsBuffer) {
  const uint32_t before = reads();
  trebuf* b = ixgetnod(0, nodes_[0], index());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reads(), before + 1);
  EXPECT_EQ(b->image.hdr.entry_count, 2);
  EXPECT_EQ(b->image.layout(), kLayoutPointer);
  EXPECT_EQ(b->image.key_space(), 2020);
  uint32_t pointer = 0;
  ASSERT_EQ(drnpnt(b->image, 2, pointer), 0);
  EXPECT_EQ(pointer, 2u);
  const uint8_t* key = nullptr;
  ASSERT_EQ(valpnt(b->image, 1, key), 0);
  EXPECT_EQ(Bytes(key, key + 4), text("AAAA"));
  EXPECT_EQ(Bytes(hghpnt(b->image), hghpnt(b->image) + 4), hex("ffffffff"));

  EXPECT_EQ(ixgetnod(0, nodes_[0], index()), b);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[0], index()), b);
  EXPECT_EQ(reads(), before + 1);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[1], index()), nullptr);
}

TEST_F(NodeBufferTest, LeastRecentlyUsedBufferIsReused) {
  for (int i = 0; i < 6; ++i) ASSERT_NE(ixgetnod(0, nodes_[i], index()), nullptr);
  ASSERT_NE(ixgetnod(0, nodes_[0], index()), nullptr);   // node 0 is used again
  ASSERT_NE(ixgetnod(0, nodes_[6], index()), nullptr);   // takes node 1's buffer
  EXPECT_NE(ixgetnod(IX_GETNOD_CACHED, nodes_[0], index()), nullptr);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[1], index()), nullptr);
  for (int i = 2; i <= 6; ++i) EXPECT_NE(ixgetnod(IX_GETNOD_CACHED, nodes_[i], index()), nullptr) << i;
}

TEST_F(NodeBufferTest, ChangesAreWrittenAtOnce) {
  trebuf* b = ixgetnod(0, nodes_[0], index());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(expval(b->image, 1), 0);
  bool was_last = true;
  ASSERT_EQ(delexp(b->image, was_last), 0);
  EXPECT_FALSE(was_last);
  ASSERT_EQ(putnod(*b, b->image.hdr.entry_count, 1, false), 0);
  EXPECT_EQ(b->update, IX_NODE_CLEAN);
  const Bytes on_disk = file_bytes(name_);
  EXPECT_EQ(slice(on_disk, nodes_[0], 26), hex("00000000 00000000 0100 0800 0000 0000 00 01 02000000 42424242"));
  // The buffer stays valid for an unshared file.
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[0], index()), b);
}

TEST_F(NodeBufferTest, NodesOfASharedFileAreNeverServedFromABuffer) {
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
  ASSERT_EQ(OPNFIL(kIndex, name_.c_str(), 0x0001), 0);
  const uint32_t before = reads();
  trebuf* b = ixgetnod(0, nodes_[0], index());
  ASSERT_NE(b, nullptr);
  ASSERT_NE(ixgetnod(0, nodes_[0], index()), nullptr);
  EXPECT_EQ(reads(), before + 2);
  ASSERT_EQ(putnod(*b, 2, 1, false), 0);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[0], index()), nullptr);
}

TEST_F(NodeBufferTest, NodeZeroIsRefusedAndLogged) {
  EXPECT_EQ(ixgetnod(0, 0, index()), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_LEAF);
  const std::string log = status_log();
  EXPECT_NE(log.find("Zero node request (ixgetnod)..."), std::string::npos);
  EXPECT_NE(log.find(name_), std::string::npos);
}

TEST_F(NodeBufferTest, NodeOfAnotherMemberFailsAfterThreeReads) {
  patch(name_, nodes_[3] + 16, hex("05"));
  const uint32_t before = reads();
  EXPECT_EQ(ixgetnod(0, nodes_[3], index()), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NODE_OTHER_MEMBER);
  EXPECT_EQ(reads(), before + 3);
  EXPECT_NE(status_log().find("E69: f#=2 km=0 bm=5 node=2000x predsr=0x sucesr=0x numrec=47ffx"),
            std::string::npos);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[3], index()), nullptr);

  // A released node is accepted whatever its member byte.
  patch(name_, nodes_[3], hex("00000000 ffffffff"));
  EXPECT_NE(ixgetnod(0, nodes_[3], index()), nullptr);
}

TEST_F(NodeBufferTest, DamagedNodesFailTheCall) {
  struct Case {
    const char* what;
    uint32_t at;   // in the node
    const char* bytes;
  };
  const Case cases[] = {
      {"bytes used not a whole number of entries", 10, "1100"},
      {"bytes used past the key space", 10, "f007"},
      {"entry count past the leaf limit", 8, "0102"},
      {"entry count above what the bytes hold", 8, "0300"},
      {"leaf flag 2", 17, "02"},
      {"non-leaf node with exceptions", 12, "0100 0000 00 00"},
  };
  for (const Case& c : cases) {
    const uint32_t node = nodes_[4];
    patch(name_, node, hex(kLeafHeader));
    patch(name_, node + c.at, hex(c.bytes));
    EXPECT_EQ(ixgetnod(0, node, index()), nullptr) << c.what;
    EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_LEAF) << c.what;
  }
  EXPECT_NE(status_log().find("Invalid numexc node control field..."), std::string::npos);
}

TEST_F(NodeBufferTest, ReadErrorsAreReturnedAndTheBufferFreed) {
  ixfault_arm(ixfault_kind::read, 1, EIO);
  EXPECT_EQ(ixgetnod(0, nodes_[0], index()), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_SHORT_READ);
  EXPECT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes_[0], index()), nullptr);
  // A node past the end of the file is a short read, not a read past the image.
  EXPECT_EQ(ixgetnod(0, 1u << 30, index()), nullptr);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_SHORT_READ);
}

TEST_F(NodeBufferTest, ClosingTheIndexFreesItsBuffers) {
  for (int i = 0; i < 3; ++i) ASSERT_NE(ixgetnod(0, nodes_[i], index()), nullptr);
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
  for (int i = 0; i < ixWNGV->index_buffers; ++i) {
    EXPECT_EQ(ixWNGV->node_buffers[i].node, 0u);
    EXPECT_EQ(ixWNGV->node_buffers[i].index, nullptr);
  }
}

// Random requests over several indexes, a few closes and requests for
// positions no node has, against a model of least recently used buffers:
// each request is a hit exactly when the model holds the node, and the
// buffers hold exactly the nodes the model holds.
TEST_F(NodeBufferTest, BuffersHoldTheLeastRecentlyUsedNodesOfManyFiles) {
  constexpr int kFiles = 5;   // kIndex and the ones after it
  constexpr int kNodes = 7;   // each file's eighth node, last in the file, is a few bytes short
  std::string names[kFiles];
  uint32_t nodes[kFiles][kNodes];
  for (int f = 0; f < kFiles; ++f) {
    const int filno = kIndex + f;
    names[f] = f == 0 ? name_ : path(("many" + std::to_string(f) + ".idx").c_str());
    if (f != 0) {
      ASSERT_EQ(CREIDX(filno, names[f].c_str(), 4, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);
    }
    for (int i = 0; i <= kNodes; ++i) {
      const uint32_t at = f == 0 ? nodes_[i] : add_node(filno, &names[f]);
      if (i < kNodes) nodes[f][i] = at;
    }
  }
  const int capacity = ixWNGV->index_buffers;
  std::list<std::pair<int, int>> model;   // (file, node) held, least recently used first
  const auto held = [&](int f, int i) { return std::find(model.begin(), model.end(), std::pair{f, i}); };
  // A request that misses takes the least recently used buffer when none is free.
  const auto take_buffer = [&] {
    if (static_cast<int>(model.size()) == capacity) model.pop_front();
  };

  std::mt19937 random(21);
  for (int step = 0; step < 3000; ++step) {
    const int f = static_cast<int>(random() % kFiles);
    const int filno = kIndex + f;
    const unsigned what = random() % 100;
    if (what < 2) {   // closing drops the file's nodes; reopened, they are read again
      ASSERT_EQ(CLSFIL(filno, 0), 0);
      model.remove_if([&](const std::pair<int, int>& k) { return k.first == f; });
      ASSERT_EQ(OPNFIL(filno, names[f].c_str(), 0), 0);
    } else if (what < 6) {   // no node lies there: the read fails and frees its buffer
      const uint32_t bad[] = {0xFFFFFFFFu, 1u << 30, nodes[f][0] + 1};
      ASSERT_EQ(ixgetnod(0, bad[random() % 3], index(filno)), nullptr);
      take_buffer();
    } else {
      const int i = static_cast<int>(random() % kNodes);
      const uint32_t before = reads();
      trebuf* b = ixgetnod(0, nodes[f][i], index(filno));
      ASSERT_NE(b, nullptr) << "step " << step << " error " << ixWNGV->uerr_cod;
      EXPECT_EQ(b->node, nodes[f][i]);
      EXPECT_EQ(b->index, &index(filno));
      const auto it = held(f, i);
      EXPECT_EQ(reads(), before + (it == model.end() ? 1 : 0)) << step;
      if (it != model.end()) model.erase(it);
      else take_buffer();
      model.emplace_back(f, i);
    }
    for (int g = 0; g < kFiles; ++g)
      for (int i = 0; i < kNodes; ++i)
        ASSERT_EQ(ixgetnod(IX_GETNOD_CACHED, nodes[g][i], index(kIndex + g)) != nullptr, held(g, i) != model.end())
            << "step " << step << " file " << g << " node " << i;
  }
}

TEST_F(NodeBufferTest, NodeOfASuperfileMemberCarriesItsRecordHeader) {
  // The same bytes read as the node of an index with a member ordinal: the
  // 18 bytes before the node travel with it.
  index().hdr.member_ordinal = 2;
  const uint32_t node = nodes_[5] + 18;
  patch(name_, node, hex(kLeafHeader));
  patch(name_, node + 18, hex(kLeafEntries));
  patch(name_, node + 18 + 2020 - 18, hex("ffffffff"));   // the member's leaf space is 2,002
  index().hdr.node_size = 2030;
  index().hdr.nonleaf_key_space = 2012;
  index().hdr.leaf_key_space = 2002;
  trebuf* b = ixgetnod(0, node, index());
  ASSERT_NE(b, nullptr) << ixWNGV->uerr_cod;
  EXPECT_EQ(slice(Bytes(b->image.disk_bytes(), b->image.disk_bytes() + 18), 0, 18), hex(kLeafHeader));
  EXPECT_EQ(b->image.hdr.entry_count, 2);
  index().hdr.member_ordinal = 0;
}

TEST_F(NodeBufferTest, HeaderCountsAndRecordPositions) {
  EXPECT_EQ(hdrupd(index(), 5), 0);
  EXPECT_EQ(hdrupd(index(), -2), 0);
  EXPECT_EQ(IDXENT(kIndex), 3u);
  EXPECT_EQ(slice(file_bytes(name_), 24, 4), hex("03000000"));
  EXPECT_EQ(gtroot(index()), 0u);

  const std::string dat = path("count.dat");
  ASSERT_EQ(CREDAT(1, dat.c_str(), 64, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(IDXENT(1), 0u);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_WRONG_FILE_TYPE);

  uint8_t key[6] = {'K', 'E', 0, 0, 0, 0};
  wfils dup;
  dup.hdr.key_length = 6;
  prpdup(key, dup, 0x00012345u);
  EXPECT_EQ(Bytes(key, key + 6), hex("4b45 00012345"));
  EXPECT_EQ(ixcdelm(key, 0x23, 6), 5);
  EXPECT_EQ(ixcdelm(key, 0x99, 6), 0);
}

}  // namespace
}  // namespace isam::testing
