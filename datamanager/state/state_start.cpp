// A state's start and end.
#include "datamanager/state/state_start.h"

#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/connection_entry.h"
#include "foundation/app_debug.h"
#include "isam/core/engine_info.h"

namespace {

// Version of the Data Manager that start-up and the version reply report.
constexpr std::int16_t kVersionMajor = 13;
constexpr std::int16_t kVersionMinor = 0;
constexpr std::int16_t kVersionStage = 128;
constexpr std::int16_t kVersionThird = 4;
constexpr char kVersionText[] = "13.0.4";

}  // namespace

// The version fields that DMInitialize and DMGetVersion write.
void dmSetVersionFields(DMINIT_STRUCT& init) {
  init.Set16(DMINIT_STRUCT::kMajorVersion, kVersionMajor);
  init.Set16(DMINIT_STRUCT::kMinorVersion, kVersionMinor);
  init.Set16(DMINIT_STRUCT::kReleaseStage, kVersionStage);
  init.Set16(DMINIT_STRUCT::kThirdVersion, kVersionThird);
  init.SetText(DMINIT_STRUCT::kVersionText, DMINIT_STRUCT::kVersionTextWidth, kVersionText);
}

// Ends a state that passed the handle check, or whose start failed: its
// engine instance when it registered one, then the object; none is current
// afterwards. Withdrawing the service and closing the listening socket with
// the first state come with connections.
std::int16_t dmEndState(DM_GLOBAL* state) {
  // The connections end while the engine instance they copied still runs.
  if (state == firstDMGVar && dmStopListening()) {
    dmSetCurrentState(state);
    state->IsamSync();
  }
  const DMError released = state->Release();
  delete state;
  dmSetCurrentState(nullptr);
  AppDebugDispose();
  return released.fErrorCode;
}

DMHandle dmInitializeState(std::int32_t instance, DMINIT_STRUCT* init) {
  if (init == nullptr) return 0;
  if (!AppDebugInit(1)) {
    init->Set16(DMINIT_STRUCT::kResult, kDMNoMemory);
    return 0;
  }
  dmSetCurrentState(nullptr);
  dmSetVersionFields(*init);
  init->Set16(DMINIT_STRUCT::kResult, 0);

  std::int16_t engineVersion[3] = {};
  if (IxTAVOGetVersionInfo(&engineVersion[0], &engineVersion[1], &engineVersion[2]) == 0) {
    init->Set16(DMINIT_STRUCT::kResult, kDMInternal);
    return 0;
  }
  for (int i = 0; i < 3; ++i) init->Set16(DMINIT_STRUCT::kEngineVersion + 2 * i, engineVersion[i]);

  auto* state = new (std::nothrow) DM_GLOBAL;
  if (state == nullptr) {
    init->Set16(DMINIT_STRUCT::kResult, kDMNoMemory);
    return 0;
  }
  dmSetCurrentState(state);

  const DMError started = state->Initialize(instance, *init);
  if (started.fErrorCode != 0) {
    // Not through DMExit: its handle check would switch to whatever instance
    // carries this state's name, which after a refused registration is
    // another state's, and would leave an unregistered state alive.
    dmEndState(state);
    init->Set16(DMINIT_STRUCT::kResult, started.fErrorCode);
    return 0;
  }
  dmSetCurrentState(state);  // its lock-file codes are known now
  if (instance == 0) {
    const DMError listening = dmStartListening(*state);
    if (listening.fErrorCode != 0) {
      dmEndState(state);
      init->Set16(DMINIT_STRUCT::kResult, listening.fErrorCode);
      return 0;
    }
  }
  return state->GetHandle();
}
