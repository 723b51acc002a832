/*
 * Decides whether a connection's peer may stop the server, and finds that peer's address. Peer and
 * list entries are both turned into 16-byte IPv6 addresses, so equal addresses compare equal
 * whichever family the socket has. Loopback is accepted before the list is looked at, so an empty
 * list still admits local clients.
 */
#include "server/handlers/quit_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "datamanager/state/dm_global.h"
#include "foundation/all_users_defaults.h"
#include "server/handlers/connections.h"

namespace {

bool IsLoopbackV4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// The peer as an IPv6 address (IPv4 as its mapped form), so that one
// comparison serves both families of the list and the peer.
bool AsV6(const sockaddr_storage& peer, socklen_t length, in6_addr* out) {
  if (peer.ss_family == AF_INET6) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    *out = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return true;
  }
  if (peer.ss_family == AF_INET) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    const in_addr v4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    std::memset(out, 0, sizeof *out);
    out->s6_addr[10] = 0xff;
    out->s6_addr[11] = 0xff;
    std::memcpy(&out->s6_addr[12], &v4, sizeof v4);
    return true;
  }
  return false;
}

bool ParseEntry(std::string_view text, in6_addr* out) {
  // inet_pton needs a terminated string, which a view into the list is not.
  const std::string entry(text);
  in_addr v4{};
  if (inet_pton(AF_INET, entry.c_str(), &v4) == 1) {
    sockaddr_storage s{};
    auto& sin = reinterpret_cast<sockaddr_in&>(s);
    sin.sin_family = AF_INET;
    sin.sin_addr = v4;
    return AsV6(s, sizeof sin, out);
  }
  return inet_pton(AF_INET6, entry.c_str(), out) == 1;
}

}  // namespace

bool IsQuitPeerAllowed(const sockaddr_storage& peer, socklen_t length, std::string_view allowList) {
  in6_addr address{};
  if (!AsV6(peer, length, &address)) return false;
  if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    in_addr v4{};
    std::memcpy(&v4, &address.s6_addr[12], sizeof v4);
    if (IsLoopbackV4(v4)) return true;
  }
  std::size_t at = 0;
  while (at < allowList.size()) {
    const std::size_t end = allowList.find_first_of(" ,\t", at);
    // Without a further separator end is npos, and substr takes the rest of the list. Two
    // separators in a row, such as a comma and a space, give an empty entry, which is skipped.
    const std::string_view entry = allowList.substr(at, end == std::string_view::npos ? end : end - at);
    in6_addr allowed{};
    if (!entry.empty() && ParseEntry(entry, &allowed) && std::memcmp(&allowed, &address, sizeof address) == 0) {
      return true;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

std::string ReadQuitAllowList() {
  return AllUsersDefaults::standardUserDefaults().stringForKey(kQuitAllowedHostsKey).value_or(std::string());
}

bool dmConnectionPeer(const DM_GLOBAL* state, sockaddr_storage* peer, socklen_t* length) {
  const int socket = server_handlers::SocketOf(state);
  if (socket < 0) return false;
  *length = sizeof *peer;
  // The length goes in as the buffer's room and comes back as the address's size, which
  // IsQuitPeerAllowed checks.
  return getpeername(socket, reinterpret_cast<sockaddr*>(peer), length) == 0;
}
