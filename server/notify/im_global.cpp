/*
 * Creates, looks up and frees the IMGlobal behind each handle. Create builds and initializes the
 * object outside the table and enters it in gLiveHandles only once it is complete; from then until
 * Destroy the table owns it. Find lends a raw pointer that dies with the table entry. Nothing here
 * locks, so the table and the handle counter depend on the single calling thread.
 */
#include "server/notify/im_global.h"

#include <map>
#include <memory>
#include <new>
#include <string_view>

#include "server/notify/im_event_queue_conditional_update.h"
#include "server/notify/im_event_queue_field_changed.h"

namespace {

// Live handles. Identifiers count up and are not reused soon, so a handle
// kept after IMExit names nothing rather than a newer handle.
std::map<IMHandle, std::unique_ptr<IMGlobal>> gLiveHandles;
IMHandle gLastHandle = 0;

IMHandle NextFreeHandle() {
  do {
    // Unsigned wrap takes 0xFFFFFFFF to 0, which means no handle, so the loop steps on to 1 and
    // then past any number still live.
    ++gLastHandle;
  } while (gLastHandle == 0 || gLiveHandles.count(gLastHandle) != 0);
  return gLastHandle;
}

}  // namespace

// fRouter is declared last, so the other members already have their initial values when the router
// is given this object.
IMGlobal::IMGlobal() : fRouter(*this) {}

IMGlobal::~IMGlobal() = default;

IMError IMGlobal::Initialize(IMConfig const& config) {
  fConfigLongs[0] = config.fLongs1[0];
  fConfigLongs[1] = config.fLongs1[1];
  for (int i = 0; i < 3; ++i) fConfigLongs[2 + i] = config.fLongs2[i];
  // The scan is bounded by the array size because a type that fills the whole array has no
  // terminator.
  std::size_t n = 0;
  while (n < sizeof config.fNetworkType && config.fNetworkType[n] != '\0') ++n;
  IMError error = fRouter.Initialize(std::string_view(config.fNetworkType, n));
  if (error.IsError()) return error;
  for (std::uint8_t type : {kIMQueueFieldChanged, kIMQueueListUpdate, kIMQueueFcnUpdate, kIMQueueChkWind}) {
    std::unique_ptr<IMREventQueue> queue;
    if (type == kIMQueueFieldChanged) {
      queue.reset(new (std::nothrow) IMREventQueueFieldChanged());
    } else {
      queue.reset(new (std::nothrow) IMREventQueueConditionalUpdate(type));
    }
    if (!queue) return imMakeError(kIMNoMemory, kIMFnGlobalRegisterEventQueue);
    error = fRouter.RegisterEventQueue(std::move(queue));
    if (error.IsError()) return error;
  }
  return {};
}

IMError IMGlobal::SetIMEnabled(bool enabled) {
  if (enabled == fEnabled) return {};
  IMError const error = fRouter.SetIMEnabled(enabled);
  // The flag changes only after the router has agreed, so a refusal leaves the old value in force.
  if (!error.IsError()) fEnabled = enabled;
  return error;
}

IMHandle IMGlobal::Create(IMConfig& config) {
  config.fError = {};
  std::unique_ptr<IMGlobal> global(new (std::nothrow) IMGlobal());
  if (!global) {
    config.fError = imMakeError(kIMNoMemory, 0);
    return 0;
  }
  // On failure the local unique_ptr still owns the object and frees it on return, together with
  // any queues already registered.
  IMError const error = global->Initialize(config);
  if (error.IsError()) {
    config.fError = error;
    return 0;
  }
  IMHandle const handle = NextFreeHandle();
  try {
    gLiveHandles.emplace(handle, std::move(global));
  } catch (std::bad_alloc const&) {
    config.fError = imMakeError(kIMNoMemory, 0);
    return 0;
  }
  return handle;
}

IMGlobal* IMGlobal::Find(IMHandle handle) {
  if (handle == 0) return nullptr;
  auto const it = gLiveHandles.find(handle);
  return it == gLiveHandles.end() ? nullptr : it->second.get();
}

IMError IMGlobal::Destroy(IMHandle handle) {
  auto const it = gLiveHandles.find(handle);
  if (it == gLiveHandles.end()) return imMakeError(kIMBadHandle, 0);
  // Release needs the object alive, so it runs before the erase; the entry goes even when Release
  // fails, and the handle is dead either way.
  IMError const error = it->second->Release();
  gLiveHandles.erase(it);
  return error;
}
