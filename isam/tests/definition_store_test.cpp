// Storing definitions and layouts in real data files, with the definition
// block kept by the in-memory double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/access/definition_store.h"
#include "isam/access/layout_store.h"
#include "isam/core/errors.h"
#include "isam/file/file_create.h"
#include "isam/file/file_open_close.h"
#include "isam/tests/support/file_fixture.h"
#include "testing/isam/definition_block_double.h"

namespace isam::testing {
namespace {

// Gives each test a base name, a valid one-index definition and an in-memory definition block.
// Data files are created closed, because PUTIFIL opens and closes the file itself.
class DefinitionStoreTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // Has no extension: the calls under test add one, and tests that need the real file name
    // append ".dat" themselves.
    base_ = path("cust");
  }

  // A fixed-length data file of 64-byte records without resources, closed.
  void make_data_file(const std::string& name) {
    // A failed ASSERT in a helper leaves the helper but not the test that called it, so later
    // failures in a test may start here.
    ASSERT_EQ(CREDAT(0, name.c_str(), 64, 0, IX_FM_NO_RESOURCES), 0);
    ASSERT_EQ(CLSFIL(0, 0), 0);
  }

  // One index of two segments, with a name; the first field named.
  ifil definition() {
    // The result points into idx_, segs_ and base_, so it is good while the fixture lives. Another
    // call resets idx_, which earlier results share.
    idx_ = iidx{8, 0, 0, 0, 0, 2, segs_, "byid", nullptr, nullptr, nullptr};
    return ifil{base_.c_str(), -1, 64, 0, 0, 1, 0, 0, &idx_, "id", nullptr, -1};
  }

  std::string base_;
  iseg segs_[2] = {{8, 4, 1}, {12, 4, 1}};
  iidx idx_;
  // Keeps slots by file name and slot number, records the writes with their lengths, and can be
  // told to fail enabling or the writes of one slot.
  DefinitionBlockDouble block_;
};

TEST_F(DefinitionStoreTest, PutifilStoresSlotZeroThatGetifilHandsBack) {
  const std::string dat = base_ + ".dat";
  make_data_file(dat);
  ifil def = definition();
  ASSERT_EQ(PUTIFIL(&def), 0);
  EXPECT_EQ(ixWNGV->isam_err, 0);
  // Resources have to be enabled before a slot can be stored, and PUTIFIL does this itself.
  EXPECT_EQ(block_.enables(), 1);  // the new file had no resources

  ixslotimage expected;
  // PUTIFIL takes no extensions, so the stored slot must equal an image made with the defaults
  // ".dat" and ".idx".
  ASSERT_EQ(cptifil(&def, ".dat", ".idx", expected), 0);
  const Bytes* stored = block_.get(dat, IX_SLOT_DEFINITION);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, Bytes(expected.bytes.get(), expected.bytes.get() + expected.length));
  ASSERT_EQ(block_.writes().size(), 1u);
  EXPECT_EQ(block_.writes()[0].second, expected.length);
  EXPECT_EQ(TSTFILNUM(0), 0) << "closed again";

  ASSERT_EQ(OPNFIL(4, dat.c_str(), 0), 0);
  // A call with no buffer asks for the size. It leaves out the 16 bytes of extensions, which
  // GETIFIL does not hand back.
  const std::int32_t needed = GETIFIL(4, 0, nullptr, nullptr);
  ASSERT_EQ(needed, static_cast<std::int32_t>(expected.length) - 16);
  Bytes buffer(static_cast<std::size_t>(needed) - 1, 0xAA);
  ifilview view;
  // One byte too few still returns the needed size and not an error code, so a caller must compare
  // the result with its buffer length before using the view.
  EXPECT_EQ(GETIFIL(4, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &view), needed);
  EXPECT_EQ(buffer, Bytes(buffer.size(), 0xAA)) << "a short buffer is left alone";
  EXPECT_EQ(view.def.file_name, nullptr);

  buffer.assign(static_cast<std::size_t>(needed), 0);
  ASSERT_EQ(GETIFIL(4, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &view), needed);
  // The file is open as number 4, but the definition keeps the stored -1: GETIFIL does not fill in
  // the number it was called with.
  EXPECT_EQ(view.def.data_filno, -1);
  EXPECT_EQ(view.def.result_filno, -1);
  EXPECT_EQ(view.def.file_name, base_);
  EXPECT_STREQ(view.def.first_field, "id");
  EXPECT_EQ(view.def.last_field, nullptr);
  ASSERT_EQ(view.def.index_count, 1);
  EXPECT_STREQ(view.def.indexes[0].index_name, "byid");
  EXPECT_EQ(view.def.indexes[0].segments[1].offset, 12);
  EXPECT_EQ(CLSFIL(4, 0), 0);
}

// A null extension selects the default, while blanks select a name without extension. The blanks
// are still stored as given, 20 20, and the index extension is ".idx" in all three cases.
TEST_F(DefinitionStoreTest, ExtensionsNameTheFileAndAreStored) {
  struct Case {
    const char* what;
    const char* data_ext;
    std::string on_disk;
    Bytes stored;  // the two stored extensions
  } cases[] = {
      {"defaults", nullptr, base_ + ".dat", hex("2e646174 00000000 2e696478 00000000")},
      {"given", ".tav", base_ + ".tav", hex("2e746176 00000000 2e696478 00000000")},
      {"blanks mean none", "  ", base_, hex("20200000 00000000 2e696478 00000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_data_file(c.on_disk);
    ifil def = definition();
    ASSERT_EQ(PUTIFILX(&def, c.data_ext, nullptr, nullptr), 0);
    const Bytes* stored = block_.get(c.on_disk, IX_SLOT_DEFINITION);
    ASSERT_NE(stored, nullptr);
    // The last 16 bytes are the two extensions, data first. Counting from the end avoids depending
    // on the length of the file name.
    EXPECT_EQ(slice(*stored, stored->size() - 16, 16), c.stored);
  }
  ifil def = definition();
  // No file with this extension exists, yet the error is about the name and not the open, so the
  // length is checked first.
  EXPECT_EQ(PUTIFILX(&def, ".toolong", nullptr, nullptr), IX_NAME_TOO_LONG);
}

TEST_F(DefinitionStoreTest, StoringMarksTheLongFormInTheHeaderOnDisk) {
  const std::string dat = base_ + ".dat";
  make_data_file(dat);
  // The file is closed at this point, so PUTIFIL reads the patched header when it opens it.
  patch(dat, 100, hex("6e000000"));  // a file whose definition was in the short form
  ifil def = definition();
  ASSERT_EQ(PUTIFIL(&def), 0);
  // Storing sets the lowest bit, 6e to 6f, and keeps the others. Without the mark a reader would
  // take the new 32-byte entries for 20-byte ones.
  EXPECT_EQ(slice(file_bytes(dat), 100, 4), hex("6f000000"));
}

TEST_F(DefinitionStoreTest, PutifilFailures) {
  const std::string dat = base_ + ".dat";
  make_data_file(dat);
  iidx many[33];
  for (iidx& x : many) x = iidx{4, 0, 0, 0, 0, 1, segs_, nullptr, nullptr, nullptr, nullptr};

  // Each step starts from a new definition, so the change made for one failure does not cause the
  // next.
  ifil def = definition();
  def.index_count = 33;
  def.indexes = many;
  EXPECT_EQ(PUTIFIL(&def), IX_TOO_MANY_INDEXES);
  EXPECT_EQ(ixWNGV->isam_err, IX_TOO_MANY_INDEXES);

  def = definition();
  def.file_name = "/nonexistent/folder/file";
  EXPECT_EQ(PUTIFIL(&def), IX_OPEN_FAILED);

  def = definition();
  block_.fail_enable(IX_RES_SHARED);
  EXPECT_EQ(PUTIFIL(&def), IX_RES_SHARED);
  // The failing file number is reported as well; PUTIFIL had the file open as number 0.
  EXPECT_EQ(ixWNGV->isam_fil, 0);
  EXPECT_TRUE(block_.empty()) << "nothing stored when resources cannot be enabled";
  // Switches the failure off again, since otherwise the next call would stop at enabling and not
  // reach the write.
  block_.fail_enable(0);

  block_.fail_writes_of(IX_SLOT_DEFINITION, IX_DEF_TOO_LARGE);
  EXPECT_EQ(PUTIFIL(&def), IX_DEF_TOO_LARGE);
  EXPECT_EQ(TSTFILNUM(0), 0) << "the file is closed after a failure";
  // Looks at the count of open files as well as number 0, so a file left open under another number
  // would show.
  EXPECT_EQ(ixWNGV->fils_open, 0);
}

// ixrstdef stores into a file the caller already has open. An error is returned and also left in
// isam_err, isam_fil and uerr_cod.
TEST_F(DefinitionStoreTest, IxrstdefReportsItsFileNumber) {
  const std::string dat = base_ + ".dat";
  make_data_file(dat);
  ASSERT_EQ(OPNFIL(6, dat.c_str(), 0), 0);
  iidx no_segments{4, 0, 0, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr};
  ifil def = definition();
  def.indexes = &no_segments;
  EXPECT_EQ(ixrstdef(6, &def, ".dat", ".idx"), IX_NO_DEFINITION);
  EXPECT_EQ(ixWNGV->isam_err, IX_NO_DEFINITION);
  EXPECT_EQ(ixWNGV->isam_fil, 6);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_NO_DEFINITION);
  // The definition is still the bad one, so this result shows that the file number is checked
  // before the definition.
  EXPECT_EQ(ixrstdef(7, &def, ".dat", ".idx"), IX_FILNO_NOT_OPEN);
  EXPECT_EQ(CLSFIL(6, 0), 0);
}

TEST_F(DefinitionStoreTest, GetifilWidensAShortFormAndRefusesDamage) {
  const std::string dat = base_ + ".dat";
  make_data_file(dat);
  // Patched before the open, so that the open file carries the short-form mark and GETIFIL reads
  // 20-byte entries.
  patch(dat, 100, hex("6e000000"));
  ASSERT_EQ(OPNFIL(2, dat.c_str(), 0), 0);

  // No slot 0 yet.
  EXPECT_EQ(GETIFIL(2, 0, nullptr, nullptr), 0);
  // GETIFIL returned 0, which is not a possible size because the file part alone takes 36 bytes.
  // The reason is in the error fields.
  EXPECT_EQ(ixWNGV->isam_err, IX_DEF_SLOT_EMPTY);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DEF_SLOT_EMPTY);

  // One index with a 20-byte entry, then the two extensions.
  const Bytes short_form = hex(
      "01000000 0000 4000 0000 0000 0100 0000 0000 0000"
      "01000000 00000000 00000000 0000 0000"
      "0400 0000 0000 0000 0000 0100 01000000 00000000"
      "0800 0400 0100"
      "6f6c6400"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "00000000000000000000000000000000 00000000000000000000000000000000"
      "2e646174 00000000 2e696478 00000000");
  block_.put(dat, IX_SLOT_DEFINITION, short_form);
  const std::int32_t needed = GETIFIL(2, 0, nullptr, nullptr);
  // The size allows for widening and drops the extensions: 210 stored bytes + 12 - 16 = 206. A
  // buffer of this size therefore has the room makifil needs.
  ASSERT_EQ(needed, static_cast<std::int32_t>(short_form.size()) + 12 - 16);
  Bytes buffer(static_cast<std::size_t>(needed));
  ifilview view;
  ASSERT_EQ(GETIFIL(2, static_cast<std::uint32_t>(buffer.size()), buffer.data(), &view), needed);
  EXPECT_STREQ(view.def.file_name, "old");
  EXPECT_EQ(view.def.record_length, 64);
  EXPECT_EQ(view.def.indexes[0].key_length, 4);
  EXPECT_EQ(view.def.indexes[0].segments[0].offset, 8);
  EXPECT_EQ(view.def.indexes[0].index_name, nullptr);

  Bytes damaged = short_form;
  // Byte 12 is the low byte of the index count. The size query already refuses it, as the widened
  // size depends on this count.
  damaged[12] = 40;  // 40 indexes
  block_.put(dat, IX_SLOT_DEFINITION, damaged);
  EXPECT_EQ(GETIFIL(2, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ixWNGV->isam_err, IX_TOO_MANY_INDEXES);
  damaged = short_form;
  damaged[36 + 10] = 13;  // 13 segments
  block_.put(dat, IX_SLOT_DEFINITION, damaged);
  // A buffer well above the 206 bytes needed, so lack of space can't be what makes the call fail.
  buffer.assign(1000, 0);
  EXPECT_EQ(GETIFIL(2, 1000, buffer.data(), &view), 0);
  EXPECT_EQ(ixWNGV->isam_err, IX_TOO_MANY_SEGMENTS);
  EXPECT_EQ(ixWNGV->isam_fil, 2);
  EXPECT_EQ(CLSFIL(2, 0), 0);
}

// Adds a data file that stays open as number 3 for the whole test, since the layout calls work on
// an open file number.
class LayoutStoreTest : public DefinitionStoreTest {
 protected:
  void SetUp() override {
    DefinitionStoreTest::SetUp();
    dat_ = base_ + ".dat";
    make_data_file(dat_);
    ASSERT_EQ(OPNFIL(3, dat_.c_str(), 0), 0);
  }
  void TearDown() override {
    // An EXPECT, so that the base TearDown still runs when closing fails.
    EXPECT_EQ(CLSFIL(3, 0), 0);
    DefinitionStoreTest::TearDown();
  }
  std::string dat_;
};

TEST_F(LayoutStoreTest, PutlayoutStoresTheMapAndTheNames) {
  // Lengths of 0 are filled in from the type where it fixes one: type 41 is stored with length 2.
  // Type 128 has no such length and gives 8 itself.
  const DATOBJ rows[] = {{"kind", 0, 41, 0, 0}, {nullptr, 0, 146, 0, 0}, {"bits", 0, 128, 8, 0}};
  ASSERT_EQ(PUTLAYOUT(3, rows), 0);
  const Bytes* map = block_.get(dat_, IX_SLOT_LAYOUT);
  const Bytes* names = block_.get(dat_, IX_SLOT_NAMES);
  ASSERT_NE(map, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*map, hex("02 02 00 20 1c000000 03000000 03000000 | 0200 29 00 | 0000 92 00 | 0800 80 00"));
  // Each name starts with a length that counts itself and the closing zero, 1 + 4 + 1 = 6 for
  // "kind". A field without a name is the single byte 01, which keeps names and fields in step.
  EXPECT_EQ(*names, hex("06 6b696e64 00 | 01 | 06 62697473 00"));
  ASSERT_EQ(block_.writes().size(), 2u);
  EXPECT_EQ(block_.writes()[0], (std::pair<int, std::uint32_t>{IX_SLOT_LAYOUT, 28}));
  EXPECT_EQ(block_.writes()[1], (std::pair<int, std::uint32_t>{IX_SLOT_NAMES, 13}));

  // Kind 4 hands the rows back with their positions; the nameless field has a null name.
  const std::int32_t needed = GETLAYOUT(3, 0, nullptr, IX_LAYOUT_ROWS);
  // Three fields and the end row make four rows, followed by the 13 bytes of names.
  ASSERT_EQ(needed, static_cast<std::int32_t>(4 * sizeof(DATOBJ) + 13));
  std::vector<DATOBJ> out(5);
  ASSERT_EQ(GETLAYOUT(3, static_cast<std::uint32_t>(needed), out.data(), IX_LAYOUT_ROWS | IX_LAYOUT_KIND_IGNORED),
            needed);
  EXPECT_STREQ(out[0].name, "kind");
  EXPECT_EQ(out[1].name, nullptr);
  EXPECT_STREQ(out[2].name, "bits");
  // The rows went in with position 0; positions are worked out on reading. "kind" takes 2 bytes
  // and the nameless field none, so "bits" starts at 2.
  EXPECT_EQ(out[2].position, 2);
  EXPECT_EQ(out[2].type, 128);
  EXPECT_EQ(out[2].length, 8);
  EXPECT_EQ(out[3].end_mark, IX_LAYOUT_END_MARK);

  // Kind 3: the map followed by the names.
  Bytes both(41);
  ASSERT_EQ(GETLAYOUT(3, 41, both.data(), IX_LAYOUT_BOTH), 41);
  EXPECT_EQ(slice(both, 0, 28), *map);
  EXPECT_EQ(slice(both, 28, 13), *names);
}

TEST_F(LayoutStoreTest, KindFourPositionsUnderTheLayoutAlignment) {
  struct Case {
    const char* what;
    DATOBJ rows[2];
    // In both cases the second field starts at 2: the 8-byte field is not moved up to 8, and the
    // one-byte field is followed by one byte of gap.
    std::int32_t second;
  } cases[] = {
      {"2 then 8 bytes", {{"a", 0, 41, 0, 0}, {"b", 0, 103, 0, 0}}, 2},
      {"one byte, then a padded 4-byte number", {{"a", 0, 24, 0, 0}, {"b", 0, 59, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(PUTLAYOUT(3, c.rows), 0);
    std::vector<DATOBJ> out(4);
    const std::int32_t needed = GETLAYOUT(3, 0, nullptr, IX_LAYOUT_ROWS);
    ASSERT_EQ(GETLAYOUT(3, static_cast<std::uint32_t>(needed), out.data(), IX_LAYOUT_ROWS), needed);
    EXPECT_EQ(out[0].position, 0);
    EXPECT_EQ(out[1].position, c.second);
    EXPECT_EQ(out[2].end_mark, IX_LAYOUT_END_MARK);
    // Asked packed, the one-byte field leaves no gap.
    ASSERT_EQ(aGETLAYOUT(3, static_cast<std::uint32_t>(needed), out.data(), 1, IX_LAYOUT_ROWS), needed);
    // With an alignment of 1 the second field follows directly: at 1 after the one-byte type 24,
    // at 2 after the 2-byte type 41.
    EXPECT_EQ(out[1].position, static_cast<std::int32_t>(c.rows[0].type == 24 ? 1 : 2));
  }
}

// GETLAYOUT treats a short buffer differently from GETIFIL: it clears the given length and returns
// the needed size. A caller can't expect old contents to survive.
TEST_F(LayoutStoreTest, ABufferOneByteShortIsLeftZeroed) {
  const DATOBJ rows[] = {{"a", 0, 41, 0, 0}, {"b", 0, 103, 0, 0}};
  ASSERT_EQ(PUTLAYOUT(3, rows), 0);
  const std::int32_t needed = GETLAYOUT(3, 0, nullptr, IX_LAYOUT_ROWS);
  ASSERT_GT(needed, 0);
  std::vector<DATOBJ> out(4);
  auto* raw = reinterpret_cast<std::uint8_t*>(out.data());
  std::memset(raw, 0xAA, out.size() * sizeof(DATOBJ));
  const auto shorter = static_cast<std::uint32_t>(needed - 1);
  EXPECT_EQ(GETLAYOUT(3, shorter, out.data(), IX_LAYOUT_ROWS), needed);
  EXPECT_EQ(Bytes(raw, raw + shorter), Bytes(shorter, 0));
  // The vector has four rows and the result needs three plus 6 bytes of names, so this byte still
  // lies inside it.
  EXPECT_EQ(raw[shorter], 0xAA) << "nothing past the given length";
}

TEST_F(LayoutStoreTest, RefusalsAndMissingSlots) {
  // A type that needs a length refuses the whole layout before anything is written.
  const DATOBJ bad[] = {{"a", 0, 41, 0, 0}, {"b", 0, 112, 0, 0}};
  EXPECT_EQ(PUTLAYOUT(3, bad), IX_FIELD_NO_LENGTH);
  EXPECT_TRUE(block_.writes().empty());

  // The value 0x0105 has 5 in its low byte, so a higher bit does not make an unknown kind
  // acceptable.
  for (int kind : {0, 5, 0x0105}) {
    EXPECT_EQ(GETLAYOUT(3, 0, nullptr, kind), 0) << kind;
    EXPECT_EQ(ixWNGV->uerr_cod, IX_BAD_MODE);
  }
  // The refused layout left no map behind, so the slot is still empty here.
  EXPECT_EQ(GETLAYOUT(3, 0, nullptr, IX_LAYOUT_MAP), 0);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DEF_SLOT_EMPTY);

  // Without any name the names slot is empty: the kinds that need it give 0.
  const DATOBJ nameless[] = {{nullptr, 0, 41, 0, 0}};
  ASSERT_EQ(PUTLAYOUT(3, nameless), 0);
  // The map has a 16-byte head and 4 bytes for each field, so one field gives 20.
  EXPECT_EQ(GETLAYOUT(3, 0, nullptr, IX_LAYOUT_MAP), 20);
  EXPECT_EQ(GETLAYOUT(3, 0, nullptr, IX_LAYOUT_ROWS), 0);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_DEF_SLOT_EMPTY);

  // A layout of no fields gives 0 for kind 4.
  ASSERT_EQ(PUTLAYOUT(3, {}), 0);
  // Put there by hand so that an empty names slot can't be the reason for the 0; the field count
  // of 0 is.
  block_.put(dat_, IX_SLOT_NAMES, hex("01"));
  EXPECT_EQ(GETLAYOUT(3, 0, nullptr, IX_LAYOUT_ROWS), 0);

  // A failed write of the names is reported.
  block_.fail_writes_of(IX_SLOT_NAMES, IX_SHARED_OR_RO);
  const DATOBJ rows[] = {{"a", 0, 41, 0, 0}};
  EXPECT_EQ(PUTLAYOUT(3, rows), IX_SHARED_OR_RO);
  EXPECT_EQ(GETLAYOUT(4, 0, nullptr, IX_LAYOUT_MAP), 0);
  EXPECT_EQ(ixWNGV->uerr_cod, IX_FILNO_NOT_OPEN);
}

// Uses the plain fixture without the double, so ixdefblk() gives the built-in block. The same read
// then gets three different errors as the file is opened and its resources are enabled.
TEST_F(FileTest, BuiltinDefinitionBlockIsTheFilesOwn) {
  EXPECT_EQ(&ixdefblk(), &ixdefblk_builtin());
  ixslotimage slot;
  EXPECT_EQ(ixdefblk_builtin().read_slot(0, 0, slot), IX_FILNO_NOT_OPEN);
  ASSERT_EQ(CREDAT(0, path("plain.dat").c_str(), 64, 0, IX_FM_NO_RESOURCES), 0);
  EXPECT_EQ(ixdefblk_builtin().read_slot(0, 0, slot), IX_RES_NOT_ENABLED);
  EXPECT_EQ(ixdefblk_builtin().enable_resources(0), 0);
  // With resources enabled the read gets as far as looking for the slot, and nothing has been
  // stored in it.
  EXPECT_EQ(ixdefblk_builtin().read_slot(0, 0, slot), IX_RES_NOT_FOUND);
}

}  // namespace
}  // namespace isam::testing
