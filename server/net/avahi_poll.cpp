/*
 * Fills Avahi's table of poll functions with ones that work on the server's event loop. Avahi
 * calls them through an AvahiPoll whose userdata leads back to the loop; each watch or time-out is
 * a heap object that the loop's callback captures by pointer. A created object lives until Avahi
 * calls the matching free function, which first takes it off the loop.
 */
#include "server/net/avahi_poll.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <new>

struct AvahiWatch {
  EventLoop* loop;
  int fd;        // the descriptor Avahi gave
  int watched;   // the duplicate the loop watches
  EventLoop::WatchId id = 0;
  AvahiWatchEvent events;
  AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
  AvahiWatchCallback callback;
  void* userdata;
};

struct AvahiTimeout {
  EventLoop* loop;
  EventLoop::TimerId id = 0;
  AvahiTimeoutCallback callback;
  void* userdata;
};

namespace {

// Errors and hang-ups aren't asked for, because epoll reports them regardless.
std::uint32_t ToEpoll(AvahiWatchEvent events) {
  std::uint32_t out = 0;
  if ((events & AVAHI_WATCH_IN) != 0) out |= EPOLLIN;
  if ((events & AVAHI_WATCH_OUT) != 0) out |= EPOLLOUT;
  return out;
}

AvahiWatchEvent FromEpoll(std::uint32_t events) {
  int out = 0;
  if ((events & EPOLLIN) != 0) out |= AVAHI_WATCH_IN;
  if ((events & EPOLLOUT) != 0) out |= AVAHI_WATCH_OUT;
  if ((events & EPOLLERR) != 0) out |= AVAHI_WATCH_ERR;
  if ((events & EPOLLHUP) != 0) out |= AVAHI_WATCH_HUP;
  return static_cast<AvahiWatchEvent>(out);
}

EventLoop& LoopOf(const AvahiPoll* api) { return static_cast<AvahiLoopPoll*>(api->userdata)->Loop(); }

AvahiWatch* WatchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
  const int watched = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (watched < 0) return nullptr;
  auto* w = new (std::nothrow) AvahiWatch{&LoopOf(api), fd, watched, 0, events,
                                          static_cast<AvahiWatchEvent>(0), callback, userdata};
  if (w == nullptr) {
    close(watched);
    return nullptr;
  }
  // The callback may free the watch; nothing of it is touched afterwards.
  w->id = w->loop->Watch(watched, ToEpoll(events), [w](std::uint32_t happened) {
    w->happened = FromEpoll(happened);
    w->callback(w, w->fd, w->happened, w->userdata);
  });
  // An id of 0 means the loop took no watch, so both the duplicate and the object are released
  // here.
  if (w->id == 0) {
    close(watched);
    delete w;
    return nullptr;
  }
  return w;
}

void WatchUpdate(AvahiWatch* w, AvahiWatchEvent events) {
  w->events = events;
  w->loop->Modify(w->id, ToEpoll(events));
}

// Answers what last happened, not what is being waited for; 0 before the first event.
AvahiWatchEvent WatchGetEvents(AvahiWatch* w) { return w->happened; }

void WatchFree(AvahiWatch* w) {
  // Unwatched before the close: epoll could keep reporting a closed duplicate while Avahi's own
  // descriptor keeps the file open.
  w->loop->Unwatch(w->id);
  close(w->watched);
  delete w;
}

void Arm(AvahiTimeout* t, const struct timeval* tv) {
  t->loop->CancelTimer(t->id);
  t->id = 0;
  if (tv == nullptr) return;  // disarmed
  // Avahi's times are of the wall clock; the loop's of the steady one.
  timeval now{};
  gettimeofday(&now, nullptr);
  // The two parts may differ in sign: from 9 s 900000 us to 10 s 200000 us is 1 s less 700000 us,
  // so 300 ms. A time already past gives a deadline before now.
  const auto delay = std::chrono::seconds(tv->tv_sec - now.tv_sec) +
                     std::chrono::microseconds(tv->tv_usec - now.tv_usec);
  t->id = t->loop->AddTimer(EventLoop::Clock::now() + delay, [t] {
    // Cleared before the callback, which may arm the time-out again or free it; done afterwards,
    // this would lose the new id or touch freed memory.
    t->id = 0;
    t->callback(t, t->userdata);
  });
}

AvahiTimeout* TimeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto* t = new (std::nothrow) AvahiTimeout{&LoopOf(api), 0, callback, userdata};
  if (t != nullptr) Arm(t, tv);
  return t;
}

void TimeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { Arm(t, tv); }

void TimeoutFree(AvahiTimeout* t) {
  t->loop->CancelTimer(t->id);
  delete t;
}

}  // namespace

AvahiLoopPoll::AvahiLoopPoll(EventLoop& loop) : fLoop(loop), fApi{} {
  fApi.userdata = this;
  fApi.watch_new = WatchNew;
  fApi.watch_update = WatchUpdate;
  fApi.watch_get_events = WatchGetEvents;
  fApi.watch_free = WatchFree;
  fApi.timeout_new = TimeoutNew;
  fApi.timeout_update = TimeoutUpdate;
  fApi.timeout_free = TimeoutFree;
}
