// The listening side's settings: the largest request a connection may
// send, how many connections are served at once, and the port to listen on.
// They are machine-wide preferences (AllUsersDefaults); the application
// shell may replace the first two for one run.
#pragma once

#include <cstdint>
#include <optional>

struct ServerSettings {
  // A request whose length word is larger ends its connection before
  // anything is stored for it ("MaxRequestLength"). Backups travel in one
  // request, so the default is as large as the client's own cap.
  std::uint32_t max_request_length = 1u << 30;
  // Connections beyond this many are closed as soon as they are accepted
  // ("MaxConnections").
  std::uint32_t max_connections = 64;
};

// The settings in force. The first call reads the two preferences (a value
// that is missing, not an integer or below 1 keeps its default; the request
// length is at least 12); later calls give the same values.
const ServerSettings& GetServerSettings();
void SetServerSettings(const ServerSettings& settings);

// The "Port" preference: 0 (the system chooses) when absent; none when it
// is not an integer or lies outside 0 to 65535.
std::optional<std::uint16_t> dmReadPortSetting();
