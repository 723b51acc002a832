/*
 * Keeps the process-wide transport settings behind a mutex, so a reader gets one whole copy even
 * while another thread replaces them.
 */
#include "server/notify/im_transport_settings.h"

#include <mutex>

namespace {
std::mutex gSettingsMutex;
IMTransportSettings gSettings;
}  // namespace

IMTransportSettings imGetTransportSettings() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gSettings;
}

void imSetTransportSettings(IMTransportSettings const& settings) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gSettings = settings;
}
