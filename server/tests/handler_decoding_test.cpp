// What the handlers hand the Data Manager and what they answer from it,
// with the operations substituted so that each handler is seen alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "schema/member_indexes.h"
#include "server/tests/support/handler_fixture.h"

namespace {

using message_testing::BytesOf;

// Drives single handlers with hand-built requests while small substitutes take the place of the
// data manager operations. A substitute records what the handler passed in and returns fixed
// values, so a test can check the decoded arguments and the encoded reply separately. It is never
// passed to the handler: declaring it is enough, and it has to stay alive while the request runs.
// Call counters matter most for refused input, where the operation must not be reached at all.
// Replies are compared either element by element or as the full bytes in hex.
std::vector<std::uint8_t> bytesAt(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// The caller owns the returned handle and has to dispose of it. The copy is skipped for an empty
// vector because its data pointer may be null, which memcpy does not allow even for zero bytes.
char** handleOf(const std::vector<std::uint8_t>& bytes) {
  char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// ---- keys ---------------------------------------------------------------------

struct KeyDM : SubstituteDM {
  std::vector<std::uint8_t> seen;  // the first 142 bytes of the buffer handed over
  // No clamped length can be -1, so this value still standing after a request means that the
  // operation was not called.
  std::int32_t seenLength = -1;
  std::uint8_t fill = 0;  // written over the whole of what the operation may write
  std::uint32_t writes = 0;
  bool DMGetKey(DMHandle, std::int16_t, std::int16_t, std::uint16_t, void* key, std::int16_t length,
                std::int32_t* position) override {
    // Taken before the memset below, so it shows the buffer as the handler prepared it. It reads
    // 142 bytes whatever length was passed, which requires the handler to supply a buffer of at
    // least that size.
    seen = bytesAt(key, 142);
    seenLength = length;
    // Writes as many bytes as the test allows, leaving the rest of the buffer as the client's
    // block or zeros. That is how the reply check tells the two parts apart.
    std::memset(key, fill, writes);
    if (position != nullptr) *position = 4242;
    return true;
  }
  bool DMBuildKey(DMHandle, std::int16_t file, std::int16_t index, std::int32_t, void* key) override {
    const schema::IndexDefinition* d = schema::memberIndex(file, index);
    // Fills the whole stored key of the index, without regard to how much the client sent.
    std::memset(key, 0xEE, d->storedKeyLength());
    return true;
  }
};

using KeyRequests = HandlerTest;

// The key length the operation sees is clamped to 0..142, the buffer holds
// the client's block zero-extended, and the reply's P is as long as the
// larger of the block and the length.
TEST_F(KeyRequests, KeyFinderBufferAndReplySizes) {
  // A length of 300 is cut to 142 and -5 is raised to 0. In the last case the block has 20 bytes
  // and the length is 4, so the reply keeps 20 bytes: 4 written by the operation, then 16 of the
  // client's sevens.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::int16_t length;
    std::int32_t expectLength;
    std::uint32_t replySize;
  };
  const Case cases[] = {
      {"4-byte key, length 10", {0x41, 0x42, 0x43, 0x44}, 10, 10, 10},
      {"no key, length 300", {}, 300, 142, 142},
      {"negative length", {1, 2, 3}, -5, 0, 3},
      {"block longer than the length", std::vector<std::uint8_t>(20, 7), 4, 4, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDM dm;
    // The operation writes exactly the clamped length, the most it may. With length -5 it writes
    // nothing, and the reply is the client's own 3 bytes.
    dm.writes = static_cast<std::uint32_t>(c.expectLength);
    dm.fill = 0x5A;
    CMessage request(66);
    request.Add(short{11});
    request.Add(short{2});
    request.Add(static_cast<unsigned short>(0));
    request.Add(CPointer(c.block.data(), static_cast<std::uint32_t>(c.block.size())));
    request.Add(c.length);
    request.Add(true);
    CMessage answer = replyMessage(request);
    EXPECT_EQ(dm.seenLength, c.expectLength);
    // Starts as 142 zeros with the block laid over the front, so leftover bytes behind a short key
    // would fail the comparison.
    std::vector<std::uint8_t> expectSeen(142, 0);
    std::copy(c.block.begin(), c.block.begin() + std::min<std::size_t>(c.block.size(), 142), expectSeen.begin());
    EXPECT_EQ(dm.seen, expectSeen);
    ASSERT_EQ(answer.GetElements(), 3);
    answer.ResetCurrentIndex();
    bool found = false;
    answer.GetNext(found);
    CPointer key;
    answer.GetNext(key);
    std::int32_t position = 0;
    answer.GetNextLong(position);
    EXPECT_TRUE(found);
    ASSERT_EQ(key.SizeOf(), c.replySize);
    for (std::uint32_t i = 0; i < c.replySize; ++i) {
      // Three zones in order: bytes the operation wrote, then what remains of the client's block
      // beyond them, then zeros.
      const std::uint8_t expect =
          i < static_cast<std::uint32_t>(c.expectLength) ? 0x5A : (i < c.block.size() ? c.block[i] : 0);
      ASSERT_EQ(static_cast<const std::uint8_t*>(key)[i], expect) << "byte " << i;
    }
    EXPECT_EQ(position, 4242);
  }
}

// 36 writes the index's whole stored key whatever buffer the client sent:
// a 1-byte buffer is safe and the reply carries the stored key.
TEST_F(KeyRequests, BuildKeyAnswersTheStoredKeyOverAOneByteBuffer) {
  KeyDM dm;
  // Taken from the schema instead of a fixed number, so the test follows the index definition if
  // its key length changes.
  const std::uint16_t stored = schema::memberIndex(11, 2)->storedKeyLength();
  CMessage request(36);
  request.Add(short{11});
  request.Add(short{2});
  request.AddLong(5);
  const std::uint8_t one = 1;
  request.Add(CPointer(&one, 1));
  CMessage answer = replyMessage(request);
  answer.ResetCurrentIndex();
  bool ok = false;
  answer.GetNext(ok);
  CPointer key;
  answer.GetNext(key);
  EXPECT_TRUE(ok);
  EXPECT_EQ(key.SizeOf(), stored);
  EXPECT_EQ(bytesAt(key, key.SizeOf()), std::vector<std::uint8_t>(stored, 0xEE));
}

// ---- records --------------------------------------------------------------------

struct RecordDM : SubstituteDM {
  // The reference copy. The handlers work on the separate handle made from it, so it keeps its
  // 0x11 bytes and later serves as the expected content.
  std::vector<std::uint8_t> server = std::vector<std::uint8_t>(32, 0x11);
  char** held = nullptr;
  bool holdsRecord = true;
  int uses = 0;
  int releases = 0;
  // A marker that is neither null nor a real address and is not dereferenced. It lets a null
  // passed by the handler be told from a call that never came.
  std::int32_t* idPointer = reinterpret_cast<std::int32_t*>(1);
  RecordDM() { held = handleOf(server); }
  // The substitute keeps ownership of the record, so a handler that disposed of it would cause a
  // second disposal here.
  ~RecordDM() override { muDisposeHandle(held); }
  char** DMUseRecord(DMHandle, std::int16_t, std::int32_t) override {
    ++uses;
    // A null return plays the part of a record that is no longer held.
    return holdsRecord ? held : nullptr;
  }
  bool DMReleaseRecord(DMHandle, std::int16_t, std::int32_t) override {
    ++releases;
    return true;
  }
  bool DMNewRecord(DMHandle, std::int16_t, std::int16_t, std::int32_t* id) override {
    idPointer = id;
    if (id != nullptr) *id = 77;
    return true;
  }
};

using RecordRequests = HandlerTest;

// 22: the client's bytes over the server's copy (as many as the shorter
// holds), one release for that use and one for the client's hold; a record
// no longer held releases once.
TEST_F(RecordRequests, ReleaseCopiesTheClientsBytesAndReleasesTwice) {
  // With a client copy of 10 bytes, the first 10 server bytes turn to 0x22 and the other 22 keep
  // 0x11. With 40 bytes all 32 are replaced and the extra 8 are dropped, since writing them would
  // run past the server's block.
  struct Case {
    const char* what;
    bool holds;
    std::size_t clientSize;
    int releases;
  };
  const Case cases[] = {{"shorter copy", true, 10, 2},
                        {"longer copy", true, 40, 2},
                        {"empty copy", true, 0, 2},
                        {"not held", false, 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordDM dm;
    dm.holdsRecord = c.holds;
    const std::vector<std::uint8_t> client(c.clientSize, 0x22);
    CMessage request(22);
    request.Add(short{11});
    request.AddLong(5);
    char** copy = handleOf(client);
    request.Add(copy);
    // Disposed before the request is sent, so the message has to carry its own copy of the bytes.
    muDisposeHandle(copy);
    EXPECT_EQ(reply(request), hex("00000016 00000001 00000011 05 00000001"));
    EXPECT_EQ(dm.releases, c.releases);
    std::vector<std::uint8_t> expect = dm.server;
    // A record that is not held must stay untouched, so the expected bytes then remain all 0x11.
    if (c.holds) std::fill(expect.begin(), expect.begin() + std::min<std::size_t>(c.clientSize, 32), 0x22);
    EXPECT_EQ(bytesAt(*dm.held, 32), expect);
  }
}

// The last element of the request asks for the id. With 1 the reply carries 0x4D, the 77 set by
// the substitute. With 0 the operation gets a null pointer and the reply ends after the boolean.
TEST_F(RecordRequests, NewRecordAnswersTheIdOnlyWhenAsked) {
  RecordDM dm;
  EXPECT_EQ(reply("00000017 00000003 00000017 04 000B 04 0001 05 00000001"),
            hex("00000017 00000002 00000016 05 00000001 09 0000004D"));
  EXPECT_NE(dm.idPointer, nullptr);
  EXPECT_EQ(reply("00000017 00000003 00000017 04 000B 04 0001 05 00000000"),
            hex("00000017 00000001 00000011 05 00000001"));
  EXPECT_EQ(dm.idPointer, nullptr);
}

// A record the server holds goes out whole and stays the server's.
TEST_F(RecordRequests, UseRecordAnswersTheServersCopy) {
  RecordDM dm;
  // The 64 digits are 32 bytes of 0x11, the same number as the 0x20 in front of them. Header,
  // type, length and data give 12 + 1 + 4 + 32 = 49 bytes, or 0x31.
  EXPECT_EQ(reply("0000000F 00000002 00000014 04 000B 09 00000005"),
            hex("0000000F 00000001 00000031 0E 00000020" + std::string(64, '1')));
  // Reads the handle after the reply was built, so sending the record must neither free nor alter
  // it.
  EXPECT_EQ(bytesAt(*dm.held, 32), dm.server);
}

// ---- fixed-size blocks ---------------------------------------------------------------

struct BlockDM : SubstituteDM {
  int calls = 0;
  std::vector<std::uint8_t> seen;
  bool DMSetVersionInfo(DMHandle, char** info) override {
    ++calls;
    seen = bytesAt(*info, muHandleSize(info));
    return true;
  }
  bool DMRegisterUser(DMHandle, std::int16_t, const IMNodeStored* node, std::int16_t kind) override {
    ++calls;
    seen = bytesAt(node->bytes, IMNodeStored::kSize);
    // The kind is appended behind the 52 node bytes, at position 52, so one vector holds both
    // arguments.
    seen.push_back(static_cast<std::uint8_t>(kind));
    return true;
  }
};

using BlockRequests = HandlerTest;

// 54 takes exactly one 24-byte record; 52 a user record of at least 52
// bytes. Anything else answers false and calls nothing.
TEST_F(BlockRequests, VersionAndUserRecordsMustHaveTheirSize) {
  struct Case {
    std::int32_t id;
    std::size_t size;
    bool accepted;
  };
  // The sizes lie on both sides of each limit. For 54 one byte more is refused like one byte less,
  // while 52 accepts 60 bytes.
  const Case cases[] = {{54, 23, false}, {54, 24, true}, {54, 25, false}, {54, 0, false},
                        {52, 51, false}, {52, 52, true}, {52, 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " with " + std::to_string(c.size) + " bytes");
    BlockDM dm;
    std::vector<std::uint8_t> block(c.size);
    for (std::size_t i = 0; i < c.size; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    CMessage request(c.id);
    // The two requests differ in shape: 52 carries its block as a pointer element between two
    // shorts, while 54 consists of the block alone.
    if (c.id == 52) {
      request.Add(short{0});
      request.Add(CPointer(block.data(), static_cast<std::uint32_t>(block.size())));
      request.Add(short{2});
    } else {
      request.Add(block.data(), static_cast<std::uint32_t>(block.size()));
    }
    CMessage answer = replyMessage(request);
    // Starts as the opposite of the expected answer, so a reply without a readable boolean fails
    // instead of passing by chance.
    bool ok = !c.accepted;
    answer.GetAt(0, ok);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(answer.GetElements(), 1);
    EXPECT_EQ(dm.calls, c.accepted ? 1 : 0);
  }
}

// The version record and the user record arrive in network order and reach
// the Data Manager as native numbers.
TEST_F(BlockRequests, RecordsAreConvertedFromNetworkOrder) {
  BlockDM dm;
  std::vector<std::uint8_t> node(52, 0);
  // A native read of these four bytes left unconverted would give 0x02010000 on a little-endian
  // machine, so the check for 0x102 there depends on the conversion.
  node[2] = 0x00, node[3] = 0x00, node[4] = 0x01, node[5] = 0x02;  // user ID 0x102
  node[48] = 0x00, node[49] = 0x02;                                // kind 2
  CMessage request(52);
  request.Add(short{0});
  request.Add(CPointer(node.data(), 52));
  request.Add(short{3});
  reply(request);
  // Stops the test when the operation was not reached. The vector would then be empty and the copy
  // below would read past it.
  ASSERT_EQ(dm.seen.size(), 53u);
  IMNodeStored seen;
  std::memcpy(seen.bytes, dm.seen.data(), 52);
  EXPECT_EQ(seen.Get32(IMNodeStored::kUserID), 0x102);
  EXPECT_EQ(seen.Get16(IMNodeStored::kNodeKind), 2);
  EXPECT_EQ(dm.seen[52], 3);
}

// ---- company-file creation ----------------------------------------------------------

struct CreateDM : SubstituteDM {
  int calls = 0;
  // The texts are copied during the call, so the checks made after the reply do not depend on how
  // long the handler keeps its blocks.
  std::string path, memberTag, listTag, firstName, firstExpression;
  std::uint32_t namesLength = 0, expressionsLength = 0;
  bool hasSequence = false, hasExpressions = false;
  std::int16_t sequence255 = 0;
  std::int32_t filler = 0;
  std::int16_t last = 0;
  bool DMCreateTAVODat(DMHandle, const DMCreateInfo* info, std::int16_t unused) override {
    ++calls;
    path = info->fDataFilePath;
    memberTag = info->fMemberEndTag;
    listTag = info->fListEndTag;
    // Assigning from a character pointer stops at the first NUL, so this keeps just the first
    // name. The length beside it covers the whole list.
    firstName = info->fFieldNames;
    namesLength = info->fFieldNamesLength;
    hasSequence = info->fAltSequence != nullptr;
    // Entry 255 is the last of the 256, so reading it shows that the conversion reaches the end of
    // the table.
    if (hasSequence) sequence255 = info->fAltSequence[255];
    hasExpressions = info->fCondIndexExprs != nullptr;
    if (hasExpressions) firstExpression = info->fCondIndexExprs;
    expressionsLength = info->fCondIndexExprsLength;
    filler = info->fFillerNames;
    last = unused;
    return true;
  }
};

// Builds a block from a big-endian 16-bit count and NUL-ended strings. The count is written as
// given and need not match the strings, which lets a test send a false one: -3 goes out as FF FD.
// dropTail cuts bytes off the end and must not exceed the size of the block.
std::vector<std::uint8_t> table(std::int16_t count, const std::vector<std::string>& strings,
                                std::size_t dropTail = 0) {
  std::vector<std::uint8_t> t = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  for (const std::string& s : strings) {
    t.insert(t.end(), s.begin(), s.end());
    t.push_back(0);
  }
  t.resize(t.size() - dropTail);
  return t;
}

// All four elements are added even when a block is empty, so the ones behind it keep their
// positions.
CMessage createRequest(const char* name, const std::vector<std::uint8_t>& sequence,
                       const std::vector<std::uint8_t>& names, const std::vector<std::uint8_t>& expressions) {
  CMessage request(31);
  request.Add(CKVString(name));
  request.Add(CPointer(sequence.data(), static_cast<std::uint32_t>(sequence.size())));
  request.Add(CPointer(names.data(), static_cast<std::uint32_t>(names.size())));
  request.Add(CPointer(expressions.data(), static_cast<std::uint32_t>(expressions.size())));
  return request;
}

using CreateRequests = HandlerTest;

TEST_F(CreateRequests, FillsTheCreationFromTheBlocks) {
  CreateDM dm;
  std::vector<std::uint8_t> sequence(512, 0);
  // 512 bytes hold 256 entries of two bytes, and entry 255 lies at bytes 510 and 511. Read in
  // network order, 01 02 gives 0x0102.
  sequence[510] = 0x01, sequence[511] = 0x02;
  const auto names = table(3, {"<m>", "<l>", "name1"});
  const auto expressions = table(1, {"x > 1"});
  CMessage answer = replyMessage(createRequest("Books.TAV", sequence, names, expressions));
  bool ok = false;
  answer.GetAt(0, ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(dm.calls, 1);
  EXPECT_EQ(dm.path, std::string(MakeDatabasePath("Books.TAV")));
  EXPECT_EQ(dm.memberTag, "<m>");
  EXPECT_EQ(dm.listTag, "<l>");
  EXPECT_EQ(dm.firstName, "name1");
  // The count and both tags are taken off the front, leaving "name1" with its NUL, 6 bytes. The
  // expressions lose just their count, and "x > 1" with its NUL is 6 bytes too.
  EXPECT_EQ(dm.namesLength, 6u);
  EXPECT_TRUE(dm.hasSequence);
  EXPECT_EQ(dm.sequence255, 0x0102);
  EXPECT_EQ(dm.firstExpression, "x > 1");
  EXPECT_EQ(dm.expressionsLength, 6u);
  EXPECT_EQ(dm.filler, 1);
  EXPECT_EQ(dm.last, 2);
}

// Refused without a call: a bad name, a sequence that is neither empty nor
// 512 bytes, a field-name table that is empty, counts 2 or less, or whose
// tags do not end inside it.
TEST_F(CreateRequests, RefusesBadBlocksWithoutCalling) {
  const auto good = table(3, {"<m>", "<l>", "n"});
  struct Case {
    const char* what;
    const char* name;
    std::size_t sequenceSize;
    std::vector<std::uint8_t> names;
    std::vector<std::uint8_t> expressions;
    bool accepted;
  };
  // Apart from the first case, each row spoils one thing in an otherwise good request. A count of
  // 2 covers the two tags and no field name. Dropping one byte removes the NUL after the list tag,
  // so its text would run off the block. A single byte of expressions cannot hold the count,
  // although no expressions at all are fine.
  const Case cases[] = {
      {"no sequence, no expressions", "A", 0, good, {}, true},
      {"10-byte sequence", "A", 10, good, {}, false},
      {"511-byte sequence", "A", 511, good, {}, false},
      {"empty table", "A", 0, {}, {}, false},
      {"count 2", "A", 0, table(2, {"<m>", "<l>", "n"}), {}, false},
      {"count negative", "A", 0, table(-3, {"<m>", "<l>", "n"}), {}, false},
      {"list tag not ended", "A", 0, table(3, {"<m>", "<l>"}, 1), {}, false},
      {"only a count", "A", 0, table(3, {}), {}, false},
      {"1-byte expressions", "A", 0, good, {0x00}, false},
      {"colon", "a:b", 0, good, {}, false},
      {"slash", "../x", 0, good, {}, false},
      {"dot dot", "..", 0, good, {}, false},
      {"empty name", "", 0, good, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateDM dm;
    CMessage answer =
        replyMessage(createRequest(c.name, std::vector<std::uint8_t>(c.sequenceSize, 0), c.names, c.expressions));
    bool ok = !c.accepted;
    answer.GetAt(0, ok);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(dm.calls, c.accepted ? 1 : 0);
    // Empty blocks have to arrive as null pointers, which is how the operation learns that there
    // is no sequence and no expressions.
    if (c.accepted) {
      EXPECT_FALSE(dm.hasSequence);
      EXPECT_FALSE(dm.hasExpressions);
    }
  }
}

// ---- names --------------------------------------------------------------------------

struct NameDM : SubstituteDM {
  int calls = 0;
  bool DMOpenDataFile(DMHandle, const char*, const char*, bool, bool, std::int16_t) override {
    ++calls;
    return false;
  }
  bool DMDeleteDatabase(DMHandle, const char*) override {
    ++calls;
    // Answers true, so a bad name that got this far would change the reply to request 1.
    return true;
  }
  char** DMGetVersionInfoForFile(DMHandle, const char*) override {
    ++calls;
    return muAllocHandle(24);
  }
};

using NameRequests = HandlerTest;

// Names the Data Manager refuses never reach it: 1 and 9 answer false, 92
// 24 zero bytes.
TEST_F(NameRequests, HostileNamesAreRefusedBeforeTheDataManager) {
  // Built with its length, because a plain literal would end at the NUL and become "a", an
  // ordinary name.
  const std::string nul("a\0b", 3);
  const std::string names[] = {"", ".", "..", "../Books.TAV", "a/b", "a:b", ":", nul, "x/"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    NameDM dm;
    CMessage del(1);
    del.Add(CKVString(name.data(), static_cast<int>(name.size())));
    EXPECT_EQ(reply(del), hex("00000001 00000001 00000011 05 00000000"));
    CMessage open(9);
    open.Add(CKVString("client"));
    open.Add(CKVString(name.data(), static_cast<int>(name.size())));
    open.Add(false);
    open.Add(false);
    open.Add(short{1});
    EXPECT_EQ(reply(open), hex("00000009 00000001 00000011 05 00000000"));
    CMessage info(92);
    info.Add(CKVString(name.data(), static_cast<int>(name.size())));
    // 0x18 is 24, and the 48 zero digits are those 24 bytes. A refusal thus has the size of a
    // normal version record.
    EXPECT_EQ(reply(info), hex("0000005C 00000001 00000029 0F 00000018" + std::string(48, '0')));
    // Needed most for the open request: the substitute answers false as well, so the reply alone
    // would not show whether the name had been stopped earlier.
    EXPECT_EQ(dm.calls, 0);
  }
}

// An empty first text refuses the open although the file name is good. The second request leaves
// out everything after the two texts and still reaches the operation, so those elements may be
// missing. Its reply is ignored, as the substitute refuses the open anyway.
TEST_F(NameRequests, OpenNeedsItsFirstText) {
  NameDM dm;
  CMessage open(9);
  open.Add(CKVString(""));
  open.Add(CKVString("Books.TAV"));
  EXPECT_EQ(reply(open), hex("00000009 00000001 00000011 05 00000000"));
  EXPECT_EQ(dm.calls, 0);
  CMessage named(9);
  named.Add(CKVString("client"));
  named.Add(CKVString("Books.TAV"));
  reply(named);
  EXPECT_EQ(dm.calls, 1);
}

}  // namespace

namespace {

// ---- the first read of the card file --------------------------------------------------

struct CardDM : SubstituteDM {
  std::int16_t users = 1;
  int cards = 3;
  int next = 0;
  std::vector<std::int32_t> released;
  std::vector<std::vector<std::uint8_t>> records;
  // Hands out the next card, or null after the last one. The position is ten times the number of
  // cards given so far: 10, 20, 30. A handle stays valid until the next card is asked for, because
  // the previous one is disposed of here.
  char** card(std::int32_t* position) {
    if (next >= cards) return nullptr;
    std::vector<std::uint8_t> bytes(32, 0);
    // The lowest of the four ID bytes at offsets 8 to 11, so the cards have the IDs 100, 101 and
    // 102.
    bytes[11] = static_cast<std::uint8_t>(100 + next);  // record ID at offset 8, big-endian
    ++next;
    *position = next * 10;
    records.push_back(bytes);
    muDisposeHandle(fLast);
    fLast = handleOf(bytes);
    return fLast;
  }
  ~CardDM() override { muDisposeHandle(fLast); }
  std::int16_t DMCountUsers(DMHandle) override { return users; }
  char** DMFirstRecord(DMHandle, std::int16_t file, std::int16_t index, std::int32_t* position) override {
    EXPECT_EQ(file, 11);
    EXPECT_EQ(index, 2);
    // Starting over here means that an unwanted second pass would release all the cards again and
    // be noticed.
    next = 0;
    return card(position);
  }
  char** DMNextRecord(DMHandle, std::int16_t file, std::int16_t index, std::int32_t* position) override {
    EXPECT_EQ(file, 11);
    EXPECT_EQ(index, 2);
    // The caller has to pass back the position it got from the previous card, since the next one
    // is found from there.
    EXPECT_EQ(*position, next * 10);
    return card(position);
  }
  bool DMReleaseRecord(DMHandle, std::int16_t file, std::int32_t id) override {
    EXPECT_EQ(file, 11);
    released.push_back(id);
    return true;
  }

 private:
  char** fLast = nullptr;
};

using CardFileRead = HandlerTest;

// Once per run, and only for a sole user: every card read along index 2
// and released at once, and one log line with the count.
TEST_F(CardFileRead, ReadsTheCardFileOnceForASoleUser) {
  // One object serves both parts of the test because it remembers whether the read was done. The
  // refused attempt with two users must not count as that one read.
  ServerDM handlers;
  {
    CardDM dm;
    dm.users = 2;
    handlers.SpeedupInitialFileAccess(fHandle);
    EXPECT_TRUE(dm.released.empty());
  }
  CardDM dm;
  ::testing::internal::CaptureStderr();
  handlers.SpeedupInitialFileAccess(fHandle);
  // This repeat has to do nothing. Another pass would make six released IDs instead of three and a
  // second "cached" in the log.
  handlers.SpeedupInitialFileAccess(fHandle);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(dm.released, (std::vector<std::int32_t>{100, 101, 102}));
  EXPECT_NE(log.find("cached 3 card records"), std::string::npos) << log;
  // Searches again just behind the start of the first match, so finding nothing means that the
  // word was logged once.
  EXPECT_EQ(log.find("cached", log.find("cached") + 1), std::string::npos) << log;
}

}  // namespace
