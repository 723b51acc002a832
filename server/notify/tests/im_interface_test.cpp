/*
 * Drives the handle-based entry points from outside, checking the returned bool and the error or
 * output each call leaves behind. A handle comes from initialisation with a network type, and is
 * passed to each later call until it is exited. Events travel on two sides of a queue: the add
 * calls write the outgoing side and the get calls take from the incoming side. Where a test needs
 * an incoming event without a network, it reaches through the global object to the queue and feeds
 * it wire bytes.
 */
#include "server/notify/im_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "server/notify/im_event_queue_conditional_update.h"
#include "server/notify/im_event_queue_field_changed.h"
#include "server/notify/receiver.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

IMHandle MakeHandle() {
  IMConfig config;
  std::strcpy(config.fNetworkType, "TAVOP");
  return IMInitialize(config);
}

// A null handle and a handle of size zero both give an empty vector, and the master pointer is
// followed only once the size is known to be nonzero.
std::vector<std::uint8_t> BytesOf(char** h) {
  std::int32_t const n = h == nullptr ? 0 : muHandleSize(h);
  if (n == 0) return {};
  auto const* p = reinterpret_cast<std::uint8_t const*>(*h);
  return {p, p + n};
}

// The handle is made by the member initialiser, so it exists before SetUp runs and SetUp merely
// checks it. A fatal failure there skips the test body, but TearDown still runs.
class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(handle, 0u); }
  void TearDown() override {
    IMError error;
    IMExit(handle, error);
  }
  IMHandle handle = MakeHandle();
  IMError error;
};

// The server's start: initialise, switch off; every event call then answers
// "not enabled" and nothing listens.
TEST_F(HandleTest, SwitchedOffRightAfterInitialisationRefusesEventsAndNeverListens) {
  ASSERT_TRUE(IMEnable(handle, false, error));
  EXPECT_FALSE(IMRAddUpdateAllEvent(handle, error));
  // The function number is 0 here, while the broadcast below reports its own, so whole errors are
  // compared and not just their codes.
  EXPECT_EQ(error, imMakeError(kIMNotEnabled, 0));
  EXPECT_FALSE(IMRBroadcastEvents(handle, {}, error));
  EXPECT_EQ(error, imMakeError(kIMNotEnabled, kIMFnRouterBroadcastEvents));
  EXPECT_FALSE(IMRAddFieldChangedEvent(handle, 526, 1, error));
  EXPECT_EQ(error.fErrorCode, kIMNotEnabled);

  IMNodeStored node;
  EXPECT_FALSE(IMRegisterUser(handle, 7, "Anna", 4, kIMProtocolTCP, node, kIMKindNetwork, 0, error));
  EXPECT_EQ(error, imMakeError(kIMNotEnabled, kIMFnRouterRegisterUser));
  EXPECT_FALSE(Receiver::Exists());

  // The same value again changes nothing and succeeds.
  EXPECT_TRUE(IMEnable(handle, false, error));
  EXPECT_FALSE(IMRAddUpdateAllEvent(handle, error));
}

TEST_F(HandleTest, UpdateAllFillsBothSidesOfEveryQueueAndCoversLaterEvents) {
  ASSERT_TRUE(IMRAddUpdateAllEvent(handle, error));
  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, 1, error));
  // The handle is disposed right after the call, so the queue must not depend on it. Its contents
  // do not matter, because the pending update-all event absorbs the new one.
  char** parameter = muAllocHandle(3);
  ASSERT_TRUE(IMRAddListUpdateEvent(handle, 5, parameter, error));
  muDisposeHandle(parameter);

  IMGlobal* global = IMGlobal::Find(handle);
  ASSERT_NE(global, nullptr);
  for (std::uint8_t type : {kIMQueueFieldChanged, kIMQueueListUpdate, kIMQueueFcnUpdate, kIMQueueChkWind}) {
    SCOPED_TRACE(static_cast<int>(type));
    IMREventQueue* queue = global->GetRouter().RetrieveEventQueue(type);
    ASSERT_NE(queue, nullptr);
    // A field event is a record, a count and ids: record 0, one id, -1. The other queues hold code
    // -1 followed by a parameter count of 0.
    auto const expected = type == kIMQueueFieldChanged ? hexBytes("00000000 0001 FFFF") : hexBytes("FFFF 0000");
    EXPECT_EQ(BytesOf(queue->GetOutgoingEvents()), expected);
    EXPECT_EQ(BytesOf(queue->GetIncomingEvents()), expected);
  }
  std::int16_t field = 0;
  // Starts at 1 so that the 0 expected below proves the call wrote it.
  std::int32_t record = 1;
  ASSERT_TRUE(IMRGetFieldChangedEvent(handle, field, record, error));
  EXPECT_EQ(field, -1);
  EXPECT_EQ(record, 0);
}

TEST_F(HandleTest, EventsAddedAreTakenThroughTheEntryPointsOfTheirQueue) {
  // Outgoing events do not come back in; receiving fills the incoming side.
  ASSERT_TRUE(IMRAddFieldChangedEvent(handle, 526, 1, error));
  std::int16_t field = 0;
  std::int32_t record = 0;
  EXPECT_FALSE(IMRGetFieldChangedEvent(handle, field, record, error));
  EXPECT_EQ(error, imMakeError(kIMNoEvent, kIMFnFieldChangedGetEvent));

  IMREventQueue* queue = IMGlobal::Find(handle)->GetRouter().RetrieveEventQueue(kIMQueueFcnUpdate);
  // Low byte first: code 9, one parameter, its length 3, then its three bytes.
  auto const wire = hexBytes("0900 0100 03 000001");
  ASSERT_FALSE(queue->HandleIncomingMessage(wire.data(), static_cast<std::int32_t>(wire.size())).IsError());
  std::int16_t code = 0;
  char** parameter = nullptr;
  ASSERT_TRUE(IMRGetFcnUpdateEvent(handle, code, parameter, error));
  EXPECT_EQ(code, 9);
  EXPECT_EQ(BytesOf(parameter), hexBytes("000001"));
  // The parameter handed out belongs to the caller, who must dispose of it.
  muDisposeHandle(parameter);
  EXPECT_FALSE(IMRGetListUpdateEvent(handle, code, parameter, error));
  EXPECT_EQ(error.fErrorCode, kIMNoEvent);
}

TEST_F(HandleTest, TheStoredErrorIsHandedOutOnceAndTheErrorUserIdResets) {
  std::int16_t code = 0;
  char** parameter = nullptr;
  // The failed get also leaves its error in the handle, where IMGetError finds it. Reading clears
  // it, so the second read gives the zero error.
  EXPECT_FALSE(IMRGetChkWindEvent(handle, code, parameter, error));
  IMError stored;
  ASSERT_TRUE(IMGetError(handle, stored));
  EXPECT_EQ(stored, error);
  ASSERT_TRUE(IMGetError(handle, stored));
  EXPECT_EQ(stored, IMError{});

  std::int32_t user_id = 0;
  ASSERT_TRUE(IMGetErrorUserID(handle, user_id, error));
  EXPECT_EQ(user_id, -1);
  EXPECT_EQ(error, IMError{});
}

TEST(IMHandles, AHandleThatIsNotLiveIsRefusedByEveryEntryPoint) {
  IMHandle const exited = MakeHandle();
  IMError error;
  ASSERT_TRUE(IMExit(exited, error));
  // Covers zero, a value that was live until its exit, and a value this test never obtained from
  // initialisation.
  for (IMHandle handle : {IMHandle{0}, exited, IMHandle{0xDEADBEEF}}) {
    SCOPED_TRACE(handle);
    IMNodeStored node;
    std::int32_t user_id = 0;
    std::int16_t field = 0;
    std::int32_t record = 0;
    EXPECT_FALSE(IMEnable(handle, false, error));
    EXPECT_EQ(error, imMakeError(kIMBadHandle, 0));
    EXPECT_FALSE(IMGetError(handle, error));
    EXPECT_EQ(error, imMakeError(kIMBadHandle, 0));
    EXPECT_FALSE(IMGetErrorUserID(handle, user_id, error));
    EXPECT_FALSE(IMGetLocalNode(handle, node, error));
    EXPECT_FALSE(IMRAddUpdateAllEvent(handle, error));
    EXPECT_FALSE(IMRGetFieldChangedEvent(handle, field, record, error));
    EXPECT_FALSE(IMRBroadcastEvents(handle, {}, error));
    EXPECT_EQ(error, imMakeError(kIMBadHandle, 0));
    EXPECT_FALSE(IMExit(handle, error));
    EXPECT_EQ(error, imMakeError(kIMBadHandle, 0));
  }
}

TEST(IMHandles, AnEmptyNetworkTypeFailsInitialisation) {
  IMConfig config;
  // With no handle to ask, the reason for the failure comes back inside the config.
  EXPECT_EQ(IMInitialize(config), 0u);
  EXPECT_EQ(config.fError, imMakeError(kIMInternal, kIMFnRouterInitialize));
}

TEST(IMHandles, ConvertsAnErrorToTextWithTheSystemNumberOnlyForSystemErrors) {
  struct Case {
    IMError error;
    char const* text;
  };
  // A nonsystem error prints 0 in place of its native number. The last text stops after 31
  // characters, which cuts the third number short. The minimum is written as a subtraction because
  // 2147483648 does not fit an int.
  Case const cases[] = {
      {{kIMSystemError, 1323, 2, -110}, "9998-1323-2--110"},
      {{kIMSystemError, 1323, 2, 111}, "9998-1323-2-111"},
      {{kIMNodeDead, 1323, 2, 111}, "18-1323-2-0"},
      {{0, 0, 0, 0}, "0-0-0-0"},
      {{-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0}, "-2147483648--2147483648--214748"},
  };
  for (Case const& c : cases) {
    EXPECT_STREQ(imConvertIMErrorToString(c.error).data(), c.text);
  }
}

}  // namespace
