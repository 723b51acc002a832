/*
 * Turns each handle-based call into a call on the live IMGlobal, its router or one of its queues.
 * Forward does the lookup, hands the result to the caller and stores it in the handle;
 * ForwardToQueue adds the enabled check and finds the queue by type and class. The conditional
 * queues share AddConditional and GetConditional, which differ per entry point only in the type
 * passed. IMExit and IMGetError look the handle up themselves, because storing their result
 * afterwards would be wrong for them.
 */
#include "server/notify/im_interface.h"

#include <cstring>
#include <string_view>

#include "foundation/handles.h"
#include "server/notify/im_event_queue_conditional_update.h"
#include "server/notify/im_event_queue_field_changed.h"

namespace {

// Runs op on a live handle and keeps its result as the stored error.
template <typename Op>
bool Forward(IMHandle handle, IMError& error, Op op) {
  IMGlobal* global = IMGlobal::Find(handle);
  // With no live object there is nowhere to store the error, so only the caller's copy is set.
  if (global == nullptr) {
    error = imMakeError(kIMBadHandle, 0);
    return false;
  }
  error = op(*global);
  // A success is stored too and overwrites an earlier failure, so IMGetError must be called before
  // the next forwarded call to see that failure.
  global->fStoredError = error;
  return !error.IsError();
}

// Runs op on a queue of a live, enabled handle.
template <typename Queue, typename Op>
bool ForwardToQueue(IMHandle handle, std::uint8_t type, IMError& error, Op op) {
  return Forward(handle, error, [type, &op](IMGlobal& global) -> IMError {
    // Checked before the queue is looked up, so a switched-off handle reports kIMNotEnabled
    // whatever the state of its queues.
    if (!global.IsIMEnabled()) return imMakeError(kIMNotEnabled, 0);
    // dynamic_cast of a null pointer gives null, so a missing queue and a queue of another class
    // both end in kIMInternal below.
    auto* queue = dynamic_cast<Queue*>(global.GetRouter().RetrieveEventQueue(type));
    if (queue == nullptr) return imMakeError(kIMInternal, 0);
    return op(*queue);
  });
}

// Events added by the server go to the outgoing side, which is what the leading true selects.
bool AddConditional(IMHandle handle, std::uint8_t type, std::int16_t code, char** parameter,
                    IMError& error) {
  return ForwardToQueue<IMREventQueueConditionalUpdate>(
      handle, type, error, [&](IMREventQueueConditionalUpdate& queue) {
        // A NULL Handle and an empty one both become length 0 with null bytes, so the queue cannot
        // tell them apart. The Handle is dereferenced only when its size is above 0.
        std::int32_t const length = parameter == nullptr ? 0 : muHandleSize(parameter);
        auto const* bytes = length > 0 ? reinterpret_cast<std::uint8_t const*>(*parameter) : nullptr;
        return queue.AddEventToQueue(true, code, bytes, length);
      });
}

bool GetConditional(IMHandle handle, std::uint8_t type, std::int16_t& code, char**& parameter,
                    IMError& error) {
  return ForwardToQueue<IMREventQueueConditionalUpdate>(
      handle, type, error,
      [&](IMREventQueueConditionalUpdate& queue) { return queue.GetEvent(code, parameter); });
}

}  // namespace

IMHandle IMInitialize(IMConfig& config) { return IMGlobal::Create(config); }

bool IMEnable(IMHandle handle, bool enable, IMError& error) {
  return Forward(handle, error, [enable](IMGlobal& global) { return global.SetIMEnabled(enable); });
}

// Forward cannot be used here: it writes fStoredError after op returns, and by then Destroy has
// already deleted the object. The router's error therefore reaches the caller only through the
// error argument.
bool IMExit(IMHandle handle, IMError& error) {
  if (IMGlobal::Find(handle) == nullptr) {
    error = imMakeError(kIMBadHandle, 0);
    return false;
  }
  error = IMGlobal::Destroy(handle);
  return !error.IsError();
}

bool IMGetError(IMHandle handle, IMError& error) {
  IMGlobal* global = IMGlobal::Find(handle);
  if (global == nullptr) {
    error = imMakeError(kIMBadHandle, 0);
    return false;
  }
  // Copied out before it is cleared, so a second call in a row hands out no error. The return
  // value tells only that the handle was live; a stored failure still comes back with true.
  error = global->fStoredError;
  global->fStoredError = {};
  return true;
}

bool IMGetErrorUserID(IMHandle handle, std::int32_t& user_id, IMError& error) {
  return Forward(handle, error, [&user_id](IMGlobal& global) {
    // Reading resets the id to -1, so each dead node is reported once. The empty result returned
    // below is what clears the stored error in Forward.
    user_id = global.fErrorUserID;
    global.fErrorUserID = -1;
    return IMError{};
  });
}

bool IMSetRouterEnvironment(IMHandle handle, IMRouterEnvironment environment, IMError& error) {
  return Forward(handle, error, [&environment](IMGlobal& global) {
    global.GetRouter().SetEnvironment(std::move(environment));
    return IMError{};
  });
}

bool IMRegisterUser(IMHandle handle, std::int32_t user_id, char const* user_name,
                    std::int16_t capacity, std::int16_t protocol, IMNodeStored& node,
                    std::int16_t kind, IMDMHandle dm, IMError& error) {
  // strnlen stops at the width less one, so a longer name is cut and a name without a terminator
  // is not read beyond that point. The view refers to the caller's memory, which must stay valid
  // during the call.
  std::string_view const name =
      user_name == nullptr ? std::string_view{}
                           : std::string_view(user_name, strnlen(user_name, IMNodeStored::kUserNameWidth - 1));
  return Forward(handle, error, [&](IMGlobal& global) {
    return global.GetRouter().RegisterUser(user_id, name, capacity, protocol, node, kind, dm);
  });
}

bool IMUnregisterUser(IMHandle handle, IMError& error) {
  return Forward(handle, error, [](IMGlobal& global) { return global.GetRouter().UnregisterUser(); });
}

bool IMGetLocalNode(IMHandle handle, IMNodeStored& node, IMError& error) {
  return Forward(handle, error, [&node](IMGlobal& global) { return global.GetRouter().GetLocalNode(node); });
}

bool IMSetNotificationsRequested(IMHandle handle, IMDMHandle dm, bool requested, IMError& error) {
  return Forward(handle, error, [&](IMGlobal& global) {
    return global.GetRouter().SetNotificationsRequested(dm, requested);
  });
}

bool IMRBroadcastEvents(IMHandle handle, std::span<IMNodeStored const> records, IMError& error) {
  return Forward(handle, error, [records](IMGlobal& global) {
    std::int32_t dead_user_id = -1;
    IMError const result = global.GetRouter().BroadcastEvents(records, dead_user_id);
    // Only kIMNodeDead changes the stored id. A later broadcast that succeeds or fails otherwise
    // leaves an unread id in place until IMGetErrorUserID takes it.
    if (result.fErrorCode == kIMNodeDead) global.fErrorUserID = dead_user_id;
    return result;
  });
}

bool IMRPreProcessEvents(IMHandle handle, IMError& error) {
  return Forward(handle, error, [](IMGlobal& global) { return global.GetRouter().PreProcessEvents(); });
}

bool IMRProcessEvents(IMHandle handle, IMError& error) {
  return Forward(handle, error, [](IMGlobal& global) { return global.GetRouter().ProcessEvents(); });
}

bool IMRProcessMessage(IMHandle handle, IMError& error) {
  return Forward(handle, error, [](IMGlobal& global) { return global.GetRouter().ProcessMessage(); });
}

bool IMRAddFieldChangedEvent(IMHandle handle, std::int16_t field_id, std::int32_t record_id,
                             IMError& error) {
  return ForwardToQueue<IMREventQueueFieldChanged>(
      handle, kIMQueueFieldChanged, error, [&](IMREventQueueFieldChanged& queue) {
        // The queue takes the record before the field, the reverse of this entry point's order.
        return queue.AddEventToQueue(true, record_id, field_id);
      });
}

bool IMRAddListUpdateEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error) {
  return AddConditional(handle, kIMQueueListUpdate, code, parameter, error);
}

bool IMRAddFcnUpdateEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error) {
  return AddConditional(handle, kIMQueueFcnUpdate, code, parameter, error);
}

bool IMRAddChkWindEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error) {
  return AddConditional(handle, kIMQueueChkWind, code, parameter, error);
}

// Goes through Forward rather than ForwardToQueue because it visits queues of two classes, so it
// must make the enabled check and the null check itself.
bool IMRAddUpdateAllEvent(IMHandle handle, IMError& error) {
  return Forward(handle, error, [](IMGlobal& global) -> IMError {
    if (!global.IsIMEnabled()) return imMakeError(kIMNotEnabled, 0);
    IMRouter& router = global.GetRouter();
    for (std::uint8_t type : {kIMQueueFieldChanged, kIMQueueListUpdate, kIMQueueFcnUpdate, kIMQueueChkWind}) {
      IMREventQueue* queue = router.RetrieveEventQueue(type);
      if (queue == nullptr) return imMakeError(kIMInternal, 0);
      // Outgoing comes first for each queue, up to eight adds in all. Nothing is taken back on
      // failure: if the first add to queue 2 fails, both adds to queue 1 have already been made.
      for (bool outgoing : {true, false}) {
        // This local error hides the entry point's argument; Forward fills that one from the value
        // the lambda returns.
        IMError error;
        // The class of the queue decides the form of the event: record 0 with the special field
        // id, or the special code without a parameter.
        if (auto* fields = dynamic_cast<IMREventQueueFieldChanged*>(queue)) {
          error = fields->AddEventToQueue(outgoing, 0, kIMUpdateAllFieldID);
        } else if (auto* conditional = dynamic_cast<IMREventQueueConditionalUpdate*>(queue)) {
          error = conditional->AddEventToQueue(outgoing, kIMUpdateAllEventCode, nullptr, 0);
        }
        if (error.IsError()) return error;
      }
    }
    return IMError{};
  });
}

bool IMRGetFieldChangedEvent(IMHandle handle, std::int16_t& field_id, std::int32_t& record_id,
                             IMError& error) {
  // The queue's order is record, then field, so the two output arguments are swapped here as in
  // the add call.
  return ForwardToQueue<IMREventQueueFieldChanged>(
      handle, kIMQueueFieldChanged, error,
      [&](IMREventQueueFieldChanged& queue) { return queue.GetEvent(record_id, field_id); });
}

bool IMRGetListUpdateEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error) {
  return GetConditional(handle, kIMQueueListUpdate, code, parameter, error);
}

bool IMRGetFcnUpdateEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error) {
  return GetConditional(handle, kIMQueueFcnUpdate, code, parameter, error);
}

bool IMRGetChkWindEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error) {
  return GetConditional(handle, kIMQueueChkWind, code, parameter, error);
}
