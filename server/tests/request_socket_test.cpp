// Requests over real loopback connections to the server's handlers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "message/fixed_records.h"
#include "server/net/server_net.h"
#include "server/notify/im_manager.h"
#include "server/tests/support/socket_server.h"
#include "testing/hex_bytes.h"
#include "testing/server/company_file_requests.h"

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
  EXPECT_TRUE(ServerNet::m_globalsMap.empty());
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
    ASSERT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));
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
  // As handlers whose card-file read has not run yet.
  const bool readBefore = gServerDataManager.SetInitialFileAccessDoneForTesting(false);
  auto c = connect();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  CMessage close(12);
  close.Add(true);
  EXPECT_TRUE(callBool(*c, close));
  EXPECT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  gServerDataManager.SetInitialFileAccessDoneForTesting(readBefore);
  const std::size_t first = log.find("cached 0 card records");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("cached", first + 1), std::string::npos) << log;
}

TEST_F(OpenSocket, QuitIsRefusedWhileAUserHasTheFileOpen) {
  auto c = connect();
  ASSERT_TRUE(callBool(*c, companyFileOpenRequest("Books.TAV", false)));
  ASSERT_GT(ServerNet::GetUsersConnectedToServer(), 0);
  auto other = connect();
  EXPECT_EQ(call(*other, CMessage(110)), hexBytes("0000006E 00000001 00000011 05 00000000"));
  pumpFor(std::chrono::milliseconds(50), {c.get(), other.get()});
  EXPECT_FALSE(fLoop.IsStopping());
}

}  // namespace

namespace {

// One connection's session over the socket: register, create two cards in
// a transaction, read one, change and release it, walk the card file in
// identifier order, abort a transaction, read the errors, close and leave.
// Every reply is matched whole against bytes written out by hand.
TEST_F(OpenSocket, RecordSessionRepliesMatchByteForByte) {
  auto c = connect();
  ASSERT_EQ(call(*c, companyFileEditRequest("Books.TAV")), hexBytes("00000009 00000001 00000011 05 00000001"));

  IMNodeStored node;
  node.Set32(IMNodeStored::kUserID, 30000);
  node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "App");
  node.Set16(IMNodeStored::kNodeKind, kIMKindApplication);
  SwapNumericFields(node.bytes, IMNodeStored::kNumericFields);
  const auto registration = [&node](std::uint32_t size) {
    CMessage m(52);
    m.Add(short{0});
    m.Add(CPointer(node.bytes, size));
    m.Add(short{kIMKindApplication});
    return m;
  };

  CMessage replace = withCardCopy(requestOf(21, {11}), 1, true);
  replace.AddLong(1);
  const CMessage release = withCardCopy(requestOf(22, {11}, {1}), 1, true);
  const CMessage releaseSecond = withCardCopy(requestOf(22, {11}, {2}), 2, false);

  const std::string b0 = "00000011 05 00000000";
  const std::string b1 = "00000011 05 00000001";
  struct Step {
    const char* what;
    CMessage request;
    std::string reply;  // after the ID and the count
  };
  const Step steps[] = {
      {"52 a 51-byte user record", registration(51), "00000001 " + b0},
      {"52 registers", registration(52), "00000001 " + b1},
      {"53 outside", CMessage(53), "00000001 " + b0},
      {"49 begins", CMessage(49), "00000001 " + b1},
      {"53 inside", CMessage(53), "00000001 " + b1},
      {"23 with wantID", withElement(requestOf(23, {11, 0x0203}), true), "00000002 00000016 05 00000001 09 00000001"},
      {"23 without wantID", withElement(requestOf(23, {11, 0x0203}), false), "00000001 " + b1},
      {"15 a new card", requestOf(15, {11}, {1}), "00000001 000001D1 " + cardRecordHex(1, 0, false)},
      {"21 the client's data", replace, "00000001 " + b1},
      {"15 holds the client's data", requestOf(15, {11}, {1}), "00000001 000001D1 " + cardRecordHex(1, 0, true)},
      // Two reads of card 1 held: 22 gives up its own use and the earlier
      // read; the last release writes the card.
      {"22 releases", release, "00000001 " + b1},
      {"22 writes card 1", release, "00000001 " + b1},
      {"22 of a card not held", release, "00000001 " + b0},
      {"15 card 2", requestOf(15, {11}, {2}), "00000001 000001D1 " + cardRecordHex(2, 0, false)},
      {"22 writes card 2", releaseSecond, "00000001 " + b1},
      {"51 commits", CMessage(51), "00000001 " + b1},
      {"53 after the commit", CMessage(53), "00000001 " + b0},
      {"33 counts both", requestOf(33, {11}), "00000001 00000011 09 00000002"},
      // Index 1 is the identifier index; the first write stamped card 1.
      {"16 first", withElement(requestOf(16, {11, 1}), false), "00000001 000001D1 " + cardRecordHex(1, 1, true)},
      {"19 continues", withElement(requestOf(19, {11, 1}), false), "00000001 000001D1 " + cardRecordHex(2, 1, false)},
      {"19 past the last", withElement(requestOf(19, {11, 1}), false), "00000001 00000011 0E 00000000"},
      {"19 with pos starts from 0", withElement(requestOf(19, {11, 1}), true), "00000002 00000016 0E 00000000 09 00000000"},
      {"22 gives card 1 back", release, "00000001 " + b1},
      {"22 gives card 2 back", releaseSecond, "00000001 " + b1},
      {"15 of no card", requestOf(15, {11}, {99}), "00000001 00000011 0E 00000000"},
      // kDMNotFound (-101) from kDMFnGetRecord (5087).
      {"45 the last error", CMessage(45), "00000001 0000001D 0F 0000000C FF9B 000013DF 00000000 0000"},
      {"91 the same code", CMessage(91), "00000001 0000000F 04 FF9B"},
      {"49 again", CMessage(49), "00000001 " + b1},
      {"23 in the aborted one", withElement(requestOf(23, {11, 0x0203}), false), "00000001 " + b1},
      {"15 card 3", requestOf(15, {11}, {3}), "00000001 000001D1 " + cardRecordHex(3, 0, false)},
      // A release without the client's copy writes the server's.
      {"22 writes card 3", withElement(requestOf(22, {11}, {3}), static_cast<char**>(nullptr)), "00000001 " + b1},
      {"50 aborts", CMessage(50), "00000001 " + b1},
      {"33 without it", requestOf(33, {11}), "00000001 00000011 09 00000002"},
      {"91 after success", CMessage(91), "00000001 0000000F 04 0000"},
      {"12 closes", withElement(CMessage(12), true), "00000001 " + b1},
      {"12 with nothing left open", withElement(CMessage(12), true), "00000001 " + b1},
      {"114 leaves", CMessage(114), "00000001 " + b1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    char id[16];
    std::snprintf(id, sizeof id, "%08X ", static_cast<unsigned>(step.request.GetID()));
    EXPECT_EQ(call(*c, step.request), hexBytes(id + step.reply));
  }
  EXPECT_TRUE(pumpUntil([&] { return c->closed; }, {c.get()}));
}

}  // namespace
