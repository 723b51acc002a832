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

namespace {

// The company file made once on its own connection, which then ends.
class OpenSocket : public SocketServerTest {
 protected:
  void SetUp() override {
    SocketServerTest::SetUp();
    // Sized by the first state, before any connection is made.
    fCreate = companyFileCreateRequest("Books.TAV");
    auto maker = connect();
    ASSERT_TRUE(callBool(*maker, fCreate));
    maker->Close();
    ASSERT_TRUE(pumpUntil([] { return DM_GLOBAL::m_globalsMap.empty(); }, {}));
  }
  CMessage fCreate;
};

TEST_F(OpenSocket, OpenUseAndCloseOverTheConnection) {
  auto c = connect();
  EXPECT_EQ(call(*c, CMessage(121)), hexBytes("00000079 00000001 00000011 05 00000000"));
  EXPECT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  EXPECT_TRUE(callBool(*c, CMessage(121)));
  // 42: the user kind 1 of the open counts.
  EXPECT_EQ(call(*c, CMessage(42)), hexBytes("0000002A 00000001 0000000F 04 0001"));
  // 33 on the card file of a new company file.
  CMessage count(33);
  count.Add(short{11});
  const Bytes counted = call(*c, count);
  ASSERT_EQ(counted.size(), 17u);
  EXPECT_EQ(counted[12], 9);
  // A name that is not there: false, and 91 says why once.
  EXPECT_FALSE(callBool(*c, companyFileOpenRequest("Missing.TAV", false)));
  const Bytes code = call(*c, CMessage(91));
  ASSERT_EQ(code.size(), 15u);
  EXPECT_NE(code[13] << 8 | code[14], 0);
  EXPECT_EQ(call(*c, CMessage(91)), hexBytes("0000005B 00000001 0000000F 04 0000"));
  // 12 closes whatever is open; then nothing is.
  CMessage close(12);
  close.Add(true);
  EXPECT_TRUE(callBool(*c, close));
  EXPECT_FALSE(callBool(*c, CMessage(121)));
}

// The card file is read once per run at the first open by a sole user:
// one log line for two opens.
TEST_F(OpenSocket, TheCardFileIsReadOnceForTwoOpens) {
  // Handlers of their own, whose card-file read has not run yet.
  ServerDM fresh;
  dmSetServerDM(&fresh);
  auto c = connect();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  CMessage close(12);
  close.Add(true);
  EXPECT_TRUE(callBool(*c, close));
  EXPECT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  InstallServerDM();
  const std::size_t first = log.find("cached 0 card records");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("cached", first + 1), std::string::npos) << log;
}

TEST_F(OpenSocket, QuitIsRefusedWhileAUserHasTheFileOpen) {
  auto c = connect();
  ASSERT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  ASSERT_GT(DM_GLOBAL::GetUsersConnectedToServer(), 0);
  auto other = connect();
  EXPECT_EQ(call(*other, CMessage(110)), hexBytes("0000006E 00000001 00000011 05 00000000"));
  pumpFor(std::chrono::milliseconds(50), {c.get(), other.get()});
  EXPECT_FALSE(fLoop.IsStopping());
}

}  // namespace
