/*
 * Exercises a map from list id to a handle of record ids, filled either from a message or list by
 * list. On the wire it is a count followed by pairs of list id and id bytes, and decoding merges
 * these pairs into what the map already holds. Adding a handle passes its ownership to the map,
 * which frees it when the list is replaced, removed or emptied, so the tests never dispose of one.
 */
#include "lists/request/disjoint_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/handles.h"
#include "lists/tests/support/list_message.h"
#include "message/message.h"
#include "testing/hex_bytes.h"
#include "testing/lists/id_lists.h"

using lists_testing::BodyOf;
using lists_testing::RequestWithBody;
using testing_support::hexBytes;

using lists_testing::IdsOf;
using lists_testing::ListOf;

namespace {

// Two choices: list 3 holds 12, 40 and 7; list 9 holds 5.
constexpr char kTwoLists[] =
    "08 00000002"
    "07 00000003  0E 0000000C 0000000C 00000028 00000007"
    "07 00000009  0E 00000004 00000005";

TEST(DisjointLists, DecodesTheWireFormAndAnswersMembership) {
  CMessage m = RequestWithBody(5, kTwoLists);
  DisjointLists lists;
  lists.InitWithMessage(m);
  // Decoding has to use up every element, or whatever follows the lists in a longer message would
  // be read from the wrong place.
  EXPECT_FALSE(m.CanGetNext());
  EXPECT_EQ(IdsOf(lists.GetList(3)), (std::vector<std::int32_t>{12, 40, 7}));
  // The byte length 0x0C divided by four bytes an id gives 3.
  EXPECT_EQ(lists.GetCurrentListCount(3), 3);
  EXPECT_TRUE(lists.IsElementInList(3, 40));
  EXPECT_TRUE(lists.IsElementInList(3, 7));
  EXPECT_FALSE(lists.IsElementInList(3, 8));
  EXPECT_TRUE(lists.IsElementInList(9, 5));
  // No choice under a list id.
  EXPECT_EQ(lists.GetList(4), nullptr);
  EXPECT_EQ(lists.GetCurrentListCount(4), 0);
  EXPECT_FALSE(lists.IsElementInList(4, 12));
}

TEST(DisjointLists, EncodesTheSameBytes) {
  DisjointLists lists;
  // List 9 goes in before list 3, yet the expected bytes start with 3: lists are written by
  // ascending id, whatever the order of adding.
  ASSERT_TRUE(lists.AddList(9, ListOf({5})));
  ASSERT_TRUE(lists.AddList(3, ListOf({12, 40, 7})));
  CMessage out(117);
  ASSERT_TRUE(lists.EncodeWithMessage(out));
  // One count, then a list id and its bytes for each of the two lists: 1 + 2 * 2.
  EXPECT_EQ(out.GetElements(), 5);
  EXPECT_EQ(BodyOf(out), hexBytes(kTwoLists));
  // The lists held keep host order.
  EXPECT_EQ(IdsOf(lists.GetList(3)), (std::vector<std::int32_t>{12, 40, 7}));
}

// Bad or odd wire forms: each ends inside the message and keeps whole ids.
// Lists 3 = {1} and 4 = {2} are held before each case is read.
TEST(DisjointLists, WireFormsReadOnlyWhatTheMessageHolds) {
  struct Case {
    char const* what;
    std::int32_t count;
    char const* body;
    std::vector<std::int32_t> list3, list4, list5;
  };
  // Sizes are rounded down to whole ids: 6 bytes keep one id, 3 bytes keep none. A list left
  // without ids removes the entry already held under its id, while a pair that is cut short or has
  // the wrong element type changes nothing. A count of 5 with one pair present stores that pair
  // and stops at the end of the message.
  Case const cases[] = {
      {"n = 0 leaves the map as it was", 1, "08 00000000", {1}, {2}, {}},
      {"n beyond the message", 3, "08 00000005  07 00000005 0E 00000004 00000063", {1}, {2}, {99}},
      {"n = 0xFFFFFFFF without elements", 1, "08 FFFFFFFF", {1}, {2}, {}},
      {"a 6-byte list keeps one id", 3, "08 00000001  07 00000005 0E 00000006 00000063 0102", {1}, {2}, {99}},
      {"a 3-byte list holds no id and removes", 3, "08 00000001  07 00000003 0E 00000003 010203", {}, {2}, {}},
      {"an empty list removes the entry", 3, "08 00000001  07 00000004 0E 00000000", {1}, {}, {}},
      {"a list id without its list", 2, "08 00000001  07 00000005", {1}, {2}, {}},
      {"an id sent twice keeps the second list", 5,
       "08 00000002  07 00000005 0E 00000004 00000063  07 00000005 0E 00000008 00000064 00000065",
       {1}, {2}, {100, 101}},
      {"a list of another element type", 3, "08 00000001  07 00000005 07 00000063", {1}, {2}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    DisjointLists lists;
    // Lists 3 and 4 are there so that each case also shows what decoding does to entries the
    // message does not name.
    ASSERT_TRUE(lists.AddList(3, ListOf({1})));
    ASSERT_TRUE(lists.AddList(4, ListOf({2})));
    CMessage m = RequestWithBody(c.count, c.body);
    lists.InitWithMessage(m);
    EXPECT_EQ(IdsOf(lists.GetList(3)), c.list3);
    EXPECT_EQ(IdsOf(lists.GetList(4)), c.list4);
    // A list that is absent compares as an empty vector, so this covers both a stored list 5 and
    // none.
    EXPECT_EQ(IdsOf(lists.GetList(5)), c.list5);
    EXPECT_EQ(muHandleSize(lists.GetList(5)) % 4, 0);
  }
}

// The leak checker of the sanitizer build sees any Handle not freed here.
TEST(DisjointLists, ReplacedRemovedAndEmptiedListsAreFreed) {
  DisjointLists lists;
  EXPECT_TRUE(lists.IsEmpty());
  ASSERT_TRUE(lists.AddList(0, ListOf({1, 2})));
  // Adding under an id in use replaces the list rather than joining the two, so 1 is gone
  // afterwards.
  ASSERT_TRUE(lists.AddList(0, ListOf({3})));
  EXPECT_EQ(IdsOf(lists.GetList(0)), (std::vector<std::int32_t>{3}));
  EXPECT_FALSE(lists.IsElementInList(0, 1));
  ASSERT_TRUE(lists.AddList(7, ListOf({4})));
  // A null handle is a request to remove the entry, and it succeeds.
  ASSERT_TRUE(lists.AddList(7, nullptr));
  EXPECT_EQ(lists.GetList(7), nullptr);
  ASSERT_TRUE(lists.AddList(8, ListOf({5})));
  // Membership compares ids with their sign; 6 and -6 are separate elements.
  ASSERT_TRUE(lists.AddList(9, ListOf({6, -6})));
  EXPECT_TRUE(lists.IsElementInList(9, -6));
  lists.Empty();
  EXPECT_TRUE(lists.IsEmpty());
  EXPECT_EQ(lists.GetCurrentListCount(8), 0);
}

}  // namespace
