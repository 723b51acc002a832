/*
 * Waits on one epoll set and runs the callbacks of what fires on the thread that calls RunOnce.
 * Watch registers a descriptor under a serial that travels inside the epoll event; RunOnce looks
 * that serial up, runs the callbacks and then the timers that are due. The nearest timer shortens
 * the wait, so timers need no descriptor of their own. RequestStop sets a flag and writes to the
 * eventfd to end a blocked wait, and DrainWake turns that flag into the stop mark Run tests
 * between rounds.
 */
#include "server/net/event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

namespace {

// The wake eventfd's serial: watches count from 1.
constexpr std::uint64_t kWakeSerial = 0;
constexpr int kEventsPerRound = 64;

}  // namespace

EventLoop::EventLoop()
    : fEpoll(epoll_create1(EPOLL_CLOEXEC)), fWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!IsOpen()) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeSerial;
  // Without this watch a blocked wait could not be ended from outside, so closing fWake marks the
  // whole loop as not open.
  if (epoll_ctl(fEpoll.get(), EPOLL_CTL_ADD, fWake.get(), &ev) != 0) fWake.close();
}

EventLoop::~EventLoop() = default;

EventLoop::WatchId EventLoop::Watch(int fd, std::uint32_t events, IoCallback callback) {
  if (!IsOpen() || fd < 0) return 0;
  auto entry = std::shared_ptr<WatchEntry>(new (std::nothrow) WatchEntry{fd, std::move(callback)});
  if (entry == nullptr) return 0;
  const WatchId id = fNextSerial++;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = id;
  if (epoll_ctl(fEpoll.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  fWatches.emplace(id, std::move(entry));
  return id;
}

bool EventLoop::Modify(WatchId watch, std::uint32_t events) {
  const auto it = fWatches.find(watch);
  if (it == fWatches.end()) return false;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = watch;
  return epoll_ctl(fEpoll.get(), EPOLL_CTL_MOD, it->second->fd, &ev) == 0;
}

void EventLoop::Unwatch(WatchId watch) {
  const auto it = fWatches.find(watch);
  if (it == fWatches.end()) return;
  epoll_ctl(fEpoll.get(), EPOLL_CTL_DEL, it->second->fd, nullptr);
  fWatches.erase(it);
}

EventLoop::TimerId EventLoop::AddTimer(Clock::time_point when, TimerCallback callback) {
  const TimerId id = fNextSerial++;
  fTimers.emplace(when, std::make_pair(id, std::move(callback)));
  return id;
}

void EventLoop::CancelTimer(TimerId timer) {
  for (auto it = fTimers.begin(); it != fTimers.end(); ++it) {
    if (it->second.first == timer) {
      fTimers.erase(it);
      return;
    }
  }
}

int EventLoop::NextTimeoutMs(int limit_ms) const {
  if (fTimers.empty()) return limit_ms;
  const auto wait = fTimers.begin()->first - Clock::now();
  // Rounded up, so that a timer never fires a round early and spins.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  // The cap keeps the value within an int; a wait cut short finds no timer due and the next round
  // computes it again. With limit -1, a timer 2.3 ms away gives 3, one 90 s away gives 60000 and
  // one already past gives 0.
  const int due = ms <= 0 ? 0 : ms > 60000 ? 60000 : static_cast<int>(ms);
  return limit_ms < 0 || due < limit_ms ? due : limit_ms;
}

void EventLoop::RunDueTimers() {
  // Timers armed by a timer callback wait for the next round, even when due.
  const auto now = Clock::now();
  // Only ids are kept, because a callback may cancel another due timer and leave a stored iterator
  // dangling. Each id is looked up again, and one cancelled meanwhile is simply not found.
  std::vector<TimerId> due;
  for (auto it = fTimers.begin(); it != fTimers.end() && it->first <= now; ++it) due.push_back(it->second.first);
  for (const TimerId id : due) {
    for (auto it = fTimers.begin(); it != fTimers.end(); ++it) {
      if (it->second.first != id) continue;
      TimerCallback callback = std::move(it->second.second);
      fTimers.erase(it);
      callback();
      break;
    }
  }
}

void EventLoop::DrainWake() {
  std::uint64_t count = 0;
  while (read(fWake.get(), &count, sizeof count) > 0) {
  }
  if (fStopRequested.exchange(false)) fStopping = true;
}

void EventLoop::RequestStop() {
  fStopRequested = true;
  const std::uint64_t one = 1;
  // A full counter already wakes the loop; nothing else can go wrong here.
  [[maybe_unused]] const ssize_t n = write(fWake.get(), &one, sizeof one);
}

bool EventLoop::RunOnce(int timeout_ms) {
  if (!IsOpen()) return false;
  epoll_event events[kEventsPerRound];
  const int n = epoll_wait(fEpoll.get(), events, kEventsPerRound, NextTimeoutMs(timeout_ms));
  if (n < 0) return errno == EINTR;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == kWakeSerial) {
      DrainWake();
      continue;
    }
    const auto it = fWatches.find(events[i].data.u64);
    if (it == fWatches.end()) continue;  // unwatched earlier in this round
    // Held here: the callback may unwatch itself, which must not destroy it while it runs.
    const std::shared_ptr<WatchEntry> entry = it->second;
    entry->callback(events[i].events);
  }
  RunDueTimers();
  return true;
}

bool EventLoop::Run() {
  // Clears only an earlier Stop. A RequestStop still flagged from before Run makes the first test
  // end the loop at once.
  fStopping = false;
  while (!IsStopping()) {
    if (!RunOnce(-1)) return false;
  }
  fStopping = false;
  fStopRequested = false;
  return true;
}
