// A state's start and end: DMInitialize's work, and the end of a state that
// passed the handle check or whose start failed.
#pragma once

#include <cstdint>

#include "datamanager/state/dm_global.h"
#include "dmtypes/dm_error.h"
#include "message/fixed_records.h"

// DMInitialize with a 32-bit instance number, as a first opener's state
// takes it (DM_GLOBAL::m_appInstance).
DMHandle dmInitializeState(std::int32_t instance, DMINIT_STRUCT* init);

// Ends the state: its engine instance when it registered one, then the
// object; none is current afterwards. The state's engine-instance release
// code is the result.
std::int16_t dmEndState(DM_GLOBAL* state);

// The version fields that DMInitialize and DMGetVersion write.
void dmSetVersionFields(DMINIT_STRUCT& init);

// The start of the first state (DMInitialize instance 0), answered by the
// socket layer's entry (connection_entry.h); without one, or without its
// loop, nothing opens and it succeeds. With a loop: becomes firstDMGVar
// when there is none, reads "Port" (once: only while no socket is open) and
// opens the socket. An out-of-range or non-integer port writes
// kPortOutOfRangeNote and fails with kDMBadPort; a socket that cannot be
// opened writes kPortFailedNote and fails with kDMListenFailed. Advertising
// that cannot start is logged and not a failure.
DMError dmStartListening(DM_GLOBAL& state);
