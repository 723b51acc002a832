/*
 * Exercises a data file and its indexes as one set through create, close, reopen, rename and
 * delete, together with the contexts and the tables behind them. Most tests fill a CardSet, pass
 * its def to CREIFIL and then compare return codes and the error fields of ixWNGV, the table rows
 * and the files on disk. A data file under number d has its indexes under d + 1 onward, and the
 * helpers and expected numbers rest on that. A set can be reopened from the caller's definition or
 * from the one stored in the data file. Tests that read or rewrite the stored definition close the
 * set first, because the helpers work on a data file that is not open.
 */
#include "isam/access/isam_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_context.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/file/file_info.h"
#include "isam/file/file_open_close.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/store/definition_image.h"
#include "isam/tests/support/engine_test_support.h"
#include "isam/tests/support/index_checker.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "testing/disk_check.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The card fields end at byte 20. The twelve zero bytes after them leave room for segments some
// tests add, such as a serial number at 20 to 23.
constexpr std::uint16_t kRecordLength = 32;

// The card record in host layout: id (u32 at 0), name (12 bytes at 4),
// balance (i32 at 16), the rest filler.
Bytes card(std::uint32_t id, const char* name, std::int32_t balance) {
  Bytes r(kRecordLength, 0);
  codec::store_be32(r.data(), id);
  // The name is padded with blanks, so an empty name leaves all 12 bytes equal to index 1's empty
  // character and the record gets no key there. The copy below does not check the length: a name
  // must not exceed 12 bytes.
  std::memset(r.data() + 4, ' ', 12);
  std::memcpy(r.data() + 4, name, std::strlen(name));
  // A negative balance goes in as its two's complement bits, so -20 becomes FFFFFFEC. Index 2 must
  // therefore compare it as signed to place it before 0.
  codec::store_be32(r.data() + 16, static_cast<std::uint32_t>(balance));
  return r;
}

// A card file definition: three indexes in two index files. Index 0 (id,
// unique) starts the file named after the data file; index 1 (name, with
// duplicates) is its further member; index 2 (balance, with duplicates)
// starts an index file of its own.
struct CardSet {
  // The definition only points at this object's own strings and arrays. A test that assigns file
  // or balance_file afterwards must set the matching c_str() pointers again, and the object must
  // outlive each call that uses def.
  explicit CardSet(const std::string& folder) {
    file = folder + "/cards";
    balance_file = folder + "/balance.idx";
    indexes[0].key_length = 4;
    indexes[0].segment_count = 1;
    indexes[0].segments = &segments[0];
    // 12 bytes of name plus 4 for the record position that tells duplicates apart. Index 2 is
    // built the same way: 4 + 4 = 8.
    indexes[1].key_length = 16;
    indexes[1].duplicates = 1;
    indexes[1].segment_count = 1;
    indexes[1].segments = &segments[1];
    // With null_key set, a record whose name consists only of empty_char is left out of this
    // index.
    indexes[1].null_key = 1;
    indexes[1].empty_char = ' ';
    indexes[2].key_length = 8;
    indexes[2].duplicates = 1;
    indexes[2].segment_count = 1;
    indexes[2].segments = &segments[2];
    // Naming a file here starts a new index file. Index 1 leaves its name unset and so joins the
    // file begun by index 0.
    indexes[2].index_file_name = balance_file.c_str();
    def.file_name = file.c_str();
    def.record_length = kRecordLength;
    def.index_count = 3;
    def.indexes = indexes;
  }
  // A copy would keep pointing into the strings and arrays of the object it was copied from.
  CardSet(const CardSet&) = delete;

  std::string file;
  std::string balance_file;
  // Each segment is offset, length and mode, one for each index, matching the fields laid out by
  // card().
  iseg segments[3] = {{0, 4, 1}, {4, 12, 2}, {16, 4, 8}};
  iidx indexes[3];
  ifil def;
};

// Starts the ISAM level for each test and offers views of the error state, the rows and the files.
// The helpers work below the set level, so what the set calls produced is checked by other
// routines.
class IsamSetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 247 file numbers means that 0 to 246 are valid, which leaves room for kSpare.
    ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  }
  // A test that stops at a failed ASSERT may leave files open, so the ISAM level ends before the
  // base fixture is torn down. A test that has called CLISAM itself does no harm, since a second
  // call returns 0.
  void TearDown() override {
    CLISAM();
    ixvtclose_hook = nullptr;
    EngineTest::TearDown();
  }

  // ixWNGV is null once CLISAM has run, so these accessors work only while the ISAM level is
  // started.
  int isam_error() const { return ixWNGV->isam_err; }
  int isam_file() const { return ixWNGV->isam_fil; }
  // ixisament returns null for a number outside the table and this does not check, so filno must
  // be in range.
  const ixisamrow& row(int filno) const { return ixisament(filno)->row; }

  // The status log is skipped because it belongs to no set. The names are sorted because directory
  // iteration has no fixed order. Subfolders are listed by name but not entered.
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != IX_STATUS_LOG_NAME) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Adds the record and its key in every index of set `d`, through the key level.
  void add_card(int d, const Bytes& record) {
    // A position of 0 means no space was obtained. A failed ASSERT in this helper leaves only the
    // helper; the calling test goes on.
    const std::uint32_t pos = NEWREC(d);
    ASSERT_NE(pos, 0u);
    // WRTREC takes a pointer to writable bytes, so it gets a copy and the caller's record stays
    // constant.
    Bytes copy = record;
    ASSERT_EQ(WRTREC(d, pos, copy.data()), 0);
    for (int k = d + 1; k <= d + 3; ++k) {
      const std::uint8_t* key = ixputk(static_cast<std::int16_t>(k), record.data(), pos, 0, kRecordLength);
      // A null key has two meanings, told apart by the error code: with 0 the record simply has no
      // key in this index, as with a blank name; with another code building the key failed.
      if (key == nullptr) {
        ASSERT_EQ(isam_error(), 0) << "index " << k;
        continue;   // no key for this record
      }
      ASSERT_EQ(ADDKEY(static_cast<std::int16_t>(k), key, pos, 0), 0) << "index " << k;
    }
  }

  // The record each key of index `k` leads to, in key order.
  std::vector<Bytes> records_by(int d, int k) {
    std::vector<Bytes> out;
    // The buffer takes its length from the open index, because FRSKEY and NXTKEY write a whole key
    // into it. A position of 0 ends the walk, so an empty index gives an empty list.
    Bytes key(tstfnm(k)->hdr.key_length);
    for (std::uint32_t pos = FRSKEY(static_cast<std::int16_t>(k), key.data()); pos != 0;
         pos = NXTKEY(static_cast<std::int16_t>(k), key.data())) {
      Bytes r(kRecordLength);
      EXPECT_EQ(REDREC(d, pos, r.data()), 0);
      out.push_back(r);
    }
    return out;
  }

  // Slot 0 of a data file that is not open, read and written through the
  // definition-block layer under a spare number.
  Bytes stored_definition(const std::string& data) {
    Bytes out;
    // The data file must be closed and kSpare free at this point. If the slot cannot be read, the
    // result is an empty vector and not a test failure, so callers that need the contents check
    // the size.
    EXPECT_EQ(OPNFIL(kSpare, data.c_str(), 0), 0);
    ixslotimage slot;
    if (ixdefblk().read_slot(kSpare, IX_SLOT_DEFINITION, slot) == 0) out.assign(slot.bytes.get(), slot.bytes.get() + slot.length);
    EXPECT_EQ(CLSFIL(kSpare, 0), 0);
    return out;
  }
  // Puts `image` as slot 0's contents straight into the data file's bytes,
  // as a crafted file would carry them: the block "FC!DEF" starts 8 bytes
  // before its name, slot 0's offset (u32) and bytes allocated and in use
  // (u16 each) are at block offsets 24, 28 and 30; numbers little-endian.
  void store_definition(const std::string& data, const Bytes& image) {
    Bytes file = file_bytes(data);
    static constexpr char kName[] = "FC!DEF";
    const auto name = std::search(file.begin(), file.end(), kName, kName + 6);
    ASSERT_NE(name, file.end());
    // The name was found 8 bytes into the block, so stepping back 8 gives the block start, from
    // which the slot's offset is counted.
    const auto block = static_cast<std::size_t>(name - file.begin()) - 8;
    const std::uint32_t offset = codec::load_le32(file.data() + block + 24);
    // The image must fit the bytes already allocated to the slot, since nothing in the file is
    // moved to make room.
    ASSERT_LE(image.size(), codec::load_le16(file.data() + block + 28));
    std::copy(image.begin(), image.end(), file.begin() + static_cast<std::ptrdiff_t>(block + offset));
    // Only the length in use changes; the allocated size stays, so a longer image can be put back
    // later. An empty image sets the length to 0, which then reads as a slot without a definition.
    codec::store_le16(file.data() + block + 30, static_cast<std::uint16_t>(image.size()));
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next open sees the new bytes.
    std::ofstream(data, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  static Bytes file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Below the 247 numbers set up by the fixture and above those the tests here give to their sets.
  static constexpr int kSpare = 200;
};

TEST_F(IsamSetTest, CreateGroupsIndexesIntoFilesAndFillsTheTables) {
  CardSet set(dir_.string());
  // A number other than 0 shows that the tables hold real file numbers and not offsets within the
  // set.
  set.def.data_filno = 4;
  ASSERT_EQ(CREIFIL(&set.def), 0);
  EXPECT_EQ(set.def.result_filno, 4);
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"balance.idx", "cards.dat", "cards.idx"}));

  // Numbers d to d + 3: the first index file holds indexes 0 and 1.
  EXPECT_EQ(tstfnm(5)->hdr.member_count, 1);
  // Index 1 has no file of its own: its control block is member 1 and refers to the block of index
  // 0 as host.
  EXPECT_EQ(tstfnm(6)->hdr.member_number, 1);
  EXPECT_EQ(tstfnm(6)->host, tstfnm(5));
  EXPECT_EQ(tstfnm(7)->hdr.member_count, 0);
  EXPECT_EQ(std::string(tstfnm(7)->name), set.balance_file);

  const ixisamentry& data = *ixisament(4);
  EXPECT_EQ(data.row.state, IX_ISAM_OPEN);
  EXPECT_EQ(data.row.data_file, -1);
  // The key map lists the file numbers of the indexes in definition order and closes with
  // IX_KEYMAP_END.
  EXPECT_EQ((std::vector<std::uint16_t>(data.key_map, data.key_map + 4)),
            (std::vector<std::uint16_t>{5, 6, 7, IX_KEYMAP_END}));
  for (int i = 0; i < 3; ++i) {
    const ixisamentry& e = *ixisament(5 + i);
    EXPECT_EQ(e.row.state, IX_ISAM_OPEN);
    EXPECT_EQ(e.row.data_file, 4);
    EXPECT_EQ(e.row.key_number, i);
    EXPECT_EQ(e.segments[0].position, set.segments[i].offset);
    EXPECT_EQ(e.segments[0].length, set.segments[i].length);
    EXPECT_EQ(e.segments[0].mode, set.segments[i].mode);
    // A negative position ends the segment list, so the entry after the single segment must carry
    // one.
    EXPECT_LT(e.segments[1].position, 0);
  }
  EXPECT_EQ(row(6).key_flags, 1);
  EXPECT_EQ(GETFIL(6, IX_GF_DATA_FILE), 4);
  EXPECT_EQ(GETFIL(6, IX_GF_KEY_NUMBER), 1);
  EXPECT_EQ(GETFIL(4, IX_GF_DATA_FILE), -1);
  EXPECT_EQ(row(6).empty_char, ' ');
  // The definition is stored with the extension in use and the default index extension.
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const Bytes stored = stored_definition(set.file + ".dat");
  ASSERT_GT(stored.size(), 16u);
  // The two extensions fill the last 16 bytes, 8 each. Building a string from the pointer stops at
  // the zero byte after the text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + stored.size() - 16)), ".dat");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data() + stored.size() - 8)), ".idx");
}

TEST_F(IsamSetTest, SegmentsMarkTheSerialNumberAndTheVariablePart) {
  CardSet set(dir_.string());
  set.def.data_mode = IX_DM_VARIABLE;
  set.segments[0] = {20, 4, 3};        // serial number at offset 20
  set.segments[1] = {1, 12, 4};        // the second delimited field after the fixed part
  // 0x18 combines 8, the signed mode CardSet uses for the balance, with 0x10 for descending order.
  set.segments[2] = {16, 4, 0x18};     // a signed, descending field of the fixed part
  ASSERT_EQ(CREIFIL(&set.def), 0);
  // The serial number's place is held as offset plus one: 20 becomes 21.
  EXPECT_EQ(row(0).serial_segment, 21);
  // Only index 1 draws on the variable part. The mode bits of index 2 must not be mistaken for it,
  // although its mode is larger than 4.
  EXPECT_EQ(row(1).variable_field, 0);
  EXPECT_EQ(row(2).variable_field, 1);
  EXPECT_EQ(row(3).variable_field, 0);
  EXPECT_EQ(tstfnm(0)->hdr.file_type, IX_TYPE_VARIABLE);
}

TEST_F(IsamSetTest, AFilledSetReopensFromItsStoredDefinitionUnderAnotherNumber) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  const int d = set.def.result_filno;
  ASSERT_EQ(d, 0);
  // The two walkers are added with id 3 first, so their order by position differs from their order
  // by id. The negative balance tells a signed comparison from an unsigned one, and the blank name
  // covers a record without a key.
  const std::vector<Bytes> cards = {card(3, "walker", 50), card(1, "adams", -20), card(2, "walker", 7),
                                    card(4, "", 0)};
  for (const Bytes& c : cards) add_card(d, c);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  EXPECT_EQ(set.def.result_filno, -1);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(row(k).state, IX_ISAM_CLOSED);

  // The files as the engine left them, read by the independent checker.
  for (const std::string& f : {set.file + ".dat", set.file + ".idx", set.balance_file})
    EXPECT_EQ(testing_support::check_disk_path(f).problems(), std::vector<std::string>{}) << f;
  // The second argument picks the member within the index file: 0 is the id index and 1 the name
  // index.
  EXPECT_EQ(isam::testing::check_index_file(set.file + ".idx", 0).keys.size(), 4u);
  EXPECT_EQ(isam::testing::check_index_file(set.file + ".idx", 1).keys.size(), 3u);   // blank name: no key
  EXPECT_EQ(isam::testing::check_index_file(set.balance_file).keys.size(), 4u);

  const std::string name = set.file + ".dat";
  // The set was created under 0. Opening it under 20 means that all the numbers in the tables have
  // to be worked out again from the new start.
  ASSERT_EQ(OPNRFIL(20, name.c_str(), 0), 20);
  EXPECT_EQ(row(20).state, IX_ISAM_DATA_OPENED);
  EXPECT_EQ(row(23).state, IX_ISAM_DATA_OPENED);
  EXPECT_EQ(row(23).data_file, 20);
  EXPECT_EQ(std::string(tstfnm(21)->name), set.file + ".idx");

  auto ids = [](const std::vector<Bytes>& rs) {
    std::vector<std::uint32_t> v;
    for (const Bytes& r : rs) v.push_back(codec::load_be32(r.data()));
    return v;
  };
  // Reduces each record to its id, so the expected lists below show key order at a glance.
  EXPECT_EQ(ids(records_by(20, 21)), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(ids(records_by(20, 22)), (std::vector<std::uint32_t>{1, 3, 2}));   // ADAMS, then WALKER by position
  EXPECT_EQ(ids(records_by(20, 23)), (std::vector<std::uint32_t>{1, 4, 2, 3}));  // -20, 0, 7, 50
  EXPECT_EQ(records_by(20, 21)[0], cards[1]);

  // A key built for a search finds its record through the reopened tables.
  Bytes target(4);
  // The target starts as the field looks in a record and goes through TFRMKEY before EQLKEY
  // searches with it.
  codec::store_be32(target.data(), 3);
  ASSERT_NE(TFRMKEY(21, target.data()), nullptr);
  const std::uint32_t pos = EQLKEY(21, target.data());
  Bytes r(kRecordLength);
  ASSERT_EQ(REDREC(20, pos, r.data()), 0);
  EXPECT_EQ(r, cards[0]);
  EXPECT_EQ(CLRFIL(20), 0);
}

TEST_F(IsamSetTest, ACreateThatFailsHalfWayLeavesNoFilesBehind) {
  // Every write of the create in turn fails once; each failure leaves the
  // folder empty and the rows closed, until the create gets through.
  int failures = 0;
  for (unsigned nth = 1;; ++nth) {
    // A fresh definition each round keeps anything the failed create wrote into the last one, such
    // as result_filno, out of the next.
    CardSet set(dir_.string());
    ixfault_arm(ixfault_kind::write, nth, EIO);
    const int rc = CREIFIL(&set.def);
    // Disarmed before the checks, so that a fault not yet used up cannot strike the delete below.
    ixfault_clear();
    // Success means that the create makes fewer than nth writes and the armed fault was never
    // reached, so every write has had its turn.
    if (rc == 0) {
      ASSERT_EQ(DELIFIL(&set.def), 0);
      break;
    }
    ++failures;
    EXPECT_EQ(set.def.result_filno, -1) << "write " << nth;
    EXPECT_EQ(isam_error(), rc);
    EXPECT_TRUE(files_in(dir_).empty()) << "write " << nth;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(row(k).state, IX_ISAM_CLOSED) << "write " << nth;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(TSTFILNUM(k), 0) << "write " << nth;
    // Bounds the loop in case the create keeps failing.
    ASSERT_LT(nth, 200u);
  }
  // The writes of the data file, both index files, the member and the
  // stored definition each failed at least once.
  EXPECT_GT(failures, 5);
  EXPECT_TRUE(files_in(dir_).empty());
}

TEST_F(IsamSetTest, KeyLengthMustBeTheSumOfTheSegmentsPlusThePositionOfDuplicates) {
  // The segments below add up to 2 + 4 = 6 bytes, and duplicates add 4 for the record position. So
  // 10 is right with duplicates and 6 without, while 6 with duplicates, 7 without and 14 with are
  // refused.
  struct Case {
    std::int16_t key_length;
    std::int16_t duplicates;
    int error;
  } cases[] = {
      {10, 1, 0}, {6, 1, IX_KEY_LEN_SEGMENTS}, {6, 0, 0}, {7, 0, IX_KEY_LEN_SEGMENTS}, {14, 1, IX_KEY_LEN_SEGMENTS},
  };
  for (const Case& c : cases) {
    CardSet set(dir_.string());
    iseg two[2] = {{16, 2, 0}, {20, 4, 1}};
    set.indexes[2].segments = two;
    set.indexes[2].segment_count = 2;
    set.indexes[2].key_length = c.key_length;
    set.indexes[2].duplicates = c.duplicates;
    EXPECT_EQ(CREIFIL(&set.def), c.error) << c.key_length << "/" << c.duplicates;
    if (c.error != 0) {
      // The error names the index at fault: with the data file under 0, index 2 has number 3.
      EXPECT_EQ(isam_file(), 3);
      EXPECT_TRUE(files_in(dir_).empty());
    } else {
      // Removes the files again, so that the next case can create the same names and the checks
      // for an empty folder hold.
      EXPECT_EQ(DELIFIL(&set.def), 0);
    }
  }

  CardSet set(dir_.string());
  iseg many[13] = {};
  for (iseg& s : many) s = {0, 1, 0};
  set.indexes[1].segments = many;
  set.indexes[1].segment_count = 13;
  EXPECT_EQ(CREIFIL(&set.def), IX_TOO_MANY_SEGMENTS);
  EXPECT_EQ(isam_file(), 2);
  // The array holds only three indexes, so the count has to be refused before entries beyond them
  // are read. Index 1 still has its 13 segments, and the error reported shows that the count is
  // checked first.
  set.def.index_count = 33;
  EXPECT_EQ(CREIFIL(&set.def), IX_TOO_MANY_INDEXES);
  EXPECT_TRUE(files_in(dir_).empty());
}

TEST_F(IsamSetTest, AnOpenDefinitionMustMatchTheIndexFilesFound) {
  {
    // This definition goes out of scope and the files stay, so each case below opens them with a
    // definition built anew.
    CardSet set(dir_.string());
    ASSERT_EQ(CREIFIL(&set.def), 0);
    ASSERT_EQ(CLIFIL(&set.def), 0);
  }
  struct Case {
    const char* what;
    void (*change)(CardSet&);
    int error;
    int file;   // the file the ISAM error names, from the data file's number
  } cases[] = {
      {"as created", [](CardSet&) {}, 0, 0},
      {"index 2 as a third member of the first file", [](CardSet& s) { s.indexes[2].index_file_name = nullptr; },
       IX_MEMBER_COUNT, 0},
      {"index 1 in a file of its own", [](CardSet& s) { s.indexes[1].index_file_name = "cards.idx"; },
       IX_MEMBER_COUNT, 0},
      {"member key length", [](CardSet& s) {
         // Segment and key length grow together, 16 + 4 = 20, so the definition is consistent in
         // itself and only the comparison with the file on disk can refuse it.
         s.indexes[1].key_length = 20;
         s.segments[1].length = 16;
       }, IX_SET_MISMATCH, 2},
      {"duplicates flag", [](CardSet& s) {
         // Without duplicates the 4 position bytes go as well, which again keeps the definition
         // valid by itself.
         s.indexes[2].duplicates = 0;
         s.indexes[2].key_length = 4;
       }, IX_SET_MISMATCH, 3},
  };
  // The first index file holds one member beside index 0. Leaving out the name of index 2 makes
  // the definition expect two, and giving index 1 a name makes it expect none; either way the
  // error names the data file.
  for (const Case& c : cases) {
    CardSet set(dir_.string());
    set.def.data_filno = 10;
    c.change(set);
    const int rc = OPNIFIL(&set.def);
    EXPECT_EQ(rc, c.error) << c.what;
    if (rc == 0) {
      EXPECT_EQ(set.def.result_filno, 10);
      EXPECT_EQ(CLIFIL(&set.def), 0);
      continue;
    }
    EXPECT_EQ(isam_file(), 10 + c.file) << c.what;
    EXPECT_EQ(set.def.result_filno, -1) << c.what;
    // A refused open must give back all four numbers, including those of files that had opened
    // before the mismatch was found.
    for (int k = 10; k < 14; ++k) {
      EXPECT_EQ(TSTFILNUM(k), 0) << c.what << ": " << k;
      EXPECT_EQ(row(k).state, IX_ISAM_CLOSED) << c.what << ": " << k;
    }
  }
}

TEST_F(IsamSetTest, StoredIndexNamesFollowTheDataFileIntoAnotherFolder) {
  const fs::path a = dir_ / "A";
  const fs::path b = dir_ / "B";
  fs::create_directory(a);
  // The definition carries full paths into folder A, so the names stored at create time come from
  // there.
  CardSet set(a.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  add_card(set.def.result_filno, card(9, "moved", 1));
  ASSERT_EQ(CLIFIL(&set.def), 0);
  fs::copy(a, b);   // the stored definition goes with the data file
  // With the first folder gone, the index files can only be found beside the data file in its new
  // place.
  fs::remove_all(a);

  const std::string name = (b / "cards.dat").string();
  const int d = OPNRFIL(-1, name.c_str(), 0);
  ASSERT_EQ(d, 0) << isam_error();
  EXPECT_EQ(std::string(tstfnm(1)->name), (b / "cards.idx").string());
  EXPECT_EQ(std::string(tstfnm(3)->name), (b / "balance.idx").string());
  EXPECT_EQ(records_by(d, 3).size(), 1u);
  EXPECT_EQ(CLRFIL(static_cast<std::int16_t>(d)), 0);
}

TEST_F(IsamSetTest, AStoredIndexNameOutsideTheDataFilesFolderIsRefused) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const std::string data = set.file + ".dat";
  // Kept so that the last step can put the original definition back.
  const Bytes good = stored_definition(data);
  const std::string outside = (dir_.parent_path() / "outside.idx").string();
  const std::string sub = (dir_ / "sub" / "x.idx").string();
  const std::string up = (dir_ / ".." / "x.idx").string();
  const std::string parent = (dir_ / "..").string();
  const std::string colon = (dir_ / "a:b.idx").string();

  for (const std::string& crafted : {outside, sub, up, parent, colon, std::string("/etc/passwd")}) {
    CardSet bad(dir_.string());
    bad.indexes[2].index_file_name = crafted.c_str();
    ixslotimage image;
    // Builds the stored form from the altered definition without creating any files. The real
    // index files stay as they were, and only the name of index 2 is changed.
    ASSERT_EQ(isam::cptifil(&bad.def, ".dat", ".idx", image), 0);
    store_definition(data, Bytes(image.bytes.get(), image.bytes.get() + image.length));
    EXPECT_EQ(OPNRFIL(-1, data.c_str(), 0), -1) << crafted;
    EXPECT_EQ(isam_error(), IX_OPEN_FAILED) << crafted;
    EXPECT_EQ(ixWNGV->uerr_cod, IX_OPEN_FAILED) << crafted;
    // The data file gets number 0, so 3 is index 2, the entry whose name was replaced.
    EXPECT_EQ(isam_file(), 3) << crafted;
    EXPECT_EQ(TSTFILNUM(0), 0) << crafted;
    // By then the data file is open, since the definition is read from it. The refusal must close
    // whatever was opened on the way.
    EXPECT_EQ(ixWNGV->fils_open, 0) << crafted;
  }
  // With the original definition back the same files open, so the refusals above came from the
  // names alone.
  store_definition(data, good);
  EXPECT_EQ(OPNRFIL(-1, data.c_str(), 0), 0);
}

TEST_F(IsamSetTest, OpeningFromAMissingOrDamagedDefinitionClosesTheDataFile) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const std::string data = set.file + ".dat";
  const Bytes good = stored_definition(data);
  // The image keeps the length of a definition with three indexes, so the entries promised by the
  // larger count cannot all be in it.
  Bytes many = good;
  many[12] = 40;   // index count
  // The definition starts with 36 bytes followed by index entries of 32, so 60 falls inside the
  // first entry, which would end at 68.
  const Bytes cut(good.begin(), good.begin() + 60);
  const std::string too_long = dir_.string() + "/" + std::string(255, 'n');
  struct Case {
    const char* what;
    std::string name;
    const Bytes* slot;   // null: no stored definition
    int error;
  } cases[] = {
      {"no such file", set.file + ".nothere", &good, IX_OPEN_FAILED},
      {"name longer than 254", too_long, &good, IX_NAME_TOO_LONG},
      {"no definition", data, nullptr, IX_DEF_SLOT_EMPTY},
      {"41 indexes: more entries than the slot holds", data, &many, IX_DEF_TOO_LARGE},
      {"cut short", data, &cut, IX_DEF_TOO_LARGE},
  };
  for (const Case& c : cases) {
    // Written afresh for each case, so no case inherits the damage of the one before. A null slot
    // stores an empty image.
    store_definition(data, c.slot != nullptr ? *c.slot : Bytes{});
    EXPECT_EQ(OPNRFIL(-1, c.name.c_str(), 0), -1) << c.what;
    EXPECT_EQ(isam_error(), c.error) << c.what;
    EXPECT_EQ(ixWNGV->uerr_cod, c.error) << c.what;
    EXPECT_EQ(ixWNGV->fils_open, 0) << c.what;
    EXPECT_EQ(TSTFILNUM(0), 0) << c.what;
  }
}

TEST_F(IsamSetTest, TakenNumbersAfterTheDataFileRenumberOnlyAFreeChoice) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const std::string data = set.file + ".dat";
  // Number 1 is taken: the data file would get 0, its indexes cannot follow it.
  CardSet other(dir_.string() + "/other");
  fs::create_directory(dir_ / "other");
  other.def.data_filno = 1;
  // Without indexes this set takes number 1 and nothing else.
  other.def.index_count = 0;
  ASSERT_EQ(CREIFIL(&other.def), 0);

  // A number the caller asks for is kept or refused, never moved: 0 would need 1, 2 and 3 for its
  // indexes, and 1 is taken.
  EXPECT_EQ(OPNRFIL(0, data.c_str(), 0), -1);
  EXPECT_EQ(isam_error(), IX_FILNO_IN_USE);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_IN_USE);
  EXPECT_EQ(TSTFILNUM(0), 0);

  // With -1 the engine may choose. Four numbers in a row are needed, and the first free run is 2
  // to 5, so the data file moves from 0 to 2.
  const int d = OPNRFIL(-1, data.c_str(), 0);
  EXPECT_EQ(d, 2);
  EXPECT_EQ(row(5).data_file, 2);
  EXPECT_EQ(std::string(tstfnm(2)->name), data);
  // Number 0 must not stay occupied after the move.
  EXPECT_EQ(TSTFILNUM(0), 0);
}

TEST_F(IsamSetTest, DeleteRemovesTheSetUnlessAFileIsShared) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const std::string data = set.file + ".dat";

  ASSERT_EQ(OPNRFIL(-1, data.c_str(), IX_FM_SHARED), 0);
  // Deleting is refused while a file is open in shared mode, and it has to be refused before any
  // file is removed or closed.
  EXPECT_EQ(DELRFIL(0), IX_CANNOT_DELETE);
  EXPECT_EQ(files_in(dir_).size(), 3u);
  EXPECT_EQ(row(0).state, IX_ISAM_DATA_OPENED);   // nothing touched
  EXPECT_EQ(CLRFIL(0), 0);

  ASSERT_EQ(OPNRFIL(-1, data.c_str(), 0), 0);
  EXPECT_EQ(DELRFIL(0), 0);
  EXPECT_TRUE(files_in(dir_).empty());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(row(k).state, IX_ISAM_CLOSED);
  // The delete has released the number, so a second one finds nothing open.
  EXPECT_EQ(DELRFIL(0), IX_FILNO_NOT_OPEN);
}

TEST_F(IsamSetTest, CloseAllEndsTheIsamLevel) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  add_card(0, card(1, "x", 1));
  // The set is still open here, so CLISAM has to close it. The record found at the end of the test
  // shows that its data reached the disk.
  EXPECT_EQ(CLISAM(), 0);
  EXPECT_EQ(ixWNGV, nullptr);   // the default instance is gone with it
  EXPECT_EQ(CLISAM(), 0);
  // The instance is gone, so the ISAM level must be started again before another set can be
  // opened.
  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  const std::string data = set.file + ".dat";
  ASSERT_EQ(OPNRFIL(-1, data.c_str(), 0), 0);
  EXPECT_EQ(records_by(0, 1).size(), 1u);
}

TEST_F(IsamSetTest, IndexesGetTheirCollatingSequenceAndPadByte) {
  CardSet set(dir_.string());
  std::int16_t sequence[IX_ALT_SEQUENCE_ENTRIES];
  // Reverses the byte order: 0 maps to 255 and 65 to 190. No entry equals its own index, so a
  // default table could not pass for this one.
  for (int b = 0; b < IX_ALT_SEQUENCE_ENTRIES; ++b) sequence[b] = static_cast<std::int16_t>(255 - b);
  const std::uint8_t pad = '*';
  set.indexes[1].alt_sequence = sequence;
  set.indexes[2].pad_byte = &pad;
  ASSERT_EQ(CREIFIL(&set.def), 0);
  ASSERT_NE(tstfnm(2)->alt_sequence, nullptr);
  EXPECT_EQ(std::memcmp(tstfnm(2)->alt_sequence.get(), sequence, sizeof sequence), 0);
  // Index 0 shares the file with index 1 but has no sequence, so the setting belongs to the index
  // and not to the file.
  EXPECT_EQ(tstfnm(1)->alt_sequence, nullptr);
  EXPECT_EQ(tstfnm(3)->hdr.key_pad, '*');
  ASSERT_EQ(CLIFIL(&set.def), 0);
  // Opened as a single file, not as part of the set, so the pad byte can only come from the index
  // file itself.
  ASSERT_EQ(OPNFIL(3, set.balance_file.c_str(), 0), 0);
  EXPECT_EQ(tstfnm(3)->hdr.key_pad, '*');   // written to the header, not only held
}

TEST_F(IsamSetTest, AShortFormStoredDefinitionIsWidenedOnOpen) {
  CardSet set(dir_.string());
  set.indexes[2].index_file_name = nullptr;   // the short form has no index file names
  ASSERT_EQ(CREIFIL(&set.def), 0);
  add_card(0, card(8, "short", 8));
  ASSERT_EQ(CLIFIL(&set.def), 0);
  const std::string data = set.file + ".dat";

  // The long form less the last 12 bytes of each 32-byte index entry, and
  // the header's feature word without the long-form mark (offset 100).
  const Bytes long_form = stored_definition(data);
  // Keeps the first 36 bytes, then 20 of every 32-byte entry, then the remainder unchanged. With
  // three indexes the image becomes 3 * 12 = 36 bytes shorter.
  Bytes short_form(long_form.begin(), long_form.begin() + 36);
  for (int i = 0; i < 3; ++i)
    short_form.insert(short_form.end(), long_form.begin() + 36 + 32 * i, long_form.begin() + 36 + 32 * i + 20);
  short_form.insert(short_form.end(), long_form.begin() + 36 + 32 * 3, long_form.end());
  store_definition(data, short_form);
  {
    // Opened for both reading and writing, because output mode alone would empty the file.
    std::fstream io(data, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(100);
    const char no_features[4] = {};
    io.write(no_features, 4);
  }
  ASSERT_EQ(OPNRFIL(-1, data.c_str(), 0), 0) << isam_error();
  // Without a file name of its own, index 2 is the third index in the first file and so member 2.
  EXPECT_EQ(tstfnm(3)->hdr.member_number, 2);
  EXPECT_EQ(records_by(0, 3).size(), 1u);
}

TEST_F(IsamSetTest, RenameMovesEveryFileOfTheSetOrNone) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  add_card(0, card(5, "renamed", 5));
  const std::vector<std::string> before = files_in(dir_);

  // The new definition must describe the open set.
  CardSet regrouped((dir_ / "other").string());
  regrouped.indexes[2].index_file_name = nullptr;
  // result_filno tells RENIFIL which open set is meant, so each new definition must carry the
  // number of the data file.
  regrouped.def.result_filno = 0;
  EXPECT_EQ(RENIFIL(&regrouped.def), IX_SET_MISMATCH);
  EXPECT_EQ(isam_file(), 3);
  CardSet longer((dir_ / "other").string());
  longer.indexes[0].key_length = 8;
  longer.def.result_filno = 0;
  EXPECT_EQ(RENIFIL(&longer.def), IX_SET_MISMATCH);
  EXPECT_EQ(files_in(dir_), before);

  // The last rename finds its target taken: the files renamed already go back.
  CardSet renamed(dir_.string());
  // The constructor set the pointers for the old strings, so they are assigned again below once
  // both names have changed.
  renamed.file = (dir_ / "renamed").string();
  renamed.balance_file = (dir_ / "taken.idx").string();
  renamed.def.file_name = renamed.file.c_str();
  renamed.indexes[2].index_file_name = renamed.balance_file.c_str();
  renamed.def.result_filno = 0;
  { std::ofstream(renamed.balance_file) << "x"; }
  EXPECT_NE(RENIFIL(&renamed.def), 0);
  // Index 2 is in the last file of the set, so the data file and the first index file had been
  // renamed before the error.
  EXPECT_EQ(isam_file(), 3);
  std::vector<std::string> with_taken = before;
  with_taken.push_back("taken.idx");
  std::sort(with_taken.begin(), with_taken.end());
  EXPECT_EQ(files_in(dir_), with_taken);
  // The name held for the open file has to go back along with the file on disk.
  EXPECT_EQ(std::string(tstfnm(0)->name), set.file + ".dat");

  fs::remove(renamed.balance_file);
  ASSERT_EQ(RENIFIL(&renamed.def), 0);
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"renamed.dat", "renamed.idx", "taken.idx"}));
  ASSERT_EQ(CLRFIL(0), 0);
  // The stored definition names the new files.
  const std::string data = renamed.file + ".dat";
  // Opens from the stored definition under a new number, which puts index 2 at 7 + 3 = 10.
  ASSERT_EQ(OPNRFIL(7, data.c_str(), 0), 7);
  EXPECT_EQ(std::string(tstfnm(10)->name), renamed.balance_file);
  EXPECT_EQ(records_by(7, 10).size(), 1u);
}

TEST_F(IsamSetTest, ContextsSaveAndRestoreTheCurrentRecordAndKeyImages) {
  CardSet set(dir_.string());
  ASSERT_EQ(CREIFIL(&set.def), 0);
  const Bytes a = card(1, "adams", 1);
  const Bytes b = card(2, "baker", 2);
  // Makes `record` at `pos` current: the data file's position and each index's current image.
  auto make_current = [&](const Bytes& record, std::uint32_t pos) {
    // The positions 100 and 200 are only marks: no record is written or read, as contexts save
    // just the position and the key images.
    ixisament(0)->row.current_position = pos;
    for (std::int16_t k = 1; k <= 3; ++k) ASSERT_NE(ixputk(k, record.data(), pos, 0, kRecordLength), nullptr);
  };
  auto current_image = [](int k) {
    const wfils* f = tstfnm(k);
    // The buffer holds two keys of equal length: the key level's current key first, then the
    // current image returned here.
    return Bytes(f->key_buffers.get() + f->hdr.key_length, f->key_buffers.get() + 2 * f->hdr.key_length);
  };

  make_current(a, 100);
  const Bytes a_name = current_image(2);
  // With -1 as context number the lowest free one is given out, 0 and then 1. Asking for 1
  // explicitly fails because it is taken.
  EXPECT_EQ(OPNICON(0, -1, -1), 0);
  EXPECT_EQ(OPNICON(0, -1, -1), 1);
  EXPECT_EQ(OPNICON(0, 2, 1), -1);
  EXPECT_EQ(isam_error(), IX_NO_CONTEXT_FREE);
  // Number 2 is an index, and a context can only be opened on a data file.
  EXPECT_EQ(OPNICON(2, -1, -1), -1);
  EXPECT_EQ(isam_error(), IX_WRONG_FILE_TYPE);

  make_current(b, 200);
  const Bytes b_name = current_image(2);
  // The checks below mean something only if the two name images differ.
  ASSERT_NE(a_name, b_name);
  EXPECT_EQ(CHGICON(0), 0);
  // Switching back restores the position and the key images together, so both levels continue from
  // record a.
  EXPECT_EQ(ixisament(0)->row.current_position, 100u);
  EXPECT_EQ(current_image(2), a_name);
  EXPECT_EQ(Bytes(tstfnm(2)->key_buffers.get(), tstfnm(2)->key_buffers.get() + 16), a_name);  // the key-level current key
  EXPECT_EQ(CHGICON(1), 0);   // context 1 was brought up to date when 0 became active
  EXPECT_EQ(ixisament(0)->row.current_position, 200u);
  EXPECT_EQ(current_image(2), b_name);
  EXPECT_EQ(CHGICON(7), IX_NO_CONTEXT);

  // An index gone from the set: the restore stops and the active context stays.
  ASSERT_EQ(CLSFIL(3, 0), 0);
  EXPECT_EQ(CHGICON(0), IX_CONTEXT_STALE);
  // The position stays that of context 1, which shows that the failed switch did not apply context
  // 0's saved 100.
  EXPECT_EQ(ixisament(0)->row.current_position, 200u);

  EXPECT_EQ(CLSICON(0), 0);
  EXPECT_EQ(CLSICON(0), IX_NO_CONTEXT);
  ASSERT_EQ(CLSFIL(0, 0), 0);   // closing the data file ends its contexts
  EXPECT_EQ(CHGICON(1), IX_NO_CONTEXT);
}

TEST_F(IsamSetTest, SetsInsideASuperfileCloseBeforeTheirHost) {
  // The host under 0 with its member-name index under 1; a member set with
  // its two index files inside the same host under higher numbers.
  ifil host;
  // The host is created as plain CO: no extension is added, unlike for the other data files here.
  const std::string host_name = (dir_ / "CO").string();
  host.file_name = host_name.c_str();
  host.data_mode = IX_DM_SUPERFILE;
  ASSERT_EQ(CREIFIL(&host), 0);
  EXPECT_EQ(host.result_filno, 0);
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"CO"});
  EXPECT_EQ(row(1).state, IX_ISAM_OPEN);

  CardSet set(dir_.string());
  // A name of the form host!member places the file inside the superfile, so the folder keeps
  // showing CO alone.
  set.file = host_name + "!cards";
  set.balance_file = host_name + "!balance";
  set.def.file_name = set.file.c_str();
  set.indexes[2].index_file_name = set.balance_file.c_str();
  set.def.data_filno = 5;
  ASSERT_EQ(CREIFIL(&set.def), 0);
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"CO"});
  for (const Bytes& c : {card(2, "two", 2), card(1, "one", 1)}) add_card(5, c);
  // Both the host and the member set are open here. The members must close first, since their
  // contents live in the host, and the disk check that follows would show damage.
  EXPECT_EQ(CLISAM(), 0);
  EXPECT_EQ(testing_support::check_disk_path(host_name).problems(), std::vector<std::string>{});

  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  ASSERT_EQ(OPNRFIL(3, host_name.c_str(), IX_DM_SUPERFILE), 3);
  EXPECT_EQ(row(4).state, IX_ISAM_DATA_OPENED);   // its member-name index
  const std::string member = set.file + ".dat";
  // Number 3 holds the host: the member set moves to the first four free numbers.
  ASSERT_EQ(OPNRFIL(-1, member.c_str(), 0), 5) << isam_error() << " at " << isam_file();
  EXPECT_EQ(std::string(tstfnm(6)->name), set.file + ".idx");
  EXPECT_EQ(tstfnm(7)->hdr.member_number, 1);
  EXPECT_EQ(records_by(5, 6).size(), 2u);
  EXPECT_EQ(records_by(5, 7).size(), 2u);
  // The member set is closed before the host it is stored in.
  EXPECT_EQ(CLRFIL(5), 0);
  EXPECT_EQ(CLRFIL(3), 0);
  EXPECT_EQ(row(3).state, IX_ISAM_CLOSED);
  EXPECT_EQ(row(4).state, IX_ISAM_CLOSED);
}

// Unlike the fixture above, this one does not start the ISAM level, because starting it is what
// the tests examine.
class IsamTablesTest : public EngineTest {
 protected:
  void TearDown() override {
    CLISAM();
    ixvtclose_hook = nullptr;
    EngineTest::TearDown();
  }
};

TEST_F(IsamTablesTest, StartingTheIsamLevel) {
  // The refused start still leaves an instance to read the error from, but without tables and not
  // marked as started.
  EXPECT_EQ(INTISAMX(6, 401, 16, 6, 0), IX_TOO_MANY_FILNOS);
  EXPECT_EQ(ixWNGV->isam_err, IX_TOO_MANY_FILNOS);
  EXPECT_EQ(ixWNGV->isam, nullptr);
  EXPECT_FALSE(ixWNGV->initialised());

  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  EXPECT_TRUE(ixWNGV->initialised());
  // The first number, one in the middle and the last valid one; 247 is the first outside the
  // table.
  for (int k : {0, 100, 246}) {
    const ixisamentry* e = ixisament(k);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->row.state, 0);
    EXPECT_EQ(e->row.data_file, -1);
    EXPECT_EQ(e->row.key_number, -1);
    EXPECT_EQ(e->key_map[0], IX_KEYMAP_END);
  }
  EXPECT_EQ(ixisament(247), nullptr);
  // A second start without a CLISAM between is refused.
  EXPECT_EQ(INTISAMX(6, 247, 16, 6, 0), IX_ALREADY_INIT);
}

TEST_F(IsamTablesTest, GrowingTheFileNumbersKeepsEveryOpenSet) {
  ASSERT_EQ(INTISAMX(6, 247, 16, 6, 0), 0);
  CardSet set(dir_.string());
  // Takes 243 to 246, the last four numbers of the table, so the growth happens right behind an
  // open set.
  set.def.data_filno = 243;
  ASSERT_EQ(CREIFIL(&set.def), 0);
  const isam::KeySegment* segments = ixisament(245)->segments;

  // A set past the end grows the table to 268 + 32 = 300 numbers.
  CardSet more((dir_ / "more").string());
  fs::create_directory(dir_ / "more");
  more.def.data_filno = 265;
  ASSERT_EQ(CREIFIL(&more.def), 0);
  EXPECT_EQ(ixWNGV->nfils, 300);
  EXPECT_EQ(ixWNGV->isam->count, 300);

  // The entry must keep its segment storage when the table grows; otherwise pointers taken earlier
  // would go stale.
  EXPECT_EQ(ixisament(245)->segments, segments);
  EXPECT_EQ(ixisament(243)->key_map[2], 246);
  EXPECT_EQ(ixisament(246)->row.data_file, 243);
  EXPECT_EQ(ixisament(246)->row.key_number, 2);
  // The added rows need the same starting values as those made by INTISAMX. 265 to 268 are skipped
  // because the new set already fills them.
  for (int k = 247; k < 300; ++k) {
    if (k >= 265 && k <= 268) continue;
    EXPECT_EQ(ixisament(k)->row.data_file, -1) << k;
    EXPECT_EQ(ixisament(k)->key_map[0], IX_KEYMAP_END) << k;
  }
  EXPECT_EQ(ixisament(268)->row.data_file, 265);
}

}  // namespace
