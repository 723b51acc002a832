// Who may stop the server with request 110: a client on this machine
// (loopback) or one whose address the machine-wide preference
// "QuitAllowedHosts" lists. Any host of the network could otherwise stop a
// server that happens to have no user registered.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

class DM_GLOBAL;

inline constexpr char kQuitAllowedHostsKey[] = "QuitAllowedHosts";

// True for 127.0.0.0/8, ::1 and the IPv4-mapped form of 127.0.0.0/8, and
// for an address equal to one of the numeric addresses in allowList
// (separated by spaces or commas; an entry that is not a numeric IPv4 or
// IPv6 address matches nothing). False for any other family, or a length
// too short for its family.
bool IsQuitPeerAllowed(const sockaddr_storage& peer, socklen_t length, std::string_view allowList);

// The preference's text; empty when absent or not a string.
std::string ReadQuitAllowList();

// The peer address of the connection whose state this is; false when the
// state has no connection (a state made inside the process) or the socket
// names no peer.
bool dmConnectionPeer(const DM_GLOBAL* state, sockaddr_storage* peer, socklen_t* length);
