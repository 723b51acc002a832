// ServiceAdvertiser: publishes the listening socket on the local network's
// service discovery, under the computer's name. The server owns one while
// it is advertised (ServerNet::sNetService); what happens to the
// registration later comes back as ServiceEvents on the server's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class EventLoop;

enum class ServiceEvent {
  kEstablished,  // the service is published under Name()
  kCollision,    // another host publishes that name: the owner asks Rename
  kFailure,      // the registration was lost for good: the owner withdraws it
};

class ServiceAdvertiser {
 public:
  using EventSink = std::function<void(ServiceEvent)>;

  virtual ~ServiceAdvertiser() = default;

  // Starts publishing a service of `type` ("_x._tcp", no trailing dot) on
  // `port`, IPv4 only, in the default domain. False when it cannot start
  // (no service-discovery daemon, no memory); nothing is published then.
  // Events arrive through sink from the loop, never from inside Register.
  virtual bool Register(const std::string& type, std::uint16_t port, EventSink sink) = 0;
  // Publishes again under the next alternative of the current name.
  virtual void Rename() = 0;
  // Stops publishing; no event follows. Safe to call more than once.
  virtual void Withdraw() = 0;
  // The name published or being published.
  virtual std::string Name() const = 0;
};

// Makes the advertiser a new listening socket uses; null when none can be made.
using ServiceAdvertiserFactory = std::function<std::unique_ptr<ServiceAdvertiser>(EventLoop& loop)>;

// The factory in force (at first the system's service-discovery daemon);
// tests install a fake. Returns the previous one.
ServiceAdvertiserFactory dmSetServiceAdvertiserFactory(ServiceAdvertiserFactory factory);
std::unique_ptr<ServiceAdvertiser> dmMakeServiceAdvertiser(EventLoop& loop);

// An advertiser over the system's service-discovery daemon (Avahi), driven
// by loop: no thread of its own.
std::unique_ptr<ServiceAdvertiser> dmMakeAvahiAdvertiser(EventLoop& loop);
