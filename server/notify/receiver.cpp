#include "server/notify/receiver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "server/notify/im_notify.h"
#include "server/notify/socket_io.h"

namespace {

constexpr int kListenQueueLength = 24;

std::mutex gReceiverMutex;
std::weak_ptr<Receiver> gReceiver;

// The IPv4 address of the first interface that is up and not the loopback;
// the loopback's when there is none; 0 when there is no IPv4 at all.
std::uint32_t DefaultInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::uint32_t found = 0;
  std::uint32_t loopback = 0;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in address;
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    std::uint32_t const host = ntohl(address.sin_addr.s_addr);
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) {
      if (loopback == 0) loopback = host;
    } else if (found == 0) {
      found = host;
    }
  }
  freeifaddrs(list);
  return found != 0 ? found : loopback;
}

}  // namespace

std::shared_ptr<Receiver> Receiver::Acquire() {
  std::lock_guard<std::mutex> lock(gReceiverMutex);
  std::shared_ptr<Receiver> receiver = gReceiver.lock();
  if (receiver) return receiver;
  receiver.reset(new (std::nothrow) Receiver());
  gReceiver = receiver;
  return receiver;
}

bool Receiver::Exists() {
  std::lock_guard<std::mutex> lock(gReceiverMutex);
  return !gReceiver.expired();
}

Receiver::Receiver() : mSettings(imGetTransportSettings()) {
  mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mListener < 0) return;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  sockaddr_in bound{};
  socklen_t bound_length = sizeof bound;
  if (bind(mListener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      listen(mListener, kListenQueueLength) != 0 ||
      getsockname(mListener, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    close(mListener);
    mListener = -1;
    return;
  }
  mPort = ntohs(bound.sin_port);
  mAddress = DefaultInterfaceAddress();
  try {
    mListening = true;
    mServerThread = std::thread(&Receiver::ReceiverProc, this);
  } catch (...) {
    mListening = false;
  }
}

Receiver::~Receiver() {
  mDone = true;
  if (mListener >= 0) shutdown(mListener, SHUT_RDWR);
  if (mServerThread.joinable()) mServerThread.join();
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (Worker& worker : mWorkers) {
      if (!worker.finished) shutdown(worker.fd, SHUT_RDWR);
    }
  }
  ReapWorkers(true);
  if (mListener >= 0) close(mListener);
}

void Receiver::ReceiverProc() {
  while (!mDone) {
    int const fd = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (!mDone && (errno == EINTR || errno == ECONNABORTED)) continue;
      break;
    }
    ReapWorkers(false);
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDone || static_cast<int>(mWorkers.size()) >= mSettings.max_workers) {
      close(fd);
      continue;
    }
    socket_io::SetTimeouts(fd, mSettings.peer_silence);
    try {
      Worker& worker = mWorkers.emplace_back();
      worker.fd = fd;
      worker.thread = std::thread(&Receiver::ReadAndSendProc, this, std::ref(worker));
    } catch (...) {
      // A worker that could not start is dropped with its connection;
      // listening goes on.
      if (!mWorkers.empty() && !mWorkers.back().thread.joinable()) mWorkers.pop_back();
      close(fd);
    }
  }
  mListening = false;
}

void Receiver::ReapWorkers(bool all) {
  std::list<Worker> done;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
      auto const next = std::next(it);
      if (all || it->finished) done.splice(done.end(), mWorkers, it);
      it = next;
    }
  }
  for (Worker& worker : done) {
    if (worker.thread.joinable()) worker.thread.join();
    close(worker.fd);
  }
}

void Receiver::ReadAndSendProc(Worker& worker) {
  // One connection gets peer_silence to deliver its message, however it
  // spreads the bytes, and as long again to close after the answer.
  ReadRequest(worker.fd, std::chrono::steady_clock::now() + mSettings.peer_silence);
  SendACK(worker.fd);
  // Reading on to the peer's close keeps the acknowledgement from being
  // thrown away by a reset, when the peer sent more than was read.
  shutdown(worker.fd, SHUT_WR);
  socket_io::Drain(worker.fd, std::chrono::steady_clock::now() + mSettings.peer_silence);
  // The descriptor stays open until the thread is joined, so a stop that
  // shuts down workers never reaches a reused descriptor.
  worker.finished = true;
}

void Receiver::ReadRequest(int fd, socket_io::Deadline deadline) {
  std::uint8_t prefix[2];
  if (socket_io::ReceiveAll(fd, prefix, sizeof prefix, deadline) != 0) return;
  std::uint16_t const length = codec::load_be16(prefix);
  if (length == 0 || length > kIMMaxMessageLength) return;
  std::uint8_t message[kIMMaxMessageLength];
  if (socket_io::ReceiveAll(fd, message, length, deadline) != 0) return;
  QueueMessage(static_cast<std::int16_t>(length), message);
}

void Receiver::SendACK(int fd) {
  std::uint8_t ack[2 + kIMProtoMessageLength] = {0, kIMProtoMessageLength};
  IMNotify::BuildProtoMessage(kIMProtoAck, ack + 2, kIMProtoMessageLength);
  // A peer that has gone only ends this connection.
  socket_io::SendAll(fd, ack, sizeof ack);
}

void Receiver::QueueMessage(std::int16_t length, std::uint8_t const* data) {
  Message message;
  message.data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)]);
  if (!message.data) return;
  std::memcpy(message.data.get(), data, static_cast<std::size_t>(length));
  message.length = length;
  std::lock_guard<std::mutex> lock(mMutex);
  if (messageQueue.size() >= mSettings.max_waiting_messages) return;
  try {
    messageQueue.push_back(std::move(message));
  } catch (...) {
  }
}

bool Receiver::GetMessage(Message& message) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (messageQueue.empty()) return false;
  message = std::move(messageQueue.front());
  messageQueue.pop_front();
  return true;
}
