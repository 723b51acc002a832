// The client side's receive settings: how long Receive waits for each part
// of a reply, chosen by the request ID, and the largest reply it accepts.
#pragma once

#include <cstdint>

struct ReceiveSettings {
  double short_timeout = 60;    // seconds: "TVShortReceiveTimeout"
  double medium_timeout = 300;  // "TVMediumReceiveTimeout"
  double long_timeout = 7200;   // "TVLongReceiveTimeout"
  // A reply whose length word is larger is refused before anything is
  // allocated for it. Backups travel in one reply, so the default is large.
  std::uint32_t max_message_length = 1u << 30;
};

// The settings in force. The first call reads the three time-outs from the
// user defaults (a value that is missing, not a number, negative or not
// finite keeps its default); later calls give the same values.
ReceiveSettings const& GetReceiveSettings();

// Replaces the settings in force for every later receive.
void SetReceiveSettings(ReceiveSettings const& settings);

// The time-out in seconds for a request ID: short for 0, 109, 113, 114, 120
// and 121; long for 111, 112, 117 and 118; medium for every other ID.
double ReceiveTimeoutForID(std::int32_t id);
