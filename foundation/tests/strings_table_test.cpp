/*
 * Feeds literal byte strings to ParseStringsTable and compares each accepted table as a whole, so
 * an extra or missing entry fails just as a wrong value does. Good input goes through parse_ok,
 * while the malformed cases call the parser directly on a table that already holds an entry. Both
 * the old text form and the XML form are covered, and the expected strings are UTF-8 bytes
 * whatever encoding the input used.
 */
#include "foundation/strings_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uses EXPECT_TRUE because the fatal ASSERT macros cannot be used in a function that returns a
// value. After a failed parse the test goes on and compares whatever the table holds.
StringsTable parse_ok(std::string_view bytes) {
  StringsTable table;
  EXPECT_TRUE(ParseStringsTable(bytes, &table));
  return table;
}

TEST(StringsTable, OldStyleText) {
  const StringsTable table = parse_ok(
      "/* Journal abbreviations */\n"
      "\"GJ\" = \"General\";  // trailing comment\n"
      "\"quote\" = \"say \\\"hi\\\"\\n\\ttab\\\\\";\n"
      "bare_key = bare.value/1;\n"
      "\"same\";\n"
      "\"octal\" = \"\\101\\60\";\n"
      "\"unicode\" = \"\\U00e9\\U20AC\";\n"
      "\"pair\" = \"\\Ud83d\\Ude00\";\n"
      "\"list\" = (\"a\", b, );\n"
      "\"nested\" = { inner = \"x\"; };\n"
      "\"blob\" = <0fa3 12ff>;\n"
      "\"GJ\" = \"General Journal\";\n"
      "\"caf\xC3\xA9\" = \"\xE2\x82\xAC\";\n"
      "\"empty\" = \"\";\n");
  // "list", "nested" and "blob" have no row: their values must parse, but only text values enter
  // the table. The second "GJ" replaces the first, and a key with no value stands for itself.
  // Octal 101 and 60 are 65 and 48, giving "A0". The escaped pair D83D DE00 joins as 0x10000 +
  // (0x3D << 10) + 0x200 = 0x1F600, one four-byte sequence.
  const StringsTable expected = {
      {"GJ", "General Journal"},
      {"quote", "say \"hi\"\n\ttab\\"},
      {"bare_key", "bare.value/1"},
      {"same", "same"},
      {"octal", "A0"},
      {"unicode", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", "\xF0\x9F\x98\x80"},
      {"caf\xC3\xA9", "\xE2\x82\xAC"},
      {"empty", ""},
  };
  EXPECT_EQ(table, expected);

  // Braces around the whole table are optional, and an unquoted 2 is kept as the text "2".
  EXPECT_EQ(parse_ok("{ \"a\" = \"1\"; b = 2; }\n"), (StringsTable{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(parse_ok("").empty());
  EXPECT_TRUE(parse_ok("  /* only a comment */ ").empty());
  EXPECT_TRUE(parse_ok("{}").empty());
}

TEST(StringsTable, ByteOrderMarks) {
  // "k" = "é"; in UTF-16 little-endian and big-endian, and UTF-8 with a mark.
  const std::string le(
      "\xFF\xFE" "\"\0k\0\"\0 \0=\0 \0\"\0\xE9\0\"\0;\0", 2 + 2 * 10);
  // The length is passed explicitly because the zero bytes would end a plain C string early: 2
  // bytes of mark plus 10 UTF-16 units of 2 bytes each.
  const std::string be(
      "\xFE\xFF" "\0\"\0k\0\"\0 \0=\0 \0\"\0\xE9\0\"\0;", 2 + 2 * 10);
  const StringsTable expected = {{"k", "\xC3\xA9"}};
  EXPECT_EQ(parse_ok(le), expected);
  EXPECT_EQ(parse_ok(be), expected);
  EXPECT_EQ(parse_ok("\xEF\xBB\xBF\"k\" = \"\xC3\xA9\";"), expected);
  // A surrogate pair in UTF-16: U+1F600.
  const std::string pair("\xFF\xFE" "\"\0k\0\"\0=\0\"\0\x3D\xD8\x00\xDE\"\0;\0", 2 + 2 * 9);
  EXPECT_EQ(parse_ok(pair), (StringsTable{{"k", "\xF0\x9F\x98\x80"}}));
}

TEST(StringsTable, XmlPropertyList) {
  const StringsTable table = parse_ok(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Example//DTD TABLE 1.0//EN\" \"table.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<!-- journal texts -->\n"
      "<dict>\n"
      "  <key>GJ</key>\n  <string>General</string>\n"
      "  <key>a&amp;b</key><string>&lt;x&gt; &quot;y&quot; &apos;z&apos; &#233;&#x20AC;</string>\n"
      "  <key>cdata</key><string><![CDATA[<raw> & ]]>tail</string>\n"
      "  <key>lines</key><string>one\r\ntwo\rthree</string>\n"
      "  <key>empty</key><string/>\n"
      "  <key>number</key><integer>5</integer>\n"
      "  <key>flag</key><true/>\n"
      "  <key>list</key><array><string>a</string><dict><key>k</key><real>1.5</real></dict></array>\n"
      "  <key>inner</key><dict/>\n"
      "  <key>caf\xC3\xA9</key><string> spaced </string>\n"
      "</dict>\n"
      "</plist>\n");
  // The integer, boolean, array and dictionary values are read and dropped with their keys. CDATA
  // joins the text that follows it, CR LF and a lone CR both become LF, and spaces around a string
  // are kept.
  const StringsTable expected = {
      {"GJ", "General"},
      {"a&b", "<x> \"y\" 'z' \xC3\xA9\xE2\x82\xAC"},
      {"cdata", "<raw> & tail"},
      {"lines", "one\ntwo\nthree"},
      {"empty", ""},
      {"caf\xC3\xA9", " spaced "},
  };
  EXPECT_EQ(table, expected);
  // The XML declaration, the DOCTYPE and the plist element may all be left out.
  EXPECT_EQ(parse_ok("<dict><key>k</key><string>v</string></dict>"), (StringsTable{{"k", "v"}}));
  EXPECT_TRUE(parse_ok("<plist version=\"1.0\"><dict/></plist>").empty());
}

TEST(StringsTable, MalformedInputGivesAnEmptyTable) {
  // Both nestings are balanced, 40 opened and 40 closed, so a missing bracket cannot be the reason
  // for the refusal.
  const std::string deep_text = std::string(40, '(') + std::string(40, ')');
  std::string deep_xml = "<dict><key>k</key>";
  for (int i = 0; i < 40; ++i) deep_xml += "<array>";
  for (int i = 0; i < 40; ++i) deep_xml += "</array>";
  deep_xml += "</dict>";

  // Several cases put a good pair before the error, so entries already read must not survive the
  // failure. The character reference 0x110000 is one above the largest code point.
  const std::string cases[] = {
      "\"a\" = \"1\"; \"b\" = \"unterminated;",
      "\"a\" = \"1\"; \"b\" = \"2\"",  // no ';'
      "\"a\" \"1\";",
      "\"a\" = ;",
      "\"a\" = \"1\"; /* never closed",
      "{ \"a\" = \"1\"; } extra",
      "{ \"a\" = \"1\";",
      "\"a\" = (\"x\" \"y\");",
      "\"a\" = <0f1>;",
      "\"a\" = <zz>;",
      "\"a\" = \"\\Ud800\";",      // a high surrogate alone
      "\"a\" = \"\\Udc00\";",      // a low surrogate alone
      "\"a\" = \"\\U\";",
      "\"a\" = \"\xC3\";",         // truncated UTF-8
      "\"a\" = \"\xED\xA0\x80\";", // an encoded surrogate
      std::string("\xFF\xFE\"\0a", 5),  // odd UTF-16
      std::string("\xFF\xFE\x00\xDC", 4),
      "\"a\" = " + deep_text + ";",
      "bplist00\xd1\x01\x02",
      "<plist><array><string>a</string></array></plist>",
      "<plist><dict><key>a</key><string>b</string></dict>",
      "<plist><dict><key>a</key><string>b</strin></dict></plist>",
      "<dict><key>a</key></dict>",
      "<dict><key>a</key><string>b</string><string>c</string></dict>",
      "<dict><key>a</key><string>&bogus;</string></dict>",
      "<dict><key>a</key><string>&#0;</string></dict>",
      "<dict><key>a</key><string>&#xD800;</string></dict>",
      "<dict><key>a</key><string>&#x110000;</string></dict>",
      "<dict><key>a</key><string><![CDATA[open</string></dict>",
      "<dict><key>a</key><string>b</string></dict><dict/>",
      "<dict><key>a</key><unknown>b</unknown></dict>",
      "<dict><key>a</key><true>x</true></dict>",
      "<!-- never closed <dict/>",
      "<",
      deep_xml,
  };
  for (const std::string& bytes : cases) {
    // Names the input in a failure message, since all cases fail at the same source lines.
    SCOPED_TRACE(bytes);
    // The old entry shows that a failed parse empties the table instead of leaving it as it was.
    StringsTable table = {{"stale", "entry"}};
    EXPECT_FALSE(ParseStringsTable(bytes, &table));
    EXPECT_TRUE(table.empty());
  }
}

}  // namespace
