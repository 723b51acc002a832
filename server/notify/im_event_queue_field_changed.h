// Queue type 1: which fields of which records changed.
//
// Event, host layout: record identifier (4), number of field ids n (2), n
// field ids (2 each, ascending). A field id is member file number x 525 +
// field index; index 0 stands for every field of that member file. The
// update-all event is record identifier 0 with the single field id -1, and
// when added it is the only event of its Handle.
#pragma once

#include <cstdint>

#include "server/notify/im_event_queue.h"

inline constexpr std::int32_t kIMFieldsPerFile = 525;
inline constexpr std::int16_t kIMUpdateAllFieldID = -1;

class IMREventQueueFieldChanged : public IMREventQueue {
 public:
  IMREventQueueFieldChanged() : IMREventQueue(kIMQueueFieldChanged, kSteps) {}

  // Merges (record, field) into the outgoing or the incoming events: an id
  // already there or covered by its file's index-0 id changes nothing; an
  // index-0 id replaces its file's ids; a Handle that holds the update-all
  // event ignores everything. kIMNoMemory when the Handle cannot grow,
  // kIMInternal before Initialize.
  IMError AddEventToQueue(bool outgoing, std::int32_t record_id, std::int16_t field_id);

  // Takes the first field id of the first incoming event: kIMNoEvent when
  // none waits, kIMInternal for a damaged Handle, kIMNoMemory when it
  // cannot shrink (the event stays).
  IMError GetEvent(std::int32_t& record_id, std::int16_t& field_id);

 private:
  static constexpr Steps kSteps{kIMFnFieldChangedBuildOutgoingMessage,
                                kIMFnFieldChangedHandleIncomingMessage,
                                kIMFnFieldChangedInitialize, kIMFnFieldChangedPurge};

  std::int32_t HeadSize() const override { return 6; }
  std::int32_t ItemSize(std::uint8_t const*, std::int32_t avail) const override {
    return avail >= 2 ? 2 : 0;
  }
  std::int32_t ConvertEvent(std::uint8_t* p, std::int32_t avail, bool to_wire) const override;
};
