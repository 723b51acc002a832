/*
 * Checks how the field-changed and conditional-update queues merge, split, convert and hand out
 * events, mostly by comparing raw bytes with hex strings. The tests put events on a queue's
 * outgoing or incoming side, then look at the stored handle, at the payload BuildOutgoingMessage
 * writes or at what GetEvent returns. Stored events are expected most significant byte first,
 * payloads least significant byte first. Each queue is local to its test or loop pass, so no case
 * depends on an earlier one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "server/notify/im_event_queue_conditional_update.h"
#include "server/notify/im_event_queue_field_changed.h"
#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

// Copies the bytes out of the handle, so the result stays valid when the queue later changes. A
// null handle and one of size 0 both give an empty vector, so the tests cannot tell them apart.
std::vector<std::uint8_t> BytesOf(char** h) {
  std::int32_t const n = h == nullptr ? 0 : muHandleSize(h);
  if (n == 0) return {};
  auto const* p = reinterpret_cast<std::uint8_t const*>(*h);
  return {p, p + n};
}

// Field ids of member file 12: 12 x 525 + index.
constexpr std::int16_t kFile12 = 12 * 525;  // 0x189C

struct FieldAdd {
  std::int32_t record_id;
  std::int16_t field_id;
};

TEST(FieldChangedQueue, MergesFieldIdsAsTheyAreAdded) {
  struct Case {
    char const* name;
    std::vector<FieldAdd> adds;
    char const* expected;  // outgoing events, host layout
  };
  // Expected bytes are a 4-byte record id, a 2-byte count, then 2-byte field ids. In the first
  // case ids 0x189F and 0x18A3 for record 42 (0x2A) give way to index 0, 0x189C, and the later
  // index 5 adds nothing, which leaves a count of 1. Update-all is record 0 with id -1, stored as
  // FFFF.
  Case const cases[] = {
      {"index 0 replaces its file's ids and covers later ones",
       {{42, kFile12 + 3}, {42, kFile12 + 7}, {42, kFile12 + 0}, {42, kFile12 + 5}},
       "0000002A 0001 189C"},
      {"ids are kept ascending", {{42, kFile12 + 7}, {42, kFile12 + 3}, {42, kFile12 + 5}},
       "0000002A 0003 189F 18A1 18A3"},
      {"an equal id is kept once", {{42, kFile12 + 3}, {42, kFile12 + 3}}, "0000002A 0001 189F"},
      {"one event per record", {{42, kFile12 + 3}, {43, kFile12 + 3}},
       "0000002A 0001 189F 0000002B 0001 189F"},
      {"index 0 leaves other files' ids", {{42, 13 * 525 + 1}, {42, kFile12 + 3}, {42, kFile12}},
       "0000002A 0002 189C 1AAA"},
      {"update-all stands alone and ignores what follows",
       {{42, kFile12 + 3}, {0, -1}, {43, kFile12 + 1}}, "00000000 0001 FFFF"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    IMREventQueueFieldChanged queue;
    ASSERT_FALSE(queue.Initialize().IsError());
    for (FieldAdd const& add : c.adds) {
      // An add that merging makes redundant must still report success.
      ASSERT_FALSE(queue.AddEventToQueue(true, add.record_id, add.field_id).IsError());
    }
    EXPECT_EQ(BytesOf(queue.GetOutgoingEvents()), hexBytes(c.expected));
    EXPECT_TRUE(BytesOf(queue.GetIncomingEvents()).empty());
  }
}

TEST(FieldChangedQueue, HandsOutOneFieldIdPerCallThenNoEvent) {
  IMREventQueueFieldChanged queue;
  ASSERT_FALSE(queue.Initialize().IsError());
  // These go to the incoming side (false), the one GetEvent takes from. They form a single stored
  // event with three ids, which the calls below use up one at a time.
  for (std::int16_t id : {kFile12 + 3, kFile12 + 5, kFile12 + 7}) {
    ASSERT_FALSE(queue.AddEventToQueue(false, 42, id).IsError());
  }
  for (std::int16_t expected : {kFile12 + 3, kFile12 + 5, kFile12 + 7}) {
    std::int32_t record = 0;
    std::int16_t field = 0;
    ASSERT_FALSE(queue.GetEvent(record, field).IsError());
    EXPECT_EQ(record, 42);
    EXPECT_EQ(field, expected);
  }
  std::int32_t record = 0;
  std::int16_t field = 0;
  EXPECT_EQ(queue.GetEvent(record, field), imMakeError(kIMNoEvent, kIMFnFieldChangedGetEvent));
}

TEST(FieldChangedQueue, SendsEventsLeastSignificantByteFirstAndTakesThemBack) {
  IMREventQueueFieldChanged sender;
  IMREventQueueFieldChanged receiver;
  ASSERT_FALSE(sender.Initialize().IsError());
  ASSERT_FALSE(receiver.Initialize().IsError());
  ASSERT_FALSE(sender.AddEventToQueue(true, 0x01020304, kFile12 + 3).IsError());
  ASSERT_FALSE(sender.AddEventToQueue(true, 0x01020304, kFile12 + 7).IsError());

  std::uint8_t buffer[64];
  std::int32_t length = 0;
  ASSERT_FALSE(sender.BuildOutgoingMessage(buffer, sizeof buffer, length).IsError());
  // The 4-byte record id and each 2-byte number are reversed separately: 0x01020304 becomes
  // 04030201, the count 2 becomes 0200 and 0x189F becomes 9F18.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + length), hexBytes("04030201 0200 9F18 A318"));
  // Building a message takes the events it carries off the outgoing side, so they are not sent
  // twice.
  EXPECT_TRUE(BytesOf(sender.GetOutgoingEvents()).empty());

  ASSERT_FALSE(receiver.HandleIncomingMessage(buffer, length).IsError());
  EXPECT_EQ(BytesOf(receiver.GetIncomingEvents()), hexBytes("01020304 0002 189F 18A3"));
}

// 40 events of 16 bytes (5 ids each) into the 570 bytes a 578-byte message
// leaves after its header: 35 go whole, the 36th is split after 2 ids.
TEST(FieldChangedQueue, SplitsTheFirstEventThatDoesNotFitAndSendsTheRestNext) {
  IMREventQueueFieldChanged queue;
  ASSERT_FALSE(queue.Initialize().IsError());
  for (std::int32_t record = 1; record <= 40; ++record) {
    // Index 0 is left out because it would replace the other ids of its file; 1 to 5 give ids 526
    // to 530, so each record keeps all five.
    for (std::int16_t index = 1; index <= 5; ++index) {
      ASSERT_FALSE(queue.AddEventToQueue(true, record, static_cast<std::int16_t>(525 + index)).IsError());
    }
  }
  ASSERT_EQ(BytesOf(queue.GetOutgoingEvents()).size(), 640u);

  std::uint8_t buffer[570];
  std::int32_t length = 0;
  ASSERT_FALSE(queue.BuildOutgoingMessage(buffer, sizeof buffer, length).IsError());
  ASSERT_EQ(length, 570);
  // The 35 whole events fill 560 bytes. The last 10 hold a 6-byte head for record 36 (0x24), its
  // count cut to 2, and ids 526 and 527.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer + 560, buffer + 570), hexBytes("24000000 0200 0E02 0F02"));
  std::vector<std::uint8_t> const rest = BytesOf(queue.GetOutgoingEvents());
  // What stays behind is record 36 with its other three ids, 6 + 3 x 2 = 12 bytes, and four whole
  // events of 16 bytes, 76 in all. The split event gets a head of its own again with count 3.
  ASSERT_EQ(rest.size(), 76u);
  EXPECT_EQ(std::vector<std::uint8_t>(rest.begin(), rest.begin() + 12),
            hexBytes("00000024 0003 0210 0211 0212"));

  ASSERT_FALSE(queue.BuildOutgoingMessage(buffer, sizeof buffer, length).IsError());
  EXPECT_EQ(length, 76);
  EXPECT_TRUE(BytesOf(queue.GetOutgoingEvents()).empty());
}

struct ConditionalAdd {
  std::int16_t code;
  std::optional<std::string> parameter;  // hex; typed values of type 0 (no value bytes)
};

TEST(ConditionalUpdateQueue, MergesParametersAsTheyAreAdded) {
  struct Case {
    char const* name;
    std::vector<ConditionalAdd> adds;
    char const* expected;
  };
  // Expected bytes are a 2-byte code, a 2-byte parameter count, then each parameter behind a
  // length byte. A count of 0 stands for the whole code, so once a code is widened its single
  // parameters are dropped and later ones add nothing. Code -1 (FFFF) does the same for the whole
  // queue.
  Case const cases[] = {
      {"an equal parameter is kept once", {{5, "000041"}, {5, "000041"}}, "0005 0001 03 000041"},
      {"a new parameter is appended", {{5, "000041"}, {5, "000043"}}, "0005 0002 03 000041 03 000043"},
      {"no parameter widens the code", {{5, "000041"}, {5, std::nullopt}}, "0005 0000"},
      {"an empty parameter widens the code", {{5, "000041"}, {5, ""}}, "0005 0000"},
      {"a widened code ignores parameters", {{5, std::nullopt}, {5, "000041"}}, "0005 0000"},
      {"one event per code", {{5, "000041"}, {6, std::nullopt}}, "0005 0001 03 000041 0006 0000"},
      {"update-all stands alone", {{5, "000041"}, {-1, std::nullopt}, {6, "000042"}}, "FFFF 0000"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    IMREventQueueConditionalUpdate queue(kIMQueueListUpdate);
    ASSERT_FALSE(queue.Initialize().IsError());
    for (ConditionalAdd const& add : c.adds) {
      std::vector<std::uint8_t> const bytes = add.parameter ? hexBytes(*add.parameter) : std::vector<std::uint8_t>{};
      // An absent parameter is passed as null with length 0.
      ASSERT_FALSE(queue.AddEventToQueue(true, add.code, add.parameter ? bytes.data() : nullptr,
                                         static_cast<std::int32_t>(bytes.size()))
                       .IsError());
    }
    EXPECT_EQ(BytesOf(queue.GetOutgoingEvents()), hexBytes(c.expected));
  }
}

TEST(ConditionalUpdateQueue, RefusesParametersItCouldNotSend) {
  struct Case {
    char const* name;
    std::vector<std::uint8_t> parameter;
  };
  // 41 typed values of type 0 (3 bytes each), then one of type 300 (4 bytes).
  std::vector<std::uint8_t> longest(127, 0);
  // Writes type code 300 (0x012C) after the first 41 x 3 = 123 bytes. With its type byte and one
  // value byte the last value ends exactly at 127, the longest parameter accepted.
  longest[123] = 0x01;
  longest[124] = 0x2C;
  // The first case is one byte above the limit. The others break the typed-value form: a value
  // needs a 2-byte type code and one more byte before its data, and type 600 (0x0258) then needs 2
  // data bytes where only one follows.
  Case const cases[] = {
      {"128 bytes", std::vector<std::uint8_t>(128, 0)},
      {"one byte", hexBytes("00")},
      {"a type code without its byte", hexBytes("0000")},
      {"a value past the end", hexBytes("0258 07 12")},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    IMREventQueueConditionalUpdate queue(kIMQueueFcnUpdate);
    ASSERT_FALSE(queue.Initialize().IsError());
    EXPECT_EQ(queue.AddEventToQueue(true, 5, c.parameter.data(), static_cast<std::int32_t>(c.parameter.size())),
              imMakeError(kIMInternal, kIMFnCondUpdateAddEventToQueue));
    // A refused parameter must not leave a bare code behind, since a count of 0 would mean an
    // update of the whole code.
    EXPECT_TRUE(BytesOf(queue.GetOutgoingEvents()).empty());
  }
  IMREventQueueConditionalUpdate queue(kIMQueueFcnUpdate);
  ASSERT_FALSE(queue.Initialize().IsError());
  EXPECT_FALSE(queue.AddEventToQueue(true, 5, longest.data(), 127).IsError());
}

TEST(ConditionalUpdateQueue, HandsOutEachParameterAsANewHandle) {
  IMREventQueueConditionalUpdate queue(kIMQueueChkWind);
  ASSERT_FALSE(queue.Initialize().IsError());
  // The payload is 16 bytes: code 7 with two 3-byte parameters takes 2 + 2 + 2 x (1 + 3) = 12, and
  // code 8 without parameters takes 4.
  ASSERT_FALSE(queue.HandleIncomingMessage(hexBytes("0700 0200 03 000000 03 000001 0800 0000").data(), 16).IsError());
  struct Expected {
    std::int16_t code;
    char const* parameter;  // nullptr: no Handle
  };
  for (Expected const& e : {Expected{7, "000000"}, Expected{7, "000001"}, Expected{8, nullptr}}) {
    std::int16_t code = 0;
    char** parameter = nullptr;
    ASSERT_FALSE(queue.GetEvent(code, parameter).IsError());
    EXPECT_EQ(code, e.code);
    if (e.parameter == nullptr) {
      EXPECT_EQ(parameter, nullptr);
    } else {
      EXPECT_EQ(BytesOf(parameter), hexBytes(e.parameter));
    }
    // The handle belongs to the caller once GetEvent returns it, so each pass disposes of its own.
    muDisposeHandle(parameter);
  }
  std::int16_t code = 0;
  char** parameter = nullptr;
  EXPECT_EQ(queue.GetEvent(code, parameter).fErrorCode, kIMNoEvent);
}

// Type codes 600, 1200 and 900: values 2, 4 and 3 bytes wide; only the type
// codes and the 2- and 4-byte values change order.
TEST(ConditionalUpdateQueue, ConvertsTypedValuesInsideParameters) {
  std::vector<std::uint8_t> const host =
      hexBytes("0102 0001 12  0258 07 1234  04B0 00 01020304  0384 09 AABBCC");
  std::vector<std::uint8_t> const wire =
      hexBytes("0201 0100 12  5802 07 3412  B004 00 04030201  8403 09 AABBCC");
  IMREventQueueConditionalUpdate queue(kIMQueueListUpdate);
  ASSERT_FALSE(queue.Initialize().IsError());
  // Skips the 5 bytes of code, count and length byte in host, and passes only the parameter: 5 + 7
  // + 6 = 18 bytes, matching the length byte 0x12.
  ASSERT_FALSE(queue.AddEventToQueue(true, 0x0102, host.data() + 5, 18).IsError());
  ASSERT_EQ(BytesOf(queue.GetOutgoingEvents()), host);

  std::uint8_t buffer[64];
  std::int32_t length = 0;
  ASSERT_FALSE(queue.BuildOutgoingMessage(buffer, sizeof buffer, length).IsError());
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + length), wire);

  // The same queue can take its own payload back because outgoing and incoming events are kept
  // apart.
  ASSERT_FALSE(queue.HandleIncomingMessage(wire.data(), static_cast<std::int32_t>(wire.size())).IsError());
  EXPECT_EQ(BytesOf(queue.GetIncomingEvents()), host);
}

TEST(EventQueues, AMalformedPayloadLeavesTheIncomingEventsAsTheyWere) {
  struct Case {
    char const* name;
    std::uint8_t type;
    char const* payload;
  };
  // Each payload breaks one rule. The first announces 3 field ids but carries 2, and the cut head
  // has 5 of its 6 bytes. Among the parameters, length byte 0x80 is 128, one above the limit, and
  // the last case holds type 600 in 4 bytes although its 2-byte value needs 5.
  Case const cases[] = {
      {"count past the payload", kIMQueueFieldChanged, "2A000000 0300 9F18 A318"},
      {"an event without field ids", kIMQueueFieldChanged, "2A000000 0000"},
      {"a cut head", kIMQueueFieldChanged, "2A000000 01"},
      {"parameters past the payload", kIMQueueListUpdate, "0500 0200 03 000000"},
      {"a parameter of one byte", kIMQueueListUpdate, "0500 0100 01 AA"},
      {"a parameter length above 127", kIMQueueListUpdate,
       "0500 0100 80 0000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"a typed value past its parameter", kIMQueueListUpdate, "0500 0100 04 5802 07 12"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    IMREventQueueFieldChanged fields;
    IMREventQueueConditionalUpdate conditional(kIMQueueListUpdate);
    IMREventQueue& queue = c.type == kIMQueueFieldChanged ? static_cast<IMREventQueue&>(fields)
                                                          : static_cast<IMREventQueue&>(conditional);
    ASSERT_FALSE(queue.Initialize().IsError());
    // A valid event is queued first, so the comparison at the end would show both a lost earlier
    // event and a partly added new one.
    std::vector<std::uint8_t> const earlier =
        c.type == kIMQueueFieldChanged ? hexBytes("01000000 0100 0E02") : hexBytes("0900 0000");
    ASSERT_FALSE(queue.HandleIncomingMessage(earlier.data(), static_cast<std::int32_t>(earlier.size())).IsError());
    std::vector<std::uint8_t> const before = BytesOf(queue.GetIncomingEvents());

    std::vector<std::uint8_t> const payload = hexBytes(c.payload);
    // Only the error code is compared, as both queue types run through this loop.
    EXPECT_EQ(queue.HandleIncomingMessage(payload.data(), static_cast<std::int32_t>(payload.size())).fErrorCode,
              kIMInternal);
    EXPECT_EQ(BytesOf(queue.GetIncomingEvents()), before);
  }
}

TEST(EventQueues, PurgeEmptiesTheSidesItsBitsSelect) {
  struct Case {
    IMREventQueuePurgeType type;
    bool outgoing_left;
    bool incoming_left;
  };
  // Each case names the sides that must still hold events after the purge; both sides start with
  // one event, so a purge of the wrong side shows up.
  for (Case const& c : {Case{kIMPurgeIncoming, true, false}, Case{kIMPurgeOutgoing, false, true},
                        Case{kIMPurgeAll, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    IMREventQueueFieldChanged queue;
    ASSERT_FALSE(queue.Initialize().IsError());
    ASSERT_FALSE(queue.AddEventToQueue(true, 1, 526).IsError());
    ASSERT_FALSE(queue.AddEventToQueue(false, 1, 526).IsError());
    ASSERT_FALSE(queue.Purge(c.type).IsError());
    EXPECT_EQ(!BytesOf(queue.GetOutgoingEvents()).empty(), c.outgoing_left);
    EXPECT_EQ(!BytesOf(queue.GetIncomingEvents()).empty(), c.incoming_left);
  }
  // Without Initialize a purge is an error, not an empty success.
  IMREventQueueFieldChanged uninitialised;
  EXPECT_EQ(uninitialised.Purge(kIMPurgeAll), imMakeError(kIMInternal, kIMFnFieldChangedPurge));
}

}  // namespace
