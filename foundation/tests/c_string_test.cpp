/*
 * Checks CString's storage rules through text address, allocation length and reference count as
 * well as through the text. Empty strings normally use one static block, copies share a counted
 * block until one of them is written, and a locked block is copied instead of shared; comparing
 * addresses from chars tells these cases apart. Tables cover searching and editing, and the last
 * test makes allocation fail to see that strings keep their old state.
 */
#include "foundation/c_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::string_literals;

const char* chars(const CString& s) { return static_cast<const char*>(s); }
int refs(const CString& s) { return CString::RefCountForTest(s); }
size_t length(const CString& s) { return std::strlen(chars(s)); }

// Makes every allocation after the given number of successes fail, for the
// lifetime of the guard.
struct AllocationFailure {
  // With 0 successes allowed, the very next allocation fails. The switch is set by a static call
  // rather than on one string, so the destructor's -1 is needed to turn it off for later tests.
  explicit AllocationFailure(int after_successes) {
    CString::FailAllocationsForTest(after_successes);
  }
  ~AllocationFailure() { CString::FailAllocationsForTest(-1); }
};

TEST(CStringStorageTest, EmptyStringsShareTheStaticBlock) {
  const CString made_default;
  const CString from_null(static_cast<const char*>(nullptr));
  const CString from_empty("");
  const CString from_zero_count("abc", 0);
  const CString copy_of_empty(made_default);
  CString emptied("abc");
  emptied.Empty();
  for (const CString* s : std::initializer_list<const CString*>{&made_default, &from_null, &from_empty, &from_zero_count,
                           &copy_of_empty, &emptied}) {
    // The address must match, not just the text. The count of -1 marks a block whose owners are
    // not counted.
    EXPECT_EQ(chars(*s), chars(AfxGetEmptyString()));
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->GetAllocLength(), 0);
    EXPECT_EQ(refs(*s), -1);
  }
}

TEST(CStringStorageTest, BlocksAreSizedExactly) {
  const CString s("abcdef");
  EXPECT_EQ(s.GetAllocLength(), 6);
  EXPECT_EQ(refs(s), 1);
  const CString with_zeros("a\0b"s.data(), 3);
  EXPECT_EQ(with_zeros.GetAllocLength(), 3);
  // The fourth byte read is the terminator, which GetAllocLength leaves out.
  EXPECT_EQ(std::string(chars(with_zeros), 4), "a\0b\0"s);
  EXPECT_STREQ(chars(CString('x', 3)), "xxx");
  EXPECT_TRUE(CString('x', 0).IsEmpty());
}

TEST(CStringSharingTest, CopiesShareUntilOneIsWritten) {
  // Each writer must give the copy its own block before touching the text; the two trims do remove
  // a character of "abc", so they cannot pass by doing nothing.
  const std::pair<const char*, std::function<void(CString&)>> writers[] = {
      {"SetAt", [](CString& s) { s.SetAt(0, 'x'); }},
      {"append", [](CString& s) { s += "x"; }},
      {"MakeUpper", [](CString& s) { s.MakeUpper(); }},
      {"Delete", [](CString& s) { s.Delete(0, 1); }},
      {"TrimLeft", [](CString& s) { s.TrimLeft('a'); }},
      {"TrimRight", [](CString& s) { s.TrimRight('c'); }},
      {"MakeReverse", [](CString& s) { s.MakeReverse(); }},
      {"ReleaseBuffer", [](CString& s) { s.ReleaseBuffer(1); }},
      {"assign", [](CString& s) { s = "x"; }},
  };
  for (const auto& [name, write] : writers) {
    CString original("abc");
    CString copy(original);
    EXPECT_EQ(chars(copy), chars(original)) << name;
    EXPECT_EQ(refs(original), 2) << name;

    write(copy);
    EXPECT_STREQ(chars(original), "abc") << name;
    EXPECT_NE(chars(copy), chars(original)) << name;
    // Both counts are 1 because the writer gave up its share of the old block and is the sole
    // owner of a new one.
    EXPECT_EQ(refs(original), 1) << name;
    EXPECT_EQ(refs(copy), 1) << name;
  }
}

TEST(CStringSharingTest, AssignmentSharesAndReleases) {
  CString a("abc");
  CString b("xyz");
  b = a;
  EXPECT_EQ(chars(a), chars(b));
  EXPECT_EQ(refs(a), 2);
  b = b;
  EXPECT_EQ(refs(a), 2);
  {
    const CString c(a);
    EXPECT_EQ(refs(a), 3);
  }
  EXPECT_EQ(refs(a), 2);
  b.Empty();
  EXPECT_EQ(refs(a), 1);
  // A Left that covers the whole text shares the block, even when the count exceeds the length.
  EXPECT_EQ(chars(a.Left(3)), chars(a));
  EXPECT_EQ(chars(a.Left(99)), chars(a));
}

TEST(CStringSharingTest, LockedBuffersAreCopiedNotShared) {
  CString locked("abc");
  ASSERT_NE(locked.LockBuffer(), nullptr);
  // A locked block carries -1 in place of a count, so it cannot be shared: whoever holds the raw
  // pointer may write through it, and a sharing copy would change as well.
  EXPECT_EQ(refs(locked), -1);
  const CString copy(locked);
  EXPECT_NE(chars(copy), chars(locked));
  EXPECT_STREQ(chars(copy), "abc");
  CString target("zz");
  target = locked;
  EXPECT_NE(chars(target), chars(locked));
  locked.Empty();  // stays in its block
  EXPECT_EQ(locked.GetAllocLength(), 3);
  locked.UnlockBuffer();
  EXPECT_EQ(refs(locked), 1);
}

TEST(CStringAssignTest, ReusesAnUnsharedBlockThatIsLargeEnough) {
  CString s("0123456789");
  const char* block = chars(s);
  s = "abc";
  EXPECT_EQ(chars(s), block);
  EXPECT_STREQ(chars(s), "abc");
  EXPECT_EQ(s.GetAllocLength(), 10);
  // The source may lie inside the string's own text.
  s = "abcdef";
  // Characters 2 to 4 move to the front of the same block, so source and destination overlap at
  // position 2.
  s.AssignCopy(3, chars(s) + 2);
  EXPECT_STREQ(chars(s), "cde");
  // A text longer than the capacity gets an exact block.
  s = "0123456789AB";
  EXPECT_EQ(s.GetAllocLength(), 12);
}

TEST(CStringAppendTest, AppendsExactlyAndToItself) {
  CString s("abc");
  s += '\0';
  s += static_cast<const char*>(nullptr);
  EXPECT_STREQ(chars(s), "abc");
  EXPECT_EQ(s.GetAllocLength(), 3);
  s += "def";
  EXPECT_STREQ(chars(s), "abcdef");
  EXPECT_EQ(s.GetAllocLength(), 6);
  // The source is the string's own block, which must grow from 6 to 12 characters; the old text
  // has to stay readable until it has been appended.
  s += s;
  EXPECT_STREQ(chars(s), "abcdefabcdef");

  EXPECT_STREQ(chars(CString("ab") + CString("cd")), "abcd");
  EXPECT_STREQ(chars(CString("ab") + static_cast<const char*>(nullptr)), "ab");
  EXPECT_STREQ(chars("x" + CString("y")), "xy");
  EXPECT_STREQ(chars(CString("a") + 'b'), "ab");
  EXPECT_STREQ(chars('\0' + CString("a")), "a");
  EXPECT_EQ(chars(CString() + ""), chars(AfxGetEmptyString()));
}

TEST(CStringSearchTest, FindsAndExtracts) {
  const CString s("abcdef");
  struct Case {
    const char* name;
    CString result;
    const char* expected;
  };
  // Out-of-range arguments are clamped: Mid(-1, 2) starts at 0 and still takes 2 characters, and a
  // negative count gives an empty string.
  const Case cases[] = {
      {"Mid(2, 10)", s.Mid(2, 10), "cdef"},   {"Mid(7)", s.Mid(7), ""},
      {"Mid(-1, 2)", s.Mid(-1, 2), "ab"},     {"Mid(6)", s.Mid(6), ""},
      {"Left(-1)", s.Left(-1), ""},           {"Left(2)", s.Left(2), "ab"},
      {"Right(10)", s.Right(10), "abcdef"},   {"Right(2)", s.Right(2), "ef"},
      {"Right(-1)", s.Right(-1), ""},
      {"SpanIncluding", s.SpanIncluding("cba"), "abc"},
      {"SpanExcluding", s.SpanExcluding("dx"), "abc"},
  };
  for (const Case& c : cases) EXPECT_STREQ(chars(c.result), c.expected) << c.name;

  // An empty pattern matches at the start position itself, and a negative start counts as 0.
  // FindOneOf returns the earliest position of any listed character, here e at 4, although f is
  // listed first.
  EXPECT_EQ(s.Find(""), 0);
  EXPECT_EQ(s.Find("", 3), 3);
  EXPECT_EQ(s.Find("a", 6), -1);
  EXPECT_EQ(s.Find("cd", -4), 2);
  EXPECT_EQ(s.Find("cd", 3), -1);
  EXPECT_EQ(s.Find('d'), 3);
  EXPECT_EQ(s.ReverseFind('z'), -1);
  EXPECT_EQ(CString("abca").ReverseFind('a'), 3);
  EXPECT_EQ(s.FindOneOf("fe"), 4);
}

TEST(CStringEditTest, DeletesAndTrims) {
  struct Case {
    const char* text;
    std::function<void(CString&)> edit;
    const char* expected;
  };
  // Delete(-3, 2) moves the index to 0 without reducing the count, so "ab" goes. The string forms
  // of the trims take a set of characters, not a prefix or suffix: "abcab" loses a and b in either
  // order until c stops it. MakeUpper also maps the Mac Roman letter 8E to 83, which the
  // ASCII-only StringToUpper leaves alone.
  const Case cases[] = {
      {"abcdef", [](CString& s) { s.Delete(2, 100); }, "ab"},
      {"abcdef", [](CString& s) { s.Delete(-3, 2); }, "cdef"},
      {"abcdef", [](CString& s) { s.Delete(6, 1); }, "abcdef"},
      {"abcdef", [](CString& s) { s.Delete(1, 0); }, "abcdef"},
      {"a b  \t", [](CString& s) { s.TrimRight(); }, "a b"},
      {" \r\n\v\fa", [](CString& s) { s.TrimLeft(); }, "a"},
      // High bytes are never white space, whatever the locale would say.
      {"\x85\xA0\xCA" "a\xCA\xA0\x85", [](CString& s) { s.TrimLeft(); s.TrimRight(); },
       "\x85\xA0\xCA" "a\xCA\xA0\x85"},
      {"   ", [](CString& s) { s.TrimLeft(' '); }, ""},
      {"xxaxx", [](CString& s) { s.TrimRight('x'); }, "xxa"},
      {"abcab", [](CString& s) { s.TrimLeft("ba"); }, "cab"},
      {"abcab", [](CString& s) { s.TrimRight("ba"); }, "abc"},
      {"abc", [](CString& s) { s.SetAt(3, 'x'); s.SetAt(-1, 'x'); }, "abc"},
      {"abc", [](CString& s) { s.MakeReverse(); }, "cba"},
      {"a\x8E" "Z", [](CString& s) { s.MakeUpper(); }, "A\x83Z"},
      {"A\x83z", [](CString& s) { s.MakeLower(); }, "a\x8Ez"},
  };
  for (const Case& c : cases) {
    CString s(c.text);
    c.edit(s);
    EXPECT_STREQ(chars(s), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(length(s), std::strlen(c.expected));
  }
}

TEST(CStringEditTest, EmptyKeepsABlockOfLengthZero) {
  CString s("0123456789");
  // Assigning "" keeps the 10-character block for reuse, and Empty on a string of length 0 keeps
  // it too, whereas Empty on "abc" goes back to the static block.
  s = "";
  const char* block = chars(s);
  EXPECT_NE(block, chars(AfxGetEmptyString()));
  s.Empty();
  EXPECT_EQ(chars(s), block);
}

TEST(CStringCompareTest, OrdersBytesAsUnsigned) {
  EXPECT_TRUE(CString("Z") < CString("a"));
  // High bytes sort after the ASCII letters here, the reverse of stricmp's signed order.
  EXPECT_TRUE(CString("z") < CString("\x8E"));
  EXPECT_TRUE(CString("ab") < CString("abc"));
  EXPECT_FALSE(CString("abc") < CString("abc"));
  EXPECT_TRUE(CString("abc") == "abc");
  EXPECT_TRUE("abc" == CString("abc"));
  EXPECT_TRUE("abd" > CString("abc"));
  EXPECT_TRUE(CString("abc") != CString("abd"));
  EXPECT_TRUE(CString("") == static_cast<const char*>(nullptr));
  EXPECT_EQ(CString("abc").CompareNoCase("ABC"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
}

TEST(CStringBufferTest, DirectWritingStaysWithinTheBlock) {
  CString s;
  char* buffer = s.GetBuffer(10);
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(s.GetAllocLength(), 10);
  std::memcpy(buffer, "xy\0", 3);
  // Passing -1 takes the length from the first zero, giving 2 however large the block is.
  s.ReleaseBuffer(-1);
  EXPECT_STREQ(chars(s), "xy");
  EXPECT_EQ(length(s), 2u);

  // A length beyond the capacity is cut to it, and a writer that filled the
  // whole block without a terminator still gets one.
  buffer = s.GetBuffer(4);
  // GetAllocLength excludes the terminator's byte, so the + 1 overwrites the terminator as well.
  // ReleaseBuffer(-1) then has no zero to find and must stop at the capacity.
  std::memset(buffer, 'q', static_cast<size_t>(s.GetAllocLength()) + 1);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(std::string(chars(s)), std::string(static_cast<size_t>(s.GetAllocLength()), 'q'));
  s.ReleaseBuffer(1000);
  EXPECT_EQ(length(s), static_cast<size_t>(s.GetAllocLength()));

  CString grown("abc");
  ASSERT_NE(grown.GetBuffer(8), nullptr);
  EXPECT_STREQ(chars(grown), "abc");
  EXPECT_EQ(grown.GetAllocLength(), 8);
  grown.FreeExtra();
  EXPECT_EQ(grown.GetAllocLength(), 3);
  EXPECT_STREQ(chars(grown), "abc");

  CString set;
  char* p = set.GetBufferSetLength(3);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "pqr", 3);
  // The length was set when the buffer was handed out, so no ReleaseBuffer is needed after writing
  // exactly three bytes.
  EXPECT_STREQ(chars(set), "pqr");
}

TEST(CStringAllocationFailureTest, LeavesStringsConsistent) {
  CString existing("abc");
  CString shared(existing);
  // Created after existing and shared, so those two get their memory before allocations begin to
  // fail.
  AllocationFailure fail(0);

  EXPECT_TRUE(CString("new text").IsEmpty());
  // A failed concatenation yields an empty string, not the left half alone.
  EXPECT_TRUE((existing + "x").IsEmpty());

  existing += "def";  // needs a larger block
  EXPECT_STREQ(chars(existing), "abc");
  EXPECT_EQ(existing.GetAllocLength(), 3);

  // The block still has two owners, so a failed private copy must leave both strings and the count
  // of 2 as they were.
  existing.SetAt(0, 'x');  // needs a private copy
  EXPECT_STREQ(chars(existing), "abc");
  EXPECT_STREQ(chars(shared), "abc");
  EXPECT_EQ(refs(shared), 2);

  EXPECT_FALSE(existing.AssignCopy(5, "hello"));
  EXPECT_STREQ(chars(existing), "abc");
  EXPECT_EQ(existing.GetBuffer(50), nullptr);
  EXPECT_EQ(existing.GetAllocLength(), 3);

  // Sharing needs no memory.
  CString third;
  third = existing;
  EXPECT_EQ(refs(existing), 3);
}

}  // namespace
