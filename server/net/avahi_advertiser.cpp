// The service advertiser over the system's Avahi daemon, on the server's loop.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <new>
#include <map>

#include "foundation/system_log.h"
#include "server/net/avahi_poll.h"
#include "server/net/service_advertiser.h"

namespace {

// Publishes one service through Avahi and tells the owner the outcome through a sink. Register
// creates the client; its callback calls Publish once the daemon runs, which fills and commits the
// entry group, and the group's callback reports established, collision or failure. Events wait as
// loop timers in fPosted. After a collision the owner can call Rename, which publishes under the
// next alternative name. Withdraw drops the events, the group and the client.
class AvahiAdvertiser final : public ServiceAdvertiser {
 public:
  explicit AvahiAdvertiser(EventLoop& loop) : fPoll(loop) {}
  // Runs before the members are destroyed, so fPoll still exists while Avahi frees its watches and
  // time-outs through it.
  ~AvahiAdvertiser() override { Withdraw(); }
  AvahiAdvertiser(const AvahiAdvertiser&) = delete;
  AvahiAdvertiser& operator=(const AvahiAdvertiser&) = delete;

  bool Register(const std::string& type, std::uint16_t port, EventSink sink) override {
    Withdraw();
    fType = type;
    fPort = port;
    fSink = std::move(sink);
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL a missing daemon fails here, at once.
    fClient = avahi_client_new(fPoll.Api(), static_cast<AvahiClientFlags>(0), ClientCallback, this, &error);
    if (fClient == nullptr) {
      SystemLog("service discovery unavailable: %s", avahi_strerror(error));
      return false;
    }
    return true;
  }

  void Rename() override {
    if (fClient == nullptr) return;
    char* const next = avahi_alternative_service_name(fName.c_str());
    if (next != nullptr) {
      fName = next;
      avahi_free(next);
    }
    // Publish does nothing with a group that is not empty, so the old entry has to go first.
    if (fGroup != nullptr) avahi_entry_group_reset(fGroup);
    Publish(fClient);
  }

  void Withdraw() override {
    // Undelivered events hold a pointer to this object; once cancelled they can't reach a
    // withdrawn or destroyed advertiser.
    for (const auto& [key, id] : fPosted) fPoll.Loop().CancelTimer(id);
    fPosted.clear();
    // The group goes before the client, because avahi_client_free also frees the client's
    // remaining groups and would leave fGroup dangling.
    if (fGroup != nullptr) avahi_entry_group_free(fGroup);
    fGroup = nullptr;
    if (fClient != nullptr) avahi_client_free(fClient);
    fClient = nullptr;
  }

  std::string Name() const override { return fName; }

 private:
  // Events reach the owner from the loop, never from inside an Avahi call
  // (the owner may withdraw, which frees what Avahi is running).
  void Post(ServiceEvent event) {
    // The callback needs its key before AddTimer has returned an id, hence a serial of its own.
    const std::uint64_t key = ++fPostSerial;
    fPosted[key] = fPoll.Loop().AddTimer(EventLoop::Clock::now(), [this, key, event] {
      // Erased before the sink runs, since the sink may call Withdraw, which cancels whatever is
      // still in fPosted.
      fPosted.erase(key);
      if (fSink) fSink(event);
    });
  }

  // Takes the client as an argument because fClient is still null when the callback runs inside
  // avahi_client_new.
  void Publish(AvahiClient* client) {
    if (fName.empty()) {
      const char* const host = avahi_client_get_host_name(client);
      fName = host != nullptr ? host : "server";
    }
    if (fGroup == nullptr) fGroup = avahi_entry_group_new(client, GroupCallback, this);
    if (fGroup == nullptr) {
      SystemLog("service registration failed: %s", avahi_strerror(avahi_client_errno(client)));
      Post(ServiceEvent::kFailure);
      return;
    }
    if (!avahi_entry_group_is_empty(fGroup)) return;
    const int added = avahi_entry_group_add_service(fGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                    static_cast<AvahiPublishFlags>(0), fName.c_str(),
                                                    fType.c_str(), nullptr, nullptr, fPort, nullptr);
    // This is a collision with a name the local daemon already holds; one found on the network
    // arrives later in GroupCallback.
    if (added == AVAHI_ERR_COLLISION) {
      Post(ServiceEvent::kCollision);
      return;
    }
    // Commit only starts the registration; success is reported by GroupCallback.
    if (added < 0 || avahi_entry_group_commit(fGroup) < 0) {
      SystemLog("service registration failed: %s", avahi_strerror(avahi_client_errno(client)));
      Post(ServiceEvent::kFailure);
    }
  }

  static void ClientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiAdvertiser*>(userdata);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        self->Publish(client);  // also called from inside avahi_client_new
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name is being (re)registered: publish again once it runs.
        if (self->fGroup != nullptr) avahi_entry_group_reset(self->fGroup);
        break;
      case AVAHI_CLIENT_FAILURE:
        SystemLog("service discovery failed: %s", avahi_strerror(avahi_client_errno(client)));
        self->Post(ServiceEvent::kFailure);
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  static void GroupCallback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
    auto* self = static_cast<AvahiAdvertiser*>(userdata);
    switch (state) {
      case AVAHI_ENTRY_GROUP_ESTABLISHED:
        self->Post(ServiceEvent::kEstablished);
        break;
      case AVAHI_ENTRY_GROUP_COLLISION:
        self->Post(ServiceEvent::kCollision);
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        self->Post(ServiceEvent::kFailure);
        break;
      case AVAHI_ENTRY_GROUP_UNCOMMITED:
      case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
  }

  AvahiLoopPoll fPoll;
  AvahiClient* fClient = nullptr;
  AvahiEntryGroup* fGroup = nullptr;
  std::string fName;
  std::string fType;
  std::uint16_t fPort = 0;
  EventSink fSink;
  // Events posted and not yet delivered, by their own serial.
  std::map<std::uint64_t, EventLoop::TimerId> fPosted;
  std::uint64_t fPostSerial = 0;
};

}  // namespace

// Null when memory for the object runs out, as this new does not throw.
std::unique_ptr<ServiceAdvertiser> dmMakeAvahiAdvertiser(EventLoop& loop) {
  return std::unique_ptr<ServiceAdvertiser>(new (std::nothrow) AvahiAdvertiser(loop));
}
