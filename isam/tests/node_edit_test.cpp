#include <gtest/gtest.h>

#include <string>

#include "isam/tests/support/node_fixture.h"
#include "isam/tree/node_check.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_errors.h"

namespace isam {
namespace {

using testing::Bytes;
using testing::hex;
using testing::text;

// Removes entry i as the deletion does: expand it, then delexp.
std::int16_t remove_entry(node_image& b, int i, bool& was_last) {
  if (const std::int16_t err = expval(b, i)) return err;
  return delexp(b, was_last);
}

Bytes key_of(node_image& b, int i) {
  const std::uint8_t* key = nullptr;
  EXPECT_EQ(valpnt(b, i, key), 0);
  return key ? Bytes(key, key + b.key_length()) : Bytes{};
}

// Two entries "AA  " (1) and "AABC" (3) with key length 4, or with key length 8
// where the last 4 bytes are the record position; "AAB " (2) goes between them.
struct EditCase {
  const char* name;
  int key_length;
  std::uint8_t key_type;
  bool duplicates;
  bool leaf;
  const char* before;  // the two entries
  const char* after;   // the three entries
};
const EditCase kEditCases[] = {
    {"layout 1", 4, 0x00, false, true,
     "01000000 41412020 | 03000000 41414243",
     "01000000 41412020 | 02000000 41414220 | 03000000 41414243"},
    {"layout 1 leading", 4, 0x04, false, true,
     "01000000 00 41412020 | 03000000 02 4243",
     "01000000 00 41412020 | 02000000 02 4220 | 03000000 03 43"},
    {"layout 1 trailing", 4, 0x08, false, true,
     "01000000 02 4141 | 03000000 00 41414243",
     "01000000 02 4141 | 02000000 01 414142 | 03000000 00 41414243"},
    {"layout 1 both", 4, 0x0C, false, true,
     "01000000 00 02 4141 | 03000000 02 00 4243",
     "01000000 00 02 4141 | 02000000 02 01 42 | 03000000 03 00 43"},
    {"layout 0", 8, 0x00, true, true,
     "41412020 00000001 | 41414243 00000003",
     "41412020 00000001 | 41414220 00000002 | 41414243 00000003"},
    {"layout 0 leading", 8, 0x04, true, true,
     "00 41412020 00000001 | 02 4243 00000003",
     "00 41412020 00000001 | 02 4220 00000002 | 03 43 00000003"},
    {"layout 0 trailing", 8, 0x08, true, true,
     "02 4141 00000001 | 00 41414243 00000003",
     "02 4141 00000001 | 01 414142 00000002 | 00 41414243 00000003"},
    {"layout 0 both", 8, 0x0C, true, true,
     "00 02 4141 00000001 | 02 00 4243 00000003",
     "00 02 4141 00000001 | 02 01 42 00000002 | 03 00 43 00000003"},
    {"layout 3", 8, 0x00, true, false,
     "11000000 41412020 00000001 | 33000000 41414243 00000003",
     "11000000 41412020 00000001 | 22000000 41414220 00000002 | 33000000 41414243 00000003"},
    {"layout 3 leading", 8, 0x04, true, false,
     "11000000 00 41412020 00000001 | 33000000 02 4243 00000003",
     "11000000 00 41412020 00000001 | 22000000 02 4220 00000002 | 33000000 03 43 00000003"},
    {"layout 3 trailing", 8, 0x08, true, false,
     "11000000 02 4141 00000001 | 33000000 00 41414243 00000003",
     "11000000 02 4141 00000001 | 22000000 01 414142 00000002 | 33000000 00 41414243 00000003"},
    {"layout 3 both", 8, 0x0C, true, false,
     "11000000 00 02 4141 00000001 | 33000000 02 00 4243 00000003",
     "11000000 00 02 4141 00000001 | 22000000 02 01 42 00000002 | 33000000 03 00 43 00000003"},
};

TEST(NodeEdit, InsertAndDeleteGiveTheExactStoredBytesInEveryLayoutAndMode) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    node_image b;
    testing::load(b, testing::small_index(c.key_length, c.key_type, c.duplicates), c.leaf, 2, hex(c.before));
    const Bytes middle = c.key_length == 4 ? text("AAB ") : hex("41414220 00000002");
    const std::uint32_t pointer = c.leaf ? 2 : 0x22;
    ASSERT_EQ(testing::insert_key(b, middle, pointer), 0);
    EXPECT_EQ(testing::used_bytes(b), hex(c.after));
    // The entry after the new one is still the expanded one.
    EXPECT_EQ(b.exp.number, 3);
    std::uint32_t value = 0;
    ASSERT_EQ(drnpnt(b, 2, value), 0);
    EXPECT_EQ(value, c.leaf ? 2u : 0x22u);
    EXPECT_EQ(key_of(b, 3), c.key_length == 4 ? text("AABC") : hex("41414243 00000003"));

    bool was_last = true;
    ASSERT_EQ(remove_entry(b, 2, was_last), 0);
    EXPECT_FALSE(was_last);
    EXPECT_EQ(b.hdr.entry_count, 2);
    EXPECT_EQ(testing::used_bytes(b), hex(c.before));
    EXPECT_EQ(b.exp.number, 2);
    EXPECT_EQ(key_of(b, 2), c.key_length == 4 ? text("AABC") : hex("41414243 00000003"));
  }
}

// Inserting before a compressed entry re-fits that entry's shared prefix to
// the new key; deleting the new key again fits it to the key before.
struct RefitCase {
  const char* name;
  int key_length;
  std::uint8_t key_type;
  const char* before;
  const char* key;
  const char* after;
  bool bytes_come_back;  // deleting restores the stored bytes, not only the keys
};
const RefitCase kRefitCases[] = {
    // "AB    " "ABCD  ": "ABC   " raises the following L from 2 to 3, one
    // stored byte shorter; deleting it moves the byte 'C' back.
    {"prefix raised", 6, 0x0C, "01000000 00 04 4142 | 03000000 02 02 4344", "ABC   ",
     "01000000 00 04 4142 | 02000000 02 03 43 | 03000000 03 02 44", true},
    // "A  \x10" < "A   " < "A  !": the new key's pad run starts at byte 1, so
    // the following entry may share one byte only and takes back two.
    {"prefix lowered out of a pad run", 4, 0x0C, "01000000 00 00 41202010 | 03000000 03 00 21", "A   ",
     "01000000 00 00 41202010 | 02000000 01 03 | 03000000 01 00 202021", false},
    // The following entry is stored whole though it shares 9 bytes; the new
    // entry, 6 bytes long, lets it drop all 9.
    {"shrink larger than the new entry", 10, 0x04,
     "01000000 00 41414141414141414131 | 03000000 00 41414141414141414133", "AAAAAAAAA2",
     "01000000 00 41414141414141414131 | 02000000 09 32 | 03000000 09 33", false},
};

TEST(NodeEdit, InsertingBeforeACompressedEntryRefitsItsPrefix) {
  for (const RefitCase& c : kRefitCases) {
    SCOPED_TRACE(c.name);
    node_image b;
    const Bytes before = hex(c.before);
    testing::load(b, testing::small_index(c.key_length, c.key_type, false), true, 2, before);
    const Bytes first = key_of(b, 1);
    const Bytes last = key_of(b, 2);
    ASSERT_EQ(testing::insert_key(b, text(c.key), 2), 0);
    EXPECT_EQ(testing::used_bytes(b), hex(c.after));
    b.sync_header();
    EXPECT_EQ(accept_node(b), 0);  // both invariants hold
    EXPECT_EQ(key_of(b, 2), text(c.key));
    EXPECT_EQ(key_of(b, 3), last);

    bool was_last = true;
    ASSERT_EQ(remove_entry(b, 2, was_last), 0);
    if (c.bytes_come_back) {
      EXPECT_EQ(testing::used_bytes(b), before);
    }
    EXPECT_EQ(key_of(b, 1), first);
    EXPECT_EQ(key_of(b, 2), last);
  }
}

TEST(NodeEdit, DeletingTheFirstAndTheLastEntry) {
  node_image b;
  testing::load(b, testing::small_index(6, 0x0C, false), true, 2, hex("01000000 00 02 41424344 | 02000000 03 02 45"));
  bool was_last = false;
  ASSERT_EQ(remove_entry(b, 1, was_last), 0);
  EXPECT_FALSE(was_last);
  EXPECT_EQ(testing::used_bytes(b), hex("02000000 00 02 41424345"));
  ASSERT_EQ(remove_entry(b, 1, was_last), 0);
  EXPECT_TRUE(was_last);
  EXPECT_EQ(b.hdr.entry_count, 0);
  EXPECT_EQ(b.hdr.bytes_used, 0);
  EXPECT_EQ(b.exp.number, 0);
}

TEST(NodeEdit, RefusesChangesThatWouldBreakTheNode) {
  node_image b;
  const Bytes two = hex("01000000 00 02 41424344 | 02000000 03 02 45");
  testing::load(b, testing::small_index(6, 0x0C, false), true, 2, two);
  const Bytes key = text("ABCF  ");
  bool was_last = false;
  EXPECT_EQ(insexp(b, node_search{3, 1, 4, 2}, key.data(), 3), node_err::kInsertOrder);
  EXPECT_EQ(insexp(b, node_search{3, 0, -1, 2}, key.data(), 3), node_err::kInsertOrder);
  EXPECT_EQ(insexp(b, node_search{2, -4, 4, 2}, key.data(), 3), node_err::kInsertOrder);  // nothing expanded
  EXPECT_EQ(delexp(b, was_last), node_err::kEntryNumber);
  EXPECT_EQ(testing::used_bytes(b), two);

  // A successor claiming more of the removed key than it stores: "AB" with
  // T = 4, then L = 3 (a node that failed its check is never edited; this
  // guards the move itself).
  const Bytes bad = hex("01000000 00 04 4142 | 02000000 03 02 45");
  testing::load(b, testing::small_index(6, 0x0C, false), true, 2, bad);
  EXPECT_EQ(remove_entry(b, 1, was_last), node_err::kDeleteShift);
  EXPECT_EQ(testing::used_bytes(b), bad);
}

}  // namespace
}  // namespace isam
