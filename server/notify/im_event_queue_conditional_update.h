// Queue types 2, 3 and 4 (list update, function update, check window): an
// event code, optionally restricted by parameters.
//
// Event, host layout: event code (2), number of parameters n (2; 0 means
// the code applies without restriction), n parameters, each a length byte L
// and L bytes. A parameter's bytes are typed values: a 16-bit type code,
// one byte, and a value of (type code / 300) bytes; only the byte order of
// the type codes and of values 2, 4 or 8 bytes wide changes on the wire.
// The update-all event is code -1 with no parameters, alone in its Handle.
#pragma once

#include <cstdint>

#include "server/notify/im_event_queue.h"

inline constexpr std::int16_t kIMUpdateAllEventCode = -1;
// The queues read a parameter's length byte as a signed number.
inline constexpr std::int32_t kIMMaxParameterLength = 127;

class IMREventQueueConditionalUpdate : public IMREventQueue {
 public:
  // queue_type: kIMQueueListUpdate, kIMQueueFcnUpdate or kIMQueueChkWind.
  explicit IMREventQueueConditionalUpdate(std::uint8_t queue_type)
      : IMREventQueue(queue_type, kSteps) {}

  // Merges (code, parameter) into the outgoing or incoming events. A
  // parameter of length 0 (or NULL) widens the code's event to every
  // parameter; an event without parameters already covers every one; an
  // equal parameter is kept once. kIMInternal before Initialize and for a
  // parameter longer than kIMMaxParameterLength, of one byte, or whose
  // typed values run past its end; kIMNoMemory when the Handle cannot grow.
  IMError AddEventToQueue(bool outgoing, std::int16_t code, std::uint8_t const* parameter,
                          std::int32_t parameter_length);

  // Takes the first parameter of the first incoming event: its code, and a
  // new Handle with the parameter's bytes that the caller disposes of (NULL
  // when the event has none). kIMNoEvent when none waits, kIMNoMemory when
  // the Handle cannot be made (the event stays), kIMInternal for a damaged
  // Handle.
  IMError GetEvent(std::int16_t& code, char**& parameter);

 private:
  static constexpr Steps kSteps{kIMFnCondUpdateBuildOutgoingMessage,
                                kIMFnCondUpdateHandleIncomingMessage,
                                kIMFnCondUpdateInitialize, kIMFnCondUpdatePurge};

  std::int32_t HeadSize() const override { return 4; }
  std::int32_t ItemSize(std::uint8_t const* p, std::int32_t avail) const override;
  std::int32_t ConvertEvent(std::uint8_t* p, std::int32_t avail, bool to_wire) const override;
};
