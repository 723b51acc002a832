/*
 * Passes state lines to systemd, leaving NOTIFY_SOCKET set so the stopping line finds it.
 */
#include "server/shell/readiness.h"

#include <systemd/sd-daemon.h>

#include <cstdio>

#include "server/shell/app_shell.h"

bool NotifyReady() {
  if (sd_notify(0, "READY=1") > 0) return true;
  std::fputs(kCheckInFailedLine, stderr);
  return false;
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }
