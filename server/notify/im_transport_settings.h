// Timing and limits of the notification transport, process-wide. The
// defaults are the system's; tests shorten the waits. Set them before the
// transport starts: a running listener keeps the values it started with.
#pragma once

#include <chrono>
#include <cstddef>

struct IMTransportSettings {
  // The sender checks a connection this many times, waiting check_interval
  // each time, before it gives up (about 5 seconds in all).
  int connect_checks = 5;
  std::chrono::milliseconds check_interval{1000};
  // How long a worker waits for a silent peer, and a sender for the reply.
  std::chrono::milliseconds peer_silence{5000};
  // Connections served at once; one more is closed at once.
  int max_workers = 16;
  // Received messages waiting to be taken; more are dropped (still acknowledged).
  std::size_t max_waiting_messages = 256;
};

IMTransportSettings imGetTransportSettings();
void imSetTransportSettings(IMTransportSettings const& settings);
