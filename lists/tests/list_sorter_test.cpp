/*
 * Feeds hand-written message bodies to a list sorter and checks what it decodes, what it encodes
 * back and how it answers lookups by index. RequestWithBody builds a message from an element count
 * and hex text, InitWithMessage consumes it, and KeysOf reads the keys back in index order so that
 * tests can compare whole vectors.
 */
#include "lists/request/list_sorter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lists/tests/support/list_message.h"
#include "message/message.h"
#include "testing/hex_bytes.h"

using lists_testing::BodyOf;
using lists_testing::RequestWithBody;
using testing_support::hexBytes;

namespace {

// Sort file 7; keys 27059 (areas -1, -1) and 160 (areas 0, 5).
constexpr char kTwoKeys[] =
    "07 00000002  04 0007"
    "09 000069B3  09 FFFFFFFF  09 FFFFFFFF"
    "09 000000A0  09 00000000  09 00000005";

struct Key {
  std::int32_t field, area0, area1;
  bool operator==(Key const&) const = default;
};

// Expects rather than asserts, since a fatal assertion cannot be used in a function that returns a
// value; a refused index therefore still adds a zeroed key.
std::vector<Key> KeysOf(ListSorter const& sorter) {
  std::vector<Key> keys;
  for (int i = 0; i < sorter.SortCount(); ++i) {
    Key k{};
    EXPECT_TRUE(sorter.GetSort(i, k.field, k.area0, k.area1));
    keys.push_back(k);
  }
  return keys;
}

TEST(ListSorter, DecodesAndEncodesTheWireForm) {
  CMessage in = RequestWithBody(8, kTwoKeys);
  ListSorter sorter;
  sorter.InitWithMessage(in);
  EXPECT_FALSE(in.CanGetNext());
  EXPECT_EQ(sorter.GetFileId(), 7);
  EXPECT_EQ(KeysOf(sorter), (std::vector<Key>{{27059, -1, -1}, {160, 0, 5}}));

  CMessage out(117);
  ASSERT_TRUE(sorter.EncodeWithMessage(out));
  EXPECT_EQ(out.GetElements(), 8);
  EXPECT_EQ(BodyOf(out), hexBytes(kTwoKeys));

  // The builder's own keys come back with the client's; an emptied sorter
  // sends its count alone.
  sorter.AddSort(4001);
  EXPECT_EQ(KeysOf(sorter).back(), (Key{4001, -1, -1}));
  // Emptying drops the keys but keeps file id 7 in memory; with a zero count the id is not sent.
  sorter.Empty();
  EXPECT_EQ(sorter.GetFileId(), 7);
  CMessage empty(117);
  ASSERT_TRUE(sorter.EncodeWithMessage(empty));
  EXPECT_EQ(BodyOf(empty), hexBytes("07 00000000"));
}

TEST(ListSorter, ReadsOnlyWholeKeysInsideTheMessage) {
  struct Case {
    char const* what;
    std::int32_t count;
    char const* body;
    short file_id;
    std::vector<Key> keys;
  };
  // Three fields make a key. Five elements are the count, the file id and three fields, so a
  // claimed 5 yields one key; with two fields the file id 3 is kept and no key is added.
  Case const cases[] = {
      {"no keys: no file id follows", 2, "07 00000000  04 0007", 0, {}},
      {"a negative count", 2, "07 FFFFFFFD  04 0007", 0, {}},
      {"a count beyond the message", 5, "07 00000005 04 0002  09 00000001 09 00000002 09 00000003", 2,
       {{1, 2, 3}}},
      {"a key cut short", 4, "07 00000001 04 0003  09 00000001 09 00000002", 3, {}},
      {"the count alone", 1, "07 00000001", 0, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    CMessage in = RequestWithBody(c.count, c.body);
    ListSorter sorter;
    sorter.InitWithMessage(in);
    EXPECT_EQ(sorter.GetFileId(), c.file_id);
    EXPECT_EQ(KeysOf(sorter), c.keys);
  }
}

TEST(ListSorter, GetSortMasksTheSortFlagsAndRefusesOtherIndexes) {
  ListSorter sorter(15);
  sorter.AddSort(5, 6, 7);
  SortType sort;
  // Starts at 0xFFFF so that cleared bits show: the low eleven remain, 0x7FF.
  sort.flags = 0xFFFF;
  ASSERT_TRUE(sorter.GetSort(0, sort));
  EXPECT_EQ(sort.fieldId, 5);
  EXPECT_EQ(sort.area0, 6);
  EXPECT_EQ(sort.area1, 7);
  EXPECT_EQ(sort.flags, 0x7FF);
  // Index 1 equals the count and -1 lies below the range; neither may write to the caller's
  // struct.
  SortType untouched{9, 9, 9, 9};
  EXPECT_FALSE(sorter.GetSort(1, untouched));
  EXPECT_FALSE(sorter.GetSort(-1, untouched));
  EXPECT_EQ(untouched.fieldId, 9);
  EXPECT_EQ(untouched.flags, 9);
}

}  // namespace
