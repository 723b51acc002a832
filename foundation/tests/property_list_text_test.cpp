/*
 * Checks a text form for preferences in both directions. Values form a tree of typed nodes with a
 * dictionary at the root; writing the tree must give an exact string, and reading that string must
 * give an equal tree. Reading is all or nothing: text that is cut short gives no value instead of
 * a smaller one. The last test covers the value type itself, on which the comparisons in the
 * others rest.
 */
#include "foundation/property_list_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Written by hand from the file form; the writer must give exactly this.
const char kFixture[] =
    "zv-preferences 1\n"
    "\"Blob\" = data <00ff10>\n"
    "\"Flags\" = array (boolean true, real 0.5, date 2026-12-15T20:10:54Z, array ())\n"
    "\"Map\" = dictionary {\"a\" = string \"x\\x8e\\x22\"; \"b\" = integer -3}\n"
    "\"Port\" = integer 5000\n"
    "\"Running\" = string \"4711\"\n"
    "end\n";

// The tree that kFixture spells out. Keys go in backwards, in the nested dictionary too, so the
// order in the text must come from sorting and not from insertion.
PropertyValue fixture_value() {
  PropertyValue map = PropertyValue::Dictionary();
  map.Set("b", PropertyValue::Integer(-3));
  // The byte 0x8E and the quote are both written as hex escapes, which keeps the text ASCII and
  // the quote from ending the string.
  map.Set("a", PropertyValue::String("x\x8e\""));
  PropertyValue dict = PropertyValue::Dictionary();
  dict.Set("Running", PropertyValue::String("4711"));
  dict.Set("Port", PropertyValue::Integer(5000));
  dict.Set("Map", map);
  // Dates are whole seconds from the Unix epoch in UTC.
  dict.Set("Flags", PropertyValue::Array({PropertyValue::Boolean(true), PropertyValue::Real(0.5),
                                          PropertyValue::Date(1797365454), PropertyValue::Array()}));
  // The explicit length keeps the leading zero byte; without it the string would be empty.
  dict.Set("Blob", PropertyValue::Data(std::string("\x00\xff\x10", 3)));
  return dict;
}

TEST(PropertyListText, WritesTheFileForm) {
  std::string text;
  ASSERT_TRUE(WritePropertyListText(fixture_value(), &text));
  EXPECT_EQ(text, kFixture);
  // The string still holds the first result: the writer replaces the contents and does not add to
  // them.
  ASSERT_TRUE(WritePropertyListText(PropertyValue::Dictionary(), &text));
  EXPECT_EQ(text, "zv-preferences 1\nend\n");
  EXPECT_FALSE(WritePropertyListText(PropertyValue::String("not a dictionary"), &text));
}

TEST(PropertyListText, ReadsTheFileForm) {
  std::optional<PropertyValue> read = ReadPropertyListText(kFixture);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == fixture_value());
  // Whitespace and the other escapes are accepted as well.
  std::optional<PropertyValue> loose =
      ReadPropertyListText("zv-preferences 1\n  \"k\"=string \"a\\tb\\n\\\\\"\r\n\"e\" = dictionary { }\nend");
  // The closing end needs no newline after it, which the cut-off loop in DamagedTextReadsAsNothing
  // takes into account.
  ASSERT_TRUE(loose.has_value());
  ASSERT_NE(loose->Find("k"), nullptr);
  EXPECT_EQ(*loose->Find("k")->GetString(), "a\tb\n\\");
  ASSERT_NE(loose->Find("e"), nullptr);
  EXPECT_EQ(loose->Find("e")->GetKind(), PropertyValue::Kind::Dictionary);
}

TEST(PropertyListText, RealsAndDatesRoundTrip) {
  PropertyValue dict = PropertyValue::Dictionary();
  // 0.1 has no exact binary form, so it comes back unchanged only if enough digits are written.
  const double reals[] = {0.1, -0.0, 1e300, std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (std::size_t i = 0; i < std::size(reals); ++i) dict.Set("r" + std::to_string(i), PropertyValue::Real(reals[i]));
  // The outer values are the first second of year 1 and the last of year 9999, the range that four
  // digits can hold; -1 is the second before the epoch.
  const std::int64_t dates[] = {-62135596800, -1, 0, 253402300799};
  for (std::size_t i = 0; i < std::size(dates); ++i) dict.Set("d" + std::to_string(i), PropertyValue::Date(dates[i]));
  std::string text;
  ASSERT_TRUE(WritePropertyListText(dict, &text));
  EXPECT_NE(text.find("date 0001-01-01T00:00:00Z"), std::string::npos);
  EXPECT_NE(text.find("date 1969-12-31T23:59:59Z"), std::string::npos);
  std::optional<PropertyValue> back = ReadPropertyListText(text);
  ASSERT_TRUE(back.has_value());
  // This holds only if two NaN reals count as equal, which plain double comparison would deny.
  EXPECT_TRUE(*back == dict) << text;

  PropertyValue far = PropertyValue::Dictionary();
  far.Set("d", PropertyValue::Date(253402300800));
  EXPECT_FALSE(WritePropertyListText(far, &text)) << "a year of five digits is not written";
}

TEST(PropertyListText, DamagedTextReadsAsNothing) {
  std::string deep = "zv-preferences 1\n\"k\" = ";
  for (int i = 0; i < 40; ++i) deep += "array (";
  deep += "integer 1";
  for (int i = 0; i < 40; ++i) deep += ")";

  const char* const damaged[] = {
      "",
      "zv-preferences 2\n",
      "zv-preferences 1\n\"k\" = string \"unterminated",
      "zv-preferences 1\n\"k\" = string \"bad \\q escape\"",
      "zv-preferences 1\n\"k\" = string \"short \\x4\"",
      "zv-preferences 1\n\"k\" = string \"raw \x8e byte\"",
      "zv-preferences 1\n\"k\" = integer 12abc",
      "zv-preferences 1\n\"k\" = integer 99999999999999999999",
      "zv-preferences 1\n\"k\" = real",
      "zv-preferences 1\n\"k\" = boolean yes",
      "zv-preferences 1\n\"k\" = date 2001-02-29T00:00:00Z",
      "zv-preferences 1\n\"k\" = date 2001-02-28 00:00:00",
      "zv-preferences 1\n\"k\" = data <0f0>",
      "zv-preferences 1\n\"k\" = data <zz>",
      "zv-preferences 1\n\"k\" = array (integer 1 integer 2)",
      "zv-preferences 1\n\"k\" = array (integer 1,",
      "zv-preferences 1\n\"k\" = dictionary {\"a\" = integer 1 \"b\" = integer 2}",
      "zv-preferences 1\n\"k\" = colour red",
      "zv-preferences 1\n\"k\" integer 1",
      "zv-preferences 1\nk = integer 1",
  };
  for (const char* text : damaged) EXPECT_FALSE(ReadPropertyListText(text).has_value()) << text;
  EXPECT_FALSE(ReadPropertyListText(deep).has_value());

  // A file cut short anywhere, even at a line end, is not taken for a
  // smaller one.
  std::string full = kFixture;
  // The bound leaves out the cut that removes just the final newline, since that text is still
  // complete. The longest prefix tried stops inside the word end.
  for (std::size_t n = 0; n + 1 < full.size(); ++n)
    EXPECT_FALSE(ReadPropertyListText(full.substr(0, n)).has_value()) << n;
  // Nothing may follow end: a late entry makes the whole text invalid.
  EXPECT_FALSE(ReadPropertyListText(full + "\"late\" = integer 1\n").has_value());
}

TEST(PropertyValue, TypedReadersAnswerNoneForOtherKinds) {
  PropertyValue n = PropertyValue::Integer(7);
  std::int64_t i = 0;
  double r = 0;
  bool b = false;
  // On a different kind, readers that return a pointer answer null and the others false; no
  // conversion is tried.
  EXPECT_EQ(n.GetString(), nullptr);
  EXPECT_EQ(n.GetData(), nullptr);
  EXPECT_EQ(n.GetArray(), nullptr);
  EXPECT_FALSE(n.GetReal(&r));
  EXPECT_FALSE(n.GetBoolean(&b));
  EXPECT_FALSE(n.GetDate(&i));
  EXPECT_EQ(n.Find("k"), nullptr);
  ASSERT_TRUE(n.GetInteger(&i));
  EXPECT_EQ(i, 7);
  // The same bytes under another kind are not equal.
  EXPECT_FALSE(PropertyValue::String("7") == PropertyValue::Data("7"));

  PropertyValue d = PropertyValue::Dictionary();
  d.Set("b", PropertyValue::Integer(2));
  d.Set("a", PropertyValue::Integer(1));
  // Setting b again replaces its value, so Keys lists it once, and in sorted order although b went
  // in first.
  d.Set("b", PropertyValue::Integer(3));
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"a", "b"}));
  d.Remove("a");
  d.Remove("missing");
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"b"}));
  ASSERT_TRUE(d.Find("b")->GetInteger(&i));
  EXPECT_EQ(i, 3);
}

}  // namespace
