// EventLoop: the server's one thread of work. One epoll set watches the
// listening socket, the connections and the service advertiser's
// descriptors; timers are kept in the loop and bound epoll's wait; an
// eventfd wakes the loop for a stop asked from a signal handler or another
// thread.
//
// A callback runs to its end before the next event is looked at: the engine
// and the data manager keep their current state in globals and rely on
// that. Callbacks may watch, unwatch and arm timers freely, their own
// included; an event for a watch removed earlier in the same round is
// dropped (watches are told apart by a serial, not by descriptor number,
// which the system reuses).
#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "foundation/posix_io.h"

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // Receives the epoll events that fired (EPOLLIN, EPOLLOUT, EPOLLHUP, ...).
  using IoCallback = std::function<void(std::uint32_t events)>;
  using TimerCallback = std::function<void()>;
  using WatchId = std::uint64_t;
  using TimerId = std::uint64_t;

  // IsOpen() false when epoll or the eventfd could not be made.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  bool IsOpen() const { return fEpoll.get() >= 0 && fWake.get() >= 0; }

  // Watches fd for events (EPOLLIN and/or EPOLLOUT, level-triggered) until
  // Unwatch. The loop does not own fd. 0 when epoll refuses it (one watch
  // per descriptor: a second one for the same fd is refused).
  WatchId Watch(int fd, std::uint32_t events, IoCallback callback);
  // Changes the events of a watch; false when it is unknown or epoll refuses.
  bool Modify(WatchId watch, std::uint32_t events);
  // Ends a watch; unknown ids are ignored. Call it before closing the fd.
  void Unwatch(WatchId watch);

  // Runs callback once at `when` (at once when already past); 0 on no memory.
  TimerId AddTimer(Clock::time_point when, TimerCallback callback);
  // Unknown or fired timers are ignored.
  void CancelTimer(TimerId timer);

  // Waits at most timeout_ms (-1: until something happens) and runs what is
  // due: fired watches, then expired timers. False when epoll failed.
  bool RunOnce(int timeout_ms);
  // Runs rounds until Stop or RequestStop; false when epoll failed.
  bool Run();
  // Ends Run after the current callback returns (loop thread only).
  void Stop() { fStopping = true; }
  // As Stop, from a signal handler or another thread (async-signal-safe).
  void RequestStop();
  // True once Stop or RequestStop was asked and Run has not started again.
  bool IsStopping() const { return fStopping || fStopRequested.load(); }

 private:
  struct WatchEntry {
    int fd;
    IoCallback callback;
  };
  int NextTimeoutMs(int limit_ms) const;
  void RunDueTimers();
  void DrainWake();

  foundation::FileDescriptor fEpoll;
  foundation::FileDescriptor fWake;
  std::uint64_t fNextSerial = 1;
  std::map<WatchId, std::shared_ptr<WatchEntry>> fWatches;
  std::multimap<Clock::time_point, std::pair<TimerId, TimerCallback>> fTimers;
  bool fStopping = false;
  std::atomic<bool> fStopRequested{false};
};
