#include "server/net/server_settings.h"

#include <algorithm>
#include <string>

#include "foundation/all_users_defaults.h"
#include "message/message.h"

namespace {

// The integer under key; none when absent or of another kind.
std::optional<std::int64_t> ReadInteger(const AllUsersDefaults& defaults, const char* key, bool* present) {
  const std::optional<PropertyValue> value = defaults.objectForKey(key);
  *present = value.has_value();
  std::int64_t whole = 0;
  if (!value || value->GetKind() != PropertyValue::Kind::Integer || !value->GetInteger(&whole)) return std::nullopt;
  return whole;
}

std::uint32_t ReadCount(const AllUsersDefaults& defaults, const char* key, std::uint32_t fallback,
                        std::uint32_t least) {
  bool present = false;
  const std::optional<std::int64_t> value = ReadInteger(defaults, key, &present);
  if (!value || *value < 1) return fallback;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, least, UINT32_MAX));
}

ServerSettings ReadSettings() {
  ServerSettings settings;
  const AllUsersDefaults& defaults = AllUsersDefaults::standardUserDefaults();
  settings.max_request_length =
      ReadCount(defaults, "MaxRequestLength", settings.max_request_length, CMessage::kHeaderSize);
  settings.max_connections = ReadCount(defaults, "MaxConnections", settings.max_connections, 1);
  return settings;
}

ServerSettings& Settings() {
  static ServerSettings settings = ReadSettings();
  return settings;
}

}  // namespace

const ServerSettings& GetServerSettings() { return Settings(); }

void SetServerSettings(const ServerSettings& settings) {
  Settings() = settings;
  Settings().max_request_length = std::max(settings.max_request_length, CMessage::kHeaderSize);
  Settings().max_connections = std::max<std::uint32_t>(settings.max_connections, 1);
}

std::optional<std::uint16_t> dmReadPortSetting() {
  bool present = false;
  const std::optional<std::int64_t> port =
      ReadInteger(AllUsersDefaults::standardUserDefaults(), "Port", &present);
  if (!present) return 0;
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}
