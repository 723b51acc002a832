// Requests over real loopback connections to the server's handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/tests/support/company_file_requests.h"
#include "server/tests/support/socket_server.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

using RequestSocket = SocketServerTest;

TEST_F(RequestSocket, CreatesACompanyFileInTheDatabasesFolder) {
  auto c = connect();
  EXPECT_TRUE(callBool(*c, companyFileCreateRequest("Books.TAV")));
  EXPECT_TRUE(std::filesystem::is_regular_file(posix("Zentrovalis VX/Databases/Books.TAV")));
  // Request 2 offers it: one S.
  EXPECT_EQ(call(*c, CMessage(2)), hexBytes("00000002 00000001 0000001B 0C 0000000A 09 426F6F6B732E544156"));
  // A second time the file exists: false, and the reason is there to fetch.
  EXPECT_FALSE(callBool(*c, companyFileCreateRequest("Books.TAV")));
  const Bytes code = call(*c, CMessage(91));
  ASSERT_EQ(code.size(), 15u);
  EXPECT_EQ(static_cast<std::int16_t>(code[13] << 8 | code[14]), -21);
}

// Hostile names create, open and delete nothing anywhere.
TEST_F(RequestSocket, HostileNamesTouchNothingOutsideTheServerFolders) {
  write("victim.TAV", "keep");
  write("Zentrovalis VX/victim.TAV", "keep");
  auto c = connect();
  for (const char* name : {"../victim.TAV", "../../victim.TAV", "..", ":victim.TAV", "a/b"}) {
    SCOPED_TRACE(name);
    CMessage del(1);
    del.Add(CKVString(name));
    EXPECT_FALSE(callBool(*c, del));
    EXPECT_FALSE(callBool(*c, companyFileCreateRequest(name)));
    EXPECT_FALSE(callBool(*c, companyFileOpenRequest(name, false)));
  }
  EXPECT_TRUE(std::filesystem::exists(posix("victim.TAV")));
  EXPECT_TRUE(std::filesystem::exists(posix("Zentrovalis VX/victim.TAV")));
  EXPECT_TRUE(std::filesystem::is_empty(posix("Zentrovalis VX/Databases")));
}

TEST_F(RequestSocket, DisconnectAnswersThenCloses) {
  auto c = connect();
  EXPECT_EQ(call(*c, CMessage(114)), hexBytes("00000072 00000001 00000011 05 00000001"));
  EXPECT_TRUE(pumpUntil([&] { return c->closed; }, {c.get()}));
  EXPECT_TRUE(DM_GLOBAL::m_globalsMap.empty());
}

TEST_F(RequestSocket, QuitWithNoUserAnswersTrueAndStops) {
  auto c = connect();
  EXPECT_EQ(call(*c, CMessage(110)), hexBytes("0000006E 00000001 00000011 05 00000001"));
  EXPECT_TRUE(pumpUntil([&] { return fLoop.IsStopping(); }, {c.get()}));
  EXPECT_TRUE(dmServerQuitRequested());
}

TEST_F(RequestSocket, QuitWithAUserAnswersFalseAndServes) {
  const CKVString books("Books");
  ASSERT_TRUE(DM_GLOBAL::m_databases.AddDatabaseEntry(books, new DM_GLOBAL, false));
  DM_GLOBAL::m_databases.AddUser(books);
  auto c = connect();
  EXPECT_EQ(call(*c, CMessage(110)), hexBytes("0000006E 00000001 00000011 05 00000000"));
  pumpFor(std::chrono::milliseconds(50), {c.get()});
  EXPECT_FALSE(fLoop.IsStopping());
  EXPECT_TRUE(callBool(*c, CMessage(109)));
  DM_GLOBAL::m_databases.RemoveUser(books);
  DM_GLOBAL::m_databases.RemoveDatabaseEntry(books);
}

}  // namespace
