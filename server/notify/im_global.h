// IMGlobal: the state behind one notification handle, and the table of live
// handles.
//
// A handle is a 32-bit identifier, never an address: it travels in 32-bit
// fields (the Data Manager start-up record) and is looked up in the table
// before anything is read, so a stale or invented handle is refused with
// kIMBadHandle instead of being followed. The table and every IMGlobal
// belong to the thread that calls the layer's entry points.
#pragma once

#include <cstdint>

#include "server/notify/im_config.h"
#include "server/notify/im_error.h"
#include "server/notify/im_router.h"

// A notification handle; 0 is none.
using IMHandle = std::uint32_t;

class IMGlobal {
 public:
  IMGlobal();
  ~IMGlobal();
  IMGlobal(IMGlobal const&) = delete;
  IMGlobal& operator=(IMGlobal const&) = delete;

  // Makes a live handle from the configuration: the router with the network
  // type and the four queues (types 1 to 4). 0, with the failure in
  // config.fError, when that fails (nothing stays allocated).
  static IMHandle Create(IMConfig& config);
  // The live IMGlobal of a handle (imSync), or NULL.
  static IMGlobal* Find(IMHandle handle);
  // Releases the router and frees the handle; the router's first error.
  static IMError Destroy(IMHandle handle);

  IMError Initialize(IMConfig const& config);
  // Switches messaging on or off when the router agrees; nothing when the
  // flag already has the value.
  IMError SetIMEnabled(bool enabled);
  bool IsIMEnabled() const { return fEnabled; }
  IMError Release() { return fRouter.Release(); }

  IMRouter& GetRouter() { return fRouter; }

  // The error of the latest entry-point call.
  IMError fStoredError;
  // The user id of the last node a broadcast found dead, -1 when none.
  std::int32_t fErrorUserID = -1;

 private:
  std::int32_t fConfigLongs[5] = {};
  bool fEnabled = true;
  IMRouter fRouter;
};
