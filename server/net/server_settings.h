// The listening side's settings: the largest request a connection may
// send, how many connections are served at once and from one address, how
// long a begun request may go without a byte, how many bytes the
// connections may hold waiting, and the port to listen on. They are
// machine-wide preferences (AllUsersDefaults); the application shell may
// replace them for one run.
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
  // Connections from one peer address beyond this many are closed as soon
  // as they are accepted ("MaxConnectionsPerPeer"); loopback counts as any
  // other address. Half the 16 connections within which company files
  // open, so that one peer cannot shut the others out.
  std::uint32_t max_connections_per_peer = 8;
  // A connection that holds part of a request and receives no byte of it
  // for this long is ended ("RequestTimeout", in whole seconds). A client
  // writes a request at once, so only a stalled or hostile one waits.
  std::uint32_t request_timeout_ms = 60000;
  // The bytes of requests not yet complete and of replies that wait for
  // their reader, summed over every connection ("MaxBufferedBytes"). A
  // connection whose next bytes would pass it is not read until room
  // returns; the first 64 KiB of each connection's request always fit, so
  // that small requests are served while large ones wait. As large as the
  // largest request, so that one whole restore fits.
  std::uint64_t max_buffered_bytes = std::uint64_t{1} << 30;
};

// The settings in force. The first call reads the preferences (a value
// that is missing, not an integer or below 1 keeps its default; the request
// length is at least 12); later calls give the same values.
const ServerSettings& GetServerSettings();
void SetServerSettings(const ServerSettings& settings);

// The "Port" preference: 0 (the system chooses) when absent; none when it
// is not an integer or lies outside 0 to 65535.
std::optional<std::uint16_t> dmReadPortSetting();
