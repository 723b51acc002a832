// The router over a fake endpoint and a fake node store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec/byte_order.h"
#include "foundation/handles.h"
#include "server/notify/im_interface.h"
#include "server/notify/im_notify.h"
#include "server/notify/receiver.h"
#include "server/notify/tests/support/fake_notify.h"
#include "testing/hex_bytes.h"

namespace {

using notify_test::FakeNodeStore;
using notify_test::FakeNotify;
using notify_test::FakeWire;
using testing_support::hexBytes;

constexpr IMDMHandle kConnection = 0x1000;

// Builds the record a peer would present to a broadcast. Each peer made here has the same network
// address, so user id and name tell them apart, and the requested flag decides whether the router
// keeps a node for it.
IMNodeStored PeerRecord(std::int32_t user_id, char const* name, bool requested) {
  IMNodeStored record;
  record.bytes[IMNodeStored::kRecordVersion] = 2;
  record.bytes[IMNodeStored::kProtocol] = kIMProtocolTCP;
  record.Set32(IMNodeStored::kUserID, user_id);
  record.SetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth, name);
  // Four address bytes and two port bytes, high byte first, so they are copied as they stand and
  // not set as native numbers: 0x23 0x45 is port 0x2345.
  std::uint8_t const address[6] = {0x0A, 0x00, 0x00, 0x08, 0x23, 0x45};
  std::memcpy(record.bytes + IMNodeStored::kNetworkID, address, sizeof address);
  record.Set16(IMNodeStored::kNodeKind, kIMKindNetwork);
  record.bytes[IMNodeStored::kNotificationsRequested] = requested ? 1 : 0;
  return record;
}

// The fields of a node record; its numbers are native values.
struct RecordFields {
  std::uint8_t version;
  std::uint8_t protocol;
  std::int32_t user_id;
  char const* user_name;
  char const* network_id;  // 16 bytes of hex
  std::int16_t kind;
  std::uint8_t requested;
};

void ExpectRecord(IMNodeStored const& record, RecordFields const& expected) {
  EXPECT_EQ(record.bytes[IMNodeStored::kRecordVersion], expected.version);
  EXPECT_EQ(record.bytes[IMNodeStored::kProtocol], expected.protocol);
  EXPECT_EQ(record.Get32(IMNodeStored::kUserID), expected.user_id);
  EXPECT_EQ(record.GetText(IMNodeStored::kUserName, IMNodeStored::kUserNameWidth), expected.user_name);
  // The rest of the name field must be zero, which a comparison of the text alone would not show.
  for (std::size_t i = std::strlen(expected.user_name); i < IMNodeStored::kUserNameWidth; ++i) {
    EXPECT_EQ(record.bytes[IMNodeStored::kUserName + i], 0) << i;
  }
  EXPECT_EQ(std::vector<std::uint8_t>(record.bytes + IMNodeStored::kNetworkID, record.bytes + IMNodeStored::kNetworkID + 16),
            hexBytes(expected.network_id));
  EXPECT_EQ(record.Get16(IMNodeStored::kNodeKind), expected.kind);
  EXPECT_EQ(record.bytes[IMNodeStored::kNotificationsRequested], expected.requested);
  // No named field is used for this byte, so it is checked by its offset.
  EXPECT_EQ(record.bytes[51], 0);
}

// One enabled handle whose TCP endpoints are fakes on wire.
class RouterTest : public ::testing::Test {
 protected:
  // The environment has to be in place before a user registers, because registration is what
  // brings the endpoint into being. The factory captures the fixture and gives the fake its wire,
  // so both must outlive the handle's use of them.
  void SetUp() override {
    IMConfig config;
    std::strcpy(config.fNetworkType, "TAVOP");
    handle = IMInitialize(config);
    ASSERT_NE(handle, 0u);
    IMRouterEnvironment environment;
    environment.node_store = &store;
    environment.make_notify = [this] { return std::unique_ptr<IMNotify>(new FakeNotify(wire)); };
    ASSERT_TRUE(IMSetRouterEnvironment(handle, environment, error));
  }
  // The exit runs while the wire and the store still exist, since members are destroyed after
  // TearDown.
  void TearDown() override { IMExit(handle, error); }

  // Fills local with the registered record, which the broadcasts then pass along as the sender's
  // own. A failed assertion here leaves only this helper, so the calling test would carry on.
  void RegisterTCPUser() {
    ASSERT_TRUE(IMRegisterUser(handle, 7, "Anna", 8, kIMProtocolTCP, local, kIMKindNetwork, kConnection, error))
        << error.fErrorCode;
  }
  IMRouter& Router() { return IMGlobal::Find(handle)->GetRouter(); }
  // Copies the outgoing side without taking anything from it. The size is tested first so that an
  // empty queue's handle is not followed.
  std::vector<std::uint8_t> Outgoing(std::uint8_t type) {
    char** h = Router().RetrieveEventQueue(type)->GetOutgoingEvents();
    std::int32_t const n = im_bytes::Size(h);
    return n == 0 ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(*h, *h + n);
  }
  // The messages sent that are not locate probes.
  std::vector<std::vector<std::uint8_t>> Messages() const {
    std::vector<std::vector<std::uint8_t>> messages;
    for (auto const& sent : wire.sent) {
      // Probes and event messages are logged in the same list, so counts of messages would be
      // wrong without this filter.
      if (!IMNotify::IsProtoMessage(kIMProtoHello, sent.bytes.data(), static_cast<std::int32_t>(sent.bytes.size()))) {
        messages.push_back(sent.bytes);
      }
    }
    return messages;
  }

  FakeWire wire;
  FakeNodeStore store;
  IMHandle handle = 0;
  IMError error;
  IMNodeStored local;
};

TEST_F(RouterTest, TheLocalRecordOfATCPUserCarriesItsEndpointsAddress) {
  RegisterTCPUser();
  ExpectRecord(local, {2, kIMProtocolTCP, 7, "Anna", "7F000001 1234 00000000 00000000 0000", kIMKindNetwork, 0});
}

TEST_F(RouterTest, ABroadcastWithOnlyTheLocalRecordPurgesTheOutgoingEvents) {
  RegisterTCPUser();
  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, 1, error));
  IMNodeStored const records[] = {local};
  ASSERT_TRUE(IMRBroadcastEvents(handle, records, error));
  // The sender's own record makes no node. With nobody to receive them the events are dropped, not
  // kept for a peer that might appear later, and not even a probe goes out.
  EXPECT_EQ(Router().GetNodes().Count(), 0);
  EXPECT_TRUE(Outgoing(kIMQueueFieldChanged).empty());
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(RouterTest, NodesFollowTheRecordsThatAskForNotifications) {
  RegisterTCPUser();
  // Of the three records one is the sender's and one does not ask, which leaves Ben.
  IMNodeStored const asking[] = {local, PeerRecord(8, "Ben", true), PeerRecord(9, "Cleo", false)};
  ASSERT_TRUE(IMRBroadcastEvents(handle, asking, error));
  ASSERT_EQ(Router().GetNodes().Count(), 1);
  IMNode const& ben = Router().GetNodes().At(0);
  EXPECT_EQ(ben.GetUserID(), 8);
  EXPECT_TRUE(ben.IsValid());
  auto const* tcp = dynamic_cast<IMNodeTCP const*>(&ben);
  ASSERT_NE(tcp, nullptr);
  // The network id bytes have been read high byte first into native numbers.
  EXPECT_EQ(tcp->fAddress, 0x0A000008u);
  EXPECT_EQ(tcp->fPort, 0x2345);

  // Nodes follow the latest list: the same user, no longer asking, loses the node made by the
  // previous broadcast.
  IMNodeStored const stopped[] = {local, PeerRecord(8, "Ben", false)};
  ASSERT_TRUE(IMRBroadcastEvents(handle, stopped, error));
  EXPECT_EQ(Router().GetNodes().Count(), 0);
}

TEST_F(RouterTest, TheFifthFailedSendInARowDeclaresTheNodeDead) {
  RegisterTCPUser();
  wire.fail_messages = true;
  IMNodeStored const records[] = {local, PeerRecord(8, "Ben", true)};
  // Each pass queues a fresh event so that there is something to send. The first four failures are
  // tolerated: the broadcast still succeeds and the node stays valid. The count of failures must
  // therefore survive from one broadcast to the next, although the records are passed again each
  // time.
  for (int send = 1; send <= 4; ++send) {
    SCOPED_TRACE(send);
    ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, send, error));
    ASSERT_TRUE(IMRBroadcastEvents(handle, records, error));
    EXPECT_TRUE(Router().GetNodes().At(0).IsValid());
  }
  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, 5, error));
  EXPECT_FALSE(IMRBroadcastEvents(handle, records, error));
  // The fifth failure surfaces as a dead node, carrying the function and the native error of the
  // failed send.
  EXPECT_EQ(error, (IMError{kIMNodeDead, kIMFnNotifyTCPSendMessage, kIMNativeConnect, 110}));
  EXPECT_FALSE(Router().GetNodes().At(0).IsValid());
  std::int32_t user_id = 0;
  // The id of the user behind the error is handed out once, then falls back to -1.
  ASSERT_TRUE(IMGetErrorUserID(handle, user_id, error));
  EXPECT_EQ(user_id, 8);
  ASSERT_TRUE(IMGetErrorUserID(handle, user_id, error));
  EXPECT_EQ(user_id, -1);

  // A dead node is neither probed nor sent to again.
  wire.fail_messages = false;
  wire.sent.clear();
  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, 6, error));
  ASSERT_TRUE(IMRBroadcastEvents(handle, records, error));
  EXPECT_TRUE(wire.sent.empty());
}

// 35 events of 20 bytes: the first message takes 28 whole and 2 ids of the
// 29th (570 bytes after its header), the second the rest (136 bytes).
TEST_F(RouterTest, SevenHundredBytesOfEventsGoOutAsTwoMessages) {
  RegisterTCPUser();
  for (std::int32_t record = 1; record <= 35; ++record) {
    // The seven ids of one record share an entry: 4 bytes of record, 2 of count and 7 * 2 of ids
    // make 20.
    for (std::int16_t index = 1; index <= 7; ++index) {
      ASSERT_TRUE(IMRAddFieldChangedEvent(handle, static_cast<std::int16_t>(525 + index), record, error));
    }
  }
  ASSERT_EQ(Outgoing(kIMQueueFieldChanged).size(), 700u);
  IMNodeStored const records[] = {local, PeerRecord(8, "Ben", true)};
  ASSERT_TRUE(IMRBroadcastEvents(handle, records, error));

  auto const messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].size(), 578u);
  // The header is the tag, the queue type, the number of pad bytes and the payload length, high
  // byte first: 0x023A is 570.
  EXPECT_EQ(std::vector<std::uint8_t>(messages[0].begin(), messages[0].begin() + 8), hexBytes("5441564F 01 00 023A"));
  // After 28 entries, 560 bytes, there are 10 left: 6 for record and count and 4 for two ids.
  // Record 29 thus ends this message with ids 526 and 527, low byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(messages[0].end() - 10, messages[0].end()), hexBytes("1D000000 0200 0E02 0F02"));
  ASSERT_EQ(messages[1].size(), 144u);
  // Record 29 is named again with a count of 5 for its remaining ids, so each message can be read
  // by itself. That entry takes 16 bytes and the six after it 120, giving 0x88.
  EXPECT_EQ(std::vector<std::uint8_t>(messages[1].begin(), messages[1].begin() + 14),
            hexBytes("5441564F 01 00 0088 1D000000 0500"));
  EXPECT_TRUE(Outgoing(kIMQueueFieldChanged).empty());
}

TEST_F(RouterTest, AnOddPayloadIsPaddedAndTheQueuesFollowEachOther) {
  RegisterTCPUser();
  // One typed value of type 300: one byte wide, so only its type code turns.
  char** parameter = muAllocHandle(4);
  // Type 0x012C, then the width less one, then the value. The type is high byte first here and is
  // turned to 2C01 on the wire.
  std::memcpy(*parameter, "\x01\x2C\x00\xAB", 4);
  ASSERT_TRUE(IMRAddListUpdateEvent(handle, 5, parameter, error));
  muDisposeHandle(parameter);
  ASSERT_TRUE(IMRAddChkWindEvent(handle, 6, nullptr, error));
  IMNodeStored const records[] = {local, PeerRecord(8, "Ben", true)};
  ASSERT_TRUE(IMRBroadcastEvents(handle, records, error));
  auto const messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The first payload is code 5, one parameter, its length 4 and its bytes, 9 in all. One zero
  // makes it 10, the header's second byte after the tag records that pad, and the length 000A
  // includes it. The second block has code 6 and no parameter. Both queues travel in one message.
  EXPECT_EQ(messages[0], hexBytes("5441564F 02 01 000A 0500 0100 04 2C01 00 AB 00"
                                  "5441564F 04 00 0004 0600 0000"));
}

TEST_F(RouterTest, ReceivedMessagesReachTheirQueuesAndProbesAreDropped) {
  RegisterTCPUser();
  ASSERT_NE(wire.endpoint, nullptr);
  // The first message is a bare locate probe, the second a field event with record 42 and one id,
  // 9F18, which read low byte first is 6303.
  for (char const* hex : {"48454C4F", "5441564F 01 00 0008 2A000000 0100 9F18"}) {
    auto const bytes = hexBytes(hex);
    ASSERT_FALSE(wire.endpoint->AddMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())).IsError());
  }
  ASSERT_TRUE(IMRPreProcessEvents(handle, error));
  // Preprocessing moves messages from the endpoint to the notify buffer: 8 bytes of header and 8
  // of payload. The probe adds nothing. Only the next call sorts them into queues.
  EXPECT_EQ(Router().GetManager()->GetNotifyMessageLength(), 16);
  ASSERT_TRUE(IMRProcessEvents(handle, error));
  std::int16_t field = 0;
  std::int32_t record = 0;
  ASSERT_TRUE(IMRGetFieldChangedEvent(handle, field, record, error));
  EXPECT_EQ(record, 42);
  EXPECT_EQ(field, 6303);
  EXPECT_FALSE(IMRGetFieldChangedEvent(handle, field, record, error));
}

TEST_F(RouterTest, AMalformedRouterMessageIsRefusedAndLeavesTheQueues) {
  struct Case {
    char const* name;
    char const* message;
    IMError expected;
  };
  // Each case spoils one thing in the valid message of the test above. The last has a sound
  // header, so it gets as far as the queue, whose own parser finds two ids announced and one
  // present. That is why its error names another function.
  Case const cases[] = {
      {"padded length 580", "5441564F 01 00 0244 2A000000 0100 9F18", imMakeError(kIMInternal, kIMFnRouterProcessEvents)},
      {"queue type 7", "5441564F 07 00 0008 2A000000 0100 9F18", imMakeError(kIMBadQueueType, kIMFnRouterProcessEvents)},
      {"another tag", "5441564E 01 00 0008 2A000000 0100 9F18", imMakeError(kIMInternal, kIMFnRouterProcessEvents)},
      {"a cut header", "5441564F 01 00", imMakeError(kIMInternal, kIMFnRouterProcessEvents)},
      {"a cut payload", "5441564F 01 00 0010 2A000000 0100 9F18", imMakeError(kIMInternal, kIMFnRouterProcessEvents)},
      {"a count past the payload", "5441564F 01 00 0008 2A000000 0200 9F18",
       imMakeError(kIMInternal, kIMFnFieldChangedHandleIncomingMessage)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registration starts with an empty notify buffer: what a refused
    // message leaves in it would be read as the next header.
    RegisterTCPUser();
    auto const bytes = hexBytes(c.message);
    ASSERT_FALSE(wire.endpoint->AddMessage(bytes.data(), static_cast<std::int32_t>(bytes.size())).IsError());
    // Receiving and preprocessing do not look into the message, so both succeed and the refusal
    // comes from IMRProcessEvents.
    ASSERT_TRUE(IMRPreProcessEvents(handle, error));
    EXPECT_FALSE(IMRProcessEvents(handle, error));
    EXPECT_EQ(error, c.expected);
    std::int16_t field = 0;
    std::int32_t record = 0;
    // Nothing from the refused message may have been queued.
    EXPECT_FALSE(IMRGetFieldChangedEvent(handle, field, record, error));
    EXPECT_EQ(error.fErrorCode, kIMNoEvent);
    // Needed before the next pass, as a handle with a registered user refuses another
    // registration.
    ASSERT_TRUE(IMUnregisterUser(handle, error));
  }
}

TEST_F(RouterTest, EventsBroadcastByOneHandleAreTakenByAnother) {
  RegisterTCPUser();
  FakeWire other_wire;
  IMConfig config;
  std::strcpy(config.fNetworkType, "TAVOP");
  IMHandle const other = IMInitialize(config);
  IMRouterEnvironment environment;
  // The second handle gets its own wire, so what each side sends and receives stays apart. No node
  // store is named, and a network user registers without one.
  environment.make_notify = [&other_wire] { return std::unique_ptr<IMNotify>(new FakeNotify(other_wire)); };
  ASSERT_TRUE(IMSetRouterEnvironment(other, environment, error));
  IMNodeStored ben;
  ASSERT_TRUE(IMRegisterUser(other, 8, "Ben", 8, kIMProtocolTCP, ben, kIMKindNetwork, kConnection, error));
  // A fresh registration has this flag at 0. Without setting it the broadcast would make no node
  // for Ben and send nothing.
  ben.bytes[IMNodeStored::kNotificationsRequested] = 1;

  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 13 * 525, 77, error));
  char** parameter = muAllocHandle(5);
  std::memcpy(*parameter, "\x02\x58\x01\x12\x34", 5);  // type 600: a 2-byte value
  ASSERT_TRUE(IMRAddFcnUpdateEvent(handle, 3, parameter, error));
  IMNodeStored const records[] = {local, ben};
  ASSERT_TRUE(IMRBroadcastEvents(handle, records, error)) << error.fErrorCode << " " << error.fIMFunction;

  // The two fakes are not connected, so the test carries the sent messages across by hand, in the
  // order they were sent.
  for (auto const& message : Messages()) {
    ASSERT_FALSE(other_wire.endpoint->AddMessage(message.data(), static_cast<std::int32_t>(message.size())).IsError());
  }
  ASSERT_TRUE(IMRPreProcessEvents(other, error));
  ASSERT_TRUE(IMRProcessEvents(other, error));
  std::int16_t field = 0;
  std::int32_t record = 0;
  ASSERT_TRUE(IMRGetFieldChangedEvent(other, field, record, error));
  EXPECT_EQ(record, 77);
  EXPECT_EQ(field, 13 * 525);
  std::int16_t code = 0;
  char** received = nullptr;
  ASSERT_TRUE(IMRGetFcnUpdateEvent(other, code, received, error));
  EXPECT_EQ(code, 3);
  ASSERT_EQ(muHandleSize(received), 5);
  // The value was turned for the wire and turned back on arrival, so it matches the caller's
  // bytes. The original handle stayed with the caller after the add, which is why it can be
  // compared here and needs its own disposal.
  EXPECT_EQ(std::memcmp(*received, *parameter, 5), 0);
  muDisposeHandle(received);
  muDisposeHandle(parameter);
  IMExit(other, error);
}

TEST_F(RouterTest, AnApplicationIsRefusedWhileAnotherUserHoldsTheFileLock) {
  IMNodeStored node;
  // The store plays a file lock held by someone else, which stops an application from registering.
  store.locked_by_other = true;
  EXPECT_FALSE(IMRegisterUser(handle, 5, "Report", 4, kIMProtocolNoNetwork, node, kIMKindApplication, kConnection, error));
  EXPECT_EQ(error, imMakeError(kIMFileLocked, kIMFnRouterRegisterUser));

  store.locked_by_other = false;
  // The application's id comes from the store: 5 is passed in, but the record carries 30001. Its
  // network id stays all zero because it has no network.
  store.unique_app_id = 30001;
  ASSERT_TRUE(IMRegisterUser(handle, 5, "Report", 4, kIMProtocolNoNetwork, node, kIMKindApplication, kConnection, error));
  ExpectRecord(node, {2, kIMProtocolNoNetwork, 30001, "Report", "00000000 00000000 00000000 00000000",
                      kIMKindApplication, 0});
}

TEST_F(RouterTest, RegistrationRefusesBadArguments) {
  struct Case {
    char const* name;
    std::int32_t user_id;
    char const* user_name;
    std::int16_t protocol;
  };
  // Each case has one bad argument and is otherwise acceptable, so the refusal can be put down to
  // that argument.
  Case const cases[] = {
      {"user id 0", 0, "Anna", kIMProtocolTCP},
      {"an empty name", 7, "", kIMProtocolTCP},
      {"protocol 1", 7, "Anna", 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    IMNodeStored node;
    EXPECT_FALSE(IMRegisterUser(handle, c.user_id, c.user_name, 4, c.protocol, node, kIMKindNetwork, kConnection, error));
    EXPECT_EQ(error, imMakeError(kIMInternal, kIMFnRouterRegisterUser));
  }
  // The refused attempts leave the handle free to register. Once it has a user, even sound
  // arguments are refused, with the same error.
  RegisterTCPUser();
  IMNodeStored node;
  EXPECT_FALSE(IMRegisterUser(handle, 9, "Cleo", 4, kIMProtocolTCP, node, kIMKindNetwork, kConnection, error));
  EXPECT_EQ(error, imMakeError(kIMInternal, kIMFnRouterRegisterUser));
}

TEST_F(RouterTest, ARegisteredUserPinsTheEnabledFlag) {
  RegisterTCPUser();
  // Switching off is refused while a user is registered and works once the user is gone. The
  // second unregistration finds nobody and says so.
  EXPECT_FALSE(IMEnable(handle, false, error));
  EXPECT_EQ(error, imMakeError(kIMInternal, kIMFnRouterSetIMEnabled));
  ASSERT_TRUE(IMUnregisterUser(handle, error));
  EXPECT_FALSE(IMUnregisterUser(handle, error));
  EXPECT_EQ(error, imMakeError(kIMNoUser, kIMFnRouterUnregisterUser));
  EXPECT_TRUE(IMEnable(handle, false, error));
}

TEST_F(RouterTest, TheNotificationsFlagChangesOnlyWhenTheLockFileTakesIt) {
  RegisterTCPUser();
  IMNodeStored node;
  // The store declines the change, yet the call itself succeeds. The local record must therefore
  // be read back to learn whether the flag was taken.
  store.record_flag = false;
  ASSERT_TRUE(IMSetNotificationsRequested(handle, kConnection, true, error));
  ASSERT_TRUE(IMGetLocalNode(handle, node, error));
  EXPECT_EQ(node.bytes[IMNodeStored::kNotificationsRequested], 0);

  store.record_flag = true;
  ASSERT_TRUE(IMSetNotificationsRequested(handle, kConnection, true, error));
  ASSERT_TRUE(IMGetLocalNode(handle, node, error));
  EXPECT_EQ(node.bytes[IMNodeStored::kNotificationsRequested], 1);
  // The flag is already set, so the store is not asked again: three requests lead to two calls.
  ASSERT_TRUE(IMSetNotificationsRequested(handle, kConnection, true, error));
  EXPECT_EQ(store.flag_calls, 2);
}

}  // namespace

namespace {

// Two users of one process over the real transport: the broadcast of one
// reaches the other through the loopback listener they share.
TEST(RouterOverTCP, ABroadcastReachesAnotherUsersQueuesThroughTheListener) {
  IMConfig config;
  std::strcpy(config.fNetworkType, "TAVOP");
  // Neither handle is given a router environment, so registration uses the real endpoints and not
  // the fakes.
  IMHandle const anna = IMInitialize(config);
  IMHandle const ben = IMInitialize(config);
  IMError error;
  IMNodeStored anna_record;
  IMNodeStored ben_record;
  ASSERT_TRUE(IMRegisterUser(anna, 7, "Anna", 8, kIMProtocolTCP, anna_record, kIMKindNetwork, kConnection, error))
      << error.fErrorCode;
  ASSERT_TRUE(IMRegisterUser(ben, 8, "Ben", 8, kIMProtocolTCP, ben_record, kIMKindNetwork, kConnection, error));
  // Set in the test's copy of the record, as the broadcast reads the flag from the list it is
  // given.
  ben_record.bytes[IMNodeStored::kNotificationsRequested] = 1;

  ASSERT_TRUE(IMRAddFieldChangedEvent(anna, 12 * 525 + 3, 42, error));
  IMNodeStored const records[] = {anna_record, ben_record};
  ASSERT_TRUE(IMRBroadcastEvents(anna, records, error)) << error.fErrorCode << " " << error.fNativeErrorCode;
  // One node for two records, since Anna's own is skipped. It is still valid, so the send over the
  // loopback did not end in a dead node.
  ASSERT_EQ(IMGlobal::Find(anna)->GetRouter().GetNodes().Count(), 1);
  EXPECT_TRUE(IMGlobal::Find(anna)->GetRouter().GetNodes().At(0).IsValid());

  // Each message was queued before its acknowledgement came back.
  ASSERT_TRUE(IMRPreProcessEvents(ben, error));
  ASSERT_TRUE(IMRProcessEvents(ben, error));
  std::int16_t field = 0;
  std::int32_t record = 0;
  ASSERT_TRUE(IMRGetFieldChangedEvent(ben, field, record, error));
  EXPECT_EQ(record, 42);
  EXPECT_EQ(field, 12 * 525 + 3);
  // The event arrived once, not twice.
  EXPECT_FALSE(IMRGetFieldChangedEvent(ben, field, record, error));

  IMExit(anna, error);
  IMExit(ben, error);
  // The shared listener is gone after both users have exited. The test that expects no listener
  // after a refused registration relies on this when it runs in the same process.
  EXPECT_FALSE(Receiver::Exists());
}

}  // namespace
