// The data manager's road to the notification layer: its update-all and
// broadcast seams (datamanager/state/update_all_event.h) reach
// IMRAddUpdateAllEvent and IMRBroadcastEvents through this entry, which the
// shell installs while its layer lives. The layer starts switched off, and
// then answers kIMNotEnabled, which the data manager takes as success.
#pragma once

// Installs the entry; idempotent.
void InstallNotifyEntry();
// Takes it out again, before the layer's handle is freed: the seams then
// answer as a layer switched off does.
void RemoveNotifyEntry();
