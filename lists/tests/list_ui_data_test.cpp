/*
 * Exercises the store of typed request parameters: reading it from a message, adding to it
 * directly, encoding it, and dumping it as text. An entry is keyed by a type tag together with a
 * name, so the same name can hold values of several types at once. Construction puts defaults in,
 * a message or AddData then overwrites or adds entries, and Empty removes them, defaults included.
 * Encoding and the text dump both list the entries in key order, with the disjoint lists following
 * on the wire.
 */
#include "lists/request/list_ui_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lists/tests/support/list_message.h"
#include "message/message.h"
#include "testing/captured_stderr.h"
#include "testing/hex_bytes.h"
#include "testing/lists/memory_file_reads.h"

using lists_testing::BodyOf;
using lists_testing::RequestWithBody;
using testing_support::hexBytes;

namespace {

// One entry of each value element type, then two disjoint lists (3 holds
// 12, 40, 7; 9 holds 5).
constexpr char kEveryType[] =
    "08 0000000D"
    "0C 00000003 02 7563      01 C8"                 // uc = 200
    "0C 00000002 01 63        02 2D"                 // c = '-'
    "0C 00000003 02 7573      03 FDE8"               // us = 65000
    "0C 00000002 01 73        04 FED4"               // s = -300
    "0C 00000002 01 62        05 00000001"           // b = true
    "0C 00000003 02 7569      06 EE6B2800"           // ui = 4000000000
    "0C 00000002 01 69        07 FFFEEE90"           // i = -70000
    "0C 00000003 02 756C      08 B2D05E00"           // ul = 3000000000
    "0C 00000002 01 6C        09 FFFFFFFB"           // l = -5
    "0C 00000002 01 66        0A 3F000000"           // f = 0.5
    "0C 00000002 01 64        0B 400A000000000000"   // d = 3.25
    "0C 00000004 03 737472    0C 00000004 03 616263" // str = "abc"
    "0C 00000004 03 726177    0F 00000003 090807"    // raw = 09 08 07
    "08 00000002"
    "07 00000003  0E 0000000C 0000000C 00000028 00000007"
    "07 00000009  0E 00000004 00000005";

class ListUIDataTest : public ::testing::Test {
 protected:
  MemoryFileReads access;
};

TEST_F(ListUIDataTest, ReadsAValueOfEveryElementType) {
  ListUIData data(access);
  // 32 elements: the entry count, thirteen name and value pairs, then the count of disjoint lists
  // and two pairs of list number and block. A list block's length is in bytes, so 0000000C
  // announces three four-byte members.
  CMessage m = RequestWithBody(32, kEveryType);
  data.InitWithMessage(m);
  EXPECT_FALSE(m.CanGetNext());

  unsigned char uc = 0;
  char c = 0;
  unsigned short us = 0;
  short s = 0;
  bool b = false;
  unsigned int ui = 0;
  int i = 0;
  std::uint32_t ul = 0;
  std::int32_t l = 0;
  float f = 0;
  double d = 0;
  CKVString str;
  std::vector<std::uint8_t> raw;
  // The type of the out-parameter picks the tag to look under. The two fixed-width types need
  // method names of their own, as they are commonly the same types as unsigned int and int and
  // overloads could not tell them apart.
  EXPECT_TRUE(data.GetData("uc", uc));
  EXPECT_TRUE(data.GetData("c", c));
  EXPECT_TRUE(data.GetData("us", us));
  EXPECT_TRUE(data.GetData("s", s));
  EXPECT_TRUE(data.GetData("b", b));
  EXPECT_TRUE(data.GetData("ui", ui));
  EXPECT_TRUE(data.GetData("i", i));
  EXPECT_TRUE(data.GetDataULong("ul", ul));
  EXPECT_TRUE(data.GetDataLong("l", l));
  EXPECT_TRUE(data.GetData("f", f));
  EXPECT_TRUE(data.GetData("d", d));
  EXPECT_TRUE(data.GetData("str", str));
  EXPECT_TRUE(data.GetData("raw", raw));
  EXPECT_EQ(uc, 200);
  EXPECT_EQ(c, '-');
  EXPECT_EQ(us, 65000);
  EXPECT_EQ(s, -300);
  EXPECT_TRUE(b);
  EXPECT_EQ(ui, 4000000000u);
  EXPECT_EQ(i, -70000);
  EXPECT_EQ(ul, 3000000000u);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(d, 3.25);
  EXPECT_EQ(str, "abc");
  EXPECT_EQ(raw, (std::vector<std::uint8_t>{9, 8, 7}));
  // Each under its own tag only.
  EXPECT_FALSE(data.GetData("i", s));
  // The miss overwrote the -300 read above: a numeric out-parameter is set to 0.
  EXPECT_EQ(s, 0);
  EXPECT_EQ(data.GetDisjointLists().GetCurrentListCount(3), 3);
  EXPECT_TRUE(data.GetDisjointLists().IsElementInList(9, 5));
  // The defaults the request did not name stay.
  EXPECT_TRUE(data.GetIncludeZeroAmounts());
}

TEST_F(ListUIDataTest, BaseDefaultsAndNeutralValues) {
  ListUIData plain(access);
  EXPECT_FALSE(plain.GetActiveOnly());
  EXPECT_EQ(plain.GetIncludedType(), 0);
  EXPECT_TRUE(plain.GetIncludeZeroAmounts());
  EXPECT_EQ(plain.GetSortBy(), 0);
  EXPECT_FALSE(plain.IsTimeBillingSupported());
  EXPECT_FALSE(plain.IsIPaymentsSupported());
  EXPECT_EQ(plain.GetSearchByType(), 0);
  EXPECT_EQ(plain.GetSearchHow(), 0);
  EXPECT_EQ(plain.GetUserId(), 0);
  EXPECT_EQ(plain.GetCurrencyRecordId(), 0);

  ListUIData given(access, 44, true, true, true, 3, 4, 5);
  EXPECT_EQ(given.GetUserId(), 44);
  EXPECT_TRUE(given.GetActiveOnly());
  EXPECT_TRUE(given.IsTimeBillingSupported());
  EXPECT_TRUE(given.IsIPaymentsSupported());
  EXPECT_EQ(given.GetIncludedType(), 3);
  EXPECT_EQ(given.GetSearchByType(), 4);
  EXPECT_EQ(given.GetSortBy(), 5);

  // After Empty every getter reads its neutral value, defaults included.
  given.GetDisjointLists().AddList(1, nullptr);
  given.Empty();
  EXPECT_FALSE(given.GetIncludeZeroAmounts());
  EXPECT_EQ(given.GetUserId(), 0);
  // A miss treats out-parameters by type: a number becomes 0 and a byte vector is cleared, but a
  // string keeps its old text, so a caller has to check the result or start with an empty one.
  double d = 7;
  EXPECT_FALSE(given.GetData("fromAmount", d));
  EXPECT_EQ(d, 0.0);
  CKVString text("kept");
  EXPECT_FALSE(given.GetData("memo", text));
  EXPECT_EQ(text, "kept");
  std::vector<std::uint8_t> bytes{1};
  EXPECT_FALSE(given.GetData("identifierFlags", bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(ListUIDataTest, WireEntriesOddAndHostile) {
  struct Case {
    char const* what;
    std::int32_t count;
    char const* body;
    int sort_by;       // GetSortBy afterwards
    short short_sort;  // "short:sortBy", 0 when missing
    int int_x;         // "int:x", 0 when missing
    bool logged;       // "value type not handled"
  };
  // When a value's type is not accepted, the element is not used up and reading goes on with it as
  // a name: the 0D block after raw becomes the name x and takes the 9. Running out of elements
  // before a name ends the reading quietly, while running out between a name and its value logs.
  // An oversized N is therefore bounded by the elements present.
  Case const cases[] = {
      {"N = 0 keeps the defaults, then the disjoint lists", 2, "08 00000000 08 00000000", 0, 0, 0, false},
      {"sortBy as a short is another entry", 4, "08 00000001 0C 00000007 06 736F72744279 04 0007 08 00000000",
       0, 7, 0, false},
      {"an entry sent twice keeps the second", 5,
       "08 00000002 0C 00000007 06 736F72744279 07 00000003  0C 00000007 06 736F72744279 07 00000004", 4, 0, 0,
       false},
      {"a counted block is the next entry's name", 4, "08 00000002 0C 00000004 03 726177 0D 00000002 01 78 07 00000009",
       0, 0, 9, true},
      {"N beyond the message", 3, "08 7FFFFFFF 0C 00000002 01 78 07 00000005", 0, 0, 5, false},
      {"N = 0xFFFFFFFF without elements", 1, "08 FFFFFFFF", 0, 0, 0, false},
      {"a name without its value", 2, "08 00000001 0C 00000002 01 78", 0, 0, 0, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    ListUIData data(access);
    CMessage m = RequestWithBody(c.count, c.body);
    std::string const log = testing_support::captured_stderr([&] { data.InitWithMessage(m); });
    EXPECT_FALSE(m.CanGetNext());
    EXPECT_EQ(data.GetSortBy(), c.sort_by);
    short s = 0;
    data.GetData("sortBy", s);
    EXPECT_EQ(s, c.short_sort);
    int x = 0;
    data.GetData("x", x);
    EXPECT_EQ(x, c.int_x);
    EXPECT_EQ(log.find("ListUIData::InitWithMessage: value type not handled") != std::string::npos, c.logged) << log;
    std::vector<std::uint8_t> raw;
    EXPECT_FALSE(data.GetData("raw", raw));
  }
}

TEST_F(ListUIDataTest, EncodesItsEntriesAndDisjointLists) {
  ListUIData data(access);
  // Clears the defaults, which would otherwise be encoded along with the three entries.
  data.Empty();
  data.AddData("b", true);
  data.AddDataULong("fromDate", 5);
  data.AddData("raw", std::vector<std::uint8_t>{1, 2});
  ASSERT_TRUE(data.GetDisjointLists().AddList(4, nullptr));
  CMessage out(117);
  ASSERT_TRUE(data.EncodeWithMessage(out));
  // One count, three pairs and the disjoint list count make 8. List 4 has no members, and the
  // count sent for the lists is 0.
  EXPECT_EQ(out.GetElements(), 8);
  EXPECT_EQ(BodyOf(out), hexBytes("08 00000003"
                                  "0C 00000002 01 62                 05 00000001"
                                  "0C 00000004 03 726177             0F 00000002 0102"
                                  "0C 00000009 08 66726F6D44617465   08 00000005"
                                  "08 00000000"));

  // What the client's half writes, the server's half reads back.
  ListUIData full(access);
  CMessage in = RequestWithBody(32, kEveryType);
  full.InitWithMessage(in);
  CMessage again(117);
  ASSERT_TRUE(full.EncodeWithMessage(again));
  ListUIData copy(access);
  // Without its own defaults the copy can match only if the message carried those of the source.
  copy.Empty();
  // Reading proceeds from the current index, so the message just written has to be rewound.
  again.ResetCurrentIndex();
  copy.InitWithMessage(again);
  EXPECT_EQ(copy.ToText(), full.ToText());
  EXPECT_EQ(copy.GetDisjointLists().GetCurrentListCount(3), 3);
}

// The wire and the dump list entries as their texts "tag:name" sort: by
// the tag's text (not the order of the value types), then by the name.
TEST_F(ListUIDataTest, EntriesGoInTheOrderOfTheirTagAndNameTexts) {
  ListUIData data(access);
  data.Empty();
  data.AddData("z", 1.5f);
  data.AddData("y", 7);
  data.AddData("a", 2.5);
  data.AddData("b", 3);
  data.AddData("y", 8);  // replaces the int "y"
  // Another type makes another key, so the double under the same name stays.
  data.AddData("a", static_cast<unsigned short>(4));
  data.AddData("ab", true);
  // The dump omits the tags, hence two lines for a. On the wire unsigned short has the lower type
  // byte, 03 against 05 for bool, yet it comes last here because its tag text sorts after the
  // others.
  EXPECT_EQ(data.ToText(),
            "***** User Interface data follows **\n"
            "ab = 1\n"
            "a = 2.500000\n"
            "z = 1.500000\n"
            "b = 3\n"
            "y = 8\n"
            "a = 4\n"
            "**** User Interface data Ended **");
  int y = 0;
  EXPECT_TRUE(data.GetData("y", y));
  EXPECT_EQ(y, 8);
}

// A client may send its entries in any order and name a key more than
// once: they are stored as if one by one in the message's order, over the
// defaults, the last of each key kept.
TEST_F(ListUIDataTest, MessageEntriesInAnyOrderKeepTheLastOfEachKey) {
  ListUIData data(access);
  // 14 elements: the count, six pairs and an empty disjoint part. The six entries leave five keys,
  // y as an int and y as a short being separate.
  CMessage m = RequestWithBody(14,
                               "08 00000006"
                               "0C 00000002 01 79            07 00000001"  // int y = 1
                               "0C 00000002 01 62            05 00000001"  // bool b = true
                               "0C 00000007 06 736F72744279  07 00000009"  // int sortBy = 9, over the default
                               "0C 00000002 01 79            04 0005"      // short y = 5
                               "0C 00000002 01 61            07 00000002"  // int a = 2
                               "0C 00000002 01 79            07 00000003"  // int y = 3, over y = 1
                               "08 00000000");
  data.InitWithMessage(m);
  // Entries the message did not name appear with their defaults. currencyRecordId and userId stand
  // between the int and short entries because their tag sorts there.
  EXPECT_EQ(data.ToText(),
            "***** User Interface data follows **\n"
            "activeOnly = 0\n"
            "b = 1\n"
            "includeZeroAmounts = 1\n"
            "isIPaymentsSupported = 0\n"
            "isTimeBillingSupported = 0\n"
            "a = 2\n"
            "includedType = 0\n"
            "searchByType = 0\n"
            "searchHow = 0\n"
            "sortBy = 9\n"
            "y = 3\n"
            "currencyRecordId = 0\n"
            "userId = 0\n"
            "y = 5\n"
            "**** User Interface data Ended **");
  EXPECT_EQ(data.GetSortBy(), 9);
  int y = 0;
  EXPECT_TRUE(data.GetData("y", y));
  EXPECT_EQ(y, 3);

  // Many keys, each sent twice and far apart, in descending order: the
  // same entries, wire and lookups as when stored one by one.
  constexpr int kKeys = 3000;
  CMessage many(117);
  // Filled through AddData alone, this object is the reference for the batch read from the
  // message.
  ListUIData one_by_one(access);
  // Two passes write each key twice, so the announced count is 6000 while 3000 of these keys
  // survive.
  ASSERT_TRUE(many.AddULong(2 * kKeys));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = kKeys - 1; i >= 0; --i) {
      std::string const name = "k" + std::to_string(i);
      ASSERT_TRUE(many.Add(CKVString(name.c_str())));
      // The pass shows in the value: key 2999 holds 2999 first and 102999 after. A key divisible
      // by three is a short both times, taken modulo 30000 to fit sixteen bits, so the second pass
      // replaces it rather than adding an int beside it.
      int const value = pass * 100000 + i;
      if (i % 3 == 0) {
        ASSERT_TRUE(many.Add(static_cast<short>(value % 30000)));
        one_by_one.AddData(name, static_cast<short>(value % 30000));
      } else {
        ASSERT_TRUE(many.Add(value));
        one_by_one.AddData(name, value);
      }
    }
  }
  ASSERT_TRUE(many.AddULong(0));
  many.ResetCurrentIndex();
  ListUIData batch(access);
  batch.InitWithMessage(many);
  EXPECT_EQ(batch.ToText(), one_by_one.ToText());
  CMessage wire(117), expected(117);
  ASSERT_TRUE(batch.EncodeWithMessage(wire));
  ASSERT_TRUE(one_by_one.EncodeWithMessage(expected));
  EXPECT_EQ(BodyOf(wire), BodyOf(expected));
  int k = 0;
  EXPECT_TRUE(batch.GetData("k2999", k));
  EXPECT_EQ(k, 102999);
  short k0 = 0;
  EXPECT_TRUE(batch.GetData("k0", k0));
  EXPECT_EQ(k0, 100000 % 30000);
  // 0 is divisible by three, so this key exists as a short and the int lookup misses.
  EXPECT_FALSE(batch.GetData("k0", k));
}

TEST_F(ListUIDataTest, KeysAndTheDebugDump) {
  std::string type, identifier;
  // The split falls at the colon, not at the space in the tag, and the colon stays with the type.
  ListUIData::GetTypeAndIdentifier("unsigned long:fromDate", type, identifier);
  EXPECT_EQ(type, "unsigned long:");
  EXPECT_EQ(identifier, "fromDate");
  ListUIData data(access);
  data.Empty();
  // With no entries, even the opening and closing lines are left out.
  EXPECT_EQ(data.ToText(), "");
  data.AddDataULong("fromDate", 2453805);  // 10 March 2006
  data.AddData("memo", CKVString("a b"));
  // Texts are quoted, and fromDate shows its number followed by the date in month, day, year
  // order.
  EXPECT_EQ(data.ToText(),
            "***** User Interface data follows **\n"
            "memo = \"a b\"\n"
            "fromDate = 2453805  \"3/10/2006\"\n"
            "**** User Interface data Ended **");
}

}  // namespace
