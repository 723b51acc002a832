/*
 * Checks which bytes the byte order helpers swap and which they must leave alone. Each test fills
 * a record, block or Handle, converts it in place and compares the result with bytes written out
 * by hand; several then convert back to show that nothing was lost. Because conversion overwrites
 * its input, a test that needs the native form later copies it first. The Handles are owned by the
 * tests, which dispose of them. Calls with a null argument have no expectation after them:
 * returning at all is the check.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/c_pointer.h"
#include "foundation/handles.h"
#include "message/byte_order_helpers.h"
#include "message/message.h"
#include "testing/hex_bytes.h"

using testing_support::hexBytes;

namespace {

// Works for a type that has a bytes array and a kSize. The result is a copy, so a later conversion
// of the record does not change it.
template <typename Record>
std::vector<std::uint8_t> BytesOf(Record const& record) {
  return {record.bytes, record.bytes + Record::kSize};
}

// The length comes from the Handle itself, so a helper that resized the block would fail the
// comparison too.
std::vector<std::uint8_t> HandleBytes(char** h) {
  auto const* p = reinterpret_cast<std::uint8_t const*>(*h);
  return {p, p + muHandleSize(h)};
}

// The caller owns the Handle and must release it with muDisposeHandle.
char** HandleOf(std::vector<std::uint8_t> const& bytes) {
  char** h = muAllocHandle(static_cast<std::int32_t>(bytes.size()));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

// The start-up record as the version reply sends it, written out by field.
TEST(ByteOrderHelpers, StartUpRecordGoesOutMostSignificantByteFirst) {
  DMINIT_STRUCT record;
  record.Set16(DMINIT_STRUCT::kMajorVersion, 13);
  record.Set16(DMINIT_STRUCT::kReleaseStage, 128);
  record.Set16(DMINIT_STRUCT::kThirdVersion, 4);
  ASSERT_TRUE(record.SetText(DMINIT_STRUCT::kVersionText, DMINIT_STRUCT::kVersionTextWidth, "13.0.4"));
  // The engine version is three 16-bit words from offset 30. Setting only the middle one shows
  // that each word is swapped on its own: 0102 must appear at 32, with zeros on both sides.
  record.Set16(DMINIT_STRUCT::kEngineVersion + 2, 0x0102);
  ASSERT_TRUE(record.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth, "HD:App"));
  record.SetFileType(0, "DATA");
  record.SetFileType(1, "LkFl");
  record.SetFileCreator(2, "RARE");
  record.Set32(DMINIT_STRUCT::kNotifyHandle, 0x0A0B0C0D);
  record.Set16(DMINIT_STRUCT::kPathStyle, 2);
  ASSERT_TRUE(record.SetText(DMINIT_STRUCT::kServerName, DMINIT_STRUCT::kServerNameWidth, "srv"));

  CHostToNetworkByteOrderHelper::DMConfig(record);

  // All 374 bytes are compared, so every gap, unset field and text tail that no put call covers
  // must be zero, and the record must have exactly this size.
  std::vector<std::uint8_t> expected(374, 0);
  auto put = [&expected](std::size_t offset, char const* hex) {
    std::vector<std::uint8_t> const bytes = hexBytes(hex);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
  };
  // 13 is 000D at offset 2, 128 is 0080 at 6 and 4 is 0004 at 8. The words at 0 and 4 were never
  // set.
  put(0, "0000 000D 0000 0080 0004");
  put(10, "31332E302E34");  // "13.0.4"
  put(30, "0000 0102 0000");
  put(36, "48443A417070");  // "HD:App"
  // The path field runs from 36 to 296, which is 260 bytes. Three four-character types follow it,
  // then three creators from 308, so creator 2 lies at 308 + 2 * 4 = 316. These codes are text and
  // keep their order.
  put(296, "44415441 4C6B466C 00000000");
  put(308, "00000000 00000000 52415245");
  put(320, "0A0B0C0D 0002");
  put(342, "737276");  // "srv"
  EXPECT_EQ(BytesOf(record), expected);

  CNetworkToHostByteOrderHelper::DMConfig(record);
  EXPECT_EQ(record.Get16(DMINIT_STRUCT::kMajorVersion), 13);
  EXPECT_EQ(record.Get32(DMINIT_STRUCT::kNotifyHandle), 0x0A0B0C0D);
  EXPECT_EQ(record.GetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth), "HD:App");
  EXPECT_EQ(record.GetFileType(0), "DATA");
}

TEST(ByteOrderHelpers, TextFieldsRefuseWhatDoesNotFitWithItsTerminator) {
  DMINIT_STRUCT record;
  // 259 characters and the terminator fill the 260-byte field exactly; one more character must be
  // refused with the earlier text left in place.
  std::string const longest(259, 'p');
  EXPECT_TRUE(record.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth, longest));
  EXPECT_FALSE(record.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth, longest + "q"));
  EXPECT_EQ(record.GetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth), longest);
  // The first byte after the path field: a terminator or character written too far would show here
  // when it is not zero.
  EXPECT_EQ(record.bytes[DMINIT_STRUCT::kFileTypes], 0);
}

TEST(ByteOrderHelpers, VersionRecordConvertsItsNumbersOnly) {
  VER_INFO record;
  record.Set16(0, 0x0102);
  record.Set16(2, 0x0304);
  // Copies the eight letters without the literal's terminator, which would otherwise land in the
  // number at offset 12.
  std::memcpy(record.bytes + 4, "ABCDEFGH", 8);
  record.Set16(12, 0x0506);
  record.Set16(14, 0x0708);
  record.Set32(16, 0x090A0B0C);
  record.Set16(20, 0x0D0E);
  record.Set16(22, 0x0F10);
  CHostToNetworkByteOrderHelper::VersionInfo(record);
  EXPECT_EQ(BytesOf(record), hexBytes("0102 0304 4142434445464748 0506 0708 090A0B0C 0D0E 0F10"));
  CNetworkToHostByteOrderHelper::VersionInfo(record);
  EXPECT_EQ(record.Get32(16), 0x090A0B0C);
}

TEST(ByteOrderHelpers, UserRecordsSingleAndInAList) {
  IMNodeStored node;
  node.bytes[IMNodeStored::kRecordVersion] = 2;
  node.bytes[IMNodeStored::kProtocol] = 3;
  node.Set32(IMNodeStored::kUserID, 0x11223344);
  ASSERT_TRUE(node.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, "Ann"));
  // The network ID is put in as raw bytes already in wire order. It must pass unchanged, while the
  // user ID and the node kind around it are swapped.
  std::memcpy(node.bytes + IMNodeStored::kNetworkID, "\x7F\x00\x00\x01\x12\x34", 6);
  node.Set16(IMNodeStored::kNodeKind, 2);
  node.bytes[IMNodeStored::kNotificationsRequested] = 1;
  // Taken before the conversion below rewrites node; the list is built from this native copy.
  IMNodeStored const host = node;

  std::vector<std::uint8_t> const wire = hexBytes(
      "02 03 11223344 416E6E 0000000000000000000000000000000000000000000000"
      "7F000001 1234 00000000000000000000 0002 01 00");
  ASSERT_EQ(wire.size(), 52u);
  CHostToNetworkByteOrderHelper::NodeStored(&node);
  EXPECT_EQ(BytesOf(node), wire);
  CHostToNetworkByteOrderHelper::NodeStored(nullptr);

  // Two whole records and a stray tail: the records convert, the tail not.
  std::vector<std::uint8_t> list = BytesOf(host);
  list.insert(list.end(), host.bytes, host.bytes + 52);
  list.insert(list.end(), {0xAA, 0xBB, 0xCC});
  // 2 * 52 + 3 = 107 bytes, so the record count has to be rounded down to 2.
  char** h = HandleOf(list);
  CHostToNetworkByteOrderHelper::NodeStoredList(h);
  std::vector<std::uint8_t> expected = wire;
  expected.insert(expected.end(), wire.begin(), wire.end());
  expected.insert(expected.end(), {0xAA, 0xBB, 0xCC});
  EXPECT_EQ(HandleBytes(h), expected);
  CNetworkToHostByteOrderHelper::NodeStoredList(h);
  EXPECT_EQ(HandleBytes(h), list);
  muDisposeHandle(h);
  CNetworkToHostByteOrderHelper::NodeStoredList(nullptr);
}

TEST(ByteOrderHelpers, ListsOfIdentifiersAndSixteenBitValues) {
  // Native identifiers 1 and 0x01020304, then a list that skips 4 bytes.
  std::int32_t const ids[2] = {1, 0x01020304};
  char** h = muAllocHandle(8);
  std::memcpy(*h, ids, 8);
  CHostToNetworkByteOrderHelper::HList(h, 4);
  EXPECT_EQ(HandleBytes(h), hexBytes("00000001 01020304"));
  // The third argument is the number of leading bytes to skip. Only the identifier at offset 4
  // returns to native order; the first stays as it was sent.
  CNetworkToHostByteOrderHelper::HList(h, 4, 4);
  std::int32_t second = 0;
  std::memcpy(&second, *h + 4, 4);
  EXPECT_EQ(second, 0x01020304);
  // The skipped leading bytes stay as they were.
  EXPECT_EQ(std::vector<std::uint8_t>(*h, *h + 4), hexBytes("00000001"));
  // Item size 1 and 0 leave the bytes; a null Handle is nothing.
  std::vector<std::uint8_t> const before = HandleBytes(h);
  CHostToNetworkByteOrderHelper::HList(h, 1);
  CHostToNetworkByteOrderHelper::HList(h, 0);
  EXPECT_EQ(HandleBytes(h), before);
  CHostToNetworkByteOrderHelper::HList(nullptr, 4);
  muDisposeHandle(h);

  // An alternate collating sequence of 16-bit values; the odd last byte stays.
  std::uint16_t const weights[2] = {0x0102, 0x0304};
  std::uint8_t block[5];
  std::memcpy(block, weights, 4);
  block[4] = 0x99;
  // Native values go through the network-to-host call here. Swapping is its own inverse, so the
  // result is still most significant byte first.
  CNetworkToHostByteOrderHelper::PList(block, 5, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(block, block + 5), hexBytes("0102 0304 99"));
  CNetworkToHostByteOrderHelper::PList(nullptr, 5, 2);
}

TEST(ByteOrderHelpers, StringTablesConvertTheirCountOnly) {
  // The words after the count have their low byte first, so a helper that swapped more than the
  // leading 0003 would be noticed.
  std::vector<std::uint8_t> const wire = hexBytes("0003 4D00 4C00 6E616D6500");
  CPointer table(wire.data(), static_cast<std::uint32_t>(wire.size()));
  CNetworkToHostByteOrderHelper::StringTable(table);
  std::int16_t count = 0;
  std::memcpy(&count, table.GetData(), 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::memcmp(static_cast<char*>(table.GetData()) + 2, wire.data() + 2, wire.size() - 2), 0);

  // One byte cannot hold a 16-bit count. The block must stay as it is, since a swap would reach
  // past its end.
  CPointer one("\x05", 1);
  CNetworkToHostByteOrderHelper::StringTable(one);
  EXPECT_EQ(*static_cast<char*>(one.GetData()), '\x05');

  char** h = HandleOf(wire);
  CNetworkToHostByteOrderHelper::StringTable(h);
  std::memcpy(&count, *h, 2);
  EXPECT_EQ(count, 3);
  muDisposeHandle(h);
}

TEST(ByteOrderHelpers, RecordsAndKeysTravelInTheirOwnLayout) {
  // A record answered to a client leaves the server's copy as it was.
  std::vector<std::uint8_t> const record = hexBytes("0000000000000000 0000002A 0003 0001 41424344");
  char** h = HandleOf(record);
  CMessage reply(15);
  CHostToNetworkByteOrderHelper::HRecord(h, 11);
  reply.Add(h);
  CNetworkToHostByteOrderHelper::HRecord(h, 11);
  EXPECT_EQ(HandleBytes(h), record);
  // The Handle that GetNext gives is separate from h and is disposed of on its own. Its bytes are
  // compared without a conversion, so HRecord must have changed nothing before Add.
  char** sent = nullptr;
  reply.GetNext(sent);
  EXPECT_EQ(HandleBytes(sent), record);
  muDisposeHandle(sent);

  // The key starts with 42 as 0000002A. Neither key helper may swap it, whatever the host's own
  // order.
  std::uint8_t key[6] = {0, 0, 0, 42, 1, 2};
  CNetworkToHostByteOrderHelper::IndexKey(11, 2, key);
  CNetworkToHostByteOrderHelper::RecordIdIndex(key);
  CNetworkToHostByteOrderHelper::GenRecHdr(h);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 6), hexBytes("0000002A 0102"));
  EXPECT_EQ(HandleBytes(h), record);
  muDisposeHandle(h);
}

}  // namespace
