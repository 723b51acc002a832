// Requests over real loopback connections to the server's handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "datamanager/tests/support/company_file_lists.h"
#include "server/tests/support/socket_server.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

// The client's request 31 for a company file of the name: no collating
// sequence, the schema's field names with filler names, no conditions.
CMessage createRequest(const char* name) {
  const std::vector<std::string> names = schemaFieldNames(true);
  std::vector<std::string> table = {kMemberTag, kListTag};
  table.insert(table.end(), names.begin(), names.end());
  const PackedList packed = pack(table);
  std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(table.size() >> 8),
                                     static_cast<std::uint8_t>(table.size())};
  block.insert(block.end(), packed.bytes.get(), packed.bytes.get() + packed.length);
  const std::vector<std::string> expressions = unconditionalExpressions();
  const PackedList packedExpressions = pack(expressions);
  std::vector<std::uint8_t> conditions = {static_cast<std::uint8_t>(expressions.size() >> 8),
                                          static_cast<std::uint8_t>(expressions.size())};
  conditions.insert(conditions.end(), packedExpressions.bytes.get(),
                    packedExpressions.bytes.get() + packedExpressions.length);
  CMessage request(31);
  request.Add(CKVString(name));
  request.Add(CPointer());
  request.Add(CPointer(block.data(), static_cast<std::uint32_t>(block.size())));
  request.Add(CPointer(conditions.data(), static_cast<std::uint32_t>(conditions.size())));
  return request;
}

using RequestSocket = SocketServerTest;

TEST_F(RequestSocket, CreatesACompanyFileInTheDatabasesFolder) {
  auto c = connect();
  EXPECT_TRUE(callBool(*c, createRequest("Books.TAV")));
  EXPECT_TRUE(std::filesystem::is_regular_file(posix("Zentrovalis VX/Databases/Books.TAV")));
  // A second time the file exists: false, and the reason is there to fetch.
  EXPECT_FALSE(callBool(*c, createRequest("Books.TAV")));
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
    EXPECT_FALSE(callBool(*c, createRequest(name)));
    CMessage open(9);
    open.Add(CKVString("client"));
    open.Add(CKVString(name));
    open.Add(false);
    open.Add(false);
    open.Add(short{1});
    EXPECT_FALSE(callBool(*c, open));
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
