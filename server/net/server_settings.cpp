/*
 * Turns the machine-wide preferences into the limits the server runs under. The first use of
 * either settings function reads every limit once into one shared object, which later calls return
 * and SetServerSettings overwrites; a preference changed afterwards goes unnoticed. The port stays
 * outside that object and is looked up on each call.
 */
#include "server/net/server_settings.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/all_users_defaults.h"
#include "message/message.h"

namespace {

// The integer under key; none when absent or of another kind.
std::optional<std::int64_t> ReadInteger(const AllUsersDefaults& defaults, const char* key, bool* present) {
  const std::optional<PropertyValue> value = defaults.objectForKey(key);
  *present = value.has_value();
  std::int64_t whole = 0;
  // present is already set here, so a caller can tell a value of the wrong kind from a missing
  // one.
  if (!value || value->GetKind() != PropertyValue::Kind::Integer || !value->GetInteger(&whole)) return std::nullopt;
  return whole;
}

template <typename T>
T ReadCount(const AllUsersDefaults& defaults, const char* key, T fallback, T least,
            T most = std::numeric_limits<T>::max()) {
  bool present = false;
  const std::optional<std::int64_t> value = ReadInteger(defaults, key, &present);
  if (!value || *value < 1) return fallback;
  // INT64_MAX bounds the 64-bit limit, whose own maximum would turn negative in the cast and break
  // the clamp. With least 12, a stored 5 gives 12, while a stored 0 has already fallen back to the
  // default.
  const auto top = static_cast<std::int64_t>(std::min<std::uint64_t>(most, INT64_MAX));
  return static_cast<T>(std::clamp<std::int64_t>(*value, least, top));
}

ServerSettings ReadSettings() {
  ServerSettings settings;
  const AllUsersDefaults& defaults = AllUsersDefaults::standardUserDefaults();
  settings.max_request_length =
      ReadCount<std::uint32_t>(defaults, "MaxRequestLength", settings.max_request_length, CMessage::kHeaderSize);
  settings.max_connections = ReadCount<std::uint32_t>(defaults, "MaxConnections", settings.max_connections, 1);
  settings.max_connections_per_peer =
      ReadCount<std::uint32_t>(defaults, "MaxConnectionsPerPeer", settings.max_connections_per_peer, 1);
  // The preference is in seconds; capping it at 4294967 keeps the product, 4294967000, within 32
  // bits.
  settings.request_timeout_ms =
      ReadCount<std::uint32_t>(defaults, "RequestTimeout", settings.request_timeout_ms / 1000, 1, UINT32_MAX / 1000) *
      1000;
  settings.max_buffered_bytes =
      ReadCount<std::uint64_t>(defaults, "MaxBufferedBytes", settings.max_buffered_bytes, 1);
  return settings;
}

ServerSettings& Settings() {
  static ServerSettings settings = ReadSettings();
  return settings;
}

}  // namespace

const ServerSettings& GetServerSettings() { return Settings(); }

// A zero becomes the least allowed value here, not the default as in ReadCount.
void SetServerSettings(const ServerSettings& settings) {
  Settings() = settings;
  Settings().max_request_length = std::max(settings.max_request_length, CMessage::kHeaderSize);
  Settings().max_connections = std::max<std::uint32_t>(settings.max_connections, 1);
  Settings().max_connections_per_peer = std::max<std::uint32_t>(settings.max_connections_per_peer, 1);
  Settings().request_timeout_ms = std::max<std::uint32_t>(settings.request_timeout_ms, 1);
  Settings().max_buffered_bytes = std::max<std::uint64_t>(settings.max_buffered_bytes, 1);
}

std::optional<std::uint16_t> dmReadPortSetting() {
  bool present = false;
  const std::optional<std::int64_t> port =
      ReadInteger(AllUsersDefaults::standardUserDefaults(), "Port", &present);
  if (!present) return 0;
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}
