/*
 * Checks CKVString as a C string that can also be seen as a Pascal string, with a length byte
 * directly in front of its characters. That byte can count no further than 255 while the text may
 * be longer, so the tests compare what the view shows with what the whole text holds. Editing
 * tests run small functions over tables and check both the characters and the stored length. The
 * last group converts between Mac Roman bytes, UTF-8 and UTF-16 and changes letter case.
 */
#include "foundation/kv_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

// The pointer is borrowed from s, so with a temporary it may be used only within the same full
// expression.
const char* chars(const CString& s) { return static_cast<const char*>(s); }

// The byte in front of the characters, read without taking a view.
unsigned char pascal_byte(const CKVString& s) {
  // Index -1 is valid because the string keeps that byte in its own storage, which is also what
  // lets GetPascalString return a view without copying.
  return reinterpret_cast<const unsigned char*>(chars(s))[-1];
}

TEST(CKVStringCompareTest, ComparesThePascalViews) {
  const std::string base(299, 'x');
  // Both texts have 300 characters and differ only in the last, beyond the reach of a length byte.
  // They are therefore equal under == and still ordered under <, so the two operators do not agree
  // for long texts.
  const CKVString a((base + "a").c_str());
  const CKVString b((base + "b").c_str());
  EXPECT_TRUE(a == b);  // only the first 255 characters take part
  EXPECT_FALSE(CKVString("abc") == CKVString("ABC"));
  EXPECT_TRUE(CKVString("abc") != "abd");
  EXPECT_TRUE("abc" == CKVString("abc"));
  EXPECT_TRUE(CKVString("abc") != "abcd");
  EXPECT_TRUE(CKVString() == '\0');
  EXPECT_FALSE(CKVString("a") == '\0');
  EXPECT_TRUE(CKVString("a") == 'a');
  EXPECT_TRUE('a' == CKVString("a"));
  EXPECT_TRUE(CKVString() == static_cast<const char*>(nullptr));
  EXPECT_TRUE(a == (base + "c").c_str());
  EXPECT_TRUE(CKVString("Z") < CKVString("a"));  // map keys: full byte order
  EXPECT_TRUE(a < b);

  // The first flag makes case count and the second makes accents count. With both off "Caf\x8E"
  // matches "cafe"; with case on, the capital C is enough to fail. Bytes 0x83 and 0x8E are the
  // capital and small forms of one accented letter, so they match with accents on and case off.
  EXPECT_TRUE(CKVString("Caf\x8E").EqualString("cafe", false, false));
  EXPECT_FALSE(CKVString("Caf\x8E").EqualString("cafe", true, false));
  EXPECT_TRUE(CKVString("\x83").EqualString('\x8E', false, true));
}

TEST(CKVStringCompareTest, LeavesTheLengthBytesOfItsOperandsAlone) {
  CKVString s("abc");
  s.SetPascalSize();
  // After this the text is "ab" but the byte still says 3. A comparison that trusted the byte
  // would fail, and one that refreshed it would change an operand it should only read.
  s.Truncate(2, true);  // in place: the old view's length stays in the byte
  ASSERT_EQ(pascal_byte(s), 3);
  const CKVString& view = s;
  EXPECT_TRUE(view == "ab");
  EXPECT_TRUE(view == CKVString("ab"));
  EXPECT_EQ(pascal_byte(s), 3);
}

TEST(CKVStringPascalTest, ViewsAreInPlaceAndCappedAt255) {
  const CKVString long_text(std::string(300, 'p').c_str());
  const unsigned char* view = long_text.GetPascalString();
  EXPECT_EQ(view[0], 255);
  // The characters of the view are those of the string itself, so the view lasts only as long as
  // the string's buffer does.
  EXPECT_EQ(reinterpret_cast<const char*>(view + 1), chars(long_text));
  EXPECT_EQ(CKVString().GetPascalString()[0], 0);
  EXPECT_EQ(CKVString(std::string(254, 'p').c_str()).GetPascalString()[0], 254);
}

TEST(CKVStringPascalTest, OSBufferAdoptsTheWrittenPascalString) {
  CKVString s;
  unsigned char* buffer = s.GetOSBuffer(255);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(s.SizeOf(), 256);
  // Written as a system routine would do it: length first, then the characters with no terminator.
  // ReleaseOSBuffer(-1) takes the length from that byte and ends the text there.
  buffer[0] = 5;
  std::memcpy(buffer + 1, "Hello", 5);
  s.ReleaseOSBuffer(-1);
  EXPECT_STREQ(chars(s), "Hello");
  EXPECT_EQ(s.GetSizeOfString(false), 5);

  // A routine that writes nothing keeps a short text and cuts a long one.
  CKVString short_text("ab");
  unsigned char* untouched = short_text.GetOSBuffer(255);
  ASSERT_NE(untouched, nullptr);
  // The length byte is set beforehand and the space behind the text is cleared, so a routine that
  // writes nothing leaves a valid Pascal string.
  EXPECT_EQ(untouched[0], 2);
  for (int i = 3; i < short_text.SizeOf(); ++i) ASSERT_EQ(untouched[1 + i], 0) << i;
  short_text.ReleaseOSBuffer(-1);
  EXPECT_STREQ(chars(short_text), "ab");

  CKVString long_text(std::string(300, 'p').c_str());
  ASSERT_NE(long_text.GetOSBuffer(255), nullptr);
  long_text.ReleaseOSBuffer(-1);
  EXPECT_EQ(long_text.GetSizeOfString(false), 255);

  // A length byte larger than the buffer is cut to the buffer's capacity.
  CKVString small;
  unsigned char* room = small.GetOSBuffer(10);
  ASSERT_NE(room, nullptr);
  room[0] = 200;
  // The string may reserve more than the 10 characters asked for, so the fill goes by the real
  // capacity. The strlen check then shows that the terminator was put in place at that capacity.
  std::memset(room + 1, 'w', static_cast<size_t>(small.GetAllocLength()));
  small.ReleaseOSBuffer(-1);
  EXPECT_EQ(small.GetSizeOfString(false), small.GetAllocLength());
  EXPECT_EQ(std::strlen(chars(small)), static_cast<size_t>(small.GetAllocLength()));

  CKVString copied;
  // The literal is split because "abcdef" are hex digits and would otherwise be read as part of
  // the escape.
  copied.CopyPascalString(reinterpret_cast<const unsigned char*>("\x03" "abcdef"));
  EXPECT_STREQ(chars(copied), "abc");
  // The limit of 4 includes the terminator, leaving three characters.
  copied.CopyMaxLen("abcdef", 4);
  EXPECT_STREQ(chars(copied), "abc");
}

TEST(CKVStringAccessTest, ReadsCharactersAndDigits) {
  const CKVString s("abc");
  EXPECT_EQ(s.GetAt(1), 'b');
  EXPECT_EQ(s[3], '\0');
  // An index before the start reads as '\0', so the length byte stored there does not leak out as
  // a character.
  EXPECT_EQ(s[-1], '\0');
  EXPECT_EQ(s.SizeOf(), 4);
  EXPECT_EQ(SizeOf(s), 4);
  EXPECT_EQ(s.GetSizeOfString(true), 4);
  // Matches may overlap: the last "aa" in "aaa" starts at index 1.
  EXPECT_EQ(CKVString("aaa").ReverseFind("aa"), 1);
  EXPECT_EQ(CKVString("abc").ReverseFind("x"), -1);
  // An empty text has no digits and so does not count as a number.
  EXPECT_FALSE(CKVString().IsDigits());
  EXPECT_FALSE(CKVString("12a").IsDigits());
  EXPECT_TRUE(CKVString("007").IsDigits());
}

struct EditCase {
  const char* text;
  std::function<void(CKVString&)> edit;
  const char* expected;
};

void run_edit_cases(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    CKVString s(c.text);
    c.edit(s);
    EXPECT_STREQ(chars(s), c.expected) << '"' << c.text << '"';
    // Compares the stored length with the real one, which catches an edit that changes the
    // characters but forgets the length.
    EXPECT_EQ(static_cast<size_t>(s.GetSizeOfString(false)), std::strlen(c.expected));
  }
}

TEST(CKVStringEditTest, TruncatesPadsAndFills) {
  // The flag of Truncate tells which end survives: true keeps the left, false the right. PadZerosL
  // sets an exact width, so it also cuts "12345" to "12", while Pad leaves a longer text alone.
  // FillWith takes -1 as the present length and 0 as nothing to do. Trim(true) removes tabs as
  // well, and Trim(false) stops at them. SetAt beyond the end fills the gap with spaces.
  run_edit_cases({
      {"abcdef", [](CKVString& s) { s.Truncate(3, true); }, "abc"},
      {"abcdef", [](CKVString& s) { s.Truncate(3, false); }, "def"},
      {"abcdef", [](CKVString& s) { s.Truncate(0, true); }, ""},
      {"abcdef", [](CKVString& s) { s.Truncate(9, false); }, "abcdef"},
      {"42", [](CKVString& s) { s.PadZerosL(5); }, "00042"},
      {"12345", [](CKVString& s) { s.PadZerosL(2); }, "12"},
      {"42", [](CKVString& s) { s.PadZerosR(4); }, "4200"},
      {"ab", [](CKVString& s) { s.PadSpacesR(4); }, "ab  "},
      {"ab", [](CKVString& s) { s.PadSpacesL(4); }, "  ab"},
      {"ab", [](CKVString& s) { s.PadSpacesL(0); }, ""},
      {"ab", [](CKVString& s) { s.Pad(1, '*', true); }, "ab"},
      {"abc", [](CKVString& s) { s.FillWith('z', -1); }, "zzz"},
      {"abc", [](CKVString& s) { s.FillWith('z', 5); }, "zzzzz"},
      {"abc", [](CKVString& s) { s.FillWith('z', 0); }, "abc"},
      {"  a b \t", [](CKVString& s) { s.Trim(true); }, "a b"},
      {" \ta b \t ", [](CKVString& s) { s.Trim(false); }, "\ta b \t"},
      {"ab", [](CKVString& s) { s.SetAt(4, 'x'); }, "ab  x"},
      {"ab", [](CKVString& s) { s.SetAt(0, 'x'); }, "xb"},
  });
  EXPECT_STREQ(chars(CKVString('-', 3)), "---");
  EXPECT_STREQ(chars(CKVString('-', -1)), "");
  EXPECT_STREQ(chars(CKVString(CKVString("abcdef"), 2)), "ab");
}

TEST(CKVStringEditTest, KeepsAsciiClassesOnly) {
  // Bytes above 0x7F are dropped even where Mac Roman has a letter, as with 0x8E. The literals are
  // split before "b" because it would be read as one more hex digit.
  run_edit_cases({
      {"1-2 3", [](CKVString& s) { s.KeepDigits(); }, "123"},
      {"a\xE9" "b1\x8E", [](CKVString& s) { s.KeepAlpha(); }, "ab"},
      {"a\xE9" "b1\xB2", [](CKVString& s) { s.KeepAlphaNumeric(); }, "ab1"},
  });
}

TEST(CKVStringEditTest, InsertsAndConcatenates) {
  struct Case {
    int index;
    int limit;
    const char* expected;
  };
  // An index outside the text is moved to the nearer end. The limit applies to the whole result
  // and not to the inserted part: "abXYcd" cut to 3 gives "abX", 0 empties the text and -1 means
  // no limit.
  const Case cases[] = {
      {2, -1, "abXYcd"}, {10, -1, "abcdXY"}, {-5, -1, "XYabcd"}, {2, 3, "abX"}, {2, 0, ""},
  };
  for (const Case& c : cases) {
    CKVString s("abcd");
    EXPECT_EQ(s.Insert(CKVString("XY"), c.index, c.limit), static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(chars(s), c.expected);
  }
  CKVString self("ab");
  // Source and target are the same object, so the inserted text must be secured before the tail is
  // moved: "a" + "ab" + "b" gives "aabb".
  self.Insert(self, 1);
  EXPECT_STREQ(chars(self), "aabb");

  EXPECT_STREQ(chars(CKVString("ab") + CKVString("cd")), "abcd");
  EXPECT_STREQ(chars(CKVString("ab") + "cd"), "abcd");
  EXPECT_STREQ(chars("ab" + CKVString("cd")), "abcd");
  // A null character stands for no text, so appending it adds nothing and assigning it further
  // down empties the string.
  EXPECT_STREQ(chars(CKVString("ab") + '\0'), "ab");
  EXPECT_STREQ(chars('x' + CKVString("ab")), "xab");

  CKVString assigned("abc");
  assigned = '\0';
  EXPECT_TRUE(assigned.IsEmpty());
  assigned = 'q';
  EXPECT_STREQ(chars(assigned), "q");
}

TEST(CKVStringReplaceTest, ReplacesFirstOrEveryOccurrence) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    bool all;
    bool result;
    const char* expected;
  };
  // The search goes on behind each replacement, so "a" to "aa" ends after three hits and does not
  // find its own output. Matches do not overlap: "ana" is taken once and "na" remains. The result
  // tells whether the search text was found, even if the replacement is identical and nothing
  // changes.
  const Case cases[] = {
      {"banana", "a", "aa", true, true, "baanaanaa"},
      {"banana", "x", "y", true, false, "banana"},
      {"banana", "na", "na", true, true, "banana"},
      {"banana", "xy", "xy", true, false, "banana"},
      {"banana", "a", "o", false, true, "bonana"},
      {"banana", "na", "", true, true, "ba"},
      {"banana", "ban", "", false, true, "ana"},
      {"banana", "ana", "-", true, true, "b-na"},
      {"banana", "", "x", false, false, "banana"},
      {"banana", "", "x", true, false, "banana"},  // would never end
      {"aaa", "a", "", true, true, ""},
  };
  for (const Case& c : cases) {
    CKVString s(c.text);
    const bool result = c.all ? s.ReplaceAll(CKVString(c.search), CKVString(c.replacement))
                              : s.Replace(c.search, CKVString(c.replacement));
    EXPECT_EQ(result, c.result) << c.text << " " << c.search << " -> " << c.replacement;
    EXPECT_STREQ(chars(s), c.expected) << c.text << " " << c.search << " -> " << c.replacement;
  }

  // These calls build on one another: "a.b.c", "a/b.c", "a/bc", "abc", "aXYc". Without All in the
  // name only the first match is touched.
  CKVString s("a.b.c");
  EXPECT_TRUE(s.Replace('.', '/'));
  EXPECT_STREQ(chars(s), "a/b.c");
  EXPECT_TRUE(s.Delete('.'));
  EXPECT_STREQ(chars(s), "a/bc");
  EXPECT_FALSE(s.Delete('\0'));
  EXPECT_TRUE(s.DeleteAll(CKVString("/")));
  EXPECT_STREQ(chars(s), "abc");
  EXPECT_TRUE(s.Replace("b", "XY"));
  EXPECT_STREQ(chars(s), "aXYc");
}

TEST(CKVStringReplaceTest, ComparesTheWholeTextsNotTheirViews) {
  // Search and replacement agree in their first 255 characters: the views
  // are equal, yet the replacement changes the text.
  const std::string head(260, 'k');
  const CKVString search((head + "1").c_str());
  const CKVString replacement((head + "2").c_str());
  // This equality is the trap: a shortcut that used == to skip a pointless replacement would leave
  // both texts below unchanged.
  ASSERT_TRUE(search == replacement);

  CKVString once(("<" + head + "1>").c_str());
  EXPECT_TRUE(once.Replace(search, replacement));
  EXPECT_STREQ(chars(once), ("<" + head + "2>").c_str());

  CKVString every((head + "1|" + head + "1").c_str());
  EXPECT_TRUE(every.ReplaceAll(search, replacement));
  EXPECT_STREQ(chars(every), (head + "2|" + head + "2").c_str());
}

TEST(CKVStringReplaceTest, FillsNumberedPlaceholdersInOrder) {
  CKVString s("x^0y^1z^3");
  // Arguments belong to the placeholders by number, starting at ^0. A null argument removes its
  // placeholder, and one without a placeholder, such as "C", is ignored.
  s.FillParam4("A", nullptr, "C", "D");
  EXPECT_STREQ(chars(s), "xAyzD");

  CKVString chained("^0");
  // Placeholders are filled one after the other in the growing text, so a "^1" brought in by the
  // first argument is itself filled by the second.
  chained.FillParam4("^1", "B", nullptr, nullptr);
  EXPECT_STREQ(chars(chained), "B");

  CKVString unfilled("^4^5");
  unfilled.FillParam4("a", "b", "c", "d");
  EXPECT_STREQ(chars(unfilled), "^4^5");
  unfilled.FillParam6("a", "b", "c", "d", "e", "f");
  EXPECT_STREQ(chars(unfilled), "ef");

  CKVString five("^4^0");
  five.FillParam5("a", "b", "c", "d", "e");
  EXPECT_STREQ(chars(five), "ea");
}

TEST(CKVStringConvertTest, ConvertsToAndFromThePlatformString) {
  EXPECT_STREQ(chars(CKVString::FromPlatformString("caf\xC3\xA9 \xE2\x82\xAC")), "caf\x8E \xDB");
  // One character that cannot be converted empties the whole result; the "x" in front of it is not
  // kept.
  EXPECT_TRUE(CKVString::FromPlatformString("x\xC4\x80").IsEmpty());  // U+0100: no Mac Roman byte
  EXPECT_TRUE(CKVString::FromPlatformString("\xFF").IsEmpty());
  CKVString assigned("old");
  assigned.AssignPlatformString("\xC3\x9C");
  EXPECT_STREQ(chars(assigned), "\x86");
  EXPECT_EQ(CKVString("\x8E\xDB").ToPlatformString(), "\xC3\xA9\xE2\x82\xAC");
}

TEST(CKVStringConvertTest, ConvertsUtf16WithinTheBuffer) {
  CKVString s("abcdef");
  const char16_t xy[] = {u'x', u'y'};
  // The count is in UTF-16 units and the array has no terminator, so the call may not read past
  // it.
  EXPECT_TRUE(SetCStringFromUnicode(s, xy, 2));
  EXPECT_STREQ(chars(s), "xy");
  EXPECT_EQ(s.GetSizeOfString(false), 2);

  CKVString partial;
  const char16_t mixed[] = {u'a', 0x00E9, 0x0100, u'b'};
  // Stops at the first unit without a Mac Roman byte and keeps what came before, unlike
  // FromPlatformString. The "b" after it is never reached.
  EXPECT_FALSE(SetCStringFromUnicode(partial, mixed, 4));
  EXPECT_STREQ(chars(partial), "a\x8E");

  std::u16string units;
  EXPECT_TRUE(SetUnicodeTextFromCString("A\x8E", units));
  EXPECT_EQ(units, u"A\u00E9");
  // Null counts as an empty text: the call succeeds and clears what units held from the call
  // before.
  EXPECT_TRUE(SetUnicodeTextFromCString(nullptr, units));
  EXPECT_TRUE(units.empty());
}

TEST(CKVStringConvertTest, ChangesCaseOfMacRomanLetters) {
  CKVString s;
  s.MakeUpper("\x8E" "t\x8E");  // été
  EXPECT_STREQ(chars(s), "\x83T\x83");
  // ToLower returns a changed copy, and the next check shows that s itself is untouched, whereas
  // MakeUpper writes into s.
  EXPECT_STREQ(chars(s.ToLower()), "\x8Et\x8E");
  EXPECT_STREQ(chars(s), "\x83T\x83");
  // Both letters stay as they are and do not turn into "SS" or a plain "I", so the length does not
  // change.
  EXPECT_STREQ(chars(CKVString("\xA7\xF5").ToUpper()), "\xA7\xF5");  // ß, dotless i
}

}  // namespace
