// The check-in with the service manager: systemd's readiness protocol.
#pragma once

// "READY=1" to the manager. True when it was taken; false when no manager
// listens (NOTIFY_SOCKET unset, or nothing answers on it), and the check-in
// line goes to standard error. The server runs on either way.
bool NotifyReady();
// "STOPPING=1": termination has begun. Nothing is reported.
void NotifyStopping();
