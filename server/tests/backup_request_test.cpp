// Backup (61, 62) and pictures (3, 4) over real loopback connections to a
// company file the data manager has open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "server/net/server_net.h"
#include "server/tests/support/socket_server.h"
#include "testing/hex_bytes.h"
#include "testing/server/company_file_requests.h"

namespace {

using testing_support::hexBytes;

class BackupRequest : public SocketServerTest {
 protected:
  void SetUp() override {
    SocketServerTest::SetUp();
    auto maker = connect();
    ASSERT_TRUE(callBool(*maker, companyFileCreateRequest("Books.TAV")));
    maker->Close();
    ASSERT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));
  }

  std::string databases(const std::string& name) const { return posix("Zentrovalis VX/Databases/" + name); }
  std::string graphics(const std::string& name) const { return posix("Zentrovalis VX/Graphics/" + name); }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static CMessage backupRequest(bool pictures) {
    CMessage request(61);
    request.Add(pictures);
    return request;
  }
  // The reply's elements from `first` on: (type, bytes) of each, a string
  // as its characters.
  static std::vector<std::pair<int, std::string>> elements(const CMessage& reply, int first) {
    std::vector<std::pair<int, std::string>> out;
    for (int i = first; i < reply.GetElements(); ++i) {
      const int type = reply.GetElementTypeAt(i);
      if (type == 12) {
        CKVString text;
        reply.GetAt(i, text);
        out.emplace_back(type, std::string(static_cast<const char*>(text)));
      } else {
        CPointer bytes;
        reply.GetAt(i, bytes);
        out.emplace_back(type, std::string(static_cast<const char*>(bytes), bytes.SizeOf()));
      }
    }
    return out;
  }
};

// One reply holds the company file, its companion and, when asked for, the
// pictures with bytes; the file stays held until 62 gives it back.
TEST_F(BackupRequest, BackupAnswersTheFilesInOrderAndHoldsTheFileUntil62) {
  put(databases("Books.box"), "companion");
  put(graphics("logo.png"), "png");
  put(graphics("empty.png"), "");
  auto c = connect();
  ASSERT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));

  for (bool pictures : {false, true}) {
    SCOPED_TRACE(pictures ? "with pictures" : "without pictures");
    const Bytes bytes = call(*c, backupRequest(pictures));
    const CMessage reply(bytes.data(), bytes.size());
    bool ok = false;
    reply.GetAt(0, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(reply.GetElementTypeAt(0), 5);
    const std::string company = contents(databases("Books.TAV"));
    ASSERT_FALSE(company.empty());
    std::vector<std::pair<int, std::string>> expected = {
        {12, "Books.TAV"}, {15, company}, {12, "Books.box"}, {15, "companion"}};
    if (pictures) {
      // The empty picture is left out. The picture pair as it goes out:
      // F "Graphics:logo.png", R "png".
      expected.insert(expected.end(), {{12, "Graphics:logo.png"}, {15, "png"}});
      const Bytes tail = hexBytes("0C 00000012 11 47726170686963733A6C6F676F2E706E67  0F 00000003 706E67");
      ASSERT_GE(bytes.size(), tail.size());
      EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail);
    }
    EXPECT_EQ(elements(reply, 1), expected);

    // Held: nobody else opens it, and a second backup is refused.
    auto other = connect();
    EXPECT_FALSE(callBool(*other, companyFileOpenRequest("Books.TAV", false)));
    other->Close();
    EXPECT_EQ(call(*c, backupRequest(pictures)), hexBytes("0000003D 00000001 00000011 05 00000000"));

    EXPECT_EQ(call(*c, CMessage(62)), hexBytes("0000003E 00000001 00000011 05 00000001"));
    // Given back: the connection uses it again, a second 62 has no backup to end.
    EXPECT_TRUE(callBool(*c, CMessage(121)));
    EXPECT_FALSE(callBool(*c, CMessage(62)));
  }
  auto other = connect();
  EXPECT_TRUE(callBool(*other, companyFileOpenRequest("Books.TAV", false)));
}

// A backup with another user on the file is refused, and both keep it.
TEST_F(BackupRequest, BackupWithAnotherUserAnswersOnlyFalse) {
  auto a = connect();
  auto b = connect();
  ASSERT_TRUE(callBool(*a, companyFileOpenRequest("Books.TAV", false)));
  ASSERT_TRUE(callBool(*b, companyFileOpenRequest("Books.TAV", false)));
  EXPECT_EQ(call(*a, backupRequest(true)), hexBytes("0000003D 00000001 00000011 05 00000000"));
  EXPECT_TRUE(callBool(*a, CMessage(121)));
  EXPECT_TRUE(callBool(*b, CMessage(121)));
}

// A client gone between 61 and 62 leaves nothing held: slot 61 is free and
// the file opens again.
TEST_F(BackupRequest, AClientGoneBeforeEndingItsBackupLeavesTheFileFree) {
  auto c = connect();
  ASSERT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  ASSERT_TRUE(callBool(*c, backupRequest(false)));
  c->Close();
  ASSERT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));

  auto next = connect();
  EXPECT_TRUE(callBool(*next, companyFileOpenRequest("Books.TAV", false)));
  EXPECT_TRUE(callBool(*next, CMessage(121)));
  // And it can be backed up again.
  EXPECT_TRUE(callBool(*next, backupRequest(false)));
  EXPECT_TRUE(callBool(*next, CMessage(62)));
}

// Request 3 writes a new picture and never replaces one; request 4 reads
// what is there.
TEST_F(BackupRequest, PicturesAreWrittenNewAndReadWhole) {
  put(graphics("logo.png"), "old picture");
  auto c = connect();
  ASSERT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  auto write = [&](const char* name, const std::string& bytes) {
    CMessage request(3);
    request.Add(CKVString(name));
    request.Add(CPointer(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    return call(*c, request);
  };
  auto read = [&](const char* name) {
    CMessage request(4);
    request.Add(CKVString(name));
    return call(*c, request);
  };
  const Bytes yes = hexBytes("00000003 00000001 00000011 05 00000001");
  const Bytes no = hexBytes("00000003 00000001 00000011 05 00000000");

  EXPECT_EQ(write("new.png", "pic"), yes);
  EXPECT_EQ(read("new.png"), hexBytes("00000004 00000001 00000014 0D 00000003 706963"));
  // Over an existing picture: refused, the old one whole.
  EXPECT_EQ(write("logo.png", "replacement"), no);
  EXPECT_EQ(contents(graphics("logo.png")), "old picture");
  EXPECT_EQ(read("logo.png"), hexBytes("00000004 00000001 0000001C 0D 0000000B 6F6C642070696374757265"));
  const Bytes none = hexBytes("00000004 00000001 00000011 0D 00000000");
  EXPECT_EQ(read("missing.png"), none);
  // A name that is not one file name of the folder reads nothing and writes
  // nothing, not even next to the company file.
  const std::string company = contents(posix("Zentrovalis VX/Databases/Books.TAV"));
  for (const char* name : {"../Databases/Books.TAV", ":Databases:Books.TAV", "Databases:x", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read(name), none);
    EXPECT_EQ(write(name, "x"), no);
  }
  EXPECT_EQ(contents(posix("Zentrovalis VX/Databases/Books.TAV")), company);
  EXPECT_FALSE(std::filesystem::exists(posix("Zentrovalis VX/Databases/x")));
  EXPECT_FALSE(std::filesystem::exists(posix("Zentrovalis VX/x")));
}

}  // namespace
