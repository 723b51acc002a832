// Receiver: the process-wide TCP listener of the notification transport.
//
// One listener thread accepts connections on any local address at a port
// the system chooses (queue length 24); each connection gets a worker
// thread that reads one message {2-byte length, most significant byte
// first, at most kIMMaxMessageLength; bytes}, queues a copy, answers
// {00 04 "ACK!"} and closes. The threads touch nothing but this object:
// the queue is taken under a mutex by the thread that runs the layer.
//
// Workers are bounded in number (IMTransportSettings::max_workers), and a
// peer that has not delivered its message within peer_silence is dropped. Destroying
// the Receiver stops the listener through shutdown() and joins every
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "server/notify/im_transport_settings.h"
#include "server/notify/socket_io.h"

class Receiver {
 public:
  // One received message.
  struct Message {
    std::unique_ptr<std::uint8_t[]> data;
    std::int16_t length = 0;
  };

  // The process-wide Receiver, created (and its listener started) on first
  // use; it lives while someone holds it. Null only when memory is short.
  static std::shared_ptr<Receiver> Acquire();
  // True while the process-wide Receiver exists.
  static bool Exists();

  ~Receiver();
  Receiver(Receiver const&) = delete;
  Receiver& operator=(Receiver const&) = delete;

  // True when the listener thread is not running (the bind or the thread
  // failed, or the listener ended).
  bool IsNotListening() const { return !mListening.load(); }
  // The default interface's IPv4 address and the bound port (host numbers).
  std::uint32_t GetAddress() const { return mAddress; }
  std::uint16_t GetPort() const { return mPort; }

  // Takes the oldest queued message; false when none waits.
  bool GetMessage(Message& message);

 private:
  Receiver();

  struct Worker {
    std::thread thread;
    int fd = -1;
    std::atomic<bool> finished{false};
  };

  void ReceiverProc();
  void ReadAndSendProc(Worker& worker);
  void ReadRequest(int fd, socket_io::Deadline deadline);
  static void SendACK(int fd);
  void QueueMessage(std::int16_t length, std::uint8_t const* data);
  // Joins and closes the workers that have finished (all of them when all).
  void ReapWorkers(bool all);

  IMTransportSettings const mSettings;
  std::atomic<bool> mDone{false};
  std::atomic<bool> mListening{false};
  int mListener = -1;
  std::uint32_t mAddress = 0;
  std::uint16_t mPort = 0;
  std::thread mServerThread;

  std::mutex mMutex;  // guards messageQueue and mWorkers
  std::deque<Message> messageQueue;
  std::list<Worker> mWorkers;
};
