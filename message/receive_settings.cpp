/*
 * Keeps one set of receive settings for the process. The time-outs come from the user defaults on
 * first use and are not read again; SetReceiveSettings replaces the whole set.
 */
#include "message/receive_settings.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/all_users_defaults.h"

namespace {

// Text must be a number to its last character: "2.5" gives 2.5, while "5s" gives nothing, as do
// negative, infinite and NaN values. Zero is accepted. On nothing, ReadSettings keeps the initial
// value.
std::optional<double> ReadSeconds(AllUsersDefaults const& defaults, char const* key) {
  std::optional<PropertyValue> const value = defaults.objectForKey(key);
  if (!value) return std::nullopt;
  double seconds = 0;
  std::int64_t whole = 0;
  if (value->GetInteger(&whole)) {
    seconds = static_cast<double>(whole);
  } else if (std::string const* text = value->GetString()) {
    char* end = nullptr;
    seconds = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0') return std::nullopt;
  } else if (!value->GetReal(&seconds)) {
    return std::nullopt;
  }
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

// Reads the three time-outs only; max_message_length keeps its initial value.
ReceiveSettings ReadSettings() {
  ReceiveSettings settings;
  AllUsersDefaults const& defaults = AllUsersDefaults::standardUserDefaults();
  settings.short_timeout = ReadSeconds(defaults, "TVShortReceiveTimeout").value_or(settings.short_timeout);
  settings.medium_timeout =
      ReadSeconds(defaults, "TVMediumReceiveTimeout").value_or(settings.medium_timeout);
  settings.long_timeout = ReadSeconds(defaults, "TVLongReceiveTimeout").value_or(settings.long_timeout);
  return settings;
}

ReceiveSettings& Settings() {
  static ReceiveSettings settings = ReadSettings();
  return settings;
}

}  // namespace

ReceiveSettings const& GetReceiveSettings() { return Settings(); }

void SetReceiveSettings(ReceiveSettings const& settings) { Settings() = settings; }

// The result limits each wait for bytes, not the whole message: CMessage::Receive starts a new
// wait for every read.
double ReceiveTimeoutForID(std::int32_t id) {
  ReceiveSettings const& settings = GetReceiveSettings();
  switch (id) {
    case 0: case 109: case 113: case 114: case 120: case 121:
      return settings.short_timeout;
    case 111: case 112: case 117: case 118:
      return settings.long_timeout;
    default:
      return settings.medium_timeout;
  }
}
