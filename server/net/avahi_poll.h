// An AvahiPoll over the server's EventLoop, so that the Avahi client runs
// on the server's one thread: its watches are loop watches, its time-outs
// loop timers. Avahi may watch one descriptor twice (for reading and for
// writing); each watch is made on a duplicate of the descriptor, which
// epoll tells apart.
#pragma once

#include <avahi-common/watch.h>

#include "server/net/event_loop.h"

class AvahiLoopPoll {
 public:
  explicit AvahiLoopPoll(EventLoop& loop);
  AvahiLoopPoll(const AvahiLoopPoll&) = delete;
  AvahiLoopPoll& operator=(const AvahiLoopPoll&) = delete;

  // Valid while this object lives; every watch and time-out made through it
  // must be freed first (the Avahi client frees its own when freed).
  const AvahiPoll* Api() const { return &fApi; }
  EventLoop& Loop() const { return fLoop; }

 private:
  EventLoop& fLoop;
  AvahiPoll fApi;
};
