// The notification layer's entry points. Each takes the handle first and an
// IMError last and returns true on success; a handle that is not live gives
// kIMBadHandle (step 0). After every call but IMGetError the call's result
// becomes the handle's stored error.
//
// While messaging is switched off (the server's state: IMEnable(handle,
// false) right after IMInitialize) every event call fails with
// kIMNotEnabled and changes nothing.
//
// All calls come from the one thread that runs the server's requests.
#pragma once

#include <cstdint>
#include <span>

#include "message/fixed_records.h"
#include "server/notify/im_config.h"
#include "server/notify/im_error.h"
#include "server/notify/im_global.h"
#include "server/notify/im_node_store.h"
#include "server/notify/im_router.h"

// ---- the handle ------------------------------------------------------------

// A live handle, enabled; 0 with the failure in config.fError (kIMInternal,
// kIMFnRouterInitialize for an empty network type).
IMHandle IMInitialize(IMConfig& config);
// Switches messaging on or off; kIMInternal (kIMFnRouterSetIMEnabled) while
// a user is registered. The value already set succeeds and changes nothing.
bool IMEnable(IMHandle handle, bool enable, IMError& error);
// Releases everything and frees the handle; the router's first error.
bool IMExit(IMHandle handle, IMError& error);
// Hands out the stored error and clears it.
bool IMGetError(IMHandle handle, IMError& error);
// Hands out the user id of the last node found dead (-1 when none) and
// resets it; clears the stored error.
bool IMGetErrorUserID(IMHandle handle, std::int32_t& user_id, IMError& error);
// Wires the router to the Data Manager's services and, for tests, to
// another maker of TCP endpoints. Not part of the system's interface.
bool IMSetRouterEnvironment(IMHandle handle, IMRouterEnvironment environment, IMError& error);

// ---- the router ------------------------------------------------------------

// user_name: zero-terminated, up to 25 characters kept. capacity: incoming
// messages the TCP endpoint holds. protocol: kIMProtocol.... kind: 1, 2, 3.
// dm: the registering connection's Data Manager handle.
bool IMRegisterUser(IMHandle handle, std::int32_t user_id, char const* user_name,
                    std::int16_t capacity, std::int16_t protocol, IMNodeStored& node,
                    std::int16_t kind, IMDMHandle dm, IMError& error);
bool IMUnregisterUser(IMHandle handle, IMError& error);
bool IMGetLocalNode(IMHandle handle, IMNodeStored& node, IMError& error);
bool IMSetNotificationsRequested(IMHandle handle, IMDMHandle dm, bool requested, IMError& error);
// records: the company file's user records (host order). A node found dead
// gives kIMNodeDead and sets the error user id.
bool IMRBroadcastEvents(IMHandle handle, std::span<IMNodeStored const> records, IMError& error);
bool IMRPreProcessEvents(IMHandle handle, IMError& error);
bool IMRProcessEvents(IMHandle handle, IMError& error);
// Does nothing.
bool IMRProcessMessage(IMHandle handle, IMError& error);

// ---- the event queues ------------------------------------------------------
// kIMNotEnabled (step 0) while messaging is off; kIMInternal when the handle
// has no queue of the type; else the queue's result.

bool IMRAddFieldChangedEvent(IMHandle handle, std::int16_t field_id, std::int32_t record_id,
                             IMError& error);
// parameter: a Handle of at most 127 bytes, or NULL (the code unrestricted).
bool IMRAddListUpdateEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error);
bool IMRAddFcnUpdateEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error);
bool IMRAddChkWindEvent(IMHandle handle, std::int16_t code, char** parameter, IMError& error);
// The update-all event into the outgoing and then the incoming events of
// queues 1 to 4 in turn; the first failure stops.
bool IMRAddUpdateAllEvent(IMHandle handle, IMError& error);

bool IMRGetFieldChangedEvent(IMHandle handle, std::int16_t& field_id, std::int32_t& record_id,
                             IMError& error);
// parameter: a new Handle the caller disposes of, NULL when the event has none.
bool IMRGetListUpdateEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error);
bool IMRGetFcnUpdateEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error);
bool IMRGetChkWindEvent(IMHandle handle, std::int16_t& code, char**& parameter, IMError& error);
