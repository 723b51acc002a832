/*
 * Checks that resources live as records in the space of a variable-length file or a superfile
 * host, by comparing engine calls with the bytes on disk. The helpers build a resource image, add
 * it, and look it up by type and number. The tests note a resource's position before they change
 * or delete it, because a lookup cannot give the old place afterwards. Files are then closed and
 * opened again, so the last checks depend on what the file holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "isam/access/layout_store.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/record/var_record.h"
#include "isam/store/alt_sequence.h"
#include "isam/store/resources.h"
#include "isam/tests/support/resource_fixture.h"

namespace isam::testing {
namespace {

using Keys = std::vector<std::pair<uint32_t, uint32_t>>;

int add(int filno, uint32_t type, uint32_t number, const std::string& name, const Bytes& contents = {}) {
  const Bytes data = resource(type, number, name, contents);
  return ADDRES(filno, data.data(), static_cast<uint32_t>(data.size()));
}

// Asks for the information with no buffer, so the return value alone is used: the resource's
// position, or 0 when it is not found.
uint32_t position_of(int filno, uint32_t type, uint32_t number) {
  ixresid id;
  id.type = type;
  id.number = number;
  return GETRES(filno, id, nullptr, 0, IX_GR_EXACT | IX_GR_INFO);
}

// Works in two calls: the first fills info, whose third word is the resource's length, and the
// second fetches that many bytes. A missing resource gives an empty vector.
Bytes read_back(int filno, uint32_t type, uint32_t number) {
  ixresid id;
  id.type = type;
  id.number = number;
  uint32_t info[3] = {};
  if (GETRES(filno, id, info, sizeof info, IX_GR_EXACT | IX_GR_INFO) == 0) return {};
  Bytes data(info[2]);
  GETRES(filno, id, data.data(), info[2], IX_GR_EXACT);
  return data;
}

TEST_F(FileTest, ResourcesOfAVariableLengthFileAreItsRecords) {
  const std::string name = path("var.dat");
  ASSERT_EQ(CREDAT(1, name.c_str(), 10, 0, IX_FM_VARIABLE), 0);
  // The space index's first node takes 0-511; the anchor is a record of
  // 10 + 22 + 9 bytes after it.
  ASSERT_EQ(tstfnm(1)->hdr.resource_anchor, 512u);
  EXPECT_EQ(slice(file_bytes(name), 512, 41),
            hex("fefe 29000000 09000000 00000000 00020000 00020000 00000000 00000000 00"));

  ASSERT_EQ(add(1, 5, 1, "a", Bytes(10, 0x01)), 0);
  ASSERT_EQ(add(1, 5, 2, "b"), 0);
  const uint32_t a = position_of(1, 5, 1);
  // The 20 is 9 fixed bytes, as in the empty anchor, plus 1 for the name and 10 of contents.
  EXPECT_EQ(resource_at(file_bytes(name), a).space, 10u + 22 + 20);
  // The new image needs 9 + 1 + 60 = 70 bytes where the record has room for 20, so the update has
  // to move the resource.
  const Bytes grown = resource(5, 1, "a", Bytes(60, 0x02));
  ASSERT_EQ(UPDRES(1, grown.data(), static_cast<uint32_t>(grown.size())), 0);
  EXPECT_NE(position_of(1, 5, 1), a);
  EXPECT_EQ(read_back(1, 5, 1), grown);
  EXPECT_EQ(disk_chain(name), (Keys{{5, 1}, {5, 2}}));
  expect_sound_on_disk(name);

  // The moved resource's old record is free space a new record reuses.
  EXPECT_EQ(NEWVREC(1, 20 + 22), a);
  ASSERT_EQ(CLSFIL(1, 0), 0);
  ASSERT_EQ(OPNFIL(1, name.c_str(), IX_FM_VARIABLE), 0);
  ASSERT_EQ(DELRES(1, 5, 2), 0);
  EXPECT_EQ(disk_chain(name), (Keys{{5, 1}}));
}

// A superfile host and its members each keep their own chain, inside the
// host's records.
class SuperfileResourceTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    host_ = path("DATA");
    ASSERT_EQ(CREDAT(10, host_.c_str(), 0, 0, IX_FM_SUPERFILE), 0);
  }
  // A member is named by its host's path, an exclamation mark and its own name.
  std::string member(const char* name) const { return host_ + "!" + name; }
  std::string host_;
};

TEST_F(SuperfileResourceTest, MembersKeepTheirOwnResources) {
  EXPECT_NE(tstfnm(10)->hdr.resource_anchor, 0u);
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, 0), 0);
  const uint32_t anchor = tstfnm(20)->hdr.resource_anchor;
  ASSERT_NE(anchor, 0u);
  const Bytes disk = file_bytes(host_);
  EXPECT_EQ(slice(disk, anchor, 14), hex("fefe 31000000 09000000 02000000")) << "18 + 22 + 9, owned by ordinal 2";

  // Both types are above 65,535, so they need more than 16 bits, and 0 is an ordinary resource
  // number.
  ASSERT_EQ(add(20, 70005, 0, "zero", Bytes(8, 0)), 0);
  ASSERT_EQ(add(20, 100000, 1, "VER_INFO", Bytes(12, 0x07)), 0);
  const uint32_t zero = position_of(20, 70005, 0);
  ASSERT_EQ(DELRES(20, 70005, 0), 0);
  // Given back to the host as the member's free space, links cleared.
  EXPECT_EQ(slice(file_bytes(host_), zero, 22),
            hex("fcfc 3d000000 00000000 02000000 00000000 00000000"));
  EXPECT_EQ(disk_chain(host_), Keys{}) << "the host's own chain is the anchor alone";
  expect_sound_on_disk(host_);

  const DATOBJ rows[] = {{"id", 0, 51, 0, 0}, {"name", 0, 146, 0, 0}};
  ASSERT_EQ(PUTLAYOUT(20, rows), 0);
  // Closing the host closes its member too, which frees number 20 for the open by member name.
  ASSERT_EQ(CLSFIL(10, 0), 0);
  ASSERT_EQ(OPNFIL(20, member("CARDS").c_str(), 0), 0);
  EXPECT_EQ(tstfnm(20)->record_map.map.fields, 2u) << "the member's layout loaded at open";
  EXPECT_EQ(read_back(20, 100000, 1), resource(100000, 1, "VER_INFO", Bytes(12, 0x07)));
}

// Also an index file with a further member, reopened by its member name.
TEST_F(SuperfileResourceTest, IndexMemberTableRoundTrips) {
  ASSERT_EQ(CREIDX(20, member("BYNAME").c_str(), 8, 0, 0, 1, 0, 0), 0);
  // The further member answers to the number after its index file's, 21.
  ASSERT_EQ(CREMEM(20, 4, 0, 0, 1), 0);
  const uint32_t anchor = tstfnm(20)->hdr.resource_anchor;
  ASSERT_NE(anchor, 0u);
  // An index's resources take whole nodes of the member: 18 + 2,030.
  EXPECT_EQ(resource_at(file_bytes(host_), anchor).space, 2048u);

  int16_t table[256], back[256] = {};
  // No entry equals its own index (0 gives 0x55, 0x55 gives 0), so a table left zeroed or in plain
  // order would be noticed.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(i ^ 0x55);
  ASSERT_EQ(SETALTSEQ(21, table), 0);
  ASSERT_EQ(CLSFIL(10, 0), 0);
  ASSERT_EQ(OPNFIL(20, member("BYNAME").c_str(), 0), 0);
  ASSERT_NE(tstfnm(21)->alt_sequence, nullptr);
  EXPECT_EQ(std::memcmp(tstfnm(21)->alt_sequence.get(), table, sizeof table), 0);
  ASSERT_EQ(GETALTSEQ(21, back), 0);
  EXPECT_EQ(std::memcmp(back, table, sizeof table), 0);
  // The table was set for the further member alone; the index under 20 has none.
  EXPECT_EQ(GETALTSEQ(20, back), IX_DEF_SLOT_EMPTY);
  expect_sound_on_disk(host_);
}

}  // namespace
}  // namespace isam::testing
