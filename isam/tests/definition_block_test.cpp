/*
 * Stores items in the numbered slots of a file's definition block, reads them back, and checks
 * both the exact bytes on disk and the errors. The block is itself a resource of the file, so the
 * tests follow it from the slot call to its position, length and raw bytes. Most tests then close
 * and reopen the file, because the control block is filled from the stored slots at open. The
 * fixture supplies a plain data file and an index file with one member; the last test does the
 * same through a whole ISAM set with its own set-up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/access/definition_store.h"
#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/access/layout_store.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_header_edit.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/clock.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/store/alt_sequence.h"
#include "isam/store/definition_file.h"
#include "isam/store/resources.h"
#include "isam/tests/support/record_set_fixture.h"
#include "isam/tests/support/resource_fixture.h"

namespace isam::testing {
namespace {

constexpr int kData = 1;
constexpr int kIndex = 3;   // with one further member, number 4

// A data file of 128-byte records (its anchor at 128, so its first resource
// at 256) and an index file with one further member, both with resources.
class DefinitionBlockTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // The block head carries a time, so the clock must be fixed before the first slot is stored or
    // the byte comparisons below would change from run to run.
    ixsetclock(fixed_clock);
    data_ = path("defs.dat");
    index_ = path("defs.idx");
    ASSERT_EQ(CREDAT(kData, data_.c_str(), 128, 0, 0), 0);
    ASSERT_EQ(CREIDX(kIndex, index_.c_str(), 4, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(CREMEM(kIndex, 6, 0, 0, 1), 0);
  }

  // Empty contents are sent as a null pointer with length 0. The space argument asks for room
  // beyond the present length, and 0 leaves the allocation to follow the contents.
  int set_slot(int filno, int slot, const Bytes& contents, uint32_t space = 0,
               uint32_t number = IX_DEF_DATA_BLOCK) {
    ixdefreq r;
    r.contents = contents.empty() ? nullptr : const_cast<uint8_t*>(contents.data());
    r.length = static_cast<uint32_t>(contents.size());
    r.space = space;
    r.slot = slot;
    r.number = number;
    return SETDEFBLK(filno, r);
  }

  // The size of out is the capacity offered to the call, so callers size it beforehand; an empty
  // out sends a null pointer, which is how the missing-buffer error is provoked.
  int get_slot(int filno, int slot, Bytes& out, uint32_t number = IX_DEF_DATA_BLOCK) {
    ixdefreq r;
    r.contents = out.empty() ? nullptr : out.data();
    r.length = static_cast<uint32_t>(out.size());
    r.slot = slot;
    r.number = number;
    return GETDEFBLK(filno, r);
  }

  // Position and used length of a file's block resource.
  std::pair<uint32_t, uint32_t> block_resource(int filno, uint32_t number) {
    ixresid id;
    id.number = number;
    uint32_t info[3] = {};
    const uint32_t at = GETRES(filno, id, info, sizeof info, IX_GR_EXACT | IX_GR_INFO);
    // The third word is the length of the contents without the 22-byte resource head, so a
    // resource occupying 2,048 bytes reports 2,026.
    return {at, info[2]};
  }

  std::string data_, index_;
};

// Slot space is handed out in multiples of 8 from the block's next free offset. Contents that fit
// their allocation are rewritten in place; larger contents get new space at the next free offset,
// and the old space is left behind.
TEST_F(DefinitionBlockTest, FirstSlotMakesABlockAndAGrownSlotMoves) {
  ASSERT_EQ(set_slot(kData, 0, Bytes(100, 0)), 0);
  EXPECT_EQ(block_resource(kData, 1), std::make_pair(256u, 2026u));
  // Type 0, number 1, the name, next free 384, the time, then slot 0 at 280
  // with 104 bytes allocated and 100 used.
  const char* head = "00000000 01000000 46432144 45460000 80010000 a5f576b6 18010000 6800 6400";
  EXPECT_EQ(slice(file_bytes(data_), 256 + 22, 32), hex(head));
  EXPECT_EQ(resource_at(file_bytes(data_), 256).space, 2048u);

  // 104 bytes just fill the allocation made for 100, so the offset stays 280 and only the used
  // length changes, from 0x64 to 0x68.
  ASSERT_EQ(set_slot(kData, 0, Bytes(104, 0)), 0);
  EXPECT_EQ(slice(file_bytes(data_), 256 + 22 + 16, 16), hex("80010000 a5f576b6 18010000 6800 6800"));

  // One byte more rounds up to 112 (0x70). The slot moves to the old next free offset 384 (0x180),
  // and next free becomes 384 + 112 = 496 (0x1f0).
  ASSERT_EQ(set_slot(kData, 0, Bytes(105, 0)), 0);
  EXPECT_EQ(slice(file_bytes(data_), 256 + 22 + 16, 16), hex("f0010000 a5f576b6 80010000 7000 6900"));
  EXPECT_EQ(block_resource(kData, 1), std::make_pair(256u, 2026u)) << "the block stays 2,026 bytes";

  // The 0xEE filler differs from the stored zeros, so a read that copied too little would show.
  Bytes back(105, 0xEE);
  ASSERT_EQ(get_slot(kData, 0, back), 0);
  EXPECT_EQ(back, Bytes(105, 0));
}

TEST_F(DefinitionBlockTest, BlockThatOutgrowsItsResourceMoves) {
  Bytes names(2000, 'n');
  ASSERT_EQ(set_slot(kData, IX_SLOT_NAMES, names), 0);
  const auto first = block_resource(kData, 1);
  // The block head takes 24 bytes and 32 slot entries of 8 bytes each, 280 in all; with 2,000
  // bytes of names that passes the usual 2,026, so the resource is made 2,280 long.
  EXPECT_EQ(first.second, 2280u);
  names.assign(2001, 'm');
  ASSERT_EQ(set_slot(kData, IX_SLOT_NAMES, names), 0);
  const auto second = block_resource(kData, 1);
  EXPECT_NE(second.first, first.first);
  // 2,001 bytes round up to 2,008 and are added after the old 2,000, which still count towards the
  // length.
  EXPECT_EQ(second.second, 2280u + 2008u);

  ASSERT_EQ(CLSFIL(kData, 0), 0);
  ASSERT_EQ(OPNFIL(kData, data_.c_str(), 0), 0);
  Bytes back(2001);
  ASSERT_EQ(get_slot(kData, IX_SLOT_NAMES, back), 0);
  EXPECT_EQ(back, names);
  // The block exists here, so an unused slot answers "slot empty"; "resource not found" is kept
  // for a file with no block at all.
  EXPECT_EQ(get_slot(kData, 0, back), IX_DEF_SLOT_EMPTY);
  expect_sound_on_disk(data_);
}

TEST_F(DefinitionBlockTest, SlotErrors) {
  ASSERT_EQ(CREDAT(7, path("plain.dat").c_str(), 128, 0, IX_FM_NO_RESOURCES), 0);
  Bytes buffer(16);
  EXPECT_EQ(get_slot(kData, 0, buffer), IX_RES_NOT_FOUND) << "no block yet";
  struct Case {
    const char* what;
    int filno, slot;
    uint32_t length, space, number;
    int error;
  } cases[] = {
      {"index block on a data file", kData, 0, 8, 0, IX_DEF_INDEX_BLOCK, IX_WRONG_FILE_TYPE},
      {"data block on an index", kIndex, 0, 8, 0, IX_DEF_DATA_BLOCK, IX_WRONG_FILE_TYPE},
      {"slot 32", kData, 32, 8, 0, IX_DEF_DATA_BLOCK, IX_DEF_SLOT_RANGE},
      {"slot -1", kData, -1, 8, 0, IX_DEF_DATA_BLOCK, IX_DEF_SLOT_RANGE},
      {"space rounded to 64 KB", kData, 2, 8, 65529, IX_DEF_DATA_BLOCK, IX_DEF_TOO_LARGE},
      {"no resources", 7, 2, 8, 0, IX_DEF_DATA_BLOCK, IX_RES_NOT_ENABLED},
      {"a slot no data file uses", kData, 5, 8, 0, IX_DEF_DATA_BLOCK, IX_RESOURCE_NUMBER},
  };
  // Each case differs from a valid request in one respect. The size limit applies after rounding:
  // 65,529 becomes 65,536, one more than a 16-bit allocation field can hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set_slot(c.filno, c.slot, Bytes(c.length, 1), c.space, c.number), c.error);
  }
  // This call also gives the file its block and puts 8 bytes in slot 2, which the reads below
  // depend on.
  EXPECT_EQ(set_slot(kData, 2, Bytes(8, 1), 65528), 0) << "the largest space";

  // A layout whose map counts more blocks than it has is refused before it
  // is stored, so that the file still opens.
  EXPECT_EQ(set_slot(kData, IX_SLOT_LAYOUT, hex("02020020 10000000 01000000 03000000")), IX_DEF_TOO_LARGE);
  EXPECT_EQ(get_slot(kData, IX_SLOT_LAYOUT, buffer), IX_DEF_SLOT_EMPTY);

  Bytes none;
  EXPECT_EQ(get_slot(kData, 2, none), IX_DEF_NO_BUFFER);
  Bytes small(7);
  // Seven bytes cannot take the 8 stored, and the call refuses instead of returning a part.
  EXPECT_EQ(get_slot(kData, 2, small), IX_DEF_TOO_LARGE);
  EXPECT_EQ(get_slot(kData, 40, buffer), IX_DEF_SLOT_RANGE);
  EXPECT_EQ(get_slot(7, 2, buffer), IX_RES_NOT_ENABLED);

  ASSERT_EQ(CLSFIL(kData, 0), 0);
  ASSERT_EQ(OPNFIL(kData, data_.c_str(), IX_FM_SHARED), 0);
  EXPECT_EQ(set_slot(kData, 2, Bytes(8, 1)), IX_SHARED_OR_RO);
  EXPECT_EQ(get_slot(kData, 2, buffer), 0) << "reading a shared file's block";
}

TEST_F(DefinitionBlockTest, DamagedBlockIsRefused) {
  ASSERT_EQ(set_slot(kData, IX_SLOT_NAMES, Bytes(40, 'n')), 0);
  ASSERT_EQ(CLSFIL(kData, 0), 0);
  struct Case {
    const char* what;
    // Offsets are built from the resource at 256, its 22-byte head, the 24-byte block head and 16
    // bytes of slot entries, which reaches the entry of slot 2. The values break one bound each:
    // offset 2,048 and next free 4,096 lie beyond the 2,026-byte block, 48 used exceeds 40
    // allocated, and a length of 100 is below the 280 the head needs.
    uint32_t at;
    const char* bytes;
  } cases[] = {
      {"a slot past the block", 256 + 22 + 24 + 16, "00080000"},
      {"more used than allocated", 256 + 22 + 30 + 16, "3000"},
      {"next free past the block", 256 + 22 + 16, "00100000"},
      {"a block shorter than its head", 256 + 6, "64000000"},
  };
  const Bytes sound = file_bytes(data_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writing the whole sound image back first keeps each case to a single damage.
    patch(data_, 0, sound);
    patch(data_, c.at, hex(c.bytes));
    EXPECT_EQ(OPNFIL(kData, data_.c_str(), 0), IX_DEF_TOO_LARGE);
    // A refused open must leave the file number free, as the next case opens under it again.
    EXPECT_EQ(TSTFILNUM(kData), 0);
  }
}

TEST_F(DefinitionBlockTest, AlternateCollatingSequenceRoundTrips) {
  int16_t table[256], back[256];
  // A reversed table differs from the plain byte order at every entry, so it cannot be mistaken
  // for a default.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(255 - i);
  EXPECT_EQ(GETALTSEQ(4, back), IX_RES_NOT_FOUND) << "no block at all";
  ASSERT_EQ(SETALTSEQ(4, table), 0);
  // Setting the table updates the open member's control block at once, without a reopen.
  ASSERT_NE(tstfnm(4)->alt_sequence, nullptr);
  EXPECT_EQ(std::memcmp(tstfnm(4)->alt_sequence.get(), table, sizeof table), 0);
  // Host and members share one block in the file but have separate slots, so the host now finds a
  // block and an empty slot.
  EXPECT_EQ(GETALTSEQ(kIndex, back), IX_DEF_SLOT_EMPTY) << "the host index never had one";
  EXPECT_EQ(GETALTSEQ(kData, back), IX_WRONG_FILE_TYPE);
  EXPECT_EQ(SETALTSEQ(kData, table), IX_WRONG_FILE_TYPE);

  // Loaded into the member's control block at open.
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
  ASSERT_EQ(OPNFIL(kIndex, index_.c_str(), 0), 0);
  ASSERT_NE(tstfnm(4)->alt_sequence, nullptr);
  EXPECT_EQ(std::memcmp(tstfnm(4)->alt_sequence.get(), table, sizeof table), 0);
  EXPECT_EQ(tstfnm(kIndex)->alt_sequence, nullptr);
  std::memset(back, 0, sizeof back);
  ASSERT_EQ(GETALTSEQ(4, back), 0);
  EXPECT_EQ(std::memcmp(back, table, sizeof table), 0);
  expect_sound_on_disk(index_);

  ASSERT_EQ(SETALTSEQ(4, nullptr), 0);
  EXPECT_EQ(tstfnm(4)->alt_sequence, nullptr);
  // Clearing the table empties the slot but keeps the block, hence "slot empty" and not "not
  // found".
  EXPECT_EQ(GETALTSEQ(4, back), IX_DEF_SLOT_EMPTY);
}

TEST_F(DefinitionBlockTest, PadAndDelimiterBytes) {
  const uint8_t bytes[2] = {0x20, 0x00};
  ASSERT_EQ(SETVARBYTS(kData, bytes), 0);
  Bytes layout(16);
  ASSERT_EQ(get_slot(kData, IX_SLOT_LAYOUT, layout), 0);
  // The first byte given lands in layout byte 3 and the second in byte 2. Byte 1 is the alignment,
  // and the second word is the layout's own length, 16, with no fields described.
  EXPECT_EQ(layout, hex("02 02 00 20 10000000 00000000 00000000"));
  EXPECT_EQ(tstfnm(kData)->record_layout_len, 16u);

  const uint8_t pad[1] = {0x2A};
  ASSERT_EQ(SETVARBYTS(kIndex, pad), 0);
  // An index takes a single byte, kept in the file header at offset 60 and not in a definition
  // block; it is on disk before the file is closed.
  EXPECT_EQ(file_bytes(index_)[60], 0x2A);
  EXPECT_EQ(SETVARBYTS(kData, nullptr), IX_NO_REC_BUFFER);
  ASSERT_EQ(CLSFIL(kIndex, 0), 0);
  ASSERT_EQ(OPNFIL(kIndex, index_.c_str(), IX_FM_SHARED), 0);
  EXPECT_EQ(tstfnm(kIndex)->hdr.key_pad, 0x2A);
  EXPECT_EQ(SETVARBYTS(kIndex, pad), IX_SHARED_OR_RO);
}

TEST_F(DefinitionBlockTest, StoredLayoutConvertsRecordsAfterReopening) {
  const DATOBJ rows[] = {{"a", 0, 41, 0, 0}, {"b", 0, 51, 0, 0}};
  ASSERT_EQ(PUTLAYOUT(kData, rows), 0);
  const uint32_t at = NEWREC(kData);
  ASSERT_NE(at, 0u);
  Bytes record(128, 0);
  const Bytes fields = hex("1234 aabbccdd");
  std::copy(fields.begin(), fields.end(), record.begin());
  ASSERT_EQ(WRTREC(kData, at, record.data()), 0);
  ASSERT_EQ(CLSFIL(kData, 0), 0);
  // The fields are 2 and 4 bytes long, and each is reversed on its own: 12 34 becomes 34 12, and
  // aa bb cc dd becomes dd cc bb aa. The caller's record keeps its own order.
  EXPECT_EQ(slice(file_bytes(data_), at, 6), hex("3412 ddccbbaa"));

  ASSERT_EQ(OPNFIL(kData, data_.c_str(), 0), 0);
  EXPECT_EQ(tstfnm(kData)->record_map.map.fields, 2u);
  Bytes back(128, 0xEE);
  ASSERT_EQ(REDREC(kData, at, back.data()), 0);
  EXPECT_EQ(back, record);
  std::vector<DATOBJ> out(3);
  // With no buffer the call returns the bytes needed.
  const std::int32_t needed = GETLAYOUT(kData, 0, nullptr, isam::IX_LAYOUT_ROWS);
  ASSERT_GT(needed, 0);
  // The division rounds down, so one more row makes the vector at least as large as needed.
  out.resize(static_cast<std::size_t>(needed) / sizeof(DATOBJ) + 1);
  ASSERT_EQ(GETLAYOUT(kData, static_cast<std::uint32_t>(needed), out.data(), isam::IX_LAYOUT_ROWS), needed);
  EXPECT_STREQ(out[1].name, "b");
  EXPECT_EQ(out[1].position, 2);

  // A header edit of the alignment goes into the stored layout too.
  ASSERT_EQ(PUTHDR(kData, 4, IX_PH_ALIGNMENT), 0);
  ASSERT_EQ(CLSFIL(kData, 0), 0);
  ASSERT_EQ(OPNFIL(kData, data_.c_str(), 0), 0);
  EXPECT_EQ(tstfnm(kData)->record_layout[1], 4);
}

TEST_F(DefinitionBlockTest, StoredDefinitionReadsBack) {
  // The definition is stored while the data file is closed, then read back through an ordinary
  // open.
  ASSERT_EQ(CLSFIL(kData, 0), 0);
  iseg segs[1] = {{0, 4, 1}};
  iidx idx{4, 0, 0, 0, 0, 1, segs, "byid", nullptr, nullptr, nullptr};
  const std::string base = path("defs");
  ifil def{base.c_str(), -1, 128, 0, 0, 1, 0, 0, &idx, "id", nullptr, -1};
  ASSERT_EQ(PUTIFIL(&def), 0);
  ASSERT_EQ(OPNFIL(kData, data_.c_str(), 0), 0);
  const std::int32_t needed = GETIFIL(kData, 0, nullptr, nullptr);
  ASSERT_GT(needed, 0);
  Bytes buffer(static_cast<std::size_t>(needed));
  ifilview view;
  ASSERT_EQ(GETIFIL(kData, static_cast<std::uint32_t>(needed), buffer.data(), &view), needed);
  EXPECT_EQ(view.def.record_length, 128);
  ASSERT_EQ(view.def.index_count, 1);
  EXPECT_STREQ(view.def.indexes[0].index_name, "byid");
}

}  // namespace
}  // namespace isam::testing

namespace isam::testing {
namespace {

// An ISAM file set keeps its definition, an index's collating table and pad
// byte in its own files, and opens again from them.
TEST_F(EngineTest, IsamSetKeepsItsDefinitionsInItsFiles) {
  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  StockSet set(dir_.string());
  int16_t table[256];
  // Lower-case letters take the value of their capitals, so 'a' (97) maps to 65, and other bytes
  // map to themselves.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(i < 'a' || i > 'z' ? i : i - 32);
  const uint8_t pad = 0x2E;
  set.indexes[1].alt_sequence = table;
  set.indexes[1].pad_byte = &pad;
  ASSERT_EQ(CREIFIL(&set.def), 0);
  const int16_t d = set.def.result_filno;
  for (uint32_t id = 1; id <= 3; ++id) {
    const char* codes[] = {"ONE", "two", "THREE"};
    Bytes r = stock(id, codes[id - 1], 5);
    ASSERT_EQ(ADDREC(d, r.data()), 0);
  }
  ASSERT_EQ(CLIFIL(&set.def), 0);

  ASSERT_EQ(OPNIFIL(&set.def), 0);
  // File numbers are taken afresh from the definition after the reopen. The indexes follow the
  // data file in order, so indexes[1] is the data file's number plus 2.
  const int16_t code = static_cast<int16_t>(set.def.result_filno + 2);
  ASSERT_NE(tstfnm(code)->alt_sequence, nullptr);
  EXPECT_EQ(std::memcmp(tstfnm(code)->alt_sequence.get(), table, sizeof table), 0);
  EXPECT_EQ(tstfnm(code)->hdr.key_pad, pad);
  Bytes key(4), out(kStockLength);
  codec::store_be32(key.data(), 2);
  ASSERT_EQ(EQLREC(static_cast<int16_t>(set.def.result_filno + 1), key.data(), out.data()), 0);
  EXPECT_EQ(stock_id(out), 2u);
  const std::int32_t needed = GETIFIL(set.def.result_filno, 0, nullptr, nullptr);
  EXPECT_GT(needed, 0);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  expect_sound_on_disk(set.file + ".dat");
  expect_sound_on_disk(set.file + ".idx");
}

}  // namespace
}  // namespace isam::testing
