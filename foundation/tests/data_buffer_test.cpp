/*
 * Checks CDataBuffer, a byte block with its length, and CPointer, which adds copying, comparison
 * and a Handle view of the same bytes. The tests change an object and mostly read it back through
 * text_of, so content and length are compared together. A HeapRefusal in scope makes the growing
 * calls below it fail, and the old data must survive that. The Handle tests keep the first Handle
 * they get and compare later conversions with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/c_pointer.h"
#include "foundation/data_buffer.h"
#include "foundation/handles.h"
#include "testing/foundation/heap_refusal.h"

namespace {

std::string text_of(CDataBuffer const& b) {
  // The length is passed explicitly, so zero bytes inside the block would be compared too and no
  // terminator is needed.
  return b.GetData() == nullptr ? std::string() : std::string(static_cast<char const*>(b.GetData()), b.GetLength());
}

TEST(CDataBuffer, SetBufferAndLength) {
  CDataBuffer b("hello", 5);
  EXPECT_EQ(text_of(b), "hello");

  ASSERT_TRUE(b.SetLength(3));
  EXPECT_EQ(text_of(b), "hel");
  // A null source only resizes: the block grows from 3 to 10 bytes, and nothing is checked about
  // the seven new ones.
  ASSERT_TRUE(b.SetBuffer(nullptr, 10));
  EXPECT_EQ(b.GetLength(), 10u);
  EXPECT_NE(b.GetData(), nullptr);
  EXPECT_EQ(std::memcmp(b.GetData(), "hel", 3), 0) << "the first min(old, new) bytes stay";

  // Length 0 drops the block even though the source pointer is not null.
  ASSERT_TRUE(b.SetBuffer("xy", 0));
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);

  CDataBuffer empty(nullptr, 0);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetLength(), 0u);
}

TEST(CDataBuffer, Append) {
  struct Case {
    char const* data;
    std::uint32_t n;
    char const* expected;
  };
  // A null source or a zero count succeeds without changing anything; only the last case grows, 5
  // + 3 = 8 bytes.
  for (Case c : {Case{nullptr, 3, "abcde"}, Case{"xyz", 0, "abcde"}, Case{"xyz", 3, "abcdexyz"}}) {
    CDataBuffer b("abcde", 5);
    EXPECT_TRUE(b.AppendToBuffer(c.data, c.n));
    EXPECT_EQ(text_of(b), c.expected);
  }
  CDataBuffer empty;
  ASSERT_TRUE(empty.AppendToBuffer("q", 1));
  EXPECT_EQ(text_of(empty), "q");
}

TEST(CDataBuffer, RefusedHeapKeepsBlockAndLength) {
  CDataBuffer b("abcde", 5);
  void* block = b.GetData();
  HeapRefusal refusal(0);
  EXPECT_FALSE(b.SetBuffer("0123456789", 10));
  EXPECT_FALSE(b.SetLength(1000));
  EXPECT_FALSE(b.AppendToBuffer("xyz", 3));
  EXPECT_EQ(b.GetData(), block);
  EXPECT_EQ(text_of(b), "abcde");

  CDataBuffer fresh("abc", 3);
  EXPECT_EQ(fresh.GetData(), nullptr) << "no length without a block";
  EXPECT_EQ(fresh.GetLength(), 0u);
}

TEST(CDataBuffer, AppendRefusesLengthOverflow) {
  CDataBuffer b("ab", 2);
  // 2 + UINT32_MAX wraps to 1 in 32 bits, so the sum has to be refused before any block is sized
  // by it or "x" is read.
  EXPECT_FALSE(b.AppendToBuffer("x", UINT32_MAX));
  EXPECT_EQ(text_of(b), "ab");
}

TEST(CPointer, CopiesAndHandleConstruction) {
  CPointer a("abc", 3);
  CPointer b(a);
  EXPECT_NE(b.GetData(), a.GetData());
  EXPECT_EQ(text_of(b), "abc");
  EXPECT_FALSE(a == b) << "equal bytes in two blocks are not the same block";
  EXPECT_TRUE(CPointer() == CPointer());

  CPointer c;
  c = a;
  EXPECT_EQ(text_of(c), "abc");
  void* block = c.GetData();
  // Self-assignment must not release the block before copying from it.
  c = c;
  EXPECT_EQ(c.GetData(), block);

  char** h = muAllocHandle(4);
  std::memcpy(*h, "wxyz", 4);
  CPointer from_handle(h);
  EXPECT_EQ(text_of(from_handle), "wxyz");
  c = h;
  EXPECT_EQ(text_of(c), "wxyz");
  c = static_cast<char**>(nullptr);
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(CPointer(static_cast<char**>(nullptr)).IsEmpty());
  muDisposeHandle(h);

  EXPECT_TRUE(a == static_cast<char const*>(a));
  EXPECT_TRUE(a != static_cast<char const*>(nullptr));
  EXPECT_EQ(a.SizeOf(), 3u);
}

TEST(CPointer, HandleCopyFollowsTheData) {
  CPointer p;
  char** h = p;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(muHandleSize(h), 0);

  ASSERT_TRUE(p.Copy("0123456789abcdefghij", 20));
  char** again = p;
  EXPECT_EQ(again, h) << "the same Handle every time";
  ASSERT_EQ(muHandleSize(h), 20);
  EXPECT_EQ(std::memcmp(*h, "0123456789abcdefghij", 20), 0);

  ASSERT_TRUE(p.SetLength(0));
  EXPECT_EQ(static_cast<char**>(p), h);
  EXPECT_EQ(muHandleSize(h), 0);

  ASSERT_TRUE(p.Append("xyz", 3));
  EXPECT_EQ(static_cast<char**>(p), h) << "an emptied Handle copy is revived";
  ASSERT_EQ(muHandleSize(h), 3);
  EXPECT_EQ(std::memcmp(*h, "xyz", 3), 0);
}

TEST(CPointer, RefusedHandleCopyIsNull) {
  CPointer p("abc", 3);
  {
    HeapRefusal refusal(0);
    EXPECT_EQ(static_cast<char**>(p), nullptr);
  }
  char** h = p;
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(p.Copy("0123456789", 10));
  {
    HeapRefusal refusal(0);
    EXPECT_EQ(static_cast<char**>(p), nullptr) << "never a Handle shorter than the data";
  }
  EXPECT_EQ(muHandleSize(h), 3);
  // The Handle is brought up to date by the conversion, not by Copy: it still had 3 bytes above
  // and gets its 10 here.
  EXPECT_EQ(static_cast<char**>(p), h);
  EXPECT_EQ(muHandleSize(h), 10);
}

}  // namespace
