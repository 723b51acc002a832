/*
 * Checks how IsQuitPeerAllowed judges a peer from its socket address and an allow list. v4 and v6
 * turn address text into the sockaddr_storage and length it takes, and a table runs both through
 * it with the expected verdicts. A second test covers addresses refused for their length or
 * family.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "server/handlers/quit_peer.h"

namespace {

sockaddr_storage v4(const char* text, socklen_t* length) {
  sockaddr_storage s{};
  auto& sin = reinterpret_cast<sockaddr_in&>(s);
  sin.sin_family = AF_INET;
  // EXPECT, since ASSERT needs a function that returns void; a mistyped address still fails the
  // test.
  EXPECT_EQ(inet_pton(AF_INET, text, &sin.sin_addr), 1);
  *length = sizeof sin;
  return s;
}

sockaddr_storage v6(const char* text, socklen_t* length) {
  sockaddr_storage s{};
  auto& sin6 = reinterpret_cast<sockaddr_in6&>(s);
  sin6.sin6_family = AF_INET6;
  EXPECT_EQ(inet_pton(AF_INET6, text, &sin6.sin6_addr), 1);
  *length = sizeof sin6;
  return s;
}

TEST(QuitPeer, LoopbackOrAllowedAddressesOnly) {
  struct Case {
    const char* peer;
    bool six;
    const char* allowList;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", false, "", true},
      {"127.1.2.3", false, "", true},
      {"::1", true, "", true},
      {"::ffff:127.0.0.1", true, "", true},
      {"192.168.1.20", false, "", false},
      {"192.168.1.20", false, "192.168.1.2", false},
      {"192.168.1.20", false, "10.0.0.1, 192.168.1.20", true},
      {"192.168.1.20", false, "10.0.0.1 192.168.1.20", true},
      {"::ffff:192.168.1.20", true, "192.168.1.20", true},
      {"192.168.1.20", false, "::ffff:192.168.1.20", true},
      {"fe80::1", true, "fe80::1", true},
      {"fe80::1", true, "fe80::2,nonsense,,", false},
      {"10.0.0.1", false, "10.0.0.0/8", false},
      {"0.0.0.0", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " with \"" + c.allowList + "\"");
    socklen_t length = 0;
    const sockaddr_storage peer = c.six ? v6(c.peer, &length) : v4(c.peer, &length);
    EXPECT_EQ(IsQuitPeerAllowed(peer, length, c.allowList), c.allowed);
  }
}

TEST(QuitPeer, OtherFamiliesAndShortAddressesAreRefused) {
  socklen_t length = 0;
  const sockaddr_storage loopback = v4("127.0.0.1", &length);
  // The content is loopback, but 4 bytes cannot hold a sockaddr_in.
  EXPECT_FALSE(IsQuitPeerAllowed(loopback, 4, ""));
  sockaddr_storage unix_peer{};
  unix_peer.ss_family = AF_UNIX;
  // The full length is passed, so the length is no reason to refuse.
  EXPECT_FALSE(IsQuitPeerAllowed(unix_peer, sizeof unix_peer, ""));
}

}  // namespace
