/*
 * Keeps one replaceable factory, built on first use, through which advertisers are made.
 */
#include "server/net/service_advertiser.h"

namespace {

ServiceAdvertiserFactory& Factory() {
  static ServiceAdvertiserFactory factory = [](EventLoop& loop) { return dmMakeAvahiAdvertiser(loop); };
  return factory;
}

}  // namespace

ServiceAdvertiserFactory dmSetServiceAdvertiserFactory(ServiceAdvertiserFactory factory) {
  ServiceAdvertiserFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<ServiceAdvertiser> dmMakeServiceAdvertiser(EventLoop& loop) {
  // An empty factory yields null, since calling an empty std::function would throw.
  return Factory() ? Factory()(loop) : nullptr;
}
