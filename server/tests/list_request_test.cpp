// Requests 117 and 118: replies matched byte for byte over substituted list
// builds, then real builds over a company file on a real connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"
#include "message/fixed_records.h"
#include "server/net/server_net.h"
#include "server/notify/im_manager.h"
#include "server/tests/support/handler_fixture.h"
#include "server/tests/support/socket_server.h"
#include "testing/hex_bytes.h"
#include "testing/lists/id_lists.h"
#include "testing/lists/link_records.h"
#include "testing/lists/memory_file_reads.h"
#include "testing/server/company_file_requests.h"

namespace {

using testing_support::hexBytes;
using Ids = std::vector<std::int32_t>;

// Catalogue fields of member file 15 (the text at 140, the record id) and
// of member file 13 (the record id).
constexpr std::int32_t kSaleText = 7904;
// In the wire bytes below 7904 appears as 00001EE0 and 7876 as 00001EC4.
constexpr std::int32_t kSaleId = 7876;
constexpr std::int32_t kJobId = 6826;

// The client's side of a list request: criteria, parameters and sort order
// in their wire forms.
struct ListRequest {
  // Has to stay ahead of criteria and parameters: members are built in declaration order, and both
  // take a reference to it.
  MemoryFileReads reads;
  ComparisonCriteria criteria{reads};
  ListUIData parameters{reads};
  ListSorter sorter;

  // The message is read by position, so the order is fixed: list number, criteria, parameters,
  // sort order. Building leaves the request unchanged, so a test can add to it and build again.
  CMessage build(std::int32_t listId) const {
    CMessage m(117);
    m.AddLong(listId);
    criteria.EncodeWithMessage(m);
    parameters.EncodeWithMessage(m);
    sorter.EncodeWithMessage(m);
    return m;
  }
  // The length travels apart from the key's own size, which lets a test claim more bytes than it
  // sends, or a negative number.
  CMessage link(std::int16_t file, int index, std::vector<std::uint8_t> const& key, int length, bool ascending,
                bool restrict) const {
    CMessage m(118);
    m.AddLong(0);
    m.Add(file);
    m.Add(index);
    m.Add(CPointer(key.data(), static_cast<std::uint32_t>(key.size())));
    m.Add(length);
    m.Add(ascending);
    m.Add(restrict);
    criteria.EncodeWithMessage(m);
    return m;
  }
};

// Criteria that claim 13 criteria: more than the object holds.
void AddHostileCriteria(CMessage& m) {
  // Thirteen entries really follow the count, so a refusal cannot be put down to a message that
  // merely ends early.
  m.Add(13);
  for (int i = 0; i < 13; ++i) {
    m.Add(short{0});
    m.Add(short{0});
    m.AddULong(4);
    m.AddLong(0);
  }
  m.Add(0);
}

// The list builds answered from what the test sets, recording what the
// handlers hand over.
class ListDM : public SubstituteDM {
 public:
  char** DMBuildList(FileAccess&, std::int32_t listID, ComparisonCriteria& criteria, ListUIData&,
                     ListSorter& sorter, int& error) override {
    seenList = listID;
    seenCriteria = criteria.GetCriteriaCount();
    // Counted before the next line adds a key, so this is the number of keys the client sent. The
    // added key then shows whether the reply is encoded from the sorter after the build.
    seenSorts = sorter.SortCount();
    sorter.AddSort(kSaleId);
    error = answerError;
    // Null means that there is no list, while a handle made from empty ids is a list with nothing
    // in it; the replies tell the two apart by their first field.
    return answer ? lists_testing::ListOf(ids) : nullptr;
  }
  char** DMBuildLinkList(FileAccess&, std::int32_t listID, std::int16_t file, int index, void* key, int length,
                         bool ascending, bool restrict, ComparisonCriteria&, int& error) override {
    seenList = listID;
    seenLink = {file, static_cast<std::int16_t>(index), static_cast<std::int16_t>(length),
                static_cast<std::int16_t>(ascending), static_cast<std::int16_t>(restrict)};
    // Copies as many bytes as the length says, not as many as the client sent, so the handler must
    // have enlarged a short key first. A negative length would give an invalid range here; the
    // link test sees -4 arrive as 0.
    seenKey.assign(static_cast<std::uint8_t*>(key), static_cast<std::uint8_t*>(key) + length);
    error = answerError;
    return answer ? lists_testing::ListOf(ids) : nullptr;
  }

  bool answer = true;
  Ids ids;
  int answerError = 0;
  // Stays -1 until one of the builds is called, which is how a test proves that a request was
  // refused earlier.
  std::int32_t seenList = -1;
  int seenCriteria = -1;
  int seenSorts = -1;
  std::vector<std::int16_t> seenLink;
  std::vector<std::uint8_t> seenKey;
};

using ListRequests = HandlerTest;

TEST_F(ListRequests, BuildListAnswersBigEndianIdsThenTheSortOrderAndTheError) {
  ListDM dm;
  // The four different bytes of 0x01020304 would expose a wrong byte order, and -2 must come out
  // as FFFFFFFE.
  dm.ids = {1, 0x01020304, -2};
  ListRequest client;
  client.criteria.AddCriteriaAndDataField(3, kCmprEQ, 15, 12, kDataTypeShort);
  client.sorter.SetFileId(15);
  client.sorter.AddSort(kSaleText);
  // The header holds the request number 117, 11 fields and 77 bytes in all: 12 for the header, 5
  // for the flag, 17 for the list, 38 for the sort order and 5 for the error. A sort order is its
  // key count, the file and three longs per key.
  EXPECT_EQ(reply(client.build(26)),
            hex("00000075 0000000B 0000004D"
                "05 00000001"
                "0E 0000000C 00000001 01020304 FFFFFFFE"
                // The sort order as the build left it: the client's key and
                // the one the build added.
                "07 00000002 04 000F 09 00001EE0 09 FFFFFFFF 09 FFFFFFFF 09 00001EC4 09 FFFFFFFF 09 FFFFFFFF"
                "07 00000000"));
  EXPECT_EQ(dm.seenList, 26);
  EXPECT_EQ(dm.seenCriteria, 1);
  EXPECT_EQ(dm.seenSorts, 1);

  // No list: b false, an empty H, the builder's error.
  dm.answer = false;
  // The substitute still adds its key when it has no list, so the reply carries one key with file
  // 0, and the error passes through unchanged.
  dm.answerError = 7;
  ListRequest plain;
  EXPECT_EQ(reply(plain.build(26)),
            hex("00000075 00000008 00000032"
                "05 00000000 0E 00000000"
                "07 00000001 04 0000 09 00001EC4 09 FFFFFFFF 09 FFFFFFFF"
                "07 00000007"));
}

TEST_F(ListRequests, BuildLinkListZeroExtendsTheKeyToItsLength) {
  ListDM dm;
  ListRequest client;
  // An empty list is a list.
  EXPECT_EQ(reply(client.link(7, 2, {0, 0, 0, 5}, 6, false, true)),
            hex("00000076 00000003 0000001B 05 00000001 0E 00000000 07 00000000"));
  // Length 6 with a key of 4 bytes: the two missing bytes are appended as zeros, and the flags
  // arrive as 0 and 1.
  EXPECT_EQ(dm.seenLink, (std::vector<std::int16_t>{7, 2, 6, 0, 1}));
  EXPECT_EQ(dm.seenKey, (std::vector<std::uint8_t>{0, 0, 0, 5, 0, 0}));

  dm.ids = {0x11223344};
  // A negative length with an empty key reaches the build as length 0. The reply to 118 has no
  // sort order, so it has 3 fields: 12 + 5 + 9 + 5 = 31 bytes, or 1F.
  EXPECT_EQ(reply(client.link(13, 3, {}, -4, true, false)),
            hex("00000076 00000003 0000001F 05 00000001 0E 00000004 11223344 07 00000000"));
  EXPECT_EQ(dm.seenLink, (std::vector<std::int16_t>{13, 3, 0, 1, 0}));
}

TEST_F(ListRequests, HostileCriteriaAreRefusedBeforeAnyBuild) {
  ListDM dm;
  CMessage build(117);
  build.AddLong(26);
  AddHostileCriteria(build);
  // The refusal keeps the reply's layout so that a client can still read it by position: false, an
  // empty list, for 117 a sort count of zero, then error 0x546, which is 1350.
  EXPECT_EQ(reply(build), hex("00000075 00000004 00000020 05 00000000 0E 00000000 07 00000000 07 00000546"));
  CMessage link(118);
  link.AddLong(0);
  link.Add(short{7});
  link.Add(2);
  link.Add(CPointer());
  link.Add(0);
  link.Add(true);
  link.Add(false);
  AddHostileCriteria(link);
  EXPECT_EQ(reply(link), hex("00000076 00000003 0000001B 05 00000000 0E 00000000 07 00000546"));
  EXPECT_EQ(dm.seenList, -1);
}

// ---- Over a real connection -------------------------------------------------------

class ListSocket : public SocketServerTest {
 protected:
  void SetUp() override {
    SocketServerTest::SetUp();
    auto maker = connect();
    ASSERT_TRUE(callBool(*maker, companyFileCreateRequest("Books.TAV")));
    maker->Close();
    // The second connection asks for exclusive use, so the first must be completely gone from the
    // server, not just closed on this side.
    ASSERT_TRUE(pumpUntil([] { return ServerNet::m_globalsMap.empty(); }, {}));
    fClient = connect();
    // Exclusive, with transactions, and a registered user: what record
    // changes need.
    CMessage withTransactions(9);
    withTransactions.Add(CKVString("client"));
    withTransactions.Add(CKVString("Books.TAV"));
    withTransactions.Add(true);
    withTransactions.Add(true);
    withTransactions.Add(short{1});
    ASSERT_TRUE(callBool(*fClient, withTransactions));
    IMNodeStored node;
    node.Set32(IMNodeStored::kUserID, 30000);
    node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "App");
    node.Set16(IMNodeStored::kNodeKind, kIMKindApplication);
    // Swaps the numeric fields in place, so it must follow the last Set call and come before the
    // bytes are copied into the message.
    SwapNumericFields(node.bytes, IMNodeStored::kNumericFields);
    CMessage registration(52);
    registration.Add(short{0});
    registration.Add(CPointer(node.bytes, sizeof node.bytes));
    registration.Add(short{kIMKindApplication});
    ASSERT_TRUE(callBool(*fClient, registration));
  }

  // Writes the image as a new record of its member file (inside the
  // caller's transaction); the identifier the server gave it.
  std::int32_t put(RecordImage image) {
    // Adding a record takes three requests: 23 creates it and yields its identifier, 15 reads and
    // holds it, and 22 releases it with the new contents. The image is a copy, so the caller's
    // record keeps its old identifier.
    CMessage made(23);
    made.Add(image.file());
    // The image is big-endian; its word at byte 12 goes out as a number in the creating request.
    made.Add(static_cast<std::int16_t>(codec::load_be16(image.bytes().data() + 12)));
    made.Add(true);
    CMessage const answer = callMessage(*fClient, made);
    std::int32_t id = 0;
    answer.GetLongAt(1, id);
    EXPECT_NE(id, 0);
    // Must happen before the release, or the record would be written with the identifier the test
    // typed in, such as 0.
    codec::store_be32(image.bytes().data() + 8, static_cast<std::uint32_t>(id));
    // Read (held), then released with the client's copy, which writes it.
    CMessage read(15);
    read.Add(image.file());
    read.AddLong(id);
    call(*fClient, read);
    CMessage release(22);
    release.Add(image.file());
    release.AddLong(id);
    char** copy = muAllocHandle(static_cast<std::int32_t>(image.bytes().size()));
    std::memcpy(*copy, image.bytes().data(), image.bytes().size());
    release.Add(copy);
    // Disposed before the request is sent, which relies on Add having put the bytes themselves
    // into the message.
    muDisposeHandle(copy);
    EXPECT_TRUE(callBool(*fClient, release));
    return id;
  }
  template <typename Typed>
  std::int32_t put(Typed const& typed) {
    // A RecordImage argument takes the plain overload, because a non-template wins an equal match,
    // so this does not call itself.
    return put(typed.image());
  }
  // A failed ASSERT leaves this function but not the calling test. If 49 fails, the writes do not
  // run and the caller's identifiers keep their starting values.
  void inTransaction(std::function<void()> const& writes) {
    ASSERT_TRUE(callBool(*fClient, CMessage(49)));
    writes();
    ASSERT_TRUE(callBool(*fClient, CMessage(51)));
  }

  // b, the ids of H, and the error; for 117 the sort keys left between.
  struct Answer {
    bool built = false;
    Ids ids;
    int sorts = -1;
    int error = -1;
  };
  Answer ask(CMessage const& request) {
    CMessage reply = callMessage(*fClient, request);
    Answer a;
    reply.ResetCurrentIndex();
    reply.GetNext(a.built);
    CPointer list;
    reply.GetNext(list);
    // Stops before an incomplete identifier: 10 bytes would give the ones at 0 and 4 and ignore
    // the last two.
    for (std::uint32_t at = 0; at + 4 <= list.SizeOf(); at += 4) {
      a.ids.push_back(static_cast<std::int32_t>(
          codec::load_be32(static_cast<std::uint8_t const*>(static_cast<void const*>(list)) + at)));
    }
    // Reading the sorter also moves the position past it. Without this step the sort count of a
    // 117 reply would be taken for the error; for 118 sorts stays -1.
    if (request.GetID() == 117) {
      ListSorter sorter;
      sorter.InitWithMessage(reply);
      a.sorts = sorter.SortCount();
    }
    reply.GetNext(a.error);
    return a;
  }

  std::unique_ptr<TestClient> fClient;
};

std::vector<std::uint8_t> Be32(std::int32_t v) {
  std::vector<std::uint8_t> b(4);
  codec::store_be32(b.data(), static_cast<std::uint32_t>(v));
  return b;
}

TEST_F(ListSocket, LinkListOfOneTransactionsLines) {
  Ids lines;
  inTransaction([&] {
    put(WindowLine{0, 2, 0, 19});
    lines.push_back(put(WindowLine{0, 1, 1, 19}));
    put(WindowLine{0, 3, 0, 19});
    // The line with third value 0 is written last but expected first, so the order written cannot
    // pass for the index order. The lines whose second value is 2 or 3 must not appear.
    lines.insert(lines.begin(), put(WindowLine{0, 1, 0, 19}));
  });
  ListRequest client;
  Answer const a = ask(client.link(7, 2, Be32(1), 4, true, false));
  EXPECT_TRUE(a.built);
  EXPECT_EQ(a.ids, lines);
  EXPECT_EQ(a.error, 0);
  Answer const reversed = ask(client.link(7, 2, Be32(1), 4, false, false));
  EXPECT_EQ(reversed.ids, (Ids{lines[1], lines[0]}));
}

TEST_F(ListSocket, SalesAndJobListsWithACriterionAndASortKey) {
  std::int32_t a1 = 0, b = 0, a2 = 0, job1 = 0, job2 = 0, job3 = 0;
  inTransaction([&] {
    a1 = put(SaleRecord{0, 22, "A", 2});
    b = put(SaleRecord{0, 22, "B", 0});
    a2 = put(SaleRecord{0, 22, "A", 1});
    put(SaleRecord{0, 23, "A", 0});
    job1 = put(JobRecord{0, 0, "Zed"});
    job2 = put(JobRecord{0, 0, "Amy"});
    job3 = put(JobRecord{0, 0, "Max"});
    put(JobRecord{0, 1, "Bob"});
  });

  // Index order: kind, text, then the word at 132.
  ListRequest unsorted;
  // A with 1 comes before A with 2, then B; the record of kind 23 is left out.
  EXPECT_EQ(ask(unsorted.build(26)).ids, (Ids{a2, a1, b}));
  ListRequest sales;
  sales.sorter.SetFileId(15);
  sales.sorter.AddSort(kSaleId);
  Answer const sorted = ask(sales.build(26));
  EXPECT_TRUE(sorted.built);
  EXPECT_EQ(sorted.ids, (Ids{a1, b, a2}));
  // The sort order comes back empty after a sorted build, unlike the empty list in the next test,
  // which keeps its key.
  EXPECT_EQ(sorted.sorts, 0);
  // The identifier sort is still in the request, so removing b leaves a1 before a2, the reverse of
  // their index order.
  sales.criteria.AddCriteriaAndDataField(b, kCmprNE, 15, 8, kDataTypeRecordId);
  EXPECT_EQ(ask(sales.build(26)).ids, (Ids{a1, a2}));

  ListRequest jobs;
  jobs.criteria.AddCriteriaAndDataField(job3, kCmprNE, 13, 8, kDataTypeRecordId);
  jobs.sorter.SetFileId(13);
  jobs.sorter.AddSort(kJobId);
  EXPECT_EQ(ask(jobs.build(80)).ids, (Ids{job1, job2}));
  ListRequest byName;
  // Without a sort key the names decide: Amy, Max, Zed. Bob's record, with second value 1, is not
  // in list 80.
  EXPECT_EQ(ask(byName.build(80)).ids, (Ids{job2, job3, job1}));
}

TEST_F(ListSocket, ListsWithNothingToListAnswerAnEmptyList) {
  inTransaction([&] { put(WindowLine{0, 1, 0, 19}); });
  ListRequest client;
  client.sorter.SetFileId(15);
  client.sorter.AddSort(kSaleText);
  // 27 has no purchase here; an empty list keeps the sort order.
  Answer const purchases = ask(client.build(27));
  EXPECT_TRUE(purchases.built);
  EXPECT_TRUE(purchases.ids.empty());
  EXPECT_EQ(purchases.sorts, 1);
  EXPECT_EQ(purchases.error, 0);
  // 0 is no list at all.
  Answer const none = ask(client.build(0));
  EXPECT_FALSE(none.built);
  EXPECT_TRUE(none.ids.empty());
}

TEST_F(ListSocket, HostileCriteriaAnswerTheCriteriaError) {
  CMessage build(117);
  build.AddLong(26);
  AddHostileCriteria(build);
  Answer const a = ask(build);
  EXPECT_FALSE(a.built);
  EXPECT_EQ(a.error, 1350);
  // The connection goes on serving.
  ListRequest client;
  EXPECT_TRUE(ask(client.build(26)).built);
}

}  // namespace
