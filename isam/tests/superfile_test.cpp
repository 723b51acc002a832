#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/control/file_control.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_delete.h"
#include "isam/file/file_info.h"
#include "isam/file/file_open_close.h"
#include "isam/file/file_rename.h"
#include "isam/file/superfile.h"
#include "isam/platform/fault_injection.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/record/var_record.h"
#include "isam/tests/support/file_fixture.h"
#include "isam/tests/support/traced_writes.h"
#include "isam/tests/support/var_fixture.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "isam/tree/node_buffer.h"
#include "testing/disk_check.h"

namespace isam::testing {
namespace {

constexpr int kHost = 10;
constexpr uint32_t kNameIndexRecord = 2048;   // the host's first record
constexpr uint32_t kNameIndexHeader = 2321;   // 2048 + 18 + 255

std::string blank_filled(const std::string& name) {
  std::string s = name;
  s.resize(255, ' ');
  return s;
}

// A superfile host "DATA" under number 10, its member-name index under 11,
// in an instance with 247 numbers and 2,048-byte nodes.
class SuperfileTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    host_ = path("DATA");
    ASSERT_EQ(CREDAT(kHost, host_.c_str(), 0, 0, IX_FM_SUPERFILE | IX_FM_NO_RESOURCES), 0);
  }

  std::string member(const char* name) const { return host_ + "!" + name; }
  Bytes disk() { return file_bytes(host_); }
  FileHeader header_at(const Bytes& bytes, uint32_t at) {
    return decode(std::span<const uint8_t, kFileHeaderSize>(bytes.data() + at, kFileHeaderSize));
  }
  uint32_t member_header(int filno) { return tstfnm(filno)->hdr.header_position; }

  std::string host_;
};

TEST(MemberNameTest, SeparatorIndexAndBlankFilledMemberName) {
  ASSERT_EQ(INTREEX(6, 32, 16, 6, 0), 0);
  char member[IX_MEMBER_NAME_MAX];
  EXPECT_EQ(ixsname("DATA!ACCOUNTS", member), 4);
  EXPECT_EQ(std::string(member, sizeof member), blank_filled("ACCOUNTS"));
  EXPECT_EQ(ixsname("DATA", member), 0);
  EXPECT_EQ(std::string(member, sizeof member), blank_filled(""));
  while (ixWNGV != nullptr) UNRISAM(ixWNGV->name);
}

// The host and its member directory as they lie on disk, written out from
// the header table and the host record layout.
TEST_F(SuperfileTest, ANewSuperfileHoldsItsMemberNameIndexAsItsFirstRecord) {
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  const Bytes bytes = disk();
  ASSERT_EQ(bytes.size(), 32768u);   // grown by one extension step for the first record
  EXPECT_EQ(slice(bytes, 0, 128),
            hex("ff7f0000 00000000 90090000 00000000 01000000 01000000 00000000 00000000"   //  0-31
                "00000000 00000000 8100 0008 0000 0080 060a 0402 e007 ee07"                 // 32-55
                "00 00 01 02 00 02 02 04 0200 0c00 0000 0000"                               // 56-71
                "00000000 00000000 00000000 11090000 00000000"                              // 72-91
                "0100 0002 ff00 0000"                                                       // 92-99
                "6f000000 00000000 03000000 00000000 00000000 00000000 00000000"));         // 100-127
  // The name index's host record: in use, 383 bytes used (name field and
  // header), the host's ordinal 0, no link; its name field left as filled.
  EXPECT_EQ(slice(bytes, kNameIndexRecord, 18), hex("fafa 91010000 7f010000 00000000 00000000"));
  EXPECT_EQ(slice(bytes, kNameIndexRecord + 18, 255), Bytes(255, 0xFF));
  EXPECT_EQ(slice(bytes, kNameIndexHeader, 128),
            hex("ffffffff 00000000 ffffffff 00000000 00000000 00000000 00000000 00000000"
                "00000000 00000000 8100 ee07 0000 0000 0218 0000 2206 dc07"
                "00 0c 00 01 20 02 02 04 0100 ff00 0000 0000"
                "00000000 01000000 11090000 00000000 00000000"
                "0600 fb01 ff00 0000"
                "68000000 00000000 01000000 00000000 00000000 00000000 00000000"));
  EXPECT_EQ(slice(bytes, 2449, 4), hex("ffffffff"));   // nothing after it yet
}

TEST_F(SuperfileTest, TheFirstMemberGetsOrdinalTwoAndTheFirstKeyOfTheNameIndex) {
  ASSERT_EQ(CREDAT(20, member("ACCOUNTS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(member_header(20), 2722u);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  EXPECT_EQ(tstfnm(20), nullptr) << "closing the host closes its members";
  const Bytes bytes = disk();
  EXPECT_EQ(slice(bytes, 16, 4), hex("02000000"));
  EXPECT_EQ(slice(bytes, 2449, 18), hex("fafa 91010000 7f010000 00000000 00000000"));
  EXPECT_EQ(slice(bytes, 2467, 255), text(blank_filled("ACCOUNTS")));
  EXPECT_EQ(slice(bytes, 2722, 128),
            hex("ffffffff 00000000 ffffffff 00000000 00000000 00000000 00000000 00000000"
                "00000000 00000000 8100 0000 6400 0000 0208 0000 0000 0000"
                "00 00 01 00 00 02 02 04 0000 0000 0000 0000"
                "00000000 02000000 a20a0000 00000000 00000000"
                "0200 0000 ff00 0000"
                "6f000000 00000000 01000000 00000000 00000000 00000000 00000000"));
  // The name index's first node: a page-aligned host record of the index's
  // ordinal, the space before it marked free.
  EXPECT_EQ(slice(bytes, 2850, 18), hex("fdfd de040000 00000000 00000000 00000000"));
  EXPECT_EQ(slice(bytes, 4096, 18), hex("fafa 00080000 ee070000 01000000 00000000"));
  EXPECT_EQ(slice(bytes, kNameIndexHeader + 24, 8), hex("01000000 12100000"));   // one key, root 4114

  const index_walk names = check_index_at(bytes, index_location{kNameIndexHeader, 18});
  ASSERT_EQ(names.error, "");
  ASSERT_EQ(names.keys.size(), 1u);
  EXPECT_EQ(Bytes(names.keys[0].begin(), names.keys[0].end()), text(blank_filled("ACCOUNTS")));
  EXPECT_EQ(names.positions[0], 2722u);
  const testing_support::DiskReport report = testing_support::check_disk_file(bytes);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
}

// A fixed, a variable-length and an index member are filled, closed with
// their host and opened again by name, and everything reads back.
TEST_F(SuperfileTest, FileInformationOfAMemberNamesItsKindAndOrdinal) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  struct Row {
    int mode;
    int32_t value;
  };
  const Row rows[] = {
      {0, 100},  // record length
      {2, 0},    // fixed-length data
      {13, 0},   // not an index member
      {23, 2},   // superfile member
      {24, 2},   // the first member after the member-name index
  };
  for (const Row& r : rows) EXPECT_EQ(GETFIL(20, r.mode), r.value) << "mode " << r.mode;
  EXPECT_EQ(GETFIL(kHost, 23), 1) << "the host itself";
}

TEST_F(SuperfileTest, MembersOfEveryKindReadBackAfterReopeningByName) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREDAT(21, member("NOTES").c_str(), 10, 0, IX_FM_VARIABLE | IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREIDX(22, member("BYNAME").c_str(), 8, 0, 0, 0, 0, IX_FM_NO_RESOURCES), 0);

  std::map<uint32_t, Bytes> cards, notes;
  for (int i = 0; i < 60; ++i) {
    const uint32_t at = NEWREC(20);
    ASSERT_NE(at, 0u) << ixWNGV->uerr_cod;
    Bytes record(100, static_cast<uint8_t>(i));
    ASSERT_EQ(WRTREC(20, at, record.data()), 0);
    cards[at] = record;
  }
  for (int i = 0; i < 200; ++i) {
    const uint32_t length = 20 + (i * 37) % 400;
    const uint32_t at = NEWVREC(21, length);
    ASSERT_NE(at, 0u) << ixWNGV->uerr_cod;
    Bytes record(length, static_cast<uint8_t>(i * 3));
    ASSERT_EQ(WRTVREC(21, at, record.data(), length), 0);
    notes[at] = record;
    if (i % 3 == 1) {   // every third one freed again: the member's own space index fills
      ASSERT_EQ(RETVREC(21, at), 0);
      notes.erase(at);
    }
  }
  for (uint32_t k = 0; k < 1500; ++k) {
    uint8_t key[8];
    codec::store_be32(key, k * 7919 % 1500);
    codec::store_be32(key + 4, 0x4B455953);
    ASSERT_EQ(ADDKEY(22, key, 1000 + k, 0), 0) << k;
  }
  const uint32_t cards_header = member_header(20), notes_header = member_header(21), keys_header = member_header(22);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);

  const Bytes bytes = disk();
  const index_walk names = check_index_at(bytes, index_location{kNameIndexHeader, 18});
  ASSERT_EQ(names.error, "");
  EXPECT_EQ(names.keys.size(), 3u);
  const index_walk keys = check_index_at(bytes, index_location{keys_header, 18});
  ASSERT_EQ(keys.error, "");
  EXPECT_EQ(keys.keys.size(), 1500u);
  EXPECT_GT(keys.levels, 1);
  const index_walk space = check_index_at(bytes, index_location{notes_header, 18});
  ASSERT_EQ(space.error, "");
  EXPECT_GT(space.keys.size(), 0u);
  // Every host record is a space of a known kind, from the first to the end.
  const space_walk walk = walk_spaces(bytes, kNameIndexRecord, header_at(bytes, 0).logical_end, 18);
  ASSERT_EQ(walk.error, "");
  for (const auto& s : listed_spaces(space)) {
    EXPECT_EQ(s[0], header_at(bytes, notes_header).member_ordinal);
    const Bytes marker = slice(bytes, s[2], 2);
    EXPECT_EQ(marker, hex("fcfc")) << "a member's freed space is marked as given back";
  }

  const testing_support::DiskReport report = testing_support::check_disk_path(host_);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
  EXPECT_EQ(report.members.size(), 3u);

  // The host opens on its own under the highest free pair of numbers.
  ASSERT_EQ(OPNFIL(30, member("CARDS").c_str(), 0), 0);
  const int host = chkopn(host_.c_str(), 0);
  EXPECT_EQ(host, 245);
  EXPECT_EQ(tstfnm(246)->hdr.superfile_kind, IX_KIND_NAME_INDEX);
  ASSERT_EQ(OPNFIL(31, member("NOTES").c_str(), 0), 0);
  ASSERT_EQ(OPNFIL(32, member("BYNAME").c_str(), 0), 0);
  EXPECT_EQ(member_header(30), cards_header);
  EXPECT_EQ(member_header(31), notes_header);
  EXPECT_EQ(member_header(32), keys_header);

  for (const auto& [at, record] : cards) {
    Bytes back(100);
    ASSERT_EQ(REDREC(30, at, back.data()), 0);
    EXPECT_EQ(back, record);
  }
  for (const auto& [at, record] : notes) {
    Bytes back(record.size());
    ASSERT_EQ(RDVREC(31, at, back.data(), static_cast<int32_t>(back.size())), 0);
    EXPECT_EQ(back, record);
  }
  uint8_t key[8];
  uint32_t seen = 0;
  for (uint32_t at = FRSKEY(32, key); at != 0; at = NXTKEY(32, key)) {
    EXPECT_EQ(codec::load_be32(key), seen);
    ++seen;
  }
  EXPECT_EQ(seen, 1500u);
  // More records and keys go on where they left off.
  EXPECT_NE(NEWVREC(31, 50), 0u);
  uint8_t more[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ADDKEY(32, more, 99, 0), 0);
}

// New records of a fixed- and a variable-length member, the host growing
// among them and some records too long to go with their header in one
// transfer. A process that ends after any one of their writes leaves the
// host's spaces tiling it to its logical end, every member space declared in
// use holding its record's final bytes, and a fixed-length record not yet
// written marked deleted in place, so that walks pass it; all the writes
// give the bytes the file holds.
TEST_F(SuperfileTest, AProcessEndingAfterAnyWriteOfNewMemberRecordsLeavesNoRecordHalfWritten) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREDAT(21, member("NOTES").c_str(), 10, 0, IX_FM_VARIABLE | IX_FM_NO_RESOURCES), 0);
  const int fd = tstfnm(kHost)->fd;
  const uint32_t cards = tstfnm(20)->hdr.member_ordinal, notes = tstfnm(21)->hdr.member_ordinal;
  const Bytes before = disk();
  std::vector<traced_write>& traced = traced_writes();
  traced.clear();
  ixtrace_set(keep_traced_write);
  for (int i = 0; i < 60; ++i) {
    const uint32_t card = NEWREC(20);
    ASSERT_NE(card, 0u) << ixWNGV->uerr_cod;
    Bytes record(100, static_cast<uint8_t>(i));
    ASSERT_EQ(WRTREC(20, card, record.data()), 0);
    const uint32_t length = i % 20 == 7 ? IX_VHDR_BODY_ROOM + 1 : i % 20 == 8 ? IX_VHDR_BODY_ROOM : 20 + 7 * i;
    const uint32_t note = NEWVREC(21, length);
    ASSERT_NE(note, 0u) << ixWNGV->uerr_cod;
    Bytes text(length, static_cast<uint8_t>(0x80 + i));
    ASSERT_EQ(WRTVREC(21, note, text.data(), length), 0);
  }
  ixtrace_set(nullptr);
  const Bytes after = disk();
  ASSERT_GT(after.size(), before.size()) << "the host was to grow among the records";

  Bytes image = before;
  for (std::size_t k = 0; k < traced.size(); ++k) {
    SCOPED_TRACE("after write " + std::to_string(k + 1) + " of " + std::to_string(traced.size()));
    const traced_write& w = traced[k];
    ASSERT_EQ(w.fd, fd) << "a write to another file";
    if (image.size() < w.position + w.bytes.size()) image.resize(w.position + w.bytes.size());
    std::memcpy(image.data() + w.position, w.bytes.data(), w.bytes.size());
    const space_walk walk = walk_spaces(image, kNameIndexRecord, header_at(image, 0).logical_end, 18);
    ASSERT_EQ(walk.error, "");
    for (const disk_space& s : walk.spaces) {
      if (s.marker != 0xFAFA || (s.ordinal != cards && s.ordinal != notes)) continue;
      if (s.used > 0) {
        ASSERT_EQ(slice(image, s.position + 18, s.used), slice(after, s.position + 18, s.used)) << s.position;
      } else if (s.ordinal == cards) {
        ASSERT_EQ(image[s.position + 18], 0xFF) << s.position;
      }
    }
  }
  EXPECT_EQ(image, after);
}

TEST_F(SuperfileTest, AFreeSpaceOfTheHostMustFitWithinTwiceTheRequest) {
  const uint32_t big = NEWVREC(kHost, 282);   // total 300
  ASSERT_NE(big, 0u);
  ASSERT_NE(NEWVREC(kHost, 10), 0u);          // keeps it from merging with the end
  ASSERT_EQ(RETVREC(kHost, big), 0);
  EXPECT_NE(NEWVREC(kHost, 82), big);         // w = 100: 300 is not below twice that
  EXPECT_EQ(NEWVREC(kHost, 142), big);        // w = 160
  Bytes data(142, 1);
  ASSERT_EQ(WRTVREC(kHost, big, data.data(), 142), 0);   // a space keeps its free marker until written

  // The host's own space index, its nodes in-use records of the host.
  std::vector<uint32_t> records;
  for (int i = 0; i < 400; ++i) {
    records.push_back(NEWVREC(kHost, 20 + i % 7));
    ASSERT_NE(records.back(), 0u);
  }
  for (size_t i = 0; i < records.size(); i += 2) ASSERT_EQ(RETVREC(kHost, records[i]), 0);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  const Bytes bytes = disk();
  const index_walk space = check_index_at(bytes, index_location{0, 18});
  ASSERT_EQ(space.error, "");
  EXPECT_GT(space.leaves, 1);
  // No member has made a node yet, so no page-alignment pad lies unlisted.
  const space_walk walk = walk_spaces(bytes, kNameIndexRecord, header_at(bytes, 0).logical_end, 18);
  ASSERT_EQ(walk.error, "");
  std::set<std::vector<uint32_t>> free_spaces;
  for (const disk_space& s : walk.spaces)
    if (s.marker == 0xFDFD) free_spaces.insert({0, s.total, s.position});
  EXPECT_EQ(listed_spaces(space), free_spaces);
  const testing_support::DiskReport report = testing_support::check_disk_path(host_);
  EXPECT_TRUE(report.sound()) << ::testing::PrintToString(report.problems());
}

TEST_F(SuperfileTest, AMemberNameListedAlreadyIsRefusedAndItsRecordGivenBack) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  const uint32_t free_before = IDXENT(kHost);
  EXPECT_EQ(CREDAT(21, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), IX_DAT_EXISTS);
  EXPECT_EQ(CREIDX(21, member("CARDS").c_str(), 8, 0, 0, 0, 0, IX_FM_NO_RESOURCES), IX_IDX_EXISTS);
  EXPECT_EQ(tstfnm(21), nullptr);
  EXPECT_EQ(IDXENT(kHost), free_before + 1) << "the reserved record is free space of the host again";
  // The host record was reused by the second attempt, not lost.
  EXPECT_EQ(CREDAT(21, member("ITEMS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(IDXENT(kHost), free_before);
}

TEST_F(SuperfileTest, MemberNamesInIndexOrder) {
  for (const char* name : {"ITEMS", "ACCOUNTS", "CARDS"}) {
    static int filno = 20;
    ASSERT_EQ(CREDAT(filno++, member(name).c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  }
  char buffer[32];
  const char* expected[] = {"ACCOUNTS", "CARDS", "ITEMS"};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(GETMNAME(kHost, buffer, sizeof buffer, n), 0);
    EXPECT_STREQ(buffer, expected[n - 1]);
  }
  ASSERT_EQ(GETMNAME(kHost, buffer, 4, 1), 0);
  EXPECT_STREQ(buffer, "ACC");
  EXPECT_EQ(GETMNAME(kHost, buffer, sizeof buffer, 4), IX_NO_MORE);
  EXPECT_EQ(GETMNAME(kHost, buffer, sizeof buffer, 0), IX_BAD_MODE);
  EXPECT_EQ(GETMNAME(20, buffer, sizeof buffer, 1), IX_NOT_SUPER_HOST);
}

TEST_F(SuperfileTest, OpeningMembersReportsWhatIsWrong) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  struct Case {
    const char* what;
    int got;
    int error;
  } cases[] = {
      {"member not listed", OPNFIL(21, member("NOTHING").c_str(), 0), IX_OPEN_FAILED},
      {"number in use", OPNFIL(20, member("CARDS").c_str(), 0), IX_FILNO_IN_USE},
      {"host that does not exist", OPNFIL(21, (path("NOHOST") + "!CARDS").c_str(), 0), IX_SUPER_NOT_OPEN},
      {"member of a host that is not a superfile",
       CREDAT(21, (path("NOHOST") + "!CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), IX_SUPER_NOT_OPEN},
      {"superfile inside a superfile", CREDAT(21, member("SUB").c_str(), 0, 0, IX_FM_SUPERFILE), IX_SUPER_IN_SUPER},
      {"full name longer than 255 characters", CREDAT(21, member(std::string(240, 'X').c_str()).c_str(), 100, 0, 0),
       IX_NAME_TOO_LONG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.error) << c.what;
  EXPECT_EQ(tstfnm(21), nullptr);
}

TEST_F(SuperfileTest, AHostWhoseNameIndexCannotBeMadeIsRemovedAgain) {
  const std::string other = path("other.dat");
  ASSERT_EQ(CREDAT(31, other.c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);   // takes the name index's number
  const int16_t open_before = ixWNGV->fils_open, used_before = ixWNGV->filnos_used;
  const std::string second = path("SECOND");
  EXPECT_EQ(CREDAT(30, second.c_str(), 0, 0, IX_FM_SUPERFILE | IX_FM_NO_RESOURCES), IX_FILNO_IN_USE);
  EXPECT_EQ(tstfnm(30), nullptr);
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_EQ(ixWNGV->fils_open, open_before);
  EXPECT_EQ(ixWNGV->filnos_used, used_before);
}

TEST_F(SuperfileTest, AHostWithoutItsMemberNameIndexIsNotOpenedAgain) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CLSFIL(kHost + 1, 0), 0);
  EXPECT_EQ(OPNFIL(21, member("CARDS").c_str(), 0), IX_SUPER_NOT_OPEN);
  EXPECT_EQ(TSTFILNUM(245), 0) << "no second copy of the host";
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  ASSERT_EQ(OPNFIL(kHost, host_.c_str(), 0), 0);
  EXPECT_EQ(OPNFIL(21, member("CARDS").c_str(), 0), 0);
}

TEST_F(SuperfileTest, AnIndexMemberWithFurtherMembersReopensByName) {
  ASSERT_EQ(CREIDX(20, member("KEYS").c_str(), 4, 0, 0, 1, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREMEM(20, 8, 0, 1, 1), 0);
  uint8_t key[4];
  codec::store_be32(key, 7);
  ASSERT_EQ(ADDKEY(21, key, 500, 0), 0);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  ASSERT_EQ(OPNFIL(kHost, host_.c_str(), 0), 0);
  // The further member's header is read through its host index, itself a member.
  ASSERT_EQ(OPNFIL(20, member("KEYS").c_str(), 0), 0);
  EXPECT_EQ(tstfnm(21)->hdr.member_number, 1);
  EXPECT_EQ(tstfnm(21)->hdr.key_length, 8);
  uint8_t found[8];
  EXPECT_EQ(FRSKEY(21, found), 500u);
}

TEST_F(SuperfileTest, CreatingAMemberOpensItsHost) {
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(chkopn(host_.c_str(), 0), 245);
  EXPECT_EQ(tstfnm(20)->hdr.member_ordinal, 2u);
}

TEST_F(SuperfileTest, RenamingAMemberKeepsItsPlaceUnderTheNewName) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  ASSERT_EQ(CREDAT(21, member("ITEMS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  const uint32_t at = member_header(20);
  EXPECT_EQ(ixRENFIL(20, member("ITEMS").c_str()), IX_IDX_EXISTS);
  ASSERT_EQ(ixRENFIL(20, member("LEDGER").c_str()), 0);
  EXPECT_EQ(std::string(tstfnm(20)->name), member("LEDGER"));
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  EXPECT_EQ(slice(disk(), at - 255, 255), text(blank_filled("LEDGER")));
  EXPECT_EQ(OPNFIL(20, member("CARDS").c_str(), 0), IX_OPEN_FAILED);
  ASSERT_EQ(OPNFIL(20, member("LEDGER").c_str(), 0), 0);
  EXPECT_EQ(member_header(20), at);
  ASSERT_EQ(OPNFIL(21, member("ITEMS").c_str(), 0), 0) << "a refused rename leaves the other name listed";
}

TEST_F(SuperfileTest, DeletingAMemberUnlistsItAndFreesItsRecord) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  const uint32_t record = member_header(20) - 255 - 18;
  ASSERT_EQ(DELFIL(20), 0);
  EXPECT_EQ(tstfnm(20), nullptr);
  char buffer[16];
  EXPECT_EQ(GETMNAME(kHost, buffer, sizeof buffer, 1), IX_NO_MORE);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  EXPECT_EQ(slice(disk(), record, 2), hex("fdfd"));
}

// A member header that does not describe a member at its place would route
// the member's writes elsewhere in the host: the open refuses it.
TEST_F(SuperfileTest, ADamagedMemberHeaderFailsTheOpen) {
  ASSERT_EQ(CREDAT(20, member("CARDS").c_str(), 100, 0, IX_FM_NO_RESOURCES), 0);
  const uint32_t at = member_header(20);
  ASSERT_EQ(CLSFIL(kHost, 0), 0);
  const Bytes original = slice(disk(), at, 128);
  struct Case {
    const char* what;
    uint32_t offset;
    const char* bytes;
  } cases[] = {
      {"standalone kind", 92, "0000"},
      {"another header position", 80, "00100000"},
      {"no ordinal", 76, "00000000"},
  };
  for (const Case& c : cases) {
    patch(host_, at, original);
    patch(host_, at + c.offset, hex(c.bytes));
    EXPECT_EQ(OPNFIL(20, member("CARDS").c_str(), 0), IX_NOT_ENGINE_FILE) << c.what;
    EXPECT_EQ(tstfnm(20), nullptr) << c.what;
  }
  // A host whose directory points elsewhere than a member-name index does not open.
  ASSERT_EQ(CLSFIL(chkopn(host_.c_str(), 0), 0), 0);
  patch(host_, at, original);
  patch(host_, 84, hex("a20a0000"));   // the CARDS header
  EXPECT_EQ(OPNFIL(kHost, host_.c_str(), 0), IX_NOT_ENGINE_FILE);
  EXPECT_EQ(tstfnm(kHost), nullptr);
}

}  // namespace
}  // namespace isam::testing
